// What a signal that ends the run must undo: the temporary files being written are removed,
// and a progress line on the terminal is cleared. Then the run ends as the signal would have
// ended it. SIGBUS comes when a mapped input is cut short by another program while it is read.
#pragma once

#include <string>

namespace voxrender {

// Catches SIGINT, SIGTERM, SIGHUP and SIGBUS.
void undoOnSignals();

// A temporary file being written, to be removed by a signal until it is let go. Returns the
// slot to let go of, or -1 when none was free.
int holdTemporary(const std::string& path);
void releaseTemporary(int slot);

// Whether a progress line stands on standard error.
void setProgressLineShown(bool shown);

}  // namespace voxrender
