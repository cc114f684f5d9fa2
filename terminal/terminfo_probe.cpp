// Apart from the front end: <term.h> defines a macro for every terminal capability name.
#include "terminal/front_end.h"
// Last, so that those macros reach none of our headers (a blank line here would let the
// include sorter put them first).
#include <curses.h>
#include <term.h>

namespace host::detail {

int terminalSetupError() {
  int error = 0;
  if (setupterm(nullptr, 1, &error) == OK) {
    del_curterm(cur_term);
    return terminalUsable;
  }
  return error;
}

}  // namespace host::detail
