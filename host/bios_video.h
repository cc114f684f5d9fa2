// The BIOS text screen (int 10h): display pages of character and attribute cells, a cursor
// position per page, the cursor shape, and the video services the program uses.
//
// Functions of videoInterrupt (AH):
//   00h set mode        AL = mode (bit 7 set: keep the screen); clears, cursors to 0,0, page 0
//   01h cursor shape    CH = start scan line, CL = end scan line
//   02h set cursor      BH = page, DH = row, DL = column (not checked)
//   03h read cursor     BH = page -> DH, DL = position, CH, CL = shape
//   05h select page     AL = page
//   08h read cell       BH = page -> AL = character, AH = attribute at the cursor
//   09h write cells     AL = character, BL = attribute, BH = page, CX = count
//   0Ah write chars     AL = character, BH = page, CX = count (attributes kept)
//   0Eh teletype        AL = character, BH = page (BEL beeps, BS, CR, LF; wraps and scrolls)
//   0Fh video state     -> AH = columns, AL = mode, BH = active page
// Writes at the cursor address cells as row * columns + column, so a column of 80 or more
// lands on the following rows; they stop at the end of the page. Text modes 0, 1 (40
// columns), 2, 3 and 7 (80 columns) are modelled; other modes are refused and change nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/bios_registers.h"

namespace host {

namespace videoFunction {
constexpr std::uint8_t setMode = 0x00;
constexpr std::uint8_t setCursorShape = 0x01;
constexpr std::uint8_t setCursorPosition = 0x02;
constexpr std::uint8_t readCursor = 0x03;
constexpr std::uint8_t selectPage = 0x05;
constexpr std::uint8_t readCell = 0x08;
constexpr std::uint8_t writeCells = 0x09;
constexpr std::uint8_t writeCharacters = 0x0A;
constexpr std::uint8_t teletype = 0x0E;
constexpr std::uint8_t videoState = 0x0F;
}  // namespace videoFunction

constexpr int screenRows = 25;
constexpr int maxScreenColumns = 80;
constexpr int displayPages = 8;
constexpr std::uint8_t normalAttribute = 0x07;  // light grey on black

struct Cell {
  std::uint8_t character = ' ';
  std::uint8_t attribute = normalAttribute;
  friend bool operator==(Cell, Cell) = default;
};

struct CursorPosition {
  std::uint8_t row = 0;
  std::uint8_t column = 0;
  friend bool operator==(CursorPosition, CursorPosition) = default;
};

// Start and end scan lines as given to function 01h (bit 5 of the start hides the cursor).
struct CursorShape {
  std::uint8_t start = 0x06;
  std::uint8_t end = 0x07;
  friend bool operator==(CursorShape, CursorShape) = default;
};

// int 10h.
void videoInterrupt(BiosRegisters& registers);

// Teletype output of one character (function 0Eh), for the console and DOS output.
void teletypeOutput(std::uint8_t character, std::uint8_t page);

// Typed views for tests and the terminal front end. Rows and columns outside the page read
// as a blank cell and are not written.
std::uint8_t videoMode();
int screenColumns();
std::uint8_t activePage();
CursorPosition cursorPosition(std::uint8_t page);
CursorShape cursorShape();
Cell screenCell(std::uint8_t page, int row, int column);
void putScreenCell(std::uint8_t page, int row, int column, Cell cell);
// The characters of one row of a page, as stored (one byte per cell).
std::string screenRowText(std::uint8_t page, int row);
// Changes whenever anything that shows changes (cells, cursor, shape, mode, page).
std::uint64_t screenVersion();

// What the active page shows, read in one go (the terminal front end draws from it on a
// thread of its own).
struct ScreenSnapshot {
  std::uint8_t mode = 3;
  int columns = maxScreenColumns;
  std::uint8_t page = 0;
  CursorPosition cursor;
  CursorShape shape;
  std::vector<Cell> cells;  // screenRows * columns, row by row
  std::uint64_t version = 0;
  Cell cell(int row, int column) const { return cells[static_cast<std::size_t>(row * columns + column)]; }
};
ScreenSnapshot screenSnapshot();

// Called, on the thread that made the change and with the model let go, whenever anything that
// shows changes; empty to stop listening.
void setScreenChangeListener(std::function<void()> listener);

// Power-on state: mode 3, every page blank, cursors at 0,0, shape 06h-07h, page 0.
void resetVideo();

}  // namespace host
