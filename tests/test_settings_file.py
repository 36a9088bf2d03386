"""The settings file orbiloge.ini beside the program: a copy of the real
program in a folder of its own with the file beside it, a real SQLite
box-office database (also reached through ODBC) and a shop served on
127.0.0.1."""

import os
import tempfile
import unittest

import harness
from shop_server import ShopServer

NOW = "2024-11-12 18:00:05"
PASSWORD = "271828"
RED = "\x1b[91m"
GREEN = "\x1b[92m"
RESET = "\x1b[0m"
BOM = "\ufeff"
KEY = "1042 [jean@exemple.fr]"
# A tariff for every package, so that the setup check passes.
ALL_PACKAGES = [("Tarif Normal", 30), ("Tarif Enfant", 12), ("Wix RS", 11), ("Wix RS ZVK", 11),
                ("Wix RS QZW", 11)]


def order(number):
    return harness.paid_order(number, [harness.line_item("Le 12 Décembre à 20H30")])


class SettingsFileTest(harness.ThroughSqlite, unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.program, self.ini = harness.program_copy(self.directory.name)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        harness.add_show(self.db, "2024-12-12 20:30:00", ALL_PACKAGES)
        self.log = os.path.join(self.directory.name, "journal.log")

    def write_ini(self, lines, bom=True, newline="\r\n"):
        """Writes orbiloge.ini as Notepad does: UTF-8 with a byte order mark
        and CR LF line ends, unless told otherwise."""
        with open(self.ini, "w", encoding="utf-8", newline="") as f:
            f.write((BOM if bom else "") + "".join(line + newline for line in lines))

    def run_copy(self, args, env_extra=None, color="never"):
        return harness.run_program(args, env_extra=env_extra, faketime=NOW, color=color,
                                   program=self.program)

    def one_pass(self, env_extra=None, color="never"):
        return self.run_copy([self.database_argument(self.db), "0", "0"], env_extra, color)

    def stored_keys(self):
        return [row["extranalcreated"] for row in harness.reserve_rows(self.db)]

    def test_settings_from_the_file_take_effect(self):
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            self.write_ini(["; Orbiloge à la billetterie",
                            "",
                            "[orbiloge]",
                            "ORBILOGE_SHOP_HOST = %s" % shop.host,
                            "orbiloge_passes=1",
                            "ORBILOGE_DB_PASSWORD=%s" % PASSWORD,
                            "ORBILOGE_LOG_FILE=%s" % self.log])
            status, output = self.one_pass()
            requests = shop.orders_requests()

        self.assertEqual(status, 0, output)
        self.assertEqual(len(requests), 1)
        self.assertEqual(output, "Orbiloge 1.001\nEn cours...\n"
                                 "INFO:Commande Wix [1042] créée dans Corvala\n"
                                 "INFO[2024-11-12T08:45:42.804Z Commandes Wix: 1, Ajoutées dans "
                                 "Corvala; 1, Déjà présented dans Corvala: 0, total: 1\n"
                                 "FAIT : attente\n" + harness.stop_line(0))
        self.assertEqual(self.stored_keys(), [KEY])
        with open(self.log, encoding="utf-8") as f:
            self.assertIn("INFO:Commande Wix [1042] créée dans Corvala\n", f.read())

    def test_the_environment_wins_over_the_file(self):
        dead = harness.free_port()
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            # Each of these, taken from the file, would fail the test: a shop
            # that does not answer, passes without end, colours.
            self.write_ini(["[orbiloge]",
                            "ORBILOGE_SHOP_HOST=127.0.0.1:%d" % dead,
                            "ORBILOGE_PASSES=1000",
                            "ORBILOGE_COLOR=always"], bom=False, newline="\n")
            status, output = self.one_pass({"ORBILOGE_SHOP_HOST": shop.host,
                                            "ORBILOGE_PASSES": "1"}, color="never")

        self.assertEqual(status, 0, output)
        self.assertEqual(output.count("En cours...\n"), 1, output)
        self.assertNotIn("\x1b[", output)
        self.assertEqual(self.stored_keys(), [KEY])

    def test_a_line_not_understood_is_reported_in_red_with_its_reason_and_no_value(self):
        secret_host = "http://orbiloge:S3cret@127.0.0.1:9"
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            self.write_ini(["ORBILOGE_DB_PASSWORD=%s" % PASSWORD,
                            "[orbiloge]",
                            "ORBILOGE_SHOP_HOST=%s" % shop.host,
                            "ORBILOGE_PASSES=1",
                            "ORBILOGE_SHOP_HOTS=%s" % secret_host,
                            "pas de signe égal",
                            "ORBILOGE_COLOR=always",
                            "ORBILOGE_LOG_FILE=%s" % self.log,
                            "ORBILOGE_SHOP_HOST=%s" % secret_host,
                            "orbiloge_mot_de_passe=%s" % PASSWORD,
                            "ORBILOGE_DB_PASSWORD=",
                            PASSWORD,
                            "[autre]",
                            "ORBILOGE_SHOP_HOST=%s" % secret_host])
            # No colour setting in the environment: the file's is used.
            status, output = self.one_pass(color=None)
            check_status, check = self.run_copy(["--check", self.database_argument(self.db)])

        self.assertEqual(status, 0, output)
        reasons = [(1, "hors de la section [orbiloge]"),
                   (5, "réglage inconnu ORBILOGE_SHOP_HOTS"),
                   (6, "ligne sans réglage"),
                   (9, "ORBILOGE_SHOP_HOST en double"),
                   (10, "réglage inconnu"),
                   (12, "ligne sans réglage"),
                   (13, "hors de la section [orbiloge]"),
                   (14, "hors de la section [orbiloge]")]
        lines = ["ERROR: orbiloge.ini ligne %d ignorée : %s\n" % r for r in reasons]
        errors = "".join(RED + line + RESET for line in lines)
        self.assertTrue(output.startswith("Orbiloge 1.001\n" + errors + "En cours...\n" + GREEN +
                                          "INFO:Commande Wix [1042] créée dans Corvala\n"), output)
        self.assertEqual(self.stored_keys(), [KEY])
        # The log, opened from the file's setting, has the errors too.
        with open(self.log, encoding="utf-8") as f:
            log = f.read()
        for line in lines:
            self.assertIn(" " + line, log)
        # And so does the setup check, which counts the file as a point to fix.
        self.assertEqual(check_status, 1, check)
        self.assertTrue(check.startswith("Orbiloge 1.001\n" + "".join(lines)), check)
        self.assertIn("ERROR: fichier de réglages : %s, 8 lignes ignorées (voir plus haut)\n"
                      % self.ini, check)
        for text in (output, log, check):
            self.assertNotIn(PASSWORD, text)
            self.assertNotIn("S3cret", text)

    def test_a_value_not_understood_in_the_file_stops_the_program(self):
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            self.write_ini(["[orbiloge]",
                            "ORBILOGE_SHOP_HOST=%s" % shop.host,
                            "ORBILOGE_PASSES= 1 ",
                            "ORBILOGE_COLOR=jamais",
                            "ORBILOGE_DB_PASSWORD=%s\x07" % PASSWORD])
            # No colour setting in the environment, which would win over the file's.
            status, output = self.one_pass(color=None)
            check_status, check = self.run_copy(["--check", self.database_argument(self.db)],
                                                color=None)
            requests = shop.orders_requests()

        lines = ["ERROR: réglage ORBILOGE_DB_PASSWORD : valeur [****] incomprise, attendu : un "
                 "texte UTF-8 sans caractère de contrôle\n",
                 "ERROR: réglage ORBILOGE_COLOR : valeur [jamais] incomprise, attendu : auto, "
                 "always ou never\n"]
        self.assertEqual(status, 1, output)
        self.assertEqual(output, "Orbiloge 1.001\n" + "".join(lines) + harness.stop_line(1))
        self.assertEqual(self.stored_keys(), [])
        # The check asks the shop once, and counts each as a point to fix.
        self.assertEqual(check_status, 1, check)
        for line in lines:
            self.assertIn("\n" + line, check)
        self.assertIn("ERROR: vérification terminée : 2 points à corriger\n", check)
        self.assertEqual(len(requests), 1)
        self.assertNotIn(PASSWORD, output + check)

    def test_the_check_says_where_each_setting_comes_from(self):
        with ShopServer(body=harness.orders_body([])) as shop:
            self.write_ini(["[orbiloge]",
                            "ORBILOGE_SHOP_HOST=%s" % shop.host,
                            "ORBILOGE_DB_PASSWORD=%s" % PASSWORD])
            status, output = self.run_copy(["--check", self.database_argument(self.db)],
                                           {"ORBILOGE_HTTP_TIMEOUT": "30"}, color="always")

        self.assertEqual(status, 0, output)
        self.assertIn("Réglages :\n" +
                      GREEN + "INFO: fichier de réglages : %s, lu\n" % self.ini + RESET +
                      "ORBILOGE_SHOP_HOST = %s (orbiloge.ini)\n" % shop.host +
                      "ORBILOGE_DB_PASSWORD = **** (orbiloge.ini)\n"
                      "ORBILOGE_HTTP_TIMEOUT = 30 (environnement)\n"
                      "ORBILOGE_COLOR = always (environnement)\n" +
                      GREEN + "INFO: adresse de la boutique : http://%s\n" % shop.host, output)
        self.assertIn(GREEN + "INFO: mot de passe de la base : défini\n", output)
        self.assertNotIn(PASSWORD, output)

    def test_the_check_counts_an_unusable_file_as_a_point_to_fix(self):
        # Without a file: nothing to fix.
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.run_copy(["--check", self.database_argument(self.db)],
                                           {"ORBILOGE_SHOP_HOST": shop.host})
            self.assertEqual(status, 0, output)
            self.assertIn("Réglages :\nfichier de réglages : %s (absent)\n" % self.ini, output)

            # A file that cannot be read (here a folder of that name): said
            # once after the banner, and once by the check.
            os.mkdir(self.ini)
            status, output = self.run_copy(["--check", self.database_argument(self.db)],
                                           {"ORBILOGE_SHOP_HOST": shop.host})
        self.assertEqual(status, 1, output)
        reason = "pas un fichier ordinaire"
        self.assertTrue(output.startswith(
            "Orbiloge 1.001\nERROR: fichier de réglages [%s] illisible : %s\n" % (self.ini, reason)),
            output)
        self.assertIn("ERROR: fichier de réglages : %s illisible : %s\n" % (self.ini, reason), output)
        self.assertIn("ERROR: vérification terminée : 1 point à corriger\n", output)

    def test_a_fifo_in_place_of_the_file_is_refused_without_waiting_on_it(self):
        os.mkfifo(self.ini)
        with ShopServer(body=harness.orders_body([order(1042)])) as shop:
            # Without a writer, a blocking open of the FIFO would never return.
            status, output = self.run_copy([self.database_argument(self.db), "0", "0"],
                                           {"ORBILOGE_SHOP_HOST": shop.host,
                                            "ORBILOGE_PASSES": "1"})
        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith(
            "Orbiloge 1.001\nERROR: fichier de réglages [%s] illisible : pas un fichier "
            "ordinaire\nEn cours...\n" % self.ini), output)
        self.assertEqual(self.stored_keys(), [KEY])


class SettingsFileThroughOdbcTest(harness.ThroughOdbc, SettingsFileTest):
    pass


if __name__ == "__main__":
    unittest.main()
