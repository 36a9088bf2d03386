"""One copy of the program per database: a second copy started on the same
database path while the first polls stops at once; a copy on another path
runs; a killed copy leaves no lock behind."""

import os
import signal
import subprocess
import tempfile
import threading
import unittest

import harness
from shop_server import ShopServer

PASS_END = "FAIT : attente\n"


def fnv1a64(text):
    value = 0xcbf29ce484222325
    for byte in text.encode("utf-8"):
        value = ((value ^ byte) * 0x100000001b3) & 0xFFFFFFFFFFFFFFFF
    return value


class SingleInstanceTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        # The lock files go to a folder of this test's own.
        self.tmp = os.path.join(self.directory.name, "tmp")
        os.mkdir(self.tmp)
        self.db = harness.make_db(os.path.join(self.directory.name, "x.db"))
        self.other_db = harness.make_db(os.path.join(self.directory.name, "y.db"))
        self.shop = ShopServer(body="{}")
        self.shop.__enter__()
        self.addCleanup(self.shop.__exit__, None, None, None)
        self.settings = {"ORBILOGE_SHOP_HOST": self.shop.host, "TMPDIR": self.tmp}

    def start_endless(self, db):
        """Starts a copy with no pass count and a long wait, in a process group
        of its own, and returns it once its first pass has ended."""
        env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
        env.update({"TZ": "UTC", "ORBILOGE_COLOR": "never"}, **self.settings)
        process = subprocess.Popen([harness.program_path(), db, "0", "600000"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(self.kill, process)
        output = bytearray()
        first_pass = threading.Event()

        def read():
            for chunk in iter(lambda: process.stdout.read1(4096), b""):
                output.extend(chunk)
                if PASS_END.encode() in output:
                    first_pass.set()
            first_pass.set()

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        first_pass.wait(60)
        text = output.decode("utf-8", errors="replace")
        self.assertIn(PASS_END, text, text)
        self.assertIsNone(process.poll(), text)
        return process

    def kill(self, process):
        if process.poll() is None:
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        process.stdout.close()

    def run_once(self, db):
        env = dict(self.settings, ORBILOGE_PASSES="1")
        return harness.run_program([db, "0", "0"], env_extra=env, timeout=60)

    def test_a_second_copy_on_the_same_database_stops(self):
        first = self.start_endless(self.db)
        lock_file = os.path.join(self.tmp, "orbiloge-%016x.lock" % fnv1a64(self.db))
        self.assertTrue(os.path.exists(lock_file), os.listdir(self.tmp))
        requests_before = len(self.shop.requests)

        status, output = self.run_once(self.db)
        self.assertEqual(status, 3, output)
        self.assertEqual(output, "Orbiloge 1.001\nERROR: Orbiloge tourne déjà pour la base [%s] ; "
                                 "cette copie s'arrête\n" % self.db)
        self.assertEqual(len(self.shop.requests), requests_before)

        # Another database is another lock.
        status, output = self.run_once(self.other_db)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(PASS_END), output)

        # The setup check only reads and runs beside the polling copy.
        status, output = harness.run_program(["--check", self.db], env_extra=self.settings)
        self.assertNotIn("tourne déjà", output)
        self.assertIsNone(first.poll())

        # SIGKILL gives the program no chance to clean up: the lock goes all
        # the same, the lock file stays.
        self.kill(first)
        self.assertTrue(os.path.exists(lock_file))
        status, output = self.run_once(self.db)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith(PASS_END), output)

    def test_an_odbc_connection_string_is_not_printed(self):
        db = "odbc:Driver=SQLite3;Database=%s;PWD=s3cret-word" % self.db
        self.start_endless(db)
        status, output = self.run_once(db)
        self.assertEqual(status, 3, output)
        self.assertIn("ERROR: Orbiloge tourne déjà pour la base [connexion ODBC] ; "
                      "cette copie s'arrête\n", output)
        self.assertNotIn("s3cret-word", output)


if __name__ == "__main__":
    unittest.main()
