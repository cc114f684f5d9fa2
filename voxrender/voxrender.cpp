#include "voxrender/voxrender.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/program.h"
#include "tools/interrupt.h"
#include "tools/messages.h"
#include "tools/output_file.h"
#include "voxrender/job_pool.h"
#include "voxrender/options.h"
#include "voxrender/output_names.h"
#include "voxrender/progress_line.h"
#include "voxrender/render_job.h"
#include "voxrender/run_report.h"

namespace voxrender {

namespace {

using FileIdentity = std::pair<dev_t, ino_t>;

std::optional<FileIdentity> identityOf(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileIdentity{info.st_dev, info.st_ino};
}

// The inputs of the run by device and inode, each by the first name it was given, so that an
// output is checked against all of them at once, before anything is written.
class InputFiles {
 public:
  explicit InputFiles(const std::vector<std::string>& inputs) {
    for (const auto& input : inputs) {
      if (const auto identity = identityOf(input)) names_.emplace(*identity, input);
    }
  }

  // Why the job's output would replace another input of the run, or nothing. An output that is
  // the job's own input is the job's own refusal.
  std::string refusal(const JobRequest& request) const {
    const auto output = identityOf(request.output);
    if (!output) return "";
    const auto found = names_.find(*output);
    if (found == names_.end() || identityOf(request.input) == output) return "";
    return "its output " + request.output + " would replace the input " + found->second + "; not rendered";
  }

 private:
  std::map<FileIdentity, std::string> names_;
};

// The folder of -d is judged once, before any job: a missing one is one message, not one for
// every input.
bool outputFolderUsable(const std::string& folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) {
    tools::say("voxrender", folder, tools::systemReason(errno) + "; nothing was rendered");
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    tools::say("voxrender", folder, tools::systemReason(ENOTDIR) + "; nothing was rendered");
    return false;
  }
  return true;
}

}  // namespace

int voxrenderMain(int argc, char** argv) {
  Options options;
  if (auto status = readOptions(argc, argv, options)) return *status;
  tools::readFileModeMask();
  tools::endRunsCleanlyOnSignals();
  if (options.directory && !options.info && !options.check && !outputFolderUsable(*options.directory))
    return vox::exitStatus::notRun;

  const std::size_t count = options.inputs.size();
  std::vector<JobRequest> requests(count);
  std::vector<std::optional<JobResult>> given(count);
  std::set<std::string> outputsTaken;
  const InputFiles inputFiles(options.info || options.check ? std::vector<std::string>{} : options.inputs);
  for (std::size_t i = 0; i < count; ++i) {
    const std::string& input = options.inputs[i];
    requests[i].input = input;
    requests[i].output = outputFor(options.output, options.directory, options.type, input);
    requests[i].format = options.type;
    requests[i].plan = options.plan;
    requests[i].info = options.info;
    requests[i].check = options.check;
    requests[i].levels = options.levels;
    if (options.info || options.check) continue;
    std::string refusal = inputFiles.refusal(requests[i]);
    if (refusal.empty() && !outputsTaken.insert(tools::outputIdentity(requests[i].output)).second)
      refusal = "its output " + requests[i].output + " is also an earlier input's; not rendered";
    if (!refusal.empty()) {
      JobResult refused;
      refused.outcome = JobOutcome::Failed;
      refused.messages = tools::messageLine("voxrender", input, refusal);
      given[i] = std::move(refused);
    }
  }

  ProgressLine line(isatty(STDERR_FILENO) == 1);
  RunReport report(options.check);
  runJobs(
      requests, std::move(given), options.jobs,
      [&](const JobResult& result) {
        line.clear();
        report.print(result);
      },
      [&](const PoolProgress& now) { line.show(now.filesDone, now.files, now.fraction); });
  line.clear();
  return report.status();
}

}  // namespace voxrender
