/*
 * Drives the command-line option table through parsing, help output and its check for clashing
 * rows, then the helpers around it: version text, number readers, results and messages. A table
 * holds rows whose handlers store what they are given; parsing calls them in the order of the
 * words and returns the operands, the help and version flags, or an error text. The parsing tests
 * build their table over a Seen record, so one check covers both what parsing returned and what
 * the handlers received.
 */
#include "tools/options.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/data/command_line.h"
#include "tools/messages.h"

namespace {

// A tool with one row of each kind: a switch with a letter, a value with a letter, long ones
// only, and names that share their start.
struct Seen {
  bool loud = false;
  std::vector<std::string> names;
  std::string level;
  bool strict = false;
  std::string silence;
};

// The handlers capture seen by reference, so the record must outlive the table. Parsing a const
// table still changes the record through them.
tools::OptionTable tableFor(Seen& seen) {
  using tools::Result;
  return tools::OptionTable(
      {"tool", "[OPTION]... FILE...", "Does a thing.\n", "Exit status: 0.\n"},
      {
          {'l', "loud", nullptr, "say more",
           [&](const char*) -> Result<void> {
             seen.loud = true;
             return tools::success();
           }},
          {'n', "name", "NAME", "a name (may be given more than once)",
           [&](const char* value) -> Result<void> {
             // The handler's own failure text becomes the error of the whole parse, with nothing
             // put before it.
             if (std::string(value) == "bad") return tools::failure("a bad name");
             seen.names.push_back(value);
             return tools::success();
           }},
          {0, "strict", nullptr, "refuse more",
           [&](const char*) -> Result<void> {
             seen.strict = true;
             return tools::success();
           }},
          {0, "silence", "MS", "silence blocks",
           [&](const char* value) -> Result<void> {
             // This name is also the start of "silence-level". An exact match wins, so "--silence"
             // is this option, while "--sil" fits both and is ambiguous.
             seen.silence = value;
             return tools::success();
           }},
          {0, "silence-level", "N", "how near to silence",
           [&](const char* value) -> Result<void> {
             seen.level = value;
             return tools::success();
           }},
      });
}

// When error is set, only the error text is compared; the other fields count for words that parse.
struct ParseCase {
  std::vector<std::string> args;
  std::string error;  // empty: parsed
  std::vector<std::string> operands;
  std::vector<std::string> names;
  bool loud = false;
};

TEST(OptionTableTest, ReadsOptionsAndOperandsTheGnuWay) {
  // In "-lnx" the switch l is followed by n, which takes the rest of the word, "x", as its value.
  // A lone "-" is an operand, or a value after "-n", and "--" turns the words after it into
  // operands. An error names a long option as it was typed, so "--lo=yes" is reported as '--lo'
  // and not as '--loud'.
  const ParseCase cases[] = {
      {{"a", "b"}, "", {"a", "b"}, {}},
      {{"-n", "x", "a", "--name=y", "--name", "z"}, "", {"a"}, {"x", "y", "z"}},
      {{"a", "-lnx"}, "", {"a"}, {"x"}, true},
      {{"--lo", "--na=q", "a"}, "", {"a"}, {"q"}, true},  // unique starts of long names
      {{"--", "-l", "-"}, "", {"-l", "-"}, {}},
      {{"-n", "-", "a"}, "", {"a"}, {"-"}},
      {{"-x", "a"}, "unknown option '-x'", {}, {}},
      {{"-lx", "a"}, "unknown option '-x'", {}, {}},
      {{"--frobnicate=3", "a"}, "unknown option '--frobnicate'", {}, {}},
      {{"a", "-n"}, "option '-n' needs a value", {}, {}},
      {{"a", "--name"}, "option '--name' needs a value", {}, {}},
      {{"a", "--silence"}, "option '--silence' needs a value", {}, {}},
      {{"--loud=yes", "a"}, "option '--loud' takes no value", {}, {}},
      {{"--lo=yes", "a"}, "option '--lo' takes no value", {}, {}},
      {{"--strict=1", "a"}, "option '--strict' takes no value", {}, {}},
      {{"--s", "a"}, "option '--s' is ambiguous: --strict, --silence or --silence-level", {}, {}},
      {{"--sil=3", "a"}, "option '--sil' is ambiguous: --silence or --silence-level", {}, {}},
      {{"--=3", "a"}, "unknown option '--=3'", {}, {}},
      {{"-n", "bad", "a"}, "a bad name", {}, {}},
  };
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += a + " ";
    SCOPED_TRACE(shown);
    // A new record and table for each case keep names and switches of earlier cases out of the
    // comparison.
    Seen seen;
    const auto table = tableFor(seen);
    // The first word stands for the program's name, which parsing must not return as an operand.
    std::vector<std::string> words = {"tool"};
    words.insert(words.end(), c.args.begin(), c.args.end());
    fixtures::CommandLine line(words);
    const auto parsed = table.parse(line.argc(), line.argv());
    if (!c.error.empty()) {
      ASSERT_FALSE(parsed);
      EXPECT_EQ(parsed.error(), c.error);
      // Handlers may have run before the error was met, as -l comes before the unknown letter in
      // "-lx", so the record is not compared.
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed->operands, c.operands);
    EXPECT_EQ(seen.names, c.names);
    EXPECT_EQ(seen.loud, c.loud);
    EXPECT_FALSE(parsed->help);
    EXPECT_FALSE(parsed->version);
  }
}

// Words before the request take effect and words after it are not looked at: -l sets loud, yet the
// unknown -x is no error and "late" is not stored.
TEST(OptionTableTest, HelpAndVersionStopTheReading) {
  Seen seen;
  const auto table = tableFor(seen);
  fixtures::CommandLine help({"tool", "-l", "--help", "-x", "--name", "late"});
  const auto parsed = table.parse(help.argc(), help.argv());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_TRUE(parsed->help);
  EXPECT_TRUE(seen.loud);
  EXPECT_TRUE(seen.names.empty()) << "an option after --help was taken";

  fixtures::CommandLine version({"tool", "-V", "--frobnicate"});
  const auto asked = table.parse(version.argc(), version.argv());
  ASSERT_TRUE(asked) << asked.error();
  EXPECT_TRUE(asked->version);
}

// The widest option sets the column: two spaces, the 16 characters of "-o, --output=OUT" and two
// more put the texts at column 20. The first wrapped line is 79 characters long, and the next word
// would take it to 83. A line break inside a row's text is kept, and the table adds the help and
// version rows itself after the given ones.
TEST(OptionTableTest, HelpListsEveryRowInColumnsAndWrapsLongTexts) {
  Seen seen;
  tools::OptionTable table(
      {"tool", "[OPTION]... FILE", "Does a thing.\n", "Exit status: 0.\n"},
      {{'o', "output", "OUT", "write OUT", [](const char*) { return tools::success(); }},
       {0, "long-only", nullptr,
        "a help text long enough that it does not fit on one line of the help and so goes on to a "
        "second one",
        [](const char*) { return tools::success(); }},
       {0, "broken", nullptr, "first line\nsecond line", [](const char*) { return tools::success(); }}});
  EXPECT_EQ(table.help(),
            "Usage: tool [OPTION]... FILE\n"
            "Does a thing.\n"
            "\n"
            "  -o, --output=OUT  write OUT\n"
            "      --long-only   a help text long enough that it does not fit on one line of\n"
            "                    the help and so goes on to a second one\n"
            "      --broken      first line\n"
            "                    second line\n"
            "  -h, --help        show this help and end\n"
            "  -V, --version     show the version and end\n"
            "\n"
            "Exit status: 0.\n");
}

// Unlike a row's text, prose loses its single line breaks and is filled again to the width; only a
// blank line separates paragraphs. With no rows given, the two built-in ones set the column at 17.
TEST(OptionTableTest, HelpProseIsWrappedByParagraphs) {
  tools::OptionTable table({"tool", "FILE",
                            "A summary long enough that it does not fit on one line, written\nwith a "
                            "break where the author's editor put one.\n",
                            "First note.\n\nExit status: 0 done, 1 warnings, 2 usage error; a list that "
                            "runs on past the width of the terminal.\n"},
                           {});
  EXPECT_EQ(table.help(),
            "Usage: tool FILE\n"
            "A summary long enough that it does not fit on one line, written with a break\n"
            "where the author's editor put one.\n"
            "\n"
            "  -h, --help     show this help and end\n"
            "  -V, --version  show the version and end\n"
            "\n"
            "First note.\n"
            "\n"
            "Exit status: 0 done, 1 warnings, 2 usage error; a list that runs on past the\n"
            "width of the terminal.\n");
}

// The option takes 41 characters with its indent. It does not widen the column, which stays at the
// 17 that "-V, --version" needs, so the other rows keep their place.
TEST(OptionTableTest, AnOptionTooWideForTheColumnHasItsHelpOnTheNextLine) {
  tools::OptionTable table({"tool", "FILE", "", ""},
                           {{0, "a-very-long-option-name", "SOMETHING", "its help",
                             [](const char*) { return tools::success(); }}});
  const std::string help = table.help();
  EXPECT_NE(help.find("      --a-very-long-option-name=SOMETHING\n"
                      "                 its help\n"
                      "  -h, --help     show this help and end\n"),
            std::string::npos)
      << help;
}

// A table can be built from clashing rows; the fault shows only when wellFormed is asked. The
// built-in -h, --help and --version count as taken, so a row that uses one of them is reported
// like a clash between two given rows.
TEST(OptionTableTest, WellFormedNamesALetterOrANameGivenTwice) {
  const auto take = [](const char*) { return tools::success(); };
  struct Case {
    std::vector<tools::Option> rows;
    std::string error;  // empty: well formed
  };
  const Case cases[] = {
      {{{'a', "alpha", nullptr, "", take}, {'b', "beta", "B", "", take}}, ""},
      {{{'a', "alpha", nullptr, "", take}, {'a', "again", nullptr, "", take}},
       "-a is given to --alpha and to --again"},
      {{{'h', "hush", nullptr, "", take}}, "-h is given to --hush and to --help"},
      {{{0, "alpha", nullptr, "", take}, {'x', "alpha", nullptr, "", take}}, "--alpha is named twice"},
      {{{0, "version", nullptr, "", take}}, "--version is named twice"},
      {{{'a', "alpha", nullptr, "", nullptr}}, "--alpha takes nothing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    const tools::OptionTable table({"tool", "", "", ""}, c.rows);
    const auto checked = table.wellFormed();
    if (c.error.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), c.error);
    }
  }
}

// The first parse stops at an error after it has read "a". Were that operand or the reading
// position kept in the table, the second result would not be "b" alone.
TEST(OptionTableTest, ATableParsesAgainFromTheStart) {
  Seen seen;
  const auto table = tableFor(seen);
  fixtures::CommandLine first({"tool", "a", "-n"});
  EXPECT_FALSE(table.parse(first.argc(), first.argv()));
  fixtures::CommandLine second({"tool", "-n", "x", "b"});
  const auto parsed = table.parse(second.argc(), second.argv());
  ASSERT_TRUE(parsed) << parsed.error();
  EXPECT_EQ(parsed->operands, std::vector<std::string>{"b"});
}

TEST(VersionTextTest, IsTheGnuFormWithTheProjectVersionAndTheLicenceCopyright) {
  std::ifstream license(VOX_LICENSE_PATH);
  std::string copyright;
  for (std::string line; std::getline(license, line);) {
    // A search from the end limited to position 0 matches only at the start of the line, so the
    // word further inside a line does not count.
    if (line.rfind("Copyright", 0) == 0) {
      copyright = line;
      break;
    }
  }
  ASSERT_FALSE(copyright.empty());
  const std::string text = tools::versionText("voxsomething");
  // Takes the first line with its line break. If the text had none, npos + 1 would wrap to 0 and
  // the empty string would fail the comparison.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "voxsomething (resonant-voice-tools) " VOX_VERSION "\n");
  EXPECT_NE(text.find("\n" + copyright + "\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nLicense MIT: "), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

// Both limits belong to the range, so 1 and 10 pass while 0 and 11 do not. Leading space is
// accepted, but anything after the number is refused, as are an empty text, a null pointer and a
// number too large for the type.
TEST(ValueReadersTest, TakeTheWholeTextAsTheNumberOrNothing) {
  struct Whole {
    const char* text;
    std::optional<long long> value;
  };
  const Whole wholes[] = {{"5", 5},        {"10", 10},      {"1", 1},   {"0", std::nullopt},
                          {"11", std::nullopt}, {"5x", std::nullopt}, {"", std::nullopt},
                          {" 5", 5},       {"99999999999999999999", std::nullopt}, {nullptr, std::nullopt}};
  for (const auto& c : wholes) {
    // One row has a null text, which needs words of its own in the trace.
    SCOPED_TRACE(c.text != nullptr ? c.text : "(none)");
    EXPECT_EQ(tools::wholeNumber(c.text, 1, 10), c.value);
  }
  struct Finite {
    const char* text;
    std::optional<double> value;
  };
  // "1e999" is well-formed but lies beyond the range of a double, so it is refused like "inf" and
  // "nan".
  const Finite finites[] = {{"1.5", 1.5}, {"-2", -2.0}, {"1e3", 1000.0}, {"inf", std::nullopt},
                            {"nan", std::nullopt}, {"1.5s", std::nullopt}, {"", std::nullopt},
                            {"1e999", std::nullopt}};
  for (const auto& c : finites) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::finiteNumber(c.text), c.value);
  }
}

// A result tests true when it succeeded, whatever value it holds, so the test comes before the
// value or the error is read. The same failure call serves results with and without a value.
TEST(ResultTest, HoldsAValueOrTheReasonThereIsNone) {
  const tools::Result<int> made = 7;
  ASSERT_TRUE(made);
  EXPECT_EQ(*made, 7);
  const tools::Result<int> failed = tools::failure("no seven");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "no seven");
  const tools::Result<void> done = tools::success();
  EXPECT_TRUE(done);
  const tools::Result<void> refused = tools::failure("refused");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "refused");
}

TEST(MessagesTest, OneLineNamesTheProgramAndTheFileAndUsesTheSystemsWords) {
  EXPECT_EQ(tools::messageLine("voxmake", "in.wav", "holds no samples"), "voxmake: in.wav: holds no samples\n");
  // Both sides take their words from the system, so the test holds whatever wording the platform
  // uses.
  EXPECT_EQ(tools::words::isADirectory(), std::strerror(EISDIR));
  EXPECT_EQ(tools::systemReason(ENOENT), std::strerror(ENOENT));
  // The message names the directory, "out", and not the file that could not be made there.
  EXPECT_EQ(tools::words::cannotCreateIn("out/a.wav", "Permission denied"),
            "cannot create a file in out: Permission denied");
}

}  // namespace
