/*
 * Checks how a library's error text is cut down to a bare reason: a leading "System error : " or
 * "Error : " and the closing full stop go, while "Error in" and a full stop inside the text stay.
 */
#include <gtest/gtest.h>

#include <string>

#include "tools/messages.h"

namespace {

TEST(LibraryReason, ALibrarysMessageReadsAsTheToolsOwn) {
  struct Case {
    const char* text;
    const char* reason;
  } cases[] = {
      {"System error : No space left on device.", "No space left on device"},
      {"Error : this file format does not support pipe write.", "this file format does not support pipe write"},
      {"Format not recognised.", "Format not recognised"},
      {"Error in WAV file. No 'data' chunk marker.", "Error in WAV file. No 'data' chunk marker"},
      {"Channel count is zero", "Channel count is zero"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tools::libraryReason(c.text), c.reason);
  }
}

}  // namespace
