// How a run that a signal ends is undone, for both modern tools. SIGINT, SIGTERM and SIGHUP are
// taken by one thread of their own, which removes every temporary file being written, clears
// a progress line on the terminal and then ends the run as the signal would have. A temporary
// file is made, renamed into place and removed only under the lock that this thread takes
// first, so that no worker makes a new one once the cleaning has begun.
#pragma once

#include <string>

namespace tools {

// Call at the start of main, before any other thread starts: the signals are blocked in this
// thread and so in every thread made after it. SIGPIPE is ignored, so that a reader that goes
// away (`| head -1`) makes the write fail, which the program reports, instead of ending it.
// Only the first call does anything.
void endRunsCleanlyOnSignals();

// Whether a progress line stands on standard error.
void setProgressLineShown(bool shown);

// The temporary files that a signal removes.
namespace temporary {
// mkstemp on `pattern` (which then holds the name), the file held until moved or removed.
// The descriptor, or -1 with errno set.
int make(std::string& pattern);
// Renames the held file to `path`; false with errno set (the file is still held then).
bool moveIntoPlace(const std::string& name, const std::string& path);
// Removes the held file.
void remove(const std::string& name);
}  // namespace temporary

}  // namespace tools
