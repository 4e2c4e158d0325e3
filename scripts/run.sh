#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (arguments go to it, e.g.
# -hide). Without a display it renders its window to build/preview/ and lists the
# qz4ctl commands that work there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQZ4_BUILD_TESTS=OFF -DQZ4_BUILD_BENCH=OFF >/dev/null
cmake --build build --target lumarek-qz4 qz4ctl qz4_clips
exec build/bin/lumarek-qz4 "$@"
