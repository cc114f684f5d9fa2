#include "terminal/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <iterator>
#include <mutex>
#include <thread>

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/console.h"
#include "host/far_call.h"
#include "host/poller_wake.h"
#include "host/real_memory.h"
#include "host/speaker.h"
#include "terminal/front_end.h"
#include "terminal/key_decoder.h"

namespace terminal {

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

bool KeyFeed::transfer() {
  while (!waiting_.empty() && host::pushKey(waiting_.front())) waiting_.pop_front();
  return host::keysWaiting() > 0;
}

namespace {

using SteadyClock = std::chrono::steady_clock;

constexpr int endSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Read by every thread, written by the handler: a lock-free atomic, safe in a handler.
std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);
int signalPipe[2] = {-1, -1};
struct sigaction savedActions[std::size(endSignals)];

extern "C" void noteEndSignal(int signal) {
  int savedErrno = errno;
  int none = 0;
  if (caughtSignal.compare_exchange_strong(none, signal)) {
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
  }
  errno = savedErrno;
}

sigset_t endSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : endSignals) sigaddset(&set, signal);
  return set;
}
sigset_t savedMask;

}  // namespace

void installEndSignals() {
  caughtSignal = 0;
  // Held back in this thread and every thread started from it (the terminal's, the audio
  // library's): only the signal watch takes them, sitting in poll, where they are handled at
  // once whatever the program is doing.
  sigset_t ends = endSignalSet();
  pthread_sigmask(SIG_BLOCK, &ends, &savedMask);
  if (signalPipe[0] < 0 && ::pipe(signalPipe) == 0) {
    for (int fd : signalPipe) {
      ::fcntl(fd, F_SETFD, FD_CLOEXEC);
      ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
  }
  // Drain what an earlier run's signal left.
  char drain[16];
  while (signalPipe[0] >= 0 && ::read(signalPipe[0], drain, sizeof drain) > 0) {
  }
  struct sigaction action {};
  action.sa_handler = noteEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t k = 0; k < std::size(endSignals); ++k) sigaction(endSignals[k], &action, &savedActions[k]);
}

void takeEndSignalsHere() {
  sigset_t ends = endSignalSet();
  pthread_sigmask(SIG_UNBLOCK, &ends, nullptr);
}

void restoreEndSignals() {
  // One that came at the very end is taken by the handler still, and changes nothing.
  pthread_sigmask(SIG_SETMASK, &savedMask, nullptr);
  for (std::size_t k = 0; k < std::size(endSignals); ++k) sigaction(endSignals[k], &savedActions[k], nullptr);
}

int endSignal() { return caughtSignal; }
int endSignalFd() { return signalPipe[0]; }

void checkEndSignal() {
  if (int signal = caughtSignal.load(); signal != 0) throw Interrupted(signal);
}

namespace {

// Keys typed at a terminal whose output goes elsewhere (voxdemo > screen.txt): the terminal is
// put into character-at-a-time mode without echo for the run, so each key reaches the program
// when it is pressed, and its settings come back at the end. Ctrl-\ (SIGQUIT) is no end signal
// of the run and kills it at once, so it restores them itself.
struct TypedInput {
  int fd = -1;
  termios saved{};
};
TypedInput typedInput;

void restoreTypedInput() {
  if (typedInput.fd >= 0) tcsetattr(typedInput.fd, TCSANOW, &typedInput.saved);
}

extern "C" void restoreTypedInputAndDie(int signal) {
  restoreTypedInput();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void beginTypedInput(int fd) {
  termios raw{};
  if (!isatty(fd) || tcgetattr(fd, &raw) != 0) return;
  typedInput.fd = fd;
  typedInput.saved = raw;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  std::signal(SIGQUIT, restoreTypedInputAndDie);
  tcsetattr(fd, TCSANOW, &raw);
}

void endTypedInput() {
  if (typedInput.fd < 0) return;
  restoreTypedInput();
  std::signal(SIGQUIT, SIG_DFL);
  typedInput.fd = -1;
}

// Keys from a file descriptor (a pipe, a file, a terminal not used as one), read as they
// arrive. A wait sleeps in poll on the input and the end signals, so it costs nothing.
class HeadlessFrontEnd : public FrontEnd {
 public:
  HeadlessFrontEnd(int inputFd, std::FILE* output) : fd_(inputFd), output_(output) {}

  bool begin(std::string&) override {
    beginTypedInput(fd_);
    return true;
  }

  bool supply(bool wait) override {
    checkEndSignal();
    pump(0);
    if (!wait) return true;
    while (!feed_.transfer()) {
      if (ended_ && feed_.empty()) return false;
      pump(feed_.escapePending() ? escapeDelayMs : -1);
      checkEndSignal();
    }
    return true;
  }

  // A poll's wait: for input, an end signal or the poller's wake. A lone Esc held back to tell
  // it from a key's sequence is due after its delay, so the wait is no longer than that.
  bool awaitKey(std::uint64_t maxMicros) override {
    if (feed_.escapePending()) maxMicros = std::min<std::uint64_t>(maxMicros, escapeDelayMs * 1000);
    return host::waitForPollerWake(maxMicros, {ended_ ? -1 : fd_, endSignalFd()});
  }

  void end() override {
    endTypedInput();
    std::string text = screenText();
    std::fwrite(text.data(), 1, text.size(), output_);
    std::fflush(output_);
  }

  void tone(std::uint16_t) override {}

 private:
  void pump(int timeoutMs) {
    if (!ended_) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {endSignalFd(), POLLIN, 0}};
      int ready = ::poll(p, endSignalFd() >= 0 ? 2 : 1, timeoutMs);
      if (ready > 0 && (p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readSome();
    }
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
  std::uint8_t page = host::activePage();
  for (int row = 0; row < host::screenRows; ++row) {
    std::string cells = host::screenRowText(page, row);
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

namespace {

std::string programName(int argc, char** argv) {
  if (argc < 1 || !argv[0]) return "program";
  std::string name = argv[0];
  auto slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Ends a run whose program does not come to a key poll soon after an end signal (it is stuck
// in a file operation on a pipe that nobody feeds, say): the front end is ended from here
// and the process leaves with the signal's status.
class SignalWatch {
 public:
  explicit SignalWatch(std::function<void(int)> abandon) : abandon_(std::move(abandon)) {
    if (::pipe(stop_) != 0) {
      detail::takeEndSignalsHere();
      return;
    }
    thread_ = std::thread([this] { watch(); });
  }
  ~SignalWatch() {
    if (!thread_.joinable()) return;
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(stop_[1], &byte, 1);
    thread_.join();
    ::close(stop_[0]);
    ::close(stop_[1]);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  void programFinished() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    finishedChanged_.notify_all();
  }

 private:
  static constexpr auto graceTime = std::chrono::milliseconds(500);

  void watch() {
    detail::takeEndSignalsHere();
    pollfd p[2] = {{detail::endSignalFd(), POLLIN, 0}, {stop_[0], POLLIN, 0}};
    while (::poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    if ((p[1].revents & POLLIN) != 0) return;
    std::unique_lock lock(mutex_);
    if (finishedChanged_.wait_for(lock, graceTime, [this] { return finished_; })) return;
    lock.unlock();
    abandon_(detail::endSignal());
  }

  std::function<void(int)> abandon_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable finishedChanged_;
  bool finished_ = false;
};

void printHostNotices(const std::string& name) {
  for (const auto& notice : host::takeHostNotices()) std::fprintf(stderr, "%s: %s\n", name.c_str(), notice.c_str());
  std::fflush(stderr);
}

}  // namespace

int runProgram(int argc, char** argv, ProgramMain program, const RunOptions& options) {
  host::resetVideo();
  host::clearKeyboard();
  host::resetSpeaker();
  host::takeHostNotices();
  const std::string name = programName(argc, argv);

  detail::installEndSignals();
  std::unique_ptr<detail::FrontEnd> frontEnd;
  if (options.frontEnd == FrontEndKind::Terminal) {
    frontEnd = detail::makeCursesFrontEnd(options.inputFd);
    std::string why;
    if (!frontEnd->begin(why)) {
      frontEnd.reset();
      std::fprintf(
          stderr,
          "%s: cannot use this terminal (%s)\n%s: running headless; the screen is printed at the end\n",
          name.c_str(), why.c_str(), name.c_str());
      std::fflush(stderr);
    }
  }
  if (!frontEnd) {
    frontEnd = detail::makeHeadlessFrontEnd(options.inputFd, options.output);
    std::string why;
    frontEnd->begin(why);
  }
  std::once_flag endOnce;
  auto endFrontEnd = [&] { std::call_once(endOnce, [&] { frontEnd->end(); }); };
  host::setKeySource(frontEnd.get());
  host::setToneListener([&frontEnd](std::uint16_t divisor) { frontEnd->tone(divisor); });

  int status = vox::exitStatus::reported;
  std::string failure;
  bool endedByHost = false;
  {
    SignalWatch watch([&](int signal) {
      host::stopBoundDrivers();
      endFrontEnd();
      printHostNotices(name);
      std::_Exit(vox::exitStatus::endedBySignal(signal));
    });
    try {
      status = program(argc, argv);
    } catch (const host::InputEnded&) {
      status = vox::exitStatus::inputEnded;
      endedByHost = true;
    } catch (const detail::Interrupted& e) {
      status = vox::exitStatus::endedBySignal(e.signal());
      endedByHost = true;
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown failure";
    }
    watch.programFinished();
  }

  host::setToneListener(nullptr);
  host::setKeySource(nullptr);
  if (endedByHost) {
    // What DOS does for a program that it ends: the drivers that the program started are
    // stopped and the memory blocks it still holds are freed, the newest first.
    host::stopBoundDrivers();
    host::dosFreeAllBlocks();
  }
  endFrontEnd();
  detail::restoreEndSignals();
  if (!failure.empty()) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), failure.c_str());
    status = vox::exitStatus::reported;
  }
  printHostNotices(name);
  return status;
}

}  // namespace terminal
