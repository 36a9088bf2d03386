#!/usr/bin/env bash
# Runs the 64-bit Windows build under wine64, in a wine prefix of the build
# folder: its unit tests (orbiloge_tests.exe), then, through the end-to-end
# tests' harness (tests/wine_end_to_end.py), the usage text, the Access driver
# found from the drivers odbc32 lists, the settings file, and one pass of the
# program against a shop served on loopback, once on an SQLite file and once
# through odbc32 (wine's, which hands over to unixODBC and the host's SQLite
# ODBC driver) with the answer sent gzip-compressed, checking the console
# lines and the row created, a log renamed past ORBILOGE_LOG_MAX, and a pass
# through a logging proxy named by ORBILOGE_PROXY. Both parts run even when the first fails, so
# that one log shows them all; then exits non-zero if either failed.
#
#   tools/windows-wine.sh [build-folder]    (default: <project>/build-win)
#
# The programs are those tools/windows-cross.sh built there, which runs this
# last.
set -euo pipefail

# shellcheck source-path=SCRIPTDIR source=windows-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/windows-common.sh"
use_build_folder "${1:-}"

WINE=/usr/lib/wine/wine64
# Only the 64-bit programs run: these machines cannot run 32-bit code.
PROGRAMS=$(project_of "$WIN64")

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
    timeout 900 "$WINE" "$PROGRAMS/orbiloge_tests.exe" --gtest_color=no >"$out" 2>&1 </dev/null ||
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
      ORBILOGE_BIN=$PROGRAMS/orbiloge.exe timeout 1800 python3 -m unittest -v wine_end_to_end \
      >"$e2e/tests.log" 2>&1) || status=$?
  grep -E '^(test_|Ran |OK|FAILED)' "$e2e/tests.log" || true
  if [ "$status" != 0 ]; then
    cat "$e2e/tests.log" >&2
    printf 'windows-cross: end-to-end runs failed under wine (status %s)\n' "$status" >&2
    return 1
  fi
}

main() {
  local program
  for program in orbiloge orbiloge_tests; do
    [ -f "$PROGRAMS/$program.exe" ] ||
      fail "no $program.exe in $PROGRAMS (build it with tools/windows-cross.sh --build-only)"
  done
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

main
