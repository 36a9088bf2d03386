"""Bad values in the shop's answer: one order's bad value never hides the
other orders of its window, an answer the program cannot read is reported,
an order number that is not a whole number is never taken for another
order, a quantity that is not a whole number of seats is never stored, a
paid order without its creation date is reported, and a show price that
cannot be read leaves only its tariff unusable. The real program runs against a shop on 127.0.0.1 and a real
box-office database, reached as an SQLite file or through the SQLite ODBC
driver; the rows are checked."""

import json
import os
import sqlite3
import tempfile
import unittest

import harness
from shop_server import ShopServer
from test_import import (FIRST_WINDOW, JANUARY_5, OCTOBER_12, OCTOBER_13, SECOND_WINDOW, TODAY,
                         created_line, line_item, order, summary, without_seats)

RED = "\x1b[91m"
GREEN = "\x1b[92m"
YELLOW = "\x1b[93m"
RESET = "\x1b[0m"
FFFD = "\ufffd"
EMAIL = "jean@exemple.fr"


def key(number):
    return "%d [%s]" % (number, EMAIL)


def unreadable_line(start, status, reason):
    return "ERROR: réponse Wix illisible pour la fenêtre %s : HTTP %d, %s\n" % (
        start, status, reason)


def ignored_line(written):
    return "ERROR: numéro de commande Wix illisible [%s], commande ignorée\n" % written


def quantity_line(number, written):
    return ("ERROR: commande Wix [%d] : quantité illisible [%s], séance laissée de côté\n"
            % (number, written))


def undated_line(number):
    return "ERROR: commande Wix [%d] sans date de création lisible, laissée de côté\n" % number


def price_line(show, written, column):
    return ("ERROR: spectacle %d : prix illisible [%s] dans la colonne %s : ce tarif est "
            "ignoré\n" % (show, written, column))


def not_found_line(number, package, amount, key):
    return ("ERROR[commande wix [%d] tarif '%s' montant '%s' introuvable dans le spectacle se "
            "jouant le: %s]\n" % (number, package, amount, key))


def paid(number, **fields):
    return order(number, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)], **fields)


def body_with(items, replacements):
    """The answer listing `items` as bytes, with each placeholder text of
    `replacements` (quotes included) replaced by bytes that JSON encoders
    never write."""
    body = harness.orders_body(items).encode("utf-8")
    for placeholder, raw in replacements.items():
        quoted = json.dumps(placeholder).encode("utf-8")
        assert quoted in body, placeholder
        body = body.replace(quoted, raw)
    return body


class BadValueCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.showid = harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])

    def run_pass(self, first, second=None, database=None, color="never", passes=1,
                 **shop_settings):
        """One pass (or `passes`) with 1 day back, on the database argument
        `database` (this test's database by default); the first window is
        answered with `first` ((status, body) or a body) and the second with
        `second` (an empty list by default). Gives the output."""
        answers = {FIRST_WINDOW: first, SECOND_WINDOW: second or harness.orders_body([])}

        def respond(request):
            answer = answers[request.start]
            return answer if isinstance(answer, tuple) else (200, answer)

        with ShopServer(respond=respond, **shop_settings) as shop:
            status, output = harness.run_program(
                [database or self.database_argument(self.db), "1", "0"],
                env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": passes},
                faketime=TODAY, color=color)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(shop.orders_requests()), 2 * passes, output)
        self.assertTrue(output.endswith("FAIT : attente\n" + harness.stop_line(0)), output)
        return output

    def rows(self):
        return [(row["extranalcreated"], row["showid"], row["lastname"], row["nprinted"])
                for row in harness.reserve_rows(self.db)]

    def test_one_bad_value_leaves_the_other_orders_of_its_window(self):
        def pickup(member):
            return lambda o: o["shippingInfo"]["pickupDetails"].update({member: "BAD"})

        def total(o):
            o["totals"]["total"] = "BAD"

        def unused(o):
            o["lineItems"][0]["weight"] = "BAD"

        # (case, where the bad order holds the bad value, the value as
        # written, shop settings, the bad order's name as stored)
        cases = [
            ("ill-formed UTF-8 in a name", pickup("lastName"), b'"Jos\xe9"', {},
             "Jean Jos" + FFFD),
            ("a name cut inside an emoji", pickup("firstName"), b'"Zo\xc3\xa9 \\ud83d"', {},
             "Zoé " + FFFD + " Dupont"),
            ("a lone second half of a surrogate pair", pickup("lastName"),
             b'"\\ude00 Martin"', {}, "Jean " + FFFD + " Martin"),
            ("a total too large for a double", total, b"1e400", {}, "Jean Dupont"),
            ("a number too large in an unused member", unused, b"-1e400", {}, "Jean Dupont"),
            ("a tab and line breaks in a name", pickup("lastName"), b'"Jos\te\r\nMartin"', {},
             "Jean Jos\te\r\nMartin"),
            ("control characters in a name", pickup("lastName"), b'"A\x01\x1fB"', {},
             "Jean A\x01\x1fB"),
            ("a raw NUL in an unused member", unused, b'"a\x00b"', {}, "Jean Dupont"),
            ("a raw line break in a total", total, b'"60\n"', {}, "Jean Dupont"),
            ("an answer in gzip", None, None, {"content_encoding": "gzip"}, "Jean Dupont"),
            ("an answer in deflate", None, None, {"content_encoding": "deflate"},
             "Jean Dupont"),
        ]
        for name, place, written, shop_settings, stored_name in cases:
            with self.subTest(case=name):
                self.clear_reserve()
                bad = paid(1002)
                if place is not None:
                    place(bad)
                body = body_with([paid(1001), bad, paid(1003)],
                                 {"BAD": written} if written is not None else {})
                output = self.run_pass(body, **shop_settings)
                self.assertIn(summary(FIRST_WINDOW, 3, 3, 0), output)
                self.assertNotIn("ERROR", output)
                for number in (1001, 1002, 1003):
                    self.assertEqual(output.count(created_line(number)), 1, output)
                self.assertEqual(self.rows(), [
                    (key(1001), self.showid, "Jean Dupont", 2),
                    (key(1002), self.showid, stored_name, 2),
                    (key(1003), self.showid, "Jean Dupont", 2),
                ])

    def clear_reserve(self):
        """Back to a box office that never met these orders: no rows, and no
        ledger, which would take the rows for ones staff removed."""
        connection = sqlite3.connect(self.db)
        try:
            connection.execute("DELETE FROM reserve")
            connection.commit()
        finally:
            connection.close()
        harness.remove_ledger(self.db)

    def test_an_answer_without_orders_to_read_is_reported_in_red(self):
        items = [paid(1001)]
        # "orders" stands for a missing "items"; a list under any other name
        # is not read.
        orders = json.dumps({"results": items, "totalCount": 1}, ensure_ascii=False)
        cases = [
            ("an error page", (502, "<html><body>Bad gateway</body></html>"), 502,
             "document JSON illisible"),
            ("an answer cut short", (200, harness.orders_body(items)[:-30]), 200,
             "document JSON illisible"),
            ("another shape", (200, orders), 200, 'liste "items" absente'),
        ]
        for name, answer, status, reason in cases:
            with self.subTest(case=name):
                output = self.run_pass(answer, color="always")
                expected = (summary(FIRST_WINDOW, 4294967295, 0, 0)
                            + RED + unreadable_line(FIRST_WINDOW, status, reason) + RESET)
                if name == "another shape":
                    # The page warning still follows, after the error.
                    expected += (YELLOW + "WARNING: réponse Wix incomplète pour la fenêtre %s : "
                                 "0 commandes reçues sur 1\n" % FIRST_WINDOW + RESET)
                self.assertIn("En cours...\n" + expected + summary(SECOND_WINDOW, 0, 0, 0),
                              output)
                self.assertEqual(output.count("ERROR"), 1, output)
                self.assertEqual(harness.reserve_rows(self.db), [])
        # An empty list is a normal answer.
        output = self.run_pass(harness.orders_body([]))
        self.assertNotIn("ERROR", output)
        # A run that fails says nothing of its answer.
        broken = self.unopenable_database(os.path.join(self.directory.name, "broken.db"))
        output = self.run_pass((502, "<html></html>"), (200, "{}"), database=broken)
        self.assertEqual(output.count("SYSTEM ERROR["), 2, output)
        self.assertNotIn("illisible", output)
        self.assertNotIn("INFO[", output)

    def test_a_paid_order_needs_a_whole_number(self):
        # (number as written in the body, what the error line shows; None:
        # imported)
        numbers = [
            (b"1", None),
            (b"4294967297", "4294967297"),
            (b"1.9", "1.9"),
            (b"null", "null"),
            (b'"W-1"', "W-1"),
            (None, ""),
            (b"0", "0"),
            (b"1e400", "1e400"),
            (b'"' + b"9" * 45 + b'"', "9" * 40),
            (b'"2"', None),
        ]
        items = []
        replacements = {}
        for n, (written, _) in enumerate(numbers):
            item = paid(0)
            if written is None:
                del item["number"]
            else:
                item["number"] = "NUMBER%d" % n
                replacements["NUMBER%d" % n] = written
            items.append(item)
        # An unpaid order is left alone, whatever its number.
        unpaid = paid(0, status="PENDING")
        unpaid["number"] = "W-2"
        items.append(unpaid)

        output = self.run_pass(body_with(items, replacements), color="always")
        expected = ""
        for written, shown in numbers:
            if shown is None:
                expected += GREEN + created_line(int(written.strip(b'"'))) + RESET
            else:
                expected += RED + ignored_line(shown) + RESET
        self.assertIn("En cours...\n" + expected + summary(FIRST_WINDOW, 11, 2, 0), output)
        self.assertEqual(self.rows(), [(key(1), self.showid, "Jean Dupont", 2),
                                       (key(2), self.showid, "Jean Dupont", 2)])

    def test_a_quantity_must_be_a_whole_number_of_seats(self):
        # (quantity as written in the body, what the error line shows; None:
        # imported with that many seats)
        quantities = [
            (b"2", None),
            (b'"3"', None),
            (b"100000", None),
            (b"2147483648", "2147483648"),
            (b"-5", "-5"),
            (b"1e400", "1e400"),
            (b"0", "0"),
            (b"2.0", "2.0"),
            (b"100001", "100001"),
            (b'"2 places"', "2 places"),
            (None, ""),
        ]
        items = []
        replacements = {}
        for n, (written, _) in enumerate(quantities):
            item = paid(101 + n)
            if written is None:
                del item["lineItems"][0]["quantity"]
            else:
                item["lineItems"][0]["quantity"] = "QUANTITY%d" % n
                replacements["QUANTITY%d" % n] = written
            items.append(item)
        body = body_with(items, replacements)
        first = self.run_pass(body, color="always")
        expected = ""
        stored = []
        for n, (written, shown) in enumerate(quantities):
            if shown is None:
                expected += GREEN + created_line(101 + n) + RESET
                stored.append((key(101 + n), self.showid, "Jean Dupont",
                               int(written.strip(b'"'))))
            else:
                expected += RED + quantity_line(101 + n, shown) + RESET
        self.assertIn("En cours...\n" + expected + summary(FIRST_WINDOW, 11, 3, 0), first)
        self.assertEqual(self.rows(), stored)
        # Left out, not forgotten: the next pass of the day holds them all in
        # one yellow line rather than saying each again.
        second = self.run_pass(body)
        left_out = [(n, shown) for n, (_, shown) in enumerate(quantities) if shown is not None]
        for n, shown in left_out:
            self.assertNotIn(quantity_line(101 + n, shown), second)
        self.assertIn("WARNING: %d problème(s) déjà signalé(s) aujourd'hui restent à corriger : "
                      "orbiloge --status " % len(left_out), second)
        self.assertIn(summary(FIRST_WINDOW, 11, 0, 3), second)
        self.assertEqual(self.rows(), stored)

    def test_a_performance_with_a_bad_quantity_keeps_its_place_among_the_groups(self):
        january = harness.add_show(self.db, "2025-01-05 15:00:00", [("Tarif Normal", 30.0)])
        # January (group 0) holds a good and a bad line item; October is
        # group 1 all the same.
        items = [order(7, [line_item(JANUARY_5, "Spectacle Uniquement", 30, 3),
                           line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2),
                           line_item(JANUARY_5, "Spectacle Uniquement", 30, -5)]),
                 # Its bad group is stored already: left as it is, silently.
                 order(8, [line_item(JANUARY_5, "Spectacle Uniquement", 30, 0),
                           line_item(OCTOBER_12, "Spectacle Uniquement", 30, 1)])]
        harness.add_reserve(self.db, extranalcreated=key(8), showid=january, nprinted=4)
        output = self.run_pass(harness.orders_body(items), color="always")
        self.assertIn("En cours...\n" + RED + quantity_line(7, "-5") + RESET
                      + GREEN + created_line(7) + RESET + GREEN + created_line(8) + RESET
                      + summary(FIRST_WINDOW, 2, 2, 1), output)
        self.assertEqual(output.count("ERROR"), 1, output)
        self.assertEqual(self.rows(), [(key(8), january, None, 4),
                                       ("7#1 [%s]" % EMAIL, self.showid, "Jean Dupont", 2),
                                       ("8#1 [%s]" % EMAIL, self.showid, "Jean Dupont", 1)])

    def test_a_paid_order_needs_a_creation_date(self):
        # (creation date; None: no such member)
        dates = [None, "", "   ", "2024-13-05T10:00:00.000Z", "2024-11-31", "05/11/2024",
                 "2024-11", "Tue Nov 05 2024"]
        items = []
        for n, created in enumerate(dates):
            item = paid(201 + n)
            if created is None:
                del item["_dateCreated"]
            else:
                item["_dateCreated"] = created
            items.append(item)
        # An unpaid order is left alone, whatever its date; a paid one that
        # has it is imported.
        items.append(order(299, [line_item(OCTOBER_12, "Spectacle Uniquement")],
                           status="NOT_PAID"))
        del items[-1]["_dateCreated"]
        items.append(paid(300))
        output = self.run_pass(harness.orders_body(items), color="always")
        expected = "".join(RED + undated_line(201 + n) + RESET for n in range(len(dates)))
        self.assertIn("En cours...\n" + expected + GREEN + created_line(300) + RESET
                      + summary(FIRST_WINDOW, 10, 1, 0), output)
        self.assertEqual(output.count("ERROR"), len(dates), output)
        self.assertEqual(self.rows(), [(key(300), self.showid, "Jean Dupont", 2)])

    def test_the_line_items_of_an_order_without_a_whole_number_are_still_read(self):
        bad = order(0, [line_item("Le 31 Brumaire", "Spectacle Uniquement")])
        bad["number"] = "NUMBER"
        output = self.run_pass(body_with([bad, paid(7)], {"NUMBER": b"4294967297"}))
        self.assertIn("ERROR:Date/heure [Le 31 Brumaire] invalide pour commande 1\n"
                      + ignored_line("4294967297") + created_line(7)
                      + summary(FIRST_WINDOW, 2, 1, 0), output)
        self.assertEqual(self.rows(), [(key(7), self.showid, "Jean Dupont", 2)])

    def test_an_unreadable_price_leaves_only_its_tariff_unusable(self):
        october_13 = harness.add_show(self.db, "2025-10-13 20:30:00",
                                      [("Wix RS", 11.0), ("Tarif Normal", 30.0)])
        key_13 = "#10/13/2025 20:30:00#"

        def on_13(number, package, price):
            return order(number, [line_item(OCTOBER_13, package, price, 2)])

        first = harness.orders_body([paid(1001), on_13(1002, "Repas + Spectacle", 11),
                                     on_13(1003, "Spectacle Uniquement", 30),
                                     on_13(1004, "Spectacle Uniquement", 30)])
        second = harness.orders_body([on_13(1005, "Spectacle Uniquement", 30)])
        # The price of Tarif Normal as typed in the cell: no amount, or
        # one whose groups are not of three digits (read as 30 before).
        for written in ["2x5", "3.0,00", "3 0", "3'0"]:
            with self.subTest(price=written):
                self.clear_reserve()
                connection = sqlite3.connect(self.db)
                try:
                    connection.execute("UPDATE show SET price2 = ? WHERE showid = ?",
                                       (written, october_13))
                    connection.commit()
                finally:
                    connection.close()
                output = self.run_pass(first, second, color="always", passes=2)
                passes = output.split("En cours...\n")[1:]
                self.assertEqual(len(passes), 2, output)
                unreadable = RED + price_line(october_13, written, "price2") + RESET

                def seatless(number):
                    return (RED + not_found_line(number, "Spectacle Uniquement", 30, key_13)
                            + RESET + GREEN + created_line(number) + RESET
                            + YELLOW + without_seats(number, october_13) + RESET)

                # Said once per pass, when the pass first reads the show; the
                # groups that need the tariff find none, the others of the
                # window are stored.
                self.assertEqual(passes[0], (
                    GREEN + created_line(1001) + RESET + unreadable
                    + GREEN + created_line(1002) + RESET + seatless(1003) + seatless(1004)
                    + summary(FIRST_WINDOW, 4, 4, 0) + seatless(1005)
                    + summary(SECOND_WINDOW, 1, 1, 0) + "FAIT : attente\n"))
                # The next pass finds every group stored, by the ledger and
                # by its row: no show is read again, nothing more is said.
                self.assertEqual(passes[1], (
                    summary(FIRST_WINDOW, 4, 0, 4)
                    + summary(SECOND_WINDOW, 1, 0, 1) + "FAIT : attente\n"
                    + harness.stop_line(0)))
                self.assertEqual(self.rows(), [
                    (key(1001), self.showid, "Jean Dupont", 2),
                    (key(1002), october_13, "Jean Dupont", 2),
                    (key(1003), october_13, "Jean Dupont", 0),
                    (key(1004), october_13, "Jean Dupont", 0),
                    (key(1005), october_13, "Jean Dupont", 0),
                ])


class SqliteBadValueTest(harness.ThroughSqlite, BadValueCases, unittest.TestCase):
    pass


class OdbcBadValueTest(harness.ThroughOdbc, BadValueCases, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
