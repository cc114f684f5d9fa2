/*
 * Keeps a text-mode screen in memory and serves the video services on it. Calls from outside go
 * through withVideo, which holds videoMutex while the service runs and calls the change listener
 * and the beep after letting it go; only setting the listener takes the lock directly. The helpers
 * that touch the state take no lock themselves, so they must run inside withVideo. Code that
 * alters what shows calls changed(), and the version it raises is how withVideo knows to call the
 * listener.
 */
#include "host/bios_video.h"

#include <array>
#include <mutex>
#include <type_traits>

#include "host/speaker.h"

namespace host {

namespace {

// Room for the widest mode; narrower modes use only the front of each page, since cells are
// addressed by the current column count.
constexpr int cellsPerPage = screenRows * maxScreenColumns;
constexpr std::uint8_t keepScreenBit = 0x80;

struct VideoState {
  std::uint8_t mode = 3;
  int columns = 80;
  std::uint8_t activePage = 0;
  CursorShape shape;
  std::array<CursorPosition, displayPages> cursors{};
  std::array<std::array<Cell, cellsPerPage>, displayPages> pages{};
  std::uint64_t version = 0;
};

// Guarded by videoMutex, as are changeListener and bellPending.
VideoState video;
// The model is read by the terminal front end's own thread while the program writes it.
std::mutex videoMutex;
std::function<void()> changeListener;
// Set by a teletype BEL; the beep sounds once the model is let go.
bool bellPending = false;

bool validPage(std::uint8_t page) { return page < displayPages; }
int pageCells() { return screenRows * video.columns; }
// The result can lie past the page, because a cursor position is stored without a range check;
// compare it with pageCells() before indexing. Row 1, column 0 is cell 40 in a 40-column mode and
// cell 80 in an 80-column one.
int cursorAddress(std::uint8_t page) {
  const CursorPosition& at = video.cursors[page];
  return at.row * video.columns + at.column;
}
void changed() { ++video.version; }

bool textMode(std::uint8_t mode, int& columns) {
  switch (mode) {
    case 0:
    case 1: columns = 40; return true;
    case 2:
    case 3:
    case 7: columns = 80; return true;
    default: return false;
  }
}

void clearAllPages() {
  for (auto& page : video.pages) page.fill(Cell{});
}

void setMode(std::uint8_t requested) {
  // 83h asks for mode 3 with the cells kept. Kept cells stay at their index, so after a change
  // from 80 to 40 columns the one at row 0, column 50 shows at row 1, column 10.
  std::uint8_t mode = requested & ~keepScreenBit;
  int columns = 0;
  // An unknown mode leaves the screen and the version as they were.
  if (!textMode(mode, columns)) return;
  video.mode = mode;
  video.columns = columns;
  video.activePage = 0;
  video.cursors.fill(CursorPosition{});
  video.shape = mode == 7 ? CursorShape{0x0B, 0x0C} : CursorShape{0x06, 0x07};
  if ((requested & keepScreenBit) == 0) clearAllPages();
  changed();
}

// Function 09h / 0Ah: `count` cells from the cursor on, stopping at the end of the page.
void writeAtCursor(std::uint8_t page, std::uint8_t character, const std::uint8_t* attribute,
                   std::uint16_t count) {
  if (!validPage(page)) return;
  auto& cells = video.pages[page];
  // The cursor itself does not move, and the run carries on from one row into the next.
  for (int at = cursorAddress(page), left = count; left > 0 && at < pageCells(); ++at, --left) {
    cells[at].character = character;
    // A null attribute keeps the colours already in the cell.
    if (attribute) cells[at].attribute = *attribute;
  }
  changed();
}

void scrollUp(std::uint8_t page, std::uint8_t fillAttribute) {
  auto& cells = video.pages[page];
  int columns = video.columns;
  // Copying upwards from the front is what makes the overlap work: each source cell is read before
  // it is overwritten.
  for (int at = 0; at < pageCells() - columns; ++at) cells[at] = cells[at + columns];
  for (int at = pageCells() - columns; at < pageCells(); ++at) cells[at] = Cell{' ', fillAttribute};
}

// As the BIOS does it: the column and row are compared for equality with the last ones, so a
// cursor already placed past the end of a row keeps running on through the following cells.
void lineFeed(std::uint8_t page) {
  CursorPosition& at = video.cursors[page];
  if (at.row == screenRows - 1) {
    int address = cursorAddress(page);
    // The new bottom row takes the attribute under the cursor, which may stand past the last cell.
    std::uint8_t attribute = address < pageCells() ? video.pages[page][address].attribute : normalAttribute;
    scrollUp(page, attribute);
  } else {
    ++at.row;
  }
}

void teletype(std::uint8_t character, std::uint8_t page) {
  if (!validPage(page)) return;
  CursorPosition& at = video.cursors[page];
  switch (character) {
    // Returns before changed(), since a bell alters nothing that shows.
    case 0x07: bellPending = true; return;
    case 0x08:
      // Only moves the cursor: the character stays, and column 0 does not step back to the row
      // above.
      if (at.column > 0) --at.column;
      break;
    case 0x0D: at.column = 0; break;
    case 0x0A: lineFeed(page); break;
    default: {
      int address = cursorAddress(page);
      if (address < pageCells()) video.pages[page][address].character = character;
      ++at.column;
      if (at.column == video.columns) {
        // The column goes to 0 first, so a scroll caused by wrapping takes its attribute from the
        // first cell of the bottom row.
        at.column = 0;
        lineFeed(page);
      }
    }
  }
  changed();
}

// Runs one service with the model held, then tells the listener when anything that shows
// changed and rings a bell the service asked for.
template <typename Service>
auto withVideo(Service service) {
  std::uint64_t before = 0;
  bool bell = false;
  std::function<void()> listener;
  // Runs while the lock is still held. The listener is copied, so it can be called after unlocking
  // even if another thread replaces it meanwhile.
  auto finish = [&] {
    bell = bellPending;
    bellPending = false;
    if (video.version != before) listener = changeListener;
  };
  // A void result cannot be stored, hence two branches with the same steps.
  if constexpr (std::is_void_v<decltype(service())>) {
    {
      std::lock_guard lock(videoMutex);
      before = video.version;
      service();
      finish();
    }
    // The mutex is free by now, so a listener may call screenSnapshot or another function here;
    // with this non-recursive mutex held, that would deadlock.
    if (listener) listener();
    if (bell) biosBeep();
  } else {
    decltype(service()) result;
    {
      std::lock_guard lock(videoMutex);
      before = video.version;
      result = service();
      finish();
    }
    if (listener) listener();
    if (bell) biosBeep();
    return result;
  }
}

void dispatch(BiosRegisters& r) {
  switch (r.ah()) {
    case videoFunction::setMode: setMode(r.al()); break;
    case videoFunction::setCursorShape:
      video.shape = CursorShape{r.ch(), r.cl()};
      changed();
      break;
    case videoFunction::setCursorPosition:
      if (!validPage(r.bh())) break;
      video.cursors[r.bh()] = CursorPosition{r.dh(), r.dl()};
      changed();
      break;
    case videoFunction::readCursor: {
      // A page out of range reads as the default position; the shape is shared by the pages and is
      // given either way.
      CursorPosition at = validPage(r.bh()) ? video.cursors[r.bh()] : CursorPosition{};
      r.dx = BiosRegisters::join(at.row, at.column);
      r.cx = BiosRegisters::join(video.shape.start, video.shape.end);
      break;
    }
    case videoFunction::selectPage:
      if (!validPage(r.al())) break;
      video.activePage = r.al();
      changed();
      break;
    case videoFunction::readCell: {
      Cell cell{' ', normalAttribute};
      if (validPage(r.bh()) && cursorAddress(r.bh()) < pageCells())
        cell = video.pages[r.bh()][cursorAddress(r.bh())];
      r.ax = BiosRegisters::join(cell.attribute, cell.character);
      break;
    }
    case videoFunction::writeCells: {
      std::uint8_t attribute = r.bl();
      writeAtCursor(r.bh(), r.al(), &attribute, r.cx);
      break;
    }
    case videoFunction::writeCharacters: writeAtCursor(r.bh(), r.al(), nullptr, r.cx); break;
    case videoFunction::teletype: teletype(r.al(), r.bh()); break;
    case videoFunction::videoState:
      // 80 columns in mode 3 give AX = 5003h.
      r.ax = BiosRegisters::join(static_cast<std::uint8_t>(video.columns), video.mode);
      r.setBh(video.activePage);
      break;
    default: break;  // not modelled: nothing happens
  }
}

}  // namespace

void videoInterrupt(BiosRegisters& r) {
  withVideo([&] { dispatch(r); });
}

// Goes through the interrupt path, so wrapping, scrolling and the bell behave as they do for
// function calls.
void teletypeOutput(std::uint8_t character, std::uint8_t page) {
  BiosRegisters r;
  r.setAh(videoFunction::teletype);
  r.setAl(character);
  r.setBh(page);
  r.setBl(normalAttribute);
  videoInterrupt(r);
}

std::uint8_t videoMode() {
  return withVideo([] { return video.mode; });
}
int screenColumns() {
  return withVideo([] { return video.columns; });
}
std::uint8_t activePage() {
  return withVideo([] { return video.activePage; });
}
CursorPosition cursorPosition(std::uint8_t page) {
  return withVideo([page] { return validPage(page) ? video.cursors[page] : CursorPosition{}; });
}
CursorShape cursorShape() {
  return withVideo([] { return video.shape; });
}

namespace {
Cell cellAt(std::uint8_t page, int row, int column) {
  // The column needs its own check: in 80 columns, row 0, column 85 would otherwise reach row 1,
  // column 5.
  if (!validPage(page) || row < 0 || row >= screenRows || column < 0 || column >= video.columns)
    return Cell{};
  return video.pages[page][row * video.columns + column];
}
}  // namespace

Cell screenCell(std::uint8_t page, int row, int column) {
  return withVideo([=] { return cellAt(page, row, column); });
}

void putScreenCell(std::uint8_t page, int row, int column, Cell cell) {
  withVideo([=] {
    if (!validPage(page) || row < 0 || row >= screenRows || column < 0 || column >= video.columns) return;
    video.pages[page][row * video.columns + column] = cell;
    changed();
  });
}

std::string screenRowText(std::uint8_t page, int row) {
  // One lock covers the whole row, so the text cannot mix two states. A row out of range still
  // gives one character per column, from default cells.
  return withVideo([=] {
    std::string text;
    for (int column = 0; column < video.columns; ++column) {
      text.push_back(static_cast<char>(cellAt(page, row, column).character));
    }
    return text;
  });
}

std::uint64_t screenVersion() {
  return withVideo([] { return video.version; });
}

ScreenSnapshot screenSnapshot() {
  // Taken under one lock, so cells, cursor and version belong together. Only the active page is
  // copied, cut to the columns in use.
  return withVideo([] {
    ScreenSnapshot shot;
    shot.mode = video.mode;
    shot.columns = video.columns;
    shot.page = video.activePage;
    shot.cursor = video.cursors[video.activePage];
    shot.shape = video.shape;
    shot.cells.assign(video.pages[video.activePage].begin(),
                      video.pages[video.activePage].begin() + screenRows * video.columns);
    shot.version = video.version;
    return shot;
  });
}

void setScreenChangeListener(std::function<void()> listener) {
  // Locks directly instead of using withVideo; the new listener is first called at the next
  // change.
  std::lock_guard lock(videoMutex);
  changeListener = std::move(listener);
}

void resetVideo() {
  withVideo([] {
    std::uint64_t version = video.version;
    video = VideoState{};
    // The count goes on from its old value, so 41 becomes 42 and the reset is reported as a
    // change. Starting again at 0 could repeat a version a reader has already seen.
    video.version = version + 1;
  });
}

}  // namespace host
