// The whole of voxrender, run on a fuzzed file with options taken from its first byte, in a
// work folder of its own, and judged from outside as a user would judge it:
//   - the exit status is one of the documented ones (0, 1, 2), and every message is the
//     program's ("voxrender: ...");
//   - a run that rendered nothing (status 2), and any --info run, writes no file, and an old
//     output that was not rendered again keeps its bytes;
//   - a clean run (status 0) wrote every output;
//   - no other file is left in the folder: no temporary file, nothing beside the outputs;
//   - every output reads back through libsndfile in its format, all its frames;
//   - the same bytes under two names, rendered side by side, give the same outcome and the
//     same output;
//   - --check writes nothing and prints a line for each input, "FILE: ok" for each when the
//     status is 0, a finding for some when it is 1;
//   - -o - writes the render to standard output, which libsndfile reads back.
//
// Input: two control bytes, then the file. First byte, bits 0-1: the output format (WAV,
// FLAC, AIFF, Ogg); bit 2: -r 48000; bit 3: -l 3; bit 4: --info; bit 5: the file twice, as
// a.voc and b.voc, to -d out at -j 2 with -t for the format; bit 6: --max-seconds 0.05, else
// 1; bit 7: an old output exists. Second byte, bit 0: --keep-loops; bit 1: --gain 9; bit 2:
// --normalize; bit 3: --strict; bit 4: --check in place of a render; bit 5: -o - (one input).
#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "fuzz/program_run.h"
#include "fuzz/work_directory.h"
#include "voxrender/voxrender.h"

namespace fs = std::filesystem;

namespace {

using fuzzing::check;

struct Format {
  const char* type;
  const char* extension;
  int major;  // libsndfile's major format
};
constexpr Format formats[] = {
    {"wav", ".wav", SF_FORMAT_WAV},
    {"flac", ".flac", SF_FORMAT_FLAC},
    {"aiff", ".aiff", SF_FORMAT_AIFF},
    {"ogg", ".ogg", SF_FORMAT_OGG}};

const std::string oldBytes = "an old output, to be kept unless rendered again";

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The output reads back in its format, every frame of it.
void judgeOutput(const fs::path& path, const Format& format) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  check(file != nullptr, "libsndfile cannot read an output");
  check((info.format & SF_FORMAT_TYPEMASK) == format.major, "an output in another format than its name's");
  check(info.channels == 1 || info.channels == 2, "an output neither mono nor stereo");
  check(info.samplerate >= 1, "an output without a rate");
  std::vector<short> samples(4096 * static_cast<std::size_t>(info.channels));
  sf_count_t frames = 0;
  for (sf_count_t got; (got = sf_readf_short(file, samples.data(), 4096)) > 0;) frames += got;
  // FLAC tells a length of 0 as "unknown", which libsndfile gives as the most frames.
  const bool emptyFlac = format.major == SF_FORMAT_FLAC && info.frames == SF_COUNT_MAX && frames == 0;
  check(frames == info.frames || emptyFlac, "an output whose frames do not all read back");
  sf_close(file);
}

}  // namespace

// Standard output that holds a render: read back from a file of its bytes.
void judgeStreamed(const fs::path& top, const std::string& bytes, const Format& format) {
  const fs::path file = top / (std::string("streamed") + format.extension);
  writeFile(file, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  judgeOutput(file, format);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  const std::uint8_t more = data[1];
  ++data;
  --size;
  const Format& format = formats[control & 3];
  const bool info = (control & 0x10) != 0;
  const bool twoInputs = (control & 0x20) != 0;
  const bool oldOutput = (control & 0x80) != 0;
  const bool checkOnly = (more & 0x10) != 0 && !info;
  const bool streamed = (more & 0x20) != 0 && !twoInputs && !info && !checkOnly;

  static const fs::path top = fuzzing::makeWorkDirectory("fuzz_voxrender_main");
  const fs::path dir = top / "run";
  fs::remove_all(dir);
  fs::create_directories(dir / "out");

  std::vector<std::string> args{"voxrender"};
  if (control & 4) args.insert(args.end(), {"-r", "48000"});
  if (control & 8) args.insert(args.end(), {"-l", "3"});
  if (info) args.push_back("--info");
  if (more & 1) args.push_back("--keep-loops");
  if (more & 2) args.push_back("--gain=9");
  if (more & 4) args.push_back("--normalize");
  if (more & 8) args.push_back("--strict");
  if (checkOnly) args.push_back("--check");
  args.insert(args.end(), {"-m", (control & 0x40) != 0 ? "0.05" : "1"});
  std::vector<fs::path> inputs, outputs;
  if (twoInputs) {
    inputs = {dir / "a.voc", dir / "b.voc"};
    outputs = {dir / "out" / (std::string("a") + format.extension), dir / "out" / (std::string("b") + format.extension)};
    args.insert(args.end(), {"-j", "2"});
    if (!checkOnly) args.insert(args.end(), {"-t", format.type, "-d", (dir / "out").string()});
  } else {
    inputs = {dir / "in.voc"};
    outputs = {dir / "out" / (std::string("in") + format.extension)};
    if (streamed) {
      args.insert(args.end(), {"-t", format.type, "-o", "-"});
    } else if (!checkOnly) {
      args.insert(args.end(), {"-o", outputs[0].string()});
    }
  }
  for (const auto& input : inputs) {
    writeFile(input, data + 1, size - 1);
    args.push_back(input.string());
  }
  if (oldOutput) {
    for (const auto& output : outputs) writeFile(output, reinterpret_cast<const std::uint8_t*>(oldBytes.data()), oldBytes.size());
  }

  const fuzzing::ProgramRun run = fuzzing::runProgram(voxrender::voxrenderMain, args, top);
  auto judge = [&](bool condition, const char* what) {
    if (condition) return;
    fuzzing::showRun(args, run);
    fuzzing::fail(what);
  };
  judge(run.status == 0 || run.status == 1 || run.status == 2, "an exit status that is not documented");
  judge(fuzzing::everyLineStartsWith(run.err, "voxrender: "), "a message that is not the program's");

  // What the run made: outputs written anew, told from old ones by their bytes.
  std::vector<bool> written;
  std::vector<std::string> expected{"out"};
  for (const auto& input : inputs) expected.push_back(input.filename().string());
  for (const auto& output : outputs) {
    const bool exists = fs::exists(output);
    judge(!oldOutput || exists, "an old output was removed");
    written.push_back(exists && (!oldOutput || readFile(output) != oldBytes));
    if (exists) expected.push_back(output.lexically_relative(dir).string());
  }
  std::sort(expected.begin(), expected.end());
  judge(fuzzing::filesUnder(dir) == expected, "the run left a file that is neither an input nor an output");

  const bool anyWritten = std::find(written.begin(), written.end(), true) != written.end();
  const bool allWritten = std::find(written.begin(), written.end(), false) == written.end();
  if (info) {
    judge(!anyWritten, "--info wrote a file");
    return 0;
  }
  if (checkOnly) {
    judge(!anyWritten, "--check wrote a file");
    // A line for each input, in their order, of each finding or "ok"; an input that cannot be
    // read is told on standard error.
    std::size_t lines = 0, ok = 0, next = 0;
    for (std::size_t at = 0; at < run.out.size(); ++lines) {
      const std::size_t end = run.out.find('\n', at);
      judge(end != std::string::npos, "--check printed a line without its end");
      const std::string line = run.out.substr(at, end - at);
      while (next < inputs.size() && line.rfind(inputs[next].string() + ": ", 0) != 0) ++next;
      judge(next < inputs.size(), "--check printed a line that names no input, or out of their order");
      ok += line == inputs[next].string() + ": ok";
      at = end + 1;
    }
    judge(run.status != 0 || (ok == inputs.size() && lines == ok), "--check said all was clean and printed a finding");
    judge(run.status != 1 || lines > ok, "--check said something was damaged and printed no finding");
    return 0;
  }
  if (streamed) {
    judge(!anyWritten, "-o - wrote a file");
    judge(run.status == 2 || !run.out.empty(), "-o - rendered nothing to standard output");
    if (!run.out.empty() && run.status != 2) judgeStreamed(top, run.out, format);
    return 0;
  }
  judge(run.status != 2 || !anyWritten, "a run that rendered nothing wrote a file");
  judge(run.status != 0 || allWritten, "a clean run did not write every output");
  judge(run.status == 0 || !run.err.empty(), "a run that was not clean said nothing");
  if (twoInputs) {
    judge(written[0] == written[1], "the same file under two names rendered once only");
    // Ogg streams carry a serial number of their own.
    if (allWritten && format.major != SF_FORMAT_OGG)
      judge(readFile(outputs[0]) == readFile(outputs[1]), "the same file rendered twice differs");
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (written[i]) judgeOutput(outputs[i], format);
  }
  return 0;
}
