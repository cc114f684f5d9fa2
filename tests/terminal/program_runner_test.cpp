// The program runner's side of a run that the host ends: the drivers are stopped and the
// memory blocks freed, as DOS does for a program it ends.
#include <gtest/gtest.h>
#include <unistd.h>

#include <vector>

#include "host/bios_keyboard.h"
#include "host/far_call.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "terminal/terminal.h"
#include "tests/data/captured_output.h"
#include "tests/data/command_line.h"

namespace {

TEST(ProgramRunner, AnEndOfTheKeysStopsTheDriverThenFreesTheBlocks) {
  host::powerOn();
  int keys[2];
  ASSERT_EQ(pipe(keys), 0);
  close(keys[1]);  // no key will ever come
  fixtures::CapturedOutput screen;
  std::vector<std::uint32_t> inUseAtStop;
  host::bindStopHandler("TESTDRV ", [&] { inUseAtStop.push_back(host::paragraphsInUse()); });

  terminal::RunOptions options;
  options.inputFd = keys[0];
  options.output = screen.stream();
  fixtures::CommandLine command({"TEST"});
  int status = terminal::runProgram(
      command.argc(), command.argv(),
      [](int, char**) {
        host::dosAllocate(0x100);   // as the driver image
        host::dosAllocate(0x2000);  // as the voice buffer
        host::BiosRegisters r;
        r.setAh(host::keyboardFunction::readKey);
        host::keyboardInterrupt(r);
        return 0;
      },
      options);

  EXPECT_EQ(status, vox::exitStatus::inputEnded);
  EXPECT_EQ(inUseAtStop, (std::vector<std::uint32_t>{0x2100})) << "the driver was not stopped first";
  EXPECT_EQ(host::paragraphsInUse(), 0u);
  host::bindStopHandler("TESTDRV ", {});
  close(keys[0]);
}

TEST(ProgramRunner, AProgramThatEndsByItselfKeepsWhatItHolds) {
  host::powerOn();
  fixtures::CapturedOutput screen;
  int stops = 0;
  host::bindStopHandler("TESTDRV ", [&] { ++stops; });
  terminal::RunOptions options;
  options.output = screen.stream();
  fixtures::CommandLine command({"TEST"});
  int status = terminal::runProgram(
      command.argc(), command.argv(),
      [](int, char**) {
        host::dosAllocate(0x10);
        return 0;
      },
      options);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(stops, 0);
  // A block it failed to free stays in use, for its own tests to find.
  EXPECT_EQ(host::paragraphsInUse(), 0x10u);
  host::bindStopHandler("TESTDRV ", {});
  host::powerOn();
}

}  // namespace
