#include "host/console.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace host {

namespace {

// Until the screen model installs its teletype sink, text goes to the process's stdout.
void writeToStdout(ConsoleRoute, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

ConsoleSink defaultSink = writeToStdout;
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

void setConsoleSink(ConsoleSink sink) { installedSink = std::move(sink); }

void setDefaultConsoleSink(ConsoleSink sink) { defaultSink = sink ? std::move(sink) : ConsoleSink(writeToStdout); }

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
