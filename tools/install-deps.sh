#!/usr/bin/env bash
# Installs the Debian packages the build, the demo and the tests need, when
# some are missing. Runs as root (or through sudo when it is there).
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev nlohmann-json3-dev
  libsqlite3-dev sqlite3
  unixodbc unixodbc-dev libsqliteodbc
  libgtest-dev googletest
  faketime python3
  nodejs  # the shop site function's tests (node --test)
  clang libclang-rt-14-dev  # libFuzzer and the sanitizers of the fuzz targets
  "$@"
)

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
