#!/usr/bin/env bash
# Builds the benchmark (preset "bench") and measures how soon playback starts after
# function 6. SDL_AUDIODRIVER chooses the audio back end; without a sound device use dummy.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build build-bench -j2 --target bench_playback_start >/dev/null
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} build-bench/bench/pcmaudio/bench_playback_start "${1:-50}"
