#!/usr/bin/env bash
# Every test: installs what is missing, builds, and runs the unit and
# end-to-end tests; then runs them all again in a build with AddressSanitizer
# and UndefinedBehaviorSanitizer, runs each fuzz target for a short while,
# builds the Windows programs (64-bit and 32-bit) and runs the 64-bit one's
# tests under wine, and makes and checks the two Windows packages in dist/.
# Each step is one block below; a new step goes at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh

echo "== build and test"
bash tools/build.sh build
(cd build && ctest --output-on-failure -j"$(nproc)")

echo "== sanitizers: build and test"
# gcc links its sanitizer run-time dynamically; the end-to-end tests start the
# program under faketime, whose library is preloaded ahead of it, so the
# run-time's check of its place in the load order is turned off. Any report
# fails the test: UBSan stops at the first, ASan and LSan exit non-zero.
export ASAN_OPTIONS="verify_asan_link_order=0:detect_leaks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash tools/build.sh build-asan -DORBILOGE_SANITIZE=ON -DORBILOGE_BENCH=OFF
(cd build-asan && ctest --output-on-failure -j"$(nproc)")
unset ASAN_OPTIONS UBSAN_OPTIONS

echo "== fuzz targets, ${ORBILOGE_FUZZ_SECONDS:=20} s each"
bash tools/build.sh build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DORBILOGE_FUZZ=ON -DORBILOGE_TESTS=OFF -DORBILOGE_BENCH=OFF
for target in json_repair label_parser order_import stored_key; do
  # New inputs go to a scratch corpus; the seeds in fuzz/corpus stay as they are.
  scratch="build-fuzz/corpus/$target"
  mkdir -p "$scratch"
  dict=()
  [ -f "fuzz/$target.dict" ] && dict=("-dict=fuzz/$target.dict")
  log="build-fuzz/fuzz_$target.log"
  if build-fuzz/fuzz/fuzz_$target -max_total_time="$ORBILOGE_FUZZ_SECONDS" \
       -artifact_prefix=build-fuzz/ "${dict[@]}" "$scratch" "fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz_$target: $(grep -E '^Done [0-9]+ runs' "$log")"
  else
    tail -n 60 "$log"
    echo "fuzz_$target failed; the input is in build-fuzz/ (crash-*, oom-*, timeout-*)"
    exit 1
  fi
done

echo "== Windows program: MinGW-w64 cross build, tests under wine"
bash tools/windows-cross.sh

echo "== Windows packages: dist/orbiloge-<version>-win32.zip and -win64.zip"
bash tools/package-windows.sh
