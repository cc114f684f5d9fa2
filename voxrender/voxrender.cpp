#include "voxrender/voxrender.h"

#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tools/output_file.h"
#include "voxrender/audio_writer.h"
#include "tools/interrupt.h"
#include "voxrender/render_job.h"

#ifndef VOXRENDER_VERSION
#define VOXRENDER_VERSION "0"
#endif

namespace voxrender {

namespace {

constexpr int usageStatus = 2;

struct Options {
  std::optional<std::string> output;
  std::optional<std::string> directory;
  PlanOptions plan;
  bool info = false;
  unsigned jobs = 0;
  std::vector<std::string> inputs;
};

const char usageText[] =
    "Usage: voxrender [OPTION]... FILE...\n"
    "Render voice files as the driver plays them, to FILE with .wav in place of its extension.\n"
    "\n"
    "  -o, --output=OUT        write the one FILE to OUT; .wav, .flac, .aiff or .ogg\n"
    "  -d, --directory=DIR     put the outputs in DIR\n"
    "  -r, --rate=HZ           output rate (resampled); default: the file's own\n"
    "  -l, --loops=N           passes written of an endless loop (default 1)\n"
    "  -i, --info              write nothing; print each FILE's length, rates, channels,\n"
    "                          loops and markers\n"
    "  -m, --max-seconds=S     refuse a render longer than S seconds (default 3600)\n"
    "  -j, --jobs=N            render N files at a time (default: the number of cores)\n"
    "  -h, --help              show this help and end\n"
    "  -V, --version           show the version and end\n"
    "\n"
    "Exit status: 0 all rendered clean, 1 rendered with warnings or some inputs failed,\n"
    "2 usage error or nothing rendered.\n";

int usageError(const std::string& what) {
  std::fprintf(stderr, "voxrender: %s\nTry 'voxrender --help' for more information.\n", what.c_str());
  return usageStatus;
}

// A whole number in [low, high], or nothing.
std::optional<long> wholeNumber(const char* text, long low, long high) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<double> positiveSeconds(const char* text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != '\0' || !(value > 0) || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Parses the command line; a status when the run ends here (help, version, usage error).
std::optional<int> parse(int argc, char** argv, Options& options) {
  static const option longOptions[] = {
      {"output", required_argument, nullptr, 'o'}, {"directory", required_argument, nullptr, 'd'},
      {"rate", required_argument, nullptr, 'r'},   {"loops", required_argument, nullptr, 'l'},
      {"info", no_argument, nullptr, 'i'},         {"max-seconds", required_argument, nullptr, 'm'},
      {"jobs", required_argument, nullptr, 'j'},   {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'V'},      {nullptr, 0, nullptr, 0}};
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":o:d:r:l:im:j:hV", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'o':
        if (*optarg == '\0') return usageError("the output name is empty");
        options.output = optarg;
        break;
      case 'd':
        if (*optarg == '\0') return usageError("the folder name is empty");
        options.directory = optarg;
        break;
      case 'r': {
        const auto rate = wholeNumber(optarg, 1000, 1000000);
        if (!rate)
          return usageError(std::string("invalid rate '") + optarg +
                            "': a whole number of hertz, 1000 to 1000000");
        options.plan.rateHz = static_cast<int>(*rate);
        break;
      }
      case 'l': {
        const auto loops = wholeNumber(optarg, 1, 65536);
        if (!loops) return usageError(std::string("invalid loop count '") + optarg + "': 1 to 65536");
        options.plan.endlessPasses = static_cast<int>(*loops);
        break;
      }
      case 'i': options.info = true; break;
      case 'm': {
        const auto seconds = positiveSeconds(optarg);
        if (!seconds)
          return usageError(std::string("invalid --max-seconds '") + optarg + "': a number above 0");
        options.plan.maxSeconds = *seconds;
        break;
      }
      case 'j': {
        const auto jobs = wholeNumber(optarg, 1, 1024);
        if (!jobs) return usageError(std::string("invalid job count '") + optarg + "': 1 to 1024");
        options.jobs = static_cast<unsigned>(*jobs);
        break;
      }
      case 'h': std::fputs(usageText, stdout); return 0;
      case 'V': std::printf("voxrender %s\n", VOXRENDER_VERSION); return 0;
      case ':': return usageError(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        if (optopt != 0)
          return usageError(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        return usageError(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  for (int i = optind; i < argc; ++i) options.inputs.emplace_back(argv[i]);
  if (options.inputs.empty()) return usageError("no input file");
  if (options.output && options.inputs.size() > 1)
    return usageError("--output names the output of one input only");
  if (options.output && options.directory) return usageError("--output and --directory do not go together");
  if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
  return std::nullopt;
}

std::string outputFor(const Options& options, const std::string& input) {
  if (options.output) return *options.output;
  std::filesystem::path path(input);
  path.replace_extension(".wav");
  if (options.directory) return (std::filesystem::path(*options.directory) / path.filename()).string();
  return path.string();
}

// Why the output of the job would replace another input of the run, or nothing. Checked by
// device and inode before anything is written; an output that is its own input is the job's
// own refusal.
std::string outputRefusal(const JobRequest& request, std::size_t job, const std::vector<std::string>& inputs) {
  struct stat output {};
  if (stat(request.output.c_str(), &output) != 0) return "";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (i == job || !tools::isFile(inputs[i], output.st_dev, output.st_ino)) continue;
    if (tools::sameFile(inputs[i], request.input)) return "";
    return "its output " + request.output + " would replace the input " + inputs[i] + "; not rendered";
  }
  return "";
}

// The progress line on a terminal: files done and the time left, for work of more than a second.
class ProgressLine {
 public:
  explicit ProgressLine(bool enabled) : enabled_(enabled), start_(std::chrono::steady_clock::now()) {}

  void show(std::size_t filesDone, std::size_t files, double fraction) {
    if (!enabled_) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    if (elapsed < 1.0) return;
    char line[120];
    if (fraction > 0.001) {
      std::snprintf(line, sizeof line, "\rvoxrender: %zu of %zu files done, about %.0f s left\033[K",
                    filesDone, files, elapsed / fraction - elapsed);
    } else {
      std::snprintf(line, sizeof line, "\rvoxrender: %zu of %zu files done\033[K", filesDone, files);
    }
    std::fputs(line, stderr);
    std::fflush(stderr);
    shown_ = true;
    tools::setProgressLineShown(true);
  }
  // Clears the line before other text goes to standard error.
  void clear() {
    if (!shown_) return;
    std::fputs("\r\033[K", stderr);
    shown_ = false;
    tools::setProgressLineShown(false);
  }

 private:
  bool enabled_;
  std::chrono::steady_clock::time_point start_;
  bool shown_ = false;
};

}  // namespace

int voxrenderMain(int argc, char** argv) {
  Options options;
  if (auto status = parse(argc, argv, options)) return *status;
  tools::readFileModeMask();
  tools::endRunsCleanlyOnSignals();

  const std::size_t count = options.inputs.size();
  std::vector<JobRequest> requests(count);
  std::vector<JobResult> results(count);
  std::vector<bool> ready(count, false);
  std::vector<JobProgress> progress(count);
  std::set<std::string> outputsTaken;
  for (std::size_t i = 0; i < count; ++i) {
    requests[i] = {options.inputs[i], outputFor(options, options.inputs[i]), options.plan, options.info};
    if (options.info) continue;
    std::string refusal = outputRefusal(requests[i], i, options.inputs);
    if (refusal.empty() && !outputsTaken.insert(tools::outputIdentity(requests[i].output)).second)
      refusal = "its output " + requests[i].output + " is also an earlier input's; not rendered";
    if (!refusal.empty()) {
      results[i].outcome = JobOutcome::Failed;
      results[i].messages = "voxrender: " + requests[i].input + ": " + refusal + "\n";
      ready[i] = true;
    }
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::size_t next = 0;
  auto work = [&] {
    while (true) {
      std::size_t i;
      {
        std::lock_guard lock(mutex);
        while (next < count && ready[next]) ++next;
        if (next >= count) return;
        i = next++;
      }
      JobResult result = runJob(requests[i], progress[i]);
      std::lock_guard lock(mutex);
      results[i] = std::move(result);
      ready[i] = true;
      changed.notify_all();
    }
  };
  std::vector<std::thread> workers;
  for (unsigned w = 0; w < std::min<std::size_t>(options.jobs, count); ++w) workers.emplace_back(work);

  // The results in input order, each as soon as it and those before it are done.
  ProgressLine line(isatty(STDERR_FILENO) == 1);
  std::size_t printed = 0;
  std::size_t rendered = 0;
  bool anyAmiss = false;
  {
    std::unique_lock lock(mutex);
    while (printed < count) {
      changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return ready[printed]; });
      while (printed < count && ready[printed]) {
        const JobResult& r = results[printed];
        line.clear();
        std::fputs(r.messages.c_str(), stderr);
        std::fputs(r.info.c_str(), stdout);
        std::fflush(stdout);
        if (r.outcome != JobOutcome::Failed) ++rendered;
        if (r.outcome != JobOutcome::Clean) anyAmiss = true;
        ++printed;
      }
      std::size_t done = 0;
      double fraction = 0;
      for (std::size_t i = 0; i < count; ++i) {
        if (ready[i]) ++done;
        const double total = static_cast<double>(progress[i].total.load());
        const double part = ready[i]    ? 1.0
                            : total > 0 ? static_cast<double>(progress[i].done.load()) / total
                                        : 0.0;
        fraction += part / static_cast<double>(count);
      }
      if (printed < count) line.show(done, count, fraction);
    }
    line.clear();
  }
  for (auto& worker : workers) worker.join();
  if (rendered == 0) return 2;
  return anyAmiss ? 1 : 0;
}

}  // namespace voxrender
