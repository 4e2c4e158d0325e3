#!/usr/bin/env bash
# Start to mapped window, and memory once idle, of lumarek-qz4 against bare123 (a bare Qt
# window of 123 plain buttons), in the same run on the same Xvfb. Use a Release build:
#   bench/shell/start_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
work=$(mktemp -d)
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(cat "$work/display")"
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null
mkdir -p -m 0700 "$work/run"
unset QT_QPA_PLATFORM

measure() {  # name title command...
  local name=$1 title=$2
  shift 2
  local times=() rss=() pss=()
  for _ in $(seq "$runs"); do
    local t0 pid
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 &
    pid=$!
    until xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; do sleep 0.005; done
    times+=($(( ($(date +%s%N) - t0) / 1000000 )))
    sleep 1.5
    rss+=($(awk '/^VmRSS/ {print $2}' /proc/$pid/status))
    pss+=($(awk '/^Pss:/ {print $2}' /proc/$pid/smaps_rollup))
    kill $pid; wait $pid 2>/dev/null || true
  done
  median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
  echo "$name $(median "${times[@]}") $(median "${rss[@]}") $(median "${pss[@]}")"
}

bare=$(measure bare123 bare123 "$build/bin/bare123")
prog=$(measure lumarek-qz4 "LUMAREK QZ4" "$build/bin/lumarek-qz4")
printf '%-12s %14s %10s %10s\n' program "start->mapped" "RSS kB" "PSS kB"
for line in "$bare" "$prog"; do
  read -r n t r p <<<"$line"
  printf '%-12s %11s ms %10s %10s\n' "$n" "$t" "$r" "$p"
done
read -r _ bt br bp <<<"$bare"
read -r _ pt pr pp <<<"$prog"
awk -v a="$pt" -v b="$bt" -v c="$pr" -v d="$br" -v e="$pp" -v f="$bp" \
  'BEGIN {printf "ratios: start %.2f, RSS %.2f, PSS %.2f (goal <= 1.5)\n", a/b, c/d, e/f}'
