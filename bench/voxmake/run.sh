#!/usr/bin/env bash
# voxmake's benchmarks. Speed: a one-hour 44.1 kHz stereo WAV made into an 8-bit voice file at
# 11 kHz by voxmake and, from the same file in the same run, by `sox IN.wav -r 11025 -b 8
# OUT.voc`; prints each one's time (best of ROUNDS) and the ratio, and checks the goal: voxmake
# faster than sox. Then the ADPCM quality part (bench/voxmake/quality.sh), when it is there.
#
#   bench/voxmake/run.sh [work-directory]     (default: a fresh directory in /tmp)
#
# VOXMAKE may name a built binary; otherwise the "bench" preset (Release) is built. The hour of
# sound (about 600 MiB) is deleted at the end. SECONDS_OF_SOUND makes it shorter (default 3600).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
seconds=${SECONDS_OF_SOUND:-3600}
rounds=${ROUNDS:-3}

bench_need sox
if [ -z "${VOXMAKE:-}" ]; then
  bench_build bench voxmake
  VOXMAKE=$root/build-bench/voxmake/voxmake
fi
VOXMAKE=$(realpath "$VOXMAKE")
bench_work voxmake "${1:-/tmp}"
cd "$work"

# Music-like sound: two tones and pink noise, 16-bit stereo at 44.1 kHz.
sox -n -r 44100 -c 2 -b 16 in.wav synth "$seconds" sine 440 pinknoise gain -3
echo "input: $seconds s of 44.1 kHz 16-bit stereo, $(( $(stat -c %s in.wav) >> 20 )) MiB"


ours=$(bench_best_time "$rounds" "$VOXMAKE" in.wav -r 11025 -o out.voc)
theirs=$(bench_best_time "$rounds" sox in.wav -r 11025 -b 8 sox.voc)
ratio=$(awk -v a="$theirs" -v b="$ours" 'BEGIN { print a / b }')
printf 'voxmake in.wav -r 11025 -o out.voc      %8.3f s\n' "$ours"
printf 'sox in.wav -r 11025 -b 8 sox.voc         %8.3f s\n' "$theirs"
printf 'voxmake is %.2f times as fast as sox (goal: faster)\n' "$ratio"
rm -f in.wav out.voc sox.voc
status=0
if ! awk -v a="$ours" -v b="$theirs" 'BEGIN { exit !(a < b) }'; then
  echo "GOAL MISSED: voxmake is not faster than sox" >&2
  status=1
fi

quality=$root/bench/voxmake/quality.sh
if [ -f "$quality" ]; then
  bash "$quality" || status=1
else
  echo "no ADPCM quality part yet ($quality)"
fi
exit $status
