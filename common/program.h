// The shape that the three programs share: one main routine signature and one set of exit
// statuses. Each program's main.cpp hands its command line to the routine and returns its status.
#pragma once

#include <cstdio>

namespace vox {

// A program's main routine: the command line as main receives it, argv[0] the program's own
// name. The result is the exit status.
using ProgramMain = int (*)(int argc, char** argv);

namespace exitStatus {
constexpr int clean = 0;       // the run did its work and reported nothing amiss
constexpr int reported = 1;    // a finding or a failure was reported
constexpr int notRun = 2;      // the usage text, or the file the run needs could not be opened or created
constexpr int inputEnded = 3;  // run headless, the keys ran out while the program waited for one
// Ended by a signal (SIGINT, SIGTERM, SIGHUP), as a shell reports a death by that signal.
constexpr int endedBySignal(int signal) { return 128 + signal; }
}  // namespace exitStatus

// What a main.cpp does with the status of a routine whose report is its standard output: a
// report that could not all be written makes the run no success (a clean status becomes
// `reported`), and standard error says so under the program's name.
inline int withReportWritten(const char* programName, int status) {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "%s: cannot write to standard output\n", programName);
    return status == exitStatus::clean ? exitStatus::reported : status;
  }
  return status;
}

}  // namespace vox
