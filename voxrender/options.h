// voxrender's command line: its rows in the tools' option table, and the checks of what goes
// together.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/options.h"
#include "voxrender/output_formats.h"
#include "voxrender/render_job.h"
#include "voxrender/render_plan.h"

namespace voxrender {

struct Options {
  std::optional<std::string> output;
  std::optional<std::string> directory;
  std::optional<OutputFormat> type;  // -t: the outputs' format, whatever their names
  PlanOptions plan;
  LevelOptions levels;
  bool info = false;
  bool check = false;
  unsigned jobs = 0;  // 0 until read: then the number of cores
  std::vector<std::string> inputs;
};

// The table whose rows fill `options`.
tools::OptionTable optionTable(Options& options);

// Reads the command line into `options`. The run's status when it ends here (--help,
// --version, a usage error, printed), else none.
std::optional<int> readOptions(int argc, char** argv, Options& options);

}  // namespace voxrender
