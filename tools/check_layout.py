#!/usr/bin/env python3
"""Checks the shape rules of the source tree.

- Layers only point down: platform/ < feed/ < import/ < driver/. A file may
  include headers of its own layer and of the layers below it, never above.
  Every spelling counts: a quoted include is resolved as the compiler does,
  against the including file's folder and then the include root (so
  "../driver/x.h" is seen), and an angled include whose first part names a
  folder of the project (<driver/x.h>) is resolved against the root; other
  angled includes are system headers. An include that lands in a folder of
  the project the check does not know, or outside the project, is a breach.
- A folder's private headers (platform/db/) are included from inside it only.
- The third-party libraries' headers (the database engines', libcurl's and
  the JSON library's) are included in platform/ only, where each is wrapped
  behind the program's own interfaces; bench/, fuzz/ and tests may include
  them too, to build or read what they check.
- No two units (a header and its sources, by stem) of one folder include
  each other, directly or through others: each such cycle is a breach.
- Outside tests, no source file is longer than 500 lines and no function body
  longer than 60 lines.

Exits 1 and lists every breach, so that CTest fails on the first one added.
With --layers, checks only the include rules. --root DIR checks another tree
(the check's own test plants breaches in a scratch tree).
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
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Folders whose headers only their own files may include.
PRIVATE = ["platform/db"]
# The third-party headers, by name or by folder, and where they may be
# included.
LIBRARY_HEADERS = {"sqlite3.h", "sqlite3ext.h", "sql.h", "sqlext.h", "sqltypes.h", "sqlucode.h",
                   "odbcinst.h"}
LIBRARY_FOLDERS = ("curl/", "nlohmann/")
LIBRARY_USERS = {"platform", "bench", "fuzz"}


def is_test(path):
    name = os.path.basename(path)
    return (name.endswith("_test.cc") or name.startswith("test_") or
            name in ("test_fakes.h", "fake_box_office_db.h"))


def is_library_header(spelled):
    return spelled in LIBRARY_HEADERS or spelled.startswith(LIBRARY_FOLDERS)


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


def project_folders(root):
    return {name for name in os.listdir(root)
            if os.path.isdir(os.path.join(root, name)) and not name.startswith(".")}


def resolve(root, path, kind, spelled, folders):
    """The included file as a path relative to root, or None for a system header.

    A quoted name is looked up beside the including file first, then at the
    include root, as the compiler does; a name found in neither place is taken
    at the root, where a project header would have to be.
    """
    if kind == "<":
        if spelled.split("/")[0] not in folders:
            return None
        candidates = [os.path.join(root, spelled)]
    else:
        candidates = [os.path.join(os.path.dirname(path), spelled), os.path.join(root, spelled)]
    found = next((c for c in candidates if os.path.isfile(c)), candidates[-1])
    return os.path.relpath(os.path.normpath(found), root).replace(os.sep, "/")


def include_problems(root, path, text, folders):
    """The breaches of the include rules by one file, and the project files it includes."""
    shown = os.path.relpath(path, root).replace(os.sep, "/")
    folder = shown.split("/")[0]
    own = rank(folder)
    problems, targets = [], []
    for number, row in enumerate(text.splitlines(), 1):
        m = INCLUDE.match(row)
        if not m:
            continue
        spelled = m.group(2)
        if is_library_header(spelled):
            if folder not in LIBRARY_USERS and not is_test(path):
                problems.append(f"{shown}:{number}: includes {spelled}, "
                                f"a library header that only platform/ may include")
            continue
        target = resolve(root, path, m.group(1), spelled, folders)
        if target is None:
            continue
        where = f"{shown}:{number}: includes {spelled}"
        top = target.split("/")[0]
        if target.startswith("../"):
            problems.append(f"{where}, outside the project")
            continue
        if rank(top) is None:
            problems.append(f"{where}, in {top}/, a folder the layout check does not know")
            continue
        if rank(top) > own:
            problems.append(f"{where}, a layer above {folder}/")
        for private in PRIVATE:
            if target.startswith(private + "/") and not shown.startswith(private + "/"):
                problems.append(f"{where}, private to {private}/")
        targets.append(target)
    return problems, targets


def unit_of(path):
    """The unit of a file: its folder and stem (env.h and env.cc are unit env)."""
    folder, name = os.path.split(path)
    return folder, os.path.splitext(name)[0]


def include_cycles(edges):
    """Each cycle of units inside one folder, as 'folder/: a -> b -> a'."""
    graph = {}
    for source, target in edges:
        a, b = unit_of(source), unit_of(target)
        if a[0] == b[0] and a != b:
            graph.setdefault(a, set()).add(b)
    cycles, seen = [], set()
    for start in sorted(graph):
        # The shortest way back to start, by a breadth-first walk.
        back = {start: None}
        queue, closing = [start], None
        while queue and closing is None:
            node = queue.pop(0)
            for nxt in sorted(graph.get(node, ())):
                if nxt == start:
                    closing = node
                    break
                if nxt not in back:
                    back[nxt] = node
                    queue.append(nxt)
        if closing is None:
            continue
        ring = [closing]
        while back[ring[-1]] is not None:
            ring.append(back[ring[-1]])
        ring.reverse()
        if frozenset(ring) in seen:
            continue
        seen.add(frozenset(ring))
        names = [stem for _, stem in ring] + [start[1]]
        cycles.append(f"{start[0]}/: include cycle {' -> '.join(names)}")
    return cycles


def source_files(root):
    for folder in LAYERS + list(TOP):
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for name in sorted(files):
                if SOURCE.search(name):
                    yield os.path.join(dirpath, name)


def main(argv):
    args = argv[1:]
    layers_only = "--layers" in args
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    if "--root" in args:
        root = os.path.abspath(args[args.index("--root") + 1])
    folders = project_folders(root)
    problems, edges = [], []
    for path in source_files(root):
        with open(path, encoding="utf-8") as f:
            text = f.read()
        found, targets = include_problems(root, path, text, folders)
        problems += found
        shown = os.path.relpath(path, root).replace(os.sep, "/")
        if not is_test(path):
            edges += [(shown, t) for t in targets if not is_test(t)]
        if layers_only or is_test(path):
            continue
        count = text.count("\n")
        if count > MAX_FILE_LINES:
            problems.append(f"{shown}: {count} lines (at most {MAX_FILE_LINES})")
        for start, length in long_functions(text):
            problems.append(f"{shown}:{start}: function of {length} lines (at most {MAX_FUNCTION_LINES})")
    problems += include_cycles(edges)
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
