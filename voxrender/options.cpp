/*
 * Turns the command line into an Options value. readOptions builds the table around the caller's
 * Options, and parsing runs the row callbacks, which check a value where there is one and store
 * it. What depends on several options or on the inputs is checked only after parsing, when all of
 * them are known. The job count is settled last, so a refused command line leaves it as it was.
 */
#include "voxrender/options.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <thread>

namespace voxrender {

namespace {

constexpr const char* summary =
    "Render voice files as the driver plays them, each FILE to its name with .wav (or the\n"
    "extension of -t's type) in place of its own.\n";
constexpr const char* footer =
    "Exit status: 0 all rendered clean, 1 rendered with warnings or some inputs failed,\n"
    "2 usage error or nothing rendered.\n";

}  // namespace

// The callbacks hold a reference to `options`, so the table must not outlive it. A row whose value
// name is nullptr is a switch, and its callback ignores its argument.
tools::OptionTable optionTable(Options& options) {
  using tools::failure;
  using tools::Result;
  using tools::success;
  return tools::OptionTable(
      {"voxrender", "[OPTION]... FILE...", summary, footer},
      {
          {'o', "output", "OUT", "write the one FILE to OUT; .wav, .flac, .aiff or .ogg",
           [&](const char* value) -> Result<void> {
             if (*value == '\0') return failure("the output name is empty");
             options.output = value;
             return success();
           }},
          {'d', "directory", "DIR", "put the outputs in DIR",
           [&](const char* value) -> Result<void> {
             // An empty folder joined to a file name gives the bare file name, so the output would
             // land in the current folder instead of beside its input.
             if (*value == '\0') return failure("the folder name is empty");
             options.directory = value;
             return success();
           }},
          {'t', "type", "TYPE",
           "the outputs' format: wav, flac, aiff or ogg, whatever their names end in; outputs "
           "named from their inputs take its extension",
           [&](const char* value) -> Result<void> {
             // Stored before it is tested, so an unknown name leaves the type unset even when an
             // earlier -t had set it.
             options.type = formatForType(value);
             if (!options.type) return failure(std::string("unknown type '") + value + "' (" + formatTypes() + ")");
             return success();
           }},
          {'r', "rate", "HZ", "output rate (resampled); default: the file's own",
           [&](const char* value) -> Result<void> {
             const auto rate = tools::wholeNumber(value, minOutputRateHz, maxOutputRateHz);
             if (!rate)
               return tools::invalidValue("--rate", value,
                              "a whole number of hertz, " + std::to_string(minOutputRateHz) + " to " +
                                  std::to_string(maxOutputRateHz));
             options.plan.rateHz = static_cast<int>(*rate);
             return success();
           }},
          {'l', "loops", "N", "passes written of an endless loop (default 1)",
           [&](const char* value) -> Result<void> {
             const auto loops = tools::wholeNumber(value, 1, 65536);
             if (!loops) return tools::invalidValue("--loops", value, "1 to 65536");
             options.plan.endlessPasses = static_cast<int>(*loops);
             return success();
           }},
          {0, "keep-loops", nullptr,
           "write every loop once, kept as a sampler loop with its play count (count + 1 "
           "passes; endless 0); markers inside it once",
           [&](const char*) -> Result<void> {
             options.plan.keepLoops = true;
             return success();
           }},
          {0, "gain", "DB",
           "amplify by DB decibels (-200 to 200; below 0 attenuates), after --normalize",
           [&](const char* value) -> Result<void> {
             const auto db = tools::finiteNumber(value);
             // The limits themselves pass: -200 and 200 are taken, 200.5 is not. The test for a
             // missing number comes first, since *db may be read only when there is one.
             if (!db || std::fabs(*db) > 200) return tools::invalidValue("--gain", value, "decibels from -200 to 200");
             options.levels.gainDb = *db;
             return success();
           }},
          {0, "normalize", nullptr, "bring the peak to full scale (renders twice)",
           [&](const char*) -> Result<void> {
             options.levels.normalize = true;
             return success();
           }},
          {0, "strict", nullptr, "write nothing of a render whose samples clipped",
           [&](const char*) -> Result<void> {
             options.levels.strict = true;
             return success();
           }},
          {'i', "info", nullptr,
           "write nothing; print each FILE's length, rates, channels, loops and markers",
           [&](const char*) -> Result<void> {
             options.info = true;
             return success();
           }},
          {0, "check", nullptr,
           "write nothing; judge each FILE and print 'FILE: ok' or each finding with its offset",
           [&](const char*) -> Result<void> {
             options.check = true;
             return success();
           }},
          {'m', "max-seconds", "S", "refuse a render longer than S seconds (default 3600)",
           [&](const char* value) -> Result<void> {
             const auto seconds = tools::finiteNumber(value);
             // As a negated comparison this refuses zero and negative numbers, and would refuse
             // NaN too, for which `<= 0` is false.
             if (!seconds || !(*seconds > 0)) return tools::invalidValue("--max-seconds", value, "a number above 0");
             options.plan.maxSeconds = *seconds;
             return success();
           }},
          {'j', "jobs", "N", "render N files at a time (default: the number of cores)",
           [&](const char* value) -> Result<void> {
             // The lower bound of 1 keeps 0 free to mean that no -j was given, which readOptions
             // relies on.
             const auto jobs = tools::wholeNumber(value, 1, 1024);
             if (!jobs) return tools::invalidValue("--jobs", value, "1 to 1024");
             options.jobs = static_cast<unsigned>(*jobs);
             return success();
           }},
      });
}

std::optional<int> readOptions(int argc, char** argv, Options& options) {
  const tools::OptionTable table = optionTable(options);
  const auto parsed = table.parse(argc, argv);
  // This tests whether there is a status, not its value, so a status of 0 ends the run too. It has
  // to come before `parsed` is dereferenced below.
  if (auto status = table.ended(parsed)) return status;
  options.inputs = parsed->operands;
  if (options.inputs.empty()) return table.usageError("no input file");
  // A voice file is mapped, so it must be a file: - is standard input, as in voxmake, and a file
  // of that name is ./-.
  if (std::find(options.inputs.begin(), options.inputs.end(), "-") != options.inputs.end())
    return table.usageError("standard input (-) cannot be rendered: a voice file is mapped; name the file (./- for one named -)");
  // outputFor returns OUT whatever the input is, so several inputs would all be rendered to one
  // name.
  if (options.output && options.inputs.size() > 1)
    return table.usageError("--output names the output of one input only");
  // outputFor returns the --output name before it looks at the folder, so without this check
  // --directory would be ignored without a word.
  if (options.output && options.directory)
    return table.usageError("--output and --directory do not go together");
  if (options.check && (options.output || options.directory || options.info))
    return table.usageError("--check writes nothing: no --output, --directory or --info with it");
  // hardware_concurrency may return 0 when the number of cores is unknown; the maximum turns that
  // into one job. The 1u matches its unsigned result, as std::max needs both arguments of one
  // type.
  if (options.jobs == 0) options.jobs = std::max(1u, std::thread::hardware_concurrency());
  return std::nullopt;
}

}  // namespace voxrender
