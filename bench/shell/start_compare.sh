#!/usr/bin/env bash
# lumarek-qz4 against bare123 (a bare Qt window of 123 plain buttons), in the same run on the
# same Xvfb: start to the window being mapped, to its answer to a ping, and memory once idle
# (runs interleaved); lumarek-qz4 with 1000 custom effects against none; then click to the
# first sounding sample in SDL's disk output. Use a Release build:
#   cmake --build build --target lumarek-qz4 qz4_clips bare123 program_watch
#   bench/shell/start_compare.sh [BUILD_DIR] [RUNS]
set -euo pipefail
build=${1:-build}
runs=${2:-7}
bin=$build/bin
for f in lumarek-qz4 bare123 program_watch qz4-clips.pak; do
  if [ ! -e "$bin/$f" ]; then
    echo "start_compare: $bin/$f is missing; build the targets named at the top of this script" >&2
    exit 1
  fi
done
command -v Xvfb >/dev/null || {
  echo "start_compare: needs Xvfb (scripts/deps.sh)" >&2
  exit 1
}

work=$(mktemp -d)
xvfb=
bus=
cleanup() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null || true; fi
  if [ -n "$bus" ]; then kill "$bus" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  echo "start_compare: Xvfb did not start" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/data" HOME="$work"
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null QZ4_VIRTUAL_CARDS="$work/cards"
mkdir -p -m 0700 "$work/run" "$work/cards"
# A desktop session has its session bus. Without one, the tray icon's look for a
# StatusNotifier host has libdbus try to start a bus (a fork and failed execs), which no
# desktop has a program do.
if command -v dbus-daemon >/dev/null; then
  dbus-daemon --session --fork --print-address=3 --print-pid=4 3>"$work/bus" 4>"$work/buspid"
  bus=$(head -n1 "$work/buspid")
  DBUS_SESSION_BUS_ADDRESS=$(head -n1 "$work/bus")
  export DBUS_SESSION_BUS_ADDRESS
else
  echo "start_compare: no dbus-daemon (scripts/deps.sh): the start is measured without a session bus" >&2
fi
unset QT_QPA_PLATFORM
# The same program with a full custom page: its own settings, 1000 effects.
"$bin/program_watch" seed 1000 "$work/data1000/LumarekQz4/qz4config.ini" "$work/custom"

median() { sort -n | awk '{a[NR] = $1} END {if (NR) print a[int((NR + 1) / 2)]}'; }
column_of() { awk -v c="$2" '{print $c}' "$1"; }

: >"$work/bare" && : >"$work/prog" && : >"$work/prog1000"
for run in $(seq "$runs"); do
  "$bin/program_watch" start bare123 2000 -- "$bin/bare123" >>"$work/bare"
  "$bin/program_watch" start "LUMAREK QZ4" 2000 -- "$bin/lumarek-qz4" >>"$work/prog"
  XDG_DATA_HOME="$work/data1000" "$bin/program_watch" start "LUMAREK QZ4" 2000 -- "$bin/lumarek-qz4" \
    >>"$work/prog1000"
  echo "run $run/$runs: bare123 $(tail -n1 "$work/bare" | cut -d' ' -f1) ms," \
    "lumarek-qz4 $(tail -n1 "$work/prog" | cut -d' ' -f1) ms," \
    "with 1000 custom effects $(tail -n1 "$work/prog1000" | cut -d' ' -f1) ms (wall to mapped)" >&2
done

# Columns of program_watch: 1 wall to mapped, 2 RSS, 3 PSS, 4 CPU, 5 private, 6 wall to answer.
printf '%-22s %14s %14s %14s %14s %10s %10s %12s\n' program "wall median" "wall min" "CPU median" \
  "answer median" "RSS kB" "PSS kB" "private kB"
for p in bare prog prog1000; do
  case $p in
    bare) name=bare123 ;;
    prog) name=lumarek-qz4 ;;
    *) name="lumarek-qz4 1000 custom" ;;
  esac
  printf '%-22s %11s ms %11s ms %11s ms %11s ms %10s %10s %12s\n' "$name" "$(column_of "$work/$p" 1 | median)" \
    "$(column_of "$work/$p" 1 | sort -n | head -n1)" "$(column_of "$work/$p" 4 | median)" \
    "$(column_of "$work/$p" 6 | median)" "$(column_of "$work/$p" 2 | median)" "$(column_of "$work/$p" 3 | median)" \
    "$(column_of "$work/$p" 5 | median)"
done
m() { column_of "$work/$1" "$2" | median; }
awk -v bt="$(m bare 1)" -v pt="$(m prog 1)" -v bc="$(m bare 4)" -v pc="$(m prog 4)" -v br="$(m bare 2)" \
  -v pr="$(m prog 2)" -v bp="$(m bare 3)" -v pp="$(m prog 3)" -v bo="$(m bare 5)" -v po="$(m prog 5)" \
  -v ba="$(m bare 6)" -v pa="$(m prog 6)" \
  'BEGIN {printf "against bare123 (medians): start wall %.2f, start CPU %.2f, RSS %.2f, PSS %.2f;",
          pt / bt, pc / bc, pr / br, pp / bp
          printf " private %.2f (goal <= 1.5), answer %.2f (goal <= 1.3)\n", po / bo, pa / ba}'
awk -v pt="$(m prog 1)" -v kt="$(m prog1000 1)" -v pc="$(m prog 4)" -v kc="$(m prog1000 4)" \
  -v pa="$(m prog 6)" -v ka="$(m prog1000 6)" -v po="$(m prog 5)" -v ko="$(m prog1000 5)" \
  'BEGIN {printf "1000 custom effects against none (medians): start wall %.2f, start CPU %.2f, answer %.2f",
          kt / pt, kc / pc, ka / pa
          printf " (goal <= 1.1); private %.2f (goal <= 1.3)\n", ko / po}'

# Click to sound: the program writes its output to a file at the device's pace.
clicks=$((runs * 3))
SDL_DISKAUDIOFILE="$work/out.raw" "$bin/program_watch" click "$clicks" -- "$bin/lumarek-qz4" >"$work/click"
printf 'click to first sounding sample (%d clicks): median %s ms, worst %s ms after the release was handled;' \
  "$clicks" "$(column_of "$work/click" 1 | median)" "$(column_of "$work/click" 1 | sort -n | tail -n1)"
printf ' median %s ms from just before it was sent\n' "$(column_of "$work/click" 2 | median)"
