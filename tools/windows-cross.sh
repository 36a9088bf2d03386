#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64: the 64-bit orbiloge.exe with its
# unit tests, and the 32-bit orbiloge.exe (for the Access driver that Windows
# itself ships, which exists in 32-bit only). Then runs the 64-bit ones under
# wine: the unit tests, the usage text, the Access driver found from the
# drivers odbc32 lists, the settings file, then one pass of the program
# against a shop served on loopback, once on an SQLite file and once through
# odbc32 (wine's, which hands over to unixODBC and the host's SQLite ODBC
# driver) with the answer sent gzip-compressed, checking the console lines and
# the row created. The 32-bit program is only built and checked to be a
# 32-bit executable: it cannot run on these machines.
#
#   tools/windows-cross.sh [--build-only] [build-folder]
#
#   build-folder: default <project>/build-win; the 64-bit program is
#     project/orbiloge.exe in it, the 32-bit one project-i686/orbiloge.exe.
#   --build-only: build both programs and stop; nothing runs under wine.
#
# Debian ships no MinGW builds of libcurl or SQLite, so they are built here
# from their Debian sources, as static libraries, once per target (deps/prefix
# for 64-bit, deps/prefix-i686 for 32-bit); zlib is Debian's MinGW build;
# GoogleTest comes from /usr/src/googletest. Everything built or fetched stays
# inside the build folder, and a second run reuses it. Exits non-zero on any
# failure; the checks under wine all run before it does, so that one CI log
# shows them all.
#
# Settings: JOBS (parallel jobs, default: all processors),
# ORBILOGE_SKIP_APT=1 (do not check or install Debian packages).
set -euo pipefail

BUILD_ONLY=0
if [ "${1:-}" = --build-only ]; then
  BUILD_ONLY=1
  shift
fi
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
BUILD=$(mkdir -p "${1:-$ROOT/build-win}" && cd "${1:-$ROOT/build-win}" && pwd)
JOBS=${JOBS:-$(nproc)}
DEPS=$BUILD/deps
WIN64=x86_64-w64-mingw32
WIN32=i686-w64-mingw32
WINE=/usr/lib/wine/wine64
START=$(date +%s)

say() { printf '== [%4ss] %s\n' "$(($(date +%s) - START))" "$*"; }
fail() { printf 'windows-cross: %s\n' "$*" >&2; exit 1; }

# --- Debian packages --------------------------------------------------------

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools
  libz-mingw-w64-dev
  wine64 libodbc2 libsqliteodbc
  dpkg-dev tcl make cmake python3
  googletest nlohmann-json3-dev
)

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing ${missing[*]}"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
}

# deb-src entries for every suite the machine already uses, so that
# `apt-get source` takes the sources of the very versions installed here.
enable_deb_src() {
  local list=/etc/apt/sources.list.d/orbiloge-deb-src.sources
  local legacy=/etc/apt/sources.list.d/orbiloge-deb-src.list
  [ -e "$list" ] || [ -e "$legacy" ] && return 0
  say "adding deb-src entries"
  local f found=0
  {
    for f in /etc/apt/sources.list.d/*.sources; do
      [ -e "$f" ] || continue
      [ "$f" = "$list" ] && continue
      grep -qE '^Types:.*\bdeb\b' "$f" || continue
      sed -E 's/^Types:.*/Types: deb-src/' "$f"
      echo
      found=1
    done
  } >"$list.tmp"
  if [ -f /etc/apt/sources.list ]; then
    sed -n -E 's/^[[:space:]]*deb[[:space:]]+/deb-src /p' /etc/apt/sources.list >"$legacy.tmp"
    if [ -s "$legacy.tmp" ]; then mv "$legacy.tmp" "$legacy"; found=1; else rm -f "$legacy.tmp"; fi
  fi
  if [ -s "$list.tmp" ]; then mv "$list.tmp" "$list"; else rm -f "$list.tmp"; fi
  [ "$found" = 1 ] || fail "no Debian suite configured in /etc/apt"
  apt-get -o DPkg::Lock::Timeout=900 update -qq
}

# --- Sources of curl and SQLite ----------------------------------------------

source_dir() { # prints the unpacked source folder of $1, if any
  local d
  for d in "$DEPS/src/$1"-[0-9]*/; do
    [ -d "$d" ] && { printf '%s\n' "${d%/}"; return 0; }
  done
  return 1
}

fetch_sources() {
  source_dir curl >/dev/null && source_dir sqlite3 >/dev/null && return 0
  enable_deb_src
  say "apt-get source curl sqlite3"
  rm -rf "$DEPS/src.tmp"
  mkdir -p "$DEPS/src.tmp"
  if ! (cd "$DEPS/src.tmp" && apt-get source -qq curl sqlite3 >/dev/null 2>"$DEPS/apt-source.log"); then
    # The package lists may predate the deb-src entries.
    apt-get -o DPkg::Lock::Timeout=900 update -qq
    (cd "$DEPS/src.tmp" && apt-get source -qq curl sqlite3 >/dev/null 2>"$DEPS/apt-source.log") ||
      { cat "$DEPS/apt-source.log" >&2; fail "apt-get source failed"; }
  fi
  rm -rf "$DEPS/src"
  mv "$DEPS/src.tmp" "$DEPS/src"
}

# --- Static libraries ---------------------------------------------------------
#
# Each builder takes the target triplet; the libraries of each target go to
# their own prefix.

prefix_of() { # the install prefix of the libraries built for triplet $1
  case $1 in
    "$WIN64") printf '%s\n' "$DEPS/prefix" ;;
    *) printf '%s\n' "$DEPS/prefix-${1%%-*}" ;;
  esac
}

# libcurl with only what the program uses: HTTP(S) through Schannel, and
# compressed answers through Debian's MinGW zlib. The options it was built
# with are kept beside it, so that a change of options rebuilds it.
build_curl() {
  local triplet=$1 prefix src
  prefix=$(prefix_of "$triplet")
  local cfg=-schannel-sspi-ipv6-zlib
  local cppflags="-DHTTP_ONLY -DCURL_DISABLE_LDAP"
  local stamp="$cfg $cppflags"
  [ -f "$prefix/lib/libcurl.a" ] && [ "$(cat "$prefix/lib/libcurl.options" 2>/dev/null)" = "$stamp" ] &&
    return 0
  src=$(source_dir curl)
  say "libcurl for $triplet (HTTP only, Schannel, zlib) from $(basename "$src")"
  # Objects and the archive go to a folder of their own per target, so that
  # the targets can build side by side in the one source tree. The folder
  # must exist before a parallel make starts.
  rm -rf "$src/lib/$triplet"
  mkdir -p "$src/lib/$triplet"
  CFLAGS="-O2" CPPFLAGS="$cppflags" \
    make -C "$src/lib" -f Makefile.mk -j"$JOBS" \
    CROSSPREFIX="$triplet-" TRIPLET="$triplet" CFG="$cfg" ZLIB_PATH="/usr/$triplet" \
    libcurl_a_LIBRARY="$triplet/libcurl.a" "$triplet/libcurl.a" >"$DEPS/curl-$triplet.log" 2>&1 ||
    { tail -30 "$DEPS/curl-$triplet.log" >&2; fail "libcurl build failed (log: $DEPS/curl-$triplet.log)"; }
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -rf "$prefix/include/curl"
  cp -r "$src/include/curl" "$prefix/include/curl"
  cp "$src/lib/$triplet/libcurl.a" "$prefix/lib/libcurl.a.tmp"
  mv "$prefix/lib/libcurl.a.tmp" "$prefix/lib/libcurl.a"
  printf '%s\n' "$stamp" >"$prefix/lib/libcurl.options"
}

# The amalgamation is generated by host tools (lemon, tclsh), once; only the
# one big file is compiled for each target.
make_sqlite_amalgamation() {
  local src out=$DEPS/sqlite-amalgamation
  [ -f "$out/sqlite3.c" ] && [ -f "$out/sqlite3.h" ] && return 0
  src=$(source_dir sqlite3)
  say "SQLite amalgamation from $(basename "$src")"
  mkdir -p "$out"
  make -C "$out" -f "$src/Makefile.linux-gcc" TOP="$src" sqlite3.c >"$DEPS/sqlite.log" 2>&1 ||
    { tail -30 "$DEPS/sqlite.log" >&2; fail "SQLite amalgamation failed (log: $DEPS/sqlite.log)"; }
}

build_sqlite() {
  local triplet=$1 prefix out=$DEPS/sqlite-amalgamation
  prefix=$(prefix_of "$triplet")
  [ -f "$prefix/lib/libsqlite3.a" ] && return 0
  say "SQLite for $triplet"
  local obj=$out/$triplet
  mkdir -p "$obj"
  "$triplet-gcc-posix" -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION \
    -c "$out/sqlite3.c" -o "$obj/sqlite3.o" >"$DEPS/sqlite-$triplet.log" 2>&1 ||
    { tail -30 "$DEPS/sqlite-$triplet.log" >&2; fail "SQLite compile failed (log: $DEPS/sqlite-$triplet.log)"; }
  mkdir -p "$prefix/include" "$prefix/lib"
  cp "$out/sqlite3.h" "$out/sqlite3ext.h" "$prefix/include/"
  rm -f "$obj/libsqlite3.a"
  "$triplet-ar" rcs "$obj/libsqlite3.a" "$obj/sqlite3.o"
  cp "$obj/libsqlite3.a" "$prefix/lib/libsqlite3.a.tmp"
  mv "$prefix/lib/libsqlite3.a.tmp" "$prefix/lib/libsqlite3.a"
}

# Only for the 64-bit target, whose tests run under wine.
build_gtest() {
  local prefix
  prefix=$(prefix_of "$WIN64")
  [ -f "$prefix/lib/cmake/GTest/GTestConfig.cmake" ] && [ -f "$prefix/lib/libgtest_main.a" ] && return 0
  say "GoogleTest from /usr/src/googletest"
  {
    cmake -S /usr/src/googletest -B "$DEPS/googletest" \
      -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON \
      -DCMAKE_INSTALL_PREFIX="$prefix" &&
      cmake --build "$DEPS/googletest" -j"$JOBS" &&
      cmake --install "$DEPS/googletest"
  } >"$DEPS/googletest.log" 2>&1 ||
    { tail -30 "$DEPS/googletest.log" >&2; fail "GoogleTest build failed (log: $DEPS/googletest.log)"; }
}

# nlohmann-json is header-only: its headers and CMake package are used as
# Debian installs them, through each private prefix (never /usr/include whole).
link_nlohmann() {
  local prefix
  prefix=$(prefix_of "$1")
  mkdir -p "$prefix/include" "$prefix/share/cmake/nlohmann_json"
  [ -d /usr/include/nlohmann ] || fail "nlohmann-json3-dev is not installed"
  ln -sfn /usr/include/nlohmann "$prefix/include/nlohmann"
  # Copied rather than linked: the package locates its headers relative to
  # where its configuration file lies.
  cp /usr/share/cmake/nlohmann_json/*.cmake "$prefix/share/cmake/nlohmann_json/"
}

build_dependencies() {
  mkdir -p "$DEPS"
  fetch_sources
  link_nlohmann "$WIN64"
  link_nlohmann "$WIN32"
  make_sqlite_amalgamation
  # SQLite and GoogleTest are one long compile each: they run beside the
  # parallel builds of libcurl.
  local pids=() pid status=0
  build_sqlite "$WIN64" & pids+=($!)
  build_sqlite "$WIN32" & pids+=($!)
  build_gtest & pids+=($!)
  build_curl "$WIN64" || status=1
  build_curl "$WIN32" || status=1
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ "$status" = 0 ] || fail "a dependency failed to build"
}

# --- The programs -----------------------------------------------------------------

# The 64-bit program and its unit tests.
build_project() {
  say "configuring and building orbiloge.exe (64-bit) and orbiloge_tests.exe"
  cmake -S "$ROOT" -B "$BUILD/project" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" \
    -DORBILOGE_WIN_DEPS="$(prefix_of "$WIN64")" \
    -DCMAKE_BUILD_TYPE= -DORBILOGE_WERROR=ON -DORBILOGE_BENCH=OFF \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST \
    >"$BUILD/configure.log" 2>&1 ||
    { cat "$BUILD/configure.log" >&2; fail "configure failed"; }
  cmake --build "$BUILD/project" -j"$JOBS" --target orbiloge orbiloge_tests >"$BUILD/build.log" 2>&1 ||
    { grep -E 'error|Error' "$BUILD/build.log" | head -60 >&2; fail "build failed (log: $BUILD/build.log)"; }
  check_machine "$BUILD/project/orbiloge.exe" 8664
}

# The 32-bit program alone: its tests could not run here, and the 64-bit ones
# run the same code.
build_project_32() {
  say "configuring and building orbiloge.exe (32-bit)"
  cmake -S "$ROOT" -B "$BUILD/project-i686" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64-i686.cmake" \
    -DORBILOGE_WIN_DEPS="$(prefix_of "$WIN32")" \
    -DCMAKE_BUILD_TYPE= -DORBILOGE_WERROR=ON -DORBILOGE_BENCH=OFF -DORBILOGE_TESTS=OFF \
    >"$BUILD/configure-i686.log" 2>&1 ||
    { cat "$BUILD/configure-i686.log" >&2; fail "configure (32-bit) failed"; }
  cmake --build "$BUILD/project-i686" -j"$JOBS" --target orbiloge >"$BUILD/build-i686.log" 2>&1 ||
    { grep -E 'error|Error' "$BUILD/build-i686.log" | head -60 >&2
      fail "32-bit build failed (log: $BUILD/build-i686.log)"; }
  check_machine "$BUILD/project-i686/orbiloge.exe" 14c
}

# Fails unless $1 is a PE executable for the machine $2 (hexadecimal, as the
# PE header writes it: 14c for x86, 8664 for x64).
check_machine() {
  local machine
  machine=$(python3 "$ROOT/tools/pe_machine.py" "$1") || fail "$1 is not a Windows executable"
  [ "$machine" = "$2" ] || fail "$1 is built for machine 0x$machine, not 0x$2"
}

# --- Under wine -------------------------------------------------------------------

export WINEPREFIX=$BUILD/wine-prefix
export WINEDEBUG=-all
# No Mono or Gecko installer prompts: neither is needed.
export WINEDLLOVERRIDES="mscoree,mshtml="
export WINEARCH=win64

SHOP_PIDS=()
cleanup() {
  local pid
  for pid in "${SHOP_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -x /usr/lib/wine/wineserver ] && [ -d "$WINEPREFIX" ]; then
    /usr/lib/wine/wineserver -k 2>/dev/null || true
  fi
}

windows_path() { # the Z: drive path of a Unix path
  printf 'Z:%s' "${1//\//\\}"
}

start_wine() {
  say "wineboot"
  mkdir -p "$WINEPREFIX"
  "$WINE" wineboot --init >/dev/null 2>&1 || fail "wineboot failed"
}

run_unit_tests() {
  say "unit tests under wine"
  local out=$BUILD/unit-tests.out status=0
  # Output goes to a file, never a pipe: wine's server can hold a pipe open.
  ORBILOGE_SOURCE_DIR=$(windows_path "$ROOT") \
    timeout 900 "$WINE" "$BUILD/project/orbiloge_tests.exe" --gtest_color=no >"$out" 2>&1 </dev/null ||
    status=$?
  tr -d '\r' <"$out" >"$out.txt"
  grep -E '^\[==========\] .* ran|^\[  PASSED  \]|^\[  FAILED  \] [0-9]+ test' "$out.txt" || true
  if [ "$status" != 0 ]; then
    grep -E -B3 -A10 ': Failure$|^\[  FAILED  \] [A-Za-z]' "$out.txt" | head -150 >&2 || tail -60 "$out.txt" >&2
    printf 'windows-cross: unit tests failed under wine (status %s, log %s)\n' "$status" "$out.txt" >&2
    return 1
  fi
}

run_end_to_end() {
  say "end-to-end passes of orbiloge.exe under wine"
  local e2e=$BUILD/e2e
  rm -rf "$e2e"
  mkdir -p "$e2e"
  [ -s "$ROOT/schema/boxoffice.sql" ] || fail "schema/boxoffice.sql is missing or empty"
  [ -f "$ROOT/tests/shop_server.py" ] || fail "tests/shop_server.py is missing"

  # One show two months ahead and one paid order for it, created today: the
  # first window of the pass stores the reservation, the second finds it.
  python3 - "$ROOT" "$e2e" <<'PY' || fail "could not prepare the end-to-end fixtures"
import datetime, json, sqlite3, sys
root, out = sys.argv[1], sys.argv[2]
months = ["Janvier", "Février", "Mars", "Avril", "Mai", "Juin", "Juillet",
          "Août", "Septembre", "Octobre", "Novembre", "Décembre"]
today = datetime.date.today()
show = datetime.datetime.combine(today + datetime.timedelta(days=60), datetime.time(20, 30))
label = "Le %d %s à 20H30" % (show.day, months[show.month - 1])
order = {
    "number": 1042, "paymentStatus": "PAID",
    "_dateCreated": today.strftime("%Y-%m-%dT10:00:00.000Z"),
    "shippingInfo": {"pickupDetails": {"firstName": "Élodie", "lastName": "Martin",
                                       "phone": "0601020304", "email": "elodie@example.org"}},
    "totals": {"quantity": 2, "total": 60, "tax": 0, "subtotal": 60, "discount": 0, "shipping": 0},
    "lineItems": [{"price": 30, "quantity": 2, "options": [
        {"option": "Séance", "selection": label},
        {"option": "Formule", "selection": "Spectacle Uniquement"}]}],
}
with open(out + "/orders.json", "w", encoding="utf-8") as f:
    json.dump({"totalCount": 1, "items": [order]}, f, ensure_ascii=False)
db = sqlite3.connect(out + "/boxoffice.db")
with open(root + "/schema/boxoffice.sql", encoding="utf-8") as f:
    db.executescript(f.read())
db.execute("INSERT INTO show (showid, title, date, deleted, pname1, price1, pname3, price3)"
           " VALUES (7, 'Le Bourgeois', ?, 0, 'Tarif Réduit', 20, 'Tarif Normal', 30)",
           (show.strftime("%Y-%m-%d %H:%M:%S"),))
db.commit()
db.close()
stamp = lambda d: d.strftime("%Y-%m-%dT08:45:42.804Z")
summary = "INFO[%s Commandes Wix: 1, Ajoutées dans Corvala; %d, Déjà présented dans Corvala: %d, total: 1\n"
for name, on, off in (("colour", "\x1b[92m", "\x1b[0m"), ("plain", "", "")):
    expected = ("Orbiloge 1.001\n"
                "En cours...\n"
                + on + "INFO:Commande Wix [1042] créée dans Corvala\n" + off
                + summary % (stamp(today - datetime.timedelta(days=1)), 1, 0)
                + summary % (stamp(today), 0, 1)
                + "FAIT : attente\n")
    with open("%s/expected-%s.txt" % (out, name), "w", encoding="utf-8", newline="") as f:
        f.write(expected)
PY

  local plain gzipped
  start_shop plain
  plain=$SHOP_PORT
  start_shop gzip --encoding gzip
  gzipped=$SHOP_PORT

  local failed=0
  # The SQLite engine on a Windows path, coloured output written to a file.
  # Its name is not ASCII: the path travels from the wide command line to the
  # engine as UTF-8.
  end_to_end_pass sqlite "$e2e/billetterie-é.db" "$(windows_path "$e2e/billetterie-é.db")" \
    always colour "$plain" || failed=1
  # The ODBC engine through odbc32: wine hands it to unixODBC, which loads
  # the SQLite ODBC driver of the host on the same kind of file. The answer
  # comes gzip-compressed, which libcurl decodes with zlib.
  end_to_end_pass odbc "$e2e/odbc.db" "odbc:Driver=SQLite3;Database=$e2e/odbc.db" \
    never plain "$gzipped" || failed=1
  settings_file_check "$plain" || failed=1
  local pid
  for pid in "${SHOP_PIDS[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  SHOP_PIDS=()
  [ "$failed" = 0 ] || fail "end-to-end pass failed"
}

# start_shop NAME [shop_server.py options]: serves the prepared answer on
# loopback and sets SHOP_PORT to its port.
start_shop() {
  local name=$1 e2e=$BUILD/e2e pid i
  shift
  SHOP_PORT=
  python3 "$ROOT/tests/shop_server.py" --port 0 --body "$e2e/orders.json" "$@" \
    >"$e2e/shop-$name.out" 2>"$e2e/shop-$name.err" &
  pid=$!
  SHOP_PIDS+=("$pid")
  for i in $(seq 1 100); do
    SHOP_PORT=$(grep -Eo '[0-9]+' "$e2e/shop-$name.out" 2>/dev/null | head -1 || true)
    [ -n "$SHOP_PORT" ] && return 0
    kill -0 "$pid" 2>/dev/null ||
      { cat "$e2e/shop-$name.err" >&2; fail "the loopback shop ($name) did not start"; }
    sleep 0.1
  done
  fail "the loopback shop ($name) printed no port"
}

# One pass of the program on a fresh copy of the prepared database:
# end_to_end_pass NAME FILE DATABASE-ARGUMENT ORBILOGE_COLOR EXPECTED PORT
end_to_end_pass() {
  local name=$1 file=$2 database=$3 colour=$4 expected=$5 port=$6 e2e=$BUILD/e2e status=0
  say "end-to-end: $name"
  cp "$e2e/boxoffice.db" "$file"
  # None of the caller's own settings may reach the program.
  local unset=() variable
  for variable in $(compgen -e); do
    case $variable in ORBILOGE_* | NO_COLOR) unset+=(-u "$variable") ;; esac
  done
  env "${unset[@]}" ORBILOGE_SHOP_HOST=127.0.0.1:$port ORBILOGE_PASSES=1 ORBILOGE_DB_PASSWORD=1234 \
    ORBILOGE_COLOR=$colour \
    timeout 300 "$WINE" "$BUILD/project/orbiloge.exe" "$database" 1 0 \
    >"$e2e/$name.out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$e2e/$name.out" >"$e2e/$name.txt"
  if [ "$status" != 0 ]; then
    cat "$e2e/$name.txt" >&2
    printf 'windows-cross: orbiloge.exe (%s) ended with status %s\n' "$name" "$status" >&2
    return 1
  fi
  python3 - "$e2e" "$name" "$expected" "$file" <<'PY' || { cat "$e2e/$name.txt" >&2; return 1; }
import datetime, sqlite3, sys
out, name, expected_name, file = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
failures = []
with open("%s/expected-%s.txt" % (out, expected_name), encoding="utf-8", newline="") as f:
    expected = f.read()
with open("%s/%s.txt" % (out, name), encoding="utf-8", errors="replace", newline="") as f:
    actual = f.read()
if actual != expected:
    failures.append("console output differs:\n--- expected\n%r\n--- actual\n%r" % (expected, actual))
db = sqlite3.connect("file:%s?mode=rw" % file, uri=True)
db.row_factory = sqlite3.Row
rows = db.execute("SELECT * FROM reserve").fetchall()
if len(rows) != 1:
    failures.append("reserve holds %d rows, not 1" % len(rows))
else:
    row = dict(rows[0])
    wanted = {
        "extranalcreated": "1042 [elodie@example.org]", "showid": 7,
        "firstname": "WIX(1042) 0601020304", "lastname": "Élodie Martin",
        "howdoyouknow": 0, "payed": 60, "numberprice1": 0, "numberprice3": 2,
        "numberdisable": 0, "printed": -1, "nprinted": 2, "dontmove": 0,
        "printedlist": "1;1", "paydlist": "1;1", "prepaydlist": "0;0",
    }
    for column, value in wanted.items():
        if row[column] != value:
            failures.append("reserve.%s is %r, not %r" % (column, row[column], value))
    if not str(row["date"]).startswith(datetime.date.today().isoformat() + " "):
        failures.append("reserve.date is %r, not a time of today" % (row["date"],))
for failure in failures:
    print("end-to-end (%s): %s" % (name, failure), file=sys.stderr)
sys.exit(1 if failures else 0)
PY
}

# The Access driver found from the drivers odbc32 lists (SQLDriversW): wine
# hands the listing to unixODBC, which reads the odbcinst.ini of the folder
# in ODBCSYSINI. A driver registered there under the Jet driver's name (the
# host's SQLite ODBC driver, never loaded by the listing) is the one the setup
# check shows for an Access 97 file; an .accdb, which only the Access Database
# Engine opens, stops the program at start-up with status 1.
access_driver_check() {
  say "Access driver choice under wine"
  local dir=$BUILD/access-driver status=0 failed=0 library
  rm -rf "$dir"
  mkdir -p "$dir"
  library=$(dpkg -L libsqliteodbc | grep '/libsqlite3odbc\.so$' | head -1)
  [ -n "$library" ] || fail "the SQLite ODBC driver of libsqliteodbc was not found"
  printf '[Microsoft Access Driver (*.mdb)]\nDriver=%s\n' "$library" >"$dir/odbcinst.ini"
  python3 - "$dir" <<'PY' || fail "could not write the Access file headers"
import struct, sys
for name, signature, version in (("a97.mdb", b"Standard Jet DB", 0), ("b.accdb", b"Standard ACE DB", 3)):
    with open("%s/%s" % (sys.argv[1], name), "wb") as f:
        f.write(b"\x00\x01\x00\x00" + signature + b"\x00" + struct.pack("<I", version) + bytes(2048))
PY
  local unset=() variable
  for variable in $(compgen -e); do
    case $variable in ORBILOGE_* | NO_COLOR) unset+=(-u "$variable") ;; esac
  done
  # The stand-in driver knows no DBQ= and opens a file named after the whole
  # connection string in the working folder: that folder is the test's own.
  local here=$PWD
  cd "$dir"
  env "${unset[@]}" ODBCSYSINI="$dir" ORBILOGE_SHOP_HOST=127.0.0.1:9 ORBILOGE_COLOR=never \
    timeout 300 "$WINE" "$BUILD/project/orbiloge.exe" --check "$(windows_path "$dir/a97.mdb")" \
    >"$dir/check.out" 2>&1 </dev/null || true
  tr -d '\r' <"$dir/check.out" >"$dir/check.txt"
  local line
  for line in "INFO: programme : 64 bits" "INFO: format du fichier : Jet 3 (Access 97)" \
    "INFO: pilote ODBC : Microsoft Access Driver (*.mdb)"; do
    grep -qxF "$line" "$dir/check.txt" || { printf 'windows-cross: --check printed no line [%s]\n' "$line" >&2; failed=1; }
  done
  env "${unset[@]}" ODBCSYSINI="$dir" ORBILOGE_SHOP_HOST=127.0.0.1:9 ORBILOGE_COLOR=never ORBILOGE_PASSES=1 \
    timeout 300 "$WINE" "$BUILD/project/orbiloge.exe" "$(windows_path "$dir/b.accdb")" 1 0 \
    >"$dir/start.out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$dir/start.out" >"$dir/start.txt"
  printf '%s\n' "Orbiloge 1.001" \
    "ERROR: aucun pilote Access pour [$(windows_path "$dir/b.accdb")] dans ce programme 64 bits ; pilotes vus : Microsoft Access Driver (*.mdb) ; installez le moteur de base de données Access (Microsoft Access Database Engine) 64 bits" \
    >"$dir/start.expected"
  if [ "$status" != 1 ] || ! cmp -s "$dir/start.txt" "$dir/start.expected"; then
    diff "$dir/start.expected" "$dir/start.txt" >&2 || true
    printf 'windows-cross: orbiloge.exe on an .accdb without its driver: status %s, not 1\n' "$status" >&2
    failed=1
  fi
  cd "$here"
  if [ "$failed" != 0 ]; then
    cat "$dir/check.txt" >&2
    return 1
  fi
}

# The setup check of a copy of orbiloge.exe in a folder of its own (not
# ASCII, as "C:\Programmes\Billetterie é" could be) whose orbiloge.ini, as
# Notepad writes it (byte order mark, CR LF), gives the shop and the password
# and holds one line that is not understood: the line is reported, the
# settings are taken, and the check says where they came from.
settings_file_check() {
  local port=$1 folder=$BUILD/e2e/programme-é status=0
  say "settings file"
  mkdir -p "$folder"
  cp "$BUILD/project/orbiloge.exe" "$folder/orbiloge.exe"
  cp "$BUILD/e2e/boxoffice.db" "$BUILD/e2e/settings.db"
  printf '\xef\xbb\xbf; réglages\r\n[orbiloge]\r\nORBILOGE_SHOP_HOST = 127.0.0.1:%s\r\nORBILOGE_DB_PASSWORD=1234\r\nligne incomprise\r\n' \
    "$port" >"$folder/orbiloge.ini"
  local unset=() variable
  for variable in $(compgen -e); do
    case $variable in ORBILOGE_* | NO_COLOR) unset+=(-u "$variable") ;; esac
  done
  env "${unset[@]}" ORBILOGE_COLOR=never \
    timeout 300 "$WINE" "$folder/orbiloge.exe" --check "$(windows_path "$BUILD/e2e/settings.db")" \
    >"$BUILD/e2e/settings.out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$BUILD/e2e/settings.out" >"$BUILD/e2e/settings.txt"
  local ini line missing=0
  ini=$(windows_path "$folder/orbiloge.ini")
  for line in \
    "ERROR: orbiloge.ini ligne 5 ignorée : ligne incomprise" \
    "ERROR: fichier de réglages : $ini, 1 ligne ignorée (voir plus haut)" \
    "ORBILOGE_SHOP_HOST = 127.0.0.1:$port (orbiloge.ini)" \
    "ORBILOGE_DB_PASSWORD = **** (orbiloge.ini)" \
    "INFO: adresse de la boutique : http://127.0.0.1:$port" \
    "INFO: mot de passe de la base : défini" \
    "INFO: boutique : réponse HTTP 200"; do
    grep -qxF -- "$line" "$BUILD/e2e/settings.txt" || { printf 'missing: %s\n' "$line" >&2; missing=1; }
  done
  # The ignored line fails the check, whatever else it finds.
  if [ "$missing" = 1 ] || [ "$status" != 1 ] || grep -q 1234 "$BUILD/e2e/settings.txt"; then
    cat "$BUILD/e2e/settings.txt" >&2
    printf 'windows-cross: the settings file under wine (status %s, not 1)\n' "$status" >&2
    return 1
  fi
}

# Without arguments: the banner, the usage text and exit status -1 (255 as
# wine reports it), at once: standard input is no console, so no key is
# awaited.
usage_check() {
  say "usage text"
  local out=$BUILD/usage status=0
  timeout 120 "$WINE" "$BUILD/project/orbiloge.exe" >"$out.out" 2>&1 </dev/null || status=$?
  tr -d '\r' <"$out.out" >"$out.txt"
  printf '%s\n' "Orbiloge 1.001" "Usage:" \
    "orbiloge <chemin d'accès au fichier mdb>,<nb de jours passés pour la recherche des commandes>,<durée d'attente entre 2 recherches en ms> [<verbose>]" \
    >"$out.expected"
  if [ "$status" != 255 ] || ! cmp -s "$out.txt" "$out.expected"; then
    diff "$out.expected" "$out.txt" >&2 || true
    printf 'windows-cross: orbiloge.exe without arguments: status %s, not 255\n' "$status" >&2
    return 1
  fi
}

main() {
  [ "${ORBILOGE_SKIP_APT:-0}" = 1 ] || install_packages
  build_dependencies
  build_project
  build_project_32
  if [ "$BUILD_ONLY" = 1 ]; then
    say "both Windows programs built"
    return 0
  fi
  trap cleanup EXIT
  start_wine
  # The end-to-end pass runs even after a unit test failed: both results are
  # worth having from one CI run.
  local failed=0
  run_unit_tests || failed=1
  usage_check || failed=1
  access_driver_check || failed=1
  run_end_to_end
  cleanup
  trap - EXIT
  [ "$failed" = 0 ] || fail "the Windows build failed under wine"
  say "Windows build passed under wine"
}

main "$@"
