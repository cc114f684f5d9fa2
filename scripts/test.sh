#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the whole test suite: the plain build, the
# ASan+UBSan build, the TSan build of the threaded tests, and every fuzz target for a while.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=$(nproc)
# Some whole-program tests time keys against real sound output: run a few at once, not one per
# reported processor, so a busy machine cannot starve them.
test_jobs=$(( jobs < 4 ? jobs : 4 ))
fuzz_seconds=${FUZZ_SECONDS:-60}

bash scripts/setup.sh

step() { printf '\n=== %s\n' "$*"; }

configure_and_build() {
  local preset=$1 dir=$2
  shift 2
  cmake --preset "$preset" >/dev/null
  cmake --build "$dir" -j "$jobs" "$@"
}

step "plain build and tests"
configure_and_build default build
ctest --test-dir build --output-on-failure -j "$test_jobs"

step "ASan + UBSan build and tests"
configure_and_build asan build-asan
ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

step "TSan build of the threaded tests"
configure_and_build tsan build-tsan
if ctest --test-dir build-tsan -N -L tsan | grep -q 'Total Tests: [1-9]'; then
  # Older sanitizer runtimes need the address layout that setarch -R gives, where it is allowed.
  norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
    "${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -L tsan -j "$test_jobs"
else
  echo "no tests labelled tsan"
fi

step "fuzz targets, ${fuzz_seconds}s each"
configure_and_build fuzz build-fuzz --target fuzzers
shopt -s nullglob
for fuzzer in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  work=$(mktemp -d)
  seeds=("$root/fuzz/corpus/$name")
  [ -d "${seeds[0]}" ] || seeds=()
  echo "--- $name"
  (cd "$work" && "$root/$fuzzer" -max_total_time="$fuzz_seconds" -print_final_stats=1 "$work" "${seeds[@]}" 2>&1 | tail -n 12)
  rm -rf "$work"
done

step "all tests passed"
