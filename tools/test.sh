#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the unit and
# end-to-end tests.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

echo "== build and test"
bash tools/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")
