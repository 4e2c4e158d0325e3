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
# Until the window exists, the most useful thing that runs is the companion tool.
echo "==> The soundboard window is not built yet; showing what qz4ctl can do instead."
echo "==> Try: build/bin/qz4ctl effects"
exec build/bin/qz4ctl "${@:---help}"
