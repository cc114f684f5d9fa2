#include "voxmake/options.h"

#include <filesystem>

#include "common/voice_format.h"

namespace voxmake {

namespace {

constexpr const char* summary =
    "Makes a voice file from an audio file (WAV, FLAC, AIFF, OGG, ...): cue points become\n"
    "markers, a sampler loop becomes repeat blocks, the comment becomes a text block.\n";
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
  return [&field](const char* value) -> Result<void> {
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

}  // namespace

tools::OptionTable optionTable(Options& options) {
  return tools::OptionTable(
      {"voxmake", "[OPTION]... INPUT [-o OUT]", summary, footer},
      {
          {'o', "output", "OUT", "write OUT (default: INPUT with .voc for its extension)", store(options.output)},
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
             if (!rate || !(*rate > 0)) return failure(std::string("--rate takes a rate in hertz, not '") + value + "'");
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
             const auto bytes = tools::wholeNumber(value, leastBlockBytes, vox::maxBlockLength);
             if (!bytes)
               return failure(std::string("--block-bytes takes a number from 4 to 16777215, not '") + value + "'");
             options.blockBytes = static_cast<std::uint32_t>(*bytes);
             return success();
           }},
          {'t', "text", "TEXT", "a text block at the start (may be given more than once)",
           [&](const char* value) -> Result<void> {
             options.texts.push_back(value);
             return success();
           }},
          {0, "silence", "MS", "runs of silence of at least MS milliseconds become silence blocks",
           [&](const char* value) -> Result<void> {
             const auto ms = tools::finiteNumber(value);
             if (!ms || !(*ms > 0))
               return failure(std::string("--silence takes a number of milliseconds above 0, not '") + value + "'");
             options.silenceMs = *ms;
             return success();
           }},
          {0, "silence-level", "N", "samples within N of 128 count as silence (default 0)",
           [&](const char* value) -> Result<void> {
             const auto level = tools::wholeNumber(value, 0, 127);
             if (!level)
               return failure(std::string("--silence-level takes a number from 0 to 127, not '") + value + "'");
             options.silenceLevel = static_cast<int>(*level);
             return success();
           }},
          {0, "id-from", "FILE",
           "copy the identification text (the header's first 19 bytes) from the voice file FILE",
           store(options.idFrom)},
          {0, "greedy", nullptr, "encode ADPCM greedily, a code at a time, not by search", set(options.greedy)},
      });
}

std::optional<int> readOptions(int argc, char** argv, Options& options) {
  const tools::OptionTable table = optionTable(options);
  const auto parsed = table.parse(argc, argv);
  if (auto status = table.ended(parsed)) return status;
  const auto& rest = parsed->operands;
  if (rest.empty()) return table.usageError("no input file");
  if (rest.size() > 1) return table.usageError("one input file only (given: " + std::to_string(rest.size()) + ")");
  options.input = rest[0];
  if (options.output.empty()) options.output = defaultOutputName(options.input);
  return std::nullopt;
}

std::string defaultOutputName(const std::string& input) {
  return std::filesystem::path(input).replace_extension(".voc").string();
}

}  // namespace voxmake
