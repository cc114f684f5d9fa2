// The driver file that the build writes, and the program's loader taking it.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "host/console.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "pcmaudio/driver_image.h"
#include "tests/data/temp_dir.h"
#include "tests/sound/peer_support.h"
#include "voxdemo/driver_interface.h"

namespace {

TEST(DriverFileTest, BuiltFileHasTheLayoutTheProgramReads) {
  const auto file = pcmtest::readFile(PCMAUDIO_DRIVER_FILE);
  // Fatal, because the fixed offsets read below, up to the name's first byte at 12, must lie
  // inside the file.
  ASSERT_GT(file.size(), 13u);
  EXPECT_LE(file.size(), 4096u);
  EXPECT_EQ(file, pcmaudio::driverImageBytes());
  EXPECT_EQ(std::string(file.begin() + 3, file.begin() + 11), "PCMAUDIO");
  const auto nameEnd = std::find(file.begin() + 12, file.end(), 0);
  ASSERT_NE(nameEnd, file.end());
  EXPECT_EQ(std::string(file.begin() + 12, nameEnd), pcmaudio::driverName);
  // The entry jumps over the head to code that returns far.
  ASSERT_EQ(file[0], 0xEB);
  // A short jump counts from the end of its own two bytes, so a displacement of 0x20 lands at
  // offset 0x22.
  const std::size_t target = 2 + file[1];
  ASSERT_LT(target + 3, file.size());
  // Landing at or before the name's closing zero would run the head's data as code.
  EXPECT_GT(target, static_cast<std::size_t>(nameEnd - file.begin()));
  // 0xCB is the far return, here the fourth byte of the entry code.
  EXPECT_EQ(file[target + 3], 0xCB);
}

TEST(DriverFileTest, LoaderFindsItBesideTheProgramWhenTheCurrentDirectoryHasNone) {
  host::powerOn();
  voxdemo::resetDriverInterface();
  std::string out;
  host::setConsoleSink([&](host::ConsoleRoute, std::string_view text) { out += text; });
  // Declared outside the block so that the result can be checked after the temporary directory's
  // scope has ended.
  int loaded = 0;
  {
    fixtures::TempWorkingDir empty;
    voxdemo::setDriverFallbackDirectory(std::filesystem::path(PCMAUDIO_DRIVER_FILE).parent_path().string());
    loaded = voxdemo::loadDriver();
    voxdemo::setDriverFallbackDirectory(std::nullopt);
  }
  // The sink holds a reference to the local `out`, so it is replaced before the test returns.
  host::setConsoleSink({});
  EXPECT_EQ(loaded, 1);
  EXPECT_EQ(out, std::string("Driver Name   : ") + pcmaudio::driverName + "\n");
  host::powerOn();
}

}  // namespace
