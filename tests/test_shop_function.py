"""The shop site's reference GetAllOrders function (shop/backend), run by Node
on 127.0.0.1 over a stand-in eCommerce backend that pages its searches by 100
and a stand-in Secrets Manager, with the real program importing a busy window
from it into a real box-office database, reached as an SQLite file or through
the SQLite ODBC driver; and the same program refused by it without the right
credentials."""

import datetime
import json
import os
import secrets
import shutil
import subprocess
import tempfile
import unittest
import urllib.request

import harness
from test_import import FIRST_WINDOW, OCTOBER_12, OCTOBER_13, SECOND_WINDOW, TODAY, summary

THIRD_WINDOW = "2024-11-16T08:45:42.804Z"  # the end of the second window
SERVER = os.path.join(harness.SOURCE_DIR, "shop", "tests", "serve.mjs")

FIRST_NAMES = ["Hélène", "François", "Zoé", "Jérôme", "Anaïs"]
LAST_NAMES = ["Lefèvre", "Deschênes", "Müller", "Ñúñez", "Dupont"]


def node_program():
    return shutil.which("node") or shutil.which("nodejs")


def stamp(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.") + "%03dZ" % (moment.microsecond // 1000)


def window_start(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ")


def line_item(seance, formule, price, quantity):
    def line(name, text):
        return {"name": {"original": name, "translated": name},
                "plainText": {"original": text, "translated": text}, "lineType": "PLAIN_TEXT"}
    return {"productName": {"original": "Spectacle"}, "quantity": quantity,
            "price": {"amount": price, "formattedAmount": price.replace(".", ",") + " €"},
            "descriptionLines": [line("Séance", seance), line("Formule", formule)]}


def ecom_order(number, created, status, items, email, billing, recipient=None, updated=None):
    """An eCommerce order as the platform's searchOrders() gives it, last
    updated at `updated` (when it was created if None)."""
    order = {"_id": "order-%d" % number, "number": str(number), "_createdDate": stamp(created),
             "_updatedDate": stamp(updated or created), "status": "APPROVED",
             "paymentStatus": status, "lineItems": items, "buyerInfo": {"email": email},
             "billingInfo": {"contactDetails": billing},
             "priceSummary": {"total": {"amount": "0", "formattedAmount": "0,00 €"}}}
    if recipient is not None:
        order["recipientInfo"] = {"contactDetails": recipient}
    return order


class SiteFunction:
    """The site function served by Node on 127.0.0.1 over `orders`, with
    `secret` as the site's secret "orbiloge_cle", for the time of a `with`
    block."""

    def __init__(self, orders, directory, secret):
        self.orders_path = os.path.join(directory, "ecom-orders.json")
        with open(self.orders_path, "w", encoding="utf-8") as f:
            json.dump({"orders": orders, "secrets": {"orbiloge_cle": secret}}, f,
                      ensure_ascii=False)
        self.log_path = os.path.join(directory, "site.log")
        self.process = None
        self.port = None

    @property
    def host(self):
        return "127.0.0.1:%d" % self.port

    def searches(self):
        """The options of every search the function asked of the backend."""
        with urllib.request.urlopen("http://%s/searches" % self.host, timeout=10) as answer:
            return [search["options"] for search in json.load(answer)]

    def __enter__(self):
        with open(self.log_path, "wb") as log:
            self.process = subprocess.Popen([node_program(), SERVER, self.orders_path],
                                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                            stderr=log)
        line = self.process.stdout.readline()
        if not line.strip():
            self.__exit__()
            with open(self.log_path, encoding="utf-8", errors="replace") as f:
                raise RuntimeError("the site function did not start:\n" + f.read())
        self.port = int(line)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()
        return False


def busy_window():
    """250 orders created in the first window (every tenth unpaid, every
    fourth for two performances, every other one with a recipient), one in
    the second window, one created ten days before the first and paid (last
    updated) in the second, and one before the first; gives the orders and,
    for each of the two windows, the reserve rows its paid orders must give,
    as (key, show, firstname, lastname, seats, amount) with the show as
    "october 12" or "october 13"."""
    orders, rows = [], []
    start = window_start(FIRST_WINDOW)

    def add(number, created, paid, two_performances, seats, position, updated=None):
        email = "client%d@exemple.fr" % number
        last = LAST_NAMES[(position // 5) % 5]
        billing = {"firstName": FIRST_NAMES[position % 5], "lastName": last,
                   "phone": "06%08d" % number}
        recipient = None
        if position % 2 == 0:
            recipient = {"firstName": "Zoé", "lastName": last, "phone": "07%08d" % number}
        items = [line_item(OCTOBER_12, "Spectacle Uniquement", "30.00", seats)]
        if two_performances:
            items.append(line_item(OCTOBER_13, "Spectacle Uniquement", "30.00", 2))
        orders.append(ecom_order(number, created, "PAID" if paid else "NOT_PAID", items, email,
                                 billing, recipient, updated))
        if not paid:
            return
        collector = recipient or billing
        # The reservation's columns: the phone goes with the order number.
        firstname = "WIX(%d) %s" % (number, collector["phone"])
        lastname = "%s %s" % (collector["firstName"], collector["lastName"])
        rows.append(("%d [%s]" % (number, email), "october 12", firstname, lastname, seats,
                     30 * seats))
        if two_performances:
            rows.append(("%d#1 [%s]" % (number, email), "october 13", firstname, lastname, 2, 60))

    for i in range(250):
        add(30001 + i, start + datetime.timedelta(minutes=1 + i), i % 10 != 9, i % 4 == 0,
            1 + i % 3, i)
    first_rows = rows[:]
    del rows[:]
    add(31001, window_start(SECOND_WINDOW) + datetime.timedelta(hours=2), True, True, 1, 0)
    # A bank transfer: the order is paid ten days after it was made.
    add(29998, start - datetime.timedelta(days=10), True, False, 2, 1,
        updated=window_start(SECOND_WINDOW) + datetime.timedelta(hours=3))
    second_rows = rows[:]
    add(29999, start - datetime.timedelta(hours=20), True, False, 1, 0)  # never asked for
    return orders, first_rows, second_rows


class SiteFunctionCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        if node_program() is None:
            raise unittest.SkipTest("node is not installed (Debian package nodejs)")
        super().setUp()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.shows = {"october 12": harness.add_show(self.db, "2025-10-12 20:30:00",
                                                     [("Tarif Normal", 30.0)]),
                      "october 13": harness.add_show(self.db, "2025-10-13 20:30:00",
                                                     [("Tarif Normal", 30.0)])}
        self.secret = secrets.token_hex(24)

    def test_a_busy_window_is_imported_whole_and_once(self):
        orders, first_rows, second_rows = busy_window()
        with SiteFunction(orders, self.directory.name, self.secret) as site:
            status, output = harness.run_program(
                [self.database_argument(self.db), "1", "0"],
                env_extra={"ORBILOGE_SHOP_HOST": "http://orbiloge:%s@%s" % (self.secret, site.host),
                           "ORBILOGE_PASSES": 2},
                faketime=TODAY)
            searches = site.searches()
        self.assertEqual(status, 0, output)
        self.assertNotIn(self.secret, output)
        first, second = output.split("En cours...\n")[1:]

        # Every paid performance of the window, stored once, the order paid
        # in the second window days after it was made among them; the order
        # from before the first window is never asked for.
        self.assertIn(summary(FIRST_WINDOW, 250, len(first_rows), 0), first)
        self.assertIn(summary(SECOND_WINDOW, 2, len(second_rows), 0), first)
        self.assertIn(summary(FIRST_WINDOW, 250, 0, len(first_rows)), second)
        self.assertIn(summary(SECOND_WINDOW, 2, 0, len(second_rows)), second)
        # No incomplete-answer warning, and nothing else went wrong.
        self.assertNotIn("WARNING", output)
        self.assertNotIn("ERROR", output)

        rows = harness.reserve_rows(self.db)
        stored = [(row["extranalcreated"], row["showid"], row["firstname"], row["lastname"],
                   row["nprinted"], row["payed"]) for row in rows]
        self.assertEqual(sorted(stored),
                         sorted((key, self.shows[show], firstname, lastname, seats, amount)
                                for key, show, firstname, lastname, seats, amount
                                in first_rows + second_rows))
        self.assertEqual(len(stored), len({row[0] for row in stored}))

        # Each pass, each window is searched on the creation date, then on
        # the last update: the first window over three pages of at most 100
        # each time, the second in one; after the first page only the cursor
        # is sent.
        self.assertEqual(len(searches), 16, searches)
        for pass_searches in (searches[:8], searches[8:]):
            for field, (first_page, *more) in (("createdDate", pass_searches[0:3]),
                                               ("updatedDate", pass_searches[3:6])):
                self.assertEqual(first_page["search"]["filter"],
                                 {field: {"$gte": FIRST_WINDOW, "$lte": SECOND_WINDOW}})
                self.assertEqual(first_page["search"]["cursorPaging"], {"limit": 100})
                self.assertEqual(len(more), 2)
                for options in more:
                    self.assertEqual(list(options["search"]), ["cursorPaging"])
                    self.assertEqual(list(options["search"]["cursorPaging"]), ["cursor"])
            self.assertEqual([options["search"]["filter"] for options in pass_searches[6:]],
                             [{field: {"$gte": SECOND_WINDOW, "$lte": THIRD_WINDOW}}
                              for field in ("createdDate", "updatedDate")])

    def test_without_the_credentials_nothing_is_imported(self):
        orders, _, _ = busy_window()
        refused = ("ERROR: la boutique refuse l'accès (HTTP 401) pour la fenêtre %s : "
                   "vérifiez le nom et le mot de passe dans ORBILOGE_SHOP_HOST\n")
        cases = [("no credentials", "http://%s"),
                 ("a wrong password", "http://orbiloge:" + self.secret[:-1] + "@%s"),
                 ("a wrong user", "http://billetterie:" + self.secret + "@%s")]
        for name, address in cases:
            with self.subTest(name):
                with SiteFunction(orders, self.directory.name, self.secret) as site:
                    status, output = harness.run_program(
                        [self.database_argument(self.db), "1", "0"],
                        env_extra={"ORBILOGE_SHOP_HOST": address % site.host,
                                   "ORBILOGE_PASSES": 1},
                        faketime=TODAY)
                    searches = site.searches()
                self.assertEqual(status, 0, output)
                # Each window shows the shop's refusal; no order was searched
                # nor stored, and the secret appears nowhere.
                self.assertIn(refused % FIRST_WINDOW, output)
                self.assertIn(refused % SECOND_WINDOW, output)
                # Such a window opens no database and has no summary.
                self.assertNotIn("INFO[", output)
                self.assertEqual(searches, [])
                self.assertEqual(harness.reserve_rows(self.db), [])
                self.assertNotIn(self.secret[:-1], output)


class SqliteSiteFunctionTest(harness.ThroughSqlite, SiteFunctionCases, unittest.TestCase):
    pass


class OdbcSiteFunctionTest(harness.ThroughOdbc, SiteFunctionCases, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
