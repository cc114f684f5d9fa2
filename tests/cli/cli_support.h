// Runs a built program the way a user would and captures what it did.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"

namespace cli {

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status; 128 + signal when killed by a signal
};

struct RunOptions {
  std::filesystem::path workingDirectory;          // empty: the current directory
  std::string input;                               // bytes fed to standard input
  std::map<std::string, std::string> environment;  // added to (or replacing in) the environment
  std::vector<std::string> wrapper;                // e.g. {"strace", "-f", ...}: run inside it
  long fileSizeLimit = -1;                         // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
  bool sigpipeIgnored = false;                     // the child starts with SIGPIPE ignored, not default
  bool outputUnread = false;                       // standard output a pipe that no one reads any more
                                                   // (as once `| head -1` has ended); nothing is captured
  int timeoutSeconds = 120;                        // the child's process group is killed after this
                                                   // (status 128 + 9); it is killed at the end anyway
};

// Runs the program in a process group of its own and waits for it; when it has ended (or its
// time is up), anything still running in that group is killed.
RunResult run(const std::string& program, const std::vector<std::string>& args,
              const RunOptions& options = {});

// Standard outputs that cannot take a program's report, each as a RunOptions::wrapper: a full
// disk and a closed descriptor.
struct LostOutput {
  const char* name;
  std::vector<std::string> wrapper;
};
const std::vector<LostOutput>& lostOutputs();

// How far process `pid` has read the file at `path` (its descriptor's position in /proc); 0
// when it has no such file open.
std::uint64_t readOffset(int pid, const std::filesystem::path& path);

// A program run that a test talks to while it runs: keys typed when the test chooses, after
// waiting for what the program has done (a file it has read so far, say). Like run(), it
// has a process group of its own; the destructor kills that group if the run is still going,
// so a test that fails half-way leaves nothing behind.
class Session {
 public:
  Session(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Writes to the program's standard input.
  void type(const std::string& keys);
  // How far the program has read the file at `path`, as readOffset above.
  std::uint64_t readOffset(const std::filesystem::path& path) const;
  // Polls `done` every few milliseconds; false when it did not hold within `seconds` (or the
  // run's own time limit).
  bool waitFor(const std::function<bool()>& done, int seconds = 30) const;
  // Sends `number` to the program itself, as a user's kill would.
  void signal(int number) const;
  // Closes standard input and waits for the end, as run() does.
  RunResult finish();
  // Waits for the end with standard input still open, so that a run that a signal ends does
  // not see its keys run out first.
  RunResult waitForEnd();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
  std::chrono::steady_clock::time_point deadline_;
};

// The test kit's folder and bytes, under the names the whole-program tests use.
using fixtures::bytes;
using fixtures::TempDir;

}  // namespace cli
