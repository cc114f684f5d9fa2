// The line editor: one line of text typed or changed in a field on the text screen, with
// cursor keys, insert and overwrite modes, deletion, Enter to accept and Esc to cancel.
#pragma once

#include <cstdint>

namespace voxdemo {

// Edits the NUL-terminated text in `buffer` in a field that starts at the cursor of the
// active page. `fieldWord`: the low byte is the field length L (L - 1 cells, at most L - 1
// characters; `buffer` has room for L bytes); the high byte, when 20h or more, is the fill
// character of empty cells, else the blank.
// Returns 1 after Enter and 0 after Esc; either way `buffer` holds the edited text followed by
// zeros up to index L - 1, the cursor stays where the editing cursor stood and the cursor
// shape is the one found on entry. A refused key beeps and changes nothing.
std::uint16_t editLine(char* buffer, std::uint16_t fieldWord);

}  // namespace voxdemo
