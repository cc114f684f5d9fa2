// One table of options makes a modern tool's command line: the getopt_long options, the --help
// text and the usage errors, GNU-style. Each row names its option (a letter, a long name, the
// value's name), says what it does, and takes its value. --help and --version are added to
// every table.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/result.h"

namespace tools {

struct Option {
  char letter = 0;                 // the short option; 0 for a long one only
  const char* name = "";           // the long name, without its "--"
  const char* argument = nullptr;  // the value's name in --help (OUT, HZ); none for a switch
  const char* help = "";           // what it does; --help wraps it, a '\n' breaks the line
  // Takes the option's value (nullptr for a switch); a failure is a usage error's message.
  std::function<Result<void>(const char* value)> take;
};

// What a tool says of itself around its options in --help.
struct Program {
  const char* name = "";      // "voxrender"
  const char* synopsis = "";  // after "Usage: NAME ", as "[OPTION]... FILE..."
  // Prose under the usage line and after the options (exit statuses, notes): paragraphs apart
  // at blank lines, each wrapped to the width of a terminal.
  const char* summary = "";
  const char* footer = "";
};

struct CommandLine {
  bool help = false;     // --help was met (the options after it were not read)
  bool version = false;  // --version was met
  std::vector<std::string> operands;
};

class OptionTable {
 public:
  OptionTable(Program program, std::vector<Option> options);

  // Reads the command line, giving each option's value to its row in the order given; what is
  // not an option comes back as the operands, in order. Stops at --help or --version.
  Result<CommandLine> parse(int argc, char** argv) const;
  // The run's status when `parsed` ends it: the help or the version printed on standard output
  // (clean), or the usage error printed on standard error (notRun). None when the run goes on.
  std::optional<int> ended(const Result<CommandLine>& parsed) const;
  // A usage error of the tool's own (no input, options that do not go together).
  int usageError(std::string_view what) const;

  std::string help() const;
  const Program& program() const { return program_; }
  const std::vector<Option>& options() const { return options_; }
  // A failure naming a letter or a long name that two rows share.
  Result<void> wellFormed() const;

 private:
  Program program_;
  std::vector<Option> options_;  // the tool's rows, then --help and --version
};

// The usage error of a value an option does not take, in the one form of both tools:
// "invalid --OPTION 'VALUE': what it takes".
Failure invalidValue(std::string_view option, std::string_view value, std::string_view takes);

// "NAME (PACKAGE) VERSION", the copyright line and the licence, as --version prints them.
std::string versionText(std::string_view program);

// Readers for option values: the whole text must be the number.
std::optional<long long> wholeNumber(const char* text, long long low, long long high);
// A finite number (1.5, 1e3).
std::optional<double> finiteNumber(const char* text);

}  // namespace tools
