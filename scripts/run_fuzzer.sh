#!/usr/bin/env bash
# Runs one libFuzzer target for a while and judges the run:
#   scripts/run_fuzzer.sh FUZZER SECONDS RUNS_DIR [SEED_DIR...]
# Everything of the run stays in RUNS_DIR/<name>/: the corpus it grew (corpus/), what it
# found (artifacts/) and its log (log). A finding (a crash, a sanitizer report, an input
# that runs past the per-input time limit, a leak) makes the status 1, and the artifact's path
# and the end of the report are printed; a clean run prints its speed and coverage.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
fuzzer=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
seconds=$2
name=$(basename "$fuzzer")
out=$(mkdir -p "$3/$name" && cd "$3/$name" && pwd)
shift 3
seeds=()
for dir in "$@"; do seeds+=("$(cd "$dir" && pwd)"); done
source "$here/sanitizer_options.sh"

mkdir -p "$out/corpus" "$out/artifacts"
options=()
[ -f "$fuzzer.options" ] && read -r -a options < "$fuzzer.options"
# An input that takes longer than this is a finding (a loop that makes no progress), not a
# run that max_total_time quietly ends.
per_input_seconds=${FUZZ_INPUT_SECONDS:-20}

(cd "$out" && exec "$fuzzer" -max_total_time="$seconds" -timeout="$per_input_seconds" \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/" "${options[@]}" \
    "$out/corpus" "${seeds[@]}") > "$out/log" 2>&1
status=$?

shopt -s nullglob
artifacts=("$out/artifacts"/*)
if [ "$status" -ne 0 ] || [ ${#artifacts[@]} -ne 0 ]; then
  echo "FINDING: $name stopped with status $status"
  for a in "${artifacts[@]}"; do echo "artifact: $a"; done
  # The report: the log without libFuzzer's progress lines (a long run writes hundreds of
  # them), which leaves the finding: what the target printed, the sanitizer's or libFuzzer's
  # error and the input. A long one is shown by its first and last lines. Read as text even
  # where the target printed bytes of its input, which would otherwise cut the report short.
  echo "log: $out/log; the report:"
  report=$(grep -a -v -E '^(INFO:|#[0-9]+\s|\s+NEW_FUNC)' "$out/log")
  lines=$(wc -l <<< "$report")
  if [ "$lines" -le 100 ]; then
    cat <<< "$report"
  else
    head -n 40 <<< "$report"
    echo "... $((lines - 90)) lines left out ..."
    tail -n 50 <<< "$report"
  fi | sed 's/^/  | /'
  exit 1
fi
last=$(grep -E '^#[0-9]+' "$out/log" | tail -n 1)
speed=$(grep -o 'stat::average_exec_per_sec: *[0-9]*' "$out/log" | grep -o '[0-9]*$')
echo "ok: $name, ${seconds}s, ${speed:-?} execs/s, last status: ${last:-none}"
