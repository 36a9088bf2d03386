"""What the program does when the shop, the network or the database fails,
and after it is killed: it reports the fault, writes nothing for a failed
window, loses no paid order and never writes a reservation twice. Each case
runs the real program against a shop on 127.0.0.1 and a real SQLite file (or
an ODBC connection), and checks the console and the reserve rows afterwards.

The plain failures of a request (their error line and the pass going on) are
covered by test_driver; here each is followed by the run that recovers."""

import os
import re
import resource
import shutil
import signal
import sqlite3
import ssl
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from shop_server import ShopServer

TODAY = "2024-11-15 12:00:00"
CREATED = "2024-11-05T10:00:00.000Z"
# With 0 days back a pass fetches one window, from today to today.
WINDOW = "2024-11-15T08:45:42.804Z"
# With 1 day back a pass fetches two.
FIRST_WINDOW = "2024-11-14T08:45:42.804Z"
SECOND_WINDOW = "2024-11-15T08:45:42.804Z"
OCTOBER_12 = "Le 12 Octobre à 20H30"   # 12 October 2025, 20:30
JANUARY_5 = "Le 5 Janvier à 15H00"     # 5 January 2025, 15:00
EMAIL = "client@exemple.fr"
SECRET = "8642097531"


def order(number, labels=(OCTOBER_12,), status="PAID"):
    items = [{"quantity": 2, "price": 30,
              "options": [{"option": "Séance", "selection": label},
                          {"option": "Formule", "selection": "Spectacle Uniquement"}]}
             for label in labels]
    return {"number": number, "paymentStatus": status, "_dateCreated": CREATED,
            "shippingInfo": {"pickupDetails": {"firstName": "Jean", "lastName": "Dupont",
                                               "phone": "0612345678", "email": EMAIL}},
            "lineItems": items}


def key(number, group=0):
    if group == 0:
        return "%d [%s]" % (number, EMAIL)
    return "%d#%d [%s]" % (number, group, EMAIL)


def summary(start, orders, created, present):
    return ("INFO[%s Commandes Wix: %d, Ajoutées dans Corvala; %d, Déjà présented dans "
            "Corvala: %d, total: %d\n" % (start, orders, created, present, created + present))


def created_line(number):
    return "INFO:Commande Wix [%d] créée dans Corvala\n" % number


def error_lines(output):
    """The red lines printed for requests without an answer, whole."""
    return re.findall(r"ERROR: boutique injoignable pour la fenêtre \S+ : [^\n]*\n", output)


def system_errors(output):
    return [line for line in output.splitlines() if line.startswith("SYSTEM ERROR[")]


def program_environment(extra):
    """The environment harness.run_program gives, for a program started with
    Popen."""
    env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
    env.update({"TZ": "UTC", "ORBILOGE_COLOR": "never", "FAKETIME_DONT_FAKE_MONOTONIC": "1"})
    env.update({k: str(v) for k, v in extra.items()})
    return env


def row_count(path):
    connection = sqlite3.connect(path, timeout=10)
    try:
        return connection.execute("SELECT count(*) FROM reserve").fetchone()[0]
    finally:
        connection.close()


class FaultTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.showid = harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])

    def run_program(self, host, days_back="0", passes=1, database=None, env_extra=None,
                    verbose=False, timeout=120):
        env = {"ORBILOGE_SHOP_HOST": host, "ORBILOGE_PASSES": passes}
        env.update(env_extra or {})
        args = [database or self.db, days_back, "0"] + (["verbose"] if verbose else [])
        status, output = harness.run_program(args, env_extra=env, faketime=TODAY,
                                             timeout=timeout)
        self.assertEqual(status, 0, output)
        self.assertTrue(output.endswith("FAIT : attente\n" + harness.stop_line(0)), output)
        return output[:-len(harness.stop_line(0))]

    def keys(self):
        return [row["extranalcreated"] for row in harness.reserve_rows(self.db)]


class ShopFaultTest(FaultTestCase):
    def test_a_failed_window_writes_nothing_and_the_next_run_imports_it(self):
        body = harness.orders_body([order(1042), order(1043)])
        # (name, what the shop does, whether a request fails or an answer
        # comes back that holds no order)
        cases = [
            ("refused", None, "failed"),
            ("never answers", {"mode": "hang"}, "failed"),
            ("closed mid-body", {"mode": "close_mid_body"}, "failed"),
            ("garbage", {"mode": "garbage"}, "failed"),
            ("over the cap", {"mode": "oversize", "oversize_bytes": (64 << 20) + 1,
                              "announce_length": False}, "failed"),
            ("500 page", {"status": 500, "body": "<html><body>Internal error</body></html>",
                          "content_type": "text/html"}, "no order"),
            ("nested too deep", {"body": '{"items": ' + "[" * 100000 + "]" * 100000 + "}"},
             "no order"),
        ]
        for name, fault, outcome in cases:
            with self.subTest(fault=name):
                # A box office that never met these orders: no rows, and no
                # ledger, which would take the rows for ones staff removed.
                connection = sqlite3.connect(self.db)
                connection.execute("DELETE FROM reserve")
                connection.commit()
                connection.close()
                harness.remove_ledger(self.db)

                if fault is None:
                    output = self.run_program("127.0.0.1:%d" % harness.free_port())
                else:
                    with ShopServer(body=body) as shop:
                        for attribute, value in fault.items():
                            setattr(shop, attribute, value)
                        output = self.run_program(shop.host,
                                                  env_extra={"ORBILOGE_HTTP_TIMEOUT": "1"})
                if outcome == "failed":
                    self.assertEqual(len(error_lines(output)), 1, output)
                    self.assertNotIn("INFO[", output)
                else:
                    self.assertEqual(error_lines(output), [], output)
                    self.assertIn(summary(WINDOW, 4294967295, 0, 0), output)
                self.assertEqual(self.keys(), [])

                with ShopServer(body=body) as shop:
                    output = self.run_program(shop.host)
                self.assertIn(summary(WINDOW, 2, 2, 0), output)
                self.assertEqual(sorted(self.keys()), [key(1042), key(1043)])

    def test_nesting_within_the_limit_is_read(self):
        # An unread member nested 200 deep does not stop the orders beside it.
        body = ('{"extra": ' + "[" * 200 + "]" * 200 + ', "items": '
                + harness.orders_body([order(7)]).split('"items": ', 1)[1])
        with ShopServer(body=body) as shop:
            output = self.run_program(shop.host)
        self.assertIn(summary(WINDOW, 1, 1, 0), output)
        self.assertEqual(self.keys(), [key(7)])

    def test_an_answer_whose_tree_does_not_fit_in_memory_is_no_document(self):
        with open(harness.program_path(), "rb") as f:
            if b"__asan_init" in f.read():
                self.skipTest("a sanitized program cannot run with its address space bounded")
        # Within the size cap, but its tree takes far more than 1 GiB.
        numbers = (64 << 20) // 2 - 16
        body = '{"items": [' + "0," * (numbers - 1) + "0]}"

        def bounded():
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))

        with ShopServer(body=body) as shop:
            env = harness.set_clock(
                program_environment({"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1}),
                TODAY)
            completed = subprocess.run(
                [harness.program_path(), self.db, "0", "0"], env=env,
                stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                preexec_fn=bounded, timeout=300)
        output = completed.stdout.decode("utf-8", errors="replace")
        self.assertEqual(completed.returncode, 0, output + completed.stderr.decode())
        self.assertIn(summary(WINDOW, 4294967295, 0, 0), output)
        self.assertTrue(output.endswith("FAIT : attente\n" + harness.stop_line(0)), output)

    def test_ten_thousand_orders_are_imported_once(self):
        # The second pass reads the first pass's rows back into the stored-key
        # index (import/stored_rows.h): blocks of 65,536 rows, each placing
        # its rows in 4,096 buckets by the order number's low 12 bits, sorted
        # within a bucket. 4,096 consecutive order numbers reach every bucket
        # and 8,192 put at least two orders in each, so that the sort and the
        # search within a bucket are used end to end: the size must reach
        # 8,192; 10,000 puts two or three orders in each bucket. All of them
        # stay inside the first block: a read that fills a block and starts
        # the next needs more than 65,536 keyed rows in reserve, which only
        # the index's unit tests reach.
        count = 10000
        body = harness.orders_body([order(100000 + n) for n in range(count)])
        with ShopServer(body=body) as shop:
            output = self.run_program(shop.host, passes=2, timeout=600)
        first, second = output.split("En cours...\n")[1:]
        self.assertIn(summary(WINDOW, count, count, 0), first)
        self.assertEqual(first.count("créée dans Corvala"), count)
        self.assertIn(summary(WINDOW, count, 0, count), second)
        self.assertNotIn("créée", second)
        keys = self.keys()
        self.assertEqual(len(keys), count)
        self.assertEqual(set(keys), {key(100000 + n) for n in range(count)})


class DatabaseFaultTest(FaultTestCase):
    def test_a_file_that_is_not_a_database_is_reported_and_left_alone(self):
        path = os.path.join(self.directory.name, "notes.db")
        content = b"Corvala: ceci n'est pas une base\n" * 200
        with open(path, "wb") as f:
            f.write(content)
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            output = self.run_program(shop.host, days_back="1", database=path)
        errors = system_errors(output)
        self.assertEqual(len(errors), 2, output)
        for line in errors:
            self.assertIn("not a database", line)
        self.assertNotIn("INFO[", output)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), content)

    def test_a_table_without_a_named_column_ends_each_run(self):
        cases = [("show", "pname14"), ("show", "deleted"), ("reserve", "nprinted"),
                 ("reserve", "extranalcreated")]
        for table, column in cases:
            with self.subTest(table=table, column=column):
                path = harness.make_db(os.path.join(self.directory.name,
                                                    "%s-%s.db" % (table, column)))
                harness.add_show(path, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
                connection = sqlite3.connect(path)
                connection.execute("ALTER TABLE %s DROP COLUMN %s" % (table, column))
                connection.commit()
                connection.close()
                with ShopServer(body=harness.orders_body([order(1042)])) as shop:
                    output = self.run_program(shop.host, database=path)
                (error,) = system_errors(output)
                self.assertIn(column, error)
                self.assertNotIn("INFO", output)
                self.assertEqual(row_count(path), 0)

    def test_a_lock_longer_than_the_busy_time_out_fails_one_window_only(self):
        # Pass 1: window 1 (which holds the orders) meets the lock; window 2
        # is asked for once the lock is gone. Pass 2 imports window 1.
        harness.add_show(self.db, "2025-01-05 15:00:00", [("Tarif Normal", 30.0)])
        holder = sqlite3.connect(self.db, isolation_level=None, check_same_thread=False)
        holder.execute("BEGIN EXCLUSIVE")
        released = threading.Event()

        def respond(request):
            if request.start == FIRST_WINDOW:
                return 200, harness.orders_body([order(1042), order(1043, (OCTOBER_12, JANUARY_5))])
            if not released.is_set():
                holder.execute("ROLLBACK")
                holder.close()
                released.set()
            return 200, harness.orders_body([])

        try:
            with ShopServer(respond=respond) as shop:
                output = self.run_program(shop.host, days_back="1", passes=2,
                                          env_extra={"ORBILOGE_DB_BUSY_TIMEOUT_MS": "200"})
        finally:
            if not released.is_set():
                holder.close()
        first, second = output.split("En cours...\n")[1:]
        (error,) = system_errors(first)
        self.assertIn("locked", error)
        self.assertNotIn("INFO[" + FIRST_WINDOW, first)
        self.assertTrue(first.endswith(summary(SECOND_WINDOW, 0, 0, 0) + "FAIT : attente\n"),
                        first)
        self.assertLess(first.index(error), first.index("INFO[" + SECOND_WINDOW))
        self.assertEqual(system_errors(second), [])
        self.assertIn(summary(FIRST_WINDOW, 2, 3, 0), second)
        self.assertEqual(sorted(self.keys()), [key(1042), key(1043), key(1043, 1)])


class RestartTest(FaultTestCase):
    def test_killed_in_the_middle_of_a_pass_then_started_again(self):
        harness.add_show(self.db, "2025-01-05 15:00:00", [("Tarif Normal", 30.0)])
        count = 3000
        numbers = [200000 + n for n in range(count)]
        # Every order has two performances: groups 0 (January) and 1.
        body = harness.orders_body([order(n, (OCTOBER_12, JANUARY_5)) for n in numbers])
        expected = sorted([key(n, 0) for n in numbers] + [key(n, 1) for n in numbers])
        with ShopServer(body=body) as shop:
            env = harness.set_clock(
                program_environment({"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1}),
                TODAY)
            command = [harness.program_path(), self.db, "0", "0"]
            # A session of its own, so that the kill reaches the whole group.
            program = subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       start_new_session=True)
            try:
                deadline = time.monotonic() + 120
                while row_count(self.db) < 300 and program.poll() is None:
                    self.assertLess(time.monotonic(), deadline)
                    time.sleep(0.01)
            finally:
                os.killpg(program.pid, signal.SIGKILL)
                program.wait()
            self.assertEqual(program.returncode, -signal.SIGKILL)
            stored = row_count(self.db)
            self.assertGreaterEqual(stored, 300)
            self.assertLess(stored, 2 * count, "the pass ended before it was killed")

            output = self.run_program(shop.host, timeout=600)
        self.assertIn(summary(WINDOW, count, 2 * count - stored, stored), output)
        self.assertEqual(sorted(self.keys()), expected)


class SecurityTest(FaultTestCase):
    def test_the_password_is_never_printed(self):
        driver_missing = "odbc:Driver=/nonexistent/libnothing.so;Database=%s;" % self.db
        # Only a file that is there is locked and opened.
        access_file = harness.not_a_database(os.path.join(self.directory.name, "c.mdb"))
        cases = [
            ("bad ODBC driver", driver_missing, {"ORBILOGE_DB_PASSWORD": SECRET}),
            ("password in the connection string", driver_missing + "PWD=%s;" % SECRET, {}),
            ("braced password", driver_missing + "Pwd={%s;x};" % SECRET, {}),
            # A driver named by the setting is taken whether installed or
            # not: the connection string with the password reaches the
            # driver manager, which cannot load it.
            ("Access file without its driver", access_file,
             {"ORBILOGE_DB_PASSWORD": SECRET,
              "ORBILOGE_ODBC_DRIVER": "Microsoft Access Driver (*.mdb)"}),
            ("not a database", harness.not_a_database(os.path.join(self.directory.name, "c.db")),
             {"ORBILOGE_DB_PASSWORD": SECRET}),
        ]
        for name, database, settings in cases:
            with self.subTest(case=name):
                with ShopServer(body=harness.orders_body([order(1042)])) as shop:
                    env = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1}
                    env.update(settings)
                    completed = subprocess.run(
                        [harness.program_path(), database, "0", "0", "v"],
                        env=harness.set_clock(program_environment(env), TODAY),
                        stdin=subprocess.DEVNULL,
                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
                output = completed.stdout.decode("utf-8", errors="replace")
                self.assertEqual(completed.returncode, 0, output)
                self.assertEqual(len(system_errors(output)), 1, output)
                self.assertNotIn(SECRET, output)
                self.assertNotIn(SECRET.encode(), completed.stderr)
                self.assertEqual(self.keys(), [])

        # Without the setting nor an Access driver installed (an ODBC
        # configuration folder without drivers), the program stops once the
        # file is there, before any window.
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            env = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1,
                   "ORBILOGE_DB_PASSWORD": SECRET, "ODBCSYSINI": self.directory.name}
            completed = subprocess.run(
                [harness.program_path(), access_file, "0", "0"],
                env=harness.set_clock(program_environment(env), TODAY), stdin=subprocess.DEVNULL,
                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
            self.assertEqual(shop.orders_requests(), [])
        output = completed.stdout.decode("utf-8", errors="replace")
        self.assertEqual(completed.returncode, 1, output)
        self.assertIn("ERROR: aucun pilote Access pour [%s] dans ce programme " % access_file,
                      output)
        self.assertNotIn(SECRET, output)

    def test_an_https_shop_must_show_a_certificate_the_machine_trusts(self):
        if shutil.which("openssl") is None:
            self.skipTest("openssl is not installed")
        cert = os.path.join(self.directory.name, "shop.pem")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                        "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                        "-keyout", cert, "-out", cert],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert)
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            shop._server.socket = context.wrap_socket(shop._server.socket, server_side=True)
            output = self.run_program("https://" + shop.host)
        (error,) = error_lines(output)
        self.assertRegex(error, r" : certificat refusé \([^\n]*(?i:certificate)[^\n]*\)\n$")
        self.assertNotIn("INFO[", output)
        self.assertEqual(self.keys(), [])

    def trusted_https_shop(self, shop):
        """Serves `shop` over TLS with a certificate of its own for 127.0.0.1,
        and gives the words that run a program trusting that certificate: in
        a mount namespace of its own, where it stands in place of the
        machine's bundle of certificates (nothing changes outside)."""
        if shutil.which("openssl") is None or shutil.which("unshare") is None:
            self.skipTest("openssl or unshare is not installed")
        # The bundle libcurl reads, as its build names it.
        bundle = "/etc/ssl/certs/ca-certificates.crt"
        if shutil.which("curl-config"):
            bundle = subprocess.run(["curl-config", "--ca"], stdout=subprocess.PIPE,
                                    stderr=subprocess.DEVNULL).stdout.decode().strip() or bundle
        if not os.path.isfile(bundle):
            self.skipTest("no bundle of certificates at %r" % bundle)
        cert = os.path.join(self.directory.name, "shop.crt")
        key = os.path.join(self.directory.name, "shop.key")
        # Valid from before the program's fake clock to well after the
        # real one.
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days",
                        "4000", "-subj", "/CN=127.0.0.1", "-addext",
                        "subjectAltName=IP:127.0.0.1", "-keyout", key, "-out", cert],
                       env=harness.set_clock(dict(os.environ), "2024-11-01 00:00:00"),
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        shop._server.socket = context.wrap_socket(shop._server.socket, server_side=True)
        namespace = ["unshare", "--mount"] + ([] if os.geteuid() == 0 else ["--map-root-user"])
        probe = subprocess.run(namespace + ["mount", "--bind", cert, bundle],
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if probe.returncode != 0:
            self.skipTest("no mount namespace may be made here")
        return namespace + ["sh", "-c", 'mount --bind "$1" "$2" && shift 2 && exec "$@"', "sh",
                            cert, bundle]

    def test_a_redirect_to_https_gives_the_https_answer_alone(self):
        # The first answer carries a body of its own; the window is the
        # https answer, exactly.
        with ShopServer(body=harness.orders_body([order(1042)])) as secure:
            launcher = self.trusted_https_shop(secure)

            def moved(request):
                location = "https://127.0.0.1:%d%s" % (secure.port, request.target)
                return 301, "<html><body>Moved Permanently</body></html>", {"Location": location}

            with ShopServer(respond=moved, content_type="text/html") as plain:
                env = harness.set_clock(
                    program_environment({"ORBILOGE_SHOP_HOST": plain.host, "ORBILOGE_PASSES": 1}),
                    TODAY)
                # The fake clock is for the program only.
                preload = "LD_PRELOAD=" + env.pop("LD_PRELOAD")
                completed = subprocess.run(
                    launcher + ["env", preload, harness.program_path(), self.db, "0", "0"],
                    env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                    stderr=subprocess.PIPE, timeout=60)
            self.assertEqual([r.target for r in secure.requests],
                             [r.target for r in plain.requests])
        output = completed.stdout.decode("utf-8", errors="replace")
        self.assertEqual(completed.returncode, 0, output)
        self.assertEqual(output, "Orbiloge 1.001\nEn cours...\n" + created_line(1042) +
                         summary(WINDOW, 1, 1, 0) + "FAIT : attente\n" + harness.stop_line(0))
        self.assertEqual(self.keys(), [key(1042)])


if __name__ == "__main__":
    unittest.main()
