#!/usr/bin/env bash
# Installs the build into a fresh prefix and runs the road of one voice file from there: a file
# made, walked by the installed voxlint, joined by the installed voxcat and played headless by
# the installed voxdemo, which must find its driver in the installed folder from a current
# folder that holds none. Then the installed manual pages are rendered, with no warning allowed.
#
#   install_road.sh BUILD_DIRECTORY CMAKE              installs the build into a fresh prefix
#   install_road.sh BUILD_DIRECTORY --installed PREFIX [--no-manual-pages]
#                                     runs what is installed in PREFIX (the Debian package: /usr)
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }
manual_pages=1
if [ "$2" = --installed ]; then
  prefix=$3
  [ "${4:-}" = --no-manual-pages ] && manual_pages=0
else
  prefix=$work/prefix
  "$2" --install "$build" --prefix "$prefix" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log" >&2; fail "cmake --install"; }
fi

# expect_run NAME STATUS EXPECTED_FILE COMMAND...: the command's standard output must be the
# expected bytes and its status the one given.
expect_run() {
  local name=$1 status=$2 expected=$3
  shift 3
  local got=0
  "$@" > "$name.out" 2> "$name.err" || got=$?
  if [ "$got" -ne "$status" ]; then
    cat "$name.out" "$name.err" >&2
    fail "$name: status $got, expected $status"
  fi
  if ! cmp -s "$expected" "$name.out"; then
    diff "$expected" "$name.out" >&2 || true
    fail "$name: standard output differs from what was expected (above: - expected, + got)"
  fi
}

for program in voxlint voxcat voxdemo voxmake voxrender; do
  [ -x "$prefix/bin/$program" ] || fail "$program is not installed in $prefix/bin"
done
driver=$prefix/lib/resonant-voice-tools/PCMAUDIO.DRV
[ -f "$driver" ] || fail "the driver file is not installed as $driver"
# A driver beside the installed programs would be found before the installed folder is tried.
[ ! -e "$prefix/bin/PCMAUDIO.DRV" ] || fail "a driver file was installed beside the programs"
cmp -s "$build/voxdemo/PCMAUDIO.DRV" "$driver" || fail "the installed driver file is not the one the build wrote"

mkdir "$work/run"
cd "$work/run"

# A voice file: header, a NewVoice block of 2000 samples at time constant A5h, a terminator.
{
  printf 'Resonant Voice File\x1a\x1a\x00\x0a\x01\x29\x11'
  printf '\x01\xd2\x07\x00\xa5\x00'
  for _ in $(seq 125); do printf '\x00\x20\x40\x60\x80\xa0\xc0\xe0\xff\xe0\xc0\xa0\x80\x60\x40\x20'; done
  printf '\x00'
} > song.voc
[ "$(stat -c %s song.voc)" -eq 2033 ] || fail "the voice file made is $(stat -c %s song.voc) bytes, not 2033"

printf '%s\n' \
  'Resonant Voice File Format Checker  Version 1.10' '' \
  'Voice file: SONG.VOC' \
  'Version   : 1.10' '' \
  '0000:001A  Type = 01 007D2 New Voice Blk       SR=11000  PACK=0' \
  '0000:07F0  Type = 00       Terminator Blk      ' > song.walk
# The name as typed: another extension, lower case; the checker forces SONG.VOC.
expect_run voxlint 0 song.walk "$prefix/bin/voxlint" song.wav

printf '%s\n' 'Resonant Voice File Utility    Version 1.00' '' '/R2' 'SONG' '/S10' '/RE' > joined.report
expect_run voxcat 0 joined.report "$prefix/bin/voxcat" /Tjoined /R2 song /S10 /RE
[ -f JOINED.VOC ] || fail "voxcat did not write JOINED.VOC"

printf '%s\n' \
  'Resonant Voice File Format Checker  Version 1.10' '' \
  'Voice file: JOINED.VOC' \
  'Version   : 1.10' '' \
  '0000:001A  Type = 06 00002 Repeat Begin        Repeat for=2    ' \
  '0000:0020  Type = 01 007D2   New Voice Blk     SR=11000  PACK=0' \
  '0000:07F6  Type = 03 00003   Silence Blk       1.00 sec' \
  '0000:07FD  Type = 07 00000 Repeat End          ' \
  '0000:0801  Type = 00       Terminator Blk      ' > joined.walk
expect_run voxlint-joined 0 joined.walk "$prefix/bin/voxlint" joined

# The installed voxrender writes the joined file as WAV: three passes (count 2) of the 2000 samples and the
# second of silence between them (5000 periods at 5000 Hz, at the sound's 10989 Hz).
"$prefix/bin/voxrender" -o joined.wav JOINED.VOC > voxrender.out 2> voxrender.err ||
  { cat voxrender.out voxrender.err >&2; fail "voxrender did not render JOINED.VOC"; }
[ "$(sox --i -r joined.wav)" = 10989 ] || fail "voxrender's output is not at 10989 Hz: $(sox --i -r joined.wav)"
[ "$(sox --i -s joined.wav)" = $((3 * (2000 + 10989))) ] || fail "voxrender's output holds $(sox --i -s joined.wav) samples"

# Headless voxdemo: load the joined file, play it; when playback has ended the menu waits for
# a key, the keys have run out, and the run ends there with status 3 and the last screen.
# The current folder holds no driver, and bin/ holds none: only the installed folder can serve.
[ ! -e PCMAUDIO.DRV ] || fail "the current folder holds a driver file"
status=0
printf '1JOINED.VOC\r2' |
  SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=played.raw timeout 60 "$prefix/bin/voxdemo" > screen.txt 2> voxdemo.err ||
  status=$?
if [ "$status" -ne 3 ]; then
  cat screen.txt voxdemo.err >&2
  fail "voxdemo: status $status, expected 3 (the keys ran out at the menu after playback)"
fi
grep -qx "Driver Name   : PCM audio driver for the host's sound, version 1.10" screen.txt ||
  { cat screen.txt >&2; fail "voxdemo did not load the installed driver"; }
grep -qx 'Voice status  : 0000' screen.txt || { cat screen.txt >&2; fail "voxdemo's status is not back to 0000"; }
grep -qx 'Option:' screen.txt || { cat screen.txt >&2; fail "voxdemo is not back at the menu"; }
# Two passes of the sawtooth: the sound output holds more than silence.
[ -s played.raw ] || fail "voxdemo wrote no sound output"
[ "$(tr -d '\000' < played.raw | wc -c)" -gt 0 ] || fail "voxdemo's sound output is all silence"

# voxmake: a WAV file made into a voice file, which the installed checker walks clean.
sox -n -r 8000 -c 1 -b 16 tone.wav synth 0.25 sine 440 || fail "sox could not write tone.wav"
echo 'tone.voc: rate 8000 Hz, time constant 131 (input 8000 Hz)' > tone.made
expect_run voxmake 0 tone.made "$prefix/bin/voxmake" tone.wav -o tone.voc
status=0
"$prefix/bin/voxlint" tone.voc > tone.walk 2>&1 || status=$?
[ "$status" -eq 0 ] || { cat tone.walk >&2; fail "voxlint reports on what voxmake made (status $status)"; }
grep -q 'Type = 01 007D2 New Voice Blk       SR=8000   PACK=0' tone.walk ||
  { cat tone.walk >&2; fail "what voxmake made is not one voice block of 2000 samples"; }

# The manual pages: installed where man finds them, and rendered by both groff and man with
# every warning on, which must stay silent.
if [ "$manual_pages" -eq 0 ]; then
  echo "install road passed: $prefix (manual pages not checked here)"
  exit 0
fi
export LC_ALL=C.UTF-8 MANWIDTH=80
for page in voxlint voxcat voxdemo voxmake voxrender; do
  file=$prefix/share/man/man1/$page.1.gz
  [ -f "$file" ] || fail "the manual page $file is not installed"
  gzip -dc "$file" | groff -man -ww -z 2> "$page.groff" || fail "groff could not render $page(1)"
  [ ! -s "$page.groff" ] || { cat "$page.groff" >&2; fail "groff warns about $page(1)"; }
  man --warnings -l "$file" > "$page.txt" 2> "$page.warnings" || fail "man could not render $page(1)"
  [ ! -s "$page.warnings" ] || { cat "$page.warnings" >&2; fail "man warns about $page(1)"; }
  man -M "$prefix/share/man" "$page" 2>/dev/null | grep -q "^NAME" || fail "man -M does not find $page(1)"
done

# Every message that a program prints is explained on its page.
check_page() {
  local page=$1
  shift
  local text
  text=$(tr -s ' \n' ' ' < "$page.txt")
  for message in "$@"; do
    case "$text" in
      *"$message"*) ;;
      *) fail "$page(1) does not explain \"$message\"" ;;
    esac
  done
}
check_page voxlint "Usage: VOXLINT voice-filename" "Error in open file." "Read file error." \
  "Blk size too large." "File size too small." "Invalid Voice file ID." \
  "End of file without block type 0." "Unknown block type." "Unexpected end of file." "Not EOF" \
  "*** Nested Loop ***" "*** Without Repeat Begin ***" "Repeat non-stop"
check_page voxcat "Usage: VOXCAT /Ttarget-filename [voice-file /Sdd /Mdd /Rdd /RE]" \
  "Target file not specified." "Error in creating" "is also one of the sources; nothing was written" \
  "Open source file" "Error in writing target file." "Disk full." "Error in reading source file." \
  "was taken as a switch and added" "; name a source by a relative path, or with \\ as the separator"
check_page voxdemo "/P2x0" "/In" "Error in openning PCMAUDIO.DRV." "Invalid voice driver file." \
  "No memory for voice driver." "Not enough memory for buffer." "Voice card error." \
  "I/O read/write error." "DMA interrupt error." "Unknown error to driver." "Abort with error." \
  "Open file error." "Wrong voice file format" "No voice recorded." "Error in creating file." \
  "Error in write file." "File not load." "SDL_AUDIODRIVER" "SDL_DISKAUDIOFILE"
check_page voxmake "cannot read it as audio:" "holds no samples; nothing was written" \
  "is outside the rates a time constant codes (3906 to 1000000 Hz); nothing was written" \
  "is past the end" "runs past the end" "is the input; nothing was written" "cannot write:" \
  "Is a directory; nothing was written" "Try 'voxmake --help' for more information." \
  "nothing was written (--strict)" "cannot open the file to copy the identification text from" \
  "is not a voice file (no header whose check word belongs to its version); nothing was written" \
  "overlaps the loop before it; it was left out" \
  "is not a forward loop; it plays forward" "OUT: rate 10989.01 Hz, time constant 165 (asked 11025 Hz)" \
  "cannot read it as a voice file:" "samples clipped; lower the gain" \
  "ends at the frame count, past the last frame; taken as ending there" \
  "the data ends without a terminator" "bytes were passed over" "taken as 22222.22 Hz, not resampled"

check_page voxrender "--output" "--directory" "--type" "--rate" "--loops" "--info" "--max-seconds" "--jobs" \
  "Is a directory; not rendered" "Try 'voxrender --help' for more information." \
  "not a voice file" "is the input; not rendered" "is also an earlier input's; not rendered" \
  "unknown output format" "longer than --max-seconds" "cannot write" "the data ends without a terminator" \
  "only the first 1400 markers are kept as cue points" "the comment keeps the first 2000"

echo "install road passed: $prefix"
