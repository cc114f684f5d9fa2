// A recording's aliasing: a 7 kHz tone at 48 kHz, above the recording's 5.5 kHz band, taken
// into a recording at 11000 Hz. It would fold back to 4 kHz; this prints how loud it comes
// out there, relative to the tone, through the driver's input resampling, through the
// conversion of SDL's that recordings went through before (SDL_AudioStream, 48 kHz floats to
// 11 kHz unsigned 8-bit), and through sox's `rate` (the peer, run on the same samples).
// Goal: -80 dB or below. Also the level of a 3 kHz tone, which must stay. (sox dithers its
// 8-bit samples, so its floor is the dither's.)
//
// usage: bench_recording_alias [sox]   (the path of sox; without it the peer is left out)
#include <SDL.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "sound/resampling/input_resampler.h"
#include "tests/sound/tone_level_support.h"

namespace {

constexpr double deviceRate = 48000;
constexpr double recordingRate = 11000;
constexpr double level = 0.5;

std::vector<float> tone(double hz) {
  std::vector<float> out(static_cast<std::size_t>(3 * deviceRate));
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = static_cast<float>(level * std::sin(2 * std::numbers::pi * hz * i / deviceRate));
  return out;
}

std::vector<float> fromUnsigned8(const std::vector<std::uint8_t>& samples) {
  std::vector<float> out;
  for (std::uint8_t u : samples) out.push_back((u - 128) / 128.0f);
  return out;
}

std::vector<float> driver(const std::vector<float>& in) {
  sound::InputResampler input(deviceRate, recordingRate);
  std::vector<std::uint8_t> out;
  for (std::size_t at = 0; at < in.size(); at += 512) {
    const auto& got = input.convert(in.data() + at, std::min<std::size_t>(512, in.size() - at));
    out.insert(out.end(), got.begin(), got.end());
  }
  return fromUnsigned8(out);
}

std::vector<float> sdl(const std::vector<float>& in) {
  SDL_AudioStream* stream = SDL_NewAudioStream(AUDIO_F32SYS, 1, static_cast<int>(deviceRate), AUDIO_U8, 1,
                                               static_cast<int>(recordingRate));
  if (stream == nullptr) return {};
  SDL_AudioStreamPut(stream, in.data(), static_cast<int>(in.size() * sizeof(float)));
  SDL_AudioStreamFlush(stream);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(SDL_AudioStreamAvailable(stream)));
  out.resize(static_cast<std::size_t>(SDL_AudioStreamGet(stream, out.data(), static_cast<int>(out.size()))));
  SDL_FreeAudioStream(stream);
  return fromUnsigned8(out);
}

std::vector<float> sox(const std::string& tool, const std::vector<float>& in) {
  const std::string raw = "/tmp/bench_recording_alias_" + std::to_string(getpid()) + ".f32";
  if (FILE* f = std::fopen(raw.c_str(), "wb")) {
    std::fwrite(in.data(), sizeof(float), in.size(), f);
    std::fclose(f);
  }
  const std::string command = tool + " -V1 -t raw -e floating-point -b 32 -c 1 -r 48000 " + raw +
                              " -t raw -e unsigned -b 8 -c 1 -r 11000 - 2>/dev/null";
  std::vector<std::uint8_t> out;
  if (FILE* p = popen(command.c_str(), "r")) {
    for (int c; (c = std::fgetc(p)) != EOF;) out.push_back(static_cast<std::uint8_t>(c));
    pclose(p);
  }
  std::remove(raw.c_str());
  return fromUnsigned8(out);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string soxPath = argc > 1 ? argv[1] : "";
  const auto above = tone(7000);
  const auto inBand = tone(3000);
  const double full = 20 * std::log10(level);
  struct Way {
    const char* name;
    std::vector<float> above, inBand;
  };
  std::vector<Way> ways = {{"driver (libsoxr)", driver(above), driver(inBand)},
                           {"SDL's conversion (before)", sdl(above), sdl(inBand)}};
  if (!soxPath.empty()) ways.push_back({"sox rate (peer)", sox(soxPath, above), sox(soxPath, inBand)});
  std::printf("a 7 kHz tone at 48 kHz recorded at 11000 Hz, 8-bit: its alias at 4 kHz, and a 3 kHz tone\n");
  bool met = true;
  for (const Way& way : ways) {
    if (way.above.size() < 20000 || way.inBand.size() < 20000) {
      std::printf("  %-28s gave no recording\n", way.name);
      continue;
    }
    const double alias = pcmtest::levelDb(way.above, 4000, recordingRate) - full;
    const double kept = pcmtest::levelDb(way.inBand, 3000, recordingRate) - full;
    if (alias < -150) {
      std::printf("  %-28s alias: none (every sample rounds to silence), 3 kHz tone %+.2f dB\n", way.name,
                  kept);
    } else {
      std::printf("  %-28s alias %7.1f dB, 3 kHz tone %+.2f dB\n", way.name, alias, kept);
    }
    if (way.name == ways[0].name) met = alias <= -80 && std::fabs(kept) <= 0.1;
  }
  std::printf("  %s alias at or below -80 dB, in-band tone within 0.1 dB\n", met ? "met   " : "MISSED");
  return met ? 0 : 1;
}
