# What the benchmarks' scripts begin with, sourced by each of them:
#   . "$(dirname "$0")/../lib.sh"
# It sets bench_root to the repository's top folder and gives the checks and the work folder.
# A function that cannot do its part says why on standard error and ends the script.

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# bench_need TOOL...: every tool is on the PATH (or, named with a slash, is a program there).
bench_need() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/setup.sh installs it)" >&2; exit 1; }
  done
}

# bench_build PRESET TARGET...: configures the preset ("bench" is Release, the installed
# programs' build) and builds the targets, with JOBS jobs (default 4). On a failure the end of
# the build's output is shown.
bench_build() {
  local preset=$1
  shift
  local folder=build-$preset
  [ "$preset" = default ] && folder=build
  local log
  log=$(mktemp)
  if ! { cmake -S "$bench_root" --preset "$preset" &&
         cmake --build "$bench_root/$folder" -j "${JOBS:-4}" --target "$@"; } >"$log" 2>&1; then
    tail -n 20 "$log" >&2
    rm -f "$log"
    echo "could not build $* with the $preset preset (cmake --preset $preset; cmake --build $folder --target $*); the end of its output is above" >&2
    exit 1
  fi
  rm -f "$log"
}

# Folders removed when the script ends, however it ends.
bench_remove=()
trap 'rm -rf -- "${bench_remove[@]}"' EXIT

# bench_remove_on_exit PATH...: removes the paths when the script ends.
bench_remove_on_exit() { bench_remove+=("$@"); }

# bench_work NAME [PARENT]: a fresh folder NAME-bench.XXXXXX in PARENT (made when missing;
# default /tmp) as $work, removed when the script ends.
bench_work() {
  local parent=${2:-/tmp}
  mkdir -p "$parent" || { echo "cannot make the work folder's parent $parent" >&2; exit 1; }
  work=$(mktemp -d "$parent/$1-bench.XXXXXX") || { echo "cannot make a work folder in $parent" >&2; exit 1; }
  bench_remove_on_exit "$work"
}

# bench_best_time ROUNDS COMMAND...: the least wall time of ROUNDS runs of COMMAND (a program
# or a function of the script), in seconds; its standard error is shown and the script ends
# when a run fails.
bench_best_time() {
  local rounds=$1 best=""
  shift
  for _ in $(seq "$rounds"); do
    local start end took
    start=$(date +%s.%N)
    "$@" > /dev/null 2> run.err || { cat run.err >&2; echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    took=$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }')
    if [ -z "$best" ] || awk -v t="$took" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$took; fi
  done
  printf '%.3f' "$best"
}
