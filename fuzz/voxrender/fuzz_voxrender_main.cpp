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
//     same output.
//
// Input: one control byte, then the file. Bits 0-1: the output format (WAV, FLAC, AIFF, Ogg);
// bit 2: -r 48000; bit 3: -l 3; bit 4: --info; bit 5: the file twice, as a.voc and b.voc, to
// -d out at -j 2 with -t for the format; bit 6: --max-seconds 0.05, else 1; bit 7: an old output exists.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  const Format& format = formats[control & 3];
  const bool info = (control & 0x10) != 0;
  const bool twoInputs = (control & 0x20) != 0;
  const bool oldOutput = (control & 0x80) != 0;

  static const fs::path top = fuzzing::makeWorkDirectory("fuzz_voxrender_main");
  const fs::path dir = top / "run";
  fs::remove_all(dir);
  fs::create_directories(dir / "out");

  std::vector<std::string> args{"voxrender"};
  if (control & 4) args.insert(args.end(), {"-r", "48000"});
  if (control & 8) args.insert(args.end(), {"-l", "3"});
  if (info) args.push_back("--info");
  args.insert(args.end(), {"-m", (control & 0x40) != 0 ? "0.05" : "1"});
  std::vector<fs::path> inputs, outputs;
  if (twoInputs) {
    inputs = {dir / "a.voc", dir / "b.voc"};
    outputs = {dir / "out" / (std::string("a") + format.extension), dir / "out" / (std::string("b") + format.extension)};
    args.insert(args.end(), {"-j", "2", "-t", format.type, "-d", (dir / "out").string()});
  } else {
    inputs = {dir / "in.voc"};
    outputs = {dir / "out" / (std::string("in") + format.extension)};
    args.insert(args.end(), {"-o", outputs[0].string()});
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
