#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64: the 64-bit orbiloge.exe with its
# unit tests, and the 32-bit orbiloge.exe (for the Access driver that Windows
# itself ships, which exists in 32-bit only). Then runs the 64-bit ones under
# wine: the unit tests, then, through the end-to-end tests' harness
# (tests/wine_end_to_end.py), the usage text, the Access driver found from the
# drivers odbc32 lists, the settings file, and one pass of the program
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
# from their Debian sources (apt-get source, after adding deb-src entries for
# the suites already configured), as static libraries, once per target
# (deps/prefix for 64-bit, deps/prefix-i686 for 32-bit): libcurl with its own
# CMake build and the toolchain files of cmake/; zlib is Debian's MinGW build;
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
  # windres (the programs' version and manifest resources) and strip (the
  # packaged programs).
  binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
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

toolchain_of() { # the CMake toolchain file of triplet $1
  case $1 in
    "$WIN64") printf '%s\n' "$ROOT/cmake/mingw-w64.cmake" ;;
    *) printf '%s\n' "$ROOT/cmake/mingw-w64-${1%%-*}.cmake" ;;
  esac
}

# libcurl with only what the program uses: HTTP(S) through Schannel (and SSPI
# for the Windows logins), and compressed answers through Debian's MinGW zlib,
# built by curl's CMake with the project's toolchain file. The options it was
# built with are kept beside it, so that a change of options rebuilds it.
CURL_OPTIONS=(
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF
  -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DCURL_USE_SCHANNEL=ON -DCURL_WINDOWS_SSPI=ON -DENABLE_IPV6=ON
  # Schannel checks certificates against the Windows store: a CA bundle would
  # be the host's path, which does not exist on Windows.
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  # zlib is required (never silently left out); its archive, never its DLL.
  -DCURL_ZLIB=ON -DZLIB_USE_STATIC_LIBS=ON
  # Nothing else is looked for, so that the host's libraries never count.
  -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF
)

build_curl() {
  local triplet=$1 prefix src build toolchain
  prefix=$(prefix_of "$triplet")
  local stamp="cmake ${CURL_OPTIONS[*]}"
  [ -f "$prefix/lib/libcurl.a" ] && [ "$(cat "$prefix/lib/libcurl.options" 2>/dev/null)" = "$stamp" ] &&
    return 0
  src=$(source_dir curl)
  build=$DEPS/curl-build-$triplet
  toolchain=$(toolchain_of "$triplet")
  local log=$DEPS/curl-$triplet.log
  say "libcurl for $triplet (HTTP only, Schannel, zlib) from $(basename "$src")"
  rm -rf "$build"
  {
    cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
      -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$build/install" "${CURL_OPTIONS[@]}" &&
      cmake --build "$build" -j"$JOBS" &&
      cmake --install "$build"
  } >"$log" 2>&1 || { tail -30 "$log" >&2; fail "libcurl build failed (log: $log)"; }
  # The options asked for are the ones built: a dependency CMake could not
  # find would otherwise only leave a feature out.
  local define
  for define in USE_SCHANNEL USE_WINDOWS_SSPI HAVE_LIBZ ENABLE_IPV6 CURL_DISABLE_FTP CURL_DISABLE_LDAP; do
    grep -qE "^#define $define 1\$" "$build/lib/curl_config.h" ||
      fail "libcurl for $triplet was built without $define (log: $log)"
  done
  ! grep -qE '^#define CURL_CA_(BUNDLE|PATH) ' "$build/lib/curl_config.h" ||
    fail "libcurl for $triplet names a CA bundle of this host (log: $log)"
  # The project finds libcurl by its headers and archive, as it finds SQLite:
  # curl's CMake package is left out, since it would look for zlib again on
  # its own terms, and find its DLL.
  mkdir -p "$prefix/include" "$prefix/lib"
  rm -rf "$prefix/include/curl"
  cp -r "$build/install/include/curl" "$prefix/include/curl"
  cp "$build/install/lib/libcurl.a" "$prefix/lib/libcurl.a.tmp"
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
      -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$WIN64")" \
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
  # SQLite and GoogleTest are one long compile each, and configuring libcurl
  # is a long row of small compiles: all run side by side.
  local pids=() pid status=0
  build_sqlite "$WIN64" & pids+=($!)
  build_sqlite "$WIN32" & pids+=($!)
  build_gtest & pids+=($!)
  build_curl "$WIN64" & pids+=($!)
  build_curl "$WIN32" & pids+=($!)
  for pid in "${pids[@]}"; do wait "$pid" || status=1; done
  [ "$status" = 0 ] || fail "a dependency failed to build"
}

# --- The programs -----------------------------------------------------------------

# The 64-bit program and its unit tests.
build_project() {
  say "configuring and building orbiloge.exe (64-bit) and orbiloge_tests.exe"
  cmake -S "$ROOT" -B "$BUILD/project" \
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$WIN64")" \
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
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$WIN32")" \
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

cleanup() {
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

# The program itself under wine, through the end-to-end tests' harness
# (tests/wine_end_to_end.py): the usage text, the Access driver choice, one
# pass on an SQLite file and one through odbc32, and the settings file. Their
# working files go to the build folder's e2e/, which is emptied first.
run_end_to_end() {
  say "end-to-end runs of orbiloge.exe under wine"
  local e2e=$BUILD/e2e status=0
  rm -rf "$e2e"
  mkdir -p "$e2e"
  (cd "$ROOT/tests" &&
    TMPDIR=$e2e PYTHONDONTWRITEBYTECODE=1 WINE=$WINE ORBILOGE_SOURCE_DIR=$ROOT \
      ORBILOGE_BIN=$BUILD/project/orbiloge.exe timeout 1800 python3 -m unittest -v wine_end_to_end \
      >"$e2e/tests.log" 2>&1) || status=$?
  grep -E '^(test_|Ran |OK|FAILED)' "$e2e/tests.log" || true
  if [ "$status" != 0 ]; then
    cat "$e2e/tests.log" >&2
    printf 'windows-cross: end-to-end runs failed under wine (status %s)\n' "$status" >&2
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
  run_end_to_end || failed=1
  cleanup
  trap - EXIT
  [ "$failed" = 0 ] || fail "the Windows build failed under wine"
  say "Windows build passed under wine"
}

main "$@"
