#!/usr/bin/env bash
# The ADPCM encoders' quality and speed: builds the benchmark (preset "bench"), makes a speech
# sample (espeak-ng) and a music-like one (sox synth) at 8000 and 11025 Hz as raw unsigned 8-bit
# mono, rounded without dither, and prints the SNR table of greedy and search encoding for each
# pack with the encoding speed. Exit status 0 when every goal is met, 1 when one is missed.
#   bench/voxmake/quality.sh [--beam N]
set -euo pipefail
cd "$(dirname "$0")/../.."

for tool in cmake sox espeak-ng; do
  command -v "$tool" >/dev/null || { echo "quality.sh: $tool is missing (scripts/setup.sh installs it)" >&2; exit 2; }
done
log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$work" "$log"' EXIT
if ! { cmake --preset bench && cmake --build build-bench -j 4 --target bench_adpcm_quality; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "quality.sh: the benchmark did not build (output above)" >&2
  exit 2
fi

espeak-ng -w "$work/speech.wav" \
  "The quick brown fox jumps over the lazy dog. A voice file keeps its sound in blocks, \
and an old card plays them back from its own memory, four bits to a sample or fewer." 2>"$log" ||
  { cat "$log" >&2; echo "quality.sh: espeak-ng could not write the speech sample" >&2; exit 2; }
# A chord over a sliding bass, with a tremolo: tones, partials and steps like music's.
sox -n -r 44100 -c 4 "$work/music.wav" synth 8 sawtooth 110-165 sine 440 triangle 554 pluck 659 \
  tremolo 3 40 remix - gain -n -1

inputs=()
for rate in 8000 11025; do
  for name in speech music; do
    sox -D "$work/$name.wav" -r "$rate" -c 1 -b 8 -e unsigned-integer -t raw "$work/$name-$rate.u8" gain -n -1
    inputs+=("$name:$rate:$work/$name-$rate.u8")
  done
done
build-bench/bench/bench_adpcm_quality "$@" "${inputs[@]}"
