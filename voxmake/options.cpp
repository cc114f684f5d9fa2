/*
 * Turns the command line into an Options value that the conversion run then reads. readOptions
 * builds a table whose entries each carry a small function, and parsing the arguments calls these
 * to check a value and store it straight into the Options. Values that need more than a number
 * check, such as loops and markers, go through the readers above the table. Times stay in the unit
 * they were typed in, because the input's rate is not known until the file is opened. Once parsing
 * succeeds, readOptions takes the single operand as the input and fills in an output name if none
 * was given.
 */
#include "voxmake/options.h"

#include <cctype>
#include <cmath>
#include <filesystem>

#include "common/voice_format.h"

namespace voxmake {

namespace {

constexpr const char* summary =
    "Makes a voice file from an audio file (WAV, FLAC, AIFF, OGG, ...) or a voice file:\n"
    "cue points become markers, a sampler loop becomes repeat blocks, the comment becomes\n"
    "a text block. INPUT - reads standard input; -o - writes to standard output.\n";
constexpr const char* footer =
    "Players and converters that read voice files look for the identification text at the\n"
    "start of the header before they take the file; --id-from copies it from a file that\n"
    "they read, so that they take the new one too.\n"
    "\n"
    "Exit status: 0 made, 1 made with warnings, 2 usage error or nothing made.\n";

using tools::failure;
using tools::Result;
using tools::success;

// Takes a value that needs no check.
template <typename Field>
auto store(Field& field) {
  // The returned function holds a reference to the field, so the Options it belongs to must
  // outlive the table. An empty value is stored as it is, which for --id-from means the same as
  // not giving the option.
  return [&field](const char* value) -> Result<void> {
    field = value;
    return success();
  };
}

// A name that may not be empty (an empty one would fall back on the default).
auto storeName(std::string& field, const char* what) {
  return [&field, what](const char* value) -> Result<void> {
    // readOptions tells a missing -o by an empty output name, so an empty one has to be refused
    // here.
    if (*value == '\0') return failure(std::string("the ") + what + " name is empty");
    field = value;
    return success();
  };
}

auto set(bool& flag) {
  return [&flag](const char*) -> Result<void> {
    flag = true;
    return success();
  };
}

// Empty parts are kept, so "1::2" gives "1", "" and "2". A text without the separator comes back
// whole as one part, so the result has at least one element.
std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t found; (found = text.find(at, from)) != std::string::npos; from = found + 1)
    parts.push_back(text.substr(from, found - from));
  parts.push_back(text.substr(from));
  return parts;
}

// "1.5:12000s:3" gives a start of 1.5 seconds, an end at sample 12000 and 3 passes. Start and end
// may use different units, so their order can't be judged here; Run::checkCuesAndLoops does that
// once both are samples.
Result<void> readLoop(const std::string& text, Options& options) {
  const auto parts = split(text, ':');
  LoopOption loop;
  loop.text = text;
  // Starts at 0, the endless loop, for the form without PASSES. It becomes empty when a third part
  // is given that is not a number in range.
  std::optional<long long> passes = 0;
  if (parts.size() == 3) passes = tools::wholeNumber(parts[2].c_str(), 0, 65535);
  // The count is tested first, so that parts[1] is not touched when the text held no colon.
  if ((parts.size() != 2 && parts.size() != 3) || !readPosition(parts[0], loop.start) ||
      !readPosition(parts[1], loop.end) || !passes) {
    return tools::invalidValue("--loop", text, "START:END[:PASSES], times as 1.5 or 12000s, passes 0 to 65535");
  }
  loop.passes = static_cast<std::uint32_t>(*passes);
  options.loops.push_back(loop);
  return success();
}

// "2.5=7" gives the value 7 at 2.5 seconds. The loop and marker readers append to their list only
// after the whole text has passed, so a refused one leaves no half-filled entry.
Result<void> readMarker(const std::string& text, Options& options) {
  const auto equals = text.rfind('=');
  MarkerOption marker;
  marker.text = text;
  const auto value =
      equals == std::string::npos ? std::nullopt : tools::wholeNumber(text.c_str() + equals + 1, 1, 0xFFFF);
  // Without an equals sign the value is empty, and the test stops before the position is cut out.
  if (!value || !readPosition(text.substr(0, equals), marker.at)) {
    return tools::invalidValue("--marker", text, "TIME=VALUE, a time as 1.5 or 12000s, a value from 1 to 65535");
  }
  marker.value = static_cast<std::uint16_t>(*value);
  options.markers.push_back(marker);
  return success();
}

}  // namespace

// "12000s" is sample 12000 and "1.5" is one and a half seconds; sampleAt later multiplies seconds
// by the input's rate. On failure the position may already be partly filled, so callers must
// discard it.
bool readPosition(const std::string& text, Position& position) {
  position.text = text;
  position.samples = !text.empty() && text.back() == 's';
  const std::string number = position.samples ? text.substr(0, text.size() - 1) : text;
  // Digits first: no sign, no space.
  if (number.empty() || !std::isdigit(static_cast<unsigned char>(number[0]))) return false;
  if (position.samples) {
    // A double holds every whole number up to 2^52 exactly, so storing the sample number in value
    // loses nothing.
    const auto whole = tools::wholeNumber(number.c_str(), 0, std::int64_t{1} << 52);
    if (!whole) return false;
    position.value = static_cast<double>(*whole);
    return true;
  }
  const auto seconds = tools::finiteNumber(number.c_str());
  if (!seconds || *seconds < 0) return false;
  position.value = *seconds;
  return true;
}

// The functions in the table write through references into options, which must stay alive while
// the table is used. Texts, loops and markers add to lists, while the other options overwrite
// their field.
tools::OptionTable optionTable(Options& options) {
  return tools::OptionTable(
      {"voxmake", "[OPTION]... INPUT [-o OUT]", summary, footer},
      {
          {'o', "output", "OUT", "write OUT (default: INPUT with .voc for its extension)",
           storeName(options.output, "output")},
          {'f', "format", "PACK", "u8 (default), adpcm4, adpcm26 or adpcm2",
           [&](const char* value) -> Result<void> {
             const auto format = formatNamed(value);
             if (!format) return failure(std::string("unknown format '") + value + "' (u8, adpcm4, adpcm26 or adpcm2)");
             options.format = *format;
             return success();
           }},
          {'r', "rate", "HZ",
           "the rate (default: the input's), snapped to the nearest rate a time constant codes, "
           "3906 to 1000000 Hz",
           [&](const char* value) -> Result<void> {
             const auto rate = tools::finiteNumber(value);
             // Written as not above 0. The range a time constant can code is checked later, in
             // Run::pickRate, which also covers a rate taken from the input.
             if (!rate || !(*rate > 0)) return tools::invalidValue("--rate", value, "a rate in hertz");
             options.rateHz = *rate;
             return success();
           }},
          {0, "channel", "WHICH", "mix (default), left or right: what of a stereo input is kept",
           [&](const char* value) -> Result<void> {
             const std::string which = value;
             if (which == "mix") options.channel = Channel::Mix;
             else if (which == "left") options.channel = Channel::Left;
             else if (which == "right") options.channel = Channel::Right;
             else return failure("unknown channel '" + which + "' (mix, left or right)");
             return success();
           }},
          {0, "strict", nullptr,
           "refuse a rate above the one the pack was made for (8-bit 44100 Hz, 4-bit 12000, "
           "2.6-bit 13000, 2-bit 11000)",
           set(options.strict)},
          {0, "block-bytes", "N", "sound blocks of at most N body bytes (4 to 16777215)",
           [&](const char* value) -> Result<void> {
             // The limits come from constants, but the help and the message spell them out as 4
             // and 16777215, so they must change together.
             const auto bytes = tools::wholeNumber(value, leastBlockBytes, vox::maxBlockLength);
             if (!bytes)
               return tools::invalidValue("--block-bytes", value, "a number from 4 to 16777215");
             options.blockBytes = static_cast<std::uint32_t>(*bytes);
             return success();
           }},
          {'t', "text", "TEXT", "a text block at the start (may be given more than once)",
           [&](const char* value) -> Result<void> {
             // Run::make puts these after the texts found in the input.
             options.texts.push_back(value);
             return success();
           }},
          {0, "silence", "MS", "runs of silence of at least MS milliseconds become silence blocks",
           [&](const char* value) -> Result<void> {
             const auto ms = tools::finiteNumber(value);
             if (!ms || !(*ms > 0))
               return tools::invalidValue("--silence", value, "a number of milliseconds above 0");
             // Kept in milliseconds until the voice's rate is settled. At 8000 Hz, 20 ms becomes
             // 20 * 8000 / 1000 = 160 samples, and Run::make raises a result of 0 to 1.
             options.silenceMs = *ms;
             return success();
           }},
          {0, "silence-level", "N", "samples within N of 128 count as silence (default 0)",
           [&](const char* value) -> Result<void> {
             const auto level = tools::wholeNumber(value, 0, 127);
             if (!level)
               return tools::invalidValue("--silence-level", value, "a number from 0 to 127");
             options.silenceLevel = static_cast<int>(*level);
             return success();
           }},
          {0, "id-from", "FILE",
           "copy the identification text (the header's first 19 bytes) from the voice file FILE",
           store(options.idFrom)},
          {0, "greedy", nullptr, "encode ADPCM greedily, a code at a time, not by search", set(options.greedy)},
          {0, "gain", "DB", "amplify by DB decibels (-200 to 200; below 0 attenuates), after --normalize",
           [&](const char* value) -> Result<void> {
             const auto db = tools::finiteNumber(value);
             if (!db || std::fabs(*db) > 200)
               return tools::invalidValue("--gain", value, "decibels from -200 to 200");
             options.gainDb = *db;
             return success();
           }},
          {0, "normalize", nullptr, "bring the peak to full scale (reads the input twice)", set(options.normalize)},
          {0, "loop", "START:END[:PASSES]",
           "a repeat loop from START to END (the first place after it), played PASSES times "
           "(absent or 0: endless, 3: a repeat count of 2); times in seconds (1.5) or samples "
           "(12000s) of the input; may be given more than once",
           [&](const char* value) { return readLoop(value, options); }},
          {0, "marker", "TIME=VALUE", "a marker of VALUE (1 to 65535) at TIME; may be given more than once",
           [&](const char* value) { return readMarker(value, options); }},
          {0, "no-markers", nullptr, "leave out the input's cue points and markers",
           [&](const char*) -> Result<void> {
             // Drops just the points read from the input; those given with --marker are still
             // placed. --no-loops and --loop work the same way.
             options.inputMarkers = false;
             return success();
           }},
          {0, "no-loops", nullptr, "leave out the input's loops",
           [&](const char*) -> Result<void> {
             options.inputLoops = false;
             return success();
           }},
      });
}

// Returns an exit status when the program should end here, or nothing when options is ready for
// the run.
std::optional<int> readOptions(int argc, char** argv, Options& options) {
  const tools::OptionTable table = optionTable(options);
  const auto parsed = table.parse(argc, argv);
  // Must come before parsed is dereferenced, since a parse that ended the run has no operands to
  // give.
  if (auto status = table.ended(parsed)) return status;
  const auto& rest = parsed->operands;
  if (rest.empty()) return table.usageError("no input file");
  if (rest.size() > 1) return table.usageError("one input file only (given: " + std::to_string(rest.size()) + ")");
  options.input = rest[0];
  if (options.input == "-" && options.output.empty())
    return table.usageError("standard input has no name to make the output's from: give -o OUT (- for standard output)");
  // Recorded before the default is filled in, as the two cases look alike afterwards. Run::make
  // uses it to suggest -o OUT when the default name turns out to be the input itself.
  options.outputNamed = !options.output.empty();
  if (options.output.empty()) options.output = defaultOutputName(options.input);
  return std::nullopt;
}

// Replaces the last extension and keeps the folder: "a/song.wav" gives "a/song.voc", and "take"
// gives "take.voc". An input already ending in .voc gives its own name back, which Run::make
// refuses.
std::string defaultOutputName(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".voc").string();
}

}  // namespace voxmake
