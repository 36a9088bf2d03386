"""The command line, the polling pass and the requests it sends, with the real
program against a shop served on 127.0.0.1."""

import base64
import datetime
import os
import re
import shutil
import subprocess
import tempfile
import unittest

import harness
from shop_server import ORDERS_PATH, ShopServer

TODAY = "2024-05-10 12:00:00"
BANNER = "Orbiloge 1.001\n"
USAGE = ("Usage:\norbiloge <chemin d'accès au fichier mdb>,<nb de jours passés pour la "
         "recherche des commandes>,<durée d'attente entre 2 recherches en ms> [<verbose>]\n")
PASS_START = "En cours...\n"
PASS_END = "FAIT : attente\n"
# The last line of a run that ends after its passes.
STOPPED = harness.stop_line(0)
TOO_LARGE = "réponse trop volumineuse (plus de 67108864 octets)"
CLEAR_PASSWORD = ("ERROR: le mot de passe de la boutique ne part jamais en clair : écrivez https:// "
                  "dans ORBILOGE_SHOP_HOST\n")


def stamp(day):
    return day.strftime("%Y-%m-%d") + "T08:45:42.804Z"


def expected_windows(days_back, today=datetime.date(2024, 5, 10)):
    """Window k runs from today + (k - 1)·N days to today + k·N days."""
    step = datetime.timedelta(days=days_back)
    return [(stamp(today + (k - 1) * step), stamp(today + k * step))
            for k in range(days_back + 1)]


def unreachable(start, text):
    return "ERROR: boutique injoignable pour la fenêtre %s : %s\n" % (start, text)


def error_lines(output):
    """The red lines printed for requests without an answer, whole."""
    return re.findall(r"ERROR: boutique injoignable pour la fenêtre \S+ : [^\n]*\n", output)


class DriverTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = os.path.join(self.directory.name, "x.db")
        harness.make_db(self.db)

    def run_pass(self, shop_host, args, env_extra=None, timeout=60):
        env = {"ORBILOGE_SHOP_HOST": shop_host, "ORBILOGE_PASSES": "1"}
        env.update(env_extra or {})
        return harness.run_program(args, env_extra=env, faketime=TODAY, timeout=timeout)

    def assertFramed(self, output):
        """Banner, one pass announced, the pass's end, then the program's."""
        self.assertTrue(output.startswith(BANNER + PASS_START), output)
        self.assertTrue(output.endswith(PASS_END + STOPPED), output)
        self.assertEqual(output.count(PASS_START), 1, output)
        self.assertEqual(output.count(PASS_END), 1, output)


class PassTest(DriverTestCase):
    def test_one_pass_fetches_every_window_in_order(self):
        with ShopServer(body="{}") as shop:
            status, output = self.run_pass(shop.host, [self.db, "3", "0"])
        self.assertEqual(status, 0, output)
        self.assertFramed(output)
        self.assertEqual(error_lines(output), [])
        requests = shop.requests
        self.assertEqual([(r.start, r.end) for r in requests], [
            ("2024-05-07T08:45:42.804Z", "2024-05-10T08:45:42.804Z"),
            ("2024-05-10T08:45:42.804Z", "2024-05-13T08:45:42.804Z"),
            ("2024-05-13T08:45:42.804Z", "2024-05-16T08:45:42.804Z"),
            ("2024-05-16T08:45:42.804Z", "2024-05-19T08:45:42.804Z"),
        ])
        first = requests[0]
        self.assertEqual(first.method, "GET")
        self.assertEqual(first.target, ORDERS_PATH + "?startdate=2024-05-07T08:45:42.804Z"
                                                     "&enddate=2024-05-10T08:45:42.804Z")
        for request in requests:
            self.assertEqual(request.headers.get("User-Agent"), "curl/7.83.1")
            self.assertNotIn("Content-Length", request.headers)

    def test_days_back(self):
        cases = [
            ("0", expected_windows(0)),   # one window, start and end equal
            ("2", expected_windows(2)),
            ("007", expected_windows(7)),
        ]
        for days_back, windows in cases:
            with self.subTest(days_back=days_back):
                with ShopServer(body="{}") as shop:
                    status, output = self.run_pass(shop.host, [self.db, days_back, "0"])
                self.assertEqual(status, 0, output)
                self.assertFramed(output)
                self.assertEqual([(r.start, r.end) for r in shop.requests], windows)
                if not windows:
                    self.assertEqual(output, BANNER + PASS_START + PASS_END + STOPPED)

    def test_the_program_url_may_be_given_in_full(self):
        with ShopServer(body="{}") as shop:
            status, output = self.run_pass("http://%s/" % shop.host, [self.db, "0", "0"])
        self.assertEqual(status, 0, output)
        self.assertEqual([r.path for r in shop.requests], [ORDERS_PATH])


class FailedRequestTest(DriverTestCase):
    def test_refused_connection_prints_the_error_once_per_window(self):
        port = harness.free_port()
        status, output = self.run_pass("127.0.0.1:%d" % port, [self.db, "2", "0"])
        self.assertEqual(status, 0, output)
        self.assertFramed(output)
        errors = error_lines(output)
        self.assertEqual(len(errors), 3, output)
        for line, (start, _) in zip(errors, expected_windows(2)):
            self.assertTrue(line.startswith(unreachable(start, "connexion refusée (")[:-1]), line)
            self.assertTrue(line.endswith(")\n"), line)
            self.assertIn("127.0.0.1", line)
            self.assertIn(str(port), line)
            self.assertRegex(line, "(?i)connect")
        # Nothing but the error lines: no import ran for those windows.
        self.assertEqual(output, BANNER + PASS_START + "".join(errors) + PASS_END + STOPPED)

    def test_server_that_never_answers_times_out_and_the_pass_goes_on(self):
        with ShopServer(mode="hang") as shop:
            status, output = self.run_pass(shop.host, [self.db, "1", "0"],
                                           env_extra={"ORBILOGE_HTTP_TIMEOUT": "1"})
        self.assertEqual(status, 0, output)
        self.assertFramed(output)
        self.assertEqual(len(shop.requests), 2)
        errors = error_lines(output)
        self.assertEqual(len(errors), 2, output)
        for line in errors:
            self.assertRegex(line, r" : délai dépassé \([^\n]*(?i:timed out)[^\n]*\)\n$")
        self.assertEqual(output, BANNER + PASS_START + "".join(errors) + PASS_END + STOPPED)

    def test_answers_cut_short_or_not_http_are_failures(self):
        for mode in ("close_mid_body", "garbage"):
            with self.subTest(mode=mode):
                with ShopServer(mode=mode, body='{"items": []}') as shop:
                    status, output = self.run_pass(shop.host, [self.db, "0", "0"])
                self.assertEqual(status, 0, output)
                errors = error_lines(output)
                self.assertEqual(len(errors), 1, output)
                self.assertEqual(output, BANNER + PASS_START + errors[0] + PASS_END + STOPPED)
                self.assertRegex(errors[0], r" : \S")

    def test_an_answer_over_64_mib_is_refused(self):
        for announce in (True, False):
            with self.subTest(announce_length=announce):
                with ShopServer(mode="oversize", oversize_bytes=(64 << 20) + 1,
                                announce_length=announce) as shop:
                    status, output = self.run_pass(shop.host, [self.db, "1", "0"])
                self.assertEqual(status, 0, output)
                self.assertEqual(output, BANNER + PASS_START +
                                 "".join(unreachable(start, TOO_LARGE)
                                         for start, _ in expected_windows(1)) + PASS_END +
                                 STOPPED)


class AnswerTest(DriverTestCase):
    """Any answer, whatever its status, goes to the import run with the
    window's start stamp; a body that is not a JSON object is an empty
    document, whose order count of -1 the summary shows unsigned, followed by
    an error that names the status and what could not be read."""

    def summaries(self, output):
        return re.findall(r"INFO\[(\S+) Commandes Wix: (\d+),", output)

    def test_any_answer_is_imported(self):
        not_json = "document JSON illisible"
        no_items = 'liste "items" absente'
        cases = [
            (404, "<html><body><h1>404</h1></body></html>", "4294967295", not_json),
            (500, '{"items": [', "4294967295", not_json),
            (200, "{}", "4294967295", no_items),
            (200, "[]", "4294967295", no_items),
            (200, '{"items": []}', "0", None),
            (200, '{"items": {}}', "4294967295", no_items),
        ]
        for http_status, body, count, reason in cases:
            with self.subTest(status=http_status, body=body):
                with ShopServer(status=http_status, body=body) as shop:
                    status, output = self.run_pass(shop.host, [self.db, "1", "0"])
                self.assertEqual(status, 0, output)
                self.assertFramed(output)
                self.assertEqual(error_lines(output), [])
                self.assertEqual(len(shop.requests), 2)
                self.assertEqual(self.summaries(output),
                                 [(start, count) for start, _ in expected_windows(1)])
                errors = re.findall(r"ERROR: réponse Wix illisible pour la fenêtre (\S+) : "
                                    r"HTTP (\d+), ([^\n]*)\n", output)
                if reason is None:
                    self.assertEqual(errors, [])
                else:
                    self.assertEqual(errors, [(start, str(http_status), reason)
                                              for start, _ in expected_windows(1)])


class CommandLineTest(DriverTestCase):
    def test_too_few_arguments_print_the_usage(self):
        for args in ([], [self.db], [self.db, "3"]):
            with self.subTest(args=args):
                with ShopServer() as shop:
                    status, output = harness.run_program(
                        args, env_extra={"ORBILOGE_SHOP_HOST": shop.host}, timeout=20)
                self.assertEqual(status, 255)
                self.assertEqual(output, BANNER + USAGE + harness.stop_line(-1))
                self.assertEqual(shop.requests, [])

    def test_three_four_or_five_arguments_run_the_pass_verbose_only_with_four(self):
        # An unpaid order without line items: in verbose mode it shows only
        # its order trace, and nothing is written.
        body = harness.orders_body([{"number": 7, "paymentStatus": "NOT_PAID"}])
        trace = "[INFO]Traitement de la commande Wix 7\n"
        for extra, verbose in (([], False), (["verbose"], True), (["0"], True),
                               (["non"], True), (["v", "w"], False)):
            with self.subTest(extra=extra):
                with ShopServer(body=body) as shop:
                    status, output = self.run_pass(shop.host, [self.db, "1", "0"] + extra)
                self.assertEqual(status, 0, output)
                self.assertFramed(output)
                self.assertEqual([(r.start, r.end) for r in shop.requests],
                                 expected_windows(1))
                self.assertEqual(output.count(trace), 2 if verbose else 0, output)

    def test_missing_shop_host_is_an_error(self):
        for host in (None, ""):
            with self.subTest(host=host):
                status, output = harness.run_program(
                    [self.db, "3", "0"],
                    env_extra={"ORBILOGE_SHOP_HOST": host, "ORBILOGE_PASSES": "1"}, timeout=20)
                self.assertEqual(status, 1, output)
                self.assertTrue(output.startswith(BANNER), output)
                self.assertIn("ORBILOGE_SHOP_HOST", output)
                self.assertNotIn(PASS_START, output)
                self.assertTrue(output.endswith(harness.stop_line(1)), output)


    def test_an_argument_not_understood_is_named_before_the_usage(self):
        days = "ERROR: argument <jours> [%s] : nombre entier de 0 à 366 attendu\n"
        wait = "ERROR: argument <attente ms> [%s] : nombre entier jusqu'à 86400000 attendu\n"
        cases = [
            (["abc", "0"], days % "abc"),
            (["7jours", "0"], days % "7jours"),
            ([" +2", "0"], days % " +2"),
            (["-2", "0"], days % "-2"),
            (["367", "0"], days % "367"),
            # Days and wait swapped.
            (["60000", "1"], days % "60000"),
            (["1", "abc"], wait % "abc"),
            (["1", "250ms"], wait % "250ms"),
            (["1", "86400001"], wait % "86400001"),
        ]
        with ShopServer(body="{}") as shop:
            for args, error in cases:
                with self.subTest(args=args):
                    status, output = harness.run_program(
                        [self.db] + args, faketime=TODAY, color="always", timeout=20,
                        env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1"})
                    self.assertEqual(status, 255, output)
                    self.assertEqual(output, BANNER + "\x1b[91m" + error + "\x1b[0m" + USAGE +
                                     harness.stop_line(-1))
            self.assertEqual(shop.requests, [])

    def test_no_argument_is_shown_with_its_password(self):
        # Wherever a connection string or an address is typed, the line that
        # names the argument shows its password as ***, on the console and in
        # the log.
        days = "ERROR: argument <jours> [%s] : nombre entier de 0 à 366 attendu\n"
        wait = "ERROR: argument <attente ms> [%s] : nombre entier jusqu'à 86400000 attendu\n"
        odbc = "odbc:Driver=SQLite3;Database=%s;PWD=s3cret;" % self.db
        shown = "odbc:Driver=SQLite3;Database=%s;PWD=***;" % self.db
        cases = [
            ([self.db, odbc, "0"], days % shown),
            ([self.db, "0", odbc], wait % shown),
            # An option the program does not know is taken for the database.
            (["--reimprt", odbc, "0"], days % shown),
            (["--reimport", self.db, odbc],
             "ERROR: argument <commande> [%s] : numéro de commande Wix ou tout attendu\n" % shown),
            ([self.db, "1", "ODBC:DSN=Billetterie;Password={s3;cret}"],
             wait % "ODBC:DSN=Billetterie;Password=***"),
            ([self.db, "https://alice:s3cret@127.0.0.1/", "0"],
             days % "https://alice:***@127.0.0.1/"),
            # The database and the words after the wait are never shown.
            ([odbc, "x", "0", odbc], days % "x"),
        ]
        log = os.path.join(self.directory.name, "orbiloge.log")
        with ShopServer(body="{}") as shop:
            for args, error in cases:
                with self.subTest(args=args):
                    if os.path.exists(log):
                        os.remove(log)
                    status, output = harness.run_program(
                        args, faketime=TODAY, color="always", timeout=20,
                        env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1",
                                   "ORBILOGE_LOG_FILE": log})
                    self.assertEqual(status, 255, output)
                    self.assertEqual(output, BANNER + "\x1b[91m" + error + "\x1b[0m" + USAGE +
                                     harness.stop_line(-1))
                    with open(log, encoding="utf-8") as f:
                        logged = f.read()
                    self.assertIn(error, logged)
                    for text in (output, logged):
                        self.assertNotIn("s3", text)
            self.assertEqual(shop.requests, [])

    def test_a_negative_wait_waits_nothing(self):
        with ShopServer(body="{}") as shop:
            status, output = self.run_pass(shop.host, [self.db, "0", "-99999999999"],
                                           env_extra={"ORBILOGE_PASSES": "3"}, timeout=20)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(shop.requests), 3)

    def test_a_short_wait_of_an_endless_cycle_is_said_before_the_first_pass(self):
        warning = ("\x1b[93mWARNING: 1000 ms d'attente entre deux passages : la boutique sera "
                   "interrogée presque sans pause ; une attente de 300000 ms (5 minutes) est "
                   "l'usage\n\x1b[0m")
        # An endless cycle is stopped after its first pass or two; what it
        # printed until then is what counts.
        for wait, said in (("1000", warning), ("60000", "")):
            with self.subTest(wait=wait):
                with ShopServer(body=harness.orders_body([])) as shop:
                    with self.assertRaises(subprocess.TimeoutExpired) as stopped:
                        harness.run_program(
                            [self.db, "0", wait], faketime=TODAY, color="always", timeout=3,
                            env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": None})
                output = stopped.exception.stdout.decode("utf-8")
                self.assertTrue(output.startswith(BANNER + said + PASS_START), output)
                self.assertEqual(output.count("WARNING"), 1 if said else 0, output)

    def test_the_check_takes_exactly_one_database(self):
        with ShopServer(body="{}") as shop:
            for args in (["--check"], ["--check", self.db, "extra"],
                         ["--check", self.db, "0", "0"]):
                with self.subTest(args=args):
                    status, output = harness.run_program(
                        args, env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1"},
                        timeout=20)
                    self.assertEqual(status, 255, output)
                    self.assertEqual(output, BANNER + USAGE + harness.stop_line(-1))
            self.assertEqual(shop.requests, [])


class ShopAddressTest(DriverTestCase):
    def test_user_name_and_password_are_used_and_never_printed(self):
        # In the shop address they are sent to the shop; they appear neither
        # on the console nor in the log, not even in an error.
        log = os.path.join(self.directory.name, "orbiloge.log")
        body = harness.orders_body([{"number": 7, "paymentStatus": "NOT_PAID"}])
        with ShopServer(body=body) as shop:
            status, output = self.run_pass("alice:s3cret@" + shop.host, [self.db, "0", "0"],
                                           env_extra={"ORBILOGE_LOG_FILE": log})
            requests = shop.orders_requests()
        self.assertEqual(status, 0, output)
        self.assertEqual(len(requests), 1)
        self.assertEqual(requests[0].headers.get("Authorization"),
                         "Basic " + base64.b64encode(b"alice:s3cret").decode())
        port = harness.free_port()
        for host in ("http://alice:s3cret@127.0.0.1:%d/" % port,
                     "alice:s%%40cret@127.0.0.1:%d" % port):
            with self.subTest(host=host):
                status, output = self.run_pass(host, [self.db, "0", "0"],
                                               env_extra={"ORBILOGE_LOG_FILE": log})
                self.assertEqual(status, 0, output)
                errors = error_lines(output)
                self.assertEqual(len(errors), 1, output)
                self.assertIn("127.0.0.1", errors[0])
        with open(log, encoding="utf-8") as f:
            logged = f.read()
        self.assertEqual(logged.count("FAIT : attente\n"), 3, logged)
        for text in (output, logged):
            for secret in ("alice", "s3cret", "s%40cret", "s@cret"):
                self.assertNotIn(secret, text)

    def test_an_address_of_another_scheme_is_refused_before_any_request(self):
        with ShopServer(body="{}") as shop:
            cases = [
                ("ftp://%s" % shop.host, "ftp://%s" % shop.host),
                ("file:///etc/passwd", "file:///etc/passwd"),
                (" gopher://alice:s3cret@%s/ " % shop.host, "gopher://%s" % shop.host),
                ("HTTPX://%s" % shop.host, "HTTPX://%s" % shop.host),
            ]
            for host, shown in cases:
                with self.subTest(host=host):
                    status, output = harness.run_program(
                        [self.db, "0", "0"],
                        env_extra={"ORBILOGE_SHOP_HOST": host, "ORBILOGE_PASSES": "1"},
                        faketime=TODAY, color="always", timeout=20)
                    self.assertEqual(status, 1, output)
                    self.assertEqual(output, BANNER + "\x1b[91mERROR: le réglage ORBILOGE_SHOP_HOST "
                                             "n'accepte que http:// ou https:// : [%s]\n\x1b[0m"
                                     % shown + harness.stop_line(1))
            self.assertEqual(shop.requests, [])

    def test_a_password_in_the_clear_is_refused_before_any_connection(self):
        # Inside a network namespace without interfaces, a fault could send
        # nothing anywhere.
        if shutil.which("unshare") is None or subprocess.run(
                ["unshare", "-n", "true"], stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL).returncode != 0:
            self.skipTest("unshare -n is not available here")
        isolated = ["unshare", "-n"]
        for host in ("orbiloge:S3cret@boutique.example.fr",
                     "http://orbiloge:S3cret@boutique.example.fr/",
                     "orbiloge:S3cret@192.0.2.1:8080"):
            with self.subTest(host=host):
                status, output = harness.run_program(
                    [self.db, "0", "0"], launcher=isolated, color="always", timeout=20,
                    env_extra={"ORBILOGE_SHOP_HOST": host, "ORBILOGE_PASSES": "1"})
                self.assertEqual(status, 1, output)
                self.assertEqual(output, BANNER + "\x1b[91m" + CLEAR_PASSWORD + "\x1b[0m" +
                                 harness.stop_line(1))
                # The setup check says the same, and does not ask the shop.
                status, output = harness.run_program(
                    ["--check", self.db], launcher=isolated, timeout=20,
                    env_extra={"ORBILOGE_SHOP_HOST": host})
                self.assertEqual(status, 1, output)
                self.assertIn("Réglages :\n", output)
                self.assertIn("\n" + CLEAR_PASSWORD, output)
                self.assertIn("Boutique :\nboutique non interrogée : son mot de passe partirait "
                              "en clair (ORBILOGE_SHOP_HOST)\n", output)
                self.assertNotIn("fenêtre du dernier jour", output)
                self.assertNotIn("S3cret", output)


class RefusedAccessTest(DriverTestCase):
    def test_a_shop_that_refuses_access_is_said_and_nothing_is_imported(self):
        for http_status in (401, 403):
            with self.subTest(status=http_status):
                body = harness.orders_body([harness.paid_order(
                    1042, [harness.line_item("Le 12 Mai à 20H30")])])
                with ShopServer(status=http_status, body=body) as shop:
                    status, output = self.run_pass(shop.host, [self.db, "1", "0"])
                self.assertEqual(status, 0, output)
                refused = "".join(
                    "ERROR: la boutique refuse l'accès (HTTP %d) pour la fenêtre %s : vérifiez le "
                    "nom et le mot de passe dans ORBILOGE_SHOP_HOST\n" % (http_status, start)
                    for start, _ in expected_windows(1))
                self.assertEqual(output, BANNER + PASS_START + refused + PASS_END + STOPPED)
                self.assertEqual(harness.reserve_rows(self.db), [])


if __name__ == "__main__":
    unittest.main()
