"""The warning for an answer that holds fewer orders than its "totalCount"
says (the shop function answers one page), with the real program against a
shop on 127.0.0.1 and a real SQLite database."""

import json
import os
import tempfile
import unittest

import harness
from shop_server import ShopServer
from test_import import (FIRST_WINDOW, OCTOBER_12, SECOND_WINDOW, TODAY, created_line,
                         line_item, order, summary)

YELLOW = "\x1b[93m"
RESET = "\x1b[0m"


def paging_warning(start, received, total):
    return ("WARNING: réponse Wix incomplète pour la fenêtre %s : %d commandes reçues sur %d\n"
            % (start, received, total))


def page(items, total_count):
    """The first page of an answer of `total_count` orders."""
    return json.dumps({"items": items, "totalCount": total_count, "totalPages": 3,
                       "currentPage": 0, "pageSize": len(items), "length": len(items)},
                      ensure_ascii=False)


class PagingTest(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.addCleanup(self.directory.cleanup)
        self.db = harness.make_db(os.path.join(self.directory.name, "corvala.db"))
        harness.add_show(self.db, "2025-10-12 20:30:00", [("Tarif Normal", 30.0)])

    def run_pass(self, first_body, second_body, database=None, color="never"):
        """One pass with 1 day back: two windows, answered with the two
        bodies; gives the output."""
        def respond(request):
            return 200, first_body if request.start == FIRST_WINDOW else second_body

        with ShopServer(respond=respond) as shop:
            status, output = harness.run_program(
                [database or self.db, "1", "0"],
                env_extra={"ORBILOGE_SHOP_HOST": shop.host, "ORBILOGE_PASSES": 1},
                faketime=TODAY, color=color)
        self.assertEqual(status, 0, output)
        # One request per window: no further page is asked for.
        self.assertEqual([r.start for r in shop.orders_requests()],
                         [FIRST_WINDOW, SECOND_WINDOW], output)
        return output

    def test_warning_follows_the_summary_of_the_short_window(self):
        items = [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)]),
                 order(1043, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 1)],
                       status="PENDING")]
        output = self.run_pass(page(items, 150), page([], 0), color="always")
        self.assertTrue(output.endswith(
            "En cours...\n"
            + "\x1b[92m" + created_line(1042) + RESET
            + summary(FIRST_WINDOW, 2, 1, 0)
            + YELLOW + paging_warning(FIRST_WINDOW, 2, 150) + RESET
            + summary(SECOND_WINDOW, 0, 0, 0)
            + "FAIT : attente\n" + harness.stop_line(0)), output)
        # The orders that came are imported as always.
        self.assertEqual([r["extranalcreated"] for r in harness.reserve_rows(self.db)],
                         ["1042 [jean@exemple.fr]"])

    def test_answer_without_items(self):
        output = self.run_pass('{"totalCount": 4, "totalPages": 1}', harness.orders_body([]))
        # The error about the answer's shape comes between the two.
        self.assertIn(summary(FIRST_WINDOW, 4294967295, 0, 0)
                      + "ERROR: réponse Wix illisible pour la fenêtre %s : HTTP 200, "
                        'liste "items" absente\n' % FIRST_WINDOW
                      + paging_warning(FIRST_WINDOW, 0, 4)
                      + summary(SECOND_WINDOW, 0, 0, 0), output)
        self.assertEqual(output.count("WARNING"), 1, output)

    def test_no_warning_for_a_whole_answer(self):
        items = [order(1042, [line_item(OCTOBER_12, "Spectacle Uniquement", 30, 2)],
                       status="PENDING")]
        # As many as said, more than said, and nothing said.
        bodies = [page(items, 1), page(items, 0),
                  json.dumps({"items": items}, ensure_ascii=False)]
        for body in bodies:
            with self.subTest(body=body[:40]):
                output = self.run_pass(body, page([], 0))
                self.assertIn(summary(FIRST_WINDOW, 1, 0, 0), output)
                self.assertNotIn("WARNING", output)

    def test_no_warning_after_a_system_error(self):
        broken = harness.not_a_database(os.path.join(self.directory.name, "broken.db"))
        output = self.run_pass(page([], 40), page([], 40), database=broken)
        self.assertEqual(output.count("SYSTEM ERROR["), 2, output)
        self.assertNotIn("INFO[", output)
        self.assertNotIn("WARNING", output)


if __name__ == "__main__":
    unittest.main()
