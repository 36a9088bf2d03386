"""The Access driver that the real program finds at start-up, from the ODBC
drivers the driver manager lists (unixODBC here, reading the odbcinst.ini of
a folder of the test's own through ODBCSYSINI), and what the setup check shows
of it. The drivers registered under the Access names are the SQLite ODBC
driver, or a library that does not exist, so that the driver a run opens the
file with shows in its error."""

import os
import struct
import tempfile
import unittest

import harness
from shop_server import ShopServer

TODAY = "2024-11-15 12:00:00"
JET = "Microsoft Access Driver (*.mdb)"
ACE = "Microsoft Access Driver (*.mdb, *.accdb)"
MISSING_LIB = "/nonexistent/libace.so"
BITS = 8 * struct.calcsize("P")
GREEN = "\x1b[92m"
RED = "\x1b[91m"
INSTALL_32_BITS = ("installez plutôt le programme 32 bits (zip win32), qui utilise le pilote Access "
                   "livré avec Windows")
INSTALL_ENGINE = ("installez le moteur de base de données Access (Microsoft Access Database Engine) "
                  "%d bits" % BITS)


def ok(text):
    return GREEN + "INFO: " + text + "\n"


def error(text):
    return RED + "ERROR: " + text + "\n"


def access_header(version, signature=b"Standard Jet DB"):
    """The first bytes of an Access file whose format word is `version`."""
    return b"\x00\x01\x00\x00" + signature + b"\x00" + struct.pack("<I", version) + b"\x00" * 2048


class AccessDriverTest(unittest.TestCase):
    def setUp(self):
        self.sqlite_driver = harness.sqlite_odbc_driver()
        if self.sqlite_driver is None:
            self.skipTest("the SQLite ODBC driver is not installed (libsqliteodbc)")
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.folder = self.directory.name

    def register(self, drivers):
        """Makes `drivers` (name -> library) the only ODBC drivers listed."""
        with open(os.path.join(self.folder, "odbcinst.ini"), "w", encoding="utf-8") as f:
            for name, library in drivers.items():
                f.write("[%s]\nDescription=%s\nDriver=%s\n\n" % (name, name, library))

    def file(self, name, content):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(content)
        return path

    def run_orbiloge(self, args, shop, settings=None, driver_leaks=False):
        """driver_leaks: the SQLite ODBC driver is handed a file that is no
        SQLite database; its failed connection leaks memory of its own, which
        LeakSanitizer (in the sanitizer build) must not count as the
        program's."""
        env = {"ODBCSYSINI": self.folder, "ORBILOGE_SHOP_HOST": shop.host}
        env.update(settings or {})
        if driver_leaks:
            options = os.environ.get("ASAN_OPTIONS", "")
            env["ASAN_OPTIONS"] = (options + ":" if options else "") + "detect_leaks=0"
        return harness.run_program(args, env_extra=env, faketime=TODAY, color="always")

    def test_the_check_shows_the_driver_the_bitness_and_the_format(self):
        jet3, jet4 = access_header(0), access_header(1)
        ace = access_header(3, b"Standard ACE DB")
        both = {JET: self.sqlite_driver, ACE: MISSING_LIB}
        cases = [
            # (what, drivers, file name, content, setting, lines)
            ("Access 97 takes the Jet driver", both, "a.mdb", jet3, None,
             [ok("format du fichier : Jet 3 (Access 97)"), ok("pilote ODBC : " + JET)]),
            ("Jet 4 takes the Access Database Engine", both, "b.mdb", jet4, None,
             [ok("format du fichier : Jet 4 (Access 2000 à 2003)"), ok("pilote ODBC : " + ACE),
              "Can't open lib '%s'" % MISSING_LIB]),
            ("Jet 4 falls back on the Jet driver", {JET: self.sqlite_driver}, "c.MDB", jet4, None,
             [ok("pilote ODBC : " + JET)]),
            ("an .accdb never takes the Jet driver", {JET: self.sqlite_driver}, "d.accdb", ace,
             None,
             [ok("format du fichier : ACE (Access 2007 ou plus récent)"),
              error("aucun pilote Access pour [%s] dans ce programme %d bits ; pilotes vus : %s ; %s"
                    % (os.path.join(self.folder, "d.accdb"), BITS, JET, INSTALL_ENGINE))]),
            ("no Access driver at all", {"SQLite3": self.sqlite_driver}, "e.mdb", jet4, None,
             [error("aucun pilote Access pour [%s] dans ce programme %d bits ; pilotes vus : aucun "
                    "; %s" % (os.path.join(self.folder, "e.mdb"), BITS, INSTALL_32_BITS))]),
            ("the setting wins", {"Pilote maison": self.sqlite_driver, ACE: MISSING_LIB},
             "f.mdb", jet4, "Pilote maison",
             [ok("pilote ODBC : Pilote maison (réglage ORBILOGE_ODBC_DRIVER)")]),
            ("a setting naming no installed driver", {ACE: MISSING_LIB}, "g.mdb", jet4, "Absent",
             [error("pilote ODBC : Absent (réglage ORBILOGE_ODBC_DRIVER), absent des pilotes de ce "
                    "programme %d bits ; pilotes Access vus : %s" % (BITS, ACE))]),
            ("a file that is not there", both, "h.mdb", None, None,
             [error("format du fichier : illisible"), ok("pilote ODBC : " + ACE)]),
        ]
        for what, drivers, name, content, setting, lines in cases:
            with self.subTest(what):
                self.register(drivers)
                path = (self.file(name, content) if content is not None
                        else os.path.join(self.folder, name))
                settings = {"ORBILOGE_ODBC_DRIVER": setting} if setting else {}
                with ShopServer(body=harness.orders_body([])) as shop:
                    status, output = self.run_orbiloge(["--check", path], shop, settings)
                self.assertEqual(status, 1, output)
                self.assertIn(ok("programme : %d bits" % BITS), output)
                for line in lines:
                    self.assertIn(line, output)

    def test_every_run_opens_the_file_with_the_driver_found_at_start_up(self):
        self.register({JET: self.sqlite_driver, ACE: MISSING_LIB})
        cases = [("Access 97", self.file("a97.mdb", access_header(0)), "[SQLite]"),
                 ("Jet 4", self.file("a2000.mdb", access_header(1)), MISSING_LIB)]
        for what, path, engine in cases:
            with self.subTest(what):
                with ShopServer(body=harness.orders_body([])) as shop:
                    status, output = self.run_orbiloge([path, "1", "0"], shop,
                                                       {"ORBILOGE_PASSES": 2}, driver_leaks=True)
                self.assertEqual(status, 0, output)
                errors = [line for line in output.splitlines() if "SYSTEM ERROR[" in line]
                # Two passes of two windows, each opening the file afresh.
                self.assertEqual(len(errors), 4, output)
                for line in errors:
                    self.assertIn(engine, line)

    def test_without_a_driver_the_program_stops_at_start_up(self):
        self.register({JET: self.sqlite_driver})
        path = self.file("billetterie.accdb", access_header(3, b"Standard ACE DB"))
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.run_orbiloge([path, "1", "0"], shop, {"ORBILOGE_PASSES": 1})
            requests = shop.orders_requests()
        self.assertEqual(status, 1, output)
        self.assertEqual(output, "Orbiloge 1.001\n" + error(
            "aucun pilote Access pour [%s] dans ce programme %d bits ; pilotes vus : %s ; %s"
            % (path, BITS, JET, INSTALL_ENGINE)) + "\x1b[0m" + harness.stop_line(1))
        self.assertEqual(requests, [])


if __name__ == "__main__":
    unittest.main()
