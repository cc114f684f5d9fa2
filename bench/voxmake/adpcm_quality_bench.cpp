// The ADPCM encoders side by side: for each raw unsigned 8-bit mono file named on the command
// line (LABEL:RATE:FILE), each pack is encoded greedily and by search, and the decode's SNR
// against the input is shown with the search's gain over greedy. Then the encoding speed of
// both, in multiples of real time on one core: seconds of sound per second of this thread's
// processor time, so that other work on a shared machine does not count against it (wall
// time is shown beside it). quality.sh makes the inputs and runs it.
//
//   bench_adpcm_quality [--beam N] LABEL:RATE:FILE...
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "voxmake/adpcm_encoder.h"

namespace {

using sound::AdpcmKind;

struct Input {
  std::string label;
  double rate = 0;
  std::vector<std::uint8_t> samples;
};

struct Pack {
  AdpcmKind kind;
  const char* name;
  double goalDb;  // the gain over greedy that the search must reach
};

const Pack kPacks[] = {{AdpcmKind::FourBit, "4-bit", 3.0},
                       {AdpcmKind::TwoPointSixBit, "2.6-bit", 3.0},
                       {AdpcmKind::TwoBit, "2-bit", 2.0}};

bool readInput(const std::string& argument, Input& input) {
  const auto first = argument.find(':');
  const auto second = argument.find(':', first + 1);
  if (first == std::string::npos || second == std::string::npos) return false;
  input.label = argument.substr(0, first);
  input.rate = std::atof(argument.substr(first + 1, second - first - 1).c_str());
  std::ifstream file(argument.substr(second + 1), std::ios::binary);
  if (!file) return false;
  input.samples.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return input.rate > 0 && !input.samples.empty();
}

// Signal to noise of the decode against the input, over the input's samples (not the padding).
double snrDb(const std::vector<std::uint8_t>& input, const std::vector<std::uint8_t>& decoded) {
  double signal = 0, noise = 0;
  for (std::size_t i = 0; i < input.size(); ++i) {
    const double s = input[i] - 128.0, e = static_cast<double>(input[i]) - decoded[i];
    signal += s * s;
    noise += e * e;
  }
  return 10 * std::log10(signal / std::max(noise, 1e-9));
}

double threadSeconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct Timed {
  voxmake::AdpcmEncoding encoding;
  double seconds = 0;  // of this thread's processor time
  double wall = 0;
};

Timed encode(const Pack& pack, const Input& input, const voxmake::AdpcmOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  const double cpuStart = threadSeconds();
  Timed timed{voxmake::encodeAdpcm(pack.kind, input.samples.data(), input.samples.size(), options)};
  timed.seconds = threadSeconds() - cpuStart;
  timed.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return timed;
}

int run(int argc, char** argv) {
  voxmake::AdpcmOptions search;
  std::vector<Input> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--beam" && i + 1 < argc) {
      search.beamWidth = std::atoi(argv[++i]);
      continue;
    }
    Input input;
    if (!readInput(argument, input)) {
      std::fprintf(stderr, "bench_adpcm_quality: %s: not LABEL:RATE:FILE of raw unsigned 8-bit samples\n",
                   argument.c_str());
      return 2;
    }
    inputs.push_back(std::move(input));
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: bench_adpcm_quality [--beam N] LABEL:RATE:FILE...\n");
    return 2;
  }
  voxmake::AdpcmOptions greedy;
  greedy.greedy = true;

  std::printf("ADPCM SNR against the 8-bit input (search beam %d)\n\n", search.beamWidth);
  std::printf("%-8s %6s  %-8s %10s %10s %8s %6s  %s\n", "pack", "rate", "sample", "greedy dB", "search dB",
              "gain", "goal", "search speed (x RT: processor, wall)");
  double audioSeconds = 0, greedySeconds = 0, searchSeconds = 0, slowest = 1e300;
  bool allMet = true;
  for (const Pack& pack : kPacks) {
    for (const Input& input : inputs) {
      const Timed g = encode(pack, input, greedy);
      const Timed s = encode(pack, input, search);
      const double greedyDb = snrDb(input.samples, g.encoding.decoded);
      const double searchDb = snrDb(input.samples, s.encoding.decoded);
      const bool met = searchDb - greedyDb >= pack.goalDb;
      allMet = allMet && met;
      const double seconds = static_cast<double>(input.samples.size()) / input.rate;
      std::printf("%-8s %6.0f  %-8s %10.2f %10.2f %+8.2f %6s  %6.0f %6.0f\n", pack.name, input.rate,
                  input.label.c_str(), greedyDb, searchDb, searchDb - greedyDb, met ? "met" : "MISSED",
                  seconds / s.seconds, seconds / s.wall);
      slowest = std::min(slowest, seconds / s.seconds);
      audioSeconds += seconds;
      greedySeconds += g.seconds;
      searchSeconds += s.seconds;
    }
  }
  const bool fastEnough = slowest >= 20;
  std::printf(
      "\nencoding speed (x RT: seconds of sound per second of the thread's processor time), over %.1f s "
      "of audio:\n",
      audioSeconds);
  std::printf("  greedy %8.0f x real time\n", audioSeconds / greedySeconds);
  std::printf("  search %8.0f x real time, %.1f times greedy's time; slowest row %.0f x (goal 20: %s)\n",
              audioSeconds / searchSeconds, searchSeconds / greedySeconds, slowest,
              fastEnough ? "met" : "MISSED");
  return allMet && fastEnough ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) { return run(argc, argv); }
