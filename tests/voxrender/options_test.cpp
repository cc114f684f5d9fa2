/*
 * Has the option table check itself and prints the table's error on failure.
 */
#include "voxrender/options.h"

#include <gtest/gtest.h>

namespace {

TEST(VoxrenderOptionsTest, TheTableGivesEachLetterAndNameOnce) {
  voxrender::Options options;
  const auto checked = voxrender::optionTable(options).wellFormed();
  EXPECT_TRUE(checked) << checked.error();
}

}  // namespace
