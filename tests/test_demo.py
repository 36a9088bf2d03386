"""The demo's database and shop answer, as tools/demo.sh makes them: the setup
check passes on them, a first pass creates the rows, a second finds them."""

import os
import subprocess
import sys
import tempfile
import unittest

import harness
from shop_server import ShopServer


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        source = os.environ["ORBILOGE_SOURCE_DIR"]
        self.db = os.path.join(self.directory.name, "boxoffice.db")
        orders = os.path.join(self.directory.name, "orders.json")
        subprocess.run([sys.executable, os.path.join(source, "tools", "demo_data.py"),
                        os.path.join(source, "schema", "boxoffice.sql"), self.db, orders],
                       check=True)
        with open(orders, encoding="utf-8") as f:
            self.body = f.read()

    def test_the_setup_check_passes_on_the_demo_database(self):
        with ShopServer(body=self.body) as shop:
            status, output = harness.run_program(
                ["--check", self.db], env_extra={"ORBILOGE_SHOP_HOST": shop.host})
        self.assertEqual(status, 0, output)
        self.assertNotIn("ERROR", output)
        self.assertIn("INFO: boutique : document de commandes JSON, 5 commandes", output)

    def test_two_passes_create_then_find_every_reservation(self):
        with ShopServer(body=self.body) as shop:
            status, output = harness.run_program(
                [self.db, "0", "0", "verbose"],
                env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "2"})
        self.assertEqual(status, 0, output)
        first, second = output.split("FAIT : attente\n")[:2]
        self.assertEqual(first.count("créée dans Corvala"), 4, first)
        self.assertIn("ERROR: formule [Formule Découverte] inconnue dans la commande Wix [5004]",
                      first)
        self.assertIn("pas de spectacle trouvé", first)
        self.assertNotIn("créée dans Corvala", second)
        self.assertEqual(second.count("existe déja pour Corvala"), 4, second)
        rows = harness.reserve_rows(self.db)
        self.assertEqual(sorted(r["extranalcreated"] for r in rows), [
            "5001 [camille.moreau@example.fr]",
            "5002 [elodie.garnier@example.com]",
            "5002#1 [elodie.garnier@example.com]",
            "5004 [jeanne.dupont@example.fr]",
        ])


if __name__ == "__main__":
    unittest.main()
