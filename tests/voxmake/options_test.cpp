/*
 * Has the option table check itself and prints the table's error on failure.
 */
#include "voxmake/options.h"

#include <gtest/gtest.h>

namespace {

TEST(VoxmakeOptionsTest, TheTableGivesEachLetterAndNameOnce) {
  voxmake::Options options;
  const auto checked = voxmake::optionTable(options).wellFormed();
  EXPECT_TRUE(checked) << checked.error();
}

}  // namespace
