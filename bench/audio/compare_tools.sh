#!/usr/bin/env bash
# Whole-process comparison of `qz4ctl prepare` (the device sample of an MP3: 15 s, 48000 Hz
# mono 16-bit) with the same work done by sox and by ffmpeg:
#   sox IN.mp3 -r 48000 -c 1 -b 16 OUT.wav trim 0 15
#   ffmpeg -v error -y -t 15 -i IN.mp3 -ac 1 -ar 48000 OUT.wav
# The three run interleaved (the order turning each round), so a busy machine weighs on
# all alike. Prints, per input, the median wall and CPU (user + system) time, the peak
# memory (max RSS) and the ratios of qz4ctl to each.
# Usage: bench/audio/compare_tools.sh [path/to/qz4ctl] [runs]
# Build qz4ctl in Release for real figures. Needs lame, sox with its MP3 format, ffmpeg and
# GNU time; the Debian packages are installed when missing (as root or with sudo).
set -euo pipefail
cd "$(dirname "$0")/../.."
qz4ctl=${1:-build/bin/qz4ctl}
runs=${2:-21}
[ -x "$qz4ctl" ] || { echo "missing: $qz4ctl (build it first)" >&2; exit 2; }

need=()
command -v lame >/dev/null || need+=(lame)
command -v ffmpeg >/dev/null || need+=(ffmpeg)
command -v sox >/dev/null || need+=(sox)
sox -h 2>/dev/null | grep -q 'AUDIO FILE FORMATS:.* mp3' || need+=(libsox-fmt-mp3)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  echo "==> installing for the comparison: ${need[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${need[@]}" >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# make NAME SECONDS RATE CHANNELS: a 440 Hz sine (and 1000 Hz on the right), encoded by lame.
make() {
  local name=$1 seconds=$2 rate=$3 channels=$4 tones="sine 440"
  [ "$channels" = 2 ] && tones="sine 440 sine 1000"
  # shellcheck disable=SC2086
  sox -V1 -n -r "$rate" -c "$channels" -b 16 "$work/$name.wav" synth "$seconds" $tones vol 0.5
  lame --quiet "$work/$name.wav" "$work/$name.mp3"
  rm -f "$work/$name.wav"
}

# command TOOL IN OUT: sets cmd to the tool's command line.
command_of() {
  case $1 in
    qz4ctl) cmd=("$qz4ctl" prepare --key B "$2" "$3") ;;
    sox) cmd=(sox "$2" -r 48000 -c 1 -b 16 "$3" trim 0 15) ;;
    ffmpeg) cmd=(ffmpeg -v error -y -t 15 -i "$2" -ac 1 -ar 48000 "$3") ;;
  esac
}

median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

tools=(qz4ctl sox ffmpeg)
compare() {
  local name=$1 in="$work/$1.mp3" round t i cmd
  for t in "${tools[@]}"; do : >"$work/$t.times"; done
  TIMEFORMAT='%3R %3U %3S'
  for round in $(seq "$runs"); do
    for i in 0 1 2; do
      t=${tools[$(((round + i) % 3))]}
      command_of "$t" "$in" "$work/$t.wav"
      { time "${cmd[@]}" >/dev/null 2>&1; } 2>>"$work/$t.times"
    done
  done
  printf '\n%s (%s bytes), %s runs each\n' "$name" "$(stat -c %s "$in")" "$runs"
  printf '%-8s %10s %10s %12s %14s\n' tool "wall ms" "CPU ms" "peak RSS KB" "output bytes"
  declare -gA wall cpu
  for t in "${tools[@]}"; do
    wall[$t]=$(awk '{printf "%.1f\n", $1 * 1000}' "$work/$t.times" | median)
    cpu[$t]=$(awk '{printf "%.1f\n", ($2 + $3) * 1000}' "$work/$t.times" | median)
    command_of "$t" "$in" "$work/$t.wav"
    /usr/bin/time -f %M -o "$work/rss" "${cmd[@]}" >/dev/null 2>&1
    local kb
    kb=$(tail -1 "$work/rss")
    printf '%-8s %10s %10s %12s %14s\n' "$t" "${wall[$t]}" "${cpu[$t]}" "$kb" "$(stat -c %s "$work/$t.wav")"
  done
  awk -v qw="${wall[qz4ctl]}" -v sw="${wall[sox]}" -v fw="${wall[ffmpeg]}" \
    -v qc="${cpu[qz4ctl]}" -v sc="${cpu[sox]}" -v fc="${cpu[ffmpeg]}" \
    'BEGIN {printf "qz4ctl/sox: wall %.2f, CPU %.2f   qz4ctl/ffmpeg: wall %.2f, CPU %.2f\n", qw/sw, qc/sc, qw/fw, qc/fc}'
}

make stereo44k_20s 20 44100 2
make mono48k_5s 5 48000 1
make stereo44k_180s 180 44100 2
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
compare stereo44k_20s
compare mono48k_5s
compare stereo44k_180s
