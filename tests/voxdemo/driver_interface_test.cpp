/*
 * Tests the loading of the PCMAUDIO.DRV image and the calls made into it. Each test starts from a
 * powered-on machine and an empty current directory, writes the driver files it needs and calls
 * loadDriver, whose result, printed line and memory block are then compared with literal values.
 * The image bytes are just data here: a far call picks its handler by the identification at offset
 * 3, so a ScriptedDriver object stands for the driver and logs the registers of each call. The
 * image block belongs to the caller, so tests that load more than once free it between loads.
 */
#include "voxdemo/driver_interface.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "common/driver_functions.h"
#include "host/console.h"
#include "host/far_call.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "tests/data/temp_dir.h"
#include "tests/voxdemo/scripted_driver_support.h"

namespace {

namespace fs = std::filesystem;
namespace fn = vox::driverFunction;

// The image block, 4096 bytes, in 16-byte paragraphs.
constexpr std::uint16_t driverImageParagraphs = 256;

// Runs each test in a fresh, empty current directory, with the output captured.
class DriverInterfaceTest : public ::testing::Test {
 protected:
  // The machine and the driver interface are global state shared by the tests, so both are reset
  // here and again in TearDown.
  void SetUp() override {
    host::powerOn();
    voxdemo::resetDriverInterface();
    voxdemo::setDriverFallbackDirectory(std::string{});
    // The lambda holds this fixture's pointer, so TearDown has to take the sink away before the
    // fixture dies. Text arriving on another route than standard output fails the test, but is
    // still appended to out_.
    host::setConsoleSink([this](host::ConsoleRoute route, std::string_view text) {
      EXPECT_EQ(route, host::ConsoleRoute::StandardOutput);
      out_ += text;
    });
  }
  void TearDown() override {
    host::setConsoleSink({});
    voxdemo::setDriverFallbackDirectory(std::nullopt);
    host::powerOn();
    voxdemo::resetDriverInterface();
  }

  static void writeFile(const fs::path& path, const std::string& bytes) { fixtures::writeFile(path, bytes); }

  // Must stay declared before dir_, which is a reference bound to this object's path during member
  // initialisation.
  fixtures::TempWorkingDir directory_;
  const fs::path& dir_ = directory_.path();
  std::string out_;
};

// One row of the load table: the file put in the directory, the name it is stored under, and what
// loadDriver must return and print.
struct LoadCase {
  const char* label;
  std::optional<std::string> file;  // nullopt: no driver file at all
  const char* fileName;
  int result;
  std::string output;
};

// A driver image: a jump at 0, the identification at 3, one byte, then the name.
std::string identifiedImage(const std::string& id, const std::string& name) {
  // With an eight-letter id the id fills offsets 3 to 10, the zero byte sits at 11 and the name
  // starts at 12. identifiedImage("PCMAUDIO", "x") is therefore 3 + 8 + 1 + 1 + 1 = 14 bytes long.
  return std::string("\xEB\x10\x90", 3) + id + std::string(1, '\0') + name + std::string(1, '\0');
}

// Raises one letter by one and leaves the rest of the image well formed: position 0 gives
// "QCMAUDIO", position 7 gives "PCMAUDIP". The position must be below 8.
std::string withIdentificationByteChanged(std::size_t position) {
  std::string id = "PCMAUDIO";
  id[position] = static_cast<char>(id[position] + 1);
  return identifiedImage(id, "Changed");
}

// Result 1 goes with the name line, result 0 with an error line. A file that cannot be opened and
// a file that is opened but fails the identification print different messages, and the table keeps
// the two apart.
TEST_F(DriverInterfaceTest, LoadDriverJudgesTheIdentificationAndPrintsTheName) {
  const std::string invalid = "Invalid voice driver file.\n";
  // The "anything else" row has other jump bytes and 0x7F at offset 11, so neither takes part in
  // the judgement, and its name ends at the zero byte although 300 more bytes follow. In the
  // "offset 0" row the eight bytes at offset 3 are "AUDIO" and three zeros, which do not match.
  // The short file holds just "PCMAU" at that place.
  std::vector<LoadCase> cases = {
      {"a good image", identifiedImage("PCMAUDIO", "Test Driver 1.10"), "PCMAUDIO.DRV", 1,
       "Driver Name   : Test Driver 1.10\n"},
      {"found through the DOS name rule", identifiedImage("PCMAUDIO", "x"), "pcmaudio.drv", 1,
       "Driver Name   : x\n"},
      {"an empty name", identifiedImage("PCMAUDIO", ""), "PCMAUDIO.DRV", 1, "Driver Name   : \n"},
      {"anything else in the image",
       std::string("\xFF\xFF\xFF", 3) + "PCMAUDIO" + "\x7F" + "N" + '\0' + std::string(300, '\xAA'),
       "PCMAUDIO.DRV", 1, "Driver Name   : N\n"},
      {"lower case identification", identifiedImage("pcmaudio", "x"), "PCMAUDIO.DRV", 0, invalid},
      {"mixed case identification", identifiedImage("PcmAudio", "x"), "PCMAUDIO.DRV", 0, invalid},
      {"identification at offset 0", "PCMAUDIO" + std::string(8, '\0'), "PCMAUDIO.DRV", 0, invalid},
      {"file shorter than the identification", std::string("\xEB\x10\x90PCMAU", 8), "PCMAUDIO.DRV", 0,
       invalid},
      {"empty file", std::string{}, "PCMAUDIO.DRV", 0, invalid},
      {"missing file", std::nullopt, "PCMAUDIO.DRV", 0, "Error in openning PCMAUDIO.DRV.\n"},
      {"a file of another name only", identifiedImage("PCMAUDIO", "x"), "PCMAUDIO.DR", 0,
       "Error in openning PCMAUDIO.DRV.\n"},
  };
  // One more row for each of the eight identification bytes, so a comparison that skipped any of
  // them would be caught.
  for (std::size_t i = 0; i < 8; ++i) {
    cases.push_back(
        {"one identification byte changed", withIdentificationByteChanged(i), "PCMAUDIO.DRV", 0, invalid});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Memory starts over for each row, because the paragraph count checked below must cover this
    // row's block alone.
    host::resetMemory();
    out_.clear();
    // Without this sweep the "missing file" row would still find the file of the row before it.
    for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
    if (c.file) writeFile(dir_ / c.fileName, *c.file);
    // The driver lives for one row, so its call log covers this one loadDriver call.
    voxtest::ScriptedDriver driver;
    EXPECT_EQ(voxdemo::loadDriver(), c.result);
    EXPECT_EQ(out_, c.output);
    EXPECT_TRUE(driver.calls().empty()) << "loadDriver must make no driver call";
    // The block is the caller's to free, whatever the outcome.
    ASSERT_FALSE(voxdemo::driverImage.isNull());
    // Offset 0 means that the segment alone names the block, which is what dosFree takes further
    // down.
    EXPECT_EQ(voxdemo::driverImage.offset, 0);
    // 256 paragraphs of 16 bytes are the 4096 bytes of the block. They stay in use after a failed
    // load too, so a caller that frees the block on success alone would leak it.
    EXPECT_EQ(host::paragraphsInUse(), driverImageParagraphs);
    EXPECT_EQ(host::lastAllocationRequest(), driverImageParagraphs);
    EXPECT_TRUE(host::dosFree(voxdemo::driverImage.segment));
  }
}

// The file is 6000 bytes long and the block 4096, so bytes 0 to 4095 must arrive and the other
// 1904 must be dropped without spilling into the memory behind.
TEST_F(DriverInterfaceTest, ImageIsReadIntoTheBlockAndCutAtItsSize) {
  std::string file = identifiedImage("PCMAUDIO", "Long");
  // The image made above is 17 bytes long and the rest becomes 0x5A. The two marks then set the
  // last byte that fits, 4095, apart from the first that does not, 4096.
  file.resize(6000, '\x5A');
  file[4095] = '\x11';
  file[4096] = '\x22';
  writeFile(dir_ / "PCMAUDIO.DRV", file);
  auto after = host::dosAllocate(16);  // lies right after the image block once that is taken
  ASSERT_TRUE(host::dosFree(after.segment));
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  const std::uint8_t* block = host::hostPointer(voxdemo::driverImage, voxdemo::driverImageBytes);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(block), 20), file.substr(0, 20));
  EXPECT_EQ(block[4095], 0x11);
  // Nothing past the block was written.
  host::FarPtr past{static_cast<std::uint16_t>(voxdemo::driverImage.segment + 256), 0};
  // The block's segment plus 256 paragraphs is the address 4096 bytes further on. A read that ran
  // over would show 0x22 here and 0x5A after it.
  for (std::uint16_t i = 0; i < 32; ++i) EXPECT_EQ(host::peekByte(past.plus(i)), 0) << "byte " << i;
}

TEST_F(DriverInterfaceTest, ShortFileIsJudgedOnItsOwnBytesNotOnWhatTheBlockHeldBefore) {
  // A good image left behind in memory that the block will be given again.
  auto earlier = host::dosAllocate(driverImageParagraphs);
  // This image would pass the check. The file written below ends after "PCM" at offset 5, and the
  // stale "AUDIO" at offsets 6 to 10 would complete the identification if the number of bytes read
  // were ignored.
  const std::string stale = identifiedImage("PCMAUDIO", "stale");
  for (std::size_t i = 0; i < stale.size(); ++i) {
    host::pokeByte(host::FarPtr{earlier.segment, static_cast<std::uint16_t>(i)},
                   static_cast<std::uint8_t>(stale[i]));
  }
  ASSERT_TRUE(host::dosFree(earlier.segment));
  writeFile(dir_ / "PCMAUDIO.DRV", std::string("\xEB\x10\x90PCM", 6));
  EXPECT_EQ(voxdemo::loadDriver(), 0);
  // Proves that the load was given the very block that holds the stale image; with another block
  // the refusal above would say nothing about old contents.
  EXPECT_EQ(voxdemo::driverImage.segment, earlier.segment);
  EXPECT_EQ(out_, "Invalid voice driver file.\n");
}

// The header takes 12 bytes and the letter N fills the block up to 4096, so the name has no zero
// byte inside the block. The printed name must be the 4096 - 12 = 4084 letters, with no part of
// "TAIL".
TEST_F(DriverInterfaceTest, NameWithoutItsZeroByteStopsAtTheBlockEnd) {
  std::string file = std::string("\xEB\x10\x90", 3) + "PCMAUDIO" + '\0';
  file += std::string(voxdemo::driverImageBytes - file.size(), 'N');
  file += "TAIL";
  writeFile(dir_ / "PCMAUDIO.DRV", file);
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  EXPECT_EQ(out_, "Driver Name   : " + std::string(voxdemo::driverImageBytes - 12, 'N') + "\n");
}

TEST_F(DriverInterfaceTest, NoMemoryForTheImageBlock) {
  // Take all of conventional memory first.
  while (!host::dosAllocate(0x100).failed) {
  }
  // The first loop stops when no run of 256 paragraphs is left, which can leave smaller gaps.
  // Asking for single paragraphs uses those up as well.
  while (!host::dosAllocate(1).failed) {
  }
  // The file is present and good, so the failure can come from the missing memory alone.
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "x"));
  voxtest::ScriptedDriver driver;
  EXPECT_EQ(voxdemo::loadDriver(), 0);
  EXPECT_EQ(out_, "No memory for voice driver.\n");
  // This is the one outcome without a block: the pointer stays null and the caller has nothing to
  // free.
  EXPECT_TRUE(voxdemo::driverImage.isNull());
  EXPECT_TRUE(driver.calls().empty());
}

// Three loads in a row: a good file in the fallback directory, then a bad file in the current one
// while the good one is still there, then no file in either place.
TEST_F(DriverInterfaceTest, FallbackDirectoryServesOnlyWhenTheCurrentOneHasNoDriver) {
  const fs::path other = dir_ / "bin";
  fs::create_directory(other);
  writeFile(other / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "Beside the binary"));
  voxdemo::setDriverFallbackDirectory(other.string());
  EXPECT_EQ(voxdemo::loadDriver(), 1);
  EXPECT_EQ(out_, "Driver Name   : Beside the binary\n");

  // A driver file in the current directory is the one used, even a bad one.
  ASSERT_TRUE(host::dosFree(voxdemo::driverImage.segment));
  // The captured text grows from load to load, so it is emptied before each further one.
  out_.clear();
  // The last identification letter is wrong. Had the search gone on after this file, the good one
  // in bin would have given result 1.
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIX", "Here"));
  EXPECT_EQ(voxdemo::loadDriver(), 0);
  EXPECT_EQ(out_, "Invalid voice driver file.\n");

  ASSERT_TRUE(host::dosFree(voxdemo::driverImage.segment));
  out_.clear();
  fs::remove(dir_ / "PCMAUDIO.DRV");
  // Naming a directory that does not exist must end in the ordinary open error.
  voxdemo::setDriverFallbackDirectory((dir_ / "nowhere").string());
  EXPECT_EQ(voxdemo::loadDriver(), 0);
  EXPECT_EQ(out_, "Error in openning PCMAUDIO.DRV.\n");
}

// Where the driver is found when the current directory has none: beside the program, else in
// the installed folder relative to the program's folder; the first of them that has it wins.
// When none has it, the places tried are told, each with what stood in the way.
struct LookupCase {
  // Used as the trace label, so a failing check names its row.
  const char* label;
  bool besideProgram;
  bool inInstalledFolder;
  int result;
  std::string output;
  const char* installedFolderIs = nullptr;  // the notice's word on the installed folder; nullptr: no notice
  // When false the folder itself is not created, which changes the notice from "no such file" to
  // "no such folder".
  bool installedFolderMade = true;
};

TEST_F(DriverInterfaceTest, DriverIsFoundBesideTheProgramThenInTheInstalledFolder) {
  // The two drivers carry different names, so the printed line tells which of the files was
  // loaded. The row with both files settles the order of the search.
  const LookupCase cases[] = {
      {"beside the program only", true, false, 1, "Driver Name   : Beside\n"},
      {"installed folder only", false, true, 1, "Driver Name   : Installed\n"},
      {"both: beside the program wins", true, true, 1, "Driver Name   : Beside\n"},
      {"neither", false, false, 0, "Error in openning PCMAUDIO.DRV.\n", "no such file"},
      {"neither, and no installed folder", false, false, 0, "Error in openning PCMAUDIO.DRV.\n",
       "no such folder", false},
  };
  for (const LookupCase& c : cases) {
    SCOPED_TRACE(c.label);
    const fs::path prefix = dir_ / "prefix";
    const fs::path bin = prefix / "bin";
    // The build supplies this path, which is taken relative to bin.
    const fs::path installed = bin / VOXDEMO_INSTALLED_DRIVER_DIRECTORY;
    // The tree is built anew for each row. The third row leaves a driver in bin, and the "neither"
    // row after it would find that file.
    fs::remove_all(prefix);
    fs::create_directories(bin);
    if (c.installedFolderMade) fs::create_directories(installed);
    // Taking the notices also empties the list, so the comparison below sees those of this load
    // alone.
    host::takeHostNotices();
    if (c.besideProgram) writeFile(bin / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "Beside"));
    if (c.inInstalledFolder) writeFile(installed / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "Installed"));
    voxdemo::setDriverFallbackDirectory(bin.string());
    out_.clear();
    EXPECT_EQ(voxdemo::loadDriver(), c.result);
    EXPECT_EQ(out_, c.output);
    // Stays empty for the rows that find a driver, so a successful load must raise no notice. A
    // failed one raises a single notice that lists the three places in the order they were
    // searched.
    std::vector<std::string> notices;
    if (c.installedFolderIs) {
      notices.push_back("PCMAUDIO.DRV was looked for in these places:\n  " +
                        (fs::current_path() / "PCMAUDIO.DRV").string() +
                        " (the current directory): no such file\n  " + (bin / "PCMAUDIO.DRV").string() +
                        " (beside the program): no such file\n  " + (installed / "PCMAUDIO.DRV").string() +
                        " (the installed folder): " + c.installedFolderIs);
    }
    EXPECT_EQ(host::takeHostNotices(), notices);
    // A block exists even after a failed load, so this runs for failing rows too and keeps blocks
    // from piling up.
    if (!voxdemo::driverImage.isNull()) {
      ASSERT_TRUE(host::dosFree(voxdemo::driverImage.segment));
    }
    voxdemo::resetDriverInterface();
  }
}

// Each routine: the registers it loads and, for functions 0, 3 and 12, the result it returns.
struct RoutineCase {
  // The expected call lists the function, AX, the 32-bit DX:CX value, the ES:DI pointer and DS,
  // with zero for what a routine does not use. The result is nullopt for routines that return
  // nothing.
  const char* routine;
  std::function<std::optional<std::uint16_t>()> call;
  voxtest::DriverCall expected;
  std::optional<std::uint16_t> result;
};

TEST_F(DriverInterfaceTest, EachRoutineLoadsItsRegistersAndReadsOnlyItsResults) {
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "x"));
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  const host::FarPtr buffer{0x2345, 0x001A};
  const std::uint16_t ds = host::programDataSegment;
  // Wraps a routine without a result so that it fits the same table as those with one: it calls
  // the routine and reports nullopt.
  auto none = [](auto f) {
    return [f]() -> std::optional<std::uint16_t> {
      f();
      return std::nullopt;
    };
  };
  // Two rows show conversions. The interrupt argument -48 reaches AX as 65536 - 48 = 65488, which
  // is 0xFFD0. The recording room 0x0001FFE6 does not fit in 16 bits and must arrive whole in
  // DX:CX, while the rate 11000 goes into AX.
  const std::vector<RoutineCase> cases = {
      {"driverGetVersion",
       [] { return voxdemo::driverGetVersion(); },
       {fn::getVersion, 0, 0, {}, ds},
       0x0201},
      {"driverSetIoAddress",
       none([] { voxdemo::driverSetIoAddress(0x240); }),
       {fn::setIoAddress, 0x240, 0, {}, ds},
       {}},
      {"driverSetInterrupt",
       none([] { voxdemo::driverSetInterrupt(-48); }),
       {fn::setInterrupt, 0xFFD0, 0, {}, ds},
       {}},
      {"driverInitialise", [] { return voxdemo::driverInitialise(); }, {fn::initialise, 0, 0, {}, ds}, 9},
      {"driverSetOutput", none([] { voxdemo::driverSetOutput(1); }), {fn::setOutput, 1, 0, {}, ds}, {}},
      {"driverSetStatusAddress",
       none([] { voxdemo::driverSetStatusAddress(voxdemo::statusWordAddress); }),
       {fn::setStatusAddress, 0, 0, voxdemo::statusWordAddress, ds},
       {}},
      {"driverPlay", none([&] { voxdemo::driverPlay(buffer); }), {fn::play, 0, 0, buffer, ds}, {}},
      {"driverRecord",
       none([&] { voxdemo::driverRecord(buffer, 0x0001FFE6, 11000); }),
       {fn::record, 11000, 0x0001FFE6, buffer, ds},
       {}},
      {"driverStop", none([] { voxdemo::driverStop(); }), {fn::stop, 0, 0, {}, ds}, {}},
      {"driverPause", none([] { voxdemo::driverPause(); }), {fn::pause, 0, 0, {}, ds}, {}},
      {"driverContinue", none([] { voxdemo::driverContinue(); }), {fn::resume, 0, 0, {}, ds}, {}},
      {"driverRequestEnd", [] { return voxdemo::driverRequestEnd(1); }, {fn::requestEnd, 1, 0, {}, ds}, 7},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.routine);
    // A new driver for each row, so exactly one logged call can be demanded of each routine.
    voxtest::ScriptedDriver driver;
    // Three different answers, so a routine that returned the answer of another function would
    // show up.
    driver.setResult(fn::getVersion, 0x0201);
    driver.setResult(fn::initialise, 9);
    driver.setResult(fn::requestEnd, 7);
    for (std::uint16_t f : {fn::setIoAddress, fn::setInterrupt, fn::setOutput, fn::setStatusAddress, fn::play,
                            fn::record, fn::stop, fn::pause, fn::resume}) {
      driver.setResult(f, 0x5555);
    }
    std::optional<std::uint16_t> got = c.call();
    ASSERT_EQ(driver.calls().size(), 1u);
    const auto& call = driver.calls()[0];
    EXPECT_EQ(call.function, c.expected.function);
    EXPECT_EQ(call.ax, c.expected.ax);
    EXPECT_EQ(call.dxcx, c.expected.dxcx);
    EXPECT_EQ(call.esdi, c.expected.esdi);
    EXPECT_EQ(call.ds, c.expected.ds);
    EXPECT_EQ(got, c.result);
  }
}

// The word is read straight from memory at statusWordAddress. It holds 0x1234 until the driver is
// given its address, which sets it to 0; from then on the driver's script decides each value read.
TEST_F(DriverInterfaceTest, StatusWordStartsAt1234AndFollowsTheScriptedDriver) {
  EXPECT_EQ(host::atomicPeekWord(voxdemo::statusWordAddress), voxdemo::statusWordInitial);
  EXPECT_EQ(voxdemo::statusWord(), 0x1234);
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "x"));
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  voxtest::ScriptedDriver driver;
  // One entry is used up by each read of the status word, and the last one stays. That is why the
  // five reads below give 5, 5, 3, 0, 0.
  driver.setPlaySequence({5, 5, 3, 0});
  voxdemo::driverSetStatusAddress(voxdemo::statusWordAddress);
  EXPECT_EQ(voxdemo::statusWord(), 0);
  voxdemo::driverPlay({0x2000, 0});
  std::vector<std::uint16_t> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(voxdemo::statusWord());
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{5, 5, 3, 0, 0}));

  // Stop ends a sequence at once; request-end answering 0 can end it some reads later.
  driver.setPlaySequence({0xFFFF});
  // After the request is answered with 0, two more reads still give 0xFFFF and the third gives 0,
  // so a caller must keep reading until the word turns 0.
  driver.setEndAfterRequest(2);
  voxdemo::driverPlay({0x2000, 0});
  EXPECT_EQ(voxdemo::statusWord(), 0xFFFF);
  EXPECT_EQ(voxdemo::driverRequestEnd(1), 0);
  seen.clear();
  for (int i = 0; i < 4; ++i) seen.push_back(voxdemo::statusWord());
  EXPECT_EQ(seen, (std::vector<std::uint16_t>{0xFFFF, 0xFFFF, 0, 0}));
  // Playing again restarts the script at 0xFFFF, so the 0 read after the stop is the work of the
  // stop.
  voxdemo::driverPlay({0x2000, 0});
  voxdemo::driverStop();
  EXPECT_EQ(voxdemo::statusWord(), 0);
  // The log holds calls and no status reads: watching the word costs no driver call. The load is
  // missing from it because the driver object was made afterwards.
  EXPECT_EQ(driver.functions(), (std::vector<std::uint16_t>{fn::setStatusAddress, fn::play, fn::play,
                                                            fn::requestEnd, fn::play, fn::stop}));
}

TEST_F(DriverInterfaceTest, ScriptedRecordingIsOneNewVoiceBlockWithinTheRoom) {
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "x"));
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  voxtest::ScriptedDriver driver;
  driver.setRecordedSamples({0x80, 0x81, 0x82, 0x83});
  const host::FarPtr at{0x3000, 0x001A};
  // A block takes 6 bytes before the samples and one zero byte after them, so room for 9 bytes
  // leaves 2 samples and room for 7 leaves none. The first row has ample room and is limited by
  // the 4 samples given. Each row writes over the one before, so the closing zero of a shorter
  // block must replace an old sample byte.
  struct {
    std::uint32_t room;
    std::uint32_t samples;
  } cases[] = {{131046, 4}, {9, 2}, {7, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.room);
    voxdemo::driverRecord(at, c.room, 11000);
    EXPECT_EQ(host::peekByte(at), 1);
    // The length counts the two bytes at offsets 4 and 5 plus the samples: 6 for four samples, 2
    // for none.
    EXPECT_EQ(host::peekWord(at.plus(1)), 2 + c.samples);
    EXPECT_EQ(host::peekByte(at.plus(3)), 0);
    EXPECT_EQ(host::peekByte(at.plus(4)), 0xA5);
    EXPECT_EQ(host::peekByte(at.plus(5)), 0);
    for (std::uint16_t i = 0; i < c.samples; ++i) EXPECT_EQ(host::peekByte(at.plus(6 + i)), 0x80 + i);
    EXPECT_EQ(host::peekByte(at.plus(static_cast<std::uint16_t>(6 + c.samples))), 0);
  }
}

TEST_F(DriverInterfaceTest, FarCallRoutesByIdentificationAndKeepsThePreservedRegisters) {
  const host::FarPtr image{0x4000, 0};
  const char id[] = "TESTDRV1";
  // Writes the identification to offsets 3 to 10, the part of the image that decides which handler
  // runs.
  for (int i = 0; i < 8; ++i) host::pokeByte(image.plus(static_cast<std::uint16_t>(3 + i)), id[i]);
  int calls = 0;
  // The handler overwrites every register, so whatever keeps its old value afterwards was restored
  // by farCall.
  host::bindFarCallHandler("TESTDRV1", [&](host::CpuRegisters& regs) {
    ++calls;
    regs = host::CpuRegisters{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x8888, 0x9999};
  });
  // The fifth to eighth values are SI, DI, BP and DS, which must come back as 0xA1 to 0xA4. AX and
  // ES must come back as the handler left them.
  host::CpuRegisters regs{0, 3, 0, 0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  EXPECT_TRUE(host::farCall(image, regs));
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(regs.ax, 0x1111);
  EXPECT_EQ(regs.es, 0x9999);
  EXPECT_EQ(regs.si, 0xA1);
  EXPECT_EQ(regs.di, 0xA2);
  EXPECT_EQ(regs.bp, 0xA3);
  EXPECT_EQ(regs.ds, 0xA4);

  // An image of another identification, or an unbound one, runs nothing.
  host::pokeByte(image.plus(10), '2');
  // Cleared first, so the 0xFFFF read after the refused call must have been put there by that
  // call. Offset 10 is the last identification letter, which makes the image "TESTDRV2" for the
  // moment.
  regs.ax = 0;
  EXPECT_FALSE(host::farCall(image, regs));
  EXPECT_EQ(regs.ax, 0xFFFF);
  host::pokeByte(image.plus(10), '1');
  // Binding an empty handler removes the earlier one. The right identification is back in the
  // image by now, so the refusal comes from the missing handler.
  host::bindFarCallHandler("TESTDRV1", {});
  EXPECT_FALSE(host::farCall(image, regs));
  EXPECT_EQ(calls, 1);
}

// No ScriptedDriver exists in this test. The load still succeeds because it makes no driver call,
// while the routines return the 0xFFFF that an unanswered far call leaves in AX.
TEST_F(DriverInterfaceTest, NoDriverBoundLooksLikeAnUnknownDriverError) {
  writeFile(dir_ / "PCMAUDIO.DRV", identifiedImage("PCMAUDIO", "x"));
  ASSERT_EQ(voxdemo::loadDriver(), 1);
  EXPECT_EQ(voxdemo::driverInitialise(), 0xFFFF);
  EXPECT_EQ(voxdemo::driverRequestEnd(1), 0xFFFF);
}

}  // namespace
