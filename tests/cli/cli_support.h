// Runs a built program the way a user would and captures what it did.
#pragma once

#include <filesystem>
#include <map>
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
  std::filesystem::path workingDirectory;       // empty: the current directory
  std::string input;                            // bytes fed to standard input
  std::map<std::string, std::string> environment;  // added to (or replacing in) the environment
  std::vector<std::string> wrapper;             // e.g. {"strace", "-f", ...}: run inside it
  long fileSizeLimit = -1;                      // RLIMIT_FSIZE for the child, with SIGXFSZ ignored
  int timeoutSeconds = 120;                     // the child's process group is killed after this
                                                // (status 128 + 9); it is killed at the end anyway
};

// Runs the program in a process group of its own and waits for it; when it has ended (or its
// time is up), anything still running in that group is killed.
RunResult run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {});

// The test kit's folder and bytes, under the names the whole-program tests use.
using fixtures::bytes;
using fixtures::TempDir;

}  // namespace cli
