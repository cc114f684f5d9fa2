// Where the running program's own executable lies, so that it can find the files installed
// with it wherever the installation put them.
#pragma once

#include <string>

namespace host {

// The directory that holds the running program's executable (symbolic links resolved),
// without a trailing '/' ("/" itself when the executable lies in the root); empty when the
// host cannot tell.
std::string executableDirectory();

// The current working directory; empty when the host cannot tell.
std::string currentDirectory();

}  // namespace host
