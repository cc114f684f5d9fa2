#!/usr/bin/env bash
# The main job: builds the tools, makes a small voice file and shows what they do with it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build build -j "${JOBS:-$(nproc)}"
bin=$PWD/build
work=$(mktemp -d)
cd "$work"

# A voice file by hand: header, one second of a 11 kHz sawtooth, a marker, a terminator.
{
  printf 'Resonant Voice File\x1a\x1a\x00\x0a\x01\x29\x11'
  printf '\x01\xf8\x2a\x00\xa5\x00'   # NewVoice, length 2AF8h: time constant A5h, pack 0
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 4) & 0xFF for i in range(0x2AF6)))'
  printf '\x04\x02\x00\x00\x07\x00'   # Marker 7
  printf '\x00'
} > demo.voc

echo "\$ voxlint demo.wav"
"$bin/voxlint/voxlint" demo.wav || true
echo
echo "\$ voxcat /Tjoined /R3 demo /S10 /RE /M1 demo"
"$bin/voxcat/voxcat" /Tjoined /R3 demo /S10 /RE /M1 demo
echo
echo "\$ voxlint joined"
"$bin/voxlint/voxlint" joined || true
echo
# voxdemo with scripted keys: load the joined file, play it, then Esc. Sound goes through SDL's
# disk audio driver into played.raw (44.1 kHz, signed 16-bit stereo), so no sound card is needed;
# run headless, voxdemo prints its last screen when it ends.
echo "\$ (printf '1JOINED.VOC\\r2'; sleep 11; printf '\\033') | voxdemo"
(printf '1JOINED.VOC\r2'; sleep 11; printf '\033') |
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw "$bin/voxdemo/voxdemo" 2>/dev/null
echo "played.raw: $(stat -c %s played.raw) bytes of sound output"
echo
# The modern tools: the joined file as a WAV file, exactly as the driver plays it (its counted
# loop written out, its marker a cue point), and that WAV made back into a 4-bit ADPCM voice file.
echo "\$ voxrender --info JOINED.VOC"
"$bin/voxrender/voxrender" --info JOINED.VOC
echo "\$ voxrender JOINED.VOC -o joined.wav"
"$bin/voxrender/voxrender" JOINED.VOC -o joined.wav
echo "\$ voxmake joined.wav -f adpcm4 -r 11000 -o remade.voc"
"$bin/voxmake/voxmake" joined.wav -f adpcm4 -r 11000 -o remade.voc
echo "\$ voxlint remade"
"$bin/voxlint/voxlint" remade || true
echo
echo "(files are in $work; run voxdemo in a terminal to use it by hand: $bin/voxdemo/voxdemo)"
