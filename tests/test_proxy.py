"""ORBILOGE_PROXY: the shop asked through a logging proxy on 127.0.0.1, the
setting given in the environment or in orbiloge.ini beside a copy of the
program, a password refused over plain http, and what the setup check says
of the proxy."""

import os
import tempfile
import unittest

import harness
from proxy_server import ProxyServer
from shop_server import ORDERS_PATH, ShopServer

NOW = "2024-11-12 18:00:05"
KEY = "1042 [jean@exemple.fr]"
# A tariff for every package, so that the setup check finds nothing else.
ALL_PACKAGES = [("Tarif Normal", 30), ("Tarif Enfant", 12), ("Wix RS", 11), ("Wix RS ZVK", 11),
                ("Wix RS QZW", 11)]
# libcurl's own variables, which the caller's environment may hold.
NO_PROXY_VARIABLES = {name: None for name in (
    "http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
    "no_proxy", "NO_PROXY")}
# A documentation address (TEST-NET-1): refused before anything is sent.
FAR_PROXY = "192.0.2.1:3128"


class ProxyTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.program, self.ini = harness.program_copy(self.directory.name)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        harness.add_show(self.db, "2024-12-12 20:30:00", ALL_PACKAGES)

    def run_copy(self, args, env_extra, ini_lines=()):
        with open(self.ini, "w", encoding="utf-8") as f:
            f.write("".join(line + "\n" for line in ["[orbiloge]"] + list(ini_lines)))
        env = dict(NO_PROXY_VARIABLES, **env_extra)
        return harness.run_program(args, env_extra=env, faketime=NOW, program=self.program)

    def shop(self):
        order = harness.paid_order(1042, [harness.line_item("Le 12 Décembre à 20H30")])
        return ShopServer(body=harness.orders_body([order]))

    def test_the_shop_is_asked_through_the_proxy_of_the_setting(self):
        for where in ("environment", "orbiloge.ini", "libcurl's variable"):
            with self.subTest(where), self.shop() as shop, ProxyServer() as proxy:
                db = harness.make_db(os.path.join(self.directory.name, "%s.db" % len(where)))
                harness.add_show(db, "2024-12-12 20:30:00", ALL_PACKAGES)
                env = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1"}
                ini = []
                if where == "environment":
                    env["ORBILOGE_PROXY"] = proxy.url
                elif where == "orbiloge.ini":
                    ini = ["ORBILOGE_PROXY = %s" % proxy.url]
                else:
                    # Without the setting, as it always was.
                    env["http_proxy"] = proxy.url
                status, output = self.run_copy([db, "0", "0"], env, ini)
                self.assertEqual(status, 0, output)
                self.assertIn("INFO:Commande Wix [1042] créée dans Corvala\n", output)
                self.assertEqual(proxy.logged(), [
                    "http://%s%s?startdate=2024-11-12T08:45:42.804Z&enddate=2024-11-12T08:45:42.804Z"
                    % (shop.host, ORDERS_PATH)])
                self.assertEqual(len(shop.orders_requests()), 1)
                self.assertEqual([row["extranalcreated"] for row in harness.reserve_rows(db)],
                                 [KEY])

    def test_a_password_over_plain_http_is_refused_and_never_shown(self):
        line = ("ERROR: réglage ORBILOGE_PROXY : valeur [http://jean:****@%s] incomprise, "
                "attendu : https:// devant un nom et un mot de passe, qui partiraient en clair "
                "en http://\n" % FAR_PROXY)
        with self.shop() as shop:
            for where in ("environment", "orbiloge.ini"):
                with self.subTest(where):
                    value = "http://jean:S3cret@%s" % FAR_PROXY
                    env = {"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": "1"}
                    ini = []
                    if where == "environment":
                        env["ORBILOGE_PROXY"] = value
                    else:
                        ini = ["ORBILOGE_PROXY=" + value]
                    status, output = self.run_copy([self.db, "0", "0"], env, ini)
                    self.assertEqual(status, 1, output)
                    self.assertEqual(output, "Orbiloge 1.001\n" + line + harness.stop_line(1))
                    status, check = self.run_copy(["--check", self.db], env, ini)
                    self.assertEqual(status, 1, check)
                    self.assertIn(line, check)
                    self.assertIn("boutique non interrogée : la valeur de ORBILOGE_PROXY est "
                                  "refusée\n", check)
                    self.assertIn("ORBILOGE_PROXY = http://jean:****@%s (%s)\n"
                                  % (FAR_PROXY, "environnement" if where == "environment"
                                     else "orbiloge.ini"), check)
                    self.assertNotIn("S3cret", output + check)
            self.assertEqual(shop.orders_requests(), [])

    def test_the_check_says_what_the_proxy_answers(self):
        dead = "http://127.0.0.1:%d" % harness.free_port()
        with self.shop() as shop, ProxyServer(credentials="jean:S3cret") as proxy:
            with_password = "http://jean:S3cret@127.0.0.1:%d" % proxy.port
            cases = [
                # To this machine a password may go over http, as for the shop.
                (with_password, 0, ["ORBILOGE_PROXY = http://jean:****@127.0.0.1:%d "
                                    "(environnement)" % proxy.port,
                                    "INFO: boutique : réponse HTTP 200",
                                    "INFO: vérification terminée : tout est en ordre"]),
                (proxy.url, 1, ["ORBILOGE_PROXY = %s (environnement)" % proxy.url,
                                "ERROR: boutique : réponse HTTP 407",
                                "ERROR: vérification terminée : 1 point à corriger"]),
                # An https shop is reached through a tunnel the proxy refuses.
                (proxy.url, 1, ["ERROR: boutique injoignable : CONNECT tunnel failed, response 407",
                                "ERROR: vérification terminée : 1 point à corriger"], "https://"),
                (dead, 1, ["ORBILOGE_PROXY = %s (environnement)" % dead,
                           "ERROR: vérification terminée : 1 point à corriger"]),
            ]
            for value, expected, lines, *scheme in cases:
                with self.subTest(value=value, scheme=scheme):
                    status, output = self.run_copy(
                        ["--check", self.db],
                        {"ORBILOGE_SHOP_HOST": "".join(scheme) + shop.host,
                         "ORBILOGE_PROXY": value})
                    self.assertEqual(status, expected, output)
                    for line in lines:
                        self.assertIn(line + "\n", output)
                    self.assertNotIn("S3cret", output)
            self.assertEqual(len(proxy.logged()), 3)
            self.assertEqual(proxy.logged()[2], shop.host)
        self.assertRegex(output, r"\nERROR: boutique injoignable : connexion refusée \([^\n]*"
                                 r"127\.0\.0\.1[^\n]*\)\n")
        # Only the proxy that accepted passed the request on.
        self.assertEqual(len(shop.orders_requests()), 1)


if __name__ == "__main__":
    unittest.main()
