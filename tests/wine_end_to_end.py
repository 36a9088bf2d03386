"""The Windows build (orbiloge.exe, 64-bit) run under wine: the usage text,
the Access driver found from the drivers odbc32 lists, one pass against a shop
served on loopback (on an SQLite file, and through odbc32 with the answer sent
gzip-compressed), the settings file beside the program, the log renamed past
ORBILOGE_LOG_MAX, and the shop asked through the proxy of ORBILOGE_PROXY.

tools/windows-wine.sh (run by tools/windows-cross.sh after building the
program) runs this module, with ORBILOGE_BIN naming orbiloge.exe, WINE wine's
loader and WINEPREFIX a prefix already booted:

    python3 -m unittest -v wine_end_to_end      (from tests/)
"""

import datetime
import os
import re
import shutil
import tempfile
import unittest

import harness
from proxy_server import ProxyServer
from shop_server import ORDERS_PATH, ShopServer
from test_access_driver import access_header

BANNER = "Orbiloge 1.001\n"
GREEN = "\x1b[92m"
RESET = "\x1b[0m"
MONTHS = ["Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet", "Août", "Septembre",
          "Octobre", "Novembre", "Décembre"]
JET = "Microsoft Access Driver (*.mdb)"


def today():
    """Today as the program sees it: run_program gives it the time zone UTC."""
    return datetime.datetime.now(datetime.timezone.utc).date()


def one_show_db(path):
    """A box-office database with one show two months ahead, at 20:30; gives
    the show's label as the shop writes it."""
    show = datetime.datetime.combine(today() + datetime.timedelta(days=60),
                                     datetime.time(20, 30))
    harness.make_db(path)
    harness.add_show(path, show, [("Tarif Réduit", 20), (None, None), ("Tarif Normal", 30)],
                     showid=7, title="Le Bourgeois")
    return "Le %d %s à 20H30" % (show.day, MONTHS[show.month - 1])


def answer(label):
    """The shop's answer: one paid order for the show, created today."""
    order = harness.paid_order(
        1042, [harness.line_item(label, price=30, quantity=2)],
        created=today().strftime("%Y-%m-%dT10:00:00.000Z"),
        first="Élodie", last="Martin", phone="0601020304", email="elodie@example.org")
    order["totals"] = {"quantity": 2, "total": 60, "tax": 0, "subtotal": 60, "discount": 0,
                       "shipping": 0}
    return harness.orders_body([order])


def pass_console(colour):
    """What one pass prints: the first window (from yesterday) stores the
    reservation, the second (from today) finds it."""
    on, off = (GREEN, RESET) if colour else ("", "")
    summary = ("INFO[%s Commandes Wix: 1, Ajoutées dans Corvala; %d, "
               "Déjà présented dans Corvala: %d, total: 1\n")
    stamp = lambda day: day.strftime("%Y-%m-%dT08:45:42.804Z")
    return (BANNER + "En cours...\n" +
            on + "INFO:Commande Wix [1042] créée dans Corvala\n" + off +
            summary % (stamp(today() - datetime.timedelta(days=1)), 1, 0) +
            summary % (stamp(today()), 0, 1) +
            "FAIT : attente\n" + harness.stop_line(0))


class UnderWineTest(unittest.TestCase):
    def setUp(self):
        self.launcher = harness.windows_program()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.folder = self.directory.name

    def run_exe(self, args, env_extra=None, color="never", timeout=300, program=None, cwd=None):
        return harness.run_program(args, env_extra=env_extra, color=color, timeout=timeout,
                                   program=program, launcher=self.launcher, cwd=cwd)

    def test_without_arguments_the_usage_text_at_once(self):
        # Exit status -1, which wine reports as 255; standard input is no
        # console, so no key is awaited.
        status, output = self.run_exe([], color=None, timeout=120)

        self.assertEqual(output, BANNER + "Usage:\n"
                         "orbiloge <chemin d'accès au fichier mdb>,<nb de jours passés pour la "
                         "recherche des commandes>,<durée d'attente entre 2 recherches en ms> "
                         "[<verbose>]\n" + harness.stop_line(-1))
        self.assertEqual(status, 255, output)

    def test_the_access_driver_comes_from_the_drivers_odbc32_lists(self):
        # wine hands the listing (SQLDriversW) to unixODBC, which reads the
        # odbcinst.ini of ODBCSYSINI. A driver registered there under the Jet
        # driver's name (the host's SQLite ODBC driver, never loaded by the
        # listing) is the one the check shows for an Access 97 file.
        library = harness.sqlite_odbc_driver()
        self.assertIsNotNone(library, "the SQLite ODBC driver (libsqliteodbc) is not installed")
        with open(os.path.join(self.folder, "odbcinst.ini"), "w", encoding="utf-8") as f:
            f.write("[%s]\nDriver=%s\n" % (JET, library))
        for name, content in (("a97.mdb", access_header(0)),
                              ("b.accdb", access_header(3, b"Standard ACE DB"))):
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(content)
        env = {"ODBCSYSINI": self.folder, "ORBILOGE_SHOP_HOST": "127.0.0.1:9"}
        # The stand-in driver knows no DBQ= and opens a file named after the
        # whole connection string in the working folder: the test's own.
        mdb = harness.windows_path(os.path.join(self.folder, "a97.mdb"))
        _, check = self.run_exe(["--check", mdb], env, cwd=self.folder)
        accdb = harness.windows_path(os.path.join(self.folder, "b.accdb"))
        status, start = self.run_exe([accdb, "1", "0"], dict(env, ORBILOGE_PASSES="1"),
                                     cwd=self.folder)

        lines = check.splitlines()
        for line in ("INFO: programme : 64 bits", "INFO: format du fichier : Jet 3 (Access 97)",
                     "INFO: pilote ODBC : " + JET):
            self.assertIn(line, lines, check)
        # An .accdb, which only the Access Database Engine opens, stops the
        # program at start-up.
        self.assertEqual(start, BANNER +
                         "ERROR: aucun pilote Access pour [%s] dans ce programme 64 bits ; "
                         "pilotes vus : %s ; installez le moteur de base de données Access "
                         "(Microsoft Access Database Engine) 64 bits\n" % (accdb, JET) +
                         harness.stop_line(1))
        self.assertEqual(status, 1, start)

    def one_pass(self, file, database, color, encoding=None):
        """One pass of the program on `file` (named `database` on its command
        line) against the shop; checks what it prints and the row it stores."""
        label = one_show_db(file)
        with ShopServer(body=answer(label), content_encoding=encoding) as shop:
            status, output = self.run_exe(
                [database, "1", "0"],
                {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1",
                 "ORBILOGE_DB_PASSWORD": "1234"}, color=color)

        self.assertEqual(status, 0, output)
        self.assertEqual(output, pass_console(color == "always"))
        rows = harness.reserve_rows(file)
        self.assertEqual(len(rows), 1, rows)
        row = rows[0]
        self.assertEqual({column: row[column] for column in (
            "extranalcreated", "showid", "firstname", "lastname", "howdoyouknow", "payed",
            "numberprice1", "numberprice3", "numberdisable", "printed", "nprinted", "dontmove",
            "printedlist", "paydlist", "prepaydlist")}, {
            "extranalcreated": "1042 [elodie@example.org]", "showid": 7,
            "firstname": "WIX(1042) 0601020304", "lastname": "Élodie Martin",
            "howdoyouknow": 0, "payed": 60, "numberprice1": 0, "numberprice3": 2,
            "numberdisable": 0, "printed": -1, "nprinted": 2, "dontmove": 0,
            "printedlist": "1;1", "paydlist": "1;1", "prepaydlist": "0;0"})
        self.assertTrue(str(row["date"]).startswith(today().isoformat() + " "), row["date"])

    def test_one_pass_on_an_sqlite_file(self):
        # A Windows path whose name is not ASCII: it travels from the wide
        # command line to the engine as UTF-8. Coloured output to a file.
        file = os.path.join(self.folder, "billetterie-é.db")
        self.one_pass(file, harness.windows_path(file), "always")

    def test_one_pass_through_odbc32_with_a_compressed_answer(self):
        # wine's odbc32 hands the connection to unixODBC, which loads the
        # host's SQLite ODBC driver (registered as SQLite3) on the same kind of
        # file. The answer comes gzip-compressed, which libcurl decodes with
        # zlib.
        file = os.path.join(self.folder, "odbc.db")
        self.one_pass(file, "odbc:Driver=SQLite3;Database=%s" % file, "never", "gzip")

    def test_the_settings_file_beside_a_copy_of_the_program(self):
        # A folder whose name is not ASCII, as "C:\Programmes\Billetterie é"
        # could be; orbiloge.ini as Notepad writes it (byte order mark,
        # CR LF) gives the shop and the password and holds one line that is
        # not understood: the line is reported, the settings are taken, and
        # the check says where they came from.
        folder = os.path.join(self.folder, "programme-é")
        os.mkdir(folder)
        program = shutil.copy2(harness.program_path(), os.path.join(folder, "orbiloge.exe"))
        db = os.path.join(self.folder, "settings.db")
        label = one_show_db(db)
        with ShopServer(body=answer(label)) as shop:
            ini = os.path.join(folder, "orbiloge.ini")
            with open(ini, "w", encoding="utf-8", newline="") as f:
                f.write("\ufeff; réglages\r\n[orbiloge]\r\nORBILOGE_SHOP_HOST = %s\r\n"
                        "ORBILOGE_DB_PASSWORD=1234\r\nligne incomprise\r\n" % shop.host)
            status, output = self.run_exe(["--check", harness.windows_path(db)],
                                          program=program)

        lines = output.splitlines()
        for line in ("ERROR: orbiloge.ini ligne 5 ignorée : ligne sans réglage",
                     "ERROR: fichier de réglages : %s, 1 ligne ignorée (voir plus haut)"
                     % harness.windows_path(ini),
                     "ORBILOGE_SHOP_HOST = %s (orbiloge.ini)" % shop.host,
                     "ORBILOGE_DB_PASSWORD = **** (orbiloge.ini)",
                     "INFO: adresse de la boutique : http://" + shop.host,
                     "INFO: mot de passe de la base : défini",
                     "INFO: boutique : réponse HTTP 200"):
            self.assertIn(line, lines, output)
        self.assertNotIn("1234", output)
        # The ignored line fails the check, whatever else it finds.
        self.assertEqual(status, 1, output)

    def test_past_its_limit_the_log_is_renamed_and_a_new_one_started(self):
        # Windows renames no file held open: the program closes the log,
        # renames it and opens a new one.
        db = os.path.join(self.folder, "journal.db")
        label = one_show_db(db)
        log = os.path.join(self.folder, "orbiloge.log")
        earlier = "2024-11-11 18:00:05 une ligne d'un passage précédent\n" * 2000
        with open(log, "w", encoding="utf-8", newline="") as f:
            f.write(earlier)
        with open(log + ".1", "w", encoding="utf-8") as f:
            f.write("bien plus ancien\n")
        with ShopServer(body=answer(label)) as shop:
            status, output = self.run_exe(
                [harness.windows_path(db), "1", "0"],
                {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "2",
                 "ORBILOGE_LOG_FILE": harness.windows_path(log), "ORBILOGE_LOG_MAX": "100000"})

        self.assertEqual(status, 0, output)
        renamed = ("INFO: fichier journal précédent renommé en %s.1\n"
                   % harness.windows_path(log))
        self.assertTrue(output.startswith(BANNER + renamed + "En cours...\n"), output)
        self.assertEqual(output.count(renamed), 1, output)
        with open(log + ".1", encoding="utf-8", newline="") as f:
            older = f.read()
        self.assertTrue(older.startswith(earlier), older[:200])
        self.assertRegex(older[len(earlier):], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d Orbiloge 1.001\n$")
        with open(log, encoding="utf-8", newline="") as f:
            newer = f.read()
        self.assertEqual([line[20:] for line in newer.splitlines()],
                         output[len(BANNER):].splitlines())
        self.assertEqual(len(harness.reserve_rows(db)), 1)

    def test_the_shop_is_asked_through_the_proxy_of_the_setting(self):
        file = os.path.join(self.folder, "proxy.db")
        label = one_show_db(file)
        with ShopServer(body=answer(label)) as shop, ProxyServer() as proxy:
            status, output = self.run_exe(
                [harness.windows_path(file), "1", "0"],
                {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1",
                 "ORBILOGE_PROXY": proxy.url, "http_proxy": None, "HTTP_PROXY": None,
                 "no_proxy": None, "NO_PROXY": None})
            logged = proxy.logged()

        self.assertEqual(status, 0, output)
        self.assertEqual(output, pass_console(False))
        self.assertEqual(len(logged), 2, logged)
        for target in logged:
            self.assertRegex(target, r"^http://%s%s\?startdate=" % (re.escape(shop.host),
                                                                   ORDERS_PATH))
        self.assertEqual(len(harness.reserve_rows(file)), 1)


if __name__ == "__main__":
    unittest.main()
