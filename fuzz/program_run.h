// A whole program's main routine run inside a fuzz target: its command line built here, its
// standard output and error kept in files of the target's work folder rather than printed (a
// fuzz run makes hundreds of runs a second), and the files it leaves listed for the judge.
//
// Sanitizer reports keep going to the real standard error while the routine runs, so that a
// crash inside it still shows in the fuzz run's log.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/program.h"

extern "C" void __sanitizer_set_report_fd(void* fd) __attribute__((weak));

namespace fuzzing {

struct ProgramRun {
  int status = 0;
  std::string out;  // what it wrote to standard output
  std::string err;  // and to standard error
};

namespace detail {

inline int captureFile(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) std::abort();
  return fd;
}

inline std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, at);
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

}  // namespace detail

// Runs `main` on `args` (args[0] the program's name). `captureDir` holds the two capture files;
// it should lie outside the folders that the judge lists.
inline ProgramRun runProgram(vox::ProgramMain main, const std::vector<std::string>& args,
                             const std::filesystem::path& captureDir) {
  static const int realOut = ::dup(STDOUT_FILENO);
  static const int realErr = [] {
    const int fd = ::dup(STDERR_FILENO);
    if (__sanitizer_set_report_fd != nullptr)
      __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
    return fd;
  }();
  const int out = detail::captureFile(captureDir / "stdout");
  const int err = detail::captureFile(captureDir / "stderr");

  std::vector<std::string> owned(args);
  std::vector<char*> argv;
  for (auto& arg : owned) argv.push_back(arg.data());
  argv.push_back(nullptr);

  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(out, STDOUT_FILENO);
  ::dup2(err, STDERR_FILENO);
  ProgramRun run;
  run.status = main(static_cast<int>(argv.size() - 1), argv.data());
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(realOut, STDOUT_FILENO);
  ::dup2(realErr, STDERR_FILENO);
  run.out = detail::readAll(out);
  run.err = detail::readAll(err);
  ::close(out);
  ::close(err);
  return run;
}

// Every file and folder under `dir`, as paths relative to it, in order.
inline std::vector<std::string> filesUnder(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
    names.push_back(entry.path().lexically_relative(dir).string());
  std::sort(names.begin(), names.end());
  return names;
}

// Every line of `text` starts with `prefix` (and the text ends with a line's end).
inline bool everyLineStartsWith(const std::string& text, const std::string& prefix) {
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, prefix.size(), prefix) != 0) return false;
    const std::size_t end = text.find('\n', at);
    if (end == std::string::npos) return false;
    at = end + 1;
  }
  return true;
}

// Prints what the run printed, for the report of a finding.
inline void showRun(const std::vector<std::string>& args, const ProgramRun& run) {
  std::fprintf(stderr, "command:");
  for (const auto& arg : args) std::fprintf(stderr, " '%s'", arg.c_str());
  std::fprintf(stderr, "\nstatus %d\n--- stdout:\n%s--- stderr:\n%s--- end\n", run.status, run.out.c_str(),
               run.err.c_str());
}

}  // namespace fuzzing
