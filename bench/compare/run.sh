#!/usr/bin/env bash
# Before and after, in one run: builds an earlier revision (default: the first commit of the
# day before this one's, or the revision given) and this tree, both with the "bench" preset, and
# times the same work with each, the runs of the two interleaved so that the machine's load
# falls on both alike:
#   - voxrender: a 256 MiB 8-bit voice file rendered to WAV in memory (/dev/shm when there);
#   - voxmake: 60 s of a 44.1 kHz WAV made into a 4-bit ADPCM file (the search encoder), and
#     10 minutes made into an 8-bit file at 11025 Hz (the u8 path, resampling included);
#   - voxlint: the walk of a file of a million small blocks;
#   - start-up: 200 runs of voxlint with no argument (its usage text);
#   - with FUZZ=1 also the fuzz targets that both revisions have, each on a copy of its seeds
#     for a fixed number of executions (FUZZ_RUNS, default 20000; the slowest targets take
#     minutes a run at that), and FUZZ_TARGETS, names apart by spaces, keeps only those named.
# Prints each time, after/before, and checks that none is more than 3 % slower (the best of the
# runs counts; RUNS, default 5).
#
#   bench/compare/run.sh [BASE_REVISION]
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
runs=${RUNS:-5}
bench_need git cmake python3 sox

base=${1:-$(git -C "$root" rev-list -1 --before="$(git -C "$root" log -1 --format=%cs HEAD) 00:00" HEAD)}
[ -n "$base" ] || { echo "no base revision found; name one: bench/compare/run.sh REVISION" >&2; exit 2; }
git -C "$root" rev-parse --verify -q "$base^{commit}" >/dev/null || { echo "not a revision: $base" >&2; exit 2; }

parent=/tmp
[ -d /dev/shm ] && [ "$(df -Pk /dev/shm | awk 'NR == 2 {print $4}')" -gt $((1 << 20)) ] && parent=/dev/shm
bench_work compare "$parent"
# The earlier tree, as a worktree of its own, removed at the end.
git -C "$root" worktree add -q --detach "$work/base" "$base"
trap 'git -C "$root" worktree remove --force "$work/base" 2>/dev/null || true; rm -rf -- "${bench_remove[@]}"' EXIT

echo "before: $(git -C "$root" log -1 --format='%h %s' "$base" | cut -c1-90)"
echo "after:  this tree ($(git -C "$root" log -1 --format='%h' HEAD)$(git -C "$root" diff --quiet HEAD || echo ', with changes'))"
for tree in "$work/base" "$root"; do
  log=$(mktemp)
  if ! { cmake -S "$tree" --preset bench && cmake --build "$tree/build-bench" -j "${JOBS:-4}" \
           --target voxrender voxmake voxlint; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    echo "could not build $tree with the bench preset; the end of its output is above" >&2
    exit 1
  fi
  rm -f "$log"
done
if [ "${FUZZ:-0}" = 1 ]; then
  for tree in "$work/base" "$root"; do
    cmake -S "$tree" --preset fuzz >/dev/null && cmake --build "$tree/build-fuzz" -j "${JOBS:-4}" --target fuzzers >/dev/null ||
      { echo "could not build the fuzz targets of $tree" >&2; exit 1; }
  done
fi

cd "$work"
python3 - "$root/bench/voxlint" <<'PY'
import struct, sys
sys.path.insert(0, sys.argv[1])
import make_files
header = make_files.HEADER
chunk = bytes((i * 37) & 0xFF for i in range(1 << 20))
with open("big.voc", "wb") as f:  # 256 MiB: a voice block and continuations of 16 MiB
    f.write(header)
    f.write(make_files.block(1, b"\xa5\x00" + (chunk * 16)[:make_files.MAX_LENGTH - 2]))
    for _ in range(15):
        f.write(make_files.block(2, (chunk * 16)[:make_files.MAX_LENGTH]))
    f.write(b"\x00")
blocks = [make_files.SMALL_BLOCKS[t] for t in sorted(make_files.SMALL_BLOCKS)]
with open("small.voc", "wb") as f:
    f.write(header)
    f.write(b"".join(blocks[i % len(blocks)] for i in range(1000000)))
    f.write(b"\x00")
PY
sox -n -r 44100 -c 1 -b 16 short.wav synth 60 sine 300-3000 gain -3
sox -n -r 44100 -c 1 -b 16 long.wav synth 600 sine 440 gain -3

python3 - "$runs" "$work/base/build-bench" "$root/build-bench" "$parent" "$work/base" "$root" "${FUZZ:-0}" \
  "${FUZZ_RUNS:-20000}" "${FUZZ_TARGETS:-}" <<'PY'
import os, shutil, subprocess, sys, tempfile, time
runs, before, after, parent, base_tree, this_tree, fuzz, fuzz_runs, fuzz_targets = sys.argv[1:10]
runs = int(runs)
out = tempfile.mkdtemp(dir=parent)

def timed(command, repeat=1):
    # The last run's outputs go first, outside the time: freeing a file of hundreds of MiB that
    # an output replaces would fall on whichever run comes next.
    for name in os.listdir(out):
        os.remove(os.path.join(out, name))
    start = time.perf_counter()
    for _ in range(repeat):
        done = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if done.returncode not in (0, 1, 2) or (repeat == 1 and done.returncode == 2):
            sys.exit(f"failed ({done.returncode}): {' '.join(command)}\n{done.stderr.decode(errors='replace')[-500:]}")
    return time.perf_counter() - start

work = {
    "voxrender 256 MiB to WAV": lambda b: [f"{b}/voxrender/voxrender", "--max-seconds", "1000000", "-o", f"{out}/big.wav", "big.voc"],
    "voxmake 60 s to 4-bit ADPCM": lambda b: [f"{b}/voxmake/voxmake", "-f", "adpcm4", "-r", "11025", "short.wav", "-o", f"{out}/a.voc"],
    "voxmake 10 min to 8-bit": lambda b: [f"{b}/voxmake/voxmake", "-r", "11025", "long.wav", "-o", f"{out}/u.voc"],
    "voxlint walk of 1e6 blocks": lambda b: [f"{b}/voxlint/voxlint", "small.voc"],
}
results = []
for name, command in work.items():
    best = {before: float("inf"), after: float("inf")}
    for _ in range(runs):
        for build in (before, after):
            best[build] = min(best[build], timed(command(build)))
    results.append((name, best[before], best[after]))
best = {before: float("inf"), after: float("inf")}
for _ in range(runs):
    for build in (before, after):
        start = time.perf_counter()
        for _ in range(200):
            subprocess.run([f"{build}/voxlint/voxlint"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        best[build] = min(best[build], time.perf_counter() - start)
results.append(("start-up, 200 runs of voxlint", best[before], best[after]))

if fuzz == "1":
    fb, fa = f"{base_tree}/build-fuzz/fuzz", f"{this_tree}/build-fuzz/fuzz"
    for folder in sorted(f for f in os.listdir(fa) if os.path.isdir(os.path.join(fa, f))):
        for name in sorted(os.listdir(os.path.join(fa, folder))):
            target_after, target_before = os.path.join(fa, folder, name), os.path.join(fb, folder, name)
            if not name.startswith("fuzz_") or not os.access(target_after, os.X_OK) or not os.path.isfile(target_before):
                continue
            if fuzz_targets and name not in fuzz_targets.split():
                continue
            seeds = os.path.join(this_tree, "fuzz", "corpus", name)
            best = {target_before: float("inf"), target_after: float("inf")}
            for _ in range(runs):
                for target in (target_before, target_after):
                    corpus = tempfile.mkdtemp(dir=parent)
                    if os.path.isdir(seeds):
                        for seed in os.listdir(seeds):
                            shutil.copy(os.path.join(seeds, seed), corpus)
                    start = time.perf_counter()
                    subprocess.run([target, f"-runs={fuzz_runs}", "-seed=1", "-print_final_stats=0", corpus],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=corpus)
                    best[target] = min(best[target], time.perf_counter() - start)
                    shutil.rmtree(corpus)
            results.append((f"{name}, {fuzz_runs} runs", best[target_before], best[target_after]))
shutil.rmtree(out)

ok = True
print(f"\nbest of {runs} runs each, interleaved:")
for name, b, a in results:
    ratio = a / b
    met = ratio <= 1.03
    ok &= met
    print(f"  {name:34s} before {b:8.3f} s  after {a:8.3f} s  after/before {ratio:5.3f}  {'ok' if met else 'SLOWER by more than 3 %'}")
sys.exit(0 if ok else 1)
PY
