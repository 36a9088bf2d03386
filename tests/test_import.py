"""The import of paid orders into reserve, with the real program against a
shop served on 127.0.0.1 and a real box-office database, reached either as an
SQLite file or through the SQLite ODBC driver."""

import datetime
import os
import sqlite3
import tempfile
import unittest

import harness
from shop_server import ShopServer

TODAY = "2024-11-15 12:00:00"
CREATED = "2024-11-05T10:00:00.000Z"
# With 1 day back a pass fetches two windows; the orders are served for the
# first one only, so that every pass imports them once.
FIRST_WINDOW = "2024-11-14T08:45:42.804Z"
SECOND_WINDOW = "2024-11-15T08:45:42.804Z"
EMPTY = harness.orders_body([])

OCTOBER_12 = "Le 12 Octobre à 20H30"   # 12 October 2025, 20:30
OCTOBER_13 = "Le 13 Octobre à 20H30"
OCTOBER_14 = "Le 14 Octobre à 20H30"
OCTOBER_15 = "Le 15 Octobre à 20H30"
JANUARY_5 = "Le 5 Janvier à 15H00"     # 5 January 2025, 15:00


def line_item(seance, formule, price=30, quantity=2):
    return {"index": 1, "quantity": quantity, "price": price, "name": "Spectacle",
            "options": [{"option": "Séance", "selection": seance},
                        {"option": "Formule", "selection": formule}],
            "customTextFields": []}


def order(number, items, status="PAID", email="jean@exemple.fr", first="Jean",
          last="Dupont", phone="0612345678"):
    return {"number": number, "paymentStatus": status, "_dateCreated": CREATED,
            "shippingInfo": {"pickupDetails": {"firstName": first, "lastName": last,
                                               "phone": phone, "email": email}},
            "totals": {"quantity": 2, "total": "60.00", "tax": "0.00", "subtotal": "60.00",
                       "discount": "0.00", "shipping": "0.00"},
            "lineItems": items, "refunds": [], "activities": [], "fulfillments": []}


def summary(start, orders, created, present):
    return ("INFO[%s Commandes Wix: %d, Ajoutées dans Corvala; %d, Déjà présented dans "
            "Corvala: %d, total: %d\n" % (start, orders, created, present, created + present))


def without_seats(number, show):
    return ("WARNING: commande Wix [%d] enregistrée sans places pour le spectacle %d : à "
            "compléter dans la billetterie\n" % (number, show))


def created_line(number):
    return "INFO:Commande Wix [%d] créée dans Corvala\n" % number


def present_line(number):
    return "WARNING: la commande Wix [%d] existe déja pour Corvala, ignoré\n" % number


class ImportCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))

    def import_orders(self, items, passes=1, verbose=False, database=None):
        """Runs the program for `passes` passes serving `items` in the first
        window of each pass, on the database argument `database` (this test's
        database by default); gives the output split into passes."""
        def respond(request):
            if request.start == FIRST_WINDOW:
                return 200, harness.orders_body(items)
            return 200, EMPTY

        args = [database or self.database_argument(self.db), "1", "0"]
        if verbose:
            args.append("verbose")
        with ShopServer(respond=respond) as shop:
            status, output = harness.run_program(
                args, env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": passes},
                faketime=TODAY)
        self.assertEqual(status, 0, output)
        self.assertEqual(len(shop.orders_requests()), 2 * passes, output)
        self.assertTrue(output.endswith(harness.stop_line(0)), output)
        output = output[:-len(harness.stop_line(0))]
        passes_output = output.split("En cours...\n")[1:]
        self.assertEqual(len(passes_output), passes, output)
        return passes_output

    def assertWindows(self, pass_output, first, second=None):
        """The pass prints the first window's summary after its lines and the
        second window's summary (empty by default) after it."""
        self.assertIn(first, pass_output)
        if second is None:
            second = summary(SECOND_WINDOW, 0, 0, 0)
        self.assertTrue(pass_output.endswith(second + "FAIT : attente\n"), pass_output)
        self.assertLess(pass_output.index(first), pass_output.index(second))

    def keys(self):
        return [row["extranalcreated"] for row in harness.reserve_rows(self.db)]

    def test_road_of_one_order(self):
        showid = harness.add_show(self.db, "2025-10-12 20:30:00",
                                  [("Wix Spectacle", 25.0), ("Wix RS", 11.0),
                                   ("Tarif Normal", 30.0)])
        items = [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)])]
        first, second = self.import_orders(items, passes=2, verbose=True)

        self.assertEqual(first.count(created_line(1042)), 1, first)
        self.assertNotIn("WARNING", first)
        self.assertNotIn("ERROR", first)
        first_summary = summary(FIRST_WINDOW, 1, 1, 0)
        self.assertWindows(first, first_summary)
        self.assertLess(first.index("option[Formule] selection[Spectacle Uniquement]\n"),
                        first.index(created_line(1042)))
        self.assertLess(first.index(created_line(1042)), first.index(first_summary))

        rows = harness.reserve_rows(self.db)
        self.assertEqual(len(rows), 1)
        row = rows[0]
        written = datetime.datetime.strptime(row.pop("date"), "%Y-%m-%d %H:%M:%S")
        self.assertLessEqual(datetime.datetime(2024, 11, 15, 12, 0, 0), written)
        self.assertLess(written, datetime.datetime(2024, 11, 15, 12, 1, 0))
        expected = {"id": row["id"], "extranalcreated": "1042 [jean@exemple.fr]",
                    "showid": showid, "firstname": "WIX(1042) 0612345678",
                    "lastname": "Jean Dupont", "howdoyouknow": 0, "location": None,
                    "payed": 60, "numberdisable": 0, "printed": -1, "nprinted": 2,
                    "dontmove": 0, "printedlist": "1;1", "paydlist": "1;1",
                    "prepaydlist": "0;0"}
        for k in range(1, 15):
            expected["numberprice%d" % k] = 2 if k == 3 else 0
        self.assertEqual(row, expected)

        # The next pass finds the key and, verbose, says so.
        self.assertNotIn("créée", second)
        self.assertEqual(second.count(present_line(1042)), 1, second)
        self.assertWindows(second, summary(FIRST_WINDOW, 1, 0, 1))
        self.assertEqual(len(harness.reserve_rows(self.db)), 1)

    def test_present_order_is_silent_without_verbose(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_reserve(self.db, extranalcreated="1042 [jean@exemple.fr]", showid=1)
        (output,) = self.import_orders(
            [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement")])])
        self.assertNotIn("WARNING", output)
        self.assertWindows(output, summary(FIRST_WINDOW, 1, 0, 1))
        self.assertEqual(len(harness.reserve_rows(self.db)), 1)

    def test_two_performances_give_two_rows(self):
        october = harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        january = harness.add_show(self.db, "2025-01-05 15:00:00", [("Wix Adulte", 20.0)])
        items = [order(7, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2),
                           line_item(JANUARY_5, "Spectacle Uniquement", 20, 1)])]
        (output,) = self.import_orders(items)
        self.assertEqual(output.count(created_line(7)), 2, output)
        self.assertWindows(output, summary(FIRST_WINDOW, 1, 2, 0))
        rows = harness.reserve_rows(self.db)
        # "#01/05/2025..." sorts before "#10/12/2025...": January is group 0.
        self.assertEqual([(r["extranalcreated"], r["showid"], r["nprinted"], r["payed"])
                          for r in rows],
                         [("7 [jean@exemple.fr]", january, 1, 20),
                          ("7#1 [jean@exemple.fr]", october, 2, 60)])

    def test_a_line_item_is_booked_once_whatever_its_other_options(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        # A third option after the pair, and options around a pair given
        # package first.
        placed = line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)
        placed["options"].append({"option": "Placement", "selection": "Balcon"})
        dressed = line_item(OCTOBER_12, "Spectacle Uniquement", 30, 1)
        dressed["options"] = [{"option": "Couleur", "selection": "Rouge"},
                              {"option": "Formule", "selection": "Spectacle Uniquement"},
                              {"option": "Séance", "selection": OCTOBER_12},
                              {"option": "Message", "selection": "Joyeux anniversaire"},
                              {"option": "Placement", "selection": "Parterre"}]
        first, second = self.import_orders([order(1050, [placed, dressed])], passes=2)
        self.assertEqual(first.count(created_line(1050)), 1, first)
        self.assertWindows(first, summary(FIRST_WINDOW, 1, 1, 0))
        self.assertWindows(second, summary(FIRST_WINDOW, 1, 0, 1))
        (row,) = harness.reserve_rows(self.db)
        self.assertEqual((row["extranalcreated"], row["numberprice1"], row["nprinted"],
                          row["payed"], row["printedlist"]),
                         ("1050 [jean@exemple.fr]", 3, 3, 90, "1;1;1"))

    def test_only_the_missing_group_is_appended(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_show(self.db, "2025-01-05 15:00:00", [("Wix Adulte", 20.0)])
        harness.add_reserve(self.db, extranalcreated="7 [jean@exemple.fr]")
        items = [order(7, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2),
                           line_item(JANUARY_5, "Spectacle Uniquement", 20, 1)])]
        (output,) = self.import_orders(items)
        self.assertWindows(output, summary(FIRST_WINDOW, 1, 1, 1))
        self.assertEqual(self.keys(), ["7 [jean@exemple.fr]", "7#1 [jean@exemple.fr]"])

    def test_unpaid_orders_are_not_imported(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(1, [line_item(OCTOBER_12, "Spectacle Uniquement")], status="PENDING"),
                 order(2, [line_item(OCTOBER_12, "Spectacle Uniquement")], status="paid"),
                 order(3, [line_item("Le 31 Brumaire", "Spectacle Uniquement")],
                       status="PENDING")]
        (output,) = self.import_orders(items)
        self.assertWindows(output, summary(FIRST_WINDOW, 3, 0, 0))
        self.assertNotIn("créée", output)
        # The labels of unpaid orders are read all the same.
        self.assertIn("ERROR:Date/heure [Le 31 Brumaire] invalide pour commande 3\n", output)
        self.assertEqual(harness.reserve_rows(self.db), [])

    def test_unknown_package_writes_a_row_without_seats(self):
        show = harness.add_show(self.db, "2025-10-12 20:30:00",
                                [("Tarif Normal", 30.0), ("Wix RS", 11.0)])
        items = [order(9, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2),
                           line_item(OCTOBER_12, "Repas + spectacle", 45, 1)])]
        (output,) = self.import_orders(items)
        error = "ERROR: formule [Repas + spectacle] inconnue dans la commande Wix [9]\n"
        self.assertEqual(output.count(error), 1, output)
        self.assertLess(output.index(error), output.index(created_line(9)))
        # The row is named, right after its created line, to be completed by hand.
        self.assertIn(created_line(9) + without_seats(9, show), output)
        self.assertWindows(output, summary(FIRST_WINDOW, 1, 1, 0))
        (row,) = harness.reserve_rows(self.db)
        self.assertEqual(row["extranalcreated"], "9 [jean@exemple.fr]")
        self.assertEqual([row["numberprice%d" % k] for k in range(1, 15)], [0] * 14)
        self.assertEqual((row["nprinted"], row["payed"]), (0, 0))
        self.assertEqual((row["printedlist"], row["paydlist"], row["prepaydlist"]), ("", "", ""))

    def test_show_lookup(self):
        harness.add_show(self.db, "2025-10-13 20:30:00", [("Tarif Normal", 30.0)],
                         deleted=True)
        harness.add_show(self.db, "2025-10-14 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_show(self.db, "2025-10-14 20:30:00", [("Tarif Normal", 30.0)],
                         deleted=None)
        harness.add_show(self.db, "2025-10-15 20:30:00", [("Tarif Normal", 30.0)],
                         deleted=True)
        live = harness.add_show(self.db, "2025-10-15 20:30:00", [("Tarif Normal", 30.0)])
        harness.add_show(self.db, "2025-10-12 20:31:00", [("Tarif Normal", 30.0)])
        items = [order(21, [line_item(OCTOBER_12, "Spectacle Uniquement")]),   # 20:31 only
                 order(22, [line_item(OCTOBER_13, "Spectacle Uniquement")]),   # deleted only
                 order(23, [line_item(OCTOBER_14, "Spectacle Uniquement")]),   # two live
                 order(24, [line_item(OCTOBER_15, "Spectacle Uniquement")])]   # one of two
        (output,) = self.import_orders(items)
        none = ("ERROR:[commande Wix [%d] pas de spectacle trouvé à la date/heure suivante: "
                "%s]\n")
        self.assertIn(none % (21, "#10/12/2025 20:30:00#"), output)
        self.assertIn(none % (22, "#10/13/2025 20:30:00#"), output)
        self.assertIn("ERROR[commande Wix [23] : plus d'un spectacle trouvé à la date/heure "
                      "suivante: #10/14/2025 20:30:00#]\n", output)
        self.assertEqual(output.count("ERROR"), 3, output)
        self.assertWindows(output, summary(FIRST_WINDOW, 4, 1, 0))
        (row,) = harness.reserve_rows(self.db)
        self.assertEqual((row["extranalcreated"], row["showid"]), ("24 [jean@exemple.fr]", live))

    def test_meal_package_on_wix_rs_at_eleven(self):
        harness.add_show(self.db, "2025-10-12 20:30:00",
                         [("Wix Spectacle", 45.0), ("Wix RS", 11.0)])
        harness.add_show(self.db, "2025-10-13 20:30:00", [("Wix RS", 12.0)])
        items = [order(31, [line_item(OCTOBER_12, "Repas + Spectacle", 45, 3)]),
                 order(32, [line_item(OCTOBER_13, "Repas + Spectacle", 45, 3)])]
        (output,) = self.import_orders(items)
        self.assertEqual(output.count("ERROR"), 1, output)
        self.assertIn("ERROR[commande wix [32] tarif 'Repas + Spectacle' montant '45' "
                      "introuvable dans le spectacle se jouant le: #10/13/2025 20:30:00#]\n",
                      output)
        self.assertWindows(output, summary(FIRST_WINDOW, 2, 2, 0))
        meal, unmatched = harness.reserve_rows(self.db)
        self.assertEqual((meal["numberprice1"], meal["numberprice2"], meal["nprinted"],
                          meal["payed"], meal["printedlist"]), (0, 3, 3, 33, "1;1;1"))
        self.assertEqual((unmatched["nprinted"], unmatched["payed"], unmatched["printedlist"]),
                         (0, 0, ""))
        # Only the row without seats is named.
        self.assertIn(created_line(32) + without_seats(32, unmatched["showid"]), output)
        self.assertEqual(output.count("WARNING"), 1, output)

    def test_a_database_that_fails_ends_each_window_alone(self):
        broken = self.unopenable_database(os.path.join(self.directory.name, "broken.db"))
        (output,) = self.import_orders(
            [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement")])], database=broken)
        lines = output.splitlines(keepends=True)
        errors = [line for line in lines if line.startswith("SYSTEM ERROR[")]
        # Both windows try, and fail, on their own.
        self.assertEqual(len(errors), 2, output)
        for line in errors:
            self.assertTrue(line.endswith("]\n"), line)
        self.assertNotIn("INFO[", output)
        self.assertTrue(output.endswith("FAIT : attente\n"), output)

    def test_a_table_or_column_missing_is_said_in_french_before_the_engine_text(self):
        cases = [("DROP TABLE reserve", "table absente", "no such table: reserve"),
                 ("ALTER TABLE reserve DROP COLUMN printedlist", "colonne absente",
                  "no such column: printedlist")]
        for number, (change, reason, engine) in enumerate(cases):
            with self.subTest(change=change):
                path = harness.make_db(os.path.join(self.directory.name, "%d.db" % number))
                harness.add_show(path, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
                connection = sqlite3.connect(path)
                try:
                    connection.execute(change)
                    connection.commit()
                finally:
                    connection.close()
                (output,) = self.import_orders(
                    [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement")])],
                    database=self.database_argument(path))
                # The window with the order fails; the empty one reads no row.
                errors = [line for line in output.splitlines(keepends=True)
                          if line.startswith("SYSTEM ERROR[")]
                self.assertEqual(len(errors), 1, output)
                self.assertRegex(errors[0], r"^SYSTEM ERROR\[%s \([^\n]*%s[^\n]*\)\]\n$"
                                 % (reason, engine))
                self.assertTrue(output.startswith(errors[0]), output)
                self.assertWindows(output, errors[0])

    def test_password_never_printed(self):
        broken = self.unopenable_database(os.path.join(self.directory.name, "broken.db"))
        def respond(request):
            return 200, EMPTY
        with ShopServer(respond=respond) as shop:
            status, output = harness.run_program(
                [broken, "0", "0"],
                env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1,
                           "ORBILOGE_DB_PASSWORD": "8642097531"},
                faketime=TODAY)
        self.assertEqual(status, 0, output)
        self.assertIn("SYSTEM ERROR[", output)
        self.assertNotIn("8642097531", output)

    def test_mail_holding_hash_is_imported_once(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement")],
                       email="jean#1@exemple.fr")]
        first, second = self.import_orders(items, passes=2, verbose=True)
        self.assertWindows(first, summary(FIRST_WINDOW, 1, 1, 0))
        self.assertWindows(second, summary(FIRST_WINDOW, 1, 0, 1))
        self.assertIn(present_line(1042), second)
        self.assertEqual(self.keys(), ["1042 [jean#1@exemple.fr]"])


class OdbcColumnSizesTest(harness.ThroughOdbc, unittest.TestCase):
    """Reserve columns that declare their sizes, as those of an Access file
    do, reached through ODBC: a text longer than its column is never cut
    silently."""
    import_orders = ImportCases.import_orders
    assertWindows = ImportCases.assertWindows
    keys = ImportCases.keys

    def setUp(self):
        super().setUp()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(
            os.path.join(self.directory.name, "corvala.db"),
            reserve_types={"extranalcreated": "VARCHAR(24)", "printedlist": "VARCHAR(5)",
                           "paydlist": "VARCHAR(5)", "prepaydlist": "VARCHAR(5)"})

    def test_a_long_mail_is_shortened_and_a_long_seat_list_leaves_its_group_out(self):
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])
        items = [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)],
                       email="jean.dupont@exemple.fr"),
                 order(77, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 4)])]
        first, second = self.import_orders(items, passes=2, verbose=True)

        shortened = ("WARNING: commande Wix [1042] : adresse e-mail raccourcie dans la clé pour "
                     "tenir dans la colonne extranalcreated (24 caractères au plus)\n")
        left_out = ("ERROR: commande Wix [77] : colonne printedlist trop courte (5 caractères au "
                    "plus, il en faut 7) : réservation non enregistrée, à saisir à la main dans "
                    "Corvala\n")
        self.assertEqual(first.count(shortened), 1, first)
        self.assertEqual(first.count(created_line(1042)), 1, first)
        self.assertEqual(first.count(left_out), 1, first)
        self.assertNotIn(created_line(77), first)
        self.assertWindows(first, summary(FIRST_WINDOW, 2, 1, 0))

        (row,) = harness.reserve_rows(self.db)
        self.assertEqual((row["extranalcreated"], row["printedlist"], row["payed"]),
                         ("1042 [jean.dupont@exemp]", "1;1", 60))

        # The presence check reads the order and group part: the shortened
        # key still names order 1042, group 0, which is not stored again.
        # The group left out is tried, and reported, again.
        self.assertIn(present_line(1042), second)
        self.assertNotIn(shortened, second)
        self.assertEqual(second.count(left_out), 1, second)
        self.assertWindows(second, summary(FIRST_WINDOW, 2, 0, 1))
        self.assertEqual(self.keys(), ["1042 [jean.dupont@exemp]"])


class SqliteImportTest(harness.ThroughSqlite, ImportCases, unittest.TestCase):
    pass


class OdbcImportTest(harness.ThroughOdbc, ImportCases, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
