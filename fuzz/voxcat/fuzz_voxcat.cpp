// Joins random sources with random item lists, with DOS faults injected at random calls, and
// checks that copying in runs makes exactly what copying byte by byte makes: the target's
// bytes, the messages, every DOS call and the exit status.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/voice_format.h"
#include "fuzz/work_directory.h"
#include "tests/data/captured_output.h"
#include "tests/data/command_line.h"
#include "tests/voxcat/joiner_support.h"
#include "voxcat/joiner.h"
#include "voxcat/streams.h"

namespace fs = std::filesystem;

namespace {

// One DOS call as the joiner's tests record it.
using voxcat::testing::Call;

struct Fault {
  vox::DosOperation operation;
  int first;
  int count;
  std::uint16_t code;
};

struct Outcome {
  int status;
  std::string target;
  std::string messages;
  std::string warnings;
  std::vector<Call> calls;
  bool operator==(const Outcome&) const = default;
};

const char* const sourceNames[] = {"A.VOC", "B.VOC", "C.VOC"};

std::string readFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

Outcome joinOnce(const std::vector<std::string>& arguments, const std::vector<Fault>& faults, bool bulk) {
  Outcome outcome;
  std::array<int, 5> seen{};
  vox::DosSeam seam;
  seam.fault = [&](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
    int n = ++seen[static_cast<int>(op)];
    for (const auto& f : faults) {
      if (f.operation == op && n >= f.first && n < f.first + f.count) return f.code;
    }
    return std::nullopt;
  };
  seam.observe = [&](const vox::DosCallRecord& r) {
    outcome.calls.push_back(Call{r.operation, r.count, r.result, r.failed});
  };
  vox::setDosSeam(std::move(seam));

  fixtures::CapturedOutput messages, warnings;
  voxcat::setOutput(messages.stream());
  voxcat::setWarnings(warnings.stream());  // kept out of the log, where a finding's report goes
  voxcat::bulkCopy = bulk;
  voxcat::resetJoiner();
  ::unlink("OUT.VOC");
  fixtures::CommandLine line(arguments);
  outcome.status = voxcat::voxcatMain(line.argc(), line.argv());
  voxcat::setOutput(stdout);
  voxcat::setWarnings(stderr);
  outcome.messages = messages.text();
  outcome.warnings = warnings.text();
  vox::setDosSeam({});
  outcome.target = readFile("OUT.VOC");
  return outcome;
}

std::string numberText(FuzzedDataProvider& data) {
  switch (data.ConsumeIntegralInRange(0, 3)) {
    case 0: return std::to_string(data.ConsumeIntegral<std::int32_t>());
    case 1: return std::to_string(data.ConsumeIntegralInRange(0, 140));
    case 2: return "";
    default: return data.ConsumeRandomLengthString(8);
  }
}

// Separators in a made-up name become '_' from `from` on: such a name could otherwise reach
// the root or a parent directory ("/T/" creates "/.VOC") and leave files outside the run's own.
std::string withinWorkDirectory(std::string name, std::size_t from) {
  for (std::size_t i = from; i < name.size(); ++i) {
    if (name[i] == '/' || name[i] == '\\') name[i] = '_';
  }
  return name;
}

std::string item(FuzzedDataProvider& data) {
  static const char* const sources[] = {"a", "B.WAV", "c", "./A", "b.", "missing", "out", "Out.voc"};
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0:
    case 1: return sources[data.ConsumeIntegralInRange<std::size_t>(0, std::size(sources) - 1)];
    case 2: return "/S" + numberText(data);
    case 3: return "/m" + numberText(data);
    case 4: return "/R" + numberText(data);
    case 5: return data.ConsumeBool() ? "/RE" : "/re" + data.ConsumeRandomLengthString(4);
    case 6: return data.ConsumeBool() ? "/" : "/" + data.ConsumeRandomLengthString(4);
    default: {
      std::string text = data.ConsumeRandomLengthString(10);
      return text.empty() || text[0] == '/' ? text : withinWorkDirectory(text, 0);
    }
  }
}

void leaveWorkDirectory();

void check(bool condition, const char* what) {
  if (!condition) {
    leaveWorkDirectory();
    std::fprintf(stderr, "fuzz_voxcat: %s\n", what);
    std::abort();
  }
}

// The joiner works on names relative to the current directory: each input runs in a
// directory of its own, and the fuzzer's own files go where it was started.
std::string workDirectory;
int startDirectory = -1;

void leaveWorkDirectory() {
  if (startDirectory >= 0 && ::fchdir(startDirectory) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  startDirectory = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (startDirectory < 0) std::abort();
  workDirectory = fuzzing::makeWorkDirectory("fuzz_voxcat");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  FuzzedDataProvider data(bytes, size);
  if (::chdir(workDirectory.c_str()) != 0) std::abort();

  std::vector<std::string> arguments{"VOXCAT"};
  arguments.push_back(data.ConsumeProbability<float>() < 0.9f
                          ? "/TOUT"
                          : withinWorkDirectory(data.ConsumeRandomLengthString(8), 2));
  int items = data.ConsumeIntegralInRange(0, 8);
  for (int i = 0; i < items; ++i) arguments.push_back(item(data));

  std::vector<Fault> faults;
  int faultCount = data.ConsumeIntegralInRange(0, 2);
  for (int i = 0; i < faultCount; ++i) {
    // Close is left alone: a close that fails here would keep the file open, which no host does.
    auto op = data.PickValueInArray({vox::DosOperation::Open, vox::DosOperation::Create,
                                     vox::DosOperation::Read, vox::DosOperation::Write});
    faults.push_back(
        Fault{op, data.ConsumeIntegralInRange(1, 12), data.ConsumeIntegralInRange(1, 40),
              data.PickValueInArray({vox::dosError::accessDenied, vox::dosError::generalFailure})});
  }

  // Sources: a header, a piece of random bytes, and that piece repeated to reach further buffers.
  for (const char* name : sourceNames) {
    std::string content;
    if (data.ConsumeBool()) content.assign(vox::headerTemplate.begin(), vox::headerTemplate.end());
    std::string piece = data.ConsumeRandomLengthString(3000);
    int repeats = data.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < repeats; ++i) content += piece;
    std::ofstream(name, std::ios::binary | std::ios::trunc) << content;
  }
  for (auto& argument : arguments) {
    // Arguments from a command line hold no NUL.
    for (char& c : argument) {
      if (c == '\0') c = ' ';
    }
  }

  Outcome runs = joinOnce(arguments, faults, true);
  Outcome plain = joinOnce(arguments, faults, false);
  if (!(runs == plain)) {
    for (const auto& a : arguments) std::fprintf(stderr, "argument [%s]\n", a.c_str());
    std::fprintf(stderr, "status %d / %d, target %zu / %zu bytes, calls %zu / %zu\nmessages:\n%s---\n%s",
                 runs.status, plain.status, runs.target.size(), plain.target.size(), runs.calls.size(),
                 plain.calls.size(), runs.messages.c_str(), plain.messages.c_str());
    for (std::size_t i = 0; i < runs.calls.size() && i < plain.calls.size(); ++i) {
      const Call &r = runs.calls[i], &p = plain.calls[i];
      std::fprintf(stderr, "call %d(%u)=%u%s / %d(%u)=%u%s\n", static_cast<int>(r.operation), r.count,
                   r.result, r.failed ? "!" : "", static_cast<int>(p.operation), p.count, p.result,
                   p.failed ? "!" : "");
    }
    check(false, "copying in runs differs from copying byte by byte");
  }

  bool created = runs.status != vox::exitStatus::notRun;
  check(runs.messages.rfind("Resonant Voice File Utility    Version 1.00\n\n", 0) == 0, "no banner");
  // Only OUT.VOC is read back: a made-up target name makes a file of another name.
  if (created && faults.empty() && arguments[1] == "/TOUT") {
    check(runs.target.size() >= vox::headerSize + 1, "target too short");
    check(std::equal(vox::headerTemplate.begin(), vox::headerTemplate.end(), runs.target.begin()),
          "no header");
    check(runs.target.back() == '\0', "no terminator");
  }
  // Every read asks for a full buffer; every write but the final flush carries one.
  std::vector<std::uint16_t> writes;
  for (const auto& c : runs.calls) {
    if (c.operation == vox::DosOperation::Read)
      check(c.count == voxcat::streamBufferSize, "a read not of 4096");
    if (c.operation == vox::DosOperation::Write) writes.push_back(c.count);
  }
  for (std::size_t i = 0; i < writes.size(); ++i) {
    bool last = i + 1 == writes.size();
    check(last ? writes[i] >= 1 && writes[i] <= 4096 : writes[i] == 4096, "a write of the wrong size");
  }
  leaveWorkDirectory();
  return 0;
}
