"""An answer in the shop's eCommerce order shape (as a site function that
passes on orders.searchOrders() gives it), imported by the real program from a
shop on 127.0.0.1 into a real box-office database, reached as an SQLite file
or through the SQLite ODBC driver."""

import json
import os
import tempfile
import unittest

import harness
from shop_server import ShopServer
from test_import import created_line, present_line, summary

# After both orders were made, before every performance they name.
TODAY = "2024-12-03 12:00:00"
FIRST_WINDOW = "2024-12-02T08:45:42.804Z"
SECOND_WINDOW = "2024-12-03T08:45:42.804Z"
EMPTY = json.dumps({"orders": [], "metadata": {"count": 0, "cursors": {}, "hasNext": False}})

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "ecom-orders.json"),
          encoding="utf-8") as sample:
    ECOM_ORDERS = sample.read()

MORE_AT_THE_SHOP = ("WARNING: réponse Wix incomplète pour la fenêtre %s : %d commandes reçues, "
                    "d'autres restent chez Wix\n")


class EcommerceCases:
    """The cases, run once per way of reaching the database: the classes at
    the end mix in harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        # 10231: "Repas + Spectacle" x2 on 24 December, "Enfant - 12 Ans" x1
        # on 7 January. 10232 (not paid): "Spectacle Uniquement" x3 on
        # 7 January, which the show would take at its price.
        self.december = harness.add_show(self.db, "2024-12-24 20:30:00",
                                         [("Tarif Normal", 45.0), ("Wix RS", 11.0)],
                                         title="Dîner-Spectacle de Noël")
        self.january = harness.add_show(self.db, "2025-01-07 15:00:00",
                                        [("Tarif Normal", 22.0), ("Wix Enfant", 12.0)],
                                        title="Les Contes d'Hiver")

    def run_passes(self, first_body, passes=1, verbose=False):
        """Runs `passes` passes with 1 day back, `first_body` answering the
        first window of each; gives the output split into passes."""
        def respond(request):
            return 200, first_body if request.start == FIRST_WINDOW else EMPTY

        args = [self.database_argument(self.db), "1", "0"] + (["verbose"] if verbose else [])
        with ShopServer(respond=respond) as shop:
            status, output = harness.run_program(
                args, env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": passes},
                faketime=TODAY)
        self.assertEqual(status, 0, output)
        self.assertEqual([r.start for r in shop.orders_requests()],
                         [FIRST_WINDOW, SECOND_WINDOW] * passes, output)
        passes_output = output.split("En cours...\n")[1:]
        self.assertEqual(len(passes_output), passes, output)
        return passes_output

    def rows(self):
        return [(r["extranalcreated"], r["showid"], r["lastname"], r["firstname"], r["nprinted"],
                 r["payed"], [r["numberprice%d" % k] for k in range(1, 15)])
                for r in harness.reserve_rows(self.db)]

    def test_paid_order_stored_once_per_performance(self):
        first, second = self.run_passes(ECOM_ORDERS, passes=2, verbose=True)
        self.assertNotIn("ERROR", first)
        self.assertNotIn("WARNING", first)
        self.assertEqual(first.count(created_line(10231)), 2, first)
        self.assertNotIn(created_line(10232), first)
        self.assertIn(summary(FIRST_WINDOW, 2, 2, 0) + summary(SECOND_WINDOW, 0, 0, 0), first)
        # The traces show the values as read.
        self.assertIn("[INFO]Traitement de la commande Wix 10231\n"
                      "0: v_number[10231] v_dateCreated[2024-11-28T18:42:11.512Z] "
                      "paymentStatus[PAID] quantity[0] Total[] Tax[] Subtotal[] Discount[] "
                      "Shipping[]\n"
                      "price[45.00] quantity[2]\n"
                      "option[Séance] selection[Le 24 Décembre à 20H30]\n"
                      "option[Formule] selection[Repas + Spectacle]\n"
                      "price[12.00] quantity[1]\n"
                      "option[Séance] selection[Le 7 Janvier à 15H00]\n"
                      "option[Formule] selection[Enfant - 12 Ans]\n", first)
        self.assertIn("paymentStatus[NOT_PAID]", first)

        def prices(k, seats):
            return [seats if n == k else 0 for n in range(1, 15)]

        # "#01/07/2025 ..." sorts before "#12/24/2024 ...": January is group 0.
        expected = [
            ("10231 [helene.lefevre@exemple.fr]", self.january, "Hélène Lefèvre",
             "WIX(10231) +33 6 12 34 56 78", 1, 12, prices(2, 1)),
            ("10231#1 [helene.lefevre@exemple.fr]", self.december, "Hélène Lefèvre",
             "WIX(10231) +33 6 12 34 56 78", 2, 22, prices(2, 2)),
        ]
        self.assertEqual(self.rows(), expected)

        # The next pass finds both performances stored.
        self.assertNotIn("créée", second)
        self.assertEqual(second.count(present_line(10231)), 2, second)
        self.assertIn(summary(FIRST_WINDOW, 2, 0, 2), second)
        self.assertEqual(self.rows(), expected)

    def test_a_line_item_with_more_description_lines_is_booked_once(self):
        # Every description line maps to an option: a placement, a colour (no
        # plain text) and a custom text after the pair.
        document = json.loads(ECOM_ORDERS)
        paid = document["items"][0]
        paid["lineItems"][0]["descriptionLines"] += [
            {"name": {"original": "Placement", "translated": "Seating"},
             "plainText": {"original": "Balcon", "translated": "Balcony"},
             "lineType": "PLAIN_TEXT"},
            {"name": {"original": "Couleur", "translated": "Colour"},
             "colorInfo": {"original": "Rouge", "code": "#ff0000"}, "lineType": "COLOR"},
            {"name": {"original": "Message"}, "plainText": {"original": "Joyeux Noël"},
             "lineType": "PLAIN_TEXT"},
        ]
        paid["lineItems"][1]["descriptionLines"].insert(
            0, {"name": {"original": "Placement"}, "plainText": {"original": "Parterre"},
                "lineType": "PLAIN_TEXT"})
        first, second = self.run_passes(json.dumps(document, ensure_ascii=False), passes=2)
        self.assertNotIn("ERROR", first)
        self.assertEqual(first.count(created_line(10231)), 2, first)
        self.assertIn(summary(FIRST_WINDOW, 2, 2, 0), first)
        self.assertIn(summary(FIRST_WINDOW, 2, 0, 2), second)
        # The same rows as without the other lines: 2 seats at 11.00 in
        # December, 1 at 12.00 in January.
        self.assertEqual([(row[0], row[4], row[5], row[6][1]) for row in self.rows()],
                         [("10231 [helene.lefevre@exemple.fr]", 1, 12, 1),
                          ("10231#1 [helene.lefevre@exemple.fr]", 2, 22, 2)])

    def test_orders_list_and_next_page(self):
        # The search's own answer: "orders" in place of "items", and a next
        # page left at the shop.
        document = json.loads(ECOM_ORDERS)
        document["orders"] = document.pop("items")
        document["metadata"] = {"count": 2, "cursors": {"next": "c2"}, "hasNext": True}
        (output,) = self.run_passes(json.dumps(document, ensure_ascii=False))
        self.assertIn(summary(FIRST_WINDOW, 2, 2, 0) + MORE_AT_THE_SHOP % (FIRST_WINDOW, 2)
                      + summary(SECOND_WINDOW, 0, 0, 0), output)
        self.assertEqual(output.count("WARNING"), 1, output)
        self.assertNotIn("ERROR", output)
        self.assertEqual([row[0] for row in self.rows()],
                         ["10231 [helene.lefevre@exemple.fr]",
                          "10231#1 [helene.lefevre@exemple.fr]"])

    def test_answer_with_neither_list(self):
        body = json.dumps({"metadata": {"count": 0, "cursors": {"next": "c2"}, "hasNext": True}})
        (output,) = self.run_passes(body)
        self.assertIn(summary(FIRST_WINDOW, 4294967295, 0, 0)
                      + "ERROR: réponse Wix illisible pour la fenêtre %s : HTTP 200, "
                        'liste "items" absente\n' % FIRST_WINDOW
                      + MORE_AT_THE_SHOP % (FIRST_WINDOW, 0)
                      + summary(SECOND_WINDOW, 0, 0, 0), output)
        self.assertEqual(self.rows(), [])


class SqliteEcommerceTest(harness.ThroughSqlite, EcommerceCases, unittest.TestCase):
    pass


class OdbcEcommerceTest(harness.ThroughOdbc, EcommerceCases, unittest.TestCase):
    pass


if __name__ == "__main__":
    unittest.main()
