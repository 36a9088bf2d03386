"""One copy of the program per database file: a second copy started on the
same file while the first polls stops at once with status 3, whatever the
name of the file (spelling, hard link), the engine, the temporary folder or
the user; a copy on another file runs; a killed copy leaves no lock behind.
Where the lock file cannot be made, the copies of one machine still see each
other and the program says that copies on other machines would not. Nothing
is locked before the database file is there."""

import fcntl
import grp
import os
import pwd
import shutil
import signal
import stat
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from shop_server import ShopServer

PASS_END = "FAIT : attente\n"
TODAY = "2024-11-15 12:00:00"
LABEL = "Le 12 Octobre à 20H30"   # 12 October 2025, 20:30
ALREADY_RUNNING = "ERROR: Orbiloge tourne déjà pour la base [%s] ; cette copie s'arrête\n"
REPLACED = ("WARNING: la base [%s] ou son fichier de verrou a été remplacé (restauration ?) : "
            "verrous repris\n")
NO_LOCK_FILE = ("WARNING: verrou impossible dans le dossier de la base [%s] : %s ; une autre "
                "copie sur un autre poste ne serait pas vue\n")
YELLOW, RED, RESET = "\x1b[93m", "\x1b[91m", "\x1b[0m"


def order(number):
    return harness.paid_order(number, [harness.line_item(LABEL)])


ORDERS = [order(n) for n in (1041, 1042, 1043)]


def make_database(path):
    harness.make_db(path)
    harness.add_show(path, "2025-10-12 20:30:00", [("Tarif Normal", 30)])
    return path


def keys(path):
    return sorted(row["extranalcreated"] for row in harness.reserve_rows(path))


EXPECTED_KEYS = sorted("%d [jean@exemple.fr]" % o["number"] for o in ORDERS)


class User:
    def __init__(self, uid, gid):
        self.pw_uid = uid
        self.pw_gid = gid


class Copies:
    """Starts copies of the program and stops them when the test ends."""

    def __init__(self, test, shop):
        self.test = test
        self.shop = shop

    def environment(self, extra):
        env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
        env.update({"TZ": "UTC", "ORBILOGE_COLOR": "always", "ORBILOGE_SHOP_HOST": self.shop.host})
        env.update(extra)
        harness.set_clock(env, TODAY)
        return env

    def start(self, args, cwd=None, env=None, user=None, umask=None, program=None):
        """Starts a copy with no pass count and a long wait, in a process
        group of its own, and returns it with its output so far once its
        first pass has ended."""
        environment = self.environment(env or {})
        process = subprocess.Popen(
            self.command(args, user, program, environment), env=environment, cwd=cwd,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True,
            preexec_fn=(lambda: os.umask(umask)) if umask is not None else None)
        self.test.addCleanup(self.kill, process)
        output = bytearray()
        first_pass = threading.Event()

        def read():
            for chunk in iter(lambda: process.stdout.read1(4096), b""):
                output.extend(chunk)
                if PASS_END.encode() in output:
                    first_pass.set()
            first_pass.set()

        threading.Thread(target=read, daemon=True).start()
        first_pass.wait(60)
        text = output.decode("utf-8", errors="replace")
        self.test.assertIn(PASS_END, text, text)
        self.test.assertIsNone(process.poll(), text)
        return process, text

    def run_once(self, args, cwd=None, env=None, user=None, program=None):
        environment = self.environment(dict(env or {}, ORBILOGE_PASSES="1"))
        completed = subprocess.run(self.command(args, user, program, environment),
                                   env=environment, cwd=cwd,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
        return completed.returncode, completed.stdout.decode("utf-8", errors="replace")

    @staticmethod
    def command(args, user, program, environment):
        command = [program or harness.program_path()] + list(args) + ["0", "600000"]
        if user is None:
            return command
        # The fake clock is preloaded into the program only: loaded into
        # setpriv as well, it would make its shared memory as root, which the
        # same process cannot open again once it is nobody.
        return (["setpriv", "--reuid=%d" % user.pw_uid, "--regid=%d" % user.pw_gid,
                 "--clear-groups", "env", "LD_PRELOAD=" + environment.pop("LD_PRELOAD")] +
                command)

    @staticmethod
    def kill(process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        process.stdout.close()


class LockTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        # Without links in it, so that it reads as the program prints it.
        self.root = os.path.realpath(self.directory.name)
        self.shop = ShopServer(body=harness.orders_body(ORDERS))
        self.shop.__enter__()
        self.addCleanup(self.shop.__exit__, None, None, None)
        self.copies = Copies(self, self.shop)

    def folder(self, *parts):
        path = os.path.join(self.root, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def odbc(self, database):
        driver = harness.sqlite_odbc_driver()
        if driver is None:
            self.skipTest("the SQLite ODBC driver is not installed (libsqliteodbc)")
        return "odbc:Driver=%s;Database=%s;" % (driver, database)

    def start_waiting(self, args, expected):
        """Starts a copy with a short wait between passes and gives it once
        its output holds `expected`, with a function that waits for the
        output to hold a text and gives the output."""
        environment = self.copies.environment({})
        process = subprocess.Popen(
            [harness.program_path()] + args + ["0", "200"], env=environment,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.addCleanup(Copies.kill, process)
        output = bytearray()
        changed = threading.Condition()

        def read():
            for chunk in iter(lambda: process.stdout.read1(4096), b""):
                with changed:
                    output.extend(chunk)
                    changed.notify_all()

        threading.Thread(target=read, daemon=True).start()

        def wait_for(text):
            with changed:
                changed.wait_for(lambda: text.encode() in output or process.poll() is not None,
                                 timeout=60)
                return output.decode("utf-8", errors="replace")

        self.assertIn(expected, wait_for(expected))
        return process, wait_for

    def assertStopped(self, second, shown, warning=""):
        """The second copy stopped at once: status 3, nothing asked of the
        shop, nothing written."""
        requests = len(self.shop.requests)
        status, output = second()
        self.assertEqual(status, 3, output)
        self.assertEqual(output, "Orbiloge 1.001\n" + warning + RED + ALREADY_RUNNING % shown +
                         RESET + harness.stop_line(3))
        self.assertEqual(len(self.shop.requests), requests)


class SameFileTest(LockTestCase):
    def test_every_spelling_and_engine_of_one_file_is_one_database(self):
        # (first copy, second copy, shown for the second): paths from the
        # working folder "work", the file in "data".
        cases = [
            ("boxoffice.db", "./boxoffice.db", "data"),
            ("./boxoffice.db", "{data}/boxoffice.db", "data"),
            ("{data}/boxoffice.db", "../data/boxoffice.db", "work"),
            ("{data}/../data/./boxoffice.db", "{link}/boxoffice.db", "work"),
            ("{data}/boxoffice.db", "odbc:boxoffice.db", "data"),
            ("odbc:{data}/boxoffice.db", "boxoffice.db", "data"),
            ("odbc:../data/boxoffice.db", "odbc:{data}/boxoffice.db", "work"),
        ]
        for n, (first, second, cwd) in enumerate(cases):
            with self.subTest(first=first, second=second):
                data = self.folder("case%d" % n, "data")
                work = self.folder("case%d" % n, "work")
                link = os.path.join(self.root, "case%d" % n, "link")
                os.symlink(data, link)
                db = make_database(os.path.join(data, "boxoffice.db"))
                folders = {"data": data, "work": work, "link": link}

                def argument(text):
                    text = text.format(**folders)
                    return self.odbc(text[5:]) if text.startswith("odbc:") else text

                # Cases apart: a temporary folder of their own, and the first
                # copy stopped at the end.
                tmp = {"TMPDIR": self.folder("case%d" % n, "tmp")}
                process, _ = self.copies.start([argument(first)], cwd=folders[cwd], env=tmp)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                self.assertTrue(os.path.exists(db + ".orbiloge-lock"))
                shown = argument(second)
                if shown.startswith("odbc:"):
                    shown = "connexion ODBC"
                self.assertStopped(
                    lambda: self.copies.run_once([argument(second)], cwd=folders[cwd], env=tmp),
                    shown)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                Copies.kill(process)

    def test_another_temporary_folder_is_the_same_database(self):
        db = make_database(os.path.join(self.folder("data"), "boxoffice.db"))
        self.copies.start([db], env={"TMPDIR": self.folder("tmp-one")})
        self.assertStopped(
            lambda: self.copies.run_once([db], env={"TMPDIR": self.folder("tmp-two")}), db)
        self.assertEqual(keys(db), EXPECTED_KEYS)

    def test_a_killed_copy_leaves_no_lock_and_another_file_is_another_lock(self):
        db = make_database(os.path.join(self.folder("data"), "x.db"))
        other = make_database(os.path.join(self.folder("data"), "y.db"))
        first, _ = self.copies.start([db])
        lock_file = db + ".orbiloge-lock"
        self.assertTrue(os.path.exists(lock_file))

        status, output = self.copies.run_once([other])
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(PASS_END + harness.stop_line(0)), output)
        self.assertEqual(keys(other), EXPECTED_KEYS)

        # The setup check only reads and runs beside the polling copy.
        status, output = harness.run_program(["--check", db],
                                             env_extra={"ORBILOGE_SHOP_HOST": self.shop.host})
        self.assertNotIn("tourne déjà", output)
        self.assertIsNone(first.poll())

        # SIGKILL gives the program no chance to clean up: the lock goes all
        # the same; the empty file stays.
        Copies.kill(first)
        self.assertTrue(os.path.exists(lock_file))
        self.assertEqual(os.path.getsize(lock_file), 0)
        status, output = self.copies.run_once([db])
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(PASS_END + harness.stop_line(0)), output)
        self.assertEqual(keys(db), EXPECTED_KEYS)

    def test_an_odbc_connection_string_is_not_printed(self):
        db = make_database(os.path.join(self.folder("data"), "x.db"))
        connection = self.odbc(db) + "PWD=s3cret-word"
        self.copies.start([connection])
        requests = len(self.shop.requests)
        status, output = self.copies.run_once([connection])
        self.assertEqual(status, 3, output)
        self.assertIn(ALREADY_RUNNING % "connexion ODBC", output)
        self.assertNotIn("s3cret-word", output)
        self.assertEqual(len(self.shop.requests), requests)

    def test_a_connection_that_names_no_file_is_locked_by_its_text(self):
        # Database= naming no file that exists is taken for a database on a
        # server: the lock goes by the connection text, and the run reports
        # the database it cannot open.
        tmp = self.folder("tmp")
        connection = self.odbc(os.path.join(self.root, "missing.db")) + "NoCreat=1;"
        self.copies.start([connection], env={"TMPDIR": tmp})
        self.assertEqual(os.listdir(self.root).count("missing.db.orbiloge-lock"), 0)
        self.assertTrue(any(name.endswith(".lock") for name in os.listdir(tmp)), os.listdir(tmp))
        self.assertStopped(lambda: self.copies.run_once([connection], env={"TMPDIR": tmp}),
                           "connexion ODBC")


NOT_THERE = ("ERROR: base de données [%s] introuvable ou illisible : %s ; nouvel essai au "
             "prochain passage\n")
NO_SUCH_FILE = "fichier introuvable (No such file or directory)"


def held(path):
    """Whether another process holds an flock on the file at `path`."""
    fd = os.open(path, os.O_RDONLY)
    try:
        fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(fd)


class FileIdentityTest(LockTestCase):
    """The lock of this machine is the file's own: every name of the file
    reaches it, whatever the temporary folder."""

    def test_a_hard_link_in_another_folder_is_the_same_database(self):
        db = make_database(os.path.join(self.folder("data"), "boxoffice.db"))
        link = os.path.join(self.folder("other"), "copie.db")
        os.link(db, link)
        for first, second in ((db, link), (link, db)):
            with self.subTest(first=first):
                process, _ = self.copies.start([first], env={"TMPDIR": self.folder("tmp-one")})
                self.assertEqual(keys(db), EXPECTED_KEYS)
                self.assertStopped(
                    lambda: self.copies.run_once([second], env={"TMPDIR": self.folder("tmp-two")}),
                    second)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                Copies.kill(process)

    def test_a_file_uri_is_a_plain_name_that_never_opens_the_database(self):
        data = self.folder("data")
        db = make_database(os.path.join(data, "boxoffice.db"))
        self.copies.start(["boxoffice.db"], cwd=data)
        requests = len(self.shop.requests)
        for uri in ("file:boxoffice.db", "file:%s" % db, "file:%s?mode=rw" % db,
                    "file:boxoffice.db?cache=shared&vfs=unix-none"):
            with self.subTest(uri=uri):
                status, output = self.copies.run_once([uri], cwd=data)
                self.assertEqual(status, 0, output)
                self.assertEqual(output, "Orbiloge 1.001\n" + RED + NOT_THERE % (uri, NO_SUCH_FILE) +
                                 RESET + harness.stop_line(0))
        self.assertEqual(len(self.shop.requests), requests)
        self.assertEqual(keys(db), EXPECTED_KEYS)
        self.assertEqual(sorted(os.listdir(data)), ["boxoffice.db", "boxoffice.db.orbiloge-lock",
                                                    "boxoffice.db.orbiloge-registre"])

    def test_a_lock_file_that_is_no_file_leaves_the_lock_of_the_file(self):
        # Each copy with a temporary folder of its own: the lock of the
        # machine is the database file's, not one named in that folder.
        def fifo(path):
            os.mkfifo(path)

        def link(path):
            os.symlink(os.path.join(self.root, "elsewhere"), path)

        cases = [("folder", os.mkdir, "Is a directory"),
                 ("fifo", fifo, "pas un fichier ordinaire"),
                 ("symlink", link, "Too many levels of symbolic links")]
        for name, plant, reason in cases:
            with self.subTest(lock_file=name):
                data = self.folder(name)
                db = make_database(os.path.join(data, "boxoffice.db"))
                plant(db + ".orbiloge-lock")
                warning = YELLOW + NO_LOCK_FILE % (data, reason) + RESET
                process, output = self.copies.start([db], env={"TMPDIR": self.folder("tmp-a")})
                self.assertTrue(output.startswith("Orbiloge 1.001\n" + warning + "En cours...\n"),
                                output)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                self.assertStopped(
                    lambda: self.copies.run_once([db], env={"TMPDIR": self.folder("tmp-b")}), db,
                    warning)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                self.assertFalse(os.path.exists(os.path.join(self.root, "elsewhere")))
                Copies.kill(process)

    def test_an_odbc_string_naming_two_files_is_refused(self):
        db = make_database(os.path.join(self.folder("data"), "boxoffice.db"))
        other = make_database(os.path.join(self.folder("data"), "autre.db"))
        cases = [("odbc:Driver=SQLite3;Database=%s;Data Source=%s;PWD=s3cret" % (db, other),
                  "Database, Data Source"),
                 ("odbc:DBQ=%s;dbq=%s" % (db, db), "DBQ, dbq")]
        for connection, names in cases:
            with self.subTest(names=names):
                status, output = self.copies.run_once([connection])
                self.assertEqual(status, 1, output)
                self.assertEqual(output, "Orbiloge 1.001\n" + RED + "ERROR: la chaîne ODBC nomme "
                                 "plus d'un fichier (%s) : gardez-en un seul\n" % names + RESET +
                                 harness.stop_line(1))
        self.assertEqual(self.shop.requests, [])
        self.assertEqual(sorted(os.listdir(self.folder("data"))), ["autre.db", "boxoffice.db"])

    def test_an_odbc_string_naming_its_database_by_a_uri_is_refused(self):
        # The SQLite ODBC driver opens such a name as a URI: the file it
        # reaches could not be locked. Nothing is opened, made or asked; the
        # string, password and all, is never printed.
        data = self.folder("data")
        db = make_database(os.path.join(data, "boxoffice.db"))
        driver = harness.sqlite_odbc_driver()
        if driver is None:
            self.skipTest("the SQLite ODBC driver is not installed (libsqliteodbc)")
        refused = ("ERROR: la chaîne ODBC nomme la base par une URI (file:) : donnez le chemin "
                   "du fichier\n")
        cases = ["odbc:Driver=%s;Database=file:%s;NoCreat=1;PWD=s3cret;" % (driver, db),
                 "odbc:Driver=%s;Data Source=FILE:boxoffice.db?mode=rw;" % driver,
                 "ODBC:Driver=%s;database={file:%s?cache=shared;vfs=unix};" % (driver, db),
                 "odbc:Driver=%s;DBQ=File:%s;" % (driver, db)]
        for connection in cases:
            with self.subTest(connection=connection):
                status, output = self.copies.run_once([connection], cwd=data)
                self.assertEqual(status, 1, output)
                self.assertEqual(output, "Orbiloge 1.001\n" + RED + refused + RESET +
                                 harness.stop_line(1))
                self.assertEqual(self.shop.requests, [])
                # The setup check refuses it as well, and opens nothing.
                status, output = harness.run_program(
                    ["--check", connection], color="always", cwd=data,
                    env_extra={"ORBILOGE_SHOP_HOST": self.shop.host})
                self.assertEqual(status, 1, output)
                self.assertIn("Base de données :\n" + RED + refused + RESET + "Boutique :\n",
                              output)
                self.assertNotIn("s3cret", output)
                self.shop.requests.clear()
        self.assertEqual(keys(db), [])
        self.assertEqual(os.listdir(data), ["boxoffice.db"])


class LateDatabaseTest(LockTestCase):
    """The database's folder may come after the program, as a network share
    mounted late at boot: nothing is locked, made or asked for before the
    file is there; the first pass that finds it locks it, then imports."""

    def test_the_folder_made_after_the_first_pass_is_locked_then_imported(self):
        db = os.path.join(self.root, "share", "boxoffice.db")
        missing = RED + NOT_THERE % (db, NO_SUCH_FILE) + RESET
        process, wait_for = self.start_waiting([db], missing * 2)
        self.assertEqual(self.shop.requests, [])
        self.assertFalse(os.path.exists(os.path.dirname(db)))
        # The share comes, whole: its folder is made elsewhere and moved in.
        staging = self.folder("staging")
        make_database(os.path.join(staging, "boxoffice.db"))
        os.rename(staging, os.path.dirname(db))

        output = wait_for(PASS_END)
        self.assertIn(PASS_END, output)
        # A copy waiting 200 ms between passes, without a pass count, says so first.
        short_wait = (YELLOW + "WARNING: 200 ms d'attente entre deux passages : la boutique sera "
                      "interrogée presque sans pause ; une attente de 300000 ms (5 minutes) est "
                      "l'usage\n" + RESET)
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + short_wait + missing), output)
        self.assertEqual(output.count("En cours...\n"), 1, output)
        self.assertIn(missing + "En cours...\n", output)
        self.assertEqual(keys(db), EXPECTED_KEYS)
        self.assertTrue(held(db + ".orbiloge-lock"))
        self.assertTrue(held(db))
        self.assertIsNone(process.poll())
        # Paused, the first copy keeps its locks but asks the shop nothing
        # more, so that every request counted below is the second copy's.
        os.kill(process.pid, signal.SIGSTOP)
        self.addCleanup(os.kill, process.pid, signal.SIGCONT)
        self.assertStopped(lambda: self.copies.run_once([db], env={"TMPDIR": self.folder("t")}),
                           db)
        self.assertEqual(keys(db), EXPECTED_KEYS)

    def test_a_missing_file_in_an_existing_folder_leaves_nothing_behind(self):
        data = self.folder("data")
        db = os.path.join(data, "boxofice.db")
        for settings in ({}, {"ORBILOGE_DRY_RUN": "1"}):
            with self.subTest(settings=settings):
                environment = self.copies.environment(dict(settings, ORBILOGE_PASSES="3"))
                completed = subprocess.run(
                    [harness.program_path(), db, "0", "0"], env=environment,
                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60)
                output = completed.stdout.decode("utf-8")
                self.assertEqual(completed.returncode, 0, output)
                self.assertEqual(output, "Orbiloge 1.001\n" +
                                 (RED + NOT_THERE % (db, NO_SUCH_FILE) + RESET) * 3 +
                                 harness.stop_line(0))
        self.assertEqual(os.listdir(data), [])
        self.assertEqual(os.listdir(self.root), ["data"])
        self.assertEqual(self.shop.requests, [])


class RestoreTest(LockTestCase):
    """Staff restore the database's folder from a backup while a copy runs:
    new files come under the old names. The running copy locks the new files
    before its next window, so that a copy started afterwards stops, and goes
    on importing into the restored file, each key once."""

    def test_every_way_a_restore_replaces_the_files(self):
        def rename_database_over(data, backup):
            os.rename(os.path.join(backup, "boxoffice.db"), os.path.join(data, "boxoffice.db"))

        def replace_database_and_lock_file(data, backup):
            for name in ("boxoffice.db", "boxoffice.db.orbiloge-lock"):
                os.rename(os.path.join(backup, name), os.path.join(data, name))

        def delete_lock_file(data, backup):
            os.unlink(os.path.join(data, "boxoffice.db.orbiloge-lock"))

        def copy_folder_back(data, backup):
            shutil.rmtree(data)
            shutil.copytree(backup, data)

        cases = [("renamed-over", rename_database_over),
                 ("both-replaced", replace_database_and_lock_file),
                 ("lock-deleted", delete_lock_file),
                 ("folder-copied-back", copy_folder_back)]
        for name, restore in cases:
            with self.subTest(restore=name):
                self.shop.body = harness.orders_body(ORDERS)
                data = self.folder(name, "data")
                db = make_database(os.path.join(data, "boxoffice.db"))
                # The backup was made before the orders were imported, with
                # the lock file of a copy that ran then.
                backup = self.folder(name, "backup")
                shutil.copy(db, backup)
                open(os.path.join(backup, "boxoffice.db.orbiloge-lock"), "w").close()

                first, wait_for = self.start_waiting([db], PASS_END)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                # Paused, so that the restore is whole before it looks again.
                os.kill(first.pid, signal.SIGSTOP)
                restore(data, backup)
                os.kill(first.pid, signal.SIGCONT)
                replaced = YELLOW + REPLACED % db + RESET
                output = wait_for(replaced)
                self.assertTrue(replaced in output, output[-600:])

                # The second copy asks a shop of its own: the first may have
                # a request of its own under way.
                with ShopServer(body=harness.orders_body(ORDERS)) as own_shop:
                    status, output = self.copies.run_once(
                        [db], env={"ORBILOGE_SHOP_HOST": own_shop.host})
                    self.assertEqual(status, 3, output)
                    self.assertEqual(output, "Orbiloge 1.001\n" + RED + ALREADY_RUNNING % db +
                                     RESET + harness.stop_line(3))
                    self.assertEqual(own_shop.requests, [])

                # The first copy imports into the file the name gives now.
                self.shop.body = harness.orders_body(ORDERS + [order(1044)])
                expected = sorted(EXPECTED_KEYS + ["1044 [jean@exemple.fr]"])
                deadline = time.monotonic() + 60
                while keys(db) != expected and time.monotonic() < deadline:
                    time.sleep(0.1)
                self.assertEqual(keys(db), expected)
                output = wait_for(PASS_END)
                self.assertEqual(output.count(replaced), 1, output)
                self.assertNotIn(RED, output)
                self.assertIsNone(first.poll())
                self.assertTrue(held(db))
                self.assertTrue(held(db + ".orbiloge-lock"))
                Copies.kill(first)


class OtherUserTest(LockTestCase):
    """Copies started by different users: root, and the unprivileged user
    nobody, each with a temporary folder of its own, as their logins would
    have. Needs root to start a program as another user."""

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest("starting the program as another user needs root")
        if shutil.which("setpriv") is None:
            self.skipTest("setpriv (util-linux) is missing")
        super().setUp()
        try:
            self.nobody = User(pwd.getpwnam("nobody").pw_uid, grp.getgrnam("nogroup").gr_gid)
        except KeyError:
            self.skipTest("no user nobody or group nogroup")
        # Every folder from / down must let nobody in.
        os.chmod(self.root, 0o755)
        path = self.root
        while path != "/":
            path = os.path.dirname(path)
            if not os.stat(path).st_mode & stat.S_IXOTH:
                self.skipTest("%s is closed to other users" % path)
        # A copy of the program that nobody can run.
        self.program = os.path.join(self.folder("bin"), "orbiloge")
        shutil.copy(harness.program_path(), self.program)
        os.chmod(self.program, 0o755)
        self.tmp_root = self.folder("tmp-root")
        self.tmp_nobody = self.folder("tmp-nobody")
        os.chown(self.tmp_nobody, self.nobody.pw_uid, self.nobody.pw_gid)

    def open_folder(self, name, mode):
        path = self.folder(name)
        os.chmod(path, mode)
        return path

    def database(self, folder, name="boxoffice.db"):
        db = make_database(os.path.join(folder, name))
        os.chmod(db, 0o666)
        return db

    def as_root(self, method, args, **kwargs):
        return method(args, env={"TMPDIR": self.tmp_root}, program=self.program, **kwargs)

    def as_nobody(self, method, args, **kwargs):
        return method(args, env={"TMPDIR": self.tmp_nobody}, program=self.program,
                      user=self.nobody, **kwargs)

    def test_two_users_on_one_file(self):
        for first, second in (("root", "nobody"), ("nobody", "root")):
            with self.subTest(first=first):
                folder = self.open_folder("shared-" + first, 0o777)
                db = self.database(folder)
                users = {"root": self.as_root, "nobody": self.as_nobody}
                # root's files are private by default here: the lock file
                # must be open to every user all the same.
                users[first](self.copies.start, [db], umask=0o077)
                self.assertEqual(keys(db), EXPECTED_KEYS)
                self.assertEqual(stat.S_IMODE(os.stat(db + ".orbiloge-lock").st_mode), 0o666)
                self.assertStopped(lambda: users[second](self.copies.run_once, [db]), db)
                self.assertEqual(keys(db), EXPECTED_KEYS)

    def test_a_folder_without_the_right_to_write_falls_back_to_this_machine(self):
        # nobody may read the folder but not write in it: no lock file, and
        # no row either (the database cannot write its journal there), so the
        # shop has no orders for this test.
        self.shop.body = harness.orders_body([])
        folder = self.open_folder("read-only", 0o755)
        db = self.database(folder)
        warning = YELLOW + NO_LOCK_FILE % (folder, "Permission denied") + RESET
        tmp = self.open_folder("tmp-shared", 0o1777)
        shared = {"TMPDIR": tmp}

        first, output = self.copies.start(["./boxoffice.db"], cwd=folder, env=shared,
                                          program=self.program, user=self.nobody)
        # Nor can the ledger be made there; the import goes on without it.
        no_ledger = (YELLOW + "WARNING: registre [%s/boxoffice.db.orbiloge-registre] indisponible "
                     ": Permission denied ; Orbiloge continue sans lui\n" % folder + RESET)
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + warning + no_ledger +
                                          "En cours...\n"), output)
        self.assertEqual(output.count("WARNING"), 2, output)
        self.assertNotIn("SYSTEM ERROR", output)
        self.assertFalse(os.path.exists(db + ".orbiloge-lock"))

        # Another copy of this machine sees it through the machine-wide lock,
        # by any spelling of the path.
        self.assertStopped(lambda: self.copies.run_once([db], env=shared, program=self.program,
                                                        user=self.nobody), db, warning)
        # So does a copy that can make the lock file.
        self.assertStopped(lambda: self.copies.run_once([db], env=shared, program=self.program),
                           db)
        self.assertEqual(keys(db), [])
        Copies.kill(first)
        status, output = self.copies.run_once([db], env=shared, program=self.program,
                                              user=self.nobody)
        self.assertEqual(status, 0, output)

    def test_a_lock_file_that_cannot_be_opened_falls_back_to_this_machine(self):
        folder = self.open_folder("writable", 0o777)
        db = self.database(folder)
        # Left by someone else and closed to others.
        with open(db + ".orbiloge-lock", "w"):
            pass
        os.chmod(db + ".orbiloge-lock", 0o600)
        warning = YELLOW + NO_LOCK_FILE % (folder, "Permission denied") + RESET
        tmp = self.open_folder("tmp-shared", 0o1777)
        shared = {"TMPDIR": tmp}

        first, output = self.copies.start([db], env=shared, program=self.program,
                                          user=self.nobody)
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + warning), output)
        self.assertEqual(keys(db), EXPECTED_KEYS)
        self.assertStopped(lambda: self.copies.run_once(
            [self.odbc(db)], env=shared, program=self.program, user=self.nobody),
            "connexion ODBC", warning)
        self.assertStopped(lambda: self.copies.run_once([db], env=shared, program=self.program),
                           db)
        self.assertEqual(keys(db), EXPECTED_KEYS)


if __name__ == "__main__":
    unittest.main()
