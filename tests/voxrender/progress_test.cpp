// The progress line's measure of the work done: frames, not files.
#include <gtest/gtest.h>

#include <vector>

#include "voxrender/job_pool.h"

namespace {

using voxrender::JobWork;

struct WorkCase {
  const char* what;
  std::vector<JobWork> jobs;
  double done;
};

TEST(WorkDoneTest, WeighsJobsByTheirFramesNotByFiles) {
  const WorkCase cases[] = {
      // Nine small files done and one large one a tenth of the way: a tenth and a bit, not 91 %.
      {"nine small files done, the large one begun",
       {{true, 100, 100, 10}, {true, 100, 100, 10}, {true, 100, 100, 10}, {true, 100, 100, 10},
        {true, 100, 100, 10}, {true, 100, 100, 10}, {true, 100, 100, 10}, {true, 100, 100, 10},
        {true, 100, 100, 10}, {false, 99100, 9910, 9910}},
       (900.0 + 9910.0) / 100000.0},
      // A job not yet planned weighs its bytes at the frames per byte of the planned ones.
      {"one planned and half done, one not yet planned with twice its bytes",
       {{false, 1000, 500, 100}, {false, 0, 0, 200}},
       500.0 / 3000.0},
      // Nothing planned yet: by bytes, the finished ones whole.
      {"nothing planned: by bytes", {{true, 0, 0, 300}, {false, 0, 0, 100}}, 0.75},
      {"all finished", {{true, 10, 10, 1}, {true, 0, 0, 5}}, 1.0},
      {"no jobs", {}, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(voxrender::workDone(c.jobs), c.done, 1e-9);
  }
}

}  // namespace
