#!/usr/bin/env python3
"""The layout check fails on every spelling of an include that points up.

Each case plants one file in a scratch tree of the four layers and runs the
check on that tree: the real tree's own check (layout.check) only shows that
the tree passes, not that a breach would be seen.
"""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layout.py")

# (planted file, its text, a piece of the expected report, or None when the
# tree must pass)
CASES = [
    ("import/a.cc", '#include "driver/settings.h"\n', "a layer above import/"),
    ("import/a.cc", '#include "../driver/settings.h"\n', "a layer above import/"),
    ("import/a.cc", '#include <driver/settings.h>\n', "a layer above import/"),
    ("import/a.cc", '#  include   <driver/settings.h>\n', "a layer above import/"),
    ("import/sub/a.cc", '#include "../../driver/settings.h"\n', "a layer above import/"),
    ("feed/a.h", '#include "../import/grouping.h"\n', "a layer above feed/"),
    ("import/a.cc", '#include "tests/helper.h"\n', "in tests/, a folder the layout check does not know"),
    ("import/a.cc", '#include <tests/helper.h>\n', "in tests/, a folder the layout check does not know"),
    ("import/a.cc", '#include "../../outside.h"\n', "outside the project"),
    ("import/a.cc", '#include "platform/db/engine.h"\n', "private to platform/db/"),
    ("import/a.cc", '#include "../platform/db/engine.h"\n', "private to platform/db/"),
    # The engines', libcurl's and the JSON library's headers above platform/.
    ("import/a.cc", '#include <sqlite3.h>\n', "a library header that only platform/ may include"),
    ("driver/a.h", '#include <sql.h>\n', "a library header that only platform/ may include"),
    ("feed/a.cc", '#include <sqlext.h>\n', "a library header that only platform/ may include"),
    ("feed/a.cc", '#include <curl/curl.h>\n', "a library header that only platform/ may include"),
    ("import/a.cc", '#include "nlohmann/json.hpp"\n',
     "a library header that only platform/ may include"),
    # What must pass: down the layers, beside the file, the private folder
    # from inside, system headers whatever their spelling, and the library
    # headers where they are wrapped, built or checked.
    ("driver/a.cc", '#include "import/grouping.h"\n#include "../feed/orders.h"\n', None),
    ("import/a.cc", '#include "grouping.h"\n', None),
    ("platform/db/b.cc", '#include "platform/db/engine.h"\n#include "engine.h"\n', None),
    ("import/a.cc", '#include <sys/stat.h>\n#include <vector>\n#include <windows.h>\n', None),
    ("platform/db/b.cc", '#include <sqlite3.h>\n#include <sql.h>\n#include <sqlext.h>\n', None),
    ("platform/a.cc", '#include <curl/curl.h>\n#include <nlohmann/json.hpp>\n', None),
    ("bench/a.cc", '#include <sqlite3.h>\n#include <nlohmann/json.hpp>\n', None),
    ("fuzz/a.cc", '#include <nlohmann/json.hpp>\n', None),
    ("import/a_test.cc", '#include <sqlite3.h>\n', None),
]

BASE = {
    "platform/text.h": "",
    "platform/db/engine.h": "",
    "feed/orders.h": "",
    "import/grouping.h": "",
    "driver/settings.h": "",
    "tests/helper.h": "",
}


def plant(root, files):
    for name, text in files.items():
        path = os.path.join(root, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


class PlantedIncludes(unittest.TestCase):
    def run_check(self, files, *flags):
        with tempfile.TemporaryDirectory() as scratch:
            root = os.path.join(scratch, "tree")
            plant(root, {**BASE, **files})
            done = subprocess.run([sys.executable, CHECK, "--root", root, *flags],
                                  capture_output=True, text=True, timeout=60)
            return done.returncode, done.stdout

    def test_each_spelling(self):
        for name, text, expected in CASES:
            with self.subTest(name=name, text=text):
                code, out = self.run_check({name: text})
                if expected is None:
                    self.assertEqual((code, out), (0, ""))
                else:
                    self.assertEqual(code, 1, out)
                    self.assertIn(expected, out)
                    self.assertIn(name, out)

    def test_a_cycle_inside_a_folder_fails(self):
        code, out = self.run_check({
            "platform/a.h": '#include "platform/b.h"\n',
            "platform/b.cc": '#include "platform/a.h"\n',
            "platform/b.h": "",
            "feed/c.h": '#include "platform/a.h"\n',
        })
        self.assertEqual(code, 1)
        self.assertEqual(out.strip(), "platform/: include cycle a -> b -> a")
        # The same units without the way back pass.
        code, out = self.run_check({
            "platform/a.h": '#include "platform/b.h"\n',
            "platform/b.cc": "",
            "platform/b.h": "",
            "feed/c.h": '#include "platform/a.h"\n',
        })
        self.assertEqual((code, out), (0, ""))

    def test_long_file_and_function(self):
        body = "void f() {\n" + "  x();\n" * 61 + "}\n"
        code, out = self.run_check({"feed/long.cc": body + "\n" * 450})
        self.assertEqual(code, 1)
        self.assertIn("feed/long.cc:1: function of 63 lines", out)
        self.assertIn("feed/long.cc: 513 lines", out)


if __name__ == "__main__":
    unittest.main()
