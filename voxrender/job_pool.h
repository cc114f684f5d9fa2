// The inputs' jobs on several threads, their results handed on in input order.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

#include "voxrender/render_job.h"

namespace voxrender {

struct PoolProgress {
  std::size_t filesDone = 0;
  std::size_t files = 0;
  double fraction = 0;  // of the whole work
};

// Runs the job of every request whose result is not given already, on up to `threads`
// threads. On the calling thread, `finished` gets each result in input order as soon as it and
// those before it are done, and `waiting` is called about every 200 ms while work remains.
void runJobs(const std::vector<JobRequest>& requests, std::vector<std::optional<JobResult>> given,
             unsigned threads, const std::function<void(const JobResult&)>& finished,
             const std::function<void(const PoolProgress&)>& waiting);

}  // namespace voxrender
