#!/usr/bin/env bash
# A check of the fuzz harness itself, not of the programs: builds a throw-away target with a
# signed overflow in it, with the fuzz build's own flags (cmake/sanitizers.cmake), outside the
# suite in a temporary folder, and runs it the way scripts/test.sh runs the real targets. The
# run must fail and name its artifact; the same target without the overflow must pass. If a
# change to the flags or to the runtime options let undefined behaviour go by, this fails.
# A run that passes says in one line that the planted fault was caught; the report of it, which
# would read like a real finding in a log, is kept in REPORT_DIR/planted.txt (and the runs
# themselves in REPORT_DIR/runs/).
#
#   scripts/check_fuzz_harness.sh [SECONDS [REPORT_DIR]]   (default 5 s, build-fuzz/harness-check)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
reports=${2:-$root/build-fuzz/harness-check}
mkdir -p "$reports"
reports=$(cd "$reports" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.22)
project(fuzz_harness_check CXX)
set(VOX_FUZZ ON)
include(${root}/cmake/sanitizers.cmake)
foreach(variant planted clean)
  add_executable(fuzz_\${variant} target.cpp)
  target_link_options(fuzz_\${variant} PRIVATE -fsanitize=fuzzer)
endforeach()
target_compile_definitions(fuzz_planted PRIVATE PLANTED_OVERFLOW=1)
CMAKE
cat > "$work/target.cpp" <<'CPP'
#include <climits>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  volatile int total = INT_MAX - 1;
#if PLANTED_OVERFLOW
  // Overflows for every input of two bytes or more.
  for (std::size_t i = 0; i < size; ++i) total = total + 1;
#else
  for (std::size_t i = 0; i < size && total < INT_MAX; ++i) total = total + 1;
#endif
  (void)data;
  return 0;
}
CPP

CC=clang CXX=clang++ cmake -S "$work" -B "$work/build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build "$work/build" -j "${JOBS:-2}" >/dev/null

# The planted target must fail the fuzz step, and for the overflow, not for anything else.
report=$reports/planted.txt
runs=$reports/runs
rm -rf "$runs"
if bash "$root/scripts/run_fuzzer.sh" "$work/build/fuzz_planted" "$seconds" "$runs" > "$report" 2>&1; then
  cat "$report"
  echo "fuzz harness check FAILED: a signed overflow went unreported"
  exit 1
fi
if ! grep -q 'signed integer overflow' "$report"; then
  cat "$report"
  echo "fuzz harness check FAILED: the planted target failed, but not on its signed overflow"
  exit 1
fi
echo "planted signed overflow caught and reported as a finding (the report: $report)"
if ! bash "$root/scripts/run_fuzzer.sh" "$work/build/fuzz_clean" "$seconds" "$runs"; then
  echo "fuzz harness check FAILED: a clean target was reported"
  exit 1
fi
echo "fuzz harness check passed"
