#!/usr/bin/env bash
# Start-up cost of the checker and the joiner, and joins of fifty small files.
#
# Times, in one run with hyperfine (no shell between): /bin/true and both programs started with
# no argument (their usage text: load, start, print, end), then, for information, voxlint
# walking a 27-byte file and voxcat joining one small file, which add the file work. Then fifty
# voice files are joined by voxcat, by sox and by ffmpeg's concat demuxer, at three sizes: 200
# samples, 2000 samples and one second (11025 samples at 11 kHz). Checks the goals: both
# programs start within 0.2 ms of /bin/true (medians), and voxcat joins the fifty one-second
# files at least ten times faster than sox. The smaller sizes show where one process start-up
# and the kernel's open, read and close of each file set the floor for any joiner.
#
# Last, the fifty one-second files are joined with the target removed before each run, the
# everyday case, by today's voxcat, by the voxcat of commit 53b65bb (the last one without the
# check that the target is not also a source; built from that commit in the work folder and
# linked as today's) and by sox. Today's must be no slower than that one. `strace -c` counts the
# system calls of one such join by each voxcat.
#
#   bench/startup/run.sh [work-directory]     (default: a fresh directory in /tmp)
#
# RUNS sets the runs per start-up command (default 1000; the joins take a tenth of that).
# The "bench" preset (Release, linked as the installed programs are) is built first.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
runs=${RUNS:-1000}
join_runs=$(( runs / 10 > 10 ? runs / 10 : 10 ))

bench_need hyperfine sox ffmpeg python3 git tar strace
bench_build bench voxlint voxcat
voxlint=$root/build-bench/voxlint/voxlint
voxcat=$root/build-bench/voxcat/voxcat

bench_work startup "${1:-/tmp}"
cd "$work"

# The joiner before the same-file check, from the repository's own history, built as the bench
# preset builds today's (Release, the C++ runtime linked in).
before_commit=53b65bb
git -C "$root" cat-file -e "$before_commit^{commit}" 2>/dev/null || {
  echo "commit $before_commit is not in $root (a shallow clone? git fetch --unshallow)" >&2; exit 1; }
mkdir before
git -C "$root" archive "$before_commit" | tar -x -C before
if ! { cmake -S before -B before/build -DCMAKE_BUILD_TYPE=Release -DVOX_TESTS=OFF \
         "-DCMAKE_EXE_LINKER_FLAGS=-static-libstdc++ -static-libgcc" &&
       cmake --build before/build -j2 --target voxcat; } >before.log 2>&1; then
  tail -n 20 before.log >&2
  echo "the voxcat of commit $before_commit did not build (above: the end of its log)" >&2
  exit 1
fi
voxcat_before=$work/before/build/voxcat/voxcat

# The peers want their own identification text in the first 19 bytes: take it from a file sox
# writes. Each source is a header, one NewVoice block at 11 kHz (time constant A5h) and a
# terminator; the sets are made in folders of their own.
sox -n -r 8000 -c 1 -b 8 -e unsigned-integer peer-id.voc trim 0 0.01
sizes=(200 2000 11025)
python3 - "${sizes[@]}" <<'PY'
import os, sys
ident = open("peer-id.voc", "rb").read(19)
head = ident + b"\x1a\x1a\x00\x0a\x01\x29\x11"
open("SMALLEST.VOC", "wb").write(head + b"\x00")
for n in map(int, sys.argv[1:]):
    os.mkdir(f"set{n}")
    for i in range(50):
        samples = bytes((i * 5 + k * 3) & 0xFF for k in range(n))
        block = b"\x01" + (n + 2).to_bytes(3, "little") + b"\xa5\x00" + samples
        open(f"set{n}/S{i:02d}.VOC", "wb").write(head + block + b"\x00")
PY
cp set200/S00.VOC ONE-SOURCE.VOC

# Every command is checked once before it is timed: a run that fails early would look fast.
"$voxlint" SMALLEST >/dev/null || { echo "voxlint did not walk SMALLEST.VOC cleanly" >&2; exit 1; }
"$voxcat" /TONE ONE-SOURCE >/dev/null
hyperfine -N -i --warmup 50 --runs "$runs" --export-json startup.json \
  -n /bin/true /bin/true \
  -n "voxlint (usage)" "$voxlint" \
  -n "voxcat (usage)" "$voxcat" \
  -n "voxlint SMALLEST" "$voxlint SMALLEST" \
  -n "voxcat /TONE ONE-SOURCE" "$voxcat /TONE ONE-SOURCE" >/dev/null

for n in "${sizes[@]}"; do
  (
    cd "set$n"
    sources=(S??.VOC)
    printf "file '%s'\n" "${sources[@]}" > list.txt
    "$voxcat" /TJOINED "${sources[@]}" >/dev/null
    "$voxlint" JOINED >/dev/null || { echo "voxlint did not walk set$n/JOINED.VOC cleanly" >&2; exit 1; }
    sox "${sources[@]}" joined.sox.voc
    ffmpeg -v error -y -f concat -safe 0 -i list.txt -c copy joined.ffmpeg.voc
    hyperfine -N --warmup 5 --runs "$join_runs" --export-json "../join$n.json" \
      -n voxcat "$voxcat /TJOINED ${sources[*]}" \
      -n sox "sox ${sources[*]} joined.sox.voc" \
      -n ffmpeg "ffmpeg -v error -y -f concat -safe 0 -i list.txt -c copy joined.ffmpeg.voc" >/dev/null
  )
done

(
  cd "set${sizes[-1]}"
  sources=(S??.VOC)
  for who in before today; do
    [ "$who" = today ] && joiner=$voxcat || joiner=$voxcat_before
    rm -f JOINED.VOC
    strace -c -o "../strace-$who.txt" "$joiner" /TJOINED "${sources[@]}" >/dev/null
    mv JOINED.VOC "joined.$who.voc"
  done
  cmp -s joined.before.voc joined.today.voc || { echo "the two joiners wrote different files" >&2; exit 1; }
  # The two joiners take turns in ten rounds, in the other order each round, so that a change
  # in the machine's load falls on both alike; their times are pooled.
  rounds=10
  per_round=$(( join_runs / rounds > 5 ? join_runs / rounds : 5 ))
  for round in $(seq "$rounds"); do
    commands=(-n today "$voxcat /TJOINED ${sources[*]}" -n before "$voxcat_before /TJOINED ${sources[*]}")
    (( round % 2 )) || commands=("${commands[@]:3:3}" "${commands[@]:0:3}")
    hyperfine -N --warmup 3 --runs "$per_round" --prepare "rm -f JOINED.VOC" \
      --export-json "../absent$round.json" "${commands[@]}" >/dev/null
  done
  hyperfine -N --warmup 3 --runs "$join_runs" --prepare "rm -f joined.sox.voc" --export-json ../absent-sox.json \
    -n sox "sox ${sources[*]} joined.sox.voc" >/dev/null
)

python3 - "${sizes[@]}" <<'PY'
import json, sys

def load(name):
    return {r["command"]: r for r in json.load(open(name))["results"]}

ms = lambda r: r["median"] * 1000
start = load("startup.json")
print("start-up (hyperfine -N, medians; the usage runs exit with status 2)")
for name, r in start.items():
    print(f"  {name:26s} {ms(r):7.3f} ms  (mean {r['mean'] * 1000:.3f}, min {r['min'] * 1000:.3f})")

ok = True
def goal(text, met):
    global ok
    ok &= met
    print(f"  {'met   ' if met else 'MISSED'} {text}")

true_ms = ms(start["/bin/true"])
for name in ("voxlint (usage)", "voxcat (usage)"):
    extra = ms(start[name]) - true_ms
    goal(f"{name.split()[0]} starts within 0.2 ms of /bin/true: {extra:+.3f} ms", extra <= 0.2)

sizes = [int(n) for n in sys.argv[1:]]
print("fifty files joined (medians)")
ratios = {}
for n in sizes:
    j = load(f"join{n}.json")
    ratios[n] = ms(j["sox"]) / ms(j["voxcat"])
    print(f"  {n:5d} samples each: voxcat {ms(j['voxcat']):7.3f} ms  sox {ms(j['sox']):7.3f} ms"
          f"  ffmpeg {ms(j['ffmpeg']):7.3f} ms  ({ratios[n]:.1f}x sox, {ms(j['ffmpeg']) / ms(j['voxcat']):.1f}x ffmpeg)")
goal(f"fifty one-second files joined {ratios[sizes[-1]]:.1f}x faster than sox (goal 10x)", ratios[sizes[-1]] >= 10)

print("fifty one-second files joined, the target removed before each run (medians)")
import glob, statistics
pooled = {"today": [], "before": []}
for name in glob.glob("absent[0-9]*.json"):
    for who, r in load(name).items():
        pooled[who] += r["times"]
today, before = (statistics.median(pooled[who]) * 1000 for who in ("today", "before"))
sox = ms(load("absent-sox.json")["sox"])
print(f"  voxcat {today:7.3f} ms  voxcat 53b65bb {before:7.3f} ms  sox {sox:7.3f} ms"
      f"  ({sox / today:.1f}x sox; 53b65bb {sox / before:.1f}x sox; {len(pooled['today'])} runs each)")

# strace -c rows: % time, seconds, usecs/call, calls, [errors,] syscall.
def syscalls(name):
    counts = {}
    for line in open(name):
        f = line.split()
        if len(f) in (5, 6) and f[3].isdigit():
            counts[f[-1]] = (int(f[3]), int(f[4]) if len(f) == 6 else 0)
    return counts

counts = {who: syscalls(f"strace-{who}.txt") for who in ("before", "today")}
print("  system calls of one such join (strace -c: calls, failed)")
for call in ("newfstatat", "getdents64", "openat", "close", "read", "write", "total"):
    cells = "   ".join("%s %4d, %3d" % ((who,) + counts[who].get(call, (0, 0))) for who in ("before", "today"))
    print(f"    {call:11s} {cells}")
# Both are timed in the same run; a difference within 2 %, the spread between runs, is none.
goal(f"today's voxcat no slower than that of 53b65bb: {today:.3f} ms against {before:.3f} ms",
     today <= before * 1.02)
sys.exit(0 if ok else 1)
PY
