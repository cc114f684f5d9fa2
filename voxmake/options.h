// voxmake's command line: its rows in the tools' option table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/options.h"
#include "voxmake/packs.h"

namespace voxmake {

enum class Channel { Mix, Left, Right };

struct Options {
  std::string input;
  std::string output;  // empty: the input's name with .voc for its extension
  Format format = Format::U8;
  std::optional<double> rateHz;  // empty: the input's rate
  Channel channel = Channel::Mix;
  bool strict = false;
  std::uint32_t blockBytes = 0xFFFFFF;  // the most body bytes a sound block may hold
  std::vector<std::string> texts;
  std::optional<double> silenceMs;  // empty: no silence blocks
  int silenceLevel = 0;             // samples this close to 128 count as silence
  std::string idFrom;
  bool greedy = false;
};

// The table whose rows fill `options`.
tools::OptionTable optionTable(Options& options);

// Reads the command line into `options`. The run's status when it ends here (--help,
// --version, a usage error, printed), else none.
std::optional<int> readOptions(int argc, char** argv, Options& options);

// The least --block-bytes: a NewVoice block's two fields, an ADPCM reference byte and one
// byte of sound.
constexpr std::uint32_t leastBlockBytes = 4;

// The name the output takes when -o is not given: INPUT's extension (or none) replaced by .voc.
std::string defaultOutputName(const std::string& input);

}  // namespace voxmake
