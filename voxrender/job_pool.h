// The inputs' jobs on several threads, their results handed on in input order.
#pragma once

#include <cstddef>
#include <cstdint>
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

// One job's work as the progress line weighs it.
struct JobWork {
  bool finished = false;
  std::uint64_t plannedFrames = 0;  // 0 until its render is planned
  std::uint64_t doneFrames = 0;
  std::uint64_t inputBytes = 0;
};

// The part of the whole work done, by frames: a job not yet planned counts its input's bytes
// at the frames per byte of the jobs planned so far (by bytes alone while none is). A finished
// job counts whole, whatever it planned.
double workDone(const std::vector<JobWork>& jobs);

// Runs the job of every request whose result is not given already, on up to `threads`
// threads. On the calling thread, `finished` gets each result in input order as soon as it and
// those before it are done, and `waiting` is called about every 200 ms while work remains.
void runJobs(const std::vector<JobRequest>& requests, std::vector<std::optional<JobResult>> given,
             unsigned threads, const std::function<void(const JobResult&)>& finished,
             const std::function<void(const PoolProgress&)>& waiting);

}  // namespace voxrender
