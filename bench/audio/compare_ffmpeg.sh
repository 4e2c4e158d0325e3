#!/usr/bin/env bash
# Whole-process comparison: `qz4ctl prepare` of a 20-second stereo 44100 Hz MP3 against
#   ffmpeg -v error -y -t 15 -i IN.mp3 -ac 1 -ar 48000 OUT.wav
# Prints the median wall time and the peak memory (max RSS) of each, and their ratios.
# Usage: bench/audio/compare_ffmpeg.sh [path/to/qz4ctl] [runs]
# Needs lame, ffmpeg and GNU time (/usr/bin/time); build qz4ctl in Release for real figures.
set -euo pipefail
cd "$(dirname "$0")/../.."
qz4ctl=${1:-build/bin/qz4ctl}
runs=${2:-15}
for tool in lame ffmpeg /usr/bin/time "$qz4ctl"; do
  command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 20 s of two sines (440 Hz left, 1000 Hz right), encoded by lame.
ffmpeg -v error -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=20" \
  -f lavfi -i "sine=frequency=1000:sample_rate=44100:duration=20" \
  -filter_complex "[0:a][1:a]join=inputs=2:channel_layout=stereo" -c:a pcm_s16le "$work/src.wav"
lame --quiet "$work/src.wav" "$work/in.mp3"

# measure NAME CMD...: sets <NAME>_ms (median wall ms) and <NAME>_kb (largest max RSS).
measure() {
  local name=$1; shift
  local times=() kb=0 t0 t1 rss
  for _ in $(seq "$runs"); do
    t0=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
    t1=$(date +%s%N)
    times+=($(( (t1 - t0) / 1000 )))
    rss=$(tail -1 "$work/rss")
    (( rss > kb )) && kb=$rss
  done
  local median
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  printf -v "${name}_ms" '%s' "$(awk "BEGIN{printf \"%.1f\", $median/1000}")"
  printf -v "${name}_kb" '%s' "$kb"
}

measure qz4 "$qz4ctl" prepare --key B "$work/in.mp3" "$work/qz4.wav"
measure ff ffmpeg -v error -y -t 15 -i "$work/in.mp3" -ac 1 -ar 48000 "$work/ff.wav"

qz4_bytes=$(stat -c %s "$work/qz4.wav")
ff_bytes=$(stat -c %s "$work/ff.wav")
echo "runs: $runs, input: 20 s stereo 44100 Hz MP3 ($(stat -c %s "$work/in.mp3") bytes)"
printf '%-8s %10s %12s %14s\n' tool "wall ms" "peak RSS KB" "output bytes"
printf '%-8s %10s %12s %14s\n' qz4ctl "$qz4_ms" "$qz4_kb" "$qz4_bytes"
printf '%-8s %10s %12s %14s\n' ffmpeg "$ff_ms" "$ff_kb" "$ff_bytes"
awk "BEGIN{printf \"ratio qz4ctl/ffmpeg: wall %.2f, memory %.2f\n\", $qz4_ms/$ff_ms, $qz4_kb/$ff_kb}"
