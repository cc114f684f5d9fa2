#!/usr/bin/env bash
# A check of the fuzz harness itself, not of the programs: builds a throw-away target with a
# signed overflow in it, with the fuzz build's own flags (cmake/sanitizers.cmake), outside the
# suite in a temporary folder, and runs it the way scripts/test.sh runs the real targets. The
# run must fail and name its artifact; the same target without the overflow must pass. If a
# change to the flags or to the runtime options let undefined behaviour go by, this fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-5}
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
cmake --build "$work/build" -j 2 >/dev/null

echo "--- planted signed overflow: the fuzz step must fail"
if bash "$root/scripts/run_fuzzer.sh" "$work/build/fuzz_planted" "$seconds" "$work/runs"; then
  echo "fuzz harness check FAILED: a signed overflow went unreported"
  exit 1
fi
echo "--- the same target without it: the fuzz step must pass"
if ! bash "$root/scripts/run_fuzzer.sh" "$work/build/fuzz_clean" "$seconds" "$work/runs"; then
  echo "fuzz harness check FAILED: a clean target was reported"
  exit 1
fi
echo "fuzz harness check passed"
