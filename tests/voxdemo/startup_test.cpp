/*
 * Checks start-up at two levels: parseSwitches alone, and the whole program through runProgram. A
 * test prepares the host first, with a scripted driver, queued keys, a removed file or filled
 * memory, because runProgram returns only when the program has ended. It then compares the exit
 * status, the rows left on the screen, the driver calls in the order they were recorded, and the
 * memory paragraphs still in use.
 */
#include "voxdemo/startup.h"

#include <gtest/gtest.h>

#include "tests/voxdemo/program_fixture.h"

namespace voxtest {
namespace {

using StartupTest = ProgramTest;

struct SwitchCase {
  std::vector<std::string> args;
  std::uint16_t ioAddress;
  std::int16_t interruptNumber;
};

// An interrupt is one character minus '0': /I10 gives 1, /IA gives 65 - 48 = 17, /ia the same
// after folding to upper case, and /I takes the string's closing zero, 0 - 48 = -48. An address
// that is too short or does not begin with 2 leaves the earlier one, so /P240 /P330 stays at 240.
// Of several accepted switches the last wins.
TEST_F(StartupTest, SwitchesSetTheCardsAddressAndInterrupt) {
  const SwitchCase cases[] = {
      {{}, 0x220, 7},
      {{"/p240"}, 0x240, 7},
      {{"/P2A0"}, 0x210, 7},
      {{"/P280"}, 0x280, 7},
      {{"/P2200"}, 0x220, 7},
      {{"/P240", "/P330"}, 0x240, 7},
      {{"/P240", "/P"}, 0x240, 7},
      {{"/P240", "/P2"}, 0x240, 7},
      {{"/P240", "/P20"}, 0x240, 7},
      {{"/I5"}, 0x220, 5},
      {{"/I10"}, 0x220, 1},
      {{"/I"}, 0x220, -48},
      {{"/IA"}, 0x220, 17},
      {{"/ia"}, 0x220, 17},
      {{"/I3", "/I5"}, 0x220, 5},
      {{"-I5", "I5", "/X", "/", ""}, 0x220, 7},
      {{"/P260", "/I2", "/P230", "/I9"}, 0x230, 9},
  };
  captureOutput();
  for (const auto& c : cases) {
    std::string label;
    for (const auto& a : c.args) label += a + " ";
    SCOPED_TRACE(label);
    // The address and interrupt are globals that outlive a case, so without this reset an earlier
    // /P240 would still show in the /I5 case.
    voxdemo::resetStartup();
    output.clear();
    std::vector<std::string> all{"VOXDEMO"};
    all.insert(all.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    voxdemo::parseSwitches(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(voxdemo::ioAddress, c.ioAddress);
    EXPECT_EQ(voxdemo::interruptNumber, c.interruptNumber);
    char expected[80];
    std::snprintf(expected, sizeof expected, "Defined I/O Addx: %03X\t\t\tDefined Intr Num: %d\n",
                  c.ioAddress, c.interruptNumber);
    EXPECT_EQ(allOutput(), expected);
  }
}

TEST_F(StartupTest, ScreenAfterAGoodStartShowsTheLinesAndTheMenu) {
  ScriptedDriver driver;
  // The high byte is the major version and the low byte the minor one in two digits, so 0x0201
  // appears as 2.01.
  driver.setResult(fn::getVersion, 0x0201);
  typed.type({keys::esc});
  EXPECT_EQ(runProgram(), 0);
  EXPECT_EQ(row(0), "Resonant Voice System");
  EXPECT_EQ(row(1), "Resonant Voice Driver Sample    Version 1.10");
  EXPECT_EQ(row(2), "");
  // Three tabs after column 21 reach column 40.
  EXPECT_EQ(row(3), "Defined I/O Addx: 220                   Defined Intr Num: 7");
  EXPECT_EQ(row(4), "Driver Name   : Scripted Voice Driver");
  EXPECT_EQ(row(5), "Driver Version: 2.01");
  EXPECT_EQ(row(6), "Voice status  : 0000");
  EXPECT_EQ(row(8), "        1.   Load Voice File");
  EXPECT_EQ(row(9), "        2.   Play Voice");
  EXPECT_EQ(row(10), "        3.   Record Voice");
  EXPECT_EQ(row(11), "        4.   Save Voice File");
  EXPECT_EQ(row(12), "        Esc  Exit");
  EXPECT_EQ(driver.functions(),
            (std::vector<std::uint16_t>{fn::getVersion, fn::setIoAddress, fn::setInterrupt, fn::initialise,
                                        fn::setStatusAddress}));
  // These indexes rely on the order checked just above: 1 is setIoAddress, 2 setInterrupt and 4
  // setStatusAddress.
  EXPECT_EQ(driver.calls()[1].ax, 0x220);
  EXPECT_EQ(driver.calls()[2].ax, 7);
  EXPECT_EQ(driver.calls()[4].esdi, voxdemo::statusWordAddress);
  EXPECT_EQ(host::paragraphsInUse(), 0u);
}

TEST_F(StartupTest, SwitchesReachTheDriverAndTheStatusIsShownAsTheDriverLeftIt) {
  ScriptedDriver driver;
  // The driver leaves 0A5Ah in statusWord when it is handed its address.
  driver.setReadHook([&driver](std::size_t) {
    if (driver.calls().back().function == fn::setStatusAddress)
      host::atomicPokeWord(driver.statusAddress(), 0x0A5A);
  });
  typed.type({keys::esc});
  EXPECT_EQ(runProgram({"/P260", "/I5"}), 0);
  EXPECT_EQ(driver.calls()[1].ax, 0x260);
  EXPECT_EQ(driver.calls()[2].ax, 5);
  EXPECT_EQ(row(3), "Defined I/O Addx: 260                   Defined Intr Num: 5");
  EXPECT_EQ(row(6), "Voice status  : 0A5A");
}

struct InitialiseCase {
  std::uint16_t result;
  const char* message;
};

// Results 1 to 3 have their own messages and 9 gets the general one. The message takes row 6,
// where the voice status stands after a good start, and the call list ends at initialise because
// setStatusAddress must not follow a failure.
TEST_F(StartupTest, FailedInitialisationIsReportedAndBothBlocksAreFreed) {
  const InitialiseCase cases[] = {
      {1, "Voice card error."},
      {2, "I/O read/write error."},
      {3, "DMA interrupt error."},
      {9, "Unknown error to driver."},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.result);
    host::resetVideo();
    voxdemo::resetDriverInterface();
    ScriptedDriver driver;
    driver.setResult(fn::initialise, c.result);
    EXPECT_EQ(runProgram(), 1);
    EXPECT_EQ(row(6), c.message);
    EXPECT_EQ(row(7), "Abort with error.");
    EXPECT_EQ(driver.functions(), (std::vector<std::uint16_t>{fn::getVersion, fn::setIoAddress,
                                                              fn::setInterrupt, fn::initialise}));
    EXPECT_EQ(host::paragraphsInUse(), 0u);
  }
}

TEST_F(StartupTest, MissingDriverFileMakesNoDriverCallAndFreesTheImageBlock) {
  std::filesystem::remove(dir_ / "PCMAUDIO.DRV");
  ScriptedDriver driver;
  EXPECT_EQ(runProgram(), 1);
  EXPECT_EQ(row(4), "Error in openning PCMAUDIO.DRV.");
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(host::paragraphsInUse(), 0u);
  EXPECT_EQ(host::lastAllocationRequest(), 256);  // the image block only
}

// Fillers of 0x1000 paragraphs (64 KiB) are taken until one fails, so no free block can hold the
// buffer's 0x2000. They stay allocated, so the count taken before the run, not zero, is what must
// return.
TEST_F(StartupTest, NoRoomForTheVoiceBufferIsReported) {
  // Leave room for the driver image but not for the 128 KiB buffer.
  while (!host::dosAllocate(0x1000).failed) {
  }
  ScriptedDriver driver;
  auto inUse = host::paragraphsInUse();
  EXPECT_EQ(runProgram(), 1);
  EXPECT_EQ(row(5), "Not enough memory for buffer.");
  EXPECT_TRUE(driver.calls().empty());
  EXPECT_EQ(host::paragraphsInUse(), inUse);
}

}  // namespace
}  // namespace voxtest
