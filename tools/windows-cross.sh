#!/usr/bin/env bash
# Builds the Windows programs with MinGW-w64: the 64-bit orbiloge.exe with its
# unit tests, and the 32-bit orbiloge.exe (for the Access driver that Windows
# itself ships, which exists in 32-bit only), then runs the 64-bit ones under
# wine. One job per script:
#
#   tools/install-deps.sh windows   the Debian packages (MinGW-w64, wine64...)
#   tools/windows-deps.sh           libcurl, SQLite and GoogleTest for each
#                                   target, from their Debian sources
#   this script                     the two programs, each checked to be an
#                                   executable for its machine
#   tools/windows-wine.sh           the unit and end-to-end tests under wine
#
#   tools/windows-cross.sh [--build-only] [build-folder]
#
#   build-folder: default <project>/build-win; the 64-bit program is
#     project/orbiloge.exe in it, the 32-bit one project-i686/orbiloge.exe.
#   --build-only: build both programs and stop; nothing runs under wine.
#
# The 32-bit program cannot run on these machines: it is only built and
# checked. Everything built or fetched stays inside the build folder, and a
# second run reuses it. Exits non-zero on any failure; the checks under wine
# all run before it does, so that one CI log shows them all.
#
# Settings: JOBS (parallel jobs, default: all processors),
# ORBILOGE_SKIP_APT=1 (do not check or install Debian packages).
set -euo pipefail

BUILD_ONLY=0
if [ "${1:-}" = --build-only ]; then
  BUILD_ONLY=1
  shift
fi
# shellcheck source-path=SCRIPTDIR source=windows-common.sh
. "$(dirname "${BASH_SOURCE[0]}")/windows-common.sh"
use_build_folder "${1:-}"

# Fails unless $1 is a PE executable for the machine $2 (hexadecimal, as the
# PE header writes it: 14c for x86, 8664 for x64).
check_machine() {
  local machine
  machine=$(python3 "$ROOT/tools/pe_machine.py" "$1") || fail "$1 is not a Windows executable"
  [ "$machine" = "$2" ] || fail "$1 is built for machine 0x$machine, not 0x$2"
}

# The program for triplet $1, with the libraries of tools/windows-deps.sh.
# The 64-bit one comes with its unit tests; the 32-bit one alone, since its
# tests could not run here and the 64-bit ones run the same code.
build_program() {
  local triplet=$1 bits machine targets options project suffix
  case $triplet in
    "$WIN64")
      bits=64 machine=8664 targets=(orbiloge orbiloge_tests)
      options=(-DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST) ;;
    "$WIN32")
      bits=32 machine=14c targets=(orbiloge)
      options=(-DORBILOGE_TESTS=OFF) ;;
    *) fail "unknown target $triplet" ;;
  esac
  project=$(project_of "$triplet")
  suffix=$(suffix_of "$triplet")
  local configure_log=$BUILD/configure$suffix.log build_log=$BUILD/build$suffix.log
  say "configuring and building ${targets[*]/%/.exe} ($bits-bit)"
  cmake -S "$ROOT" -B "$project" \
    -DCMAKE_TOOLCHAIN_FILE="$(toolchain_of "$triplet")" \
    -DORBILOGE_WIN_DEPS="$(prefix_of "$triplet")" \
    -DCMAKE_BUILD_TYPE= -DORBILOGE_WERROR=ON -DORBILOGE_BENCH=OFF "${options[@]}" \
    >"$configure_log" 2>&1 ||
    { cat "$configure_log" >&2; fail "configure ($bits-bit) failed"; }
  cmake --build "$project" -j"$JOBS" --target "${targets[@]}" >"$build_log" 2>&1 ||
    { grep -E 'error|Error' "$build_log" | head -60 >&2
      fail "$bits-bit build failed (log: $build_log)"; }
  check_machine "$project/orbiloge.exe" "$machine"
}

main() {
  [ "${ORBILOGE_SKIP_APT:-0}" = 1 ] || bash "$ROOT/tools/install-deps.sh" windows
  bash "$ROOT/tools/windows-deps.sh" "$BUILD"
  build_program "$WIN64"
  build_program "$WIN32"
  if [ "$BUILD_ONLY" = 1 ]; then
    say "both Windows programs built"
    return 0
  fi
  bash "$ROOT/tools/windows-wine.sh" "$BUILD"
}

main
