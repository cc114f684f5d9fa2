#include "voxmake/options.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/voice_format.h"

namespace voxmake {

const char* const usageText =
    "Usage: voxmake [OPTION]... INPUT [-o OUT]\n"
    "Makes a voice file from an audio file (WAV, FLAC, AIFF, OGG, ...): cue points become\n"
    "markers, a sampler loop becomes repeat blocks, the comment becomes a text block.\n"
    "\n"
    "  -o, --output=OUT         write OUT (default: INPUT with .voc for its extension)\n"
    "  -f, --format=PACK        u8 (default), adpcm4, adpcm26 or adpcm2\n"
    "  -r, --rate=HZ            the rate (default: the input's), snapped to the nearest\n"
    "                           rate a time constant codes, 3906 to 1000000 Hz\n"
    "      --channel=WHICH      mix (default), left or right: what of a stereo input is kept\n"
    "      --strict             refuse a rate above the one the pack was made for\n"
    "                           (8-bit 44100 Hz, 4-bit 12000, 2.6-bit 13000, 2-bit 11000)\n"
    "      --block-bytes=N      sound blocks of at most N body bytes (4 to 16777215)\n"
    "  -t, --text=TEXT          a text block at the start (may be given more than once)\n"
    "      --silence=MS         runs of silence of at least MS milliseconds become\n"
    "                           silence blocks\n"
    "      --silence-level=N    samples within N of 128 count as silence (default 0)\n"
    "      --id-from=FILE       copy the identification text (the header's first 19\n"
    "                           bytes) from the voice file FILE\n"
    "      --greedy             encode ADPCM greedily, a code at a time, not by search\n"
    "  -h, --help               show this help and end\n"
    "  -V, --version            show the version and end\n"
    "\n"
    "Exit status: 0 made, 1 made with warnings, 2 usage error or nothing made.\n";

namespace {

enum LongOnly {
  channelOption = 256,
  strictOption,
  blockBytesOption,
  silenceOption,
  silenceLevelOption,
  idFromOption,
  greedyOption
};

const option longOptions[] = {
    {"output", required_argument, nullptr, 'o'},
    {"format", required_argument, nullptr, 'f'},
    {"rate", required_argument, nullptr, 'r'},
    {"channel", required_argument, nullptr, channelOption},
    {"strict", no_argument, nullptr, strictOption},
    {"block-bytes", required_argument, nullptr, blockBytesOption},
    {"text", required_argument, nullptr, 't'},
    {"silence", required_argument, nullptr, silenceOption},
    {"silence-level", required_argument, nullptr, silenceLevelOption},
    {"id-from", required_argument, nullptr, idFromOption},
    {"greedy", no_argument, nullptr, greedyOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

bool readNumber(const char* text, double& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && std::isfinite(value);
}

bool readWhole(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text, &end, 10);
  return end != text && *end == '\0' && errno == 0 && value >= low && value <= high;
}

// One option's value into `options`; false with `error` set when it is not one it takes.
bool takeOption(int code, const char* value, Options& options, std::string& error) {
  const std::string shown = value != nullptr ? value : "";
  double number = 0;
  long long whole = 0;
  switch (code) {
    case 'o':
      if (shown.empty()) {
        error = "the output name is empty";
        return false;
      }
      options.output = value;
      return true;
    case 'f':
      if (auto format = formatNamed(value)) {
        options.format = *format;
        return true;
      }
      error = "unknown format '" + shown + "' (u8, adpcm4, adpcm26 or adpcm2)";
      return false;
    case 'r':
      if (readNumber(value, number) && number > 0) {
        options.rateHz = number;
        return true;
      }
      error = "--rate takes a rate in hertz, not '" + shown + "'";
      return false;
    case channelOption:
      if (shown == "mix" || shown == "left" || shown == "right") {
        options.channel = shown == "mix" ? Channel::Mix : shown == "left" ? Channel::Left : Channel::Right;
        return true;
      }
      error = "unknown channel '" + shown + "' (mix, left or right)";
      return false;
    case strictOption: options.strict = true; return true;
    case blockBytesOption:
      if (readWhole(value, leastBlockBytes, vox::maxBlockLength, whole)) {
        options.blockBytes = static_cast<std::uint32_t>(whole);
        return true;
      }
      error = "--block-bytes takes a number from 4 to 16777215, not '" + shown + "'";
      return false;
    case 't': options.texts.push_back(value); return true;
    case silenceOption:
      if (readNumber(value, number) && number > 0) {
        options.silenceMs = number;
        return true;
      }
      error = "--silence takes a number of milliseconds above 0, not '" + shown + "'";
      return false;
    case silenceLevelOption:
      if (readWhole(value, 0, 127, whole)) {
        options.silenceLevel = static_cast<int>(whole);
        return true;
      }
      error = "--silence-level takes a number from 0 to 127, not '" + shown + "'";
      return false;
    case idFromOption: options.idFrom = value; return true;
    case greedyOption: options.greedy = true; return true;
  }
  return false;
}

}  // namespace

Parsed parseOptions(int argc, char** argv, Options& options, std::string& error) {
  // getopt_long keeps its place in globals; 0 starts it afresh, so the routine can run again.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, ":o:f:r:t:hV", longOptions, nullptr);
    if (code == -1) break;
    if (code == 'h') return Parsed::Help;
    if (code == 'V') return Parsed::Version;
    // A long option is named by the argument it came in (up to its '='), a short one by optopt.
    const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    const std::string named =
        arg.rfind("--", 0) == 0 ? arg.substr(0, arg.find('=')) : std::string("-") + static_cast<char>(optopt);
    if (code == ':') {
      error = "option '" + named + "' needs a value";
      return Parsed::UsageError;
    }
    if (code == '?') {
      error = "unknown option '" + named + "'";
      return Parsed::UsageError;
    }
    if (!takeOption(code, optarg, options, error)) return Parsed::UsageError;
  }
  // What is left once getopt_long has moved the options ahead: the input.
  std::vector<std::string> rest(argv + optind, argv + argc);
  if (rest.empty()) {
    error = "no input file";
    return Parsed::UsageError;
  }
  if (rest.size() > 1) {
    error = "one input file only (given: " + std::to_string(rest.size()) + ")";
    return Parsed::UsageError;
  }
  options.input = rest[0];
  if (options.output.empty()) options.output = defaultOutputName(options.input);
  return Parsed::Run;
}

std::string defaultOutputName(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".voc").string();
}

}  // namespace voxmake
