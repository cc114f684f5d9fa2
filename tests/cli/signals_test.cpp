// voxrender and voxmake ended by signals while they work: no temporary file may survive, at any
// number of jobs. Run under ThreadSanitizer too: the jobs' threads and the signal's own thread
// meet in the list of temporary files.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/tool_faults_support.h"

namespace {

namespace fs = std::filesystem;
using cli::TempDir;
using tool_faults::hiddenIn;
using tool_faults::namesIn;
using tool_faults::voice;
using tool_faults::writeWav;

const std::string voxrender = VOXRENDER_PATH;
const std::string voxmake = VOXMAKE_PATH;

// Many small files rendered at many jobs at once, ended by a signal while the jobs are at work:
// no temporary file is left, whichever moment the signal comes.
TEST(Signals, NoTemporaryFileSurvivesASignalAtManyJobs) {
  TempDir dir;
  fs::create_directories(dir / "in");
  std::vector<std::string> args = {"-j", "15", "-d", (dir / "out").string()};
  for (int i = 0; i < 600; ++i) {
    const std::string name = "f" + std::to_string(i) + ".voc";
    dir.write("in/" + name, voice(20000));
    args.push_back((dir / "in" / name).string());
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (int round = 0; round < 4; ++round) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ", round " + std::to_string(round));
      fs::remove_all(dir / "out");
      fs::create_directories(dir / "out");
      cli::Session session(voxrender, args);
      // Some outputs done, so that the jobs are in the middle of their work.
      ASSERT_TRUE(session.waitFor([&] { return namesIn(dir / "out").size() >= 20; }));
      session.signal(signal);
      const auto run = session.waitForEnd();
      EXPECT_EQ(run.status, 128 + signal);
      EXPECT_EQ(hiddenIn(dir / "out"), std::vector<std::string>{});
    }
  }
}

// voxmake ended by a signal while it works leaves no temporary file, and is ended by SIGINT
// even when it started with SIGINT ignored (as a shell starts a job in the background).
TEST(Signals, VoxmakeEndedBySignalLeavesNothing) {
  TempDir dir;
  writeWav(dir / "in.wav", 8000 * 600);
  struct Case {
    const char* name;
    int signal;
    bool background;
  } cases[] = {{"SIGINT", SIGINT, false},
               {"SIGTERM", SIGTERM, false},
               {"SIGHUP", SIGHUP, false},
               {"SIGINT in the background", SIGINT, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(dir / "out");
    const std::vector<std::string> args = {"-f", "adpcm2", "-r", "44100", "-o", (dir / "out/out.voc").string(),
                                           (dir / "in.wav").string()};
    std::vector<std::string> shell = {"-c", "trap '' INT; exec \"$0\" \"$@\"", voxmake};
    shell.insert(shell.end(), args.begin(), args.end());
    cli::Session session(c.background ? "/bin/sh" : voxmake, c.background ? shell : args);
    ASSERT_TRUE(session.waitFor([&] { return !hiddenIn(dir / "out").empty(); }));
    session.signal(c.signal);
    const auto run = session.waitForEnd();
    EXPECT_EQ(run.status, 128 + c.signal);
    EXPECT_TRUE(namesIn(dir / "out").empty()) << namesIn(dir / "out").front();
    fs::remove_all(dir / "out");
  }
}

}  // namespace
