#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (build-fuzz/) and runs each of them for SECONDS
# (default 600). Every target first replays its seeds (tests/fuzz/corpus/<target> and the
# generated MP3 seeds), then explores. New corpus entries are kept in build-fuzz/corpus/<target>,
# crashes in build-fuzz/crashes/ (copy a good find into tests/fuzz/corpus to keep it).
#   scripts/fuzz.sh [SECONDS] [TARGET...]
# QZ4_FUZZ_TIMEOUT (seconds, default 10) is how long one input may take before it counts as a hang.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh

seconds=${1:-600}
shift || true
jobs=$(nproc)

# -O1 with line tables only: quicker to build than -O2 -g, and crash reports keep their lines.
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ4_FUZZ=ON -DQZ4_UNITY=ON \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
  -DQZ4_BUILD_TESTS=OFF -DQZ4_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --target qz4_fuzzers

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  mapfile -t targets < <(ls build-fuzz/fuzz)
fi
scripts/fuzz-seeds.sh build-fuzz/seeds

mkdir -p build-fuzz/crashes build-fuzz/logs
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

run_one() {
  local t=$1 seconds=$2
  local work=build-fuzz/corpus/$t log=build-fuzz/logs/$t.log
  local seeds=(tests/fuzz/corpus/$t)
  [ -d build-fuzz/seeds/$t ] && seeds+=(build-fuzz/seeds/$t)
  mkdir -p "$work"
  # Replay: every seed once, so a seed that crashes fails at once and by name. What it
  # leaves (a crash, a slow unit) goes where the exploring run's does, not into the tree.
  if ! build-fuzz/fuzz/$t -runs=0 -artifact_prefix="build-fuzz/crashes/$t-" "${seeds[@]}" >"$log" 2>&1; then
    echo "FAIL $t: a seed crashes"; tail -40 "$log"; return 1
  fi
  if ! build-fuzz/fuzz/$t -max_total_time="$seconds" -timeout="${QZ4_FUZZ_TIMEOUT:-10}" -rss_limit_mb=2048 -print_final_stats=1 \
      -artifact_prefix="build-fuzz/crashes/$t-" "$work" "${seeds[@]}" >>"$log" 2>&1; then
    echo "FAIL $t: see $log and build-fuzz/crashes/"; tail -40 "$log"; return 1
  fi
  local execs
  execs=$(grep -a 'stat::number_of_executed_units' "$log" | awk '{print $2}' | tail -1)
  echo "ok   $t: ${execs:-?} runs in ${seconds} s, corpus $(ls "$work" | wc -l) entries"
}
export -f run_one

echo "==> fuzzing ${#targets[@]} targets for ${seconds} s each, ${jobs} at a time"
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$@"' _ {} "$seconds"
