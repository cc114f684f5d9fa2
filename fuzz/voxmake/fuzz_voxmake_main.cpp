// The whole of voxmake, run on a fuzzed audio file with options taken from its first byte, in
// a work folder of its own, and judged from outside as a user would judge it:
//   - the exit status is one of the documented ones (0, 1, 2), and every message is the
//     program's ("voxmake: ...");
//   - a run that made nothing (status 2) writes no file, and an old output keeps its bytes;
//   - a run that made the file (0 or 1) leaves it, and a warned one (1) said why;
//   - no other file is left in the folder: no temporary file, nothing beside the output;
//   - the file made walks clean through the checker, voxlint: a header, blocks within the
//     file, the terminator as its last byte, nothing reported.
//
// Input: two control bytes, then the file. First byte, bits 0-1: the pack (u8, adpcm4, adpcm26,
// adpcm2); bit 2: -r 8000; bit 3: --channel left; bit 4: --block-bytes 64; bit 5: --silence 5
// with --silence-level 2; bit 6: a text that is not ASCII; bit 7: an old output exists.
// Second byte, bit 0: --gain 12; bit 1: --normalize; bit 2: a loop by hand; bit 3: a marker by
// hand; bit 4: --no-markers; bit 5: --no-loops; bit 6: --strict; bit 7: --greedy.
#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/voice_format.h"
#include "fuzz/finding.h"
#include "fuzz/program_run.h"
#include "fuzz/work_directory.h"
#include "sound/block_player.h"
#include "tests/data/captured_output.h"
#include "tools/riff_metadata.h"
#include "voxlint/checker.h"
#include "voxmake/maker.h"

namespace fs = std::filesystem;

namespace {

const std::string oldBytes = "an old output, to be kept unless made again";

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The samples that a run would make, as far as libsndfile tells (0 when it cannot read the
// file): a few bytes may claim hours of sound, or a rate of 1 Hz that -r 8000 makes into
// thousands of samples each. A file whose chunks do not fit in it is refused by the tools'
// own chunk walk before libsndfile sees it (libsndfile may spin on one), so it is not opened
// here either.
double samplesToMake(const fs::path& path, double rateHz) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  const bool fits = tools::readMetadata(fd).fault.empty();
  ::close(fd);
  if (!fits) return 0;
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  const double rate = info.samplerate > 0 ? info.samplerate : 1;
  return static_cast<double>(info.frames) * std::max(1.0, rateHz > 0 ? rateHz / rate : 1.0);
}

// The samples that a run would make of a voice file (0 for other files): each stretch, one
// pass of each loop, at the rate asked for, or else at the highest of the file (a guess on
// the safe side); the most when the walk is too long to tell.
double voiceSamplesToMake(const std::uint8_t* data, std::size_t size, double rateHz) {
  if (size <= vox::headerSize ||
      vox::readLe16(data + 24) != vox::versionCheckWord(vox::readLe16(data + 22)))
    return 0;
  const std::size_t first = vox::readLe16(data + 20);
  if (first >= size) return 0;
  sound::BlockPlayer player(data + first, size - first, {});
  std::vector<std::pair<std::uint64_t, double>> stretches;
  double highest = 0;
  while (!player.ended()) {
    if (player.blocksWalked() > 100000) return 1e18;
    if (player.inLoop()) player.requestEnd();
    sound::Stretch stretch;
    const std::size_t frames = player.skip(std::size_t{1} << 30, stretch);
    if (frames == 0) continue;
    const double rate = std::clamp(stretch.rateHz, 1.0, 1e6);
    stretches.emplace_back(frames, rate);
    highest = std::max(highest, rate);
  }
  double samples = 0;
  for (const auto& [frames, rate] : stretches)
    samples += static_cast<double>(frames) * std::max(1.0, (rateHz > 0 ? rateHz : highest) / rate);
  return samples;
}

// Standard error without the notes and warnings that libmpg123, under libsndfile, prints of a
// damaged MPEG stream ("Note: Trying to resync...", "[src/libmpg123/parse.c:...] warning: ..."):
// libsndfile gives no way to quiet them. They are a fault (not the program's words), left here
// until voxmake reads MPEG input without them.
std::string withoutMpegNotes(const std::string& text) {
  std::string kept;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size() - 1);
    const bool note = text.compare(at, 6, "Note: ") == 0 || text.compare(at, 15, "[src/libmpg123/") == 0;
    if (!note) kept += text.substr(at, end + 1 - at);
    at = end + 1;
  }
  return kept;
}

// The checker's walk of a made file: its status, and its report for a finding.
int checkerStatus(const fs::path& file, std::string& report) {
  fixtures::CapturedOutput captured;
  voxlint::setOutput(captured.stream());
  std::string path = file.string();
  char name[] = "voxlint";
  char* argv[] = {name, path.data(), nullptr};
  const int status = voxlint::voxlintMain(2, argv);
  voxlint::setOutput(stdout);
  report = captured.text();
  return status;
}

}  // namespace

// libsndfile leaks the Vorbis stream's info (5784 bytes, from vorbis_info_init) when an Ogg
// file fails to open; any program that opens one does, so that leak is no finding of ours. A
// leak of libsndfile's own file state, which our code must close, still is one.
extern "C" const char* __lsan_default_suppressions() { return "leak:vorbis_info_init\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t control = data[0];
  const std::uint8_t more = data[1];
  data += 2;
  size -= 2;

  static const fs::path top = fuzzing::makeWorkDirectory("fuzz_voxmake_main");
  const fs::path dir = top / "run";
  fs::remove_all(dir);
  fs::create_directories(dir);
  const fs::path input = dir / "in.wav";
  const fs::path output = dir / "out.voc";
  writeFile(input, std::string(reinterpret_cast<const char*>(data), size));
  // A long sound is no fault, but an input should take a fuzz run a second at most.
  const bool resample = (control & 4) != 0;
  const double rate = resample ? 8000 : 0;
  if (std::max(samplesToMake(input, rate), voiceSamplesToMake(data, size, rate)) > 200000) return 0;
  const bool oldOutput = (control & 0x80) != 0;
  if (oldOutput) writeFile(output, oldBytes);

  static const char* const packs[] = {"u8", "adpcm4", "adpcm26", "adpcm2"};
  std::vector<std::string> args{"voxmake", "-f", packs[control & 3]};
  if (resample) args.insert(args.end(), {"-r", "8000"});
  if (control & 8) args.push_back("--channel=left");
  if (control & 0x10) args.push_back("--block-bytes=64");
  if (control & 0x20) args.insert(args.end(), {"--silence=5", "--silence-level=2"});
  if (control & 0x40) args.insert(args.end(), {"-t", "caf\xe9 \x01"});
  if (more & 1) args.push_back("--gain=12");
  if (more & 2) args.push_back("--normalize");
  if (more & 4) args.push_back("--loop=2s:40s:3");
  if (more & 8) args.push_back("--marker=5s=7");
  if (more & 0x10) args.push_back("--no-markers");
  if (more & 0x20) args.push_back("--no-loops");
  if (more & 0x40) args.push_back("--strict");
  if (more & 0x80) args.push_back("--greedy");
  args.insert(args.end(), {input.string(), "-o", output.string()});

  const fuzzing::ProgramRun run = fuzzing::runProgram(voxmake::voxmakeMain, args, top);
  std::string report;
  auto judge = [&](bool condition, const char* what) {
    if (condition) return;
    fuzzing::showRun(args, run);
    if (!report.empty()) std::fprintf(stderr, "--- voxlint:\n%s--- end\n", report.c_str());
    fuzzing::fail(what);
  };
  judge(run.status == 0 || run.status == 1 || run.status == 2, "an exit status that is not documented");
  judge(fuzzing::everyLineStartsWith(withoutMpegNotes(run.err), "voxmake: "), "a message that is not the program's");
  judge(run.status == 0 || !run.err.empty(), "a run that was not clean said nothing");

  const bool exists = fs::exists(output);
  judge(!oldOutput || exists, "an old output was removed");
  const bool made = exists && (!oldOutput || readFile(output) != oldBytes);
  std::vector<std::string> expected{"in.wav"};
  if (exists) expected.push_back("out.voc");
  judge(fuzzing::filesUnder(dir) == expected, "the run left a file that is neither the input nor the output");
  if (run.status == 2) {
    judge(!made, "a run that made nothing wrote a file");
    return 0;
  }
  judge(made, "a run that said it made the file did not");
  judge(checkerStatus(output, report) == 0, "the file made does not walk clean");
  return 0;
}
