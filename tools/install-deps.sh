#!/usr/bin/env bash
# Installs the Debian packages of one job, when some are missing. Runs as
# root (or through sudo when it is there).
#
#   tools/install-deps.sh [windows] [package...]
#
# Without `windows`: what the build, the demo and the tests on Linux need.
# With it: what the Windows cross build and its runs under wine need
# (tools/windows-cross.sh). Packages named after it are installed too.
set -euo pipefail

if [ "${1:-}" = windows ]; then
  shift
  packages=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
    g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix mingw-w64-tools
    # windres (the programs' version and manifest resources) and strip (the
    # packaged programs).
    binutils-mingw-w64-x86-64 binutils-mingw-w64-i686
    libz-mingw-w64-dev
    wine64 libodbc2 libsqliteodbc
    # apt-get source (dpkg-dev), SQLite's amalgamation (tcl, make), the builds,
    # and the checks of the executables and the runs under wine (python3).
    dpkg-dev tcl make cmake python3
    googletest nlohmann-json3-dev
  )
else
  packages=(
    build-essential cmake pkg-config
    libcurl4-openssl-dev nlohmann-json3-dev
    libsqlite3-dev sqlite3
    unixodbc unixodbc-dev libsqliteodbc
    libgtest-dev googletest
    faketime python3
    nodejs  # the shop site function's tests (node --test)
    clang libclang-rt-14-dev  # libFuzzer and the sanitizers of the fuzz targets
  )
fi
packages+=("$@")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
# Another apt or dpkg run (an unattended upgrade at boot) holds the lock for a
# while: wait for it rather than fail.
lock=(-o DPkg::Lock::Timeout=900)
$sudo apt-get "${lock[@]}" update -qq
$sudo apt-get "${lock[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
