// Apart from the front end: <term.h> defines a macro for every terminal capability name.
#include "terminal/front_end.h"
// Last, so that those macros reach none of our headers (a blank line here would let the
// include sorter put them first).
#include <curses.h>
#include <term.h>

namespace terminal::detail {

namespace {

bool has(const char* capability) {
  const char* text = tigetstr(const_cast<char*>(capability));
  return text != nullptr && text != reinterpret_cast<const char*>(-1);
}

}  // namespace

int terminalSetupError() {
  int error = 0;
  if (setupterm(nullptr, 1, &error) != OK) return error;
  const bool canPlace = has("cup") && has("clear");
  del_curterm(cur_term);
  return canPlace ? terminalUsable : terminalCannotPlace;
}

}  // namespace terminal::detail
