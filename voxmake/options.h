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

// A place in the input as the command line gives it: seconds ("1.5") or samples ("12000s").
struct Position {
  double value = 0;
  bool samples = false;
  std::string text;  // as given, for messages
};

struct LoopOption {
  Position start, end;       // the end is the first place after the loop
  std::uint32_t passes = 0;  // 0: endless
  std::string text;
};

struct MarkerOption {
  Position at;
  std::uint16_t value = 1;
  std::string text;
};

struct Options {
  std::string input;
  std::string output;  // empty: the input's name with .voc for its extension
  bool outputNamed = false;  // -o was given, not the name made from the input's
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
  double gainDb = 0;
  bool normalize = false;
  std::vector<LoopOption> loops;
  std::vector<MarkerOption> markers;
  bool inputMarkers = true;
  bool inputLoops = true;
};

// "1.5" (seconds) or "12000s" (samples) into `position`; false when it is neither.
bool readPosition(const std::string& text, Position& position);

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
