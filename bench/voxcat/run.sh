#!/usr/bin/env bash
# Joins two 256 MiB voice files with voxcat and, on the same files, with `cat a b > out`,
# `ffmpeg -f concat ... -c copy` and `sox a b out`; prints each one's throughput and peak
# memory and checks the goals: at least half of cat's throughput, five times ffmpeg's, fifty
# times sox's, and under 8 MiB of peak memory.
#
#   bench/voxcat/run.sh [work-directory]     (default: a fresh directory in /tmp)
#
# VOXCAT may name a built binary; otherwise the "bench" preset (Release) is built. The bench
# files are deleted at the end.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
megabytes=${SOURCE_MIB:-256}
rounds=${ROUNDS:-3}

bench_need sox ffmpeg python3 /usr/bin/time
if [ -z "${VOXCAT:-}" ]; then
  bench_build bench voxcat
  VOXCAT=$root/build-bench/voxcat/voxcat
fi
bench_work voxcat "${1:-/tmp}"
cd "$work"

# The peers read voice files that begin with their own identification text: take it from a
# tiny file that sox writes, then build the sources as one NewVoice block and ContinueVoice
# blocks of at most FFFFFFh bytes, ended by a terminator.
sox -n -r 8000 -b 8 -e unsigned -c 1 id.voc synth 0.01 sine 440
python3 - "$megabytes" <<'PY'
import os, sys
size = int(sys.argv[1]) << 20
ident = open("id.voc", "rb").read(19)
head = ident + b"\x1a\x1a\x00\x0a\x01\x29\x11"
chunk = os.urandom(1 << 20)
for name, seed in (("A.VOC", 0), ("B.VOC", 1)):
    with open(name, "wb") as f:
        f.write(head)
        samples = size - len(head) - 1
        first = True
        while samples > 0:
            room = 0xFFFFFF - (2 if first else 0)
            n = min(samples - 4 - (2 if first else 0), room)
            if first:
                f.write(bytes([1]) + (n + 2).to_bytes(3, "little") + b"\x83\x00")
                samples -= 6
            else:
                f.write(bytes([2]) + n.to_bytes(3, "little"))
                samples -= 4
            samples -= n
            while n > 0:
                piece = chunk[seed:seed + min(n, len(chunk) - seed)]
                f.write(piece)
                n -= len(piece)
            first = False
        f.write(b"\x00")
PY
printf "file 'A.VOC'\nfile 'B.VOC'\n" > list.txt
input_bytes=$(($(stat -c %s A.VOC) + $(stat -c %s B.VOC)))
cat A.VOC B.VOC > /dev/null  # into the page cache

# best_of NAME OUTPUT COMMAND...: the best wall time of $rounds runs, and the largest peak RSS.
declare -A seconds rss
best_of() {
  local name=$1 output=$2
  shift 2
  local best="" peak=0
  for _ in $(seq "$rounds"); do
    rm -f "$output"
    sync  # every tool starts without dirty pages of the one before
    /usr/bin/time -f "%e %M" -o time.txt "$@" > /dev/null 2> err.txt || { cat err.txt >&2; exit 1; }
    read -r t m < time.txt
    if [ -z "$best" ] || python3 -c "import sys; sys.exit(0 if $t < $best else 1)"; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  rm -f "$output"
  seconds[$name]=$best
  rss[$name]=$peak
}

best_of cat out.cat sh -c 'cat A.VOC B.VOC > out.cat'
# The floor for any program whose every read and write moves 4096 bytes, as the joiner's do.
best_of dd4k out.dd sh -c 'for f in A.VOC B.VOC; do dd if=$f bs=4096 status=none; done > out.dd'
best_of voxcat OUT.VOC "$VOXCAT" /TOUT A B
best_of ffmpeg out.ffmpeg.voc ffmpeg -v error -y -f concat -safe 0 -i list.txt -c copy out.ffmpeg.voc
best_of sox out.sox.voc sox A.VOC B.VOC out.sox.voc

python3 - "$input_bytes" "${seconds[cat]}" "${seconds[dd4k]}" "${seconds[voxcat]}" "${seconds[ffmpeg]}" \
  "${seconds[sox]}" "${rss[cat]}" "${rss[dd4k]}" "${rss[voxcat]}" "${rss[ffmpeg]}" "${rss[sox]}" <<'PY'
import sys
n = int(sys.argv[1])
names = ["cat", "dd4k", "voxcat", "ffmpeg", "sox"]
secs = dict(zip(names, (max(float(x), 0.005) for x in sys.argv[2:7])))
rss = dict(zip(names, (int(x) for x in sys.argv[7:12])))
print(f"joining two files of {n / 2 / 2**20:.0f} MiB, best of runs, warm page cache")
for k in names:
    print(f"  {k:7s} {secs[k]:7.2f} s  {n / secs[k] / 2**20:8.1f} MiB/s  peak RSS {rss[k] / 1024:7.1f} MiB")
v = secs["voxcat"]
goals = [
    ("at least half of cat's throughput", secs["cat"] / v, 0.5),
    ("five times ffmpeg's throughput", secs["ffmpeg"] / v, 5),
    ("fifty times sox's throughput", secs["sox"] / v, 50),
]
print(f"  (voxcat against dd with 4096-byte blocks: {secs['dd4k'] / v:.2f}x)")
ok = True
for text, ratio, goal in goals:
    met = ratio >= goal
    ok &= met
    print(f"  {'met ' if met else 'MISSED'} {text}: {ratio:.2f}x (goal {goal}x)")
mem = rss["voxcat"] / 1024
met = mem < 8
ok &= met
print(f"  {'met ' if met else 'MISSED'} peak memory under 8 MiB: {mem:.1f} MiB")
sys.exit(0 if ok else 1)
PY
