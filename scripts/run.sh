#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program (arguments go to it, e.g.
# -hide). Without a display it renders its window to build/preview/ and lists the
# qz4ctl commands that work there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
scripts/program-build.sh lumarek-qz4 qz4ctl qz4_clips
exec build/bin/lumarek-qz4 "$@"
