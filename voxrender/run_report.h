// What the run tells: each job's messages on standard error and its --info lines on standard
// output, in input order, and the run's exit status from the jobs' outcomes.
#pragma once

#include <cstddef>

#include "voxrender/render_job.h"

namespace voxrender {

class RunReport {
 public:
  // `checks`: the jobs judged files (--check) and rendered nothing.
  explicit RunReport(bool checks = false) : checks_(checks) {}
  void print(const JobResult& result);
  // clean when every input was rendered clean; reported when some were rendered with warnings
  // or failed; notRun when none was rendered. Of checks: clean when all were clean, notRun
  // when any could not be read, reported when any was damaged.
  int status() const;

 private:
  bool checks_;
  std::size_t rendered_ = 0;
  bool anyAmiss_ = false;
  bool anyFailed_ = false;
};

}  // namespace voxrender
