// One input's whole job: open and judge it, plan the render, and either print its facts
// (--info) or write the output; or, with --check, only judge it and print what is amiss. Its messages are kept, not printed, so that the messages of
// inputs rendered side by side stay grouped by file.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "voxrender/output_formats.h"
#include "voxrender/render_plan.h"

namespace voxrender {

enum class JobOutcome { Clean, Warned, Failed };

struct JobResult {
  JobOutcome outcome = JobOutcome::Clean;
  std::string messages;  // for standard error, each line "voxrender: FILE: ..."
  std::string info;      // for standard output, with --info or --check
};

// The level of the written samples: a gain in decibels, after bringing the peak to full scale
// when asked. Samples beyond full scale clip and are counted; with `strict` a render that
// clipped is not written.
struct LevelOptions {
  double gainDb = 0;
  bool normalize = false;
  bool strict = false;
};

struct JobRequest {
  std::string input;
  std::string output;  // unused with --info
  std::optional<OutputFormat> format;  // -t's; none: the output name's extension says
  PlanOptions plan;
  bool info = false;
  // Judge the file and write nothing: a Warned outcome is a damaged file, Failed one that
  // could not be read.
  bool check = false;
  LevelOptions levels;
};

// How far a job has come, for the progress line: output frames written of those planned.
struct JobProgress {
  std::atomic<std::uint64_t> done{0};
  std::atomic<std::uint64_t> total{0};
  std::atomic<bool> finished{false};
};

JobResult runJob(const JobRequest& request, JobProgress& progress);

}  // namespace voxrender
