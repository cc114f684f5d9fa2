// The program's two ways of writing text, as DOS gives them:
//  - standardPrintf: formatted output to standard output (printf); the text's "\n" becomes
//    CR LF and a tab is expanded with blanks to the next multiple of 8 columns.
//  - consolePrintf: formatted console output (cprintf); each character is written at once and
//    unchanged, as DOS function 06h does.
// Both hand the formatted text to the console sink. The default sink is the BIOS screen's
// teletype output; tests may install their own sink to capture
// exactly what the program wrote, and which way.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

enum class ConsoleRoute { StandardOutput, DirectConsole };
using ConsoleSink = std::function<void(ConsoleRoute route, std::string_view text)>;

// Installs a sink; an empty function restores the default.
void setConsoleSink(ConsoleSink sink);

// Words for the user from the host itself (what the host's audio reported, say), no part of
// the program's screen: kept during the run, and written to standard error by the program
// runner once the terminal has been given back (terminal/terminal.h).
void hostNotice(std::string text);
std::vector<std::string> takeHostNotices();

int standardPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
int consolePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace host
