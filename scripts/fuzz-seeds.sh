#!/usr/bin/env bash
# Makes the MP3 seeds of the fuzz targets with lame into DIR/<target>/ (nothing binary is
# committed): short mono and stereo files at a few rates, CBR and VBR, one with an ID3v2 tag.
set -euo pipefail
out=${1:?usage: fuzz-seeds.sh DIR}
mkdir -p "$out/mp3"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
python3 - "$tmp" <<'PY'
import math, struct, sys, wave
folder = sys.argv[1]
for name, rate, channels in (("a", 44100, 2), ("b", 22050, 1), ("c", 8000, 1)):
    with wave.open(f"{folder}/{name}.wav", "wb") as w:
        w.setnchannels(channels); w.setsampwidth(2); w.setframerate(rate)
        frames = bytearray()
        for i in range(rate // 5):
            v = int(12000 * math.sin(2 * math.pi * 440 * i / rate))
            frames += struct.pack("<h", v) * channels
        w.writeframes(bytes(frames))
PY
lame --quiet -b 64 "$tmp/a.wav" "$out/mp3/cbr-44k-stereo.mp3"
lame --quiet -V 6 "$tmp/b.wav" "$out/mp3/vbr-22k-mono.mp3"
lame --quiet -b 8 --tt "seed" --add-id3v2 "$tmp/c.wav" "$out/mp3/cbr-8k-id3.mp3"
lame --quiet -b 32 -t "$tmp/b.wav" "$out/mp3/no-info-frame.mp3"
for t in fuzz_mp3_scan fuzz_mp3_decode fuzz_decode_worker; do
  mkdir -p "$out/$t"
  cp "$out"/mp3/*.mp3 "$out/$t/"
done
