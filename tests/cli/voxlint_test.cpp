// Whole-program tests of voxlint: the built binary on small files, whole stdout and exit status.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/data/voice_file.h"

namespace fs = std::filesystem;
using namespace fixtures;

namespace {

// Each expected stdout starts with this text, even when no voice file is opened. The blank line
// after it belongs to the banner.
const std::string banner = "Resonant Voice File Format Checker  Version 1.10\n\n";
const std::string usage = "Usage: VOXLINT voice-filename\n\n";
// The version line comes before the walk. Each block line opens with its own newline, so a blank
// line appears between this line and the first block.
const std::string version110 = "Version   : 1.10\n";

// The label column, outside and inside a loop.
const std::string terminatorLabel = "Terminator Blk      ";
// Labels are padded to 20 columns, because the block's fields follow directly. The inner forms
// spend two of those columns on the indent and pad the name to 18, so the fields stay in the same
// column inside a loop.
const std::string newVoiceLabel = "New Voice Blk       ";
const std::string continueLabel = "Continue Voice Blk  ";
const std::string silenceLabel = "Silence Blk         ";
const std::string markerLabel = "Marker Blk          ";
const std::string asciiLabel = "ASCII Blk           ";
const std::string repeatBeginLabel = "Repeat Begin        ";
const std::string repeatEndLabel = "Repeat End          ";
const std::string innerNewVoiceLabel = "  New Voice Blk     ";
const std::string innerSilenceLabel = "  Silence Blk       ";
const std::string innerMarkerLabel = "  Marker Blk        ";
const std::string innerRepeatBeginLabel = "  Repeat Begin      ";
const std::string innerTerminatorLabel = "  Terminator Blk    ";

// The terminator's line when it is the last byte of the file.
std::string endLine(const std::string& offset) {
  // Block lines start with a newline instead of ending with one, and only the terminator adds a
  // closing newline. A terminator has no length field, so seven spaces fill the place where other
  // lines have a space, five hex digits and a space.
  return "\n" + offset + "  Type = 00       " + terminatorLabel + "\n";
}

// Running inside the temporary directory lets a test pass a short relative name. The "Voice file:"
// line repeats the name as given, so the expected text does not depend on where that directory
// lies.
cli::RunOptions inDirectory(const fs::path& directory) {
  cli::RunOptions options;
  options.workingDirectory = directory;
  return options;
}

// One voice file and the result of walking it. expectWalk puts the banner and the name line in
// front, so a case spells out only what depends on the file's bytes.
struct WalkCase {
  const char* name;
  std::string file;
  std::string walk;  // everything printed after the "Voice file:" line
  // 0 for a walk without findings, 1 for a file that was opened but is faulty. An open loop at the
  // terminator still counts as 0.
  int status;
};

// The 26-byte header that most cases build on. Its first block therefore starts at offset 1Ah,
// shown as 0000:001A. Other constants below are built from this one, so it must stay defined
// before them.
const std::string good = header();

// Offsets print as the high and low 16 bits of the file position, and the next block lies 4 bytes
// plus the data further on. In the chunk boundary case 40000 samples and 2 field bytes give length
// 9C42h, so the marker stands at 1Ah + 4 + 9C42h = 9C60h. Its 6 bytes put the terminator at 9C66h.
// When a file is changed, each later offset in its text must be worked out again.
std::vector<WalkCase> walkCases() {
  // A file that is too small is still checked for its ID, so the short file gets both messages,
  // while the empty file prints nothing after its name. Sizes around 32768 put a block's end just
  // before, on and after the edge of the first chunk. For silences, constant 38h (56) gives
  // 1000000 / 200 = 5000 per second, so 5000 units are 1.00 sec; constant 0 gives a rounded 4000,
  // so FFFFh units are 16.38 sec.
  return {
      {"smallest good file", good + terminator(), version110 + endLine("0000:001A"), 0},
      {"header only, 26 bytes", good, "File size too small.\n" + version110, 1},
      {"empty file", "", "", 1},
      {"short file whose check word reads as zeros", good.substr(0, 10),
       "File size too small.\nInvalid Voice file ID.\n", 1},
      {"check word of another version", headerWithCheck(0x010A, 0x1128) + terminator(),
       "Invalid Voice file ID.\n", 1},
      {"magic is not compared", "Xesonant Voice Filx\x1A" + good.substr(20) + terminator(),
       version110 + endLine("0000:001A"), 0},
      {"other versions print major and two-digit minor", header(26, 0x0105) + terminator(),
       "Version   : 1.05\n" + endLine("0000:001A"), 0},
      {"version 2.20", header(26, 0x0214) + terminator(), "Version   : 2.20\n" + endLine("0000:001A"), 0},
      {"data offset 30", header(30) + "\x01\x02\x03\x04" + terminator(), version110 + endLine("0000:001E"),
       0},
      {"data offset past the end of a short file", header(30) + std::string(2, '\0'),
       version110 + "\n0000:001E  End of file without block type 0.\n", 1},
      {"data offset beyond the first chunk", header(40000) + std::string(40000 - 26, '\x55') + terminator(),
       version110 + endLine("0000:9C40"), 0},
      {"data offset beyond the end of the file", header(0xFFFF) + std::string(40000, '\x07'),
       version110 + "\n0000:FFFF  End of file without block type 0.\n", 1},
      {"data offset 0 walks the header as a block", header(0) + terminator(),
       version110 + "\n0000:0000  Type = 52 6F7365 Unknown block type.\n", 1},
      {"voice block across the chunk boundary",
       good + newVoice(0xA5, 0, 40000) + marker(0x1234) + terminator(),
       version110 + "\n0000:001A  Type = 01 09C42 " + newVoiceLabel + "SR=11000  PACK=0" +
           "\n0000:9C60  Type = 04 00002 " + markerLabel + "MARKER=1234" + endLine("0000:9C66"),
       0},
      {"offsets above 64 KB", good + continueVoice(0x10000) + terminator(),
       version110 + "\n0000:001A  Type = 02 10000 " + continueLabel + endLine("0001:001E"), 0},
      {"length of 100000h prints six digits", good + continueVoice(0x100000) + terminator(),
       version110 + "\n0000:001A  Type = 02 100000 " + continueLabel + endLine("0010:001E"), 0},
      {"file of exactly 32768 bytes", good + continueVoice(32768 - 26 - 4 - 1) + terminator(),
       version110 + "\n0000:001A  Type = 02 07FE1 " + continueLabel + endLine("0000:7FFF"), 0},
      {"voice block ending at the end of the file", good + newVoice(0x9C, 0, 20),
       version110 + "\n0000:001A  Type = 01 00016 " + newVoiceLabel + "SR=10000  PACK=0" +
           "\n0000:0034  End of file without block type 0.\n",
       1},
      {"voice block ending at the end of the first chunk",
       good + continueVoice(32768 - 26 - 4) + terminator(),
       version110 + "\n0000:001A  Type = 02 07FE2 " + continueLabel + endLine("0000:8000"), 0},
      {"no terminator after a complete block", good + marker(7),
       version110 + "\n0000:001A  Type = 04 00002 " + markerLabel + "MARKER=0007" +
           "\n0000:0020  End of file without block type 0.\n",
       1},
      {"unknown type 08", good + block(8, 3, "abc") + terminator(),
       version110 + "\n0000:001A  Type = 08 00003 Unknown block type.\n", 1},
      {"unknown type FF", good + block(0xFF, 0xABCDEF),
       version110 + "\n0000:001A  Type = FF ABCDEF Unknown block type.\n", 1},
      {"bytes after the terminator", good + terminator() + "x",
       version110 + "\n0000:001A  Type = 00       " + terminatorLabel + "Not EOF\n", 1},
      {"pack byte and a six-digit rate", good + newVoice(0xF6, 255, 3) + terminator(),
       version110 + "\n0000:001A  Type = 01 00005 " + newVoiceLabel + "SR=100000  PACK=255" +
           endLine("0000:0023"),
       0},
      {"silences", good + silence(5000, 0x38) + silence(0, 0x38) + silence(0xFFFF, 0) + terminator(),
       version110 + "\n0000:001A  Type = 03 00003 " + silenceLabel + "1.00 sec" +
           "\n0000:0021  Type = 03 00003 " + silenceLabel + "0.00 sec" + "\n0000:0028  Type = 03 00003 " +
           silenceLabel + "16.38 sec" + endLine("0000:002F"),
       0},
      {"repeat counts",
       good + repeatBegin(0) + repeatEnd() + repeatBegin(40000) + repeatEnd() + repeatBegin(0xFFFF) +
           repeatEnd() + terminator(),
       version110 + "\n0000:001A  Type = 06 00002 " + repeatBeginLabel + "Repeat for=0    " +
           "\n0000:0020  Type = 07 00000 " + repeatEndLabel + "\n0000:0024  Type = 06 00002 " +
           repeatBeginLabel + "Repeat for=40000" + "\n0000:002A  Type = 07 00000 " + repeatEndLabel +
           "\n0000:002E  Type = 06 00002 " + repeatBeginLabel + "Repeat non-stop" +
           "\n0000:0034  Type = 07 00000 " + repeatEndLabel + endLine("0000:0038"),
       0},
      {"nested loop and an end without a begin",
       good + repeatBegin(1) + repeatBegin(2) + marker(1) + repeatEnd() + repeatEnd() + terminator(),
       version110 + "\n0000:001A  Type = 06 00002 " + repeatBeginLabel + "Repeat for=1    " +
           "\n0000:0020  Type = 06 00002 " + innerRepeatBeginLabel + "Repeat for=2    *** Nested Loop ***" +
           "\n0000:0026  Type = 04 00002 " + innerMarkerLabel + "MARKER=0001" +
           "\n0000:002C  Type = 07 00000 " + repeatEndLabel + "\n0000:0030  Type = 07 00000 " +
           repeatEndLabel + "*** Without Repeat Begin ***" + endLine("0000:0034"),
       1},
      {"a nested loop is a finding by itself",
       good + repeatBegin(1) + repeatBegin(2) + marker(1) + repeatEnd() + terminator(),
       version110 + "\n0000:001A  Type = 06 00002 " + repeatBeginLabel + "Repeat for=1    " +
           "\n0000:0020  Type = 06 00002 " + innerRepeatBeginLabel + "Repeat for=2    *** Nested Loop ***" +
           "\n0000:0026  Type = 04 00002 " + innerMarkerLabel + "MARKER=0001" +
           "\n0000:002C  Type = 07 00000 " + repeatEndLabel + endLine("0000:0030"),
       1},
      {"an end without a loop leaves the labels outside", good + repeatEnd() + marker(2) + terminator(),
       version110 + "\n0000:001A  Type = 07 00000 " + repeatEndLabel + "*** Without Repeat Begin ***" +
           "\n0000:001E  Type = 04 00002 " + markerLabel + "MARKER=0002" + endLine("0000:0024"),
       1},
      {"terminator inside a loop never closed", good + repeatBegin(3) + terminator(),
       version110 + "\n0000:001A  Type = 06 00002 " + repeatBeginLabel + "Repeat for=3    " +
           "\n0000:0020  Type = 00       " + innerTerminatorLabel + "\n",
       0},
      {"empty continue block", good + continueVoice(0) + terminator(),
       version110 + "\n0000:001A  Type = 02 00000 " + continueLabel + endLine("0000:001E"), 0},
      {"text abc", good + ascii("abc") + terminator(),
       version110 + "\n0000:001A  Type = 05 00004 " + asciiLabel + "abc" + endLine("0000:0022"), 0},
      {"text with control characters", good + ascii("a\tb\x01\r\n") + terminator(),
       version110 + "\n0000:001A  Type = 05 00007 " + asciiLabel + "a\tb\x01\r\n" + endLine("0000:0025"), 0},
      {"fields, not the length, find the next block",
       good + block(4, 9, le16(0xBEEF)) + block(5, 1, std::string("hi\0", 3)) + terminator(),
       version110 + "\n0000:001A  Type = 04 00009 " + markerLabel + "MARKER=BEEF" +
           "\n0000:0020  Type = 05 00001 " + asciiLabel + "hi" + endLine("0000:0027"),
       0},
      {"voice block of length 0", good + block(1, 0, std::string("\xA5\x00", 2)) + terminator(),
       version110 + "\n0000:001A  Type = 01 00000 " + newVoiceLabel +
           "SR=11000  PACK=0\nBlk size too large.\n",
       1},
      {"voice block of length 1", good + block(1, 1, std::string("\xA5\x00", 2)) + terminator(),
       version110 + "\n0000:001A  Type = 01 00001 " + newVoiceLabel +
           "SR=11000  PACK=0\nBlk size too large.\n",
       1},
  };
}

// The file ends in each region of a block. Bytes the file does not hold read as 0.
std::vector<WalkCase> truncatedCases() {
  // The block that is cut short directly follows the header in these cases, so they share the
  // version line and the offset 1Ah.
  const std::string start = version110 + "\n0000:001A  ";
  // The zeros read for absent bytes show up in the fields. A lone type byte 01 gives length 0 and
  // time constant 0, hence 1000000 / 256 = 3906, rounded to SR=4000. The silence keeps its count
  // of 5000 but loses its constant, so it shows 5000 / 4000 = 1.25 sec. Only missing samples add
  // "Blk size too large."; a file that ends within fixed fields stops without a message or a
  // newline, but still with status 1.
  return {
      {"after the type byte", good + "\x01", start + "Type = 01 00000 " + newVoiceLabel + "SR=4000   PACK=0",
       1},
      {"inside the length", good + "\x04\x02", start + "Type = 04 00002 " + markerLabel + "MARKER=0000", 1},
      {"inside the fields of a voice block", good + block(1, 16, "\xA5"),
       start + "Type = 01 00010 " + newVoiceLabel + "SR=11000  PACK=0", 1},
      {"inside the samples of a voice block", good + block(1, 16, "\xA5\x01" + samples(3)),
       start + "Type = 01 00010 " + newVoiceLabel + "SR=11000  PACK=1\nBlk size too large.\n", 1},
      {"inside the samples beyond the first chunk", good + block(2, 0xFFFFFF, samples(50000)),
       start + "Type = 02 FFFFFF " + continueLabel + "\nBlk size too large.\n", 1},
      {"inside a silence", good + block(3, 3, le16(5000)),
       start + "Type = 03 00003 " + silenceLabel + "1.25 sec", 1},
      {"inside a marker", good + block(4, 2, "\x34"),
       start + "Type = 04 00002 " + markerLabel + "MARKER=0034", 1},
      {"inside the text", good + block(5, 9, "ab"),
       start + "Type = 05 00009 " + asciiLabel + "abUnexpected end of file.\n", 1},
      {"inside a repeat count", good + block(6, 2, "\x03"),
       start + "Type = 06 00002 " + repeatBeginLabel + "Repeat for=3    ", 1},
  };
}

// A file made by the joiner from a repeat start of 3, one voice block, one second of silence
// and a repeat end.
WalkCase joinedExample() {
  // The offsets add up from 1Ah: 6 bytes of repeat begin lead to 20h, 4 + 2 + 8000 bytes of voice
  // block to 1F66h, 7 bytes of silence to 1F6Dh and 4 bytes of repeat end to 1F71h. The repeat end
  // is labelled in the outer column, because it has already closed the loop when its label is
  // printed.
  return {
      "joined file",
      good + repeatBegin(3) + newVoice(0xA5, 0, 0x1F40) + silence(5000, 0x38) + repeatEnd() + terminator(),
      version110 + "\n0000:001A  Type = 06 00002 " + repeatBeginLabel + "Repeat for=3    " +
          "\n0000:0020  Type = 01 01F42 " + innerNewVoiceLabel + "SR=11000  PACK=0" +
          "\n0000:1F66  Type = 03 00003 " + innerSilenceLabel + "1.00 sec" + "\n0000:1F6D  Type = 07 00000 " +
          repeatEndLabel + endLine("0000:1F71"),
      0};
}

// Runs one case in a fresh directory and compares stdout as a whole, so a stray or missing byte
// fails it. The checks are EXPECTs, so one bad case does not keep the later ones from running.
void expectWalk(const WalkCase& c) {
  // Adds the case name to a failure message, since the cases in a table all fail at the same
  // source lines.
  SCOPED_TRACE(c.name);
  cli::TempDir dir;
  dir.write("t.voc", c.file);
  auto result = cli::run(VOXLINT_PATH, {"t.voc"}, inDirectory(dir.path()));
  // The file is passed in lower case, but the name line shows it in upper case.
  EXPECT_EQ(result.out, banner + "Voice file: T.VOC\n" + c.walk);
  EXPECT_EQ(result.status, c.status);
  // Findings about the voice file belong on stdout, so stderr stays empty even when the status is
  // 1.
  EXPECT_EQ(result.err, "");
}

TEST(VoxlintWalk, ReportsEveryBlockAndFinding) {
  for (const auto& c : walkCases()) expectWalk(c);
}

TEST(VoxlintWalk, FileEndingInEachRegionOfABlock) {
  for (const auto& c : truncatedCases()) expectWalk(c);
}

TEST(VoxlintWalk, JoinedFileWithALoop) { expectWalk(joinedExample()); }

// The name rule and the DOS names: the line printed and the file actually opened.
struct NameCase {
  const char* argument;
  const char* workingSubdirectory;  // where voxlint runs, inside the temporary directory
  const char* fileOnDisk;           // the one voice file there, relative to the temporary directory
  const char* shownName;
  // Rows without a dotted folder leave this out, and the null default means that no decoy is
  // written.
  const char* decoy = nullptr;  // another voice file, where a dot in a folder would lead
};

// The file that a run must walk, and a decoy that differs from it in its marker.
const std::string namedFile = good + marker(0x4D4D) + terminator();
// Only the marker value tells the two files apart. A run that opened the decoy would print
// MARKER=4444 where walkOfNamedFile expects 4D4D.
const std::string decoyFile = good + marker(0x4444) + terminator();

// Ties the shown name to the contents: the marker line proves which file was opened. The marker
// block takes 6 bytes from 1Ah, so the terminator is at 20h.
std::string walkOfNamedFile(const std::string& shownName) {
  return banner + "Voice file: " + shownName + "\n" + version110 + "\n0000:001A  Type = 04 00002 " +
         markerLabel + "MARKER=4D4D" + endLine("0000:0020");
}

TEST(VoxlintNames, ForcesTheExtensionAndFindsTheFile) {
  // The extension is replaced only after a dot in the last part of the name, and both slashes
  // separate parts. For A.B\C.D\E.F the result is A.B\C.D\E.VOC; cutting at the dot of C.D instead
  // would give A.B\C.VOC, which is the decoy. The shown name is in upper case with its separators
  // kept, while the file on disk may be spelled in another mix of cases and must still be found.
  const NameCase cases[] = {
      {"DEMO", "", "DEMO.VOC", "DEMO.VOC"},
      {"DEMO.WAV", "", "DEMO.VOC", "DEMO.VOC"},
      {"DEMO.", "", "DEMO.VOC", "DEMO.VOC"},
      {"demo.wav", "", "demo.voc", "DEMO.VOC"},
      {"..\\DEMO", "sub", "DEMO.VOC", "..\\DEMO.VOC"},
      {"A.B\\C.D\\E.F", "", "A.B/C.D/E.VOC", "A.B\\C.D\\E.VOC", "A.B/C.VOC"},
      {"sounds/demo.wav", "", "sounds/demo.voc", "SOUNDS/DEMO.VOC"},
      {"Sounds/Demo.Wav", "", "sounds/Demo.Voc", "SOUNDS/DEMO.VOC"},
      {"../demo.voc", "sub", "demo.voc", "../DEMO.VOC"},
      {"a.b/c.d/e.f", "", "a.b/c.d/e.voc", "A.B/C.D/E.VOC", "a.b/c.voc"},
      {"a.b\\c.d/e.f", "", "a.b/c.d/E.Voc", "A.B\\C.D/E.VOC", "a.b/c.voc"},
      {"./x.y/a.voc", "", "x.y/a.voc", "./X.Y/A.VOC", "x.voc"},
      {"..\\snd.old\\a", "sub", "snd.old/a.voc", "..\\SND.OLD\\A.VOC", "snd.voc"},
      {".\\x.y/z.w\\a.b", "", "x.y/z.w/a.voc", ".\\X.Y/Z.W\\A.VOC", "x.voc"},
      {"sounds\\Demo", "", "SOUNDS/demo.VOC", "SOUNDS\\DEMO.VOC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    cli::TempDir dir;
    // Made for each case, because the rows that start with ".." run from inside it.
    fs::create_directories(dir / "sub");
    // A decoy needs no folder of its own: it lies in the temporary directory or in a folder above
    // the named file, which this call has already made.
    fs::create_directories((dir / c.fileOnDisk).parent_path());
    dir.write(c.fileOnDisk, namedFile);
    if (c.decoy) dir.write(c.decoy, decoyFile);
    // An empty subdirectory joins to the temporary directory itself.
    auto result = cli::run(VOXLINT_PATH, {c.argument}, inDirectory(dir / c.workingSubdirectory));
    EXPECT_EQ(result.out, walkOfNamedFile(c.shownName));
    EXPECT_EQ(result.status, 0);
  }
}

// Absolute names as a shell hands them over, through a dotted folder, with each separator.
TEST(VoxlintNames, AbsoluteNamesThroughDottedFolders) {
  cli::TempDir dir;
  fs::create_directories(dir / "old.sounds");
  dir.write("old.sounds/a.voc", namedFile);
  dir.write("old.voc", decoyFile);  // where a search from the first separator would lead
  const std::string slashes = (dir / "old.sounds" / "a.voc").string();
  // Takes the name by value and returns the changed copy, so the slash form stays usable for the
  // other entries. Replacement starts at the given position, which allows a name with mixed
  // separators.
  auto withBackslashes = [](std::string name, std::size_t from) {
    for (std::size_t i = from; i < name.size(); ++i)
      if (name[i] == '/') name[i] = '\\';
    return name;
  };
  // All slashes, all backslashes, and a mix in which only the part from /old.sounds onwards uses
  // backslashes.
  const std::string names[] = {slashes, withBackslashes(slashes, 0),
                               withBackslashes(slashes, slashes.find("/old.sounds"))};
  for (const auto& name : names) {
    SCOPED_TRACE(name);
    // Drops the four characters of ".voc" and adds the forced extension, then the loop below
    // raises the whole path, folders included, to upper case.
    std::string shown = name.substr(0, name.size() - 4) + ".VOC";
    // The cast to unsigned char is needed because toupper has undefined behaviour for negative
    // values, which a plain char can hold for bytes above 7Fh.
    for (char& ch : shown) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    // No working directory is set, since an absolute name must not depend on one.
    auto result = cli::run(VOXLINT_PATH, {name});
    EXPECT_EQ(result.out, walkOfNamedFile(shown));
    EXPECT_EQ(result.status, 0);
  }
}

TEST(VoxlintNames, LongNamesAreNeitherCutNorRefused) {
  cli::TempDir dir;
  // Far longer than a DOS name, yet with its extension still within the 255 bytes that common file
  // systems allow for one name.
  const std::string stem(200, 'q');
  dir.write(stem + ".voc", good + terminator());
  // The argument ends in .txt while the file ends in .voc, so the long name also goes through the
  // extension rule.
  auto result = cli::run(VOXLINT_PATH, {stem + ".txt"}, inDirectory(dir.path()));
  EXPECT_EQ(result.out,
            banner + "Voice file: " + std::string(200, 'Q') + ".VOC\n" + version110 + endLine("0000:001A"));
  EXPECT_EQ(result.status, 0);
}

// Runs without a walk, and real faults of the host.
struct RunCase {
  const char* name;
  std::vector<std::string> args;
  std::string out;
  // 2 when there was nothing to walk, because the argument was missing or the file could not be
  // opened; 1 when the file opened but reading it failed.
  int status;
};

// The cases share one directory, which works because none of them changes it.
TEST(VoxlintRun, UsageOpenFailuresAndReadFailures) {
  cli::TempDir dir;
  dir.write("t.voc", good + terminator());
  // A POSIX system lets a directory be opened for reading and fails only at the read. That is why
  // this case expects "Read file error." and status 1 and not an open error.
  fs::create_directories(dir / "folder.voc");
  // The folder must exist, so that the dotted cases fail for the missing file and not for a
  // missing folder.
  fs::create_directories(dir / "x.y");
  dir.write("x.voc", good + terminator());  // where a dot in the folder would lead
  // The banner and the name line are printed before the file is opened, so failed opens show both.
  // An empty argument becomes the bare extension, .VOC.
  const RunCase cases[] = {
      {"no argument", {}, banner + usage, 2},
      {"only the first argument counts",
       {"t", "missing"},
       banner + "Voice file: T.VOC\n" + version110 + endLine("0000:001A"),
       0},
      {"missing file", {"missing.voc"}, banner + "Voice file: MISSING.VOC\nError in open file.\n", 2},
      {"missing directory", {"nodir/t.voc"}, banner + "Voice file: NODIR/T.VOC\nError in open file.\n", 2},
      {"empty name", {""}, banner + "Voice file: .VOC\nError in open file.\n", 2},
      {"missing file in a dotted folder",
       {"./x.y/missing.voc"},
       banner + "Voice file: ./X.Y/MISSING.VOC\nError in open file.\n",
       2},
      {"missing file in a dotted folder, DOS separator",
       {".\\x.y\\missing"},
       banner + "Voice file: .\\X.Y\\MISSING.VOC\nError in open file.\n",
       2},
      {"directory named like the voice file",
       {"folder"},
       banner + "Voice file: FOLDER.VOC\nRead file error.\n",
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = cli::run(VOXLINT_PATH, c.args, inDirectory(dir.path()));
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.status, c.status);
  }
}

// A walk whose text could not be written is not a clean walk.
TEST(VoxlintRun, UnwritableStandardOutputIsNoSuccess) {
  cli::TempDir dir;
  dir.write("t.voc", good + terminator());
  // Lost output turns the status of a good walk from 0 into 1, but a usage or open failure keeps
  // its 2.
  const struct {
    std::vector<std::string> args;
    int status;
  } runs[] = {{{"t"}, 1}, {{}, 2}, {{"missing"}, 2}};
  // Each way of losing stdout is combined with each run, as the short usage text must notice the
  // failure just as a walk does.
  for (const auto& output : cli::lostOutputs()) {
    for (const auto& r : runs) {
      SCOPED_TRACE(std::string(output.name) + " " + std::to_string(r.args.size()));
      cli::RunOptions options = inDirectory(dir.path());
      // The wrapper is what takes stdout away from the program; the arguments and the directory
      // stay those of an ordinary run.
      options.wrapper = output.wrapper;
      auto result = cli::run(VOXLINT_PATH, r.args, options);
      EXPECT_EQ(result.status, r.status);
      // The message goes to stderr, the one stream that can still be read here.
      EXPECT_EQ(result.err, "voxlint: cannot write to standard output\n");
    }
  }
  EXPECT_EQ(dir.read("t.voc"), good + terminator());
}

// A long walk through every kind of line, its expected text made with the printf formats that
// the block lines stand for: the hand conversions must give these bytes, also where a line
// falls across the output buffer's end.
struct LongWalk {
  std::string file;
  std::string text;  // everything printed, banner included
};

// Each result must stay below 128 characters: snprintf returns the length that the full text would
// have, and that number becomes the size of the string. Longer text, such as the notes of ASCII
// blocks, is therefore appended without passing through here.
std::string formatted(const char* format, auto... values) {
  char text[128];
  int n = std::snprintf(text, sizeof text, format, values...);
  return std::string(text, static_cast<std::size_t>(n));
}

// The rate shown for a time constant: 1000000 / (256 - constant), to the nearest thousand.
unsigned shownRate(std::uint8_t timeConstant) {
  // Adding 500 before the division by 1000 rounds to the nearest thousand. For constant 165:
  // 1000000 / 91 = 10989, plus 500 is 11489, which gives 11000. The divisor cannot be 0, since a
  // one-byte constant is at most 255.
  return (1000000u / (256u - timeConstant) + 500) / 1000 * 1000;
}

// Builds the file and its expected text side by side, so offsets and lengths come from the real
// block bytes. The pattern depends only on the counter, which makes each run the same.
LongWalk longWalk() {
  std::string blocks;
  std::string text = banner + "Voice file: T.VOC\n" + version110;
  // The first block follows the 26 bytes of the header.
  std::uint32_t offset = 26;
  bool inLoop = false;
  // Appends one whole block and its line. The bytes must begin with the type byte and the three
  // length bytes, so the printed length is the size less 4. It reads inLoop at the time of the
  // call, which makes the order of add and the changes of inLoop matter below.
  auto add = [&](const std::string& bytes, const char* label, const std::string& fields) {
    // Five hex digits are a minimum width: a larger length would widen the field, as the six-digit
    // cases above show.
    text += formatted("\n%04X:%04X  Type = %02X %05lX ", offset >> 16, offset & 0xFFFF,
                      static_cast<unsigned char>(bytes[0]), static_cast<unsigned long>(bytes.size() - 4));
    text += formatted(inLoop ? "  %-18s" : "%-20s", label) + fields;
    blocks += bytes;
    // Moved only after the line has been made, since a line shows where its own block starts.
    offset += static_cast<std::uint32_t>(bytes.size());
  };
  for (std::uint32_t i = 0; i < 60000; ++i) {
    // Wraps to one byte, so i = 7 gives 259 - 256 = 3. This varies the rates without random input.
    auto timeConstant = static_cast<std::uint8_t>(i * 37);
    unsigned rate = shownRate(timeConstant);
    // Wraps to 16 bits, so i = 2 gives 81006 - 65536 = 15470. The unsigned product stays below
    // 2^32 for the whole loop.
    auto word = static_cast<std::uint16_t>(i * 40503u);
    // A remainder of 6 has no case and adds no block, as do some passes with 5 and 7.
    switch (i % 8) {
      case 0:
        add(newVoice(timeConstant, static_cast<std::uint8_t>(i), i % 300), "New Voice Blk",
            formatted("SR=%-5d  PACK=%d", rate, static_cast<int>(static_cast<std::uint8_t>(i))));
        break;
      case 1: add(continueVoice(i % 1000), "Continue Voice Blk", ""); break;
      case 2:
        // The word counts samples at the rounded rate. For i = 2 the constant is 74, the rate 5000
        // and the text 15470 / 5000 = 3.09 sec.
        add(silence(word, timeConstant), "Silence Blk",
            formatted("%1.2f sec", static_cast<double>(word) / rate));
        break;
      case 3: add(marker(word), "Marker Blk", formatted("MARKER=%04X", word)); break;
      case 4: {
        // Between 0 and 69 characters, so empty notes occur too. The character runs from '!' to
        // 'z' and is printable, which keeps line breaks out of the expected text.
        std::string note(i % 70, static_cast<char>('!' + i % 90));
        add(ascii(note), "ASCII Blk", note);
        break;
      }
      case 5:
        // A begin is added only outside a loop, because a nested one would be a finding and turn
        // the expected status 0 into 1.
        if (!inLoop) {
          add(repeatBegin(word), "Repeat Begin",
              word == 0xFFFF ? std::string("Repeat non-stop") : formatted("Repeat for=%-5d", word));
          // Set after add, since the begin line itself stands in the outer column.
          inLoop = true;
        }
        break;
      case 7:
        // Closing only when i is also a multiple of 3 keeps a loop open over several blocks. The
        // first opens at i = 5, passes i = 7 and closes at i = 15; the next opens at 21. The block
        // labels thus appear in both columns.
        if (inLoop && i % 3 == 0) {
          // Cleared before add, so that the end line is back in the outer column.
          inLoop = false;
          add(repeatEnd(), "Repeat End", "");
        }
        break;
    }
  }
  text += formatted("\n%04X:%04X  Type = 00       ", offset >> 16, offset & 0xFFFF);
  // The last loop opens at i = 59997 and is never closed, so the terminator gets the indented
  // label. An unclosed loop is no finding, and the run still ends with 0.
  text += formatted(inLoop ? "  %-18s\n" : "%-20s\n", "Terminator Blk");
  return {good + blocks + terminator(), text};
}

TEST(VoxlintText, LongWalkIsThePrintfFormatsByteForByte) {
  const LongWalk walk = longWalk();
  // Keeps the test meaningful: if the generator were cut down below 2 MB, this would fail instead
  // of quietly testing less.
  ASSERT_GT(walk.text.size(), std::size_t{2} << 20);  // many times the output buffer
  cli::TempDir dir;
  dir.write("t.voc", walk.file);
  auto result = cli::run(VOXLINT_PATH, {"t.voc"}, inDirectory(dir.path()));
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.err, "");
  // Compared first and fatally, so that a length difference is reported as two numbers.
  ASSERT_EQ(result.out.size(), walk.text.size());
  EXPECT_TRUE(result.out == walk.text);  // not EQ: a diff of megabytes helps nobody
}

// Standard output that fails part-way (a file that may grow only so far): what got out is the
// walk's text up to there, and the run is no success.
TEST(VoxlintText, StandardOutputThatFailsPartWayGetsTheWalksFirstBytes) {
  const LongWalk walk = longWalk();
  cli::TempDir dir;
  dir.write("t.voc", walk.file);
  // The limits cover no output at all, a single byte, one byte to either side of 65536 and 65536
  // itself, and a point well inside the walk that is not a round size. All are smaller than the
  // text, so each run must hit its limit.
  for (long limit : {0L, 1L, 65535L, 65536L, 65537L, 1000003L}) {
    SCOPED_TRACE(limit);
    cli::RunOptions options = inDirectory(dir.path());
    // The shell opens walk.txt as stdout and takes the command as $0 and its arguments as $@. With
    // exec the program replaces the shell, so the status checked is its own.
    options.wrapper = {"sh", "-c", "exec \"$0\" \"$@\" >walk.txt"};
    options.fileSizeLimit = limit;
    auto result = cli::run(VOXLINT_PATH, {"t.voc"}, options);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "voxlint: cannot write to standard output\n");
    std::string got = dir.read("walk.txt");
    // Exactly the limit is expected: bytes that still fit must be written, even if a write is
    // accepted only in part. The size check also comes before the comparison, which uses this size
    // to cut the expected text.
    ASSERT_EQ(got.size(), static_cast<std::size_t>(limit));
    EXPECT_TRUE(got == walk.text.substr(0, got.size()));
  }
}

TEST(VoxlintRun, NeverWritesTheVoiceFile) {
  cli::TempDir dir;
  // A file with a finding, as the bytes after the terminator give status 1. It shows that a faulty
  // file is only reported on and keeps its contents, trailing bytes included.
  const std::string file = good + repeatBegin(2) + marker(1) + terminator() + "trailing";
  dir.write("t.voc", file);
  auto result = cli::run(VOXLINT_PATH, {"t.voc"}, inDirectory(dir.path()));
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(dir.read("t.voc"), file);
}

}  // namespace
