#!/usr/bin/env bash
# Times `voxrender --check` over 10 000 small voice files (one run, -j the number of cores)
# beside a shell loop of voxlint and a shell loop of `sox --i` over the same files, and reports
# the ratios. A tenth of the files are damaged (bytes after the terminator, an unknown block
# type, a block cut short), and the check must find exactly those.
#
#   bench/voxrender/check.sh [WORK_DIRECTORY]   (default: a fresh directory in /tmp)
#
# VOXRENDER and VOXLINT may name built binaries; otherwise the "bench" preset (Release) is
# built. FILES sets the number of files (default 10000).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
files=${FILES:-10000}

bench_need sox python3 hyperfine
if [ -z "${VOXRENDER:-}" ] || [ -z "${VOXLINT:-}" ]; then
  bench_build bench voxrender voxlint
  VOXRENDER=${VOXRENDER:-$root/build-bench/voxrender/voxrender}
  VOXLINT=${VOXLINT:-$root/build-bench/voxlint/voxlint}
fi

bench_work voxcheck "${1:-/tmp}"
cd "$work"

# The files carry the identification text of a tiny file that sox writes, so that sox reads
# them as its own. Each holds a second of 8-bit sound in two blocks around a silence.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer peer-id.voc trim 0 0.01
python3 - "$files" <<'PY'
import struct, sys
count = int(sys.argv[1])
ident = open("peer-id.voc", "rb").read(19)
head = b"\x1a\x1a\x00\x0a\x01\x29\x11"
def block(t, body): return bytes([t]) + len(body).to_bytes(3, "little") + body
damaged = 0
for i in range(count):
    sound = bytes((j * (i % 251 + 3)) & 0xFF for j in range(5000))
    blocks = block(1, b"\xa5\x00" + sound) + block(3, struct.pack("<HB", 2000, 0xA5)) + block(1, b"\xa5\x00" + sound)
    kind = i % 30
    if kind == 0:
        data = blocks + b"\x00" + b"tail"
    elif kind == 1:
        data = block(0x0A, b"xyz") + blocks + b"\x00"
    elif kind == 2:
        data = blocks + b"\x01" + (9000).to_bytes(3, "little") + b"\xa5\x00" + sound[:100]
    else:
        data = blocks + b"\x00"
    damaged += kind < 3
    open(f"f{i:05d}.voc", "wb").write(ident + head + data)
open("damaged.txt", "w").write(f"{damaged}\n")
PY
damaged=$(cat damaged.txt)
cores=$(nproc)

# The check's own result first: one line a file, the damaged ones found.
set +e
"$VOXRENDER" --check -j "$cores" f*.voc > check.txt 2> check.err
status=$?
set -e
[ "$status" -eq 1 ] || { cat check.err >&2; echo "voxrender --check ended with $status, not 1" >&2; exit 1; }
found=$(grep -vc ': ok$' check.txt || true)
[ "$found" -eq "$damaged" ] || { echo "voxrender --check found $found damaged files, not $damaged" >&2; exit 1; }

hyperfine --warmup 1 --runs 3 -i --export-json check.json \
  -n "voxrender --check -j $cores" "$VOXRENDER --check -j $cores f*.voc > /dev/null" \
  -n "voxlint loop" "for f in f*.voc; do $VOXLINT \$f > /dev/null; done" \
  -n "sox --i loop" "for f in f*.voc; do sox --i \$f > /dev/null 2>&1; done" > /dev/null

python3 - "$files" "$cores" <<'PY'
import json, sys
files, cores = sys.argv[1], sys.argv[2]
times = {r["command"]: r["mean"] for r in json.load(open("check.json"))["results"]}
print(f"{files} small voice files judged, {cores} cores")
for name, t in times.items():
    print(f"  {name:28s} {t:8.3f} s  {float(files) / t:10.0f} files/s")
check = times[f"voxrender --check -j {cores}"]
print()
print(f"voxrender --check is {times['voxlint loop'] / check:.1f}x as fast as the voxlint loop")
print(f"voxrender --check is {times['sox --i loop'] / check:.1f}x as fast as the sox --i loop")
PY
