#!/usr/bin/env bash
# A voice file made again by voxmake straight from the voice file, against the road through a
# WAV (voxrender, then voxmake on its output), in the same run: an hour of 8-bit sound at
# 11111.11 Hz made into an 8000 Hz voice file. Prints each road's time (best of ROUNDS) and the
# ratio, checks that both roads give the same bytes, and checks the goal: the straight road
# faster.
#
#   bench/voxmake/voice_input.sh [work-directory]     (default: a fresh directory in /tmp)
#
# VOXMAKE and VOXRENDER may name built binaries; otherwise the "bench" preset (Release) is
# built. SECONDS_OF_SOUND makes the hour shorter (default 3600).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
seconds=${SECONDS_OF_SOUND:-3600}
rounds=${ROUNDS:-3}

bench_need sox
if [ -z "${VOXMAKE:-}" ] || [ -z "${VOXRENDER:-}" ]; then
  bench_build bench voxmake voxrender
  VOXMAKE=${VOXMAKE:-$root/build-bench/voxmake/voxmake}
  VOXRENDER=${VOXRENDER:-$root/build-bench/voxrender/voxrender}
fi
VOXMAKE=$(realpath "$VOXMAKE")
VOXRENDER=$(realpath "$VOXRENDER")
bench_work voxmake-voice "${1:-/tmp}"
cd "$work"

sox -n -r 11111 -c 1 -b 16 tone.wav synth "$seconds" sine 440 pinknoise gain -3
"$VOXMAKE" tone.wav -o in.voc > /dev/null
rm -f tone.wav
echo "input: $seconds s of 8-bit sound at 11111.11 Hz, $(( $(stat -c %s in.voc) >> 20 )) MiB"

through_wav() { "$VOXRENDER" in.voc -o mid.wav && "$VOXMAKE" mid.wav -r 8000 -o wav.voc; }

straight=$(bench_best_time "$rounds" "$VOXMAKE" in.voc -r 8000 -o straight.voc)
road=$(bench_best_time "$rounds" through_wav)
printf 'voxmake in.voc -r 8000                         %8.3f s\n' "$straight"
printf 'voxrender in.voc -o mid.wav; voxmake mid.wav   %8.3f s\n' "$road"
printf 'the straight road is %.2f times as fast\n' "$(awk -v a="$road" -v b="$straight" 'BEGIN { print a / b }')"
status=0
if ! cmp -s straight.voc wav.voc; then
  echo "FAULT: the two roads give different files" >&2
  status=1
fi
if ! awk -v a="$straight" -v b="$road" 'BEGIN { exit !(a < b) }'; then
  echo "GOAL MISSED: the straight road is not faster" >&2
  status=1
fi
exit $status
