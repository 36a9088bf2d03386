"""Every paid performance of an order becomes exactly one reservation, for
good: as the order's performances pass day after day, and while another
program holds the database busy. The real program against a shop served on
127.0.0.1 and a real box-office database, reached as an SQLite file or
through the SQLite ODBC driver."""

import datetime
import os
import sqlite3
import tempfile
import threading
import time
import unittest

import harness
from shop_server import ShopServer

NOVEMBER_20 = "Le 20 Novembre à 20H30"   # 20 November 2024, 20:30
DECEMBER_10 = "Le 10 Décembre à 20H30"   # 10 December 2024, 20:30
MAIL = "claire@exemple.fr"


line_item = harness.line_item


def order(number, items):
    return harness.paid_order(number, items, first="Claire", last="Martin", phone="0611223344",
                              email=MAIL)


def first_window(day):
    """The start stamp of the first window of a pass on `day` with 1 day back."""
    return (day - datetime.timedelta(days=1)).strftime("%Y-%m-%dT08:45:42.804Z")


class ExactlyOnceCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))

    def run_on(self, day, items, env_extra=None, verbose=True):
        """One pass on `day` (a datetime, noon) serving `items` in its first
        window; gives the output."""
        start = first_window(day)

        def respond(request):
            if request.start == start:
                return 200, harness.orders_body(items)
            return 200, harness.orders_body([])

        args = [self.database_argument(self.db), "1", "0"] + (["verbose"] if verbose else [])
        with ShopServer(respond=respond) as shop:
            settings = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1}
            settings.update(env_extra or {})
            status, output = harness.run_program(
                args, env_extra=settings, faketime=day.strftime("%Y-%m-%d %H:%M:%S"))
        self.assertEqual(status, 0, output)
        self.assertNotIn("SYSTEM ERROR", output)
        return output

    def rows(self):
        return [(row["extranalcreated"], row["showid"]) for row in harness.reserve_rows(self.db)]

    def test_a_past_performance_keeps_the_index_of_the_later_ones(self):
        # The November show is missing; December is the order's group 1 as
        # long as November is to come, and stays group 1 once it is over.
        december = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(2001, [line_item(NOVEMBER_20), line_item(DECEMBER_10)])]

        self.run_on(datetime.datetime(2024, 11, 15, 12, 0), items)
        self.assertEqual(self.rows(), [("2001#1 [%s]" % MAIL, december)])

        later = self.run_on(datetime.datetime(2024, 11, 21, 12, 0), items)
        self.assertIn("WARNING:Date/heure [%s] révolue pour commande 2001" % NOVEMBER_20, later)
        self.assertIn("Ajoutées dans Corvala; 0, Déjà présented dans Corvala: 1", later)
        self.assertEqual(self.rows(), [("2001#1 [%s]" % MAIL, december)])

    def test_a_past_performance_gets_no_row_though_its_show_is_still_there(self):
        # Box offices keep the shows they played: November's is still in
        # show, with nothing stored for it, when the order is first read.
        november = harness.add_show(self.db, "2024-11-20 20:30:00", [("Tarif Normal", 30.0)])
        december = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(2005, [line_item(NOVEMBER_20), line_item(DECEMBER_10)])]

        for verbose in (False, True):
            output = self.run_on(datetime.datetime(2024, 11, 21, 12, 0), items, verbose=verbose)
            self.assertNotIn("ERROR", output)
            self.assertEqual(self.rows(), [("2005#1 [%s]" % MAIL, december)])
        self.assertNotIn(november, [showid for _, showid in self.rows()])

    def test_a_show_added_after_an_earlier_performance_passed_is_imported(self):
        november = harness.add_show(self.db, "2024-11-20 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(2002, [line_item(NOVEMBER_20), line_item(DECEMBER_10)])]

        self.run_on(datetime.datetime(2024, 11, 15, 12, 0), items)
        self.assertEqual(self.rows(), [("2002 [%s]" % MAIL, november)])

        # Staff add the December show once November is over.
        december = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        later = self.run_on(datetime.datetime(2024, 11, 22, 12, 0), items)
        self.assertIn("INFO:Commande Wix [2002] créée dans Corvala", later)
        self.assertEqual(self.rows(), [("2002 [%s]" % MAIL, november),
                                       ("2002#1 [%s]" % MAIL, december)])

        again = self.run_on(datetime.datetime(2024, 11, 23, 12, 0), items)
        self.assertNotIn("créée", again)
        self.assertEqual(len(self.rows()), 2)

    def test_rows_stored_under_shifted_indexes_are_not_stored_again(self):
        # An earlier version numbered the groups without the past November
        # performance (whose show is missing): December as group 0, January
        # as group 1. Their true indexes are 1 and 2.
        december = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        january = harness.add_show(self.db, "2025-01-15 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_reserve(self.db, extranalcreated="2003 [%s]" % MAIL, showid=december)
        harness.add_reserve(self.db, extranalcreated="2003#1 [%s]" % MAIL, showid=january)
        items = [order(2003, [line_item(NOVEMBER_20), line_item(DECEMBER_10),
                              line_item("Le 15 Janvier à 20H30")])]

        output = self.run_on(datetime.datetime(2024, 11, 21, 12, 0), items)
        self.assertNotIn("créée", output)
        self.assertIn("Ajoutées dans Corvala; 0, Déjà présented dans Corvala: 2", output)
        self.assertEqual(self.rows(), [("2003 [%s]" % MAIL, december),
                                       ("2003#1 [%s]" % MAIL, january)])

    def test_orders_without_past_performances_keep_their_keys(self):
        december = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        january = harness.add_show(self.db, "2025-01-15 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(2004, [line_item("Le 15 Janvier à 20H30"), line_item(DECEMBER_10)])]
        self.run_on(datetime.datetime(2024, 11, 21, 12, 0), items)
        # Ordinal order of the keys: "#01/15/2025" before "#12/10/2024".
        self.assertEqual(self.rows(), [("2004 [%s]" % MAIL, january),
                                       ("2004#1 [%s]" % MAIL, december)])

    def busy_connection_settings(self):
        raise NotImplementedError

    def test_a_busy_database_is_waited_for(self):
        show = harness.add_show(self.db, "2024-12-10 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_reserve(self.db, extranalcreated="1 [a@b.fr]", showid=show)
        items = [order(3000 + n, [line_item(DECEMBER_10)]) for n in range(5)]

        # Another program (the box-office application) holds a write
        # transaction for a second while the import runs.
        locked = threading.Event()
        done = threading.Event()

        def hold():
            connection = sqlite3.connect(self.db, isolation_level=None, timeout=30)
            try:
                connection.execute("BEGIN IMMEDIATE")
                connection.execute("INSERT INTO reserve (extranalcreated) VALUES ('guichet')")
                locked.set()
                time.sleep(1.0)
                connection.execute("COMMIT")
            finally:
                connection.close()
                done.set()

        holder = threading.Thread(target=hold)
        holder.start()
        try:
            self.assertTrue(locked.wait(10))
            output = self.run_on(datetime.datetime(2024, 11, 21, 12, 0), items,
                                 env_extra=self.busy_connection_settings(), verbose=False)
        finally:
            holder.join()
        self.assertTrue(done.is_set())
        self.assertIn("Ajoutées dans Corvala; 5, Déjà présented dans Corvala: 0", output)
        keys = sorted(key for key, _ in self.rows())
        self.assertEqual(keys, sorted(["1 [a@b.fr]", "guichet"] +
                                      ["%d [%s]" % (3000 + n, MAIL) for n in range(5)]))


class SqliteExactlyOnceTest(harness.ThroughSqlite, ExactlyOnceCases, unittest.TestCase):
    def busy_connection_settings(self):
        return {"ORBILOGE_DB_BUSY_TIMEOUT_MS": 5000}


class OdbcExactlyOnceTest(harness.ThroughOdbc, ExactlyOnceCases, unittest.TestCase):
    def database_argument(self, path):
        # The SQLite ODBC driver's own busy time-out, in milliseconds.
        return "odbc:Driver=%s;Database=%s;Timeout=5000;" % (self.driver, path)

    def busy_connection_settings(self):
        return {}


if __name__ == "__main__":
    unittest.main()
