#!/usr/bin/env bash
# The sound of playback, as it lands in the output of SDL's disk audio driver (44100 Hz), beside
# sox's `rate` on the same files, in the same run; and a recording's aliasing (see
# recording_alias_bench.cpp). Goals:
#   images of a 3 kHz tone at 8000 Hz and a 10 kHz tone at 22050 Hz at or below -90 dB;
#   passband flat within 0.1 dB up to 90 % of the source's Nyquist frequency;
#   every stretch of a file of two rates within one output frame of its length;
#   the peer set's A-law, mu-law and PCM files correlating with sox's resampling at 0.999;
#   a 7 kHz tone at 48 kHz recorded at 11000 Hz aliasing at or below -80 dB.
#
#   bench/pcmaudio/quality.sh
#
# Builds voxdemo and PCMAUDIO.DRV (preset "default") and the recording benchmark (preset
# "bench") first. VOXDEMO=path plays through another build of voxdemo (one whose output was
# mono is read as such), for figures from before a change.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
for tool in cmake python3 sox ffmpeg; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (bash scripts/setup.sh installs it)" >&2; exit 1; }
done
if ! (cd "$root" && cmake --preset default >/dev/null &&
      cmake --build build -j 4 --target voxdemo driver_file >/dev/null &&
      cmake --preset bench >/dev/null && cmake --build build-bench -j 4 --target bench_recording_alias >/dev/null); then
  echo "building voxdemo, PCMAUDIO.DRV and bench_recording_alias failed; run: cmake --preset default &&" \
       "cmake --build build, and cmake --preset bench && cmake --build build-bench" >&2
  exit 1
fi
bin=${VOXDEMO:-$root/build/voxdemo/voxdemo}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
# The driver file beside the program is found there; another build brings its own.
status=0
python3 - "$bin" <<'PY' || status=1
import array, math, os, random, struct, subprocess, sys

bin = sys.argv[1]
out_rate = 44100


# Each program wants its own identification text in the first 19 bytes: the peers' comes from
# a file that ffmpeg writes, the driver sample's is the format's own.
subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "0.01", "-c:a",
                "pcm_u8", "-f", "voc", "peer-id.voc"], check=True)
peer_id = open("peer-id.voc", "rb").read(19)
own_id = b"Resonant Voice File"


def voice_file(blocks):
    return own_id + b"\x1a\x1a\x00\x14\x01\x1f\x11" + b"".join(blocks) + b"\x00"


def write_pair(name, data):
    """`name` for voxdemo and peer-`name` for the peers: the same file but for its first 19 bytes."""
    open(name, "wb").write(own_id + data[19:])
    open("peer-" + name, "wb").write(peer_id + data[19:])


def type9(rate, samples16):
    body = struct.pack("<IBBHI", rate, 16, 1, 4, 0) + array.array("h", samples16).tobytes()
    return bytes([9]) + struct.pack("<I", len(body))[:3] + body


def tone(hz, rate, seconds, level=0.5):
    return [round(level * 32767 * math.sin(2 * math.pi * hz * i / rate)) for i in range(int(rate * seconds))]


def level_db(x, hz, rate, n=16384):
    """The level of `hz` in the middle of x (full scale 1.0), Blackman-Harris windowed."""
    start = (len(x) - n) // 2
    re = im = wsum = 0.0
    for i in range(n):
        p = 2 * math.pi * i / (n - 1)
        w = 0.35875 - 0.48829 * math.cos(p) + 0.14128 * math.cos(2 * p) - 0.01168 * math.cos(3 * p)
        a = 2 * math.pi * hz * i / rate
        re += x[start + i] * w * math.cos(a)
        im -= x[start + i] * w * math.sin(a)
        wsum += w
    return 20 * math.log10(2 * math.hypot(re, im) / wsum + 1e-30)


def left_channel(raw):
    """The disk output as floats: the left channel of stereo, or the samples of a mono build."""
    s = array.array("h")
    s.frombytes(raw[: len(raw) // 2 * 2])
    stereo = len(s) % 2 == 0 and all(s[i] == s[i + 1] for i in range(0, len(s) - 1, 2))
    return [v / 32768 for v in (s[0::2] if stereo else s)]


def played(name):
    """What voxdemo plays of `name`, through the disk driver, without the silence around it."""
    env = dict(os.environ, SDL_AUDIODRIVER="disk", SDL_DISKAUDIOFILE="out.raw", SDL_DISKAUDIODELAY="0")
    if os.path.exists("out.raw"):
        os.remove("out.raw")
    # The keys run out at the menu after the playback: voxdemo then ends with status 3.
    subprocess.run([bin], input=f"1{name}\r2".encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   env=env, timeout=120)
    return trimmed(left_channel(open("out.raw", "rb").read()))


def trimmed(x):
    """Without the exact silence around the sound: the output's before the play and after it,
    and a file's own (which the peer's output starts with too)."""
    first = next((i for i, v in enumerate(x) if v != 0), len(x))
    last = next((i for i in range(len(x) - 1, first - 1, -1) if x[i] != 0), first - 1)
    return x[first:last + 1]


def by_sox(name):
    # Without dither (-D), which would fill the file's own silence with noise.
    raw = subprocess.run(["sox", "-V1", "-D", "peer-" + name, "-t", "raw", "-e", "signed", "-b", "16", "-L", "-c", "1", "-r",
                          str(out_rate), "-"], capture_output=True, check=True).stdout
    s = array.array("h")
    s.frombytes(raw)
    return trimmed([v / 32768 for v in s])


half = 20 * math.log10(0.5)
ok = True


def goal(text, met):
    global ok
    ok &= met
    print(f"  {'met   ' if met else 'MISSED'} {text}")


print("images: a tone, and where its first image falls in the 44100 Hz output (dB from the tone)")
for rate, hz in ((8000, 3000), (22050, 10000)):
    name = f"image{rate}.voc"
    write_pair(name, voice_file([type9(rate, tone(hz, rate, 1.5))]))
    figures = []
    for who, x in (("voxdemo", played(name)), ("sox rate", by_sox(name))):
        t = level_db(x, hz, out_rate)
        figures.append(level_db(x, rate - hz, out_rate) - t)
        print(f"  {hz} Hz at {rate} Hz, {who:8s}: tone {t:6.2f} dB, image at {rate - hz} Hz {figures[-1]:7.1f} dB")
    goal(f"image at or below -90 dB: {figures[0]:.1f} dB (sox {figures[1]:.1f} dB)", figures[0] <= -90)

print("passband: a tone at 90 % of the source's Nyquist frequency, against its level")
for rate in (8000, 11025, 22050):
    hz = 0.9 * rate / 2
    name = f"edge{rate}.voc"
    write_pair(name, voice_file([type9(rate, tone(hz, rate, 1.5))]))
    mine = level_db(played(name), hz, out_rate) - half
    peer = level_db(by_sox(name), hz, out_rate) - half
    goal(f"{hz:.0f} Hz at {rate} Hz within 0.1 dB: {mine:+.3f} dB (sox {peer:+.3f} dB)", abs(mine) <= 0.1)

print("length: a file of two rates, one stretch sounding at a time; its area over its level")
stretches = ((8000, 3001), (22050, 7001))
for k in range(len(stretches)):
    blocks = [type9(11025, [0] * 1102)]
    for j, (rate, n) in enumerate(stretches):
        blocks.append(type9(rate, [8192 if j == k else 0] * n))
    blocks.append(type9(11025, [0] * 11025))  # silence after, so that nothing of it is cut
    name = f"length{k}.voc"
    write_pair(name, voice_file(blocks))
    rate, n = stretches[k]
    exact = n * out_rate / rate
    mine = sum(played(name)) / 0.25
    peer = sum(by_sox(name)) / 0.25
    peer_text = f"sox {peer:.2f}" if abs(peer) > exact / 100 else "sox plays no change of rate"
    goal(f"{n} frames at {rate} Hz: {mine:.2f} frames, exact {exact:.2f} ({peer_text})", abs(mine - exact) <= 1)

print("real files: the peer set's kinds, written by ffmpeg from noise and from speech, against sox's resampling")
random.seed(7)
noise = bytes(random.randrange(256) for _ in range(8000 * 2))
open("noise.raw", "wb").write(noise)
subprocess.run(["sox", "-t", "raw", "-r", "8000", "-e", "unsigned", "-b", "8", "-c", "1", "noise.raw", "noise.wav"],
               check=True)
have_speech = subprocess.run(["espeak-ng", "-w", "speech.wav", "The quick brown fox."],
                             capture_output=True).returncode == 0
sources = [("noise", "noise.wav")] + ([("speech", "speech.wav")] if have_speech else [])
for label, wav in sources:
    for codec, rate in (("pcm_alaw", 8000), ("pcm_mulaw", 8000), ("pcm_mulaw", 11025), ("pcm_s16le", 22050)):
        name = f"{label}-{codec}-{rate}.voc"
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", wav, "-ar", str(rate), "-c:a", codec, "-f", "voc",
                        "written.voc"], check=True)
        write_pair(name, open("written.voc", "rb").read())
        mine, peer = played(name), by_sox(name)
        n = min(len(mine), len(peer)) - 1024  # the end may be cut when the device closes
        best = 0
        for lag in (-1, 0, 1):  # where the disk output's sound starts, to a frame
            a = mine[max(0, lag):max(0, lag) + n - 2]
            b = peer[max(0, -lag):max(0, -lag) + n - 2]
            ab = sum(p * q for p, q in zip(a, b))
            best = max(best, ab / math.sqrt(sum(p * p for p in a) * sum(q * q for q in b)))
        goal(f"{label}, {codec} at {rate} Hz: correlation {best:.5f}", best >= 0.999)
sys.exit(0 if ok else 1)
PY
echo "recording:"
"$root/build-bench/bench/pcmaudio/bench_recording_alias" "$(command -v sox)" || status=1
exit $status
