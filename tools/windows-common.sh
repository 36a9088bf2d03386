# shellcheck shell=bash
# Sourced by the Windows cross-build scripts (tools/windows-cross.sh,
# tools/windows-deps.sh, tools/windows-wine.sh), never run: the two MinGW-w64
# targets, where each one's files go, and the progress and failure lines.
# use_build_folder sets ROOT, BUILD and DEPS; JOBS is the parallel jobs
# (default: all processors).

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
WIN64=x86_64-w64-mingw32
# shellcheck disable=SC2034  # used by the scripts that source this file
WIN32=i686-w64-mingw32
# One clock for the whole cross build, also across the scripts it runs.
ORBILOGE_WIN_START=${ORBILOGE_WIN_START:-$(date +%s)}
export ORBILOGE_WIN_START

say() { printf '== [%4ss] %s\n' "$(($(date +%s) - ORBILOGE_WIN_START))" "$*"; }
fail() { printf 'windows-cross: %s\n' "$*" >&2; exit 1; }

# Sets BUILD to the build folder $1 (default <project>/build-win, made if
# missing) as an absolute path, and DEPS to its third-party libraries.
use_build_folder() {
  BUILD=$(mkdir -p "${1:-$ROOT/build-win}" && cd "${1:-$ROOT/build-win}" && pwd)
  DEPS=$BUILD/deps
}

# What tells the files of triplet $1 apart: nothing for the 64-bit target,
# -<processor> for the others (-i686).
suffix_of() {
  case $1 in
    "$WIN64") ;;
    *) printf -- '-%s' "${1%%-*}" ;;
  esac
}

prefix_of() { # the install prefix of the libraries built for triplet $1
  printf '%s\n' "$DEPS/prefix$(suffix_of "$1")"
}

toolchain_of() { # the CMake toolchain file of triplet $1
  printf '%s\n' "$ROOT/cmake/mingw-w64$(suffix_of "$1").cmake"
}

project_of() { # the build folder of the program for triplet $1
  printf '%s\n' "$BUILD/project$(suffix_of "$1")"
}
