#!/usr/bin/env bash
# Installs what is missing, builds, and runs the program. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ4_BUILD_TESTS=OFF -DQZ4_BUILD_BENCH=OFF >/dev/null
cmake --build build
if [ -x build/bin/lumarek-qz4 ]; then
  exec build/bin/lumarek-qz4 "$@"
fi
# Until the window exists, the most useful thing that runs is the companion tool:
# with arguments they go to it (e.g. "play zcr_hhzs"); without, it lists the effects.
if [ $# -gt 0 ]; then
  exec build/bin/qz4ctl "$@"
fi
echo "==> The soundboard window is not built yet. Running the companion tool qz4ctl instead:"
echo "==> build/bin/qz4ctl effects"
build/bin/qz4ctl effects
echo
build/bin/qz4ctl --help
echo
echo "==> Play one with: scripts/run.sh play zcr_hhzs   (or build/bin/qz4ctl play zcr_hhzs)"
