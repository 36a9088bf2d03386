#!/usr/bin/env python3
"""Checks the shape rules of the source tree.

- Layers only point down: platform/ < feed/ < import/ < driver/. A file may
  include headers of its own layer and of the layers below it, never above.
- Outside tests, no source file is longer than 500 lines and no function body
  longer than 60 lines.

Exits 1 and lists every breach, so that CTest fails on the first one added.
With --layers, checks only the first rule.
"""
import os
import re
import sys

LAYERS = ["platform", "feed", "import", "driver"]
# What sits beside the layers may use any of them.
TOP = {"bench": 4, "fuzz": 4}
MAX_FILE_LINES = 500
MAX_FUNCTION_LINES = 60
SOURCE = re.compile(r"\.(cc|h|cpp|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')


def is_test(path):
    name = os.path.basename(path)
    return (name.endswith("_test.cc") or name.startswith("test_") or
            name in ("test_fakes.h", "fake_box_office_db.h"))


def rank(folder):
    if folder in LAYERS:
        return LAYERS.index(folder)
    return TOP.get(folder)


def strip_code(text):
    """The text with comments, strings and character literals blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i-1].isalnum() or text[i-1] == '_')):
            m = re.match(r'R"([^(]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i-1].isalnum():  # digit separator
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def long_functions(text):
    """(first line, line count) of each function body over the limit."""
    code = strip_code(text)
    found = []
    stack = []  # (kind, start line)
    head = ""
    line = 1
    for c in code:
        if c == "\n":
            line += 1
            head += " "
        elif c == "{":
            h = head.strip()
            parent = stack[-1][0] if stack else "scope"
            if parent != "scope":
                kind = "inner"
            elif re.search(r"\b(namespace|struct|class|union|enum)\b[^()]*$", h) or h.startswith("extern"):
                kind = "scope"
            elif h.endswith(")") or re.search(r"\)\s*(const|noexcept|override|final|->.*|:.*)?\s*$", h):
                kind = "function"
            else:
                kind = "inner"
            stack.append((kind, line))
            head = ""
        elif c == "}":
            if stack:
                kind, start = stack.pop()
                if kind == "function" and line - start + 1 > MAX_FUNCTION_LINES:
                    found.append((start, line - start + 1))
            head = ""
        elif c == ";":
            head = ""
        else:
            head += c
    return found


def main(argv):
    layers_only = "--layers" in argv[1:]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    problems = []
    for folder in LAYERS + list(TOP):
        base = os.path.join(root, folder)
        for dirpath, _, files in os.walk(base):
            for name in sorted(files):
                if not SOURCE.search(name):
                    continue
                path = os.path.join(dirpath, name)
                shown = os.path.relpath(path, root)
                with open(path, encoding="utf-8") as f:
                    text = f.read()
                own = rank(folder)
                for number, row in enumerate(text.splitlines(), 1):
                    m = INCLUDE.match(row)
                    if not m:
                        continue
                    target = m.group(1).split("/")[0]
                    other = rank(target)
                    if other is not None and other > own:
                        problems.append(f"{shown}:{number}: includes {m.group(1)}, a layer above {folder}/")
                if layers_only or is_test(path):
                    continue
                count = text.count("\n")
                if count > MAX_FILE_LINES:
                    problems.append(f"{shown}: {count} lines (at most {MAX_FILE_LINES})")
                for start, length in long_functions(text):
                    problems.append(f"{shown}:{start}: function of {length} lines (at most {MAX_FUNCTION_LINES})")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
