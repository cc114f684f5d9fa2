#!/usr/bin/env bash
# Times voxlint beside cat, dd (32 KB reads) and ffprobe on a 1 GiB file of 16 MiB blocks and on
# files of one million small blocks, and measures voxlint's peak memory.
# Usage: bench/voxlint/run.sh [WORK_DIRECTORY]   (default: a fresh directory in /tmp; the files,
# about 2.1 GiB, are deleted at the end)
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
runs=${RUNS:-5}

bench_need sox python3 hyperfine ffprobe dd /usr/bin/time
bench_build bench voxlint
voxlint=$root/build-bench/voxlint/voxlint

bench_work voxlint "${1:-/tmp}"
cd "$work"

# The peers want their own identification text in the first 19 bytes: take it from a file sox writes.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer peer-id.voc trim 0 0.01
python3 "$root/bench/voxlint/make_files.py" . --peer-id peer-id.voc
ls -l *.voc

# voxlint judges every file clean before it is timed: a walk that stops early would look fast.
for f in big small small125 big.peer small.peer small125.peer; do
  "$voxlint" "$f.voc" >/dev/null || { echo "voxlint did not walk $f.voc cleanly" >&2; exit 1; }
done

time_all() {  # time_all NAME RUNS FILE PEER_FILE
  local name=$1 n=$2 file=$3 peer=$4
  hyperfine -N --warmup 1 --runs "$n" --export-json "$name.json" \
    -n voxlint "$voxlint $file" \
    -n dd "dd if=$file of=/dev/null bs=32k status=none" \
    -n cat "cat $file" >/dev/null
  hyperfine --warmup 1 --runs "$n" --export-json "$name-shell.json" \
    -n "voxlint >/dev/null" "$voxlint $file >/dev/null" \
    -n "cat >/dev/null" "cat $file >/dev/null" \
    -n "ffprobe -show_packets >/dev/null" "ffprobe -v error -show_packets $peer >/dev/null" >/dev/null
}

time_all big "$runs" big.voc big.peer.voc
time_all small "$runs" small.voc small125.peer.voc
time_all small125 "$runs" small125.voc small125.peer.voc

peak_kib() { /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ {print $2}'; }
big_peak=$(peak_kib "$voxlint" big.voc)
small_peak=$(peak_kib "$voxlint" small.voc)
small_lines=$(ffprobe -v error -show_packets small125.peer.voc | wc -l)
small_text=$("$voxlint" small.voc | wc -c)
small125_text=$("$voxlint" small125.voc | wc -c)

python3 - "$big_peak" "$small_peak" "$small_lines" "$small_text" "$small125_text" <<'PY'
import json, os, sys
big_peak, small_peak, lines, small_text, small125_text = (int(v) for v in sys.argv[1:6])

def means(name):
    out = {}
    for part in (name, name + "-shell"):
        for r in json.load(open(part + ".json"))["results"]:
            out[r["command"]] = r["mean"]
    return out

def show(title, file, m):
    size = os.path.getsize(file)
    print(f"\n{title} ({size} bytes)")
    for cmd, t in m.items():
        print(f"  {cmd:34s} {t * 1000:10.1f} ms  {size / t / 2**20:9.1f} MiB/s")

big, small, small125 = means("big"), means("small"), means("small125")
show("big.voc: 1 GiB of 16 MiB blocks", "big.voc", big)
show("small.voc: one million blocks of types 1-7 (ffprobe on the types 1, 2, 5 file)", "small.voc", small)
show("small125.voc: one million blocks of types 1, 2, 5", "small125.voc", small125)

dd_share = big["dd"] / big["voxlint"]
ff_small = small125["ffprobe -show_packets >/dev/null"] / small125["voxlint >/dev/null"]
ok = lambda good: "met" if good else "NOT MET"
print()
print(f"big file: voxlint at {dd_share * 100:.0f}% of dd's throughput (goal >= 90%): {ok(dd_share >= 0.9)}")
print(f"small blocks: voxlint {ff_small:.1f}x faster than ffprobe ({lines} lines of output) (goal >= 10x): {ok(ff_small >= 10)}")
# The walk of small blocks is mostly its text: its rate, and the cost of one block's line.
# Before the text was written field by field it came out at about 550 MB/s here.
for name, m, text in (("small.voc", small, small_text), ("small125.voc", small125, small125_text)):
    t = m["voxlint"]
    rate = text / t / 1e6
    print(f"{name}: {text} bytes of text at {rate:.0f} MB/s, {t * 1e9 / 1_000_000:.0f} ns a block"
          f" (goal >= 1100 MB/s, twice the former 550): {ok(rate >= 1100)}")
print(f"peak memory: {big_peak} KiB on big.voc, {small_peak} KiB on small.voc (goal < 8192 KiB): {ok(max(big_peak, small_peak) < 8192)}")
PY
