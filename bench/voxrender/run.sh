#!/usr/bin/env bash
# Times voxrender beside sox and ffmpeg on the 1 GiB voice file that bench/voxlint makes (8-bit,
# 16 MiB blocks) rendered to WAV, measures voxrender's peak memory on it and on a small file,
# and times fifty small files rendered with -j against a shell loop of sox over them. Checks
# the goals: at least 10x sox and 2x ffmpeg on the big file, peak RSS at most 16 MiB, and the
# fifty files faster than the sox loop.
#
#   bench/voxrender/run.sh [WORK_DIRECTORY]   (default: a fresh directory in /tmp; the input
#                                              files, about 2 GiB, are deleted at the end)
#
# The outputs (2 GiB each for the big file) go to OUT_DIRECTORY, by default /dev/shm when it has
# room: on a slow disk every tool would wait on the same writes, and the ratio would measure the
# disk. VOXRENDER may name a built binary; otherwise the "bench" preset (Release) is built.
# RUNS sets the runs of voxrender and ffmpeg (default 3, the best counts); sox runs once.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
runs=${RUNS:-3}

bench_need sox ffmpeg python3 hyperfine /usr/bin/time
if [ -z "${VOXRENDER:-}" ]; then
  bench_build bench voxrender
  VOXRENDER=$root/build-bench/voxrender/voxrender
fi

bench_work voxrender "${1:-/tmp}"
# The outputs get a fresh folder of their own, removed at the end.
if [ -n "${OUT_DIRECTORY:-}" ]; then
  mkdir -p "$OUT_DIRECTORY"
  out=$(mktemp -d "$OUT_DIRECTORY/voxrender-bench.XXXXXX")
elif [ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt $((5 << 20)) ]; then
  out=$(mktemp -d /dev/shm/voxrender-bench.XXXXXX)
else
  out=$work/out
  mkdir -p "$out"
fi
bench_remove_on_exit "$out"
cd "$work"
echo "inputs in $work, outputs in $out"

# The big file as bench/voxlint makes it, and its copy with the peers' identification text,
# taken from a tiny file that sox writes.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer peer-id.voc trim 0 0.01
python3 - "$root/bench/voxlint" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import make_files
make_files.write_big("big.voc", open("peer-id.voc", "rb").read(19))
PY
cat big.voc big.peer.voc > /dev/null  # into the page cache

# best NAME OUTPUT RUNS COMMAND...: the best wall time and the largest peak RSS of the runs.
declare -A seconds rss
best() {
  local name=$1 output=$2 n=$3
  shift 3
  local best_time="" peak=0
  for _ in $(seq "$n"); do
    rm -f "$output"
    /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt || { cat err.txt >&2; echo "$name failed" >&2; exit 1; }
    read -r t m < time.txt
    if [ -z "$best_time" ] || python3 -c "import sys; sys.exit(0 if $t < $best_time else 1)"; then best_time=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
    [ -s "$output" ] || { echo "$name wrote no $output" >&2; exit 1; }
  done
  rm -f "$output"
  seconds[$name]=$best_time
  rss[$name]=$peak
}

# The render is 27 hours of sound: above the default --max-seconds of one hour.
best voxrender "$out/big.wav" "$runs" "$VOXRENDER" --max-seconds 1000000 -o "$out/big.wav" big.voc
best ffmpeg "$out/big.ff.wav" "$runs" ffmpeg -v error -y -i big.peer.voc "$out/big.ff.wav"
best sox "$out/big.sox.wav" 1 sox big.peer.voc "$out/big.sox.wav"
rm -f big.voc big.peer.voc

# Fifty small files: 1.5 s of 8-bit sound at 11 kHz in two blocks with a silence between them,
# each a little different (sox fails on a marker or a loop, so there are none). The peers read
# the copies with their identification text.
python3 - <<'PY'
import struct
ident = open("peer-id.voc", "rb").read(19)
head = b"\x1a\x1a\x00\x0a\x01\x29\x11"
def block(t, body): return bytes([t]) + len(body).to_bytes(3, "little") + body
for i in range(50):
    sound = bytes((j * (i + 3)) & 0xFF for j in range(11000))
    blocks = (block(1, b"\xa5\x00" + sound) + block(3, struct.pack("<HB", 2000, 0xA5))
              + block(1, b"\xa5\x00" + sound[:3000]) + b"\x00")
    open(f"small{i:02d}.voc", "wb").write(b"Resonant Voice File" + head + blocks)
    open(f"peer{i:02d}.voc", "wb").write(ident + head + blocks)
PY
mkdir -p "$out/small"
hyperfine --warmup 1 --runs 5 --export-json small.json \
  -n "voxrender -j" "$VOXRENDER -d $out/small small*.voc" \
  -n "sox loop" "for f in peer*.voc; do sox \$f $out/small/\${f%.voc}.sox.wav; done" > /dev/null
small_peak=$(/usr/bin/time -f "%M" "$VOXRENDER" -o "$out/one.wav" small00.voc 2>&1 >/dev/null)

python3 - "${seconds[voxrender]}" "${seconds[ffmpeg]}" "${seconds[sox]}" "${rss[voxrender]}" "${rss[ffmpeg]}" \
  "${rss[sox]}" "$small_peak" <<'PY'
import json, sys
vr, ff, sx = (float(v) for v in sys.argv[1:4])
vr_rss, ff_rss, sx_rss, small_rss = (int(v) for v in sys.argv[4:8])
size = 1073742043
print("\nbig.voc: 1 GiB of 8-bit samples in 16 MiB blocks, rendered to a 2 GiB 16-bit WAV file")
for name, t, m in (("voxrender", vr, vr_rss), ("ffmpeg -i IN.VOC OUT.wav", ff, ff_rss), ("sox IN.VOC OUT.wav", sx, sx_rss)):
    print(f"  {name:26s} {t:8.2f} s  {size / t / 2**20:8.1f} MiB/s in  peak RSS {m:7d} KiB")
small = {r["command"]: r["mean"] for r in json.load(open("small.json"))["results"]}
print("\nfifty small files (1.5 s of sound each)")
for name, t in small.items():
    print(f"  {name:26s} {t * 1000:8.1f} ms")
ok = lambda good: "met" if good else "NOT MET"
print()
print(f"big file: voxrender {sx / vr:.1f}x as fast as sox (goal >= 10x): {ok(sx / vr >= 10)}")
print(f"big file: voxrender {ff / vr:.1f}x as fast as ffmpeg (goal >= 2x): {ok(ff / vr >= 2)}")
peak = max(vr_rss, small_rss)
print(f"peak memory: {vr_rss} KiB on big.voc, {small_rss} KiB on a small file (goal <= 16384 KiB): {ok(peak <= 16384)}")
ratio = small["sox loop"] / small["voxrender -j"]
print(f"fifty small files: voxrender -j {ratio:.1f}x as fast as the sox loop (goal > 1x): {ok(ratio > 1)}")
PY
