#!/usr/bin/env bash
# Fails when a C++ file of the tree is not formatted as .clang-format says.
# Fix with: scripts/check-format.sh --fix
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.h' '*.cpp')
if [ "${1:-}" = "--fix" ]; then
  clang-format -i "${files[@]}"
  exit 0
fi
if ! clang-format --dry-run -Werror "${files[@]}" 2>/tmp/qz4-format.$$; then
  grep 'error:' /tmp/qz4-format.$$ | cut -d: -f1 | sort -u | sed 's/^/not formatted: /'
  rm -f /tmp/qz4-format.$$
  echo "run scripts/check-format.sh --fix"
  exit 1
fi
rm -f /tmp/qz4-format.$$
echo "format: ${#files[@]} files as .clang-format says"
