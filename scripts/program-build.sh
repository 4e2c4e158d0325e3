#!/usr/bin/env bash
# Configures and builds build/, the program tree: Release (-O2) without debug info, no tests.
# scripts/run.sh runs it, scripts/package.sh packages it and scripts/test.sh checks that
# package; one configure line for all three, so none rebuilds the tree the others left.
# Arguments are targets; none builds them all.
set -euo pipefail
cd "$(dirname "$0")/.."
# -O2 as Debian builds its packages; it also compiles faster than Release's -O3.
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=-O2 -DNDEBUG" \
  "-DCMAKE_C_FLAGS_RELEASE=-O2 -DNDEBUG" -DQZ4_UNITY=ON -DQZ4_BUILD_TESTS=OFF -DQZ4_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
