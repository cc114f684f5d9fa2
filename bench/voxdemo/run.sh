#!/usr/bin/env bash
# Processor time that voxdemo takes while it plays a voice file and while it waits at the
# menu, headless: playing with SDL's disk audio writing to a file, at the menu with the dummy
# audio (whose output rests while nothing plays, as a sound card's does) and with the disk
# audio (kept open for its file). Beside it, ffmpeg streams the same file at its own pace (-re)
# to a null output, as a peer that does the least a player must. Each figure is the run time
# of all the process's threads over `seconds` (default 10) in the middle of the run, taken
# from the kernel to the nanosecond, so start-up is not in it. ffplay -nodisp plays the same
# file through SDL's disk audio, as a player that sleeps well. Checks the goals: at most 0.5 %
# of a core while playing an 11025 Hz file (the resampling to the output's 44100 Hz stereo
# included) and at most half of what ffplay takes, 0.1 % at the menu with the dummy audio and
# 0.4 % with the disk audio. The machine's
# load shows in every figure, the peer's too: the ratio to the peer's is printed beside them.
#
#   bench/voxdemo/run.sh [seconds]     (whole seconds, 1 to 10)
#
# Builds voxdemo and its driver file PCMAUDIO.DRV (preset "default") first.
set -euo pipefail
. "$(dirname "$0")/../lib.sh"
root=$bench_root
seconds=${1:-10}
case $seconds in
  '' | *[!0-9]*) echo "usage: bench/voxdemo/run.sh [whole seconds, 1 to 10]" >&2; exit 2 ;;
esac
if [ "$seconds" -lt 1 ] || [ "$seconds" -gt 10 ]; then
  echo "usage: bench/voxdemo/run.sh [whole seconds, 1 to 10]" >&2
  exit 2
fi

bench_need cmake python3 ffmpeg ffplay
bench_build default voxdemo driver_file
bin=$root/build/voxdemo/voxdemo
bench_work voxdemo
cd "$work"

# The peer wants its own identification text in the first 19 bytes: take it from a file it writes.
ffmpeg -v error -f lavfi -i anullsrc=r=8000:cl=mono -t 0.01 -c:a pcm_u8 -f voc peer-id.voc

python3 - "$bin" "$seconds" <<'PY'
import math, os, struct, subprocess, sys, time

bin, seconds = sys.argv[1], int(sys.argv[2])
settle = 0.5  # after start-up, and after the keys that start playback

# A voice file that plays well past the measurement: 15 s of a tone at 11025 Hz, 8-bit, a type 9
# block and then continuations of 60000 bytes; the voice buffer holds all of it.
rate = 11025
samples = bytes(128 + round(100 * math.sin(2 * math.pi * 440 * i / rate)) for i in range(rate * 15))
song = bytearray(b"Resonant Voice File\x1a\x1a\x00\x14\x01\x1f\x11")
for start in range(0, len(samples), 60000):
    chunk = samples[start:start + 60000]
    if start == 0:
        head = struct.pack("<IBBHI", rate, 8, 1, 0, 0)
        song += bytes([9]) + struct.pack("<I", len(head) + len(chunk))[:3] + head + chunk
    else:
        song += bytes([2]) + struct.pack("<I", len(chunk))[:3] + chunk
song += b"\x00"
open("song.voc", "wb").write(song)
open("peer.voc", "wb").write(open("peer-id.voc", "rb").read(19) + song[19:])


def run_times(pid):
    """Nanoseconds that each live thread of `pid` has run so far, by thread id."""
    times = {}
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/schedstat") as f:
                times[task] = int(f.read().split()[0])
        except FileNotFoundError:
            pass  # a thread that has just ended
    return times


def run_time_over(pid, duration):
    """Nanoseconds that the threads of `pid` run over the next `duration` seconds. The threads
    are looked at every 20 ms, so one that ends meanwhile (the audio thread, when the output
    goes to rest) keeps what it had run until shortly before its end."""
    start = run_times(pid)
    seen = dict(start)
    end = time.monotonic() + duration
    while (now := time.monotonic()) < end:
        time.sleep(min(0.02, end - now))
        seen.update(run_times(pid))
    return sum(seen[task] - start.get(task, 0) for task in seen)


def fail(label, why):
    print(f"{label}: {why}", file=sys.stderr)
    for name in ("out.txt", "err.txt"):
        if os.path.exists(name):
            print(f"--- {name}", file=sys.stderr)
            sys.stderr.write(open(name, errors="replace").read()[-2000:])
    sys.exit(1)


def measure(label, command, keys_before=b"", keys_after=b"", env=None):
    """Per cent of a core that `command` takes over `seconds` in the middle of its run."""
    with open("out.txt", "wb") as out, open("err.txt", "wb") as err:
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=out, stderr=err,
                                   env=dict(os.environ, **(env or {})))
        try:
            process.stdin.write(keys_before)
            process.stdin.flush()
            time.sleep(settle)
            if process.poll() is not None:
                fail(label, f"ended early with status {process.returncode}")
            start = time.monotonic()
            used = run_time_over(process.pid, seconds)
            elapsed = time.monotonic() - start
            if process.poll() is not None:
                fail(label, f"ended early with status {process.returncode}")
            for key in keys_after:
                process.stdin.write(bytes([key]))
                process.stdin.flush()
                time.sleep(0.2)
            process.stdin.close()
            status = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            fail(label, "did not end after its last key")
        except BrokenPipeError:
            process.wait()
            fail(label, f"stopped reading its keys (status {process.returncode})")
    if status != 0:
        fail(label, f"ended with status {status}")
    share = 100 * used / 1e9 / elapsed
    print(f"  {label:30s} {share:5.2f} % of a core ({used / 1e9:.4f} s of CPU in {elapsed:.2f} s)")
    return share


print(f"CPU over {seconds} s, headless, SDL's disk audio:")
disk = {"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "sound.raw"}
menus = []
# The dummy output goes to rest after a while of silence, as a sound card's does; the disk
# output stays open, so that its file keeps the whole run.
for driver, env in (("dummy", {"SDL_AUDIODRIVER": "dummy"}), ("disk", disk)):
    label = f"voxdemo at the menu ({driver})"
    menus.append((driver, measure(label, [bin], keys_after=b"\x1b", env=env)))
    if "Load Voice File" not in open("out.txt", errors="replace").read():
        fail(label, "the menu was not on the screen")
playing = measure("voxdemo playing", [bin], keys_before=b"1song.voc\r2", keys_after=b"\x1b\x1b", env=disk)
# The disk driver writes signed 16-bit stereo frames at 44100 Hz; the tone has no zero frames to
# speak of.
sound = open("sound.raw", "rb").read()
played = sum(1 for i in range(0, len(sound) - 3, 4) if any(sound[i:i + 4])) / 44100
peer = measure("ffmpeg -re to a null output",
               ["ffmpeg", "-nostdin", "-v", "error", "-re", "-t", str(seconds + 2 * settle), "-i", "peer.voc",
                "-f", "s16le", "-y", "/dev/null"])
# A player that plays through SDL as voxdemo does, into the disk audio of its own file.
player = measure("ffplay -nodisp through SDL",
                 ["ffplay", "-nodisp", "-autoexit", "-loglevel", "error", "-t", str(seconds + 2 * settle), "peer.voc"],
                 env={"SDL_AUDIODRIVER": "disk", "SDL_DISKAUDIOFILE": "player.raw"})

print(f"  voxdemo's playing run wrote {played:.2f} s of sound; {playing / peer:.2f}x ffmpeg's CPU, "
      f"{playing / player:.2f}x ffplay's")
ok = True
def goal(text, met):
    global ok
    ok &= met
    print(f"  {'met   ' if met else 'MISSED'} {text}")
goal(f"sound through the measured time: {played:.2f} s for {settle + seconds:.1f} s", played >= settle + seconds)
goal(f"at most 0.5 % of a core while playing: {playing:.2f} %", playing <= 0.5)
goal(f"at most half of ffplay's CPU while playing: {playing:.2f} % against {player:.2f} %", playing <= player / 2)
for driver, menu in menus:
    most = 0.1 if driver == "dummy" else 0.4
    goal(f"at most {most} % of a core at the menu ({driver}): {menu:.2f} % ({menu / peer:.2f}x ffmpeg's playing)",
         menu <= most)
sys.exit(0 if ok else 1)
PY
