#!/usr/bin/env bash
# Processor time that voxdemo takes while it plays a voice file and while it waits at the
# menu, each over about 10 seconds, headless, with SDL's disk audio writing to /dev/null.
# Usage: bench/voxdemo/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
cmake --preset default >/dev/null
cmake --build build -j "$(nproc)" --target voxdemo >/dev/null
bin=$PWD/build/voxdemo/voxdemo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A voice file that plays longer than the measurement: 11 kHz tone, 8-bit, in 60000-byte blocks.
python3 - "$seconds" <<'PY'
import math, struct, sys
seconds = min(int(sys.argv[1]) + 1, 11)  # what the 128 KiB buffer holds
samples = bytes(128 + round(100 * math.sin(2 * math.pi * 440 * i / 10989)) for i in range(10989 * seconds))
out = bytearray(b"Resonant Voice File\x1a\x1a\x00\x0a\x01\x29\x11")
first = True
for start in range(0, len(samples), 60000):
    chunk = samples[start:start + 60000]
    if first:
        out += bytes([1]) + struct.pack("<I", len(chunk) + 2)[:3] + bytes([0xA5, 0]) + chunk
        first = False
    else:
        out += bytes([2]) + struct.pack("<I", len(chunk))[:3] + chunk
out += b"\x00"
open("song.voc", "wb").write(out)
PY

measure() {  # label, key script
  local label=$1 script=$2
  local report
  report=$( { /usr/bin/time -f '%U %S %e' sh -c "($script) | SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null '$bin' >/dev/null 2>/dev/null"; } 2>&1 | tail -n 1)
  read -r user sys elapsed <<<"$report"
  python3 -c "u,s,e=$user,$sys,$elapsed; print(f'$label: {100*(u+s)/e:.2f} % of a core ({u+s:.3f} s of CPU in {e:.2f} s)')"
}

echo "voxdemo CPU over ${seconds} s (headless):"
measure "waiting at the menu" "sleep $seconds; printf '\\033'"
measure "playing" "printf '1song.voc\\r2'; sleep $seconds; printf '\\033'; sleep 0.2; printf '\\033'"
