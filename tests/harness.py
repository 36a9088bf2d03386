"""Helpers shared by the end-to-end tests: running the program, and building
and reading the SQLite box-office database it imports into.

ctest passes ORBILOGE_BIN (the program) and ORBILOGE_SOURCE_DIR (the source
tree) in the environment.
"""

import datetime
import glob
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import tempfile
import unittest

SOURCE_DIR = os.environ.get(
    "ORBILOGE_SOURCE_DIR", os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def _is_program_setting(name):
    """The program's settings: a run starts without any of them unless the
    test gives them, so that the caller's own environment cannot leak in."""
    if name in ("ORBILOGE_BIN", "ORBILOGE_SOURCE_DIR"):
        return False
    return name.startswith("ORBILOGE_") or name == "NO_COLOR"


def program_path():
    path = os.environ.get("ORBILOGE_BIN")
    if not path:
        raise unittest.SkipTest("ORBILOGE_BIN is not set (run the tests through ctest)")
    return path


def program_copy(directory):
    """A copy of the program in a folder of its own under `directory`, which
    it reads its settings file from: gives (the program, its orbiloge.ini)."""
    folder = os.path.join(directory, "programme")
    os.mkdir(folder)
    program = shutil.copy2(program_path(), os.path.join(folder, "orbiloge"))
    return program, os.path.join(folder, "orbiloge.ini")


def faketime_library():
    """libfaketime, from the Debian package faketime; None when missing."""
    found = sorted(glob.glob("/usr/lib/*/faketime/libfaketime.so.1") +
                   glob.glob("/usr/lib/faketime/libfaketime.so.1"))
    return found[0] if found else None


def require_faketime():
    if faketime_library() is None:
        raise unittest.SkipTest("faketime is not installed (Debian package faketime)")


def set_clock(env, stamp, frozen=False):
    """Makes a program started with `env` see its local clock start at
    `stamp` ("2024-05-10 12:00:00") and run on from there, or stand still at
    it when `frozen`.

    libfaketime is preloaded directly rather than through the faketime
    command: that command keeps shared memory named after its process id,
    which a killed test leaves behind, and a later faketime that happens to
    get the same id then fails to start."""
    require_faketime()
    preload = env.get("LD_PRELOAD")
    env["LD_PRELOAD"] = faketime_library() + (":" + preload if preload else "")
    env["FAKETIME"] = stamp if frozen else "@" + stamp
    # The monotonic clock stays real, so that time-outs still work.
    env["FAKETIME_DONT_FAKE_MONOTONIC"] = "1"
    return env


def run_program(args, env_extra=None, faketime=None, timeout=60, color="never", program=None,
                launcher=None, cwd=None):
    """Runs the program with `args` (a list of texts) and gives
    (exit status, standard output as text). Standard input is not a terminal,
    so the program never waits for a key.

    env_extra: settings to add; a value of None removes that setting.
    faketime: a local date and time such as "2024-05-10 12:00:00" at which the
    program's clock starts (it runs on from there). The time zone is UTC
    unless env_extra sets TZ.
    color: ORBILOGE_COLOR for the run ("never", "always"), or None to leave
    the choice to the program.
    program: the program to run, when not the one ctest names (a copy of it
    elsewhere).
    launcher: words put before the program, such as wine's loader for a
    Windows build (see windows_program). The output is then the console's:
    standard error with standard output, in the order written, without the
    carriage returns of Windows line ends.
    cwd: the working folder of the run, when not the test's own.
    """
    env = {k: v for k, v in os.environ.items() if not _is_program_setting(k)}
    env["TZ"] = "UTC"
    if color is not None:
        env["ORBILOGE_COLOR"] = color
    for name, value in (env_extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = str(value)
    command = list(launcher or []) + [program or program_path()] + [str(a) for a in args]
    if faketime is not None:
        set_clock(env, faketime)
    if launcher:
        return _run_as_console(command, env, timeout, cwd)
    completed = subprocess.run(command, env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               timeout=timeout, cwd=cwd)
    return completed.returncode, completed.stdout.decode("utf-8", errors="replace")


def _run_as_console(command, env, timeout, cwd):
    """Runs `command` with both output streams going to one file, never a
    pipe: wine's server, which the first Windows program of a prefix starts,
    inherits the program's streams and would hold a pipe open after the
    program ends."""
    with tempfile.TemporaryFile() as output:
        completed = subprocess.run(command, env=env, stdin=subprocess.DEVNULL, stdout=output,
                                   stderr=subprocess.STDOUT, timeout=timeout, cwd=cwd)
        output.seek(0)
        text = output.read().decode("utf-8", errors="replace")
    return completed.returncode, text.replace("\r", "")


# --- Windows builds under wine --------------------------------------------------

def windows_program():
    """The launcher (for run_program) of a Windows build of the program:
    wine's loader, named by WINE (tools/windows-wine.sh sets it). The run
    uses the wine prefix of WINEPREFIX."""
    loader = os.environ.get("WINE")
    if not loader:
        raise unittest.SkipTest("WINE is not set (run the tests through tools/windows-cross.sh)")
    return [loader]


def windows_path(path):
    """`path` (a Unix path) as a program under wine names it: on drive Z:,
    which wine maps to the root of the Unix file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def stop_line(status):
    """The last line of a run that returned `status` (its main function's
    return value: -1 after the usage text)."""
    return "INFO: Orbiloge s'arrête, code de sortie %d\n" % status


def free_port():
    """A loopback port on which nothing listens (it was free a moment ago)."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# --- The box-office database -------------------------------------------------
#
# Dates are TEXT 'YYYY-MM-DD HH:MM:SS', currency NUMERIC in currency units,
# yes/no INTEGER -1 (yes) or 0 (no).

def make_db(path, reserve_types=None):
    """Creates an empty box-office database at `path` from schema/boxoffice.sql.

    reserve_types: column name -> declared type (such as "VARCHAR(24)") for
    columns of reserve that should declare a size; SQLite keeps any text
    whatever the declaration, but the SQLite ODBC driver reports it."""
    with open(os.path.join(SOURCE_DIR, "schema", "boxoffice.sql"), encoding="utf-8") as f:
        schema = f.read()
    reserve_at = schema.index("CREATE TABLE reserve")
    for column, declared in (reserve_types or {}).items():
        text = "\n  %s TEXT" % column
        at = schema.index(text, reserve_at)
        schema = schema[:at] + "\n  %s %s" % (column, declared) + schema[at + len(text):]
    connection = sqlite3.connect(path)
    try:
        connection.executescript(schema)
        connection.commit()
    finally:
        connection.close()
    return path


def remove_ledger(path):
    """Removes the ledger the program keeps beside the database at `path`,
    if any: a box office that never met the test's orders has none."""
    for name in (path + ".orbiloge-registre", path + ".orbiloge-registre-journal"):
        if os.path.exists(name):
            os.remove(name)


def not_a_database(path):
    """Writes at `path` a file that is there and can be read but holds no
    database: every import run on it fails with a "SYSTEM ERROR" line."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("pas une base de données\n" * 64)
    return path


def db_date(value):
    """A datetime (or an already formatted text) as the database stores it."""
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%d %H:%M:%S")
    return value


def add_show(path, date, tariffs, deleted=False, showid=None, title="Spectacle"):
    """Adds one performance and gives its showid.

    date: datetime or 'YYYY-MM-DD HH:MM:SS'. tariffs: up to 14 (name, price)
    pairs for tariffs 1, 2, ...; a name of None stores null. deleted: the
    yes/no column (-1 when true); None stores null.
    """
    if len(tariffs) > 14:
        raise ValueError("a show has at most 14 tariffs")
    columns = {"title": title, "date": db_date(date),
               "deleted": None if deleted is None else (-1 if deleted else 0)}
    if showid is not None:
        columns["showid"] = showid
    for k, (name, price) in enumerate(tariffs, start=1):
        columns["pname%d" % k] = name
        columns["price%d" % k] = price
    return _insert(path, "show", columns)


def add_reserve(path, **columns):
    """Adds one reserve row with the given columns (e.g. an earlier import's
    extranalcreated) and gives its id."""
    if "date" in columns:
        columns["date"] = db_date(columns["date"])
    return _insert(path, "reserve", columns)


def reserve_rows(path):
    """Every reserve row as a dict of column values, in the order stored."""
    connection = sqlite3.connect(path)
    connection.row_factory = sqlite3.Row
    try:
        return [dict(row) for row in connection.execute("SELECT * FROM reserve ORDER BY id")]
    finally:
        connection.close()


def _insert(path, table, columns):
    names = list(columns)
    sql = "INSERT INTO %s (%s) VALUES (%s)" % (
        table, ", ".join(names), ", ".join("?" for _ in names))
    connection = sqlite3.connect(path)
    try:
        cursor = connection.execute(sql, [columns[n] for n in names])
        connection.commit()
        return cursor.lastrowid
    finally:
        connection.close()


# --- Shop answers ---------------------------------------------------------------

def line_item(seance, formule="Spectacle Uniquement", price=30, quantity=2):
    """A line item for one performance ("Séance") and one package ("Formule")."""
    return {"quantity": quantity, "price": price,
            "options": [{"option": "Séance", "selection": seance},
                        {"option": "Formule", "selection": formule}]}


def paid_order(number, items, created="2024-11-05T10:00:00.000Z", first="Jean",
               last="Dupont", phone="0612345678", email="jean@exemple.fr"):
    """A paid order of the answer's shape, collected at the box office."""
    return {"number": number, "paymentStatus": "PAID", "_dateCreated": created,
            "shippingInfo": {"pickupDetails": {"firstName": first, "lastName": last,
                                               "phone": phone, "email": email}},
            "lineItems": items}


def orders_body(items):
    """A GetAllOrders answer listing `items` (a list of order dicts).

    Numbers come out as Python writes them (25.50 becomes 25.5); a test about
    the spelling of a number writes the body's text itself."""
    return json.dumps({"items": items, "totalCount": len(items), "totalPages": 1,
                       "currentPage": 0, "pageSize": 50, "length": len(items)},
                      ensure_ascii=False)


def sqlite_odbc_driver():
    """The SQLite ODBC driver's library, named in a connection string so that
    no system ODBC file needs editing; None when it is not installed."""
    try:
        listing = subprocess.run(["dpkg", "-L", "libsqliteodbc"], stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=True).stdout.decode()
    except (OSError, subprocess.CalledProcessError):
        return None
    for line in listing.splitlines():
        if line.endswith("/libsqlite3odbc.so"):
            return line
    return None


class ThroughSqlite:
    """Mixed into a test case class whose cases name their database with
    database_argument(path), before the class that holds the cases: names
    that SQLite file to the program by its path. ThroughOdbc, in its place,
    runs the same cases through ODBC."""

    def database_argument(self, path):
        return path

    def unopenable_database(self, path):
        """An argument naming a file made at `path`, there to be read and
        locked, that every import run fails to open: a file that holds no
        database."""
        return not_a_database(path)


class ThroughOdbc:
    """Mixed into a test case class whose cases name their database with
    database_argument(path): reaches that SQLite file through ODBC instead."""

    def setUp(self):
        self.driver = sqlite_odbc_driver()
        if self.driver is None:
            raise unittest.SkipTest("the SQLite ODBC driver is not installed (libsqliteodbc)")
        super().setUp()

    def database_argument(self, path):
        return "odbc:Driver=%s;Database=%s;" % (self.driver, path)

    def unopenable_database(self, path):
        """An argument naming a file made at `path`, there to be read and
        locked, that no import run can open: the SQLite ODBC driver opens a
        file only at its first query, so the driver named here is one that
        cannot be loaded."""
        return "odbc:Driver=/nonexistent/libnothing.so;Database=%s;" % not_a_database(path)
