#!/usr/bin/env bash
# Builds the benchmark (preset "bench") and measures how soon playback starts after
# function 6. SDL_AUDIODRIVER chooses the audio back end; without a sound device use dummy.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
cd "$bench_root"
bench_need cmake
bench_build bench bench_playback_start
SDL_AUDIODRIVER=${SDL_AUDIODRIVER:-dummy} build-bench/bench/pcmaudio/bench_playback_start "${1:-50}"
