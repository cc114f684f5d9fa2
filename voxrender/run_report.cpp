/*
 * Prints each finished job's kept text and folds its outcome into a count and two flags, from
 * which the exit status is worked out.
 */
#include "voxrender/run_report.h"

#include <cstdio>

#include "common/program.h"

namespace voxrender {

void RunReport::print(const JobResult& result) {
  std::fputs(result.messages.c_str(), stderr);
  std::fputs(result.info.c_str(), stdout);
  std::fflush(stdout);
  if (result.outcome != JobOutcome::Failed) ++rendered_;
  if (result.outcome == JobOutcome::Failed) anyFailed_ = true;
  if (result.outcome != JobOutcome::Clean) anyAmiss_ = true;
}

int RunReport::status() const {
  if (checks_) {
    if (anyFailed_) return vox::exitStatus::notRun;
    return anyAmiss_ ? vox::exitStatus::reported : vox::exitStatus::clean;
  }
  // One failed input beside one clean one gives reported, but two failed ones give notRun.
  if (rendered_ == 0) return vox::exitStatus::notRun;
  return anyAmiss_ ? vox::exitStatus::reported : vox::exitStatus::clean;
}

}  // namespace voxrender
