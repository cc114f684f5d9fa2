/*
 * Turns a table of option rows into a GNU-style command line on top of getopt_long: parsing, help,
 * version text and usage errors. The constructor appends the help and version rows last, and parse
 * and wellFormed rely on that place. parse hands each value to its row's take function and returns
 * the operands or a failure; ended turns that result into output and an exit status, or into
 * nothing when the run goes on. getopt_long keeps its state in globals, so two parses must not run
 * at the same time.
 */
#include "tools/options.h"

#include <getopt.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/program.h"
#include "tools/messages.h"

#ifndef VOX_PACKAGE_NAME
#define VOX_PACKAGE_NAME "resonant-voice-tools"
#endif
#ifndef VOX_VERSION
#define VOX_VERSION "unknown"
#endif
#ifndef VOX_COPYRIGHT
#define VOX_COPYRIGHT ""
#endif

namespace tools {

namespace {

// getopt_long's value for a row without a letter: above every character.
constexpr int firstLongOnlyCode = 256;
constexpr std::size_t helpWidth = 79;
constexpr std::size_t widestHelpColumn = 26;

// A row's letter is its code; a row without one gets 256 plus its place, so row 3 gets 259. parse
// gives these codes to getopt_long and turns them back into rows, so both sides must count places
// alike.
int codeOf(const Option& option, std::size_t index) {
  return option.letter != 0 ? static_cast<unsigned char>(option.letter)
                            : firstLongOnlyCode + static_cast<int>(index);
}

// "  -o, --output=OUT" or "      --channel=WHICH".
std::string leftColumn(const Option& option) {
  std::string text = option.letter != 0 ? std::string("  -") + option.letter + ", " : std::string(6, ' ');
  text += std::string("--") + option.name;
  if (option.argument != nullptr) text += std::string("=") + option.argument;
  return text;
}

// `text` broken into lines of at most `width` characters at spaces, and at each '\n'.
std::vector<std::string> wrapped(std::string_view text, std::size_t width) {
  // An empty text gives one empty line. With a width of 4, "ab cd" gives "ab" and "cd", since 2 +
  // 1 + 2 is more than 4; a word longer than the width is not split and overruns it.
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string line;
    std::size_t at = start;
    while (at < end) {
      std::size_t wordEnd = text.find(' ', at);
      // The next space may lie past the line break; the word then ends at the break.
      if (wordEnd == std::string_view::npos || wordEnd > end) wordEnd = end;
      const std::string_view word = text.substr(at, wordEnd - at);
      if (!line.empty() && line.size() + 1 + word.size() > width) {
        lines.push_back(line);
        line.clear();
      }
      if (!line.empty()) line += ' ';
      line += word;
      at = wordEnd + 1;
    }
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Prose for --help: paragraphs apart at blank lines, each wrapped to the help's width.
std::string paragraphs(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\n\n", start);
    if (end == std::string_view::npos) end = text.size();
    std::string joined(text.substr(start, end - start));
    while (!joined.empty() && joined.back() == '\n') joined.pop_back();
    // Single line breaks become spaces, so that wrapped breaks the paragraph by width alone.
    for (char& c : joined)
      if (c == '\n') c = ' ';
    if (!out.empty()) out += "\n";
    for (const auto& line : wrapped(joined, helpWidth)) out += line + "\n";
    start = end + 2;
  }
  return out;
}

// A bare "--" is no option: getopt_long takes it as the end of the options.
bool isLongOption(const std::string& arg) { return arg.rfind("--", 0) == 0 && arg.size() > 2; }

// The name a long option was given by, without its "--" and its "=value".
std::string givenName(const std::string& arg) { return arg.substr(2, arg.find('=') - 2); }

}  // namespace

OptionTable::OptionTable(Program program, std::vector<Option> options)
    : program_(program), options_(std::move(options)) {
  // These two rows have no take function; parse knows them by their place and returns before it
  // would call one.
  options_.push_back({'h', "help", nullptr, "show this help and end", nullptr});
  options_.push_back({'V', "version", nullptr, "show the version and end", nullptr});
}

// Compares each pair of rows once, the added help and version rows included, and returns the first
// failure it meets. parse does not call this, so a table has to be checked separately.
Result<void> OptionTable::wellFormed() const {
  for (std::size_t i = 0; i < options_.size(); ++i) {
    for (std::size_t j = i + 1; j < options_.size(); ++j) {
      if (options_[i].letter != 0 && options_[i].letter == options_[j].letter)
        return failure(std::string("-") + options_[i].letter + " is given to --" + options_[i].name +
                       " and to --" + options_[j].name);
      if (std::strcmp(options_[i].name, options_[j].name) == 0)
        return failure(std::string("--") + options_[i].name + " is named twice");
    }
    if (options_[i].name[0] == '\0') return failure("an option without a long name");
    if (i + 2 < options_.size() && !options_[i].take)
      return failure(std::string("--") + options_[i].name + " takes nothing");
  }
  return success();
}

Result<CommandLine> OptionTable::parse(int argc, char** argv) const {
  // The leading ':' makes getopt_long answer ':' for a missing value, apart from the '?' of other
  // errors.
  std::string shortOptions = ":";
  std::vector<option> longOptions;
  for (std::size_t i = 0; i < options_.size(); ++i) {
    const Option& row = options_[i];
    const bool takesValue = row.argument != nullptr;
    if (row.letter != 0) {
      shortOptions += row.letter;
      if (takesValue) shortOptions += ':';
    }
    // Without a flag pointer getopt_long returns the code itself, so -o and --output lead to one
    // row.
    longOptions.push_back({row.name, takesValue ? required_argument : no_argument, nullptr, codeOf(row, i)});
  }
  longOptions.push_back({nullptr, 0, nullptr, 0});

  const auto indexOf = [&](int code) {
    std::size_t i = 0;
    while (i < options_.size() && codeOf(options_[i], i) != code) ++i;
    return i;
  };
  const auto rowOf = [&](int code) -> const Option* {
    const std::size_t i = indexOf(code);
    return i < options_.size() ? &options_[i] : nullptr;
  };
  // How the user wrote the option that getopt_long could not take: a long option by the name
  // given (up to its '='), a short one by its letter.
  const auto named = [&](const Option* row, const std::string& arg) {
    // The typed name only has to begin the row's name, as getopt_long accepts unique prefixes:
    // --out for --output.
    if (isLongOption(arg) && (row == nullptr || std::string(row->name).rfind(givenName(arg), 0) == 0))
      return "--" + givenName(arg);
    return std::string("-") + static_cast<char>(optopt);
  };

  CommandLine line;
  // getopt_long keeps its place in globals; 0 starts it afresh, so that a table can parse again.
  optind = 0;
  opterr = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
    if (code == -1) break;
    // The argument read last. Within a group of letters such as -xyz optind may not have moved on
    // yet, and this is then the argument before it, which is why names are compared below.
    const std::string arg = optind > 0 && optind <= argc ? argv[optind - 1] : "";
    if (code == ':') return failure("option '" + named(rowOf(optopt), arg) + "' needs a value");
    if (code == '?') {
      // optopt holds the row's code when a long option got a value it does not take, the letter of
      // an unknown short option, and 0 for an unknown or ambiguous long name.
      const Option* row = optopt != 0 ? rowOf(optopt) : nullptr;
      if (row != nullptr && isLongOption(arg) && std::string(row->name).rfind(givenName(arg), 0) == 0)
        return failure("option '--" + givenName(arg) + "' takes no value");
      if (optopt != 0 || !isLongOption(arg))
        return failure(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
      // An empty name, as in "--=x", would be a prefix of every row's name and match them all.
      if (givenName(arg).empty()) return failure("unknown option '" + arg + "'");
      std::vector<std::string> matches;
      for (const Option& candidate : options_) {
        if (std::string(candidate.name).rfind(givenName(arg), 0) == 0)
          matches.push_back(std::string("--") + candidate.name);
      }
      if (matches.size() < 2) return failure("unknown option '--" + givenName(arg) + "'");
      std::string list;
      for (std::size_t i = 0; i < matches.size(); ++i)
        list += (i == 0 ? "" : i + 1 == matches.size() ? " or " : ", ") + matches[i];
      return failure("option '--" + givenName(arg) + "' is ambiguous: " + list);
    }
    // The last two rows are the table's own --help and --version.
    const std::size_t index = indexOf(code);
    if (index == options_.size()) return failure("unknown option");
    // Later arguments stay unread, but the take functions of the options before this one have
    // already run.
    if (index + 2 == options_.size()) {
      line.help = true;
      return line;
    }
    if (index + 1 == options_.size()) {
      line.version = true;
      return line;
    }
    if (Result<void> taken = options_[index].take(optarg); !taken) return Failure{taken.error()};
  }
  // By default getopt_long moves the operands behind the options in argv, so they run from optind
  // on.
  for (int i = optind; i < argc; ++i) line.operands.emplace_back(argv[i]);
  return line;
}

std::optional<int> OptionTable::ended(const Result<CommandLine>& parsed) const {
  // Has to come first: a failed Result holds no CommandLine to look into.
  if (!parsed) return usageError(parsed.error());
  if (parsed->help) {
    std::fputs(help().c_str(), stdout);
    return vox::exitStatus::clean;
  }
  if (parsed->version) {
    std::fputs(versionText(program_.name).c_str(), stdout);
    return vox::exitStatus::clean;
  }
  return std::nullopt;
}

int OptionTable::usageError(std::string_view what) const { return tools::usageError(program_.name, what); }

std::string OptionTable::help() const {
  // The help texts start in one column, right of the widest option that fits left of it; a
  // wider one has its help on the next line.
  std::size_t column = 0;
  for (const Option& row : options_) {
    // Two spaces part an option from its help: "  -o, --output=OUT" is 18 characters and asks for
    // column 20. The help and version rows ask for 14 and 17, so the column lies between 17 and
    // 26.
    const std::size_t width = leftColumn(row).size() + 2;
    if (width <= widestHelpColumn) column = std::max(column, width);
  }

  std::string text = std::string("Usage: ") + program_.name + " " + program_.synopsis + "\n";
  text += paragraphs(program_.summary);
  text += "\n";
  for (const Option& row : options_) {
    std::string left = leftColumn(row);
    const auto lines = wrapped(row.help, helpWidth - column);
    if (left.size() + 2 > column) {
      text += left + "\n";
      left.clear();
    }
    for (const auto& helpLine : lines) {
      // The first line pads the option itself to the column; left is then empty, so the lines
      // after it get spaces only, as do all help lines of a wide option.
      left.resize(column, ' ');
      text += left + helpLine + "\n";
      left.clear();
    }
  }
  if (program_.footer[0] != '\0') {
    text += '\n';
    text += paragraphs(program_.footer);
  }
  return text;
}

std::string versionText(std::string_view program) {
  std::string text(program);
  text += " (" VOX_PACKAGE_NAME ") " VOX_VERSION "\n";
  text += VOX_COPYRIGHT "\n";
  text += "License MIT: see the LICENSE file that comes with the package.\n";
  text += "This is free software: you are free to change and redistribute it.\n";
  text += "There is NO WARRANTY, to the extent permitted by law.\n";
  return text;
}

Failure invalidValue(std::string_view option, std::string_view value, std::string_view takes) {
  return failure("invalid " + std::string(option) + " '" + std::string(value) + "': " + std::string(takes));
}

std::optional<long long> wholeNumber(const char* text, long long low, long long high) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  // strtoll reports overflow through errno and does not reset it on success, so it is cleared
  // first. end == text catches a text without digits, and *end a tail such as the "k" of "12k".
  errno = 0;
  const long long value = std::strtoll(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> finiteNumber(const char* text) {
  if (text == nullptr) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  // strtod also reads "inf" and "nan", which isfinite turns away.
  if (errno != 0 || end == text || *end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace tools
