"""The dry run (ORBILOGE_DRY_RUN=1): the real program reads the shop and the
database as always, prints the rows it would store and leaves the database
file exactly as it was; a normal run afterwards stores those very rows."""

import hashlib
import os
import sqlite3
import tempfile
import unittest

import harness
from shop_server import ShopServer
from test_import import (EMPTY, FIRST_WINDOW, JANUARY_5, OCTOBER_12, SECOND_WINDOW, TODAY,
                         created_line, line_item, order, summary)

GREEN = "\x1b[92m"
RESET = "\x1b[0m"


def essai_line(number, show, seats, amount, key):
    return ("[ESSAI] INFO:Commande Wix [%d] créée dans Corvala (spectacle %d, places: %s, "
            "montant %s, clé %s)\n" % (number, show, seats, amount, key))


def file_state(directory):
    """Every file of `directory` with the SHA-256 of its bytes: a journal or
    any other file left behind shows too."""
    state = {}
    for name in sorted(os.listdir(directory)):
        with open(os.path.join(directory, name), "rb") as f:
            state[name] = hashlib.sha256(f.read()).hexdigest()
    return state


class DryRunCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        self.october = harness.add_show(self.db, "2025-10-12 20:30:00",
                                        [("Wix Spectacle", 25.0), ("Wix RS", 11.0),
                                         ("Tarif Normal", 30.0)])
        self.january = harness.add_show(self.db, "2025-01-05 15:00:00", [("Wix Adulte", 20.0)])
        # An order imported by an earlier run.
        harness.add_reserve(self.db, extranalcreated="5 [ancien@exemple.fr]", showid=self.october)
        doubled = order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)])
        self.items = [
            doubled,
            doubled,
            order(5, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 1)],
                  email="ancien@exemple.fr"),
            order(7, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 3),
                      line_item(JANUARY_5, "Spectacle Uniquement", 20, 1)]),
        ]

    def run_pass(self, dry_run, color="never"):
        def respond(request):
            if request.start == FIRST_WINDOW:
                return 200, harness.orders_body(self.items)
            return 200, EMPTY

        env = {"ORBILOGE_PASSES": 1}
        if dry_run is not None:
            env["ORBILOGE_DRY_RUN"] = dry_run
        with ShopServer(respond=respond) as shop:
            env["ORBILOGE_SHOP_HOST"] = shop.host
            status, output = harness.run_program([self.database_argument(self.db), "1", "0"],
                                                 env_extra=env, faketime=TODAY, color=color)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(shop.orders_requests()), 2, output)
        return output

    def expected_rows(self):
        """(key, showid, seats of tariffs 1..14, nprinted, payed) of the rows
        the orders give, in the order the import meets them."""
        def seats(tariff, count):
            return tuple(count if k == tariff else 0 for k in range(1, 15))
        return [("1042 [jean@exemple.fr]", self.october, seats(3, 2), 2, 60),
                ("7 [jean@exemple.fr]", self.january, seats(1, 1), 1, 20),
                ("7#1 [jean@exemple.fr]", self.october, seats(3, 3), 3, 90)]

    def test_dry_run_leaves_the_file_unchanged_then_a_normal_run_stores(self):
        before = file_state(self.directory.name)
        output = self.run_pass("1")
        self.assertEqual(file_state(self.directory.name), before)

        lines = [essai_line(1042, self.october, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]"),
                 essai_line(7, self.january, "tarif 1 x 1", "20.00", "7 [jean@exemple.fr]"),
                 essai_line(7, self.october, "tarif 3 x 3", "90.00", "7#1 [jean@exemple.fr]")]
        # Counted as if stored; the doubled order and order 5 are present.
        first_summary = summary(FIRST_WINDOW, 4, 3, 2)
        expected = "".join(lines) + first_summary + summary(SECOND_WINDOW, 0, 0, 0)
        self.assertTrue(output.endswith("En cours...\n" + expected + "FAIT : attente\n" + harness.stop_line(0)),
                        output)
        self.assertNotIn("WARNING", output)
        self.assertNotIn("ERROR", output)

        # The same rows, for real this time.
        output = self.run_pass(None)
        self.assertNotIn("[ESSAI]", output)
        self.assertEqual(output.count(created_line(1042)), 1, output)
        self.assertEqual(output.count(created_line(7)), 2, output)
        self.assertIn(first_summary, output)
        rows = harness.reserve_rows(self.db)[1:]
        self.assertEqual([(r["extranalcreated"], r["showid"],
                           tuple(r["numberprice%d" % k] for k in range(1, 15)),
                           r["nprinted"], r["payed"]) for r in rows],
                         self.expected_rows())

        # A dry run now finds every group present and says nothing of rows.
        before = file_state(self.directory.name)
        output = self.run_pass("1")
        self.assertEqual(file_state(self.directory.name), before)
        self.assertNotIn("[ESSAI]", output)
        self.assertIn(summary(FIRST_WINDOW, 4, 0, 5), output)

    def test_a_yes_in_any_of_its_words_is_a_dry_run(self):
        for value in ("oui", " TRUE ", "Yes"):
            with self.subTest(value=value):
                before = file_state(self.directory.name)
                output = self.run_pass(value)
                self.assertEqual(output.count("[ESSAI]"), 3, output)
                self.assertEqual(file_state(self.directory.name), before)

    def test_a_no_is_a_normal_run(self):
        output = self.run_pass("non")
        self.assertNotIn("[ESSAI]", output)
        self.assertEqual(output.count(created_line(7)), 2, output)
        self.assertEqual(len(harness.reserve_rows(self.db)), 4)

    def test_a_value_not_understood_runs_nothing(self):
        # Neither a real run instead of a dry one, nor the reverse.
        before = file_state(self.directory.name)
        for value in ("ouii", "2", "vrai"):
            with self.subTest(value=value):
                with ShopServer(body=EMPTY) as shop:
                    status, output = harness.run_program(
                        [self.database_argument(self.db), "1", "0"],
                        env_extra={"ORBILOGE_PASSES": 1, "ORBILOGE_DRY_RUN": value,
                                   "ORBILOGE_SHOP_HOST": shop.host},
                        faketime=TODAY)
                self.assertEqual(status, 1, output)
                self.assertEqual(output, "Orbiloge 1.001\nERROR: réglage ORBILOGE_DRY_RUN : valeur "
                                         "[%s] incomprise, attendu : 1, oui, yes, true, 0, non, "
                                         "no ou false\n" % value + harness.stop_line(1))
                self.assertEqual(shop.requests, [])
        self.assertEqual(file_state(self.directory.name), before)

    def test_dry_run_lines_are_green(self):
        output = self.run_pass("1", color="always")
        line = essai_line(1042, self.october, "tarif 3 x 2", "60.00", "1042 [jean@exemple.fr]")
        self.assertIn(GREEN + line + RESET, output)
        self.assertEqual(len(harness.reserve_rows(self.db)), 1)


class SqliteDryRunTest(harness.ThroughSqlite, DryRunCases, unittest.TestCase):
    def test_dry_run_never_writes_even_a_locked_file(self):
        # A read-only open needs no write lock: another connection holding
        # one does not stop the dry run, and its rows are not seen as ours.
        holder = sqlite3.connect(self.db, isolation_level=None)
        self.addCleanup(holder.close)
        holder.execute("BEGIN IMMEDIATE")
        before = file_state(self.directory.name)
        output = self.run_pass("1")
        self.assertIn(summary(FIRST_WINDOW, 4, 3, 2), output)
        self.assertNotIn("SYSTEM ERROR", output)
        holder.execute("ROLLBACK")
        self.assertEqual(file_state(self.directory.name), before)


class OdbcDryRunTest(harness.ThroughOdbc, DryRunCases, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
