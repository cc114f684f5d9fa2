// The terminal front end on ncurses: draws the active display page and feeds typed keys.
//
// A thread of its own owns the terminal for the whole run: it sleeps in poll on the typed
// bytes, a wake pipe and the end signals, draws the screen soon after the program changed it
// (never more often than once a frame), and decodes keys into a feed that the program's key
// waits and polls take from. So the screen keeps up while the program is busy, and nothing is
// spent while nothing changes. The program's thread never calls ncurses.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <clocale>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/poller_wake.h"
#include "terminal/front_end.h"
#include "terminal/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace terminal::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

// CGA colour numbers (attribute bits 0-2 and 4-6) as curses colours.
constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr std::uint8_t brightBit = 0x08;
constexpr std::uint8_t cursorHiddenBit = 0x20;
constexpr std::uint8_t ctrlL = 0x0C;

// The window the screen needs: 80 x 25; at 80 x 24 the unused 25th row is left out.
constexpr int neededRows = 24;
constexpr int neededColumns = 80;

// Pair 0 stands for grey on black (the normal attribute 07h), so the 64 pairs fit terminals
// that have only 64.
short pairFor(int foreground, int background) {
  return static_cast<short>(background * 8 + (7 - foreground));
}

// Cursor styles of the DECSCUSR sequence.
constexpr int blinkingBlock = 1;
constexpr int blinkingUnderline = 3;

// Written to by the SIGWINCH and SIGTSTP handlers, read by the terminal thread, which does the
// work outside the handler: ncurses is no code to run in one.
int resizePipe[2] = {-1, -1};
int suspendPipe[2] = {-1, -1};
void notePipe(int fd) {
  int savedErrno = errno;
  char byte = 1;
  [[maybe_unused]] ssize_t written = ::write(fd, &byte, 1);
  errno = savedErrno;
}
extern "C" void noteResize(int) { notePipe(resizePipe[1]); }
extern "C" void noteSuspend(int) { notePipe(suspendPipe[1]); }

bool makePipe(int fds[2]) {
  if (fds[0] >= 0) return true;
  if (::pipe(fds) != 0) return false;
  for (int k = 0; k < 2; ++k) {
    ::fcntl(fds[k], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[k], F_SETFL, O_NONBLOCK);
  }
  return true;
}

void drainPipe(int fd) {
  char drain[64];
  while (::read(fd, drain, sizeof drain) > 0) {
  }
}

// Standard error while the screen is the terminal's: whatever reaches it (the audio library's
// log lines, say) goes to a temporary file instead, and is written out once the terminal is
// given back.
class StderrCapture {
 public:
  void begin() {
    std::fflush(stderr);
    std::FILE* file = std::tmpfile();
    if (!file) return;
    saved_ = ::dup(2);
    if (saved_ < 0) {
      std::fclose(file);
      return;
    }
    file_ = file;
    ::dup2(::fileno(file_), 2);
  }

  void end() {
    if (!file_) return;
    std::fflush(stderr);
    ::dup2(saved_, 2);
    ::close(saved_);
    std::rewind(file_);
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, file_)) > 0;) {
      [[maybe_unused]] ssize_t written = ::write(2, chunk, got);
    }
    std::fclose(file_);
    file_ = nullptr;
  }

 private:
  std::FILE* file_ = nullptr;
  int saved_ = -1;
};

sigset_t terminalSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGWINCH);
  return set;
}

// Why a terminal cannot be used, as its description's loader says.
std::string whyNoTerminal(int error) {
  const char* term = std::getenv("TERM");
  std::string name = term && *term ? std::string("TERM=") + term : "TERM is not set";
  switch (error) {
    case 0: return name + ": unknown to terminfo";
    case -1: return name + ": no terminfo database";
    case 1: return name + ": a hard-copy terminal";
    case terminalCannotPlace: return name + ": no cursor addressing or no clear (terminfo cup, clear)";
    default: return name + ": cannot be set up";
  }
}

class CursesFrontEnd : public FrontEnd {
 public:
  explicit CursesFrontEnd(int inputFd) : fd_(inputFd) {}

  ~CursesFrontEnd() override { stopThread(); }

  bool begin(std::string& why) override {
    std::setlocale(LC_CTYPE, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Asked first, for the reason; newterm would only fail.
    if (int error = terminalSetupError(); error != terminalUsable) {
      why = whyNoTerminal(error);
      return false;
    }
    if (!makePipe(wakePipe_) || !makePipe(resizePipe) || !makePipe(suspendPipe)) {
      why = "no pipe for the terminal's thread";
      return false;
    }
    input_ = fdopen(dup(fd_), "r");
    if (!input_) {
      why = "the keyboard input cannot be opened";
      return false;
    }
    stderrCapture_.begin();
    screen_ = newterm(nullptr, stdout, input_);
    if (!screen_) {
      stderrCapture_.end();
      std::fclose(input_);
      input_ = nullptr;
      why = whyNoTerminal(2);
      return false;
    }
    set_term(screen_);
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the bytes go through our own decoder
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    setUpColours();
    setUpCursorStyle();
    struct sigaction action {};
    action.sa_handler = noteResize;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, &oldWinch_);
    action.sa_handler = noteSuspend;
    sigaction(SIGTSTP, &action, &oldTstp_);
    draw(host::screenSnapshot());
    host::setScreenChangeListener([this] { wake(); });
    // Ctrl-Z and window changes are taken by the terminal thread, which alone calls ncurses.
    sigset_t terminalSignals = terminalSignalSet();
    pthread_sigmask(SIG_BLOCK, &terminalSignals, &savedMask_);
    thread_ = std::thread([this] {
      sigset_t mine = terminalSignalSet();
      pthread_sigmask(SIG_UNBLOCK, &mine, nullptr);
      run();
    });
    return true;
  }

  bool supply(bool wait) override {
    std::unique_lock lock(mutex_);
    checkEndSignal();
    if (!wait) {
      feed_.transfer();
      return true;
    }
    keysArrived_.wait(lock, [this] { return feed_.transfer() || endSignal() != 0 || inputGone_; });
    checkEndSignal();
    return host::keysWaiting() > 0;
  }

  void end() override {
    host::setScreenChangeListener(nullptr);
    stopThread();
    if (!screen_) return;
    draw(host::screenSnapshot());
    curs_set(1);
    endwin();
    if (styleSupported_) writeOut(resetStyle_);
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(input_);
    input_ = nullptr;
    sigaction(SIGWINCH, &oldWinch_, nullptr);
    sigaction(SIGTSTP, &oldTstp_, nullptr);
    pthread_sigmask(SIG_SETMASK, &savedMask_, nullptr);
    printLastScreen();
    stderrCapture_.end();
  }

  void tone(std::uint16_t) override {
    toneWanted_ = true;
    wake();
  }

 private:
  // Drawing at most this often keeps a stream of small changes from costing a redraw each,
  // and the screen within a frame of the program.
  static constexpr auto frameTime = std::chrono::milliseconds(10);

  void wake() {
    if (!wakePending_.exchange(true)) {
      char byte = 1;
      [[maybe_unused]] ssize_t written = ::write(wakePipe_[1], &byte, 1);
    }
  }

  void stopThread() {
    if (!thread_.joinable()) return;
    stopping_ = true;
    char byte = 1;
    [[maybe_unused]] ssize_t written = ::write(wakePipe_[1], &byte, 1);
    thread_.join();
  }

  // The terminal thread.
  void run() {
    bool signalSeen = false;
    while (!stopping_) {
      pollfd p[5] = {{inputGone_ ? -1 : fd_, POLLIN, 0},
                     {wakePipe_[0], POLLIN, 0},
                     {resizePipe[0], POLLIN, 0},
                     {signalSeen ? -1 : endSignalFd(), POLLIN, 0},
                     {suspendPipe[0], POLLIN, 0}};
      ::poll(p, 5, timeoutMs());
      if (stopping_) break;
      if ((p[1].revents & POLLIN) != 0) {
        drainPipe(wakePipe_[0]);
        wakePending_ = false;
      }
      if ((p[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) readKeys();
      if ((p[4].revents & POLLIN) != 0) {
        drainPipe(suspendPipe[0]);
        suspend();
      }
      if ((p[2].revents & POLLIN) != 0) {
        drainPipe(resizePipe[0]);
        resize();
      }
      if (!signalSeen && endSignal() != 0) {
        signalSeen = true;
        std::lock_guard lock(mutex_);
        keysArrived_.notify_all();
        host::wakePoller();
      }
      timeEscape();
      if (toneWanted_.exchange(false)) ::beep();
      if (repaint_ || (host::screenVersion() != drawnVersion_ && SteadyClock::now() - lastDraw_ >= frameTime)) {
        draw(host::screenSnapshot());
      }
    }
  }

  // How long poll may sleep: for ever, unless a held Esc or a deferred redraw is due.
  int timeoutMs() {
    auto now = SteadyClock::now();
    SteadyClock::time_point due = SteadyClock::time_point::max();
    {
      std::lock_guard lock(mutex_);
      if (feed_.escapePending()) due = lastByte_ + std::chrono::milliseconds(escapeDelayMs);
    }
    if (host::screenVersion() != drawnVersion_) due = std::min(due, lastDraw_ + frameTime);
    if (due == SteadyClock::time_point::max()) return -1;
    if (due <= now) return 0;
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(due - now).count());
  }

  void readKeys() {
    std::uint8_t data[256];
    ssize_t count = ::read(fd_, data, sizeof data);
    if (count <= 0) {
      if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
        std::lock_guard lock(mutex_);
        inputGone_ = true;
        keysArrived_.notify_all();
        host::wakePoller();
      }
      return;
    }
    std::lock_guard lock(mutex_);
    for (ssize_t k = 0; k < count; ++k) {
      // Ctrl-L repaints the terminal; the program never sees it.
      if (data[k] == ctrlL && !feed_.escapePending()) {
        repaint_ = true;
        continue;
      }
      feed_.bytes(&data[k], 1);
    }
    lastByte_ = SteadyClock::now();
    keysArrived_.notify_all();
    host::wakePoller();
  }

  void timeEscape() {
    std::lock_guard lock(mutex_);
    if (feed_.escapePending() && SteadyClock::now() - lastByte_ >= std::chrono::milliseconds(escapeDelayMs)) {
      feed_.escapeTimedOut();
      keysArrived_.notify_all();
      host::wakePoller();
    }
  }

  // Ctrl-Z: the terminal is given back as at the end, the process stops, and once it goes on
  // (fg) the screen is taken again and repainted, in whatever size the window has by then.
  void suspend() {
    curs_set(1);
    endwin();
    if (styleSupported_) writeOut(resetStyle_);
    currentStyle_ = -1;
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction mine {};
    sigaction(SIGTSTP, &stop, &mine);
    ::raise(SIGTSTP);
    sigaction(SIGTSTP, &mine, nullptr);
    resize();
  }

  void resize() {
    winsize size{};
    if (::ioctl(1, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
      resizeterm(size.ws_row, size.ws_col);
    }
    repaint_ = true;
  }

  void setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    assume_default_colors(COLOR_WHITE, COLOR_BLACK);
    if (COLORS < 8 || COLOR_PAIRS < 64) return;
    for (int background = 0; background < 8; ++background) {
      for (int foreground = 0; foreground < 8; ++foreground) {
        short pair = pairFor(foreground, background);
        if (pair != 0) init_pair(pair, cursesColour[foreground], cursesColour[background]);
      }
    }
    colours_ = true;
  }

  // The terminal's own description first; terminals known to take DECSCUSR without saying so
  // (tmux, xterm and its kind) next. The style is put back at the end with the description's
  // reset, or the sequence that asks for the terminal's default style.
  void setUpCursorStyle() {
    char* set = tigetstr(const_cast<char*>("Ss"));
    char* reset = tigetstr(const_cast<char*>("Se"));
    bool haveReset = reset && reset != reinterpret_cast<char*>(-1);
    if (set && set != reinterpret_cast<char*>(-1)) {
      styleSupported_ = true;
      setStyle_ = set;
      resetStyle_ = haveReset ? reset : tiparm(set, 0);
      return;
    }
    const char* term = std::getenv("TERM");
    bool knows = std::getenv("TMUX") != nullptr || (term && std::strncmp(term, "xterm", 5) == 0);
    if (knows) {
      styleSupported_ = true;
      resetStyle_ = haveReset ? reset : "\033[0 q";
    }
  }

  std::string styleSequence(int style) const {
    if (!setStyle_.empty()) return tiparm(setStyle_.c_str(), style);
    return "\033[" + std::to_string(style) + " q";
  }

  // Straight to the terminal, behind what ncurses has sent (its refresh flushes its output).
  static void writeOut(const std::string& text) {
    std::fflush(stdout);
    for (std::size_t done = 0; done < text.size();) {
      ssize_t n = ::write(1, text.data() + done, text.size() - done);
      if (n <= 0 && errno != EINTR) return;
      if (n > 0) done += static_cast<std::size_t>(n);
    }
  }

  wchar_t glyph(std::uint8_t character) const {
    if (unicode_) return static_cast<wchar_t>(codePointForByte(character));
    if (character >= 0x20 && character < 0x7F) return character;
    return character == 0 ? L' ' : L'?';
  }

  void setCellAttributes(std::uint8_t attribute, attr_t& attributes, short& pair) const {
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    attributes = (attribute & brightBit) ? A_BOLD : A_NORMAL;
    pair = 0;
    if (colours_) {
      pair = pairFor(foreground, background);
    } else if (background != 0 && foreground == 0) {
      attributes |= A_REVERSE;
    }
  }

  void draw(const host::ScreenSnapshot& shot) {
    if (repaint_) {
      clearok(curscr, TRUE);
      repaint_ = false;
    }
    bool small = LINES < neededRows || COLS < neededColumns;
    // In a window that is too small, its last row carries the notice instead of the screen.
    int rows = std::min(small ? LINES - 1 : LINES, host::screenRows);
    int shownColumns = std::min(COLS, shot.columns);
    erase();
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < shownColumns; ++column) {
        host::Cell cell = shot.cell(row, column);
        wchar_t text[2] = {glyph(cell.character), L'\0'};
        attr_t attributes = A_NORMAL;
        short pair = 0;
        setCellAttributes(cell.attribute, attributes, pair);
        cchar_t drawn;
        setcchar(&drawn, text, attributes, pair, nullptr);
        mvadd_wch(row, column, &drawn);
      }
    }
    if (small) drawSizeNotice();
    int style = placeCursor(shot, rows, shownColumns);
    refresh();
    if (style != currentStyle_ && style != 0) {
      currentStyle_ = style;
      writeOut(styleSequence(style));
    }
    drawnVersion_ = shot.version;
    lastDraw_ = SteadyClock::now();
  }

  void drawSizeNotice() {
    std::string notice = "Window too small: " + std::to_string(neededColumns) + " x " +
                         std::to_string(host::screenRows) + " needed (now " + std::to_string(COLS) + " x " +
                         std::to_string(LINES) + ")";
    notice.resize(static_cast<std::size_t>(std::max(COLS, 0)), ' ');
    attron(A_REVERSE);
    mvaddnstr(LINES - 1, 0, notice.c_str(), COLS);
    attroff(A_REVERSE);
  }

  // The BIOS shows the cursor at the cell row * columns + column, so a column past the end
  // of a row shows on the next one. Returns the cursor style to show, 0 for none.
  int placeCursor(const host::ScreenSnapshot& shot, int rows, int shownColumns) {
    int columns = shot.columns;
    int address = shot.cursor.row * columns + shot.cursor.column;
    int row = address / columns;
    int column = address % columns;
    const host::CursorShape& shape = shot.shape;
    bool hidden = (shape.start & cursorHiddenBit) != 0 || (shape.start & 0x1F) > shape.end || row >= rows ||
                  column >= shownColumns;
    if (hidden) {
      curs_set(0);
      return 0;
    }
    int cellHeight = shot.mode == 7 ? 14 : 8;
    int height = shape.end - (shape.start & 0x1F) + 1;
    bool underline = height * 4 <= cellHeight;
    // Without cursor styles, the "very visible" cursor stands for the insert shape.
    curs_set(underline || styleSupported_ ? 1 : 2);
    move(row, column);
    if (!styleSupported_) return 0;
    return underline ? blinkingUnderline : blinkingBlock;
  }

  // Left in the terminal once curses has given the screen back, as the program drew it.
  void printLastScreen() {
    std::string text = screenText();
    while (text.size() >= 2 && text[text.size() - 1] == '\n' && text[text.size() - 2] == '\n')
      text.pop_back();
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

  int fd_;
  SCREEN* screen_ = nullptr;
  std::FILE* input_ = nullptr;
  bool unicode_ = false;
  bool colours_ = false;
  bool styleSupported_ = false;
  std::string setStyle_;
  std::string resetStyle_;
  StderrCapture stderrCapture_;
  struct sigaction oldWinch_ {};
  struct sigaction oldTstp_ {};
  sigset_t savedMask_{};

  // The terminal thread's own.
  int currentStyle_ = -1;
  std::uint64_t drawnVersion_ = 0;
  SteadyClock::time_point lastDraw_{};
  bool repaint_ = false;

  std::thread thread_;
  int wakePipe_[2] = {-1, -1};
  std::atomic<bool> wakePending_{false};
  std::atomic<bool> stopping_{false};
  std::atomic<bool> toneWanted_{false};

  // Shared between the threads under mutex_.
  std::mutex mutex_;
  std::condition_variable keysArrived_;
  KeyFeed feed_;
  SteadyClock::time_point lastByte_ = SteadyClock::now();
  std::atomic<bool> inputGone_{false};
};

}  // namespace

std::unique_ptr<FrontEnd> makeCursesFrontEnd(int inputFd) {
  return std::make_unique<CursesFrontEnd>(inputFd);
}

}  // namespace terminal::detail
