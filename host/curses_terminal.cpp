// The terminal front end on ncurses: draws the active display page and feeds typed keys.
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/bios_video.h"
#include "host/front_end.h"
#include "host/terminal.h"

// Has to precede the include of curses.h, so that the header declares the wide-character calls
// draw relies on (setcchar, mvadd_wch).
#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace host::detail {

namespace {

using SteadyClock = std::chrono::steady_clock;

// The handler does no more than set this flag, because throwing or calling curses inside a signal
// handler is not allowed; checkInterrupt later turns it into an exception.
volatile std::sig_atomic_t interruptRequested = 0;
extern "C" void requestInterrupt(int) { interruptRequested = 1; }

// CGA colour numbers (attribute bits 0-2 and 4-6) as curses colours.
constexpr short cursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                   COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr std::uint8_t brightBit = 0x08;
constexpr std::uint8_t cursorHiddenBit = 0x20;

// Pair 0 stands for grey on black (the normal attribute 07h), so the 64 pairs fit terminals
// that have only 64.
short pairFor(int foreground, int background) {
  // Attribute 07h gives 0 * 8 + (7 - 7) = 0, grey on blue (17h) gives 8, and black on grey (70h)
  // gives 63, the highest pair.
  return static_cast<short>(background * 8 + (7 - foreground));
}

// Cursor styles of the DECSCUSR sequence.
constexpr int blinkingBlock = 1;
constexpr int blinkingUnderline = 3;

class CursesFrontEnd : public FrontEnd {
 public:
  explicit CursesFrontEnd(int inputFd) : fd_(inputFd) {}

  bool begin() override {
    std::setlocale(LC_CTYPE, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    // Curses reads from a duplicate, so the fclose here or in end leaves the caller's descriptor
    // open.
    input_ = fdopen(dup(fd_), "r");
    if (!input_) return false;
    screen_ = newterm(nullptr, stdout, input_);
    if (!screen_) {
      std::fclose(input_);
      input_ = nullptr;
      return false;
    }
    set_term(screen_);
    cbreak();
    noecho();
    // Keeps the Enter key's carriage return from being turned into a newline before the decoder
    // gets it.
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the bytes go through our own decoder
    // Asks for all eight bits of each input byte; UTF-8 sequences consist of bytes from 80h up.
    meta(stdscr, TRUE);
    leaveok(stdscr, FALSE);
    setUpColours();
    setUpCursorStyle();
    installSignals();
    draw();
    return true;
  }

  // Makes one pass when not waiting; otherwise loops until feed_.transfer() returns true.
  // Interrupted can leave from either path, through checkInterrupt.
  bool supply(bool wait) override {
    checkInterrupt();
    redrawIfChanged();
    readKeys(0);
    if (!wait) return true;
    while (!feed_.transfer()) {
      checkInterrupt();
      // The wait is cut into slices so that signals and screen changes are still noticed while no
      // key comes. A pending escape uses its own delay, after which readKeys can settle it.
      readKeys(feed_.escapePending() ? escapeDelayMs : waitSliceMs);
      redrawIfChanged();
    }
    return true;
  }

  // The order matters: the cursor is reset while curses still runs, endwin gives the terminal back
  // before the last screen is printed, and input_ is closed only after the screen reading from it
  // is deleted.
  void end() override {
    draw();
    if (styleSupported_) putp(resetStyle_.c_str());
    curs_set(1);
    endwin();
    delscreen(screen_);
    screen_ = nullptr;
    std::fclose(input_);
    input_ = nullptr;
    restoreSignals();
    printLastScreen();
  }

  // The frequency is ignored, as a terminal bell has no pitch to set. Nothing sounds before begin
  // or after end, when screen_ is null.
  void tone(std::uint16_t) override {
    if (screen_) ::beep();
  }

 private:
  static constexpr int waitSliceMs = 100;

  void checkInterrupt() {
    if (interruptRequested) {
      // Cleared before the throw, so one signal raises one exception and later calls can go on.
      interruptRequested = 0;
      throw Interrupted();
    }
  }

  void setUpColours() {
    if (!has_colors() || start_color() == ERR) return;
    // Makes pair 0 grey on black, as pairFor expects; the loop below leaves that pair out for this
    // reason.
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
  // (tmux, xterm and its kind) next.
  void setUpCursorStyle() {
    char* set = tigetstr(const_cast<char*>("Ss"));
    char* reset = tigetstr(const_cast<char*>("Se"));
    // tigetstr answers null for an absent capability and (char*)-1 for a name that is not a string
    // capability, so both are ruled out.
    if (set && set != reinterpret_cast<char*>(-1)) {
      styleSupported_ = true;
      setStyle_ = set;
      resetStyle_ = reset && reset != reinterpret_cast<char*>(-1) ? reset : "";
      return;
    }
    const char* term = std::getenv("TERM");
    bool knows = std::getenv("TMUX") != nullptr || (term && std::strncmp(term, "xterm", 5) == 0);
    if (knows) {
      styleSupported_ = true;
      // setStyle_ stays empty on this path, which tells applyCursorStyle to build the sequence
      // itself, such as ESC [ 3 q for the blinking underline.
      resetStyle_ = "\033[0 q";
    }
  }

  void applyCursorStyle(int style) {
    if (!styleSupported_ || style == currentStyle_) return;
    currentStyle_ = style;
    if (!setStyle_.empty()) {
      putp(tiparm(setStyle_.c_str(), style));
    } else {
      std::string sequence = "\033[" + std::to_string(style) + " q";
      putp(sequence.c_str());
    }
  }

  void installSignals() {
    struct sigaction action {};
    action.sa_handler = requestInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &oldInt_);
    sigaction(SIGTERM, &action, &oldTerm_);
    sigaction(SIGHUP, &action, &oldHup_);
  }

  void restoreSignals() {
    sigaction(SIGINT, &oldInt_, nullptr);
    sigaction(SIGTERM, &oldTerm_, nullptr);
    sigaction(SIGHUP, &oldHup_, nullptr);
  }

  // Waits up to timeoutMs for the first byte, then drains what has already arrived with a timeout
  // of 0.
  void readKeys(int timeoutMs) {
    timeout(timeoutMs);
    int c = getch();
    while (c != ERR) {
      if (c == KEY_RESIZE) {
        // The complement can never equal the current version, so the next redrawIfChanged is sure
        // to repaint at the new size.
        drawnVersion_ = ~screenVersion();
      } else if (c >= 0 && c <= 0xFF) {
        auto byte = static_cast<std::uint8_t>(c);
        feed_.bytes(&byte, 1);
        lastByte_ = SteadyClock::now();
      }
      timeout(0);
      c = getch();
    }
    // An ESC byte may be the key itself or the start of a sequence; it counts as the key once no
    // byte has followed for escapeDelayMs.
    if (feed_.escapePending() && SteadyClock::now() - lastByte_ >= std::chrono::milliseconds(escapeDelayMs)) {
      feed_.escapeTimedOut();
    }
    feed_.transfer();
  }

  void redrawIfChanged() {
    if (drawnVersion_ != screenVersion()) draw();
  }

  wchar_t glyph(std::uint8_t character) const {
    if (unicode_) return static_cast<wchar_t>(codePointForByte(character));
    // Without UTF-8, 20h to 7Eh go out unchanged, byte 0 becomes a blank and the rest a question
    // mark.
    if (character >= 0x20 && character < 0x7F) return character;
    return character == 0 ? L' ' : L'?';
  }

  // For 1Eh the foreground is 6 with the bright bit and the background 1, giving A_BOLD and pair 1
  // * 8 + (7 - 6) = 9. Bit 7 has no effect. Without colours, only black on another background,
  // such as 70h, is shown reversed.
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

  void draw() {
    std::uint8_t page = activePage();
    int columns = screenColumns();
    int rows = std::min(LINES, screenRows);
    int shownColumns = std::min(COLS, columns);
    for (int row = 0; row < rows; ++row) {
      for (int column = 0; column < shownColumns; ++column) {
        Cell cell = screenCell(page, row, column);
        wchar_t text[2] = {glyph(cell.character), L'\0'};
        attr_t attributes = A_NORMAL;
        short pair = 0;
        setCellAttributes(cell.attribute, attributes, pair);
        cchar_t drawn;
        setcchar(&drawn, text, attributes, pair, nullptr);
        mvadd_wch(row, column, &drawn);
      }
    }
    placeCursor(page, columns, rows, shownColumns);
    refresh();
    drawnVersion_ = screenVersion();
  }

  // The BIOS shows the cursor at the cell row * columns + column, so a column past the end
  // of a row shows on the next one.
  void placeCursor(std::uint8_t page, int columns, int rows, int shownColumns) {
    CursorPosition at = cursorPosition(page);
    CursorShape shape = cursorShape();
    // Row 2, column 85 on 80 columns gives 245, which shows at row 3, column 5.
    int address = at.row * columns + at.column;
    int row = address / columns;
    int column = address % columns;
    bool hidden = (shape.start & cursorHiddenBit) != 0 || (shape.start & 0x1F) > shape.end || row >= rows ||
                  column >= shownColumns;
    if (hidden) {
      curs_set(0);
      return;
    }
    int cellHeight = videoMode() == 7 ? 14 : 8;
    int height = shape.end - (shape.start & 0x1F) + 1;
    // A cursor of at most a quarter of the cell counts as an underline: 06h-07h is 2 lines high
    // and 2 * 4 <= 8, while 00h-07h is 8 high and becomes a block.
    bool underline = height * 4 <= cellHeight;
    applyCursorStyle(underline ? blinkingUnderline : blinkingBlock);
    // Without cursor styles, the "very visible" cursor stands for the insert shape.
    curs_set(underline || styleSupported_ ? 1 : 2);
    move(row, column);
  }

  // Left in the terminal once curses has given the screen back, as the program drew it.
  void printLastScreen() {
    std::string text = screenText();
    // Trailing newlines are cut down to one, so the empty rows at the bottom are not printed.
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
  // Matches no style, so the first applyCursorStyle is not skipped as a repeat.
  int currentStyle_ = -1;
  std::uint64_t drawnVersion_ = 0;
  KeyFeed feed_;
  SteadyClock::time_point lastByte_ = SteadyClock::now();
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
  struct sigaction oldHup_ {};
};

}  // namespace

std::unique_ptr<FrontEnd> makeCursesFrontEnd(int inputFd) {
  return std::make_unique<CursesFrontEnd>(inputFd);
}

}  // namespace host::detail
