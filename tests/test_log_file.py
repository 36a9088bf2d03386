"""The log file of ORBILOGE_LOG_FILE: every console line with its local date
and time, with the real program against a shop served on 127.0.0.1."""

import os
import re
import resource
import shutil
import signal
import stat
import subprocess
import tempfile
import unittest

import harness
from shop_server import ShopServer

# The clock stands still at this moment, so that every stamp is known.
NOW = "2024-11-12 18:00:05"
PREFIX = "2024-11-12 18:00:05 "
WINDOW = "2024-11-12T08:45:42.804Z"


def run_frozen(args, env_extra):
    """Runs the program with its clock frozen at NOW (libfaketime), colours
    on; gives (exit status, standard output)."""
    env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
    env.update({"TZ": "UTC", "ORBILOGE_COLOR": "always"})
    env.update({k: str(v) for k, v in env_extra.items()})
    harness.set_clock(env, NOW, frozen=True)
    completed = subprocess.run([harness.program_path()] + args, env=env,
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, timeout=60)
    return completed.returncode, completed.stdout.decode("utf-8")


def as_logged(console):
    """What the log should hold for console text: colour codes dropped, CR LF
    made LF, each line stamped."""
    text = re.sub(r"\x1b\[[0-9;]*m", "", console).replace("\r\n", "\n")
    return "".join(PREFIX + line + "\n" for line in text.split("\n")[:-1])


def order(number, formule):
    return harness.paid_order(number, [harness.line_item("Le 12 Décembre à 20H30", formule)])


class LogFileTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.log = os.path.join(self.directory.name, "orbiloge.log")

    def read_log(self):
        with open(self.log, encoding="utf-8", newline="") as f:
            return f.read()

    def test_every_console_line_is_stamped_without_colours(self):
        harness.add_show(self.db, "2024-12-12 20:30:00", [("Tarif Normal", 30)])
        with open(self.log, "w", encoding="utf-8") as f:
            f.write("earlier\n")
        body = harness.orders_body([order(1042, "Spectacle Uniquement"),
                                    order(1043, "Formule Inconnue")])
        with ShopServer(body=body) as shop:
            status, output = run_frozen(
                [self.db, "0", "0"],
                {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1,
                 "ORBILOGE_LOG_FILE": self.log})
        self.assertEqual(status, 0, output)
        # The console has its colours, the log has none.
        self.assertIn("\x1b[92mINFO:Commande Wix [1042] créée dans Corvala\n", output)
        self.assertIn("\x1b[91mERROR: formule [Formule Inconnue] inconnue dans la commande Wix "
                      "[1043]\n", output)
        log = self.read_log()
        self.assertNotIn("\x1b", log)
        self.assertEqual(log, "earlier\n" + as_logged(output))
        self.assertEqual(log.splitlines()[1:4], [PREFIX + "Orbiloge 1.001",
                                                 PREFIX + "En cours...",
                                                 PREFIX + "INFO:Commande Wix [1042] créée dans "
                                                          "Corvala"])
        self.assertIn(PREFIX + "ERROR: formule [Formule Inconnue] inconnue dans la commande Wix "
                               "[1043]\n", log)
        self.assertTrue(log.endswith(PREFIX + "FAIT : attente\n" + PREFIX + harness.stop_line(0)), log)

    def test_the_error_of_a_failed_request_is_logged_with_its_window(self):
        port = harness.free_port()
        status, output = run_frozen(
            [self.db, "0", "0"],
            {"ORBILOGE_SHOP_HOST": "127.0.0.1:%d" % port, "ORBILOGE_PASSES": 1,
             "ORBILOGE_LOG_FILE": self.log})
        self.assertEqual(status, 0, output)
        errors = re.findall(r"ERROR: boutique injoignable pour la fenêtre "
                            r"2024-11-12T08:45:42\.804Z : [^\n]*127\.0\.0\.1[^\n]*\n", output)
        self.assertEqual(len(errors), 1, output)
        log = self.read_log()
        self.assertNotIn("\r", log)
        self.assertIn("\n" + PREFIX + errors[0], log)
        self.assertEqual(log, as_logged(output))

    def test_the_setup_check_is_logged_too(self):
        status, output = run_frozen(["--check", self.db],
                                    {"ORBILOGE_SHOP_HOST": "127.0.0.1:%d" % harness.free_port(),
                                     "ORBILOGE_LOG_FILE": self.log})
        self.assertEqual(status, 1, output)
        log = self.read_log()
        self.assertIn(PREFIX + "ERROR: vérification terminée : 1 point à corriger\n", log)
        self.assertEqual(log, as_logged(output))

    def test_a_file_that_cannot_be_opened_is_reported_once_and_the_program_runs_on(self):
        unopenable = os.path.join(self.directory.name, "no-such-folder", "orbiloge.log")
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = run_frozen(
                [self.db, "0", "0"],
                {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 2,
                 "ORBILOGE_LOG_FILE": unopenable})
            requests = shop.orders_requests()
        self.assertEqual(status, 0, output)
        message = ("\x1b[91mERROR: fichier journal [%s] impossible à ouvrir: fichier "
                   "introuvable (No such file or directory)\n" % unopenable)
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + message), output)
        self.assertEqual(output.count("fichier journal"), 1, output)
        self.assertEqual(output.count("FAIT : attente\n"), 2, output)
        self.assertEqual(len(requests), 2)
        self.assertFalse(os.path.exists(os.path.dirname(unopenable)))

    def test_only_a_regular_file_is_opened_and_nothing_waits(self):
        # A FIFO without a reader blocked the start for good; with a reader,
        # the log went to whoever read it. A device is no log either.
        fifo = os.path.join(self.directory.name, "fifo")
        os.mkfifo(fifo)
        harness.add_show(self.db, "2024-12-12 20:30:00", [("Tarif Normal", 30)])
        body = harness.orders_body([order(1042, "Spectacle Uniquement")])
        for path, reader in ((fifo, False), (fifo, True), ("/dev/null", False),
                             (self.directory.name, False)):
            with self.subTest(path=path, reader=reader):
                listener = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK) if reader else None
                try:
                    with ShopServer(body=body) as shop:
                        status, output = run_frozen(
                            [self.db, "0", "0"],
                            {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1,
                             "ORBILOGE_LOG_FILE": path})
                    if listener is not None:
                        try:
                            received = os.read(listener, 4096)
                        except BlockingIOError:
                            received = b""
                        self.assertEqual(received, b"")
                finally:
                    if listener is not None:
                        os.close(listener)
                self.assertEqual(status, 0, output)
                self.assertTrue(output.startswith(
                    "Orbiloge 1.001\n\x1b[91mERROR: fichier journal [%s] impossible à ouvrir: "
                    "pas un fichier ordinaire\n\x1b[0mEn cours...\n" % path), output)
                self.assertTrue(output.endswith("FAIT : attente\n" + harness.stop_line(0)), output)
                self.assertEqual(len(shop.orders_requests()), 1)
        self.assertEqual([row["extranalcreated"] for row in harness.reserve_rows(self.db)],
                         ["1042 [jean@exemple.fr]"])
        self.assertTrue(stat.S_ISFIFO(os.stat(fifo).st_mode))


class LogLimitTest(unittest.TestCase):
    """ORBILOGE_LOG_MAX: past it the copy that imports renames the log
    <name>.1 before a pass and starts a new one; the setup check never does,
    and counts a log it cannot open."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        # A tariff for every package: the setup check finds nothing else.
        harness.add_show(self.db, "2024-12-12 20:30:00",
                         [("Tarif Normal", 30), ("Tarif Enfant", 12), ("Wix RS", 11),
                          ("Wix RS ZVK", 11), ("Wix RS QZW", 11)])
        self.log = os.path.join(self.directory.name, "orbiloge.log")

    def read(self, path):
        with open(path, encoding="utf-8", newline="") as f:
            return f.read()

    def test_past_the_limit_the_log_is_renamed_and_a_new_one_started(self):
        earlier = "2024-11-11 18:00:05 une ligne d'un passage précédent\n" * 2000
        self.assertGreater(len(earlier.encode()), 100000)
        with open(self.log, "w", encoding="utf-8", newline="") as f:
            f.write(earlier)
        with open(self.log + ".1", "w", encoding="utf-8") as f:
            f.write("bien plus ancien\n")
        with ShopServer(body=harness.orders_body([])) as shop:
            env = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_LOG_FILE": self.log,
                   "ORBILOGE_LOG_MAX": "100000"}
            # The setup check leaves the file where it is, past the limit.
            status, check = run_frozen(["--check", self.db], env)
            self.assertEqual(status, 0, check)
            self.assertEqual(self.read(self.log), earlier + as_logged(check))
            self.assertEqual(self.read(self.log + ".1"), "bien plus ancien\n")
            checked = self.read(self.log)
            status, output = run_frozen([self.db, "0", "0"], dict(env, ORBILOGE_PASSES=2))
        self.assertEqual(status, 0, output)
        renamed = "INFO: fichier journal précédent renommé en %s.1\n" % self.log
        # Before the first pass only: the new file is small.
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + renamed + "En cours...\n"), output)
        self.assertEqual(output.count(renamed), 1, output)
        self.assertEqual(self.read(self.log + ".1"), checked + PREFIX + "Orbiloge 1.001\n")
        self.assertEqual(self.read(self.log), as_logged(output[len("Orbiloge 1.001\n"):]))
        self.assertTrue(self.read(self.log).startswith(PREFIX + renamed))

    def test_the_check_counts_a_log_it_cannot_open_as_a_point_to_fix(self):
        folders = [("missing", os.path.join(self.directory.name, "absent"), "fichier introuvable")]
        if os.geteuid() != 0:  # root writes anywhere
            locked = os.path.join(self.directory.name, "verrouillé")
            os.mkdir(locked, 0o500)
            folders.append(("not writable", locked, "accès refusé"))
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = run_frozen(["--check", self.db],
                                        {"ORBILOGE_SHOP_HOST": shop.host,
                                         "ORBILOGE_LOG_FILE": self.log})
            self.assertEqual(status, 0, output)
            for name, folder, reason in folders:
                with self.subTest(name):
                    log = os.path.join(folder, "orbiloge.log")
                    status, output = run_frozen(["--check", self.db],
                                                {"ORBILOGE_SHOP_HOST": shop.host,
                                                 "ORBILOGE_LOG_FILE": log})
                    self.assertEqual(status, 1, output)
                    line = "\x1b[91mERROR: fichier journal [%s] impossible à ouvrir: %s (" % (
                        log, reason)
                    # Said at start-up, then counted among the settings.
                    self.assertTrue(output.startswith("Orbiloge 1.001\n" + line), output)
                    self.assertEqual(output.count(line), 2, output)
                    self.assertLess(output.index("Réglages :\n"), output.rindex(line))
                    self.assertIn("ERROR: vérification terminée : 1 point à corriger\n", output)
                    self.assertFalse(os.path.exists(log))


STAMP = r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d"


class LogWritesFailingTest(unittest.TestCase):
    """A log the system stops taking lines (the file's size limit, as a full
    disk would) and takes again later in the same run."""

    def setUp(self):
        if shutil.which("prlimit") is None:
            self.skipTest("prlimit is not installed")
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.log = os.path.join(self.directory.name, "orbiloge.log")

    def run_with_limit(self, shop, limit, passes):
        """Runs `passes` passes 4 s apart with the file size limit `limit`
        (SIGXFSZ ignored, so that a write past it fails instead of ending the
        program), lifted with prlimit once the first pass is over; gives
        (exit status, standard output)."""
        def limited():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE,
                               (limit, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
        env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
        env.update({"TZ": "UTC", "ORBILOGE_COLOR": "always", "ORBILOGE_SHOP_HOST": shop.host,
                    "ORBILOGE_PASSES": str(passes), "ORBILOGE_LOG_FILE": self.log})
        process = subprocess.Popen([harness.program_path(), self.db, "0", "4000"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, preexec_fn=limited,
                                   restore_signals=False)
        output = b""
        try:
            while b"FAIT : attente\n" not in output:
                line = process.stdout.readline()
                self.assertTrue(line, output.decode("utf-8"))
                output += line
            subprocess.run(["prlimit", "--pid", str(process.pid), "--fsize=unlimited"],
                           check=True)
            rest, _ = process.communicate(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
                process.wait()
        return process.returncode, (output + rest).decode("utf-8")

    def test_lines_the_log_could_not_take_are_said_on_the_console_then_counted_in_the_log(self):
        earlier = "2024-11-12 18:00:05 une ligne d'un passage précédent\n" * 8000
        with open(self.log, "w", encoding="utf-8", newline="") as f:
            f.write(earlier)
        size = os.path.getsize(self.log)
        # The database and the ledger stay under the limit; the log is at it
        # but for the first 7 bytes of its next line.
        self.assertLess(os.path.getsize(self.db) * 4, size)
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.run_with_limit(shop, size + 7, 2)
        self.assertEqual(status, 0, output)
        self.assertLess(os.path.getsize(self.db + ".orbiloge-registre") * 2, size)
        said = ("\x1b[91mERROR: fichier journal [%s] : écriture impossible (fichier trop "
                "volumineux (File too large)) ; les lignes suivantes n'y sont pas\n\x1b[0m"
                % self.log)
        # Said once, right after the first line the log could not take.
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + said + "En cours...\n"), output)
        self.assertEqual(output.count("fichier journal"), 1, output)
        first_pass, second_pass = output.split(said)[1].split("FAIT : attente\n", 1)
        lost = 1 + (first_pass + "FAIT : attente\n").count("\n")

        with open(self.log, "rb") as f:
            logged = f.read().decode("utf-8")  # raises on any byte that is not UTF-8
        self.assertTrue(logged.startswith(earlier), logged[:200])
        lines = logged[len(earlier):].split("\n")
        # The banner's line was cut after 7 bytes and stays alone on its line.
        self.assertRegex(lines[0], r"^\d{4}-\d\d$")
        self.assertRegex(lines[1], "^(%s) ERROR: %d ligne\\(s\\) perdue\\(s\\) dans ce fichier "
                                   "journal depuis (%s) \\(écriture impossible\\)$"
                         % (STAMP, lost, STAMP))
        since = re.match("^(%s) .* depuis (%s) " % (STAMP, STAMP), lines[1])
        self.assertLessEqual(since.group(2), since.group(1))
        self.assertTrue(since.group(2).startswith(lines[0]), lines[:2])
        # Then the second pass, whole, each line stamped once.
        self.assertEqual(lines[-1], "")
        self.assertEqual([re.sub("^%s " % STAMP, "", line) for line in lines[2:-1]],
                         re.sub(r"\x1b\[[0-9;]*m", "", second_pass).split("\n")[:-1])
        for line in lines[1:-1]:
            self.assertRegex(line, "^%s [^\\d]" % STAMP)


if __name__ == "__main__":
    unittest.main()
