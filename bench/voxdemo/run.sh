#!/usr/bin/env bash
# Processor time that voxdemo takes while it plays a voice file and while it waits at the
# menu, each over about 10 seconds, headless, with SDL's disk audio writing to a file. Beside
# it, ffmpeg streams the same file at its own pace (-re) to a null output, as a peer that does
# the least a player must. Checks the goals: at most 2 % of a core while playing and 0.4 % at
# the menu.
#
#   bench/voxdemo/run.sh [seconds]
#
# Builds voxdemo and its driver file PCMAUDIO.DRV (preset "default") first.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
case $seconds in
  '' | *[!0-9]*) echo "usage: bench/voxdemo/run.sh [whole seconds]" >&2; exit 2 ;;
esac

for tool in cmake python3 ffmpeg /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
if ! (cd "$root" && cmake --preset default >/dev/null &&
      cmake --build build -j "$(nproc)" --target voxdemo driver_file >/dev/null); then
  echo "building voxdemo and PCMAUDIO.DRV failed; run: cmake --preset default && cmake --build build" >&2
  exit 1
fi
bin=$root/build/voxdemo/voxdemo
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# A voice file that plays longer than the measurement: 11 kHz tone, 8-bit, in 60000-byte blocks.
# The peer wants its own identification text in the first 19 bytes: take it from a file it writes.
ffmpeg -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 0.01 -c:a pcm_u8 -f voc peer-id.voc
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
open("peer.voc", "wb").write(open("peer-id.voc", "rb").read(19) + out[19:])
PY

# measure LABEL COMMAND...: runs the command under /usr/bin/time; sets cpu_share (per cent of
# a core) and prints the figures. Stops the benchmark, saying why, when the command fails.
measure() {
  local label=$1
  shift
  if ! /usr/bin/time -f '%U %S %e' -o time.txt "$@" >out.txt 2>err.txt; then
    echo "$label: the run failed; its output and errors:" >&2
    tail -n 25 out.txt err.txt >&2
    exit 1
  fi
  read -r user sys elapsed <time.txt
  cpu_share=$(python3 -c "print(f'{100 * ($user + $sys) / $elapsed:.2f}')")
  python3 -c "print(f'  {\"$label\":28s} {$cpu_share:5.2f} % of a core ({$user + $sys:.3f} s of CPU in {$elapsed:.2f} s)')"
}

# voxdemo, headless, fed the keys that a shell script types; its screen goes to out.txt.
voxdemo() {
  rm -f sound.raw
  measure "$1" sh -c "($2) | SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=sound.raw '$bin'"
}

# Seconds of sound (non-zero samples, signed 16-bit mono at 44100 Hz) in the disk driver's file.
sounded() {
  python3 -c "
import array
a = array.array('h', open('sound.raw', 'rb').read())
print(f'{sum(1 for v in a if v) / 44100:.2f}')"
}

echo "CPU over ${seconds} s, headless, SDL's disk audio:"
voxdemo "voxdemo waiting at the menu" "sleep $seconds; printf '\\033'"
menu=$cpu_share
grep -q "Load Voice File" out.txt || { echo "voxdemo did not reach its menu; its screen:" >&2; cat out.txt >&2; exit 1; }
voxdemo "voxdemo playing" "printf '1song.voc\\r2'; sleep $seconds; printf '\\033'; sleep 0.2; printf '\\033'"
playing=$cpu_share
played=$(sounded)
measure "ffmpeg -re to a null output" ffmpeg -v error -re -t "$seconds" -i peer.voc -f s16le -y /dev/null
peer=$cpu_share

python3 - "$seconds" "$menu" "$playing" "$played" "$peer" <<'PY'
import sys
seconds, menu, playing, played, peer = (float(v) for v in sys.argv[1:])
print(f"  voxdemo's playing run wrote {played:.2f} s of sound; {playing / peer:.2f}x ffmpeg's CPU")
ok = True
def goal(text, met):
    global ok
    ok &= met
    print(f"  {'met   ' if met else 'MISSED'} {text}")
goal(f"sound for the whole playing run: {played:.2f} s of {seconds:.0f} s", played >= seconds - 1)
goal(f"at most 2 % of a core while playing: {playing:.2f} %", playing <= 2)
goal(f"at most 0.4 % of a core at the menu: {menu:.2f} %", menu <= 0.4)
sys.exit(0 if ok else 1)
PY
