"""Rows of reserve that the program cannot read whole: a showid that holds no
32-bit integer, a key whose order or group number is out of range. The
import goes on, each such row is named once while the program runs, in every
mode, and a key out of range never stands for an order's group. The real
program runs against a shop on 127.0.0.1 and a real box-office database,
reached as an SQLite file or through the SQLite ODBC driver; the rows are
checked."""

import os
import tempfile
import unittest

import harness
from shop_server import ShopServer
from test_import import (EMPTY, FIRST_WINDOW, OCTOBER_12, SECOND_WINDOW, TODAY, created_line,
                         line_item, order, present_line, summary)

GREEN = "\x1b[92m"
YELLOW = "\x1b[93m"
RESET = "\x1b[0m"
EMAIL = "jean@exemple.fr"

SHOW = "showid illisible"
ORDER = "numéro de commande hors limites"
GROUP = "numéro de groupe hors limites"


def partly_read_line(key, reason):
    return "WARNING: une ligne de reserve est lue en partie (clé [%s]) : %s\n" % (key, reason)


def key(number):
    return "%d [%s]" % (number, EMAIL)


class StoredRowCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    # The reason each seeded row is named for, in the order stored; None: not
    # named.
    NAMED = None

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def make_database(self, name):
        """A database holding the show of 12 October and the rows that cannot
        be read whole; gives its path and the show's id."""
        db = harness.make_db(os.path.join(self.directory.name, name))
        showid = harness.add_show(db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        # (key, showid as stored): SQLite lets a text into an integer column.
        for stored, show in self.seeded(showid):
            harness.add_reserve(db, extranalcreated=stored, showid=show, nprinted=2)
        return db, showid

    @staticmethod
    def seeded(showid):
        return [
            # Its key still holds order 1001's group.
            (key(1001), "abc"),
            # Read as order 1's key, and as order 5's first group's, by a
            # reading that wrapped numbers into 32 bits.
            ("4294967297 [x]", showid),
            ("5#4294967296 [x]", showid),
            # Several faults.
            ("99999999999#-1 [y]", "xyz"),
        ]

    def run_passes(self, db, verbose):
        """Two passes with 1 day back, the first window of each answered with
        the same orders; gives each pass's output."""
        items = [order(number, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)])
                 for number in (1, 5, 1001, 7)]

        def respond(request):
            if request.start == FIRST_WINDOW:
                return 200, harness.orders_body(items)
            return 200, EMPTY

        args = [self.database_argument(db), "1", "0"] + (["verbose"] if verbose else [])
        with ShopServer(respond=respond) as shop:
            status, output = harness.run_program(
                args, env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 2},
                faketime=TODAY, color="always")
        self.assertEqual(status, 0, output)
        self.assertEqual(len(shop.orders_requests()), 4, output)
        self.assertTrue(output.endswith("FAIT : attente\n" + harness.stop_line(0)), output)
        passes = output.split("En cours...\n")[1:]
        self.assertEqual(len(passes), 2, output)
        return passes

    def test_rows_read_in_part_are_named_once_and_the_import_goes_on(self):
        for verbose in (False, True):
            with self.subTest(verbose=verbose):
                db, showid = self.make_database("corvala-%s.db" % verbose)
                first, second = self.run_passes(db, verbose)
                named = "".join(
                    YELLOW + partly_read_line(stored, reason) + RESET
                    for (stored, _), reason in zip(self.seeded(showid), self.NAMED)
                    if reason is not None)
                self.assertTrue(named)
                created = "".join(GREEN + created_line(n) + RESET for n in (1, 5, 7))
                first_summary = summary(FIRST_WINDOW, 4, 3, 1)
                if verbose:
                    # The rows are named when the first group asks for the
                    # table, before its own lines.
                    self.assertEqual(first.count(named), 1, first)
                    self.assertLess(first.index("Traitement de la commande Wix 1\n"),
                                    first.index(named))
                    self.assertLess(first.index(named), first.index(created_line(1)))
                    self.assertIn(YELLOW + present_line(1001) + RESET, first)
                else:
                    self.assertEqual(first, named + created + first_summary
                                     + summary(SECOND_WINDOW, 0, 0, 0) + "FAIT : attente\n")
                self.assertIn(first_summary, first)
                self.assertEqual(first.count("une ligne de reserve"), named.count("WARNING"))
                # Named once while the program runs: the next pass reads the
                # table again and says nothing of them.
                self.assertNotIn("une ligne de reserve", second)
                self.assertIn(summary(FIRST_WINDOW, 4, 0, 4), second)
                for output in (first, second):
                    self.assertNotIn("ERROR", output)
                rows = [(row["extranalcreated"], row["showid"])
                        for row in harness.reserve_rows(db)]
                self.assertEqual(rows, self.seeded(showid) + [
                    (key(1), showid), (key(5), showid), (key(7), showid)])


class SqliteStoredRowTest(harness.ThroughSqlite, StoredRowCases, unittest.TestCase):
    NAMED = [SHOW, ORDER, GROUP, SHOW]


class OdbcStoredRowTest(harness.ThroughOdbc, StoredRowCases, unittest.TestCase):
    # The SQLite ODBC driver converts a cell itself, and gives a text without
    # digits as null: the program reads no text in showid.
    NAMED = [None, ORDER, GROUP, ORDER]


if __name__ == "__main__":
    unittest.main()
