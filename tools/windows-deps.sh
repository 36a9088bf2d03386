#!/usr/bin/env bash
# Builds the third-party libraries of the Windows programs, as static
# libraries, once per MinGW-w64 target, into <build-folder>/deps: prefix/ for
# 64-bit, prefix-i686/ for 32-bit.
#
#   tools/windows-deps.sh [build-folder]    (default: <project>/build-win)
#
# Debian ships no MinGW builds of libcurl or SQLite, so they are built here
# from their Debian sources (apt-get source, after adding deb-src entries for
# the suites already configured): libcurl with its own CMake build and the
# toolchain files of cmake/, SQLite from its amalgamation. zlib is Debian's
# MinGW build; GoogleTest (64-bit only) is built from /usr/src/googletest;
# nlohmann-json is Debian's headers. Everything built or fetched stays in
# deps/, and a second run reuses it. tools/windows-cross.sh runs this first.
#
# Settings: JOBS (parallel jobs, default: all processors).
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=windows-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/windows-common.sh"
use_build_folder "${1:-}"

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
# their own prefix (prefix_of).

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

build_dependencies
