// Whole-program tests of the joiner: the built binary on small files, comparing standard
// output, the target's bytes and the exit status.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>

#include "common/voice_format.h"
#include "tests/cli/cli_support.h"

namespace fs = std::filesystem;

namespace {

// These tests run the built joiner in temporary directories and compare its report, error output,
// exit status and target bytes with values worked out by hand. The constants and small builders
// below make voice blocks, and the same pieces serve as source files and as expected targets. Most
// checks are tables: a case is run through cli::run and its target is then read back from disk,
// and well-formed targets also go through voxlint. Further tests make output fail, read a system
// call trace to check buffering, and let sox and ffmpeg decode a join. Those that need strace, sox
// or ffmpeg look for the program first and skip when it is absent.
const std::string voxcat = VOXCAT_PATH;

// The expected output starts with this even when the arguments are refused, so the tables hold
// only what comes after it.
const std::string banner = "Resonant Voice File Utility    Version 1.00\n\n";
const std::string usage =
    "Usage: VOXCAT /Ttarget-filename [voice-file /Sdd /Mdd /Rdd /RE]\n\n"
    "\twhere: /Sdd is the silence period to add\n"
    "\t       /Mdd is the marker to add\n"
    "\t       /Rdd is the start repeat\n"
    "\t       /RE  is the end repeat\n";

using fixtures::le16;
using fixtures::marker;
using fixtures::repeatBegin;

const std::string header = fixtures::headerTemplate();
const std::string terminator = fixtures::terminator();

// A block whose length is its body's.
std::string block(int type, const std::string& body) {
  // The length field is taken from the body, so this builder cannot make a block whose length
  // disagrees with its data. The cases that need one spell its bytes out, such as {2, 10, 0, 0}
  // followed by only "abc".
  return fixtures::block(static_cast<std::uint8_t>(type), static_cast<std::uint32_t>(body.size()), body);
}

// The joiner's own silence: its time constant 38h codes 5000 samples a second.
std::string silence(std::uint16_t periods) { return fixtures::silence(periods, 0x38); }
const std::string repeatEnd = fixtures::repeatEnd();

std::string patterned(std::size_t size, int seed = 0) {
  std::string s;
  // Since 13 * 256 is a multiple of 256, i * 13 alone would repeat every 256 bytes; i / 256 shifts
  // each such stretch by one. Byte 0 is 0 and byte 256 is 1, so a 4096-byte buffer that is lost,
  // doubled or written out of order changes the content.
  for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>((i * 13 + seed + i / 256) & 0xFF));
  return s;
}

// The blocks of two small voice files, and the files.
const std::string voiceA = block(1, cli::bytes({0x83, 0x00}) + "abcdef");
// The blocks are kept apart from the files because a join drops each source's header and
// terminator and writes one of each around the whole. Expected targets are therefore built from
// voiceA and voiceB, and sources from fileA and fileB.
const std::string voiceB = block(2, "xyz") + marker(7);
const std::string fileA = header + voiceA + terminator;
const std::string fileB = header + voiceB + terminator;

cli::RunOptions inDirectory(const fs::path& directory) {
  cli::RunOptions options;
  // Relative names, the target's included, resolve against this directory, so a run leaves its
  // files in the test's own temporary directory.
  options.workingDirectory = directory;
  return options;
}

bool haveProgram(const std::string& name) {
  // `command -v` is part of the shell, not a program, so the question has to go through sh; status
  // 0 means that the name was found.
  return cli::run("sh", {"-c", "command -v " + name + " >/dev/null"}).status == 0;
}

// voxlint's verdict on a file: 0 is a clean walk.
void expectCleanWalk(const fs::path& directory, const std::string& name) {
  // The exit status alone decides; the checker's output is shown only to explain a failure.
  auto walk = cli::run(VOXLINT_PATH, {name}, inDirectory(directory));
  EXPECT_EQ(walk.status, 0) << "voxlint does not walk " << name << " cleanly:\n" << walk.out;
}

// One run of the joiner with the files it finds and the results it must leave. Names are matched
// as the host stores them, so `target` has to be in the exact case that the joiner creates.
struct Case {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;  // created before the run
  std::vector<std::string> args;
  std::string out;     // what follows the banner
  // Empty also changes what is checked: the directory must then hold just the files that the case
  // put there.
  std::string target;  // the target's name on disk; empty when none may be created
  std::string bytes;   // the target's content
  // In this table 0 means that all items were taken up, 1 that the target was made but a source
  // could not be opened, and 2 that no target was made.
  int status;
  // False where the expected bytes are right for the joiner but break the format's rules, such as
  // a block cut short, a type the checker does not accept or loops inside loops.
  bool wellFormed = true;  // the target must walk cleanly
};

// With the "2.VOC" of the target this makes a name of 125 characters, far beyond the eight and
// three of DOS, which must come through uncut.
const std::string longName(120, 'L');

// Numbers wrap to 16 bits. One unit of /S is 500 periods: /S131 gives 65500, /S132 gives 66000 -
// 65536 = 464, and /S-1 gives 65536 - 500 = 65036. In the same way /M70000 gives 70000 - 65536 =
// 4464. A switch without digits counts as 0, and reading stops at the first character that is no
// digit, so /m+9x is marker 9. Any switch that starts with /RE, such as /REPEAT, is a repeat end.
std::vector<Case> cases() {
  // Sources that break off show how missing bytes are filled. After a lone type byte the three
  // length bytes become zero, which gives an empty block. After 02 05 the rest of the length
  // becomes zero. When a block of 10 bytes holds only "abc", a single zero follows and the copy
  // stops, so the target is not padded to the promised length. A source that ends between blocks
  // adds nothing extra.
  return {
      {"no items", {}, {"/TOUT"}, usage, "", "", 2},
      {"no arguments", {}, {}, usage, "", "", 2},
      {"no target switch", {{"A.VOC", fileA}}, {"out", "a"}, "Target file not specified.\n", "", "", 2},
      {"one second of silence, every byte spelt out",
       {},
       {"/TOUT", "/S10"},
       "/S10\n",
       "OUT.VOC",
       "Resonant Voice File" + cli::bytes({0x1A, 0x1A, 0x00, 0x0A, 0x01, 0x29, 0x11, 0x03, 0x03, 0x00, 0x00,
                                           0x88, 0x13, 0x38, 0x00}),
       0},
      {"lower case and an extension",
       {},
       {"/tout.wav", "/s10"},
       "/S10\n",
       "OUT.VOC",
       header + silence(5000) + terminator,
       0},
      {"silence periods",
       {},
       {"/TOUT", "/S0", "/S", "/S132", "/S131", "/S-1", "/s 2"},
       "/S0\n/S\n/S132\n/S131\n/S-1\n/S 2\n",
       "OUT.VOC",
       header + silence(0) + silence(0) + silence(464) + silence(65500) + silence(65036) + silence(1000) +
           terminator,
       0},
      {"markers",
       {},
       {"/TOUT", "/M5", "/M70000", "/M-1", "/M", "/m+9x"},
       "/M5\n/M70000\n/M-1\n/M\n/M+9X\n",
       "OUT.VOC",
       header + marker(5) + marker(4464) + marker(0xFFFF) + marker(0) + marker(9) + terminator,
       0},
      {"repeats",
       {},
       {"/TOUT", "/R3", "/R-1", "/R65535", "/R", "/RE", "/re", "/REPEAT"},
       "/R3\n/R-1\n/R65535\n/R\n/RE\n/RE\n/REPEAT\n",
       "OUT.VOC",
       header + repeatBegin(3) + repeatBegin(0xFFFF) + repeatBegin(0xFFFF) + repeatBegin(0) + repeatEnd +
           repeatEnd + repeatEnd + terminator,
       0,
       false},  // nested loops: the checker rightly complains
      {"switches that add nothing",
       {},
       {"/TOUT", "/X", "/T2", "/", "/ S5"},
       "/X\n/T2\n/\n/ S5\n",
       "OUT.VOC",
       header + terminator,
       0},
      {"a source under another extension",
       {{"SONG.VOC", fileA}},
       {"/TOUT", "song.wav"},
       "SONG.WAV\n",
       "OUT.VOC",
       header + voiceA + terminator,
       0},
      {"a source named in another case",
       {{"Song.voc", fileA}},
       {"/TOUT", "song.wav"},
       "SONG.WAV\n",
       "OUT.VOC",
       header + voiceA + terminator,
       0},
      {"a missing source",
       {},
       {"/TOUT", "song.wav", "/M1"},
       "SONG.WAV\nOpen source file SONG.VOC error.\n/M1\n",
       "OUT.VOC",
       header + marker(1) + terminator,
       1},
      {"a source name beginning with a dash",
       {{"-X.VOC", fileB}},
       {"/TOUT", "-x"},
       "-X\n",
       "OUT.VOC",
       header + voiceB + terminator,
       0},
      {"the same source twice",
       {{"A.VOC", fileA}},
       {"/TOUT", "a", "a"},
       "A\nA\n",
       "OUT.VOC",
       header + voiceA + voiceA + terminator,
       0},
      {"sources and switches",
       {{"A.VOC", fileA}, {"B.VOC", fileB}},
       {"/TOUT", "/R3", "a", "/S10", "b", "/RE", "/M2"},
       "/R3\nA\n/S10\nB\n/RE\n/M2\n",
       "OUT.VOC",
       header + repeatBegin(3) + voiceA + silence(5000) + voiceB + repeatEnd + marker(2) + terminator,
       0},
      {"a source of a header and a terminator",
       {{"E.VOC", header + terminator}},
       {"/TOUT", "e"},
       "E\n",
       "OUT.VOC",
       header + terminator,
       0},
      {"a source shorter than a header",
       {{"E.VOC", "short"}},
       {"/TOUT", "e"},
       "E\n",
       "OUT.VOC",
       header + terminator,
       0},
      {"an empty source",
       {{"E.VOC", ""}},
       {"/TOUT", "e", "/M1"},
       "E\n/M1\n",
       "OUT.VOC",
       header + marker(1) + terminator,
       0},
      {"a source without a terminator",
       {{"A.VOC", header + voiceA + voiceB}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + voiceA + voiceB + terminator,
       0},
      {"bytes after a source's terminator",
       {{"A.VOC", fileA + voiceB + terminator}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + voiceA + terminator,
       0},
      {"a source whose header is not one",
       {{"A.VOC", std::string(26, '?') + voiceA + terminator}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + voiceA + terminator,
       0},
      {"a source that ends after a type byte",
       {{"A.VOC", header + "\x02"}},
       {"/TOUT", "a", "/M1"},
       "A\n/M1\n",
       "OUT.VOC",
       header + block(2, "") + marker(1) + terminator,
       0},
      {"a source that ends in a length",
       {{"A.VOC", header + "\x02\x05"}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + cli::bytes({2, 5, 0, 0}) + terminator,
       0,
       false},
      {"a source that ends in the data",
       {{"A.VOC", header + cli::bytes({2, 10, 0, 0}) + "abc"}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + cli::bytes({2, 10, 0, 0}) + "abc" + cli::bytes({0}) + terminator,
       0,
       false},
      {"blocks of any type are copied",
       {{"A.VOC", header + block(9, "qq") + voiceA + terminator}},
       {"/TOUT", "a"},
       "A\n",
       "OUT.VOC",
       header + block(9, "qq") + voiceA + terminator,
       0,
       false},
      {"names with both separators",
       {{"sub/a.voc", fileA}},
       {"/Tsub\\out", "sub\\a", "SUB/A.wav"},
       "SUB\\A\nSUB/A.WAV\n",
       "sub/OUT.VOC",
       header + voiceA + voiceA + terminator,
       0},
      {"a target that cannot be created",
       {{"A.VOC", fileA}},
       {"/Tnodir/out", "a"},
       "Error in creating NODIR/OUT.VOC.\n",
       "",
       "",
       2},
      {"an existing target is emptied first",
       {{"OUT.VOC", patterned(100)}},
       {"/TOUT", "/M1"},
       "/M1\n",
       "OUT.VOC",
       header + marker(1) + terminator,
       0},
      {"the target as a source",
       {},
       {"/TOUT", "/M1", "out", "/M2"},
       "/M1\nOUT\nOpen source file OUT.VOC error.\n/M2\n",
       "OUT.VOC",
       header + marker(1) + marker(2) + terminator,
       1},
      {"long names",
       {{longName + ".VOC", fileB}},
       {"/t" + longName + "2.x", longName},
       longName + "\n",
       longName + "2.VOC",
       header + voiceB + terminator,
       0},
      {"an empty item",
       {},
       {"/TOUT", ""},
       "\nOpen source file .VOC error.\n",
       "OUT.VOC",
       header + terminator,
       1},
  };
}

TEST(VoxcatProgram, TableOfItems) {
  for (const auto& c : cases()) {
    SCOPED_TRACE(c.what);
    // A new directory for each case keeps one case's target from being found by the next as a
    // source or as an existing file.
    cli::TempDir dir;
    for (const auto& [name, content] : c.files) {
      // For a plain name the parent is the temporary directory itself, which already exists; only
      // names such as sub/a.voc need a directory made.
      fs::create_directories((dir / name).parent_path());
      dir.write(name, content);
    }
    auto result = cli::run(voxcat, c.args, inDirectory(dir.path()));
    EXPECT_EQ(result.out, banner + c.out);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.err, "");
    std::size_t entries = 0;
    // The bool adds 1 for a regular file and 0 for a directory, so the `sub` directory is not
    // counted.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) entries += e.is_regular_file();
    if (c.target.empty()) {
      EXPECT_EQ(entries, c.files.size()) << "a file was created";
      continue;
    }
    // A missing target ends the whole test here, because the read that follows needs the file; the
    // cases after it are then not run.
    ASSERT_TRUE(fs::exists(dir / c.target)) << c.target << " was not created";
    EXPECT_EQ(dir.read(c.target), c.bytes);
    if (c.wellFormed) expectCleanWalk(dir.path(), c.target);
  }
}

// An existing file that is named both as the target and as a source, by any spelling or link:
// creating the target would empty the source, so nothing is created or written at all.
TEST(VoxcatProgram, ATargetThatIsAlsoASourceIsNotCreated) {
  // The on-disk names are lower case and the messages upper case, so even "the same name" depends
  // on the comparison finding the file that a name leads to, not on equal text.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string target;              // as the message names it
    const char* symlink = nullptr;   // made to point at victim.voc
    const char* hardLink = nullptr;  // made as a second name of victim.voc
  } cases[] = {
      {"the same name", {"/Tvictim", "victim", "/S10"}, "VICTIM.VOC"},
      {"a case variant and another extension", {"/TVICTIM.wav", "/M1", "Victim.voc"}, "VICTIM.VOC"},
      {"a relative path", {"/Tvictim", "other", "./sub/../Victim"}, "VICTIM.VOC"},
      {"a DOS relative path from the target's side",
       {"/T.\\sub\\..\\victim", "victim"},
       ".\\SUB\\..\\VICTIM.VOC"},
      {"the target a symlink to the source", {"/Tlink", "victim"}, "LINK.VOC", "link.voc"},
      {"the source a symlink to the target", {"/Tvictim", "link"}, "VICTIM.VOC", "link.voc"},
      {"a hard link", {"/Ttwin", "/R2", "missing", "twin.wav", "/RE"}, "TWIN.VOC", nullptr, "twin.voc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::TempDir dir;
    fs::create_directories(dir / "sub");
    dir.write("victim.voc", fileA);
    dir.write("other.voc", fileB);
    if (c.symlink) fs::create_symlink("victim.voc", dir / c.symlink);
    if (c.hardLink) fs::create_hard_link(dir / "victim.voc", dir / c.hardLink);
    // The old time gives away a write that the content check would miss: a file emptied and
    // refilled with the same bytes would carry the current time. Reading does not change this
    // time.
    const auto lastWrite = fs::file_time_type::clock::now() - std::chrono::hours(30);
    fs::last_write_time(dir / "victim.voc", lastWrite);
    // Directory iteration has no fixed order, so the paths are sorted before two listings are
    // compared.
    auto entries = [&] {
      std::vector<fs::path> names;
      for (const auto& e : fs::recursive_directory_iterator(dir.path())) names.push_back(e.path());
      std::sort(names.begin(), names.end());
      return names;
    };
    const auto before = entries();

    auto result = cli::run(voxcat, c.args, inDirectory(dir.path()));
    // No item is echoed after the banner, which shows that the refusal comes before the first item
    // is taken up. In the hard link case the missing source is not reported either.
    EXPECT_EQ(result.out, banner + "Error in creating " + c.target + ".\n");
    EXPECT_EQ(result.err, "voxcat: " + c.target + " is also one of the sources; nothing was written\n");
    EXPECT_EQ(result.status, 2);
    // The links lead to the same data as victim.voc, so emptying the file through link.voc or
    // twin.voc would show here too.
    EXPECT_EQ(dir.read("victim.voc"), fileA);
    EXPECT_EQ(fs::last_write_time(dir / "victim.voc"), lastWrite);
    EXPECT_EQ(entries(), before) << "a file was created or removed";
  }
}

// An item that begins with `/` is a switch even when it is an absolute path on this host. One
// that holds a further separator is still the switch its letter makes (/S, /M and /R add their
// block, any other adds nothing), but the run says so on standard error, names the form that
// reaches the file quoted for the shell, and fails. Where that file exists, the suggestion is
// pasted into a shell as it stands to show that it joins the file.
TEST(VoxcatProgram, ASwitchThatReadsAsAPathIsReported) {
  cli::TempDir dir;
  fs::create_directories(dir / "sounds");
  // The joiner runs in `work` while the sources lie beside it in `sounds`, so that
  // "../sounds/tone" is a real relative path to the same file as the absolute one.
  fs::create_directories(dir / "work");
  dir.write("sounds/Tone.voc", fileA);
  dir.write("sounds/It's.voc", fileA);
  // The cases that expect "nothing" for this path rely on the temporary directory's path not
  // beginning with S, M or R after its slash, since those letters would add a block.
  std::string absolute = (dir / "sounds" / "tone").string();
  // Only a to z are changed, whatever the locale, so other bytes of the temporary directory's name
  // stay as they are.
  auto upper = [](std::string text) {
    for (char& c : text) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    return text;
  };
  auto backslashed = [](std::string text) {
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
  };
  std::string mixed = absolute;  // the separators after the first alternate
  // Starting at 1 keeps the leading slash, which is what makes the item a switch. `n` counts only
  // separators, as && stops at other characters: /tmp/d/sounds/tone becomes /tmp\d/sounds\tone.
  for (std::size_t i = 1, n = 0; i < mixed.size(); ++i) {
    if (mixed[i] == '/' && n++ % 2 == 0) mixed[i] = '\\';
  }
  // The two checks make sure that the path was deep enough to hold both kinds of separator after
  // the first; otherwise the mixed case would only repeat the plain one.
  ASSERT_NE(mixed.find('\\'), std::string::npos);
  ASSERT_NE(mixed.find('/', 1), std::string::npos);

  struct Case {
    std::string what;
    std::string item;
    // The null pointer also selects the expected outcome: without a report the run must be silent
    // on standard error and return 0, with one it must return 1.
    const char* added;            // what the report says the switch added; nullptr: no report
    std::string blocks;           // what the item adds to the target
    std::string suggestion = "";  // the reported name, as the shell takes it
    bool pasteJoins = false;      // the suggestion names Tone.voc or It's.voc
  } cases[] = {
      {"an absolute path", absolute, "nothing", "", backslashed(upper(absolute)), true},
      {"an absolute path with both separators", mixed, "nothing", "", backslashed(upper(absolute)), true},
      {"a name with a quote", (dir / "sounds" / "it's").string(), "nothing", "",
       backslashed(upper((dir / "sounds" / "it's").string())), true},
      {"a second target switch that reads as a path", "/T" + absolute, "nothing", "",
       backslashed(upper("/T" + absolute))},
      {"a silence switch that reads as a path", "/sounds/boom", "a silence block", silence(0),
       "\\SOUNDS\\BOOM"},
      {"a marker switch that reads as a path", "/mnt/x", "a marker block", marker(0), "\\MNT\\X"},
      {"a repeat switch that reads as a path", "/root/x", "a repeat start block", repeatBegin(0),
       "\\ROOT\\X"},
      {"a repeat end switch that reads as a path", "/re/x", "a repeat end block", repeatEnd, "\\RE\\X"},
      {"a number followed by a backslash", "/S1\\0", "a silence block", silence(500), "\\S1\\0"},
      {"a number followed by a slash", "/m7/", "a marker block", marker(7), "\\M7\\"},
      {"plain silence", "/S10", nullptr, silence(5000)},
      {"a plain marker", "/M7", nullptr, marker(7)},
      {"a plain repeat", "/R2", nullptr, repeatBegin(2)},
      {"a plain repeat end", "/RE", nullptr, repeatEnd},
      {"an unknown switch", "/X", nullptr, ""},
      {"a second target switch", "/Tfoo", nullptr, ""},
      {"a lone slash", "/", nullptr, ""},
      {"the absolute path with backslashes", backslashed(absolute), nullptr, voiceA},
      {"the absolute path begun with a backslash", "\\" + absolute.substr(1), nullptr, voiceA},
      {"a relative path", "../sounds/tone", nullptr, voiceA},
      {"a relative path with backslashes", "..\\sounds\\tone.wav", nullptr, voiceA},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + ": " + c.item);
    // The directory is shared by all the cases, so the previous target is removed; otherwise a run
    // that made none would be judged by the old file.
    fs::remove(dir / "work" / "OUT.VOC");
    // The markers on both sides fix where the item's blocks land and show that the run goes on
    // after a reported item.
    auto result = cli::run(voxcat, {"/TOUT", "/M1", c.item, "/M2"}, inDirectory(dir / "work"));
    std::string item = upper(c.item);
    EXPECT_EQ(result.out, banner + "/M1\n" + item + "\n/M2\n");
    EXPECT_EQ(dir.read("work/OUT.VOC"), header + marker(1) + c.blocks + marker(2) + terminator);
    if (!c.added) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(result.status, 0);
      continue;
    }
    const std::string prefix = "voxcat: " + item + " was taken as a switch and added " + c.added +
                               "; name a source by a relative path, or with \\ as the separator (";
    // This has to stop the test when it fails, as the lengths below are subtracted from the size
    // of the message. Once the prefix matches, the message is long enough for the check of its
    // last two characters, and since the prefix ends in "(", a message without the closing ")\n"
    // goes no further.
    ASSERT_EQ(result.err.substr(0, prefix.size()), prefix);
    ASSERT_EQ(result.err.substr(result.err.size() - 2), ")\n");
    const std::string pasted = result.err.substr(prefix.size(), result.err.size() - prefix.size() - 2);
    EXPECT_EQ(result.status, 1);
    // The shell gives the program the suggested name, whatever it holds.
    auto echoed = cli::run("sh", {"-c", "printf '%s' " + pasted});
    // `pasted` was put into the command without quoting, so the shell undoes the joiner's quoting
    // just as it would for a user. printf '%s' prints the argument unchanged, where some shells'
    // echo would expand the backslash sequence in \S1\0.
    EXPECT_EQ(echoed.out, c.suggestion) << "pasted: " << pasted;
    if (!c.pasteJoins) continue;
    // The first argument after the script becomes $0, which passes the program's path without
    // quoting it into the script. Only the suggestion is left for the shell to interpret.
    auto again = cli::run("sh", {"-c", "exec \"$0\" /TOUT " + pasted, voxcat}, inDirectory(dir / "work"));
    EXPECT_EQ(again.err, "");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(dir.read("work/OUT.VOC"), header + voiceA + terminator)
        << "the suggestion does not reach the file";
  }
}

TEST(VoxcatProgram, TargetsOfWellFormedSourcesWalkCleanly) {
  cli::TempDir dir;
  dir.write("A.VOC", fileA);
  // The blocks of this source come to 9006 + 5004 + 9 = 14019 bytes and are joined twice, once
  // inside the repeat and once after it, so buffers of 4096 bytes end in the middle of blocks.
  dir.write("B.VOC", header + block(1, cli::bytes({0xA5, 0}) + patterned(9000)) + block(2, patterned(5000)) +
                         block(5, std::string("note") + '\0') + terminator);
  auto result =
      cli::run(voxcat, {"/TOUT", "/R2", "a", "/S5", "b", "/M3", "/RE", "b"}, inDirectory(dir.path()));
  ASSERT_EQ(result.status, 0) << result.out;
  expectCleanWalk(dir.path(), "OUT.VOC");
}

// One DOS read or write as the host saw it: the count asked for and the count done. The
// file layer finishes a partial transfer with further calls; those belong to the same one.
struct Transfer {
  // What the call asked for, kept even when less was done; the result is -1 for a call that failed
  // and 0 for a read at the end of the file.
  unsigned count;
  long result;
  bool operator==(const Transfer&) const = default;
};

// GoogleTest uses this operator to print the lists when they differ, so a mismatch reads as
// 4096->4096 and not as raw bytes.
std::ostream& operator<<(std::ostream& os, const Transfer& t) { return os << t.count << "->" << t.result; }

std::vector<Transfer> transfersOn(const std::string& log, const std::string& call,
                                  const std::string& fileName) {
  // This fits the options that runTraced gives to strace: the process number that -f puts first,
  // the path that -y adds after the descriptor and the count as the last argument. Lines of
  // another shape, such as the exit notice, are passed over.
  static const std::regex line(R"(^\d+\s+(read|write)\(\d+<([^>]*)>, .*, (\d+)\)\s+= (-?\d+))");
  std::vector<Transfer> result;
  bool partial = false;
  std::istringstream lines(log);
  for (std::string text; std::getline(lines, text);) {
    std::smatch m;
    if (!std::regex_search(text, m, line) || m[1] != call) continue;
    std::string path = m[2];
    // The path must end in a slash and the whole name, so that a longer name with the same ending
    // does not count. The length test comes first because the subtraction would wrap for a shorter
    // path.
    if (path.size() < fileName.size() + 1 ||
        path.compare(path.size() - fileName.size() - 1, std::string::npos, "/" + fileName) != 0)
      continue;
    unsigned count = static_cast<unsigned>(std::stoul(m[3]));
    long done = std::stol(m[4]);
    // A call continues the previous one only if that fell short and this one asks for exactly the
    // rest. For example, 4096->1000 followed by 3096->3096 is recorded as 4096->4096.
    if (partial && !result.empty() && count == result.back().count - result.back().result) {
      // A follow-up that meets the end of the file or an error adds nothing. So 4096->1 followed
      // by 4095->0 stays 4096->1.
      if (done > 0) result.back().result += done;
    } else {
      result.push_back({count, done});
    }
    // This looks at the latest call, not at the merged entry, so a transfer may be finished in
    // more than two calls, while a result of 0 or -1 closes it.
    partial = done > 0 && static_cast<unsigned>(done) < count;
  }
  return result;
}

struct Traced {
  cli::RunResult result;
  std::string log;
};

Traced runTraced(const cli::TempDir& dir, const std::vector<std::string>& args) {
  std::string logPath = (dir / "strace.log").string();
  // The leak checker cannot run under a tracer.
  cli::RunOptions options = inDirectory(dir.path());
  options.environment = {{"ASAN_OPTIONS", "detect_leaks=0"}};
  // -s 0 keeps the data itself out of the log, so that file content cannot be mistaken for the
  // fields that transfersOn looks for. strace ends with the status of the program it ran, so the
  // result can be checked as in an untraced run.
  options.wrapper = {"strace", "-f", "-y", "-s", "0", "-e", "trace=read,write", "-o", logPath};
  Traced traced{cli::run(voxcat, args, options), ""};
  traced.log = dir.read("strace.log");
  // The log lies in the same directory as the voice files and is removed once read, so only the
  // joiner's files remain.
  fs::remove(logPath);
  return traced;
}

TEST(VoxcatProgram, ALostReportIsAFailureButTheTargetIsWhole) {
  const struct {
    std::vector<std::string> args;
    // A lost report turns a join that would succeed into status 1, but does not lower the 2 of a
    // run that is refused for its arguments.
    int status;
  } runs[] = {{{"/TOUT", "/S10"}, 1}, {{"/TOUT"}, 2}, {{"OUT"}, 2}};
  for (const auto& output : cli::lostOutputs()) {
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(output.name) + " " + r.args[0] + " " + std::to_string(r.args.size()));
      cli::TempDir dir;
      cli::RunOptions options = inDirectory(dir.path());
      options.wrapper = output.wrapper;
      auto result = cli::run(voxcat, r.args, options);
      EXPECT_EQ(result.status, r.status);
      EXPECT_EQ(result.err, "voxcat: cannot write to standard output\n");
      // Only the run with status 1 has a target to check; the other two end before creating one.
      if (r.status == 1) {
        EXPECT_EQ(dir.read("OUT.VOC"),
                  std::string(vox::headerTemplate.begin(), vox::headerTemplate.end()) + silence(5000) + '\0');
      }
    }
  }
}

// A reader of the report that ends early (`voxcat ... | head -1`) leaves the joiner writing into
// a pipe that no one reads. Whatever the joiner inherits for SIGPIPE, the join runs to its end:
// 3000 markers make a target and a report of several buffers each, every flush of the report
// fails, and the target is still whole.
TEST(VoxcatProgram, AReaderThatGoesAwayDoesNotCutTheJoinShort) {
  std::vector<std::string> args = {"/Tcut"};
  std::string blocks;
  // The target comes to 26 + 3000 * 6 + 1 = 18027 bytes, more than four buffers of 4096.
  for (int n = 1; n <= 3000; ++n) {
    args.push_back("/M" + std::to_string(n));
    blocks += marker(static_cast<std::uint16_t>(n));
  }
  for (bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE inherited ignored" : "SIGPIPE inherited as the default");
    cli::TempDir dir;
    cli::RunOptions options = inDirectory(dir.path());
    options.outputUnread = true;
    options.sigpipeIgnored = ignored;
    auto result = cli::run(voxcat, args, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "voxcat: cannot write to standard output\n");
    // Comparing inside EXPECT_TRUE keeps thousands of binary bytes out of a failure message, which
    // gives the size instead.
    EXPECT_TRUE(dir.read("CUT.VOC") == header + blocks + terminator)
        << "CUT.VOC holds " << dir.read("CUT.VOC").size() << " bytes";
    expectCleanWalk(dir.path(), "CUT.VOC");
  }
}

TEST(VoxcatProgram, DosCallsSeenByTheHost) {
  if (!haveProgram("strace")) GTEST_SKIP() << "strace is not installed";
  // Sources whose blocks make the target a given size: header, one block, terminator.
  auto sourceFor = [](std::size_t targetSize) {
    // The 26 is the header, the 4 the block's type and length, and the 1 the terminator. A target
    // of 4096 bytes thus needs 4065 bytes of data, and as the joiner writes a header of the same
    // size, source and target have equal lengths.
    return header + block(2, patterned(targetSize - 26 - 4 - 1)) + terminator;
  };
  // The expected transfers show buffers of 4096 bytes on both sides. A target that fills its last
  // buffer exactly is not followed by an empty write, and a terminator in the last byte of a
  // buffer ends the source without another read. With 4097 bytes the terminator alone makes the
  // second transfer. Without a terminator, a source of 8192 bytes needs a third read, which
  // returns 0, to find its end.
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::vector<std::string> args;
    std::size_t targetSize;
    std::vector<Transfer> writes;
    std::vector<Transfer> sourceReads;  // of A.VOC
  } cases[] = {
      {"a target of 34 bytes", {}, {"/TOUT", "/S10"}, 34, {{34, 34}}, {}},
      {"a target of 4096 bytes",
       {{"A.VOC", sourceFor(4096)}},
       {"/TOUT", "a"},
       4096,
       {{4096, 4096}},
       {{4096, 4096}}},
      {"a target of 4096 x 3 bytes",
       {{"A.VOC", sourceFor(3 * 4096)}},
       {"/TOUT", "a"},
       3 * 4096,
       {{4096, 4096}, {4096, 4096}, {4096, 4096}},
       {{4096, 4096}, {4096, 4096}, {4096, 4096}}},
      {"a target of 4097 bytes",
       {{"A.VOC", sourceFor(4097)}},
       {"/TOUT", "a"},
       4097,
       {{4096, 4096}, {1, 1}},
       {{4096, 4096}, {4096, 1}}},
      {"a source of 4096 x 2 bytes without a terminator",
       {{"A.VOC", (header + block(2, patterned(2 * 4096 - 30))).substr(0, 2 * 4096)}},
       {"/TOUT", "a", "/M1"},
       2 * 4096 + 6 + 1,
       {{4096, 4096}, {4096, 4096}, {7, 7}},
       {{4096, 4096}, {4096, 4096}, {4096, 0}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::TempDir dir;
    for (const auto& [name, content] : c.files) dir.write(name, content);
    auto traced = runTraced(dir, c.args);
    ASSERT_EQ(traced.result.status, 0) << traced.result.out << traced.result.err;
    EXPECT_EQ(fs::file_size(dir / "OUT.VOC"), c.targetSize);
    EXPECT_EQ(transfersOn(traced.log, "write", "OUT.VOC"), c.writes) << traced.log;
    EXPECT_EQ(transfersOn(traced.log, "read", "A.VOC"), c.sourceReads) << traced.log;
    // The target is only ever written; nothing is read back to complete it.
    EXPECT_TRUE(transfersOn(traced.log, "read", "OUT.VOC").empty());
  }
}

TEST(VoxcatProgram, ShortWritesReportADiskFullAndTheRunGoesOn) {
  // Over 8192 bytes in all: three flushes, of which the second and the final one fall short
  // of a 5000-byte limit, and the items between them are still taken up.
  cli::TempDir dir;
  dir.write("A.VOC", header + block(2, patterned(12000)) + terminator);
  dir.write("B.VOC", fileA);
  cli::RunOptions options = inDirectory(dir.path());
  // The target would be 26 + 12004 + 6 + 12 + 1 = 12049 bytes, flushed as 4096, 4096 and 3857. The
  // limit lets the first flush through whole and 904 bytes of the second; nothing of the third
  // fits.
  options.fileSizeLimit = 5000;
  auto result = cli::run(voxcat, {"/TOUT", "a", "/M5", "b"}, options);
  EXPECT_EQ(result.out, banner + "A\nDisk full.\n/M5\nB\nDisk full.\n");
  EXPECT_EQ(result.status, 1);
  std::string whole = header + block(2, patterned(12000)) + marker(5) + voiceA + terminator;
  // What did fit must be the unbroken start of the full target: the later items neither overwrite
  // it nor leave a gap.
  EXPECT_EQ(dir.read("OUT.VOC"), whole.substr(0, 5000));
}

TEST(VoxcatProgram, FailingWritesSkipTheLaterItemsAndTheFinalFlushIsTried) {
  // The kernel refuses what the joiner writes to this file: a real failing write.
  const char* refusing = "/proc/self/oom_score_adj";
  if (!fs::exists(refusing)) GTEST_SKIP() << refusing << " is not there";
  // In the first case everything fits in one buffer, so all items are echoed before the single
  // write fails. In the second, BIG fills the buffer while it is copied: the copy stops at the
  // first failure, /M5 and a are not even echoed, and the second message comes from the final
  // flush. Had the copy gone on, its 9037 bytes would have brought another flush and a third
  // message.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {"only the final flush",
       {"/TOUT", "/S10", "a", "/M5"},
       "/S10\nA\n/M5\nError in writing target file.\n"},
      {"a flush while copying",
       {"/TOUT", "/S10", "big", "/M5", "a"},
       "/S10\nBIG\nError in writing target file.\nError in writing target file.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    cli::TempDir dir;
    dir.write("A.VOC", fileA);
    dir.write("BIG.VOC", header + block(2, patterned(9000)) + terminator);
    // The joiner opens its target through this link, so the name passes as an ordinary OUT.VOC
    // while the writes reach the kernel's file.
    fs::create_symlink(refusing, dir / "OUT.VOC");
    auto result = cli::run(voxcat, c.args, inDirectory(dir.path()));
    EXPECT_EQ(result.out, banner + c.out);
    EXPECT_EQ(result.status, 1);
  }
}

TEST(VoxcatProgram, ADirectoryAsASourceIsAReadErrorForEveryRequest) {
  cli::TempDir dir;
  // A directory can be opened for reading on Linux, but reads from it fail. The run therefore gets
  // past the open error of a missing source and into the reading of the header.
  fs::create_directory(dir / "DIR.VOC");
  dir.write("A.VOC", fileA);
  auto result = cli::run(voxcat, {"/TOUT", "/M1", "dir", "a", "/M2"}, inDirectory(dir.path()));
  // 26 requests for the header and one for the first type byte, each a failing read.
  std::string errors;
  for (int i = 0; i < 27; ++i) errors += "Error in reading source file.\n";
  // The failed reads end only this item: it adds no bytes to the target, and the source and marker
  // after it are still joined.
  EXPECT_EQ(result.out, banner + "/M1\nDIR\n" + errors + "A\n/M2\n");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.read("OUT.VOC"), header + marker(1) + voiceA + marker(2) + terminator);
}

// The sample bytes of a voice file's voice blocks, in order: what a player plays.
std::string samplesOf(const std::string& file) {
  std::string samples;
  std::size_t pos = vox::headerSize;
  // The walk ends at the terminator's zero type byte, or when fewer than the four bytes of a
  // block's type and length are left.
  while (pos + 4 <= file.size() && file[pos] != 0) {
    auto type = static_cast<unsigned char>(file[pos]);
    auto u = [&](std::size_t i) { return static_cast<std::uint8_t>(file[pos + i]); };
    std::size_t length = vox::blockLength(u(1), u(2), u(3));
    std::size_t body = pos + 4;
    // The first two bytes of a type 1 body describe the sound, as 83 00 does in voiceA, so the
    // samples start after them. A type 2 block continues with samples at once, and other types,
    // silence included, add nothing here.
    if (type == 1) samples += file.substr(body + 2, length - 2);
    if (type == 2) samples += file.substr(body, length);
    pos = body + length;
  }
  return samples;
}

TEST(VoxcatProgram, PeersDecodeTheJoinedSamples) {
  if (!haveProgram("sox") || !haveProgram("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg is not installed";
  cli::TempDir dir;
  auto sox = [&](const std::vector<std::string>& args) {
    auto r = cli::run("sox", args, inDirectory(dir.path()));
    // ASSERT leaves only this lambda, not the test, so after a failed sox run the test goes on to
    // the next step with the failure recorded.
    ASSERT_EQ(r.status, 0) << "sox failed: " << r.err;
  };
  // At 8000 samples a second, 0.3 and 0.7 seconds give about 2400 and 5600 samples of one byte
  // each, which the lower limits checked below allow for.
  sox({"-n", "-r", "8000", "-b", "8", "-e", "unsigned", "-c", "1", "A.VOC", "synth", "0.3", "sine", "440"});
  sox({"-n", "-r", "8000", "-b", "8", "-e", "unsigned", "-c", "1", "B.VOC", "synth", "0.7", "square", "300"});
  std::string a = dir.read("A.VOC"), b = dir.read("B.VOC");
  // The first 19 bytes of the header are the identification text, which differs between sox's
  // files and the joiner's.
  std::string peerIdentification = a.substr(0, 19);
  std::string expected = samplesOf(a) + samplesOf(b);
  // The limits keep the comparisons from passing on empty data, should samplesOf find no voice
  // blocks in what sox wrote.
  ASSERT_GT(samplesOf(a).size(), 2000u);
  ASSERT_GT(samplesOf(b).size(), 5000u);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    // sox's output is compared only for the plain join. ffmpeg's is compared for both, against the
    // same expected samples, so the silence block must add no bytes to it.
    bool soxToo;
  } cases[] = {
      {"joined plainly", {"/TPLAIN", "a", "b"}, true},
      {"with silence between", {"/TGAP", "a", "/S10", "b"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto result = cli::run(voxcat, c.args, inDirectory(dir.path()));
    ASSERT_EQ(result.status, 0) << result.out;
    std::string target = c.args[0].substr(2) + ".VOC";
    expectCleanWalk(dir.path(), target);
    std::string joined = dir.read(target);
    // The decoders are given a copy under the identification that sox itself writes, so that they
    // recognise the file; everything from byte 19 on is the joiner's own output.
    dir.write("peer.voc", peerIdentification + joined.substr(19));

    auto ffmpeg =
        cli::run("ffmpeg", {"-v", "error", "-y", "-i", "peer.voc", "-f", "u8", "-c:a", "pcm_u8", "ff.raw"},
                 inDirectory(dir.path()));
    ASSERT_EQ(ffmpeg.status, 0) << ffmpeg.err;
    // Both decoders write raw unsigned 8-bit samples without a header, so their output can be
    // compared byte for byte with the sources' blocks.
    EXPECT_TRUE(dir.read("ff.raw") == expected)
        << "ffmpeg decodes " << dir.read("ff.raw").size() << " bytes, the sources hold " << expected.size();
    if (c.soxToo) {
      sox({"peer.voc", "-t", "raw", "-e", "unsigned", "-b", "8", "sox.raw"});
      EXPECT_TRUE(dir.read("sox.raw") == expected)
          << "sox decodes " << dir.read("sox.raw").size() << " bytes, the sources hold " << expected.size();
    }
  }
}

}  // namespace
