#!/usr/bin/env bash
# Configures and builds build/, the program tree: Release (-O2) without debug info, no tests.
# scripts/run.sh runs it, scripts/package.sh packages it and scripts/test.sh checks that
# package; one configure line for all three, so none rebuilds the tree the others left.
# Arguments are targets; none builds them all.
set -euo pipefail
cd "$(dirname "$0")/.."
# -O2 and the hardening as Debian builds its packages (checked buffer functions, stack
# protector, read-only relocations bound at start); -O2 also compiles faster than -O3.
flags="-O2 -DNDEBUG -D_FORTIFY_SOURCE=2 -fstack-protector-strong"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release "-DCMAKE_CXX_FLAGS_RELEASE=$flags" \
  "-DCMAKE_C_FLAGS_RELEASE=$flags" "-DCMAKE_EXE_LINKER_FLAGS_RELEASE=-Wl,-z,relro -Wl,-z,now" \
  -DQZ4_UNITY=ON -DQZ4_BUILD_TESTS=OFF -DQZ4_BUILD_BENCH=OFF >/dev/null
if [ $# -gt 0 ]; then
  cmake --build build --target "$@"
else
  cmake --build build
fi
