#include "voxmake/options.h"

#include <getopt.h>

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "common/voice_format.h"

namespace voxmake {

const char* const usageText =
    "Usage: voxmake [OPTION]... INPUT [-o OUT]\n"
    "Makes a voice file from an audio file (WAV, FLAC, AIFF, OGG, ...) or a voice file:\n"
    "cue points become markers, a sampler loop becomes repeat blocks, the comment becomes\n"
    "a text block. INPUT - reads standard input; -o - writes to standard output.\n"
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
    "                           bytes) from the voice file FILE; peers that look for\n"
    "                           their own text need it\n"
    "      --greedy             encode ADPCM greedily, a code at a time, not by search\n"
    "      --gain=DB            amplify (or, below 0, attenuate) by DB decibels\n"
    "      --normalize          bring the peak to full scale (before --gain)\n"
    "      --loop=START:END[:PASSES]\n"
    "                           a repeat loop from START to END (its first place after),\n"
    "                           played PASSES times (absent or 0: endless); times in\n"
    "                           seconds (1.5) or samples (12000s) of the input\n"
    "      --marker=TIME=VALUE  a marker of VALUE (1 to 65535) at TIME\n"
    "      --no-markers         leave out the input's cue points and markers\n"
    "      --no-loops           leave out the input's loops\n"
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
  greedyOption,
  gainOption,
  normalizeOption,
  loopOption,
  markerOption,
  noMarkersOption,
  noLoopsOption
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
    {"gain", required_argument, nullptr, gainOption},
    {"normalize", no_argument, nullptr, normalizeOption},
    {"loop", required_argument, nullptr, loopOption},
    {"marker", required_argument, nullptr, markerOption},
    {"no-markers", no_argument, nullptr, noMarkersOption},
    {"no-loops", no_argument, nullptr, noLoopsOption},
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

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t found; (found = text.find(at, from)) != std::string::npos; from = found + 1)
    parts.push_back(text.substr(from, found - from));
  parts.push_back(text.substr(from));
  return parts;
}

bool readLoop(const std::string& text, Options& options, std::string& error) {
  const auto parts = split(text, ':');
  LoopOption loop;
  loop.text = text;
  long long passes = 0;
  const bool read = (parts.size() == 2 || parts.size() == 3) && readPosition(parts[0], loop.start) &&
                    readPosition(parts[1], loop.end) &&
                    (parts.size() == 2 || readWhole(parts[2].c_str(), 0, 65535, passes));
  if (!read) {
    error = "--loop takes START:END[:PASSES] (times as 1.5 or 12000s, passes 0 to 65535), not '" + text +
            "'";
    return false;
  }
  loop.passes = static_cast<std::uint32_t>(passes);
  options.loops.push_back(loop);
  return true;
}

bool readMarker(const std::string& text, Options& options, std::string& error) {
  const auto equals = text.rfind('=');
  MarkerOption marker;
  marker.text = text;
  long long value = 0;
  if (equals == std::string::npos || !readPosition(text.substr(0, equals), marker.at) ||
      !readWhole(text.c_str() + equals + 1, 1, 0xFFFF, value)) {
    error = "--marker takes TIME=VALUE (a time as 1.5 or 12000s, a value from 1 to 65535), not '" + text + "'";
    return false;
  }
  marker.value = static_cast<std::uint16_t>(value);
  options.markers.push_back(marker);
  return true;
}

// One option's value into `options`; false with `error` set when it is not one it takes.
bool takeOption(int code, const char* value, Options& options, std::string& error) {
  const std::string shown = value != nullptr ? value : "";
  double number = 0;
  long long whole = 0;
  switch (code) {
    case 'o': options.output = value; return true;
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
    case gainOption:
      if (readNumber(value, number) && std::fabs(number) <= 200) {
        options.gainDb = number;
        return true;
      }
      error = "--gain takes decibels from -200 to 200, not '" + shown + "'";
      return false;
    case normalizeOption: options.normalize = true; return true;
    case loopOption: return readLoop(shown, options, error);
    case markerOption: return readMarker(shown, options, error);
    case noMarkersOption: options.inputMarkers = false; return true;
    case noLoopsOption: options.inputLoops = false; return true;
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
  if (options.input == "-" && options.output.empty()) {
    error = "standard input has no name to make the output's from: give -o OUT (- for standard output)";
    return Parsed::UsageError;
  }
  if (options.output.empty()) options.output = defaultOutputName(options.input);
  return Parsed::Run;
}

bool readPosition(const std::string& text, Position& position) {
  position.text = text;
  position.samples = !text.empty() && text.back() == 's';
  const std::string number = position.samples ? text.substr(0, text.size() - 1) : text;
  if (number.empty() || number[0] == '-' || number[0] == '+' || std::isspace(static_cast<unsigned char>(number[0])))
    return false;
  if (position.samples) {
    long long whole = 0;
    if (!readWhole(number.c_str(), 0, std::int64_t{1} << 52, whole)) return false;
    position.value = static_cast<double>(whole);
    return true;
  }
  return readNumber(number.c_str(), position.value) && position.value >= 0;
}

std::string defaultOutputName(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".voc").string();
}

}  // namespace voxmake
