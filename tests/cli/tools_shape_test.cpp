// The two modern tools have one shape: the same --version form, the same usage errors and the
// same words for the same fault.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the two command-line programs and compares their exit status, standard output and standard
// error with expected text. Checks that hold for both loop over one table of programs, so a
// wording that changes in one program alone fails under that program's trace. Where the raw
// outputs may differ in layout or in a program's own words, helpOf and findings first reduce them
// to the part that must agree. The checks expect status 0 for help and version, 2 for a usage
// error and 1 for a damaged voice file.
struct Tool {
  const char* name;
  std::string path;
};

// The order counts: the comparison of help texts takes voxrender as tools[0] and voxmake as
// tools[1]. The name is also the prefix expected in messages, so it must match what the program
// calls itself.
const Tool tools[] = {{"voxrender", VOXRENDER_PATH}, {"voxmake", VOXMAKE_PATH}};

TEST(ToolsShapeTest, VersionIsTheGnuFormWithOneVersion) {
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    for (const char* asked : {"--version", "-V"}) {
      const auto run = cli::run(tool.path, {asked});
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      // rfind with position 0 can match only at the start, so this is a prefix test. VOX_VERSION
      // is joined to its neighbours by the preprocessor and must therefore be a string literal.
      EXPECT_EQ(run.out.rfind(std::string(tool.name) + " (resonant-voice-tools) " VOX_VERSION "\nCopyright ", 0),
                0u)
          << run.out;
      EXPECT_NE(run.out.find("\nLicense MIT: "), std::string::npos) << run.out;
    }
  }
}

TEST(ToolsShapeTest, UsageErrorsSayTheSameAndPointToHelp) {
  struct Case {
    std::vector<std::string> args;
    std::string what;  // after "NAME: "
  };
  // No file "in" is created here, so the option must be refused before the input is looked at. The
  // name reported stops at the equals sign: --frobnicate=1 is told as --frobnicate. The gain 201
  // lies just one past the limit.
  const Case cases[] = {
      {{"--frobnicate", "in"}, "unknown option '--frobnicate'"},
      {{"--frobnicate=1", "in"}, "unknown option '--frobnicate'"},
      {{"-Z", "in"}, "unknown option '-Z'"},
      {{"in", "--output"}, "option '--output' needs a value"},
      {{"in", "-o"}, "option '-o' needs a value"},
      {{"--help=all"}, "option '--help' takes no value"},
      {{"--version=1"}, "option '--version' takes no value"},
      {{}, "no input file"},
      // A value an option does not take: one form in both.
      {{"--gain=201", "in"}, "invalid --gain '201': decibels from -200 to 200"},
      {{"--gain", "loud", "in"}, "invalid --gain 'loud': decibels from -200 to 200"},
  };
  for (const auto& tool : tools) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(tool.name) + ": " + c.what);
      const auto run = cli::run(tool.path, c.args);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(run.err, std::string(tool.name) + ": " + c.what + "\nTry '" + tool.name +
                             " --help' for more information.\n");
    }
  }
}

// What --help says of an option: its row (an option within the first columns) and the lines
// that continue it, in words, whatever the column the text starts at.
std::string helpOf(const std::string& help, const std::string& option) {
  // Words are joined by single blanks, so two help texts that wrap or indent differently still
  // compare equal. An option that is not found gives an empty string.
  std::string words;
  bool in = false;
  std::size_t from = 0;
  for (std::size_t end; (end = help.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = help.substr(from, end - from);
    const auto first = line.find_first_not_of(' ');
    // A blank line ends the wanted entry; before that entry it is merely skipped.
    if (first == std::string::npos) {
      if (in) break;
      continue;
    }
    // A dash further in than column 6 belongs to the running text, not to a new option.
    const bool row = line[first] == '-' && first <= 6;  // a row; its text goes on further in
    if (row) {
      if (in) break;
      in = line.compare(first, option.size(), option) == 0;
      if (!in) continue;
    } else if (!in) {
      continue;
    }
    // On the row itself reading starts at the first blank after the option: with six blanks before
    // --gain=DB that is column 15. A row without text gives npos, and the loop does not run.
    for (std::size_t at = row ? line.find(' ', first) : first; at < line.size();) {
      const auto start = line.find_first_not_of(' ', at);
      if (start == std::string::npos) break;
      const auto stop = std::min(line.find(' ', start), line.size());
      words += (words.empty() ? "" : " ") + line.substr(start, stop - start);
      at = stop;
    }
  }
  return words;
}

// An option both tools take with one meaning is told in the same words by both.
TEST(ToolsShapeTest, AnOptionOfBothToolsIsToldAlike) {
  const auto render = cli::run(tools[0].path, {"--help"});
  const auto make = cli::run(tools[1].path, {"--help"});
  for (const char* option : {"--gain=DB"}) {
    SCOPED_TRACE(option);
    const std::string said = helpOf(render.out, option);
    // Without this check, an option missing from both helps would compare as two equal empty
    // strings.
    EXPECT_NE(said, "");
    EXPECT_EQ(helpOf(make.out, option), said);
  }
}

TEST(ToolsShapeTest, AnOutputThatIsAFolderIsNamedInTheSystemsWords) {
  const std::string isADirectory = std::strerror(EISDIR);
  cli::TempDir dir;
  fs::create_directory(dir / "out.wav");
  dir.write("in.voc", fixtures::voiceFile(fixtures::newVoice(0x9C, 0, 100)));
  const auto rendered = cli::run(VOXRENDER_PATH, {(dir / "in.voc").string(), "-o", (dir / "out.wav").string()});
  EXPECT_EQ(rendered.err, "voxrender: " + (dir / "out.wav").string() + ": " + isADirectory + "; not rendered\n");
  // voxmake reads the file that voxrender could not write; a WAV made through voxrender itself.
  const auto made = cli::run(VOXRENDER_PATH, {(dir / "in.voc").string(), "-o", (dir / "in.wav").string()});
  // The next step needs in.wav, so a failure here has to stop the test.
  ASSERT_EQ(made.status, 0) << made.err;
  const auto voxmake = cli::run(VOXMAKE_PATH, {(dir / "in.wav").string(), "-o", (dir / "out.wav").string()});
  EXPECT_EQ(voxmake.status, 2);
  EXPECT_EQ(voxmake.err, "voxmake: " + (dir / "out.wav").string() + ": " + isADirectory + "; nothing was written\n");
}

TEST(ToolsShapeTest, HelpFitsATerminalAndEndsWithHelpAndVersion) {
  for (const auto& tool : tools) {
    SCOPED_TRACE(tool.name);
    const auto run = cli::run(tool.path, {"--help"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out.rfind(std::string("Usage: ") + tool.name + " [OPTION]...", 0), 0u) << run.out;
    std::size_t start = 0;
    while (start < run.out.size()) {
      const std::size_t end = run.out.find('\n', start);
      // This must be an ASSERT: with npos, end + 1 wraps to 0 and the loop would start over for
      // ever.
      ASSERT_NE(end, std::string::npos) << "the help does not end its last line";
      EXPECT_LE(end - start, 79u) << run.out.substr(start, end - start);
      start = end + 1;
    }
    EXPECT_NE(run.out.find("\n  -h, --help "), std::string::npos);
    EXPECT_NE(run.out.find("\n  -V, --version "), std::string::npos);
  }
}

// The findings of a damaged voice file, each line without the program's name and without what
// each tool says it did with a cut block.
std::string findings(const std::string& err, const std::string& program) {
  std::string out;
  std::size_t at = 0;
  while (at < err.size()) {
    std::size_t end = err.find('\n', at);
    // A last line without a newline is still taken, and gets one in the result.
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(at, end - at);
    if (line.rfind(program + ": ", 0) == 0) line = line.substr(program.size() + 2);
    for (const char* tail : {"; what is there was rendered", "; what is there was read"}) {
      const std::string said(tail);
      // The size is compared first because the unsigned subtraction would wrap on a line shorter
      // than the tail.
      if (line.size() >= said.size() && line.compare(line.size() - said.size(), said.size(), said) == 0)
        line.resize(line.size() - said.size());
    }
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

TEST(ToolsShapeTest, ADamagedVoiceFileIsToldInTheSameWordsByBothTools) {
  using namespace fixtures;
  // Byte 132 is where the first block ends: 26 bytes of file header, 4 of block header, 2 of voice
  // parameters and 100 samples.
  const struct {
    const char* name;
    std::string bytes;
    std::string expected;  // after "in.voc: "
  } cases[] = {
      {"no terminator", headerTemplate() + newVoice(131, 0, 100), "byte 132: the data ends without a terminator\n"},
      {"a block cut short", headerTemplate() + newVoice(131, 0, 100) + block(1, 500, "\x83"),
       "byte 132: the block claims 500 bytes and the file holds 1\n"},
      {"a type the player does not know", voiceFile(newVoice(131, 0, 100) + block(0x0A, 2, "ab")),
       "byte 132: block type 0Ah is unknown; its 2 bytes were passed over\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir dir;
    dir.write("in.voc", c.bytes);
    // Running inside the folder lets the file be named as plain in.voc, so the messages hold no
    // temporary path.
    cli::RunOptions inDir;
    inDir.workingDirectory = dir.path();
    const auto rendered = cli::run(VOXRENDER_PATH, {"in.voc", "-o", "out.wav"}, inDir);
    const auto made = cli::run(VOXMAKE_PATH, {"in.voc", "-o", "out.voc"}, inDir);
    EXPECT_EQ(rendered.status, 1) << rendered.err;
    EXPECT_EQ(made.status, 1) << made.err;
    const std::string expected = "in.voc: " + c.expected;
    EXPECT_EQ(findings(rendered.err, "voxrender"), expected) << rendered.err;
    EXPECT_EQ(findings(made.err, "voxmake"), expected) << made.err;
  }
}

TEST(ToolsShapeTest, VoxmakeHelpSaysWhyPeersNeedTheIdentificationText) {
  const auto run = cli::run(VOXMAKE_PATH, {"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--id-from=FILE"), std::string::npos) << run.out;
  // The search is on the raw help, so this phrase must stay on one line; rewrapping it fails the
  // test even with the same words.
  EXPECT_NE(run.out.find("Players and converters that read voice files look for the identification text"),
            std::string::npos)
      << run.out;
}

}  // namespace
