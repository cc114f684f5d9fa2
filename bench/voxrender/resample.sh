#!/usr/bin/env bash
# Times the stretch mixer: voxrender resampling a voice file to 44100 Hz beside ffmpeg resampling
# the same sound through the same library (aresample=resampler=soxr), both writing a 16-bit WAV
# file to memory. Two inputs: ten minutes at 11025 Hz in one rate, and ten minutes whose blocks
# change between 8000, 11025 and 22050 Hz every second (ffmpeg gets the one-rate file's WAV and,
# for the mixed file, the same sound rendered by voxrender at 22050 Hz, so it resamples the
# same length of output). Prints nanoseconds an output frame and the ratio to ffmpeg, and checks
# the goal: within 1.25x of ffmpeg on both.
#
#   bench/voxrender/resample.sh            RUNS (default 5) sets the runs, the best counts
#
# VOXRENDER may name a built binary; otherwise the "bench" preset (Release) is built.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
runs=${RUNS:-5}

bench_need ffmpeg python3
if [ -z "${VOXRENDER:-}" ]; then
  bench_build bench voxrender
  VOXRENDER=$root/build-bench/voxrender/voxrender
fi
parent=/tmp
[ -d /dev/shm ] && parent=/dev/shm
bench_work resample "$parent"
cd "$work"

python3 - <<'PY'
import math, struct
def block(t, body): return bytes([t]) + len(body).to_bytes(3, "little") + body
head = b"Resonant Voice File\x1a\x1a\x00\x0a\x01\x29\x11"
def tone(rate, seconds, hz):
    return bytes(128 + round(90 * math.sin(2 * math.pi * hz * i / rate)) for i in range(int(rate * seconds)))
def sound(rate, seconds, hz):  # a type-9 block keeps the rate exact
    body = struct.pack("<IBBHI", rate, 8, 1, 0, 0) + tone(rate, seconds, hz)
    return block(9, body)
second = {r: sound(r, 1, 440 + r // 100) for r in (8000, 11025, 22050)}
one = b"".join(sound(11025, 60, 440) for _ in range(10))
mixed = b"".join(second[(8000, 11025, 22050)[i % 3]] for i in range(600))
open("one.voc", "wb").write(head + one + b"\x00")
open("mixed.voc", "wb").write(head + mixed + b"\x00")
PY
"$VOXRENDER" -o one.wav one.voc
"$VOXRENDER" -r 22050 -o mixed.wav mixed.voc

# best OUTPUT COMMAND...: the best wall time of the runs, in seconds.
best() {
  local output=$1
  shift
  python3 - "$runs" "$output" "$@" <<'PY'
import os, subprocess, sys, time
runs, output, command = int(sys.argv[1]), sys.argv[2], sys.argv[3:]
times = []
for _ in range(runs):
    if os.path.exists(output):
        os.remove(output)
    start = time.perf_counter()
    done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    times.append(time.perf_counter() - start)
    if done.returncode != 0 or not os.path.getsize(output):
        sys.exit(f"{command[0]} failed: {done.stderr.decode(errors='replace')}")
print(min(times))
PY
}
frames_of() { python3 -c "import sys,wave; print(wave.open(sys.argv[1]).getnframes())" "$1"; }

declare -A t
t[vr_one]=$(best out.wav "$VOXRENDER" -r 44100 -o out.wav one.voc)
frames_one=$(frames_of out.wav)
t[ff_one]=$(best ff.wav ffmpeg -v error -y -i one.wav -af aresample=resampler=soxr -ar 44100 -c:a pcm_s16le ff.wav)
t[vr_mixed]=$(best out.wav "$VOXRENDER" -r 44100 -o out.wav mixed.voc)
frames_mixed=$(frames_of out.wav)
t[ff_mixed]=$(best ff.wav ffmpeg -v error -y -i mixed.wav -af aresample=resampler=soxr -ar 44100 -c:a pcm_s16le ff.wav)

python3 - "${t[vr_one]}" "${t[ff_one]}" "$frames_one" "${t[vr_mixed]}" "${t[ff_mixed]}" "$frames_mixed" <<'PY'
import sys
vr1, ff1, n1, vrm, ffm, nm = (float(v) for v in sys.argv[1:])
ok = True
print("resampled to 44100 Hz, 16-bit WAV into memory (best of the runs):")
for label, vr, ff, n in (("10 min at 11025 Hz", vr1, ff1, n1), ("10 min at 8000/11025/22050 Hz", vrm, ffm, nm)):
    ratio = vr / ff
    met = ratio <= 1.25
    ok &= met
    print(f"  {label:31s} voxrender {vr * 1e9 / n:6.2f} ns a frame, ffmpeg (soxr) {ff * 1e9 / n:6.2f} ns:"
          f" {ratio:.2f}x ffmpeg's time (goal <= 1.25x): {'met' if met else 'NOT MET'}")
sys.exit(0 if ok else 1)
PY
