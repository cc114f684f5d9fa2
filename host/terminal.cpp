/*
 * Runs a program against the emulated screen, keyboard and speaker and turns the way it ends into
 * an exit status. runProgram picks a front end, falls back to the headless one when the terminal
 * cannot start, and attaches it as key source and tone listener for the run. Headless input flows
 * from the descriptor through the key decoder into a waiting queue, and from there into the BIOS
 * keyboard as far as that takes keys.
 */
#include "host/terminal.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <exception>

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/front_end.h"
#include "host/key_decoder.h"
#include "host/speaker.h"

namespace host {

namespace detail {

void KeyFeed::bytes(const std::uint8_t* data, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) decoder_.feed(data[k], scratch_);
  moveScratch();
}

void KeyFeed::escapeTimedOut() {
  decoder_.flushPending(scratch_);
  moveScratch();
}

void KeyFeed::moveScratch() {
  for (auto code : scratch_) waiting_.push_back(code);
  scratch_.clear();
}

// A key leaves the queue only once pushKey has taken it, so refused keys keep their order for the
// next call. The result is also true for keys that were in the buffer before.
bool KeyFeed::transfer() {
  while (!waiting_.empty() && pushKey(waiting_.front())) waiting_.pop_front();
  return keysWaiting() > 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

// Keys typed at a terminal whose output goes elsewhere (voxdemo > screen.txt): the terminal is
// put into character-at-a-time mode without echo for the run, so each key reaches the program
// when it is pressed, and its settings come back at the end, also when a signal ends the run.
struct TypedInput {
  int fd = -1;
  termios saved{};
};
// Global because a signal handler gets no context; fd -1 means there are no settings to put back.
TypedInput typedInput;

void restoreTypedInput() {
  if (typedInput.fd >= 0) tcsetattr(typedInput.fd, TCSANOW, &typedInput.saved);
}

extern "C" void restoreTypedInputAndDie(int signal) {
  restoreTypedInput();
  // With the default action back, raising the signal again ends the process by that signal, so its
  // parent sees the true cause.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void beginTypedInput(int fd) {
  termios raw{};
  if (!isatty(fd) || tcgetattr(fd, &raw) != 0) return;
  // The settings are saved before the handlers go in, and the handlers before the mode changes, so
  // a signal that comes after the change can undo it.
  typedInput.fd = fd;
  typedInput.saved = raw;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, restoreTypedInputAndDie);
  tcsetattr(fd, TCSANOW, &raw);
}

void endTypedInput() {
  if (typedInput.fd < 0) return;
  restoreTypedInput();
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, SIG_DFL);
  typedInput.fd = -1;
}

// Keys from a file descriptor (a pipe, a file, a terminal not used as one), read as they
// arrive. Polls wait at most a moment so the program can never hang here for good.
class HeadlessFrontEnd : public FrontEnd {
 public:
  HeadlessFrontEnd(int inputFd, std::FILE* output) : fd_(inputFd), output_(output) {}

  bool begin() override {
    beginTypedInput(fd_);
    return true;
  }

  bool supply(bool wait) override {
    pump(0);
    if (!wait) return true;
    // Gives up only when the input has ended and the feed is empty, so keys read before the end
    // are still delivered. A pending escape waits by its own delay, after which pump flushes it.
    while (!feed_.transfer()) {
      if (ended_ && feed_.empty()) return false;
      pump(feed_.escapePending() ? escapeDelayMs : waitSliceMs);
    }
    return true;
  }

  void end() override {
    endTypedInput();
    std::string text = screenText();
    std::fwrite(text.data(), 1, text.size(), output_);
    std::fflush(output_);
  }

  void tone(std::uint16_t) override {}

 private:
  static constexpr int waitSliceMs = 100;

  void pump(int timeoutMs) {
    if (!ended_) {
      pollfd p{fd_, POLLIN, 0};
      int ready = ::poll(&p, 1, timeoutMs);
      if (ready > 0) readSome();
    }
    // Once input has ended nothing can complete an escape sequence, so it is flushed without the
    // delay.
    if (feed_.escapePending() &&
        (ended_ || SteadyClock::now() - lastByte_ >= std::chrono::milliseconds(escapeDelayMs))) {
      feed_.escapeTimedOut();
    }
    feed_.transfer();
  }

  void readSome() {
    std::uint8_t data[256];
    ssize_t count = ::read(fd_, data, sizeof data);
    if (count > 0) {
      feed_.bytes(data, static_cast<std::size_t>(count));
      lastByte_ = SteadyClock::now();
    } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
      // End of file or a lasting error; an interrupted or would-block read is left for the next
      // poll.
      ended_ = true;
    }
  }

  int fd_;
  std::FILE* output_;
  KeyFeed feed_;
  bool ended_ = false;
  SteadyClock::time_point lastByte_ = SteadyClock::now();
};

}  // namespace

std::unique_ptr<FrontEnd> makeHeadlessFrontEnd(int inputFd, std::FILE* output) {
  return std::make_unique<HeadlessFrontEnd>(inputFd, output);
}

}  // namespace detail

std::string screenText() {
  std::string text;
  std::uint8_t page = activePage();
  for (int row = 0; row < screenRows; ++row) {
    // Trimmed while one cell is still one byte; a blank row keeps its newline, so the text has
    // screenRows lines.
    std::string cells = screenRowText(page, row);
    while (!cells.empty() && (cells.back() == ' ' || cells.back() == '\0')) cells.pop_back();
    for (char c : cells) text += utf8ForByte(static_cast<std::uint8_t>(c));
    text.push_back('\n');
  }
  return text;
}

int runProgram(int argc, char** argv, ProgramMain program) {
  RunOptions options;
  options.frontEnd = isatty(0) && isatty(1) ? FrontEndKind::Terminal : FrontEndKind::Headless;
  return runProgram(argc, argv, std::move(program), options);
}

int runProgram(int argc, char** argv, ProgramMain program, const RunOptions& options) {
  resetVideo();
  clearKeyboard();
  resetSpeaker();

  std::unique_ptr<detail::FrontEnd> frontEnd;
  if (options.frontEnd == FrontEndKind::Terminal) {
    frontEnd = detail::makeCursesFrontEnd(options.inputFd);
    if (!frontEnd->begin()) frontEnd.reset();
  }
  if (!frontEnd) {
    frontEnd = detail::makeHeadlessFrontEnd(options.inputFd, options.output);
    frontEnd->begin();
  }
  setKeySource(frontEnd.get());
  // The listener refers to the local frontEnd and the key source is a bare pointer to it, so both
  // are detached before it ends.
  setToneListener([&frontEnd](std::uint16_t divisor) { frontEnd->tone(divisor); });

  int status = vox::exitStatus::reported;
  std::string failure;
  // InputEnded and Interrupted are caught first because the general handlers would report them as
  // failures.
  try {
    status = program(argc, argv);
  } catch (const InputEnded&) {
    status = vox::exitStatus::inputEnded;
  } catch (const detail::Interrupted&) {
    status = vox::exitStatus::interrupted;
  } catch (const std::exception& e) {
    failure = e.what();
  } catch (...) {
    failure = "unknown failure";
  }

  setToneListener(nullptr);
  setKeySource(nullptr);
  frontEnd->end();
  // Printed only after end, when the front end has finished its own output.
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", argc > 0 && argv[0] ? argv[0] : "program", failure.c_str());
    status = vox::exitStatus::reported;
  }
  return status;
}

}  // namespace host
