"""What staff see of the program's work: `orbiloge --status` reads the ledger
and says what was written and what waits for them; an order's problem is said
once a day rather than at every pass; the first pass of each day says how the
day before went."""

import os
import sqlite3
import tempfile
import unittest

import harness
from shop_server import ShopServer

DAY_ONE = "2024-11-15 12:00:00"
LABEL = "Le 12 Octobre à 20H30"        # 12 October 2025, 20:30: a show
NO_SHOW_LABEL = "Le 13 Octobre à 20H30"  # no show that day
NO_SHOW = ("ERROR:[commande Wix [5004] pas de spectacle trouvé à la date/heure suivante: "
           "#10/13/2025 20:30:00#]")
REPEATS = ("WARNING: %d problème(s) déjà signalé(s) aujourd'hui restent à corriger : orbiloge "
           "--status %s\n")


def order(number, label=LABEL, payment="PAID"):
    paid = harness.paid_order(number, [harness.line_item(label)])
    paid["paymentStatus"] = payment
    return paid


class StatusCase:
    """The scenarios, over a database named by database_argument."""

    def setUp(self):
        super().setUp()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.root = os.path.realpath(self.directory.name)
        self.db = os.path.join(self.root, "boxoffice.db")
        harness.make_db(self.db)
        self.show = harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30)])
        self.ledger = self.db + ".orbiloge-registre"
        self.shop = ShopServer(body=harness.orders_body([order(5001)]))
        self.shop.__enter__()
        self.addCleanup(self.shop.__exit__, None, None, None)
        self.argument = self.database_argument(self.db)
        self.named = ('"%s"' % self.argument if not self.argument.startswith("odbc:")
                      else "<chaîne ODBC>")

    def serve(self, *orders):
        self.shop.body = harness.orders_body(list(orders))

    def run_passes(self, passes, at, verbose=False, extra=None):
        env = {"ORBILOGE_SHOP_HOST": self.shop.host, "ORBILOGE_PASSES": str(passes)}
        env.update(extra or {})
        args = [self.argument, "0", "0"] + (["verbose"] if verbose else [])
        status, output = harness.run_program(args, env_extra=env, faketime=at)
        self.assertEqual(status, 0, output)
        return output

    def status(self, at, argument=None, extra=None):
        return harness.run_program(["--status", argument or self.argument], env_extra=extra,
                                   faketime=at)

    def remove_row(self, number):
        connection = sqlite3.connect(self.db)
        try:
            connection.execute("DELETE FROM reserve WHERE extranalcreated LIKE ?",
                               ("%d %%" % number,))
            connection.commit()
        finally:
            connection.close()

    def test_the_status_says_what_was_written_and_what_waits_for_staff(self):
        self.serve(order(5001), order(5002), order(5003), order(5004, NO_SHOW_LABEL))
        self.run_passes(1, DAY_ONE)
        # Staff remove one row; the shop refunds another order.
        self.remove_row(5002)
        self.serve(order(5001), order(5002), order(5003, payment="FULLY_REFUNDED"),
                   order(5004, NO_SHOW_LABEL))
        self.run_passes(1, "2024-11-15 12:05:00")
        with open(self.ledger, "rb") as before:
            stored = before.read()
        status, output = self.status("2024-11-15 12:30:00")
        self.assertEqual(status, 1, output)
        written = ("  15/11/2024 à 12h00 : commande %d, séance du 12/10/2025 à 20h30, spectacle "
                   "%d, 2 place(s), 60.00\n")
        self.assertEqual(
            output,
            "Orbiloge 1.001\n"
            "État d'Orbiloge le 15/11/2024 à 12h30, registre [%s]\n"
            "Dernier passage : commencé le 15/11/2024 à 12h05, fini le 15/11/2024 à 12h05\n"
            "  fenêtre 2024-11-15T08:45:42.804Z : 4 commande(s), 0 réservation(s) écrite(s)\n"
            "Aucune copie d'Orbiloge ne semble tourner : dernier passage fini le 15/11/2024 à "
            "12h05 ; vérifier la tâche planifiée\n"
            "Réservations écrites depuis le 08/11/2024 : 3\n" % self.ledger
            + "".join(written % (n, self.show) for n in (5001, 5002, 5003))
            + "À vérifier dans la billetterie : 2 commande(s)\n"
            "  commande Wix [5002] : la réservation du 12/10/2025 à 20h30 (spectacle %d) n'est "
            "plus dans reserve ; elle n'est pas réécrite (pour la réécrire : orbiloge --reimport "
            "%s 5002)\n"
            "  commande Wix [5003] remboursée dans la boutique : sa réservation du 12/10/2025 à "
            "20h30 (spectacle %d) reste dans reserve, à vérifier dans la billetterie\n"
            "Problèmes à corriger : 1\n"
            "  %s (vu pour la première fois le 15/11/2024 à 12h00, la dernière le 15/11/2024 à "
            "12h05, 2 passage(s))\n"
            "INFO: Orbiloge s'arrête, code de sortie 1\n"
            % (self.show, self.named, self.show, NO_SHOW))
        # Read only: the ledger is as it was.
        with open(self.ledger, "rb") as after:
            self.assertEqual(after.read(), stored)
        # Once staff have removed the refunded reservation, it no longer
        # waits; within twice the wait of its last pass a copy seems to run.
        self.remove_row(5003)
        self.run_passes(1, "2024-11-15 12:40:00", extra={"ORBILOGE_PASSES": "1"})
        status, output = self.status("2024-11-15 12:40:30")
        self.assertIn("Une copie d'Orbiloge semble tourner", output)
        self.assertNotIn("commande Wix [5003]", output)
        self.assertIn("commande Wix [5002]", output)
        self.assertEqual(status, 1, output)

    def test_a_ledger_where_nothing_waits_gives_0_and_none_gives_2(self):
        self.run_passes(1, DAY_ONE)
        status, output = self.status("2024-11-15 12:01:00")
        self.assertEqual(status, 0, output)
        self.assertIn("Réservations écrites depuis le 08/11/2024 : 1\n", output)
        self.assertIn("Rien n'attend la billetterie\n", output)
        self.assertNotIn("ERROR", output)

        elsewhere = os.path.join(self.root, "autre.db")
        harness.make_db(elsewhere)
        status, output = self.status(DAY_ONE, argument=self.database_argument(elsewhere))
        self.assertEqual(status, 2, output)
        self.assertIn("ERROR: pas de registre [%s.orbiloge-registre] : " % elsewhere, output)
        with open(self.ledger, "wb") as damaged:
            damaged.write(b"not a ledger" * 100)
        status, output = self.status(DAY_ONE)
        self.assertEqual(status, 2, output)
        self.assertIn("ERROR: registre [%s] illisible : " % self.ledger, output)

    def test_an_orders_problem_is_said_once_a_day(self):
        self.serve(order(5004, NO_SHOW_LABEL))
        red = NO_SHOW + "\n"
        output = self.run_passes(3, DAY_ONE)
        self.assertEqual(output.count(red), 1, output)
        self.assertEqual(output.count(REPEATS % (1, self.named)), 2, output)
        # A later run of the same day: still held.
        output = self.run_passes(1, "2024-11-15 18:00:00")
        self.assertNotIn(red, output)
        self.assertIn(REPEATS % (1, self.named), output)
        # The next day: said again, once.
        output = self.run_passes(2, "2024-11-16 08:00:00")
        self.assertEqual(output.count(red), 1, output)
        self.assertEqual(output.count(REPEATS % (1, self.named)), 1, output)
        # Verbose: at every pass.
        output = self.run_passes(3, "2024-11-16 09:00:00", verbose=True)
        self.assertEqual(output.count(red), 3, output)
        self.assertNotIn("déjà signalé", output)

    def test_the_first_pass_of_each_day_says_how_the_day_before_went(self):
        self.run_passes(2, DAY_ONE)
        output = self.run_passes(1, "2024-11-16 08:00:00")
        self.assertIn("INFO: bilan du 15/11/2024 : 1 réservation(s) écrite(s), rien à vérifier\n",
                      output)
        self.assertLess(output.index("bilan du"), output.index("En cours..."))
        # Once a day, whatever the number of runs.
        output = self.run_passes(1, "2024-11-16 09:00:00")
        self.assertNotIn("bilan du", output)
        # A problem, and a day with no pass.
        self.serve(order(5001), order(5004, NO_SHOW_LABEL))
        self.run_passes(1, "2024-11-16 10:00:00")
        output = self.run_passes(1, "2024-11-17 08:00:00")
        self.assertIn("WARNING: bilan du 16/11/2024 : 0 réservation(s) écrite(s), 1 problème(s) "
                      "à corriger, 0 commande(s) à vérifier dans la billetterie\n", output)
        output = self.run_passes(1, "2024-11-19 08:00:00")
        self.assertIn("WARNING: bilan du 18/11/2024 : aucun passage\n", output)


class SqliteStatusTest(harness.ThroughSqlite, StatusCase, unittest.TestCase):
    pass


class OdbcStatusTest(harness.ThroughOdbc, StatusCase, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
