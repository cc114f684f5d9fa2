// Tone levels for the resampling tests and benchmarks: a tone's level in the middle of a
// signal, and a voice block that holds a tone.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace pcmtest {

// The level of `hz` in the middle `n` samples of `x` (one channel, full scale +-1.0) in dB,
// through a four-term Blackman-Harris window: far from the tone its leakage is well below
// -120 dB.
inline double levelDb(const std::vector<float>& x, double hz, double rateHz, std::size_t n = 16384) {
  const std::size_t start = (x.size() - n) / 2;
  double re = 0, im = 0, windowSum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double p = 2 * std::numbers::pi * i / (n - 1);
    const double w = 0.35875 - 0.48829 * std::cos(p) + 0.14128 * std::cos(2 * p) - 0.01168 * std::cos(3 * p);
    const double a = 2 * std::numbers::pi * hz * i / rateHz;
    re += x[start + i] * w * std::cos(a);
    im -= x[start + i] * w * std::sin(a);
    windowSum += w;
  }
  return 20 * std::log10(2 * std::hypot(re, im) / windowSum + 1e-30);
}

// One channel of interleaved 16-bit frames, as floats.
inline std::vector<float> channel(const std::vector<std::int16_t>& frames, int channels, int which) {
  std::vector<float> out;
  out.reserve(frames.size() / static_cast<std::size_t>(channels));
  for (std::size_t i = static_cast<std::size_t>(which); i < frames.size();
       i += static_cast<std::size_t>(channels)) {
    out.push_back(static_cast<float>(frames[i] / 32768.0));
  }
  return out;
}

// Signed 16-bit little-endian samples of `frames` frames: a tone of `hz` at `level` of full
// scale on each channel (`hz` per channel), as a type 9 block's body holds them.
inline std::vector<std::uint8_t> toneBytes(const std::vector<double>& hz, double rateHz, std::size_t frames,
                                           double level = 0.5, double startSeconds = 0) {
  std::vector<std::uint8_t> out;
  out.reserve(frames * hz.size() * 2);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = startSeconds + static_cast<double>(i) / rateHz;
    for (double f : hz) {
      const auto v =
          static_cast<std::int16_t>(std::lround(level * 32767 * std::sin(2 * std::numbers::pi * f * t)));
      out.push_back(static_cast<std::uint8_t>(v & 0xFF));
      out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
  }
  return out;
}

}  // namespace pcmtest
