#!/usr/bin/env bash
# Sets up a fresh Debian 12 machine and runs the whole test suite: the plain build, the
# ASan+UBSan build, the TSan build of the threaded tests, and every fuzz target for a while.
# JOBS caps the cores that any step uses at once (default: all of them): the builds, ctest, the
# package check and the fuzz harness self-check; each fuzz target runs on one core anyway.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
jobs=${JOBS:-$(nproc)}
[[ "$jobs" =~ ^[1-9][0-9]*$ ]] || { echo "JOBS must be a whole number of cores, not '$jobs'" >&2; exit 2; }
# The steps that start builds of their own take the cap from here.
export JOBS=$jobs CMAKE_BUILD_PARALLEL_LEVEL=$jobs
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
cmake -DBUILD_DIR=build -P scripts/check_test_timeouts.cmake
ctest --test-dir build --output-on-failure -j "$test_jobs"

step "web page: the core in WebAssembly, its tests under Node and in Chromium"
bash scripts/test_web.sh build

step "Debian package: built, its files and fields checked, installed and run"
bash tests/package/check_deb.sh build

# Every sanitizer stops at its first finding, so that a report fails its test.
source scripts/sanitizer_options.sh

step "ASan + UBSan build and tests"
configure_and_build asan build-asan
cmake -DBUILD_DIR=build-asan -P scripts/check_test_timeouts.cmake
ctest --test-dir build-asan --output-on-failure -j "$test_jobs"

step "TSan build of the threaded tests"
configure_and_build tsan build-tsan
if ctest --test-dir build-tsan -N -L tsan | grep -q 'Total Tests: [1-9]'; then
  # Older sanitizer runtimes need the address layout that setarch -R gives, where it is allowed.
  norandom=()
  setarch "$(uname -m)" -R true 2>/dev/null && norandom=(setarch "$(uname -m)" -R)
  "${norandom[@]}" ctest --test-dir build-tsan --output-on-failure -L tsan -j "$test_jobs"
else
  echo "no tests labelled tsan"
fi

step "fuzz harness self-check"
bash scripts/check_fuzz_harness.sh 5

step "fuzz targets, ${fuzz_seconds}s each"
configure_and_build fuzz build-fuzz --target fuzzers
# Each run keeps its corpus, findings and log in build-fuzz/fuzz-runs/<target>/, for CI to
# pick up; a finding in any target fails the step after all have run.
runs=build-fuzz/fuzz-runs
rm -rf "$runs"
failed=()
shopt -s nullglob
for fuzzer in build-fuzz/fuzz/*/fuzz_*; do
  [ -x "$fuzzer" ] && [ -f "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("$root/fuzz/corpus/$name")
  bash scripts/run_fuzzer.sh "$fuzzer" "$fuzz_seconds" "$runs" "${seeds[@]}" || failed+=("$name")
done
if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]} (artifacts under $root/$runs)"
  exit 1
fi

step "all tests passed in $(( SECONDS / 60 )) min $(( SECONDS % 60 )) s (JOBS=$jobs)"
