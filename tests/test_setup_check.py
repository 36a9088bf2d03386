"""The setup check, `orbiloge --check <database>`, with the real program
against a real SQLite box-office database and a shop served on 127.0.0.1."""

import os
import re
import sqlite3
import tempfile
import unittest

import harness
from shop_server import ShopServer

TODAY = "2024-11-15 12:00:00"
PASSWORD = "271828"
ALL_PACKAGES = [("Tarif Normal", 25), ("Tarif Réduit étudiant", 18), ("Tarif Enfant", 12),
                ("Wix RS", 11), ("Wix RS ZVK", 11), ("Wix RS QZW", 11)]
GREEN = "\x1b[92m"
RED = "\x1b[91m"


def ok(text):
    return GREEN + "INFO: " + text + "\n"


def error(text):
    return RED + "ERROR: " + text + "\n"


class SetupCheckTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))

    def check(self, shop_host, database=None, env_extra=None):
        env = {"ORBILOGE_SHOP_HOST": shop_host, "ORBILOGE_DB_PASSWORD": PASSWORD}
        env.update(env_extra or {})
        return harness.run_program(["--check", database or self.db], env_extra=env,
                                   faketime=TODAY, color="always")

    def test_a_good_setup_passes_and_nothing_is_written(self):
        show = harness.add_show(self.db, "2024-11-25 20:30:00", ALL_PACKAGES)
        # Deleted, past, or later than 60 days: not checked, though no
        # package would find a tariff on them.
        harness.add_show(self.db, "2024-11-26 20:30:00", [("Autre", 1)], deleted=True)
        harness.add_show(self.db, "2024-11-10 20:30:00", [("Autre", 1)])
        harness.add_show(self.db, "2025-01-20 20:30:00", [("Autre", 1)])
        with open(self.db, "rb") as f:
            before = f.read()
        body = harness.orders_body([{"number": 1}, {"number": 2}, {"number": 3}])
        with ShopServer(body=body) as shop:
            status, output = self.check(shop.host)
            requests = shop.orders_requests()

        self.assertEqual(status, 0, output)
        self.assertTrue(output.startswith("Orbiloge 1.001\n"), output)
        for line in [
                ok("adresse de la boutique : http://%s" % shop.host),
                ok("mot de passe de la base : défini"),
                ok("base de données : SQLite %s, ouverte en lecture seule" % self.db),
                ok("requête des spectacles : exécutée, ses 53 colonnes existent dans la table show"),
                ok("requête des réservations : exécutée, ses 30 colonnes existent dans la table "
                   "reserve"),
                ok("tailles des colonnes de reserve : non déclarées dans une base SQLite, aucun "
                   "texte n'y est limité"),
                "Spectacle %d du 25/11/2024 à 20H30 :\n" % show,
                ok("  Spectacle Uniquement : tarif 1 [Tarif Normal] à 25.00, "
                   "tarif 2 [Tarif Réduit étudiant] à 18.00"),
                ok("  Repas + Spectacle : tarif 4 [Wix RS] à 11.00"),
                ok("  Formule Tamarou : tarif 5 [Wix RS ZVK] à 11.00"),
                ok("  Formule Ondrelle : tarif 6 [Wix RS QZW] à 11.00"),
                ok("  Enfant - 12 Ans : tarif 1 [Tarif Normal] à 25.00, "
                   "tarif 2 [Tarif Réduit étudiant] à 18.00, tarif 3 [Tarif Enfant] à 12.00"),
                ok("  Enfant - 12 Ans Repas + Spectacle : tarif 3 [Tarif Enfant] à 12.00"),
                ok("boutique : réponse HTTP 200"),
                ok("boutique : document de commandes JSON, 3 commandes"),
                ok("vérification terminée : tout est en ordre")]:
            self.assertIn(line, output)
        self.assertEqual(re.findall(r"^Spectacle \d+ du [^\n]*", output, re.M),
                         ["Spectacle %d du 25/11/2024 à 20H30 :" % show])
        self.assertNotIn(RED, output)
        self.assertNotIn(PASSWORD, output)

        self.assertEqual(len(requests), 1)
        self.assertEqual((requests[0].start, requests[0].end),
                         ("2024-11-14T08:45:42.804Z", "2024-11-15T08:45:42.804Z"))
        self.assertEqual(requests[0].headers.get("User-Agent"), "curl/7.83.1")
        with open(self.db, "rb") as f:
            self.assertEqual(f.read(), before)

    def test_missing_columns_are_named(self):
        connection = sqlite3.connect(self.db)
        connection.executescript(
            "ALTER TABLE reserve DROP COLUMN nprinted;"
            "ALTER TABLE reserve DROP COLUMN paydlist;"
            "ALTER TABLE show DROP COLUMN pname14;")
        connection.close()
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check(shop.host)
        self.assertEqual(status, 1, output)
        self.assertIn(error("requête des spectacles : colonnes absentes de la table show : pname14"),
                      output)
        self.assertIn(error("requête des réservations : colonnes absentes de la table reserve : "
                            "nprinted, paydlist"), output)
        self.assertIn(error("vérification terminée : 3 points à corriger"), output)

    def test_a_package_that_no_tariff_takes_is_named(self):
        # The shop's price text is read without its decimals: 25.50 is never
        # matched, and a meal tariff must cost exactly 11.
        show = harness.add_show(self.db, "2024-12-01 15:00:00",
                                [("Tarif Normal", 25.5), ("Wix RS", 12), ("Wix RS ZVK", 11),
                                 ("Wix RS QZW", 11), ("Tarif Enfant", 10), ("Wix Adulte", 20)])
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check(shop.host)
        self.assertEqual(status, 1, output)
        self.assertIn("Spectacle %d du 01/12/2024 à 15H00 :\n" % show, output)
        self.assertIn(ok("  Spectacle Uniquement : tarif 6 [Wix Adulte] à 20.00"), output)
        self.assertIn(error("  Repas + Spectacle : aucun tarif ne le prend (il faut [Wix RS] à "
                            "11.00)"), output)
        self.assertIn(ok("  Enfant - 12 Ans : tarif 5 [Tarif Enfant] à 10.00"), output)
        self.assertIn(error("vérification terminée : 1 point à corriger"), output)

    def test_two_live_shows_at_one_time_and_seconds_in_a_date_are_errors(self):
        first = harness.add_show(self.db, "2024-12-01 20:30:00", ALL_PACKAGES)
        harness.add_show(self.db, "2024-12-01 20:30:00", ALL_PACKAGES)
        harness.add_show(self.db, "2024-12-02 20:30:15", ALL_PACKAGES)
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check(shop.host)
        self.assertEqual(status, 1, output)
        self.assertEqual(output.count(error("  un autre spectacle a la même date et heure : aucune "
                                            "commande de cette séance ne sera enregistrée")), 2,
                         output)
        self.assertIn(error("  l'heure du spectacle a des secondes (20:30:15) : aucune commande ne "
                            "le trouvera"), output)
        self.assertIn("Spectacle %d du 01/12/2024 à 20H30 :\n" % first, output)

    def test_an_unreachable_shop_fails(self):
        status, output = self.check("127.0.0.1:%d" % harness.free_port())
        self.assertEqual(status, 1, output)
        self.assertRegex(output,
                         r"\x1b\[91mERROR: boutique injoignable : connexion refusée \([^\n]+\)\n")
        self.assertIn(error("vérification terminée : 1 point à corriger"), output)

    def test_an_answer_that_is_not_an_order_document_fails(self):
        with ShopServer(body="<html>maintenance</html>", status=503,
                        content_type="text/html") as shop:
            status, output = self.check(shop.host)
        self.assertEqual(status, 1, output)
        self.assertIn(error("boutique : réponse HTTP 503"), output)
        # One fault, counted once: the body of a failed answer is said, not counted.
        self.assertIn("boutique : la réponse n'est pas un document de commandes JSON (un objet "
                      "avec un tableau \"items\")\n", output)
        self.assertNotIn("ERROR: boutique : la réponse n'est pas", output)
        self.assertIn(error("vérification terminée : 1 point à corriger"), output)

    def test_one_fault_of_the_shop_is_one_point_to_fix(self):
        refusal = ("la boutique refuse l'accès (HTTP %d) pour la fenêtre 2024-11-14T08:45:42.804Z "
                   ": vérifiez le nom et le mot de passe dans ORBILOGE_SHOP_HOST")
        # (the shop setting from the shop's address, HTTP status of the shop, the
        # line it gives, a line it must not give)
        cases = [(lambda host: "", 200,
                  "boutique non interrogée : son adresse manque (ORBILOGE_SHOP_HOST)\n",
                  "ERROR: boutique non interrogée"),
                 (lambda host: "ftp://" + host, 200,
                  "boutique non interrogée : son adresse n'est pas en http:// ou https:// "
                  "(ORBILOGE_SHOP_HOST)\n",
                  "ERROR: boutique non interrogée"),
                 (lambda host: host, 401, error(refusal % 401), "réponse HTTP"),
                 (lambda host: host, 403, error(refusal % 403), "réponse HTTP")]
        for setting, http_status, line, absent in cases:
            with self.subTest(line=line):
                with ShopServer(body="<html>Unauthorized</html>", status=http_status,
                                content_type="text/html") as shop:
                    status, output = self.check(setting(shop.host))
                    asked = len(shop.orders_requests())
                self.assertEqual(status, 1, output)
                self.assertIn(line, output)
                self.assertNotIn(absent, output)
                self.assertIn(error("vérification terminée : 1 point à corriger"), output)
                self.assertEqual(asked, 1 if http_status != 200 else 0, output)

    def test_missing_settings_and_database_are_reported_without_secrets(self):
        # The connection string carries a password of its own.
        status, output = harness.run_program(
            ["--check", "odbc:DRIVER=/nonexistent/driver.so;DATABASE=x;PWD=hunter2"],
            env_extra={"ORBILOGE_DB_PASSWORD": PASSWORD}, faketime=TODAY, color="always")
        self.assertEqual(status, 1, output)
        self.assertIn(error("adresse de la boutique : absente, le réglage ORBILOGE_SHOP_HOST "
                            "n'est pas donné"), output)
        self.assertIn(RED + "ERROR: base de données [connexion ODBC] impossible à ouvrir : ", output)
        # The missing address counts once, among the settings.
        self.assertIn(error("vérification terminée : 2 points à corriger"), output)
        self.assertNotIn("hunter2", output)
        self.assertNotIn(PASSWORD, output)

    def test_the_shop_address_is_shown_without_user_name_and_password(self):
        log = os.path.join(self.directory.name, "orbiloge.log")
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check("alice:s3cret@" + shop.host,
                                        env_extra={"ORBILOGE_LOG_FILE": log})
            requests = shop.orders_requests()
            # https on a plain http shop: the library's error, with the
            # address in it, is printed without them too.
            failed_status, failed_output = self.check("https://alice:s3cret@%s/" % shop.host,
                                                      env_extra={"ORBILOGE_LOG_FILE": log})
        self.assertEqual(status, 0, output)
        self.assertIn(ok("adresse de la boutique : http://%s" % shop.host), output)
        self.assertEqual(len(requests), 1)
        self.assertIn("Authorization", requests[0].headers)
        self.assertEqual(failed_status, 1, failed_output)
        self.assertIn(ok("adresse de la boutique : https://%s" % shop.host), failed_output)
        self.assertIn(RED + "ERROR: boutique injoignable : ", failed_output)
        with open(log, encoding="utf-8") as f:
            logged = f.read()
        self.assertEqual(logged.count("Vérification de l'installation\n"), 2, logged)
        for text in (output, failed_output, logged):
            self.assertNotIn("alice", text)
            self.assertNotIn("s3cret", text)

    def test_an_address_of_another_scheme_is_refused_without_asking(self):
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check("ftp://alice:s3cret@" + shop.host)
            requests = shop.requests
        self.assertEqual(status, 1, output)
        self.assertIn(error("le réglage ORBILOGE_SHOP_HOST n'accepte que http:// ou https:// : "
                            "[ftp://%s]" % shop.host), output)
        self.assertIn("boutique non interrogée : son adresse n'est pas en http:// ou https:// "
                      "(ORBILOGE_SHOP_HOST)\n", output)
        self.assertIn(ok("base de données : SQLite %s, ouverte en lecture seule" % self.db), output)
        self.assertNotIn("s3cret", output)
        self.assertNotIn("alice", output)
        self.assertEqual(requests, [])

    def test_without_a_password_says_so(self):
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = self.check(shop.host, env_extra={"ORBILOGE_DB_PASSWORD": None})
        self.assertEqual(status, 0, output)
        self.assertIn(ok("mot de passe de la base : non défini"), output)

    def test_check_without_a_database_prints_the_usage(self):
        status, output = harness.run_program(["--check"], faketime=TODAY)
        self.assertEqual(status, 255, output)
        self.assertIn("Usage:\n", output)
        self.assertNotIn("Vérification", output)


class OdbcColumnSizesCheckTest(harness.ThroughOdbc, unittest.TestCase):
    """The sizes that reserve's text columns declare, read through ODBC."""

    def test_columns_too_short_for_what_the_import_writes_are_named(self):
        directory = tempfile.TemporaryDirectory()
        self.addCleanup(directory.cleanup)
        db = harness.make_db(
            os.path.join(directory.name, "corvala.db"),
            reserve_types={"lastname": "VARCHAR(20)", "firstname": "VARCHAR(30)",
                           "extranalcreated": "VARCHAR(50)", "printedlist": "VARCHAR(255)",
                           "paydlist": "VARCHAR(11)"})
        with ShopServer(body=harness.orders_body([])) as shop:
            status, output = harness.run_program(
                ["--check", self.database_argument(db)],
                env_extra={"ORBILOGE_SHOP_HOST": shop.host}, faketime=TODAY, color="always")
        self.assertEqual(status, 1, output)
        for line in [
                ok("tailles des colonnes texte de reserve : lastname 20, firstname 30, "
                   "extranalcreated 50, printedlist 255, paydlist 11, prepaydlist sans limite"),
                error("colonne reserve.lastname : 20 caractères, moins que les 30 que le "
                      "programme y écrit : une commande au texte plus long sera laissée de côté"),
                "\x1b[93mWARNING: colonne reserve.extranalcreated : 50 caractères : une adresse "
                "e-mail de plus de 34 caractères y sera raccourcie\n",
                "\x1b[93mWARNING: colonne reserve.printedlist : 255 caractères, soit 128 places "
                "au plus : une réservation plus grande sera laissée de côté, à saisir à la main\n",
                error("colonne reserve.paydlist : 11 caractères, soit 6 places au plus : une "
                      "réservation plus grande sera laissée de côté, à saisir à la main"),
                error("vérification terminée : 2 points à corriger")]:
            self.assertIn(line, output)
        self.assertNotIn("reserve.firstname", output)
        self.assertNotIn("reserve.prepaydlist", output)


def warning(text):
    return "\x1b[93mWARNING: " + text + "\n"


WRITE_HOLDS = ok("essai d'écriture dans reserve : relu à l'identique, puis annulé")


class WriteTestCases:
    """The check's write test on a real database, named to the program by
    database_argument(path): the classes at the end mix in
    harness.ThroughSqlite or harness.ThroughOdbc."""

    def setUp(self):
        super().setUp()
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)

    def make_db(self, reserve_types=None, sql=""):
        # A file of its own for each database a test makes.
        db = tempfile.mktemp(suffix=".db", dir=self.directory.name)
        harness.make_db(db, reserve_types)
        harness.add_reserve(db, extranalcreated="1042 [jean@exemple.fr]", showid=1)
        connection = sqlite3.connect(db)
        connection.executescript(sql)
        connection.close()
        return db

    def check(self, db, env_extra=None):
        with ShopServer(body=harness.orders_body([])) as shop:
            env = {"ORBILOGE_SHOP_HOST": shop.host}
            env.update(env_extra or {})
            return harness.run_program(["--check", self.database_argument(db)],
                                       env_extra=env, faketime=TODAY, color="always")

    def assert_nothing_left(self, db, before):
        with open(db, "rb") as f:
            self.assertEqual(f.read(), before)
        self.assertEqual([row["extranalcreated"] for row in harness.reserve_rows(db)],
                         ["1042 [jean@exemple.fr]"])

    def run_on_a_coming_show(self, reserve_types=None, sql="", env_extra=None):
        db = self.make_db(reserve_types, sql)
        harness.add_show(db, "2024-11-25 20:30:00", ALL_PACKAGES)
        with open(db, "rb") as f:
            before = f.read()
        status, output = self.check(db, env_extra)
        self.assert_nothing_left(db, before)
        return status, output

    def test_the_import_row_is_written_read_back_and_rolled_back(self):
        status, output = self.run_on_a_coming_show()
        self.assertIn("Essai d'écriture :\n" + WRITE_HOLDS, output)
        self.assertIn(ok("vérification terminée : tout est en ordre"), output)
        self.assertNotIn(RED, output)
        self.assertEqual(status, 0, output)

    def test_a_column_read_back_otherwise_is_named(self):
        # A trigger changes two columns as the row is stored, as a driver
        # that loses accents or cents would.
        status, output = self.run_on_a_coming_show(sql=(
            "CREATE TRIGGER recode AFTER INSERT ON reserve BEGIN"
            " UPDATE reserve SET lastname = 'H?l?ne Essai-Orbiloge M?ller', payed = 50.7"
            " WHERE id = NEW.id; END;"))
        self.assertIn(error("essai d'écriture : colonne lastname relue [H?l?ne Essai-Orbiloge "
                            "M?ller] au lieu de [Hélène Essai-Orbiloge Müller]"), output)
        self.assertIn(error("essai d'écriture : colonne payed relue [50.70] au lieu de [50.75]"),
                      output)
        self.assertNotIn("relu à l'identique", output)
        self.assertIn(error("vérification terminée : 2 points à corriger"), output)
        self.assertEqual(status, 1, output)

    def test_a_reserve_that_refuses_inserts_is_a_point_to_fix(self):
        status, output = self.run_on_a_coming_show(sql=(
            "CREATE TRIGGER refuse BEFORE INSERT ON reserve BEGIN"
            " SELECT RAISE(ABORT, 'reserve closed to inserts'); END;"))
        self.assertRegex(output, re.escape(RED) + r"ERROR: essai d'écriture refusé : [^\n]*"
                         r"reserve closed to inserts[^\n]*\n")
        self.assertNotIn("relu à l'identique", output)
        self.assertIn(error("vérification terminée : 1 point à corriger"), output)
        self.assertEqual(status, 1, output)

    def test_a_key_column_too_short_for_the_email_takes_it_shortened(self):
        status, output = self.run_on_a_coming_show(
            reserve_types={"extranalcreated": "VARCHAR(20)"})
        self.assertIn(WRITE_HOLDS, output)
        self.assertEqual(status, 0, output)

    def test_a_dry_run_or_no_coming_show_writes_nothing(self):
        status, output = self.run_on_a_coming_show(env_extra={"ORBILOGE_DRY_RUN": "1"})
        self.assertIn(warning("essai d'écriture non fait : ORBILOGE_DRY_RUN est à 1, rien n'est "
                              "écrit"), output)
        self.assertEqual(status, 0, output)
        db = self.make_db()
        harness.add_show(db, "2024-11-10 20:30:00", ALL_PACKAGES)  # past
        with open(db, "rb") as f:
            before = f.read()
        status, output = self.check(db)
        self.assertIn(warning("essai d'écriture non fait : aucun spectacle dans les 60 prochains "
                              "jours que la requête des spectacles trouve seul à sa date"), output)
        self.assertEqual(status, 0, output)
        self.assert_nothing_left(db, before)


class SqliteWriteTest(harness.ThroughSqlite, WriteTestCases, unittest.TestCase):
    pass


class OdbcWriteTest(harness.ThroughOdbc, WriteTestCases, unittest.TestCase):
    def test_a_key_column_too_short_for_the_email_takes_it_shortened(self):
        super().test_a_key_column_too_short_for_the_email_takes_it_shortened()
        # The SQLite ODBC driver declares the size, and the e-mail is
        # shortened as the import shortens it.
        status, output = self.run_on_a_coming_show(
            reserve_types={"extranalcreated": "VARCHAR(20)"})
        self.assertIn(warning("commande Wix [0] : adresse e-mail raccourcie dans la clé pour "
                              "tenir dans la colonne extranalcreated (20 caractères au plus)"),
                      output)


if __name__ == "__main__":
    unittest.main()
