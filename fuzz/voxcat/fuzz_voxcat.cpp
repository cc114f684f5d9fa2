// Joins random sources with random item lists, with DOS faults injected at random calls, and
// checks that copying in runs makes exactly what copying byte by byte makes: the target's
// bytes, the messages, every DOS call and the exit status. A run with no fault is also judged
// against the joiner's rules, worked out here: the target byte for byte (the header, each
// item's blocks in order, the terminator), the item lines and the messages, and the status.
// Some sources lie in folders, their names holding every letter, and each run creates them
// on disk in a case of its own and names them in another: the name rule and the case-blind
// lookup of names must still find them.
#include <fcntl.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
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

// The sources, as the joiner's rule names them: three in the run's folder and three in
// folders, whose names hold every letter (a folder with a dot in its name among them).
const std::vector<std::vector<std::string>> sourcePaths = {
    {"A.VOC"},
    {"B.VOC"},
    {"C.VOC"},
    {"QUICK.BROWN", "FOX", "JUMPS.VOC"},
    {"QUICK.BROWN", "OVER.VOC"},
    {"THE_LAZY", "DOG.VOC"},
};
const char* const sourceFolders[] = {"QUICK.BROWN", "THE_LAZY"};

// `text` with the letters whose bit in `caseBits` (one bit per character, cycling) is set
// turned to lower case.
std::string inCase(const std::string& text, std::uint64_t caseBits) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const bool lower = (caseBits >> (i % 64)) & 1;
    if (lower && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
  }
  return out;
}

std::string readFile(const char* name) {
  std::ifstream file(name, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// Removes what an earlier run made in the run's folder: anything but the entries in `made`.
// A target left behind would change the next run (a target that exists may be one of the
// sources).
void removeAllBut(const std::set<fs::path>& made) {
  for (const auto& entry : fs::directory_iterator(".")) {
    if (made.count(entry.path().filename()) == 0) fs::remove_all(entry.path());
  }
}

Outcome joinOnce(const std::vector<std::string>& arguments, const std::vector<Fault>& faults, bool bulk,
                 const std::set<fs::path>& made) {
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
  removeAllBut(made);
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

// A folder source named as a user may: each letter in either case, `\` or `/` between the
// components, and any extension or none.
std::string folderSourceName(FuzzedDataProvider& data) {
  const auto& path = sourcePaths[data.ConsumeIntegralInRange<std::size_t>(3, sourcePaths.size() - 1)];
  const std::uint64_t caseBits = data.ConsumeIntegral<std::uint64_t>();
  std::string name;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i > 0) name += data.ConsumeBool() ? '\\' : '/';
    name += path[i];
  }
  name.erase(name.rfind('.'));
  name += data.PickValueInArray({"", ".wav", ".", ".Voc", ".VOC.old"});
  return inCase(name, caseBits);
}

std::string item(FuzzedDataProvider& data) {
  static const char* const sources[] = {"a", "B.WAV", "c", "./A", "b.", "missing", "out", "Out.voc"};
  switch (data.ConsumeIntegralInRange(0, 7)) {
    case 0: return sources[data.ConsumeIntegralInRange<std::size_t>(0, std::size(sources) - 1)];
    case 1: return folderSourceName(data);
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

// The joiner's rules, worked out here apart from its code.
namespace rules {

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return text;
}

// From the last separator on, the first '.' and all after it give way to ".VOC".
std::string voiceName(std::string name) {
  const std::size_t separator = name.find_last_of("\\/");
  const std::size_t dot = name.find('.', separator == std::string::npos ? 0 : separator);
  if (dot != std::string::npos) name.erase(dot);
  return name + ".VOC";
}

// The key of the file that a DOS name reaches: its components joined by '/', with "." and
// empty components left out, in capitals (names are found without regard to case).
std::string fileKey(const std::string& dosName) {
  std::string key, component;
  auto endComponent = [&] {
    if (!component.empty() && component != ".") key += (key.empty() ? "" : "/") + upperCased(component);
    component.clear();
  };
  for (char c : dosName) {
    if (c == '\\' || c == '/') {
      endComponent();
    } else {
      component += c;
    }
  }
  endComponent();
  return key;
}

std::uint16_t number(const std::string& text, std::size_t from) {
  std::size_t i = from;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  unsigned value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    value = (value * 10 + (text[i] - '0')) % 65536;
  return static_cast<std::uint16_t>(negative ? (65536 - value) % 65536 : value);
}

void appendBlock(std::string& target, std::uint8_t type, std::initializer_list<std::uint16_t> words,
                 int extraBytes = 0, std::uint8_t extra = 0) {
  const auto length = static_cast<char>(2 * words.size() + static_cast<std::size_t>(extraBytes));
  target += {static_cast<char>(type), length, '\0', '\0'};
  for (std::uint16_t w : words) target += {static_cast<char>(w & 0xFF), static_cast<char>(w >> 8)};
  if (extraBytes > 0) target += static_cast<char>(extra);
}

// A source's blocks from byte 26 up to a type 0 or its end. A block cut short by the end
// still has its three length bytes (0 for the missing ones), and the byte request that
// met the end adds a 0 to its body.
std::string blocksOf(const std::string& source) {
  std::string out;
  std::size_t at = vox::headerSize;
  bool ended = false;
  auto next = [&]() -> char {
    if (at < source.size()) return source[at++];
    ended = true;
    return '\0';
  };
  for (;;) {
    const char type = next();
    if (ended || type == '\0') return out;
    out += type;
    std::uint32_t length = 0;
    for (int i = 0; i < 3; ++i) {
      const char b = next();
      out += b;
      length |= std::uint32_t{static_cast<std::uint8_t>(b)} << (8 * i);
    }
    for (; length > 0 && !ended; --length) out += next();
  }
}

struct Run {
  std::string target;
  std::string messages;
  int status;
};

// A run of "/TOUT" and at least one item, with no fault. `sources` maps fileKey()s to contents.
Run join(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& sources) {
  Run run{std::string(vox::headerTemplate.begin(), vox::headerTemplate.end()),
          "Resonant Voice File Utility    Version 1.00\n\n", vox::exitStatus::clean};
  for (std::size_t i = 2; i < arguments.size(); ++i) {
    const std::string item = upperCased(arguments[i]);
    run.messages += item + "\n";
    if (!item.empty() && item[0] == '/') {
      const char kind = item.size() > 1 ? item[1] : '\0';
      if (kind == 'S') {
        appendBlock(run.target, 3, {static_cast<std::uint16_t>(number(item, 2) * 500u)}, 1, 0x38);
      } else if (kind == 'M') {
        appendBlock(run.target, 4, {number(item, 2)});
      } else if (kind == 'R' && item.size() > 2 && item[2] == 'E') {
        appendBlock(run.target, 7, {});
      } else if (kind == 'R') {
        appendBlock(run.target, 6, {number(item, 2)});
      }
      // A switch that reads as a path is told on the warning stream.
      if (item.find_first_of("/\\", 1) != std::string::npos) run.status = vox::exitStatus::reported;
      continue;
    }
    const std::string name = voiceName(item);
    const auto source = sources.find(fileKey(name));
    if (source == sources.end()) {  // no such file, or the target itself
      run.messages += "Open source file " + name + " error.\n";
      run.status = vox::exitStatus::reported;
    } else {
      run.target += blocksOf(source->second);
    }
  }
  run.target += '\0';
  return run;
}

}  // namespace rules

void checkAgainstRules(const std::vector<std::string>& arguments, const Outcome& outcome,
                       const std::map<std::string, std::string>& sources) {
  const rules::Run expected = rules::join(arguments, sources);
  if (outcome.target == expected.target && outcome.messages == expected.messages &&
      outcome.status == expected.status) {
    return;
  }
  for (const auto& a : arguments) std::fprintf(stderr, "argument [%s]\n", a.c_str());
  std::size_t at = 0;
  while (at < outcome.target.size() && at < expected.target.size() &&
         outcome.target[at] == expected.target[at])
    ++at;
  std::fprintf(stderr, "status %d, expected %d; target %zu bytes, expected %zu", outcome.status,
               expected.status, outcome.target.size(), expected.target.size());
  if (outcome.target == expected.target) {
    std::fprintf(stderr, ", the same bytes\n");
  } else {
    std::fprintf(stderr, ", first difference at byte %zu\n", at);
  }
  std::fprintf(stderr, "messages:\n%s--- expected:\n%s---\n", outcome.messages.c_str(),
               expected.messages.c_str());
  check(false, "the run is not what the joiner's rules make of its items");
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
  // Each run starts from an empty folder and makes its sources in a case of its own.
  for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
  const std::uint64_t diskCase = data.ConsumeIntegral<std::uint64_t>();
  for (const char* folder : sourceFolders) fs::create_directory(inCase(folder, diskCase));
  fs::create_directory(inCase("QUICK.BROWN/FOX", diskCase));
  std::map<std::string, std::string> sources;  // by the path in capitals
  for (const auto& path : sourcePaths) {
    std::string key;
    for (const auto& component : path) key += (key.empty() ? "" : "/") + component;
    std::string& content = sources[key];
    if (data.ConsumeBool()) content.assign(vox::headerTemplate.begin(), vox::headerTemplate.end());
    std::string piece = data.ConsumeRandomLengthString(3000);
    int repeats = data.ConsumeIntegralInRange(1, 6);
    for (int i = 0; i < repeats; ++i) content += piece;
    std::ofstream(inCase(key, diskCase), std::ios::binary | std::ios::trunc) << content;
  }
  for (auto& argument : arguments) {
    // Arguments from a command line hold no NUL.
    for (char& c : argument) {
      if (c == '\0') c = ' ';
    }
  }

  std::set<fs::path> made;
  for (const auto& entry : fs::directory_iterator(".")) made.insert(entry.path().filename());
  Outcome runs = joinOnce(arguments, faults, true, made);
  Outcome plain = joinOnce(arguments, faults, false, made);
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

  if (faults.empty() && arguments[1] == "/TOUT" && items > 0) checkAgainstRules(arguments, runs, sources);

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
