#!/usr/bin/env bash
# Configures and builds the program and its tests into build/ (or $1); the
# other arguments go to the configuration. With ORBILOGE_BUILD_TARGET set,
# builds only that target, in the same configuration: the cache stays as the
# full build leaves it.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORBILOGE_WERROR=ON "$@" >/dev/null
cmake --build "$dir" -j"$(nproc)" ${ORBILOGE_BUILD_TARGET:+--target "$ORBILOGE_BUILD_TARGET"}
