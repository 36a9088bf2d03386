"""The ledger beside the database ("registre"): a reservation staff removed
from reserve is not written again until they ask for it, a ledger lost or
unusable never makes a group be written twice, and a database replaced by an
older copy gets back the rows it lacks, but not those staff removed. Each
scenario runs on SQLite and through ODBC."""

import os
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import threading
import time
import unittest

import harness
from shop_server import ShopServer

TODAY = "2024-11-15 12:00:00"
LABEL = "Le 12 Octobre à 20H30"   # 12 October 2025, 20:30
SHOW_DATE = "2025-10-12 20:30:00"
CREATED = "INFO:Commande Wix [%d] créée dans Corvala\n"
REMOVED = ("WARNING: commande Wix [%d] : la réservation du 12/10/2025 à 20h30 (spectacle %d) "
           "n'est plus dans reserve ; elle n'est pas réécrite (pour la réécrire : orbiloge "
           "--reimport %s %d)\n")
LOST = "WARNING: commande Wix [%d] : base remplacée, réservation du 12/10/2025 à 20h30 réécrite\n"
UNAVAILABLE = "WARNING: registre [%s] indisponible : %s ; Orbiloge continue sans lui\n"
REIMPORTED = ("INFO: %d réservation(s) à réécrire au prochain passage si leur commande est "
              "toujours payée\n")
PASS_END = "FAIT : attente\n"


def order(number):
    return harness.paid_order(number, [harness.line_item(LABEL)])


def keys(path):
    return sorted(row["extranalcreated"] for row in harness.reserve_rows(path))


def key(number):
    return "%d [jean@exemple.fr]" % number


def remove_row(path, number):
    connection = sqlite3.connect(path)
    try:
        connection.execute("DELETE FROM reserve WHERE extranalcreated = ?", (key(number),))
        connection.commit()
    finally:
        connection.close()


class LedgerCase:
    """The scenarios, over a database named by database_argument: the
    classes at the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        super().setUp()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.root = os.path.realpath(self.directory.name)
        self.db = os.path.join(self.root, "boxoffice.db")
        harness.make_db(self.db)
        self.show = harness.add_show(self.db, SHOW_DATE, [("Tarif Normal", 30)])
        self.ledger = self.db + ".orbiloge-registre"
        self.shop = ShopServer(body=harness.orders_body([order(n) for n in (5001, 5002)]))
        self.shop.__enter__()
        self.addCleanup(self.shop.__exit__, None, None, None)
        self.argument = self.database_argument(self.db)
        self.shown = '"%s"' % self.argument if not self.argument.startswith("odbc:") \
            else "<chaîne ODBC>"

    def run_passes(self, passes, extra=None, today=TODAY):
        env = {"ORBILOGE_SHOP_HOST": self.shop.host, "ORBILOGE_PASSES": str(passes)}
        env.update(extra or {})
        status, output = harness.run_program([self.argument, "0", "0"], env_extra=env,
                                             faketime=today)
        self.assertEqual(status, 0, output)
        return output

    def reimport(self, what):
        return harness.run_program(["--reimport", self.argument, str(what)],
                                   env_extra={"ORBILOGE_SHOP_HOST": self.shop.host})

    def test_a_removed_row_is_said_once_and_written_again_only_when_asked(self):
        output = self.run_passes(1)
        self.assertEqual(output.count("créée"), 2, output)
        self.assertTrue(os.path.isfile(self.ledger))
        remove_row(self.db, 5001)

        output = self.run_passes(3)
        self.assertEqual(output.count(REMOVED % (5001, self.show, self.shown, 5001)), 1, output)
        self.assertNotIn("créée", output)
        self.assertEqual(keys(self.db), [key(5002)])
        # Said once for good, also by a later run.
        output = self.run_passes(1)
        self.assertNotIn("WARNING", output)
        self.assertEqual(keys(self.db), [key(5002)])

        status, output = self.reimport(5002)
        self.assertEqual(status, 0, output)
        self.assertIn(REIMPORTED % 0, output)
        status, output = self.reimport(7777)
        self.assertEqual(status, 1, output)
        self.assertIn("ERROR: commande Wix [7777] absente du registre [%s]\n" % self.ledger,
                      output)
        status, output = self.reimport(5001)
        self.assertEqual(status, 0, output)
        self.assertIn(REIMPORTED % 1, output)
        output = self.run_passes(2)
        self.assertEqual(output.count(CREATED % 5001), 1, output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])

    def test_reimport_and_the_check_before_and_after_the_first_pass(self):
        status, output = self.reimport("tout")
        self.assertEqual(status, 1, output)
        self.assertIn("ERROR: pas de registre [%s] : rien à réécrire\n" % self.ledger, output)
        status, output = harness.run_program(["--check", self.argument],
                                             env_extra={"ORBILOGE_SHOP_HOST": self.shop.host})
        self.assertIn("WARNING: registre [%s] : absent, il sera créé au premier passage\n"
                      % self.ledger, output)
        self.assertFalse(os.path.exists(self.ledger))
        self.run_passes(1)
        status, output = harness.run_program(["--check", self.argument], faketime=TODAY,
                                             env_extra={"ORBILOGE_SHOP_HOST": self.shop.host})
        self.assertIn("INFO: registre [%s] : 2 réservation(s) connue(s), dernier passage le "
                      "15/11/2024 à 12h00\n" % self.ledger, output)
        status, output = self.reimport("tout")
        self.assertEqual(status, 0, output)
        self.assertIn(REIMPORTED % 0, output)

    def test_a_ledger_deleted_at_any_point_never_doubles_a_group(self):
        self.run_passes(1)
        os.remove(self.ledger)
        output = self.run_passes(2)
        self.assertNotIn("créée", output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])
        # Removed, then the ledger lost before the next pass: the row comes
        # back once, as it would without a ledger, never twice.
        remove_row(self.db, 5001)
        os.remove(self.ledger)
        output = self.run_passes(3)
        self.assertEqual(output.count(CREATED % 5001), 1, output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])

    def test_a_folder_in_place_of_the_ledger_leaves_the_import_as_it_was(self):
        os.mkdir(self.ledger)
        output = self.run_passes(2)
        self.assertEqual(output.count(UNAVAILABLE % (self.ledger, "pas un fichier ordinaire")), 1,
                         output)
        self.assertEqual(output.count("créée"), 2, output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])
        # Without a ledger a removed row comes back, as it always did.
        remove_row(self.db, 5001)
        output = self.run_passes(1)
        self.assertEqual(output.count(CREATED % 5001), 1, output)

    def test_a_row_stored_and_killed_before_its_ledger_entry_is_not_doubled(self):
        self.run_passes(1)
        # As if killed between the row and its ledger entry: the row is in
        # reserve, the ledger lacks it.
        connection = sqlite3.connect(self.ledger)
        try:
            tables = [name for (name,) in connection.execute(
                "SELECT name FROM sqlite_master WHERE type = 'table'")]
            groups = [t for t in tables if "group" in t]
            self.assertEqual(len(groups), 1, tables)
            deleted = connection.execute("DELETE FROM %s WHERE order_number = 5001" % groups[0])
            self.assertEqual(deleted.rowcount, 1)
            connection.commit()
        finally:
            connection.close()
        output = self.run_passes(2)
        self.assertNotIn("créée", output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])
        # Found again, it is known: removed now, it is not written again.
        remove_row(self.db, 5001)
        output = self.run_passes(1)
        self.assertIn(REMOVED % (5001, self.show, self.shown, 5001), output)
        self.assertEqual(keys(self.db), [key(5002)])

    def test_an_older_copy_put_back_while_stopped_gets_its_lost_rows_again(self):
        backup = os.path.join(self.root, "sauvegarde.db")
        shutil.copy(self.db, backup)    # before any order
        self.run_passes(1)
        remove_row(self.db, 5002)       # the customer cancelled by phone
        self.run_passes(1)
        # Put back as a copy renamed over the file: a new file under the old
        # name.
        shutil.copy(backup, self.db + ".copie")
        os.replace(self.db + ".copie", self.db)
        output = self.run_passes(2)
        self.assertEqual(output.count(LOST % 5001), 1, output)
        self.assertEqual(output.count(CREATED % 5001), 1, output)
        self.assertNotIn("[5002]", output)
        self.assertEqual(keys(self.db), [key(5001)])

    def test_an_older_copy_put_back_while_running_gets_its_lost_rows_again(self):
        backup = os.path.join(self.root, "sauvegarde.db")
        shutil.copy(self.db, backup)
        self.run_passes(1)
        remove_row(self.db, 5002)
        env = {k: v for k, v in os.environ.items() if not harness._is_program_setting(k)}
        env.update({"TZ": "UTC", "ORBILOGE_COLOR": "never", "ORBILOGE_SHOP_HOST": self.shop.host})
        harness.set_clock(env, TODAY)
        process = subprocess.Popen([harness.program_path(), self.argument, "0", "200"], env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        self.addCleanup(lambda: (process.poll() is None and os.killpg(process.pid, signal.SIGKILL),
                                 process.wait(), process.stdout.close()))
        output = bytearray()

        def read():
            for chunk in iter(lambda: process.stdout.read1(4096), b""):
                output.extend(chunk)

        threading.Thread(target=read, daemon=True).start()
        deadline = time.monotonic() + 60
        while output.count(PASS_END.encode()) < 2 and time.monotonic() < deadline:
            time.sleep(0.05)
        os.kill(process.pid, signal.SIGSTOP)
        os.rename(backup, self.db)
        os.kill(process.pid, signal.SIGCONT)
        while LOST.encode() % 5001 not in output and time.monotonic() < deadline:
            time.sleep(0.05)
        while keys(self.db) != [key(5001)] and time.monotonic() < deadline:
            time.sleep(0.05)
        time.sleep(0.5)
        text = output.decode("utf-8", errors="replace")
        self.assertEqual(text.count(LOST % 5001), 1, text[-2000:])
        self.assertEqual(keys(self.db), [key(5001)])
        self.assertIn(REMOVED % (5002, self.show, self.shown, 5002), text)

    def test_the_shops_later_word_is_said_once_and_reserve_is_left_alone(self):
        self.run_passes(1)
        refunded = dict(order(5001), paymentStatus="FULLY_REFUNDED")
        cancelled = dict(order(5002), status="CANCELED")
        partly = dict(order(6001), paymentStatus="PARTIALLY_REFUNDED")
        paid_cancelled = dict(order(6002), status="CANCELED")
        unpaid = dict(order(6003), paymentStatus="NOT_PAID")
        self.shop.body = harness.orders_body([refunded, cancelled, partly, paid_cancelled, unpaid])
        stays = ("WARNING: commande Wix [%d] %s dans la boutique : sa réservation du 12/10/2025 à "
                 "20h30 (spectacle %d) reste dans reserve, à vérifier dans la billetterie\n")
        expected = [
            stays % (5001, "remboursée", self.show),
            stays % (5002, "annulée", self.show),
            "WARNING: commande Wix [6001] partiellement remboursée dans la boutique : non "
            "importée, à saisir dans la billetterie si elle est due\n",
            "WARNING: commande Wix [6002] annulée dans la boutique : non importée, rien à "
            "saisir\n",
        ]
        output = self.run_passes(3)
        for line in expected:
            self.assertEqual(output.count(line), 1, output)
        self.assertEqual(output.count("WARNING"), len(expected), output)
        self.assertNotIn("créée", output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])
        # Kept for good: a later run says nothing more.
        output = self.run_passes(1)
        self.assertNotIn("WARNING", output)
        # Paid again, then refunded again: said again.
        self.shop.body = harness.orders_body([order(5001)])
        self.run_passes(1)
        self.shop.body = harness.orders_body([refunded])
        output = self.run_passes(2)
        self.assertEqual(output.count(expected[0]), 1, output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])

    def edited_orders(self):
        """Orders 803, 804 and 805 as first imported, and as the shop sends
        them once edited: a performance added before the other, one moved
        with its seats changed, seats changed."""
        earlier = "Le 11 Octobre à 20H30"
        self.show_a = harness.add_show(self.db, "2025-10-11 20:30:00", [("Tarif Normal", 30)])
        first = [harness.paid_order(803, [harness.line_item(LABEL)]),
                 harness.paid_order(804, [harness.line_item(earlier)]),
                 harness.paid_order(805, [harness.line_item(earlier)])]
        edited = [harness.paid_order(803, [harness.line_item(LABEL),
                                           harness.line_item(earlier, quantity=1)]),
                  harness.paid_order(804, [harness.line_item(LABEL, quantity=3)]),
                  harness.paid_order(805, [harness.line_item(earlier, quantity=3)])]
        return first, edited

    def test_an_edited_order_is_said_once_and_its_new_performances_written_once(self):
        first, edited = self.edited_orders()
        self.shop.body = harness.orders_body(first)
        self.run_passes(1)
        self.assertEqual(keys(self.db), ["803 [jean@exemple.fr]", "804 [jean@exemple.fr]",
                                         "805 [jean@exemple.fr]"])
        self.shop.body = harness.orders_body(edited)
        output = self.run_passes(3)
        edit = ("WARNING: commande Wix [%d] modifiée dans la boutique : %s ; reserve n'est pas "
                "modifiée, à vérifier dans la billetterie\n")
        expected = [edit % (804, "séance du 11/10/2025 à 20h30 retirée"),
                    edit % (805, "3 place(s) au lieu de 2 pour la séance du 11/10/2025 à 20h30")]
        for line in expected:
            self.assertEqual(output.count(line), 1, output)
        self.assertEqual(output.count("WARNING"), 2, output)
        self.assertEqual(output.count(CREATED % 803), 1, output)
        self.assertEqual(output.count(CREATED % 804), 1, output)
        self.assertEqual(output.count("créée"), 2, output)
        rows = {row["extranalcreated"]: row["showid"] for row in harness.reserve_rows(self.db)}
        self.assertEqual(rows, {"803 [jean@exemple.fr]": self.show,
                                "803#1 [jean@exemple.fr]": self.show_a,
                                "804 [jean@exemple.fr]": self.show_a,
                                "804#1 [jean@exemple.fr]": self.show,
                                "805 [jean@exemple.fr]": self.show_a})
        output = self.run_passes(1)
        self.assertNotIn("WARNING", output)
        self.assertNotIn("créée", output)

    def test_an_edited_order_with_its_ledger_deleted_is_never_written_twice(self):
        first, edited = self.edited_orders()
        self.shop.body = harness.orders_body(first)
        self.run_passes(1)
        self.shop.body = harness.orders_body(edited)
        for deleted_before in (0, 1, 2):
            if os.path.exists(self.ledger) and deleted_before != 1:
                os.remove(self.ledger)
            self.run_passes(1)
        counted = {}
        for row in harness.reserve_rows(self.db):
            counted[row["extranalcreated"]] = counted.get(row["extranalcreated"], 0) + 1
        self.assertTrue(all(n == 1 for n in counted.values()), counted)
        shows = sorted((k.split(" ")[0], r["showid"]) for r in harness.reserve_rows(self.db)
                       for k in [r["extranalcreated"]])
        # Order 803's two performances have a row each, and only one.
        self.assertEqual(sorted(show for key, show in shows if key.startswith("803")),
                         sorted([self.show, self.show_a]))

    def test_a_stored_group_needs_no_show_and_a_past_one_never_stored_is_said_once(self):
        self.run_passes(1)
        # The show is deleted at the box office: the stored groups need none.
        connection = sqlite3.connect(self.db)
        try:
            connection.execute("DELETE FROM show")
            connection.commit()
        finally:
            connection.close()
        output = self.run_passes(2, {"ORBILOGE_COLOR": "never"})
        self.assertNotIn("ERROR", output)
        self.assertEqual(output.count("Déjà présented dans Corvala: 2"), 2, output)
        # An order read for the first time after its performance: said once.
        past = harness.paid_order(6100, [harness.line_item("Le 10 Novembre à 20H30")])
        self.shop.body = harness.orders_body([order(5001), order(5002), past])
        said = ("WARNING: commande Wix [6100] : séance du 10/11/2024 à 20h30 déjà passée quand la "
                "commande a été lue pour la première fois, non importée\n")
        output = self.run_passes(3)
        self.assertEqual(output.count(said), 1, output)
        output = self.run_passes(1)
        self.assertNotIn("WARNING", output)
        # The stored ones passed since: nothing is said of them. The first
        # pass of a new day says the day before had none.
        output = self.run_passes(1, today="2025-10-13 12:00:00")
        self.assertNotIn("WARNING: commande", output)
        self.assertIn("WARNING: bilan du 12/10/2025 : aucun passage\n", output)
        self.assertEqual(keys(self.db), [key(5001), key(5002)])

    def test_a_dry_run_reads_the_ledger_and_writes_nothing(self):
        output = self.run_passes(2, {"ORBILOGE_DRY_RUN": "1"})
        self.assertIn("[ESSAI]", output)
        self.assertFalse(os.path.exists(self.ledger))
        self.assertEqual(keys(self.db), [])
        # A removed row is not shown as a row to write, and the removal is
        # not kept: a later dry run says it again.
        self.run_passes(1)
        remove_row(self.db, 5001)
        with open(self.ledger, "rb") as f:
            before = f.read()
        for _ in range(2):
            output = self.run_passes(1, {"ORBILOGE_DRY_RUN": "1"})
            self.assertIn(REMOVED % (5001, self.show, self.shown, 5001), output)
            self.assertNotIn("[ESSAI]", output)
        with open(self.ledger, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual(keys(self.db), [key(5002)])


class SqliteLedgerTest(harness.ThroughSqlite, LedgerCase, unittest.TestCase):
    pass


class OdbcLedgerTest(harness.ThroughOdbc, LedgerCase, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
