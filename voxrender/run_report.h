// What the run tells: each job's messages on standard error and its --info lines on standard
// output, in input order, and the run's exit status from the jobs' outcomes.
#pragma once

#include <cstddef>

#include "voxrender/render_job.h"

namespace voxrender {

class RunReport {
 public:
  void print(const JobResult& result);
  // clean when every input was rendered clean; reported when some were rendered with warnings
  // or failed; notRun when none was rendered.
  int status() const;

 private:
  std::size_t rendered_ = 0;
  bool anyAmiss_ = false;
};

}  // namespace voxrender
