#!/usr/bin/env bash
# Builds the Debian package: the program tree build/ (scripts/program-build.sh), then cpack.
# The package lands in build/package/; its path is the last line printed.
# QZ4_SKIP_DEPS=1 skips the package check of scripts/deps.sh (scripts/test.sh ran it).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${QZ4_SKIP_DEPS:-0}" != 1 ]; then scripts/deps.sh; fi
# Only what the install rules take (cpack builds nothing itself); the artwork comes with the program.
scripts/program-build.sh lumarek-qz4 qz4ctl qz4_clips qz4_dist_docs >&2
rm -rf build/package
cpack --config build/CPackConfig.cmake -B build/package >&2
shopt -s nullglob
debs=(build/package/lumarek-qz4_*.deb)
if [ ${#debs[@]} -ne 1 ]; then
  echo "package.sh: expected one package in build/package, found ${#debs[@]}" >&2
  exit 1
fi
echo "${debs[0]}"
