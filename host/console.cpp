#include "host/console.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include "host/bios_video.h"

namespace host {

namespace {

constexpr int tabWidth = 8;

// Both routes end in teletype output at the cursor of the active page. Standard output also
// does what DOS does for the console in text mode: "\n" goes out as CR LF, and a tab as
// blanks up to the next multiple of 8 columns.
void writeToScreen(ConsoleRoute route, std::string_view text) {
  std::uint8_t page = activePage();
  for (char c : text) {
    auto character = static_cast<std::uint8_t>(c);
    if (route == ConsoleRoute::StandardOutput && character == '\n') {
      teletypeOutput('\r', page);
      teletypeOutput('\n', page);
    } else if (route == ConsoleRoute::StandardOutput && character == '\t') {
      do {
        teletypeOutput(' ', page);
      } while (cursorPosition(page).column % tabWidth != 0);
    } else {
      teletypeOutput(character, page);
    }
  }
}

const ConsoleSink defaultSink = writeToScreen;
ConsoleSink installedSink;

int emit(ConsoleRoute route, const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int length = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (length < 0) return length;
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.pop_back();
  const ConsoleSink& sink = installedSink ? installedSink : defaultSink;
  if (sink) sink(route, text);
  return length;
}

}  // namespace

namespace {
std::mutex noticesMutex;
std::vector<std::string> notices;
}  // namespace

void hostNotice(std::string text) {
  std::lock_guard lock(noticesMutex);
  // Said once, however often the same thing failed.
  for (const auto& earlier : notices) {
    if (earlier == text) return;
  }
  notices.push_back(std::move(text));
}

std::vector<std::string> takeHostNotices() {
  std::lock_guard lock(noticesMutex);
  return std::exchange(notices, {});
}

void setConsoleSink(ConsoleSink sink) { installedSink = std::move(sink); }

int standardPrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = emit(ConsoleRoute::StandardOutput, format, args);
  va_end(args);
  return n;
}

int consolePrintf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = emit(ConsoleRoute::DirectConsole, format, args);
  va_end(args);
  return n;
}

}  // namespace host
