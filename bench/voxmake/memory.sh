#!/usr/bin/env bash
# voxmake's memory: its peak resident size, beside sox's on the same work in the same run, for
#   - a 10-hour 44.1 kHz FLAC (10 s of a tone, then silence, so that it is small on disk) made
#     into an 8-bit voice file at 11 kHz, that voice file made again at 8 kHz, and the 10 hours
#     from standard input to standard output;
#   - a 160 KiB WAV of 1024 channels, and 2 s of 1024 channels, made into one channel;
#   - a 10-minute voice file made into 4-bit ADPCM by the search encoder (it must not hold the
#     sound either).
# The goal: at most 64 MiB for each of voxmake's runs, whatever the length or the channels.
#
#   bench/voxmake/memory.sh [work-directory]     (default: a fresh directory in /tmp)
#
# VOXMAKE may name a built binary; otherwise the "bench" preset (Release) is built.
# HOURS makes the long input shorter or longer (default 10).
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
hours=${HOURS:-10}
goal_kib=$((64 * 1024))

bench_need sox python3 /usr/bin/time
if [ -z "${VOXMAKE:-}" ]; then
  bench_build bench voxmake
  VOXMAKE=$root/build-bench/voxmake/voxmake
fi
VOXMAKE=$(realpath "$VOXMAKE")
bench_work voxmake-memory "${1:-/tmp}"
cd "$work"

# peak_kib COMMAND...: the command's peak resident size in KiB (GNU time's %M).
peak_kib() {
  /usr/bin/time -f %M -o peak.txt "$@" > /dev/null 2> run.err || { cat run.err >&2; echo "failed: $*" >&2; exit 1; }
  tail -n 1 peak.txt
}
# peak_shell_kib SCRIPT: the same for a shell line (for pipes and redirections).
peak_shell_kib() {
  /usr/bin/time -f %M -o peak.txt bash -c "$1" 2> run.err || { cat run.err >&2; echo "failed: $1" >&2; exit 1; }
  tail -n 1 peak.txt
}

status=0
# row NAME OURS_KIB THEIRS_KIB: one line of the table, and the goal.
row() {
  printf '%-44s voxmake %7d KiB   sox %7d KiB   ratio %.2f\n' "$1" "$2" "$3" \
    "$(awk -v a="$2" -v b="$3" 'BEGIN { print a / b }')"
  if [ "$2" -gt "$goal_kib" ]; then
    echo "GOAL MISSED: $1: voxmake's peak $2 KiB is above 64 MiB" >&2
    status=1
  fi
}

# The identification text that sox looks for, from a file of its own, so that sox reads what
# voxmake makes.
sox -n -r 11025 -b 8 -e unsigned own.voc trim 0 0.01

seconds=$((hours * 3600))
sox -n -r 44100 -c 1 -b 16 long.flac synth 10 sine 440 pad 0 $((seconds - 10))
echo "input: $hours h of 44.1 kHz 16-bit mono FLAC, $(( $(stat -c %s long.flac) >> 10 )) KiB"
ours=$(peak_kib "$VOXMAKE" long.flac -r 11025 --id-from own.voc -o long.voc)
theirs=$(peak_kib sox long.flac -r 11025 -b 8 -e unsigned sox.voc)
row "$hours h FLAC to 11 kHz 8-bit" "$ours" "$theirs"
rm -f sox.voc
ours=$(peak_kib "$VOXMAKE" long.voc -r 8000 -o again.voc)
theirs=$(peak_kib sox long.voc -r 8000 -b 8 -e unsigned sox.voc)
row "$hours h voice file to 8 kHz" "$ours" "$theirs"
rm -f long.voc again.voc sox.voc
ours=$(peak_shell_kib "'$VOXMAKE' - -r 11025 -o - < long.flac > pipe.voc")
theirs=$(peak_shell_kib "sox -t flac - -r 11025 -b 8 -e unsigned -t voc - < long.flac > sox.voc")
row "$hours h FLAC, standard input to output" "$ours" "$theirs"
rm -f long.flac pipe.voc sox.voc

# A small file that claims many channels: a read chunk counted in frames would be 1024 times
# as large.
python3 - <<'PY'
import struct
channels, rate, frames = 1024, 8000, 80
data = bytes(2 * channels * frames)
fmt = struct.pack('<HHIIHH', 1, channels, rate, rate * 2 * channels, 2 * channels, 16)
body = b'WAVE' + b'fmt ' + struct.pack('<I', len(fmt)) + fmt + b'data' + struct.pack('<I', len(data)) + data
open('claims.wav', 'wb').write(b'RIFF' + struct.pack('<I', len(body)) + body)
PY
ours=$(peak_kib "$VOXMAKE" claims.wav -o claims.voc)
theirs=$(peak_kib sox claims.wav -c 1 -b 8 -e unsigned sox.voc)
row "160 KiB WAV of 1024 channels" "$ours" "$theirs"
rm -f claims.wav claims.voc sox.voc

sox -n -r 8000 -c 1024 -b 16 wide.wav synth 2 sine 440
ours=$(peak_kib "$VOXMAKE" wide.wav -o wide.voc)
theirs=$(peak_kib sox wide.wav -c 1 -b 8 -e unsigned sox.voc)
row "1024 channels, 2 s at 8 kHz, mixed" "$ours" "$theirs"
rm -f wide.wav wide.voc sox.voc

sox -n -r 11025 -c 1 -b 16 speech.wav synth 600 sine 300-3000 gain -3
"$VOXMAKE" speech.wav --id-from own.voc -o speech.voc > /dev/null
ours=$(peak_kib "$VOXMAKE" speech.voc -f adpcm4 -o adpcm.voc)
theirs=$(peak_kib sox speech.voc -e ima-adpcm sox.wav)
row "10 min voice file to 4-bit ADPCM (search)" "$ours" "$theirs"
exit $status
