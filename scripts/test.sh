#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test:
#   1. the threaded suites under ThreadSanitizer (build-tsan/),
#   2. the program tree build/ (Release) and its Debian package, checked by tests/package/check.sh,
#   3. the libFuzzer targets under clang (build-fuzz/): seeds replayed, then a short run each,
#   4. everything under AddressSanitizer + UndefinedBehaviorSanitizer (build-asan/).
# The last lines are ctest's summary of the full run.
# Set QZ4_TEST_SKIP_TSAN=1 or QZ4_TEST_SKIP_FUZZ=1 to skip those steps while iterating.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

echo "==> Format"
scripts/check-format.sh

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
export SDL_AUDIODRIVER=disk
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1}

if [ "${QZ4_TEST_SKIP_TSAN:-0}" != 1 ]; then
  echo "==> ThreadSanitizer build of the threaded suites"
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ4_TSAN=ON -DQZ4_UNITY=ON -DQZ4_WERROR=ON -DQZ4_BUILD_BENCH=OFF >/dev/null
  cmake --build build-tsan --target qz4_threaded_tests
  ctest --test-dir build-tsan -L threads --output-on-failure -j "$jobs"
fi

echo "==> Program build (build/, Release) and its Debian package"
package_start=$SECONDS
deb=$(QZ4_SKIP_DEPS=1 scripts/package.sh | tail -n 1)
tests/package/check.sh "$deb"
echo "(program build, package and its checks: $((SECONDS - package_start)) s)"

echo "==> Fuzz targets (clang, build-fuzz/): every seed replayed, then ${QZ4_FUZZ_SECONDS:-20} s of fuzzing each"
if [ "${QZ4_TEST_SKIP_FUZZ:-0}" != 1 ]; then
  scripts/fuzz.sh "${QZ4_FUZZ_SECONDS:-20}"
fi

echo "==> AddressSanitizer + UBSan build of everything"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQZ4_ASAN=ON -DQZ4_UNITY=ON -DQZ4_WERROR=ON >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$jobs"
