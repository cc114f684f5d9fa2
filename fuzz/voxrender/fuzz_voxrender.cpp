// Renders each input as a voice file, through the whole job of one file (open, plan, write,
// rename), and judges the result against an expectation of its own: the blocks walked from
// their rules (fuzz/voice_walk.h, not the player nor the plan) give the output's rate,
// channels and length, where each marker and loop falls, and whether the render is too long.
//   - a job that failed leaves no file but the old output, with its bytes;
//   - a render longer than the limit fails, and one that rendered is within it;
//   - a job that rendered leaves exactly the output, which libsndfile reads back at the
//     expected rate and channels, the expected length to half a frame, the markers as cue
//     points at their frames (to half a frame) labelled by their value, and the closed endless
//     loops that hold sound as sampler loops over their passes;
//   - a clean job had no warnings (a notice of clipped samples at most), a warned one said why;
//   - a job whose writes fail on the way (a file size limit, as a full disk would) fails
//     whole, however far it came, and keeps the old output.
//
// Input: one control byte, then the file. Bits 0-1 of the control byte give the passes of an
// endless loop (1 to 4), bit 2 asks for an output rate of 22050 Hz, bit 3 for an old output
// and a file size limit of 64 + 192 * (bits 4-6) bytes, bit 7 for every loop kept once with
// its play count (--keep-loops). Renders are cut at a twentieth of a second, so that a long
// loop is refused rather than written.
#include <signal.h>
#include <sndfile.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "fuzz/voice_walk.h"
#include "fuzz/work_directory.h"
#include "voxrender/render_job.h"

namespace fs = std::filesystem;

namespace {

using fuzzing::check;
using fuzzing::Walk;

// A place on the source's time line.
struct Place {
  std::uint64_t soundFrames = 0;
  double soundSeconds = 0;
  double silenceSeconds = 0;
  double seconds() const { return soundSeconds + silenceSeconds; }
};

struct ExpectedLoop {
  bool endless = false;
  std::uint16_t count = 0;
  bool closed = false;
  Place start, end;
};

// What the render of the blocks must hold, from the renderer's documented rules: the output
// takes the rate asked for, else the highest sound rate (to the hertz), else the highest
// silence rate, else 8000 Hz, within 1000 Hz to 1 MHz; one rate of sound at the output rate is
// written frame for frame, its silences by their time; other renders are resampled, all by
// time. Stereo when any sound is.
struct Expected {
  int rateHz = 0;
  int channels = 1;
  bool resample = false;
  double timeBaseHz = 0;
  Place end;
  std::vector<std::pair<std::uint16_t, Place>> markers;
  std::vector<ExpectedLoop> loops;

  double frame(const Place& p) const {
    return resample ? p.seconds() * rateHz : static_cast<double>(p.soundFrames) + p.silenceSeconds * timeBaseHz;
  }
};

Expected expect(const std::uint8_t* blocks, std::size_t size, const voxrender::PlanOptions& options) {
  Expected e;
  Walk walk(blocks, size);
  walk.limitEndlessLoops(static_cast<std::uint32_t>(options.endlessPasses));
  if (options.keepLoops) walk.playEachLoopOnce();
  Place now;
  std::set<long> soundRates;
  double highestSound = 0, highestSilence = 0;
  for (Walk::Event event; (event = walk.step()) != Walk::Event::End;) {
    switch (event) {
      case Walk::Event::Stretch: {
        const auto& s = walk.stretch();
        const double rate = std::min(s.rateHz, 1e6);
        if (s.coding == fuzzing::Coding::Silent) {
          now.silenceSeconds += static_cast<double>(s.frames) / rate;
          highestSilence = std::max(highestSilence, rate);
        } else {
          now.soundFrames += s.frames;
          now.soundSeconds += static_cast<double>(s.frames) / rate;
          const long rounded = std::lround(rate);
          if (soundRates.empty() || rounded > *soundRates.rbegin()) highestSound = rate;
          soundRates.insert(rounded);
          if (s.channels == 2) e.channels = 2;
        }
        break;
      }
      case Walk::Event::Marker:
        if (e.markers.size() < voxrender::maxCuePoints) e.markers.emplace_back(walk.marker(), now);
        break;
      case Walk::Event::LoopBegin:
        if (e.loops.size() < voxrender::maxCuePoints)
          e.loops.push_back({walk.loopEndless(), walk.loopCount(), false, now, now});
        break;
      case Walk::Event::LoopNextPass:
      case Walk::Event::LoopEnd:
        if (!e.loops.empty()) {
          e.loops.back().end = now;
          e.loops.back().closed = event == Walk::Event::LoopEnd;
        }
        break;
      default: break;
    }
  }
  if (!e.loops.empty() && !e.loops.back().closed) e.loops.back().end = now;
  e.end = now;
  if (options.rateHz > 0) {
    e.rateHz = options.rateHz;
  } else if (!soundRates.empty()) {
    e.rateHz = static_cast<int>(*soundRates.rbegin());
  } else if (highestSilence > 0) {
    e.rateHz = static_cast<int>(std::lround(highestSilence));
  } else {
    e.rateHz = 8000;
  }
  e.rateHz = std::clamp(e.rateHz, 1000, 1000000);
  e.resample = soundRates.size() > 1 || (soundRates.size() == 1 && *soundRates.begin() != e.rateHz);
  e.timeBaseHz = !soundRates.empty() ? highestSound
                 : options.rateHz > 0 || highestSilence == 0 ? e.rateHz
                                                             : highestSilence;
  return e;
}

// A frame count read back against the expected place: within half a frame and the rounding.
bool near(double got, double expected) { return std::fabs(got - expected) <= 0.5 + 1e-7 * expected + 1e-6; }

// The cue points as libsndfile reads them (SF_CUES holds a fixed number: a longer list is
// laid out as it is and read point by point).
std::vector<SF_CUE_POINT> cuePoints(SNDFILE* file) {
  std::uint32_t count = 0;
  if (sf_command(file, SFC_GET_CUE_COUNT, &count, sizeof count) != SF_TRUE || count == 0) return {};
  constexpr std::size_t pointsAt = offsetof(SF_CUES, cue_points);
  std::vector<std::uint8_t> list(pointsAt + count * sizeof(SF_CUE_POINT));
  if (sf_command(file, SFC_GET_CUE, list.data(), static_cast<int>(list.size())) != SF_TRUE) return {};
  std::memcpy(&count, list.data(), sizeof count);
  std::vector<SF_CUE_POINT> points(count);
  std::memcpy(points.data(), list.data() + pointsAt, count * sizeof(SF_CUE_POINT));
  return points;
}

void judgeLoops(SNDFILE* file, const Expected& e, bool keepLoops) {
  // The sampler loops: the closed endless loops that hold sound (every closed loop that does,
  // with --keep-loops), the first 16. A loop of about a frame may round either way: then which
  // loops are kept is not judged.
  std::vector<const ExpectedLoop*> kept;
  for (const auto& loop : e.loops) {
    if (!(loop.endless || keepLoops) || !loop.closed) continue;
    const double length = e.frame(loop.end) - e.frame(loop.start);
    if (length > 1e-6 && length < 1 + 1e-6) return;
    if (length >= 1) kept.push_back(&loop);
  }
  if (kept.size() > voxrender::maxSamplerLoops) kept.resize(voxrender::maxSamplerLoops);
  SF_INSTRUMENT instrument{};
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) != SF_TRUE) {
    check(kept.empty(), "the endless loops gave no sampler loop");
    return;
  }
  check(static_cast<std::size_t>(instrument.loop_count) == kept.size(),
        "the sampler loops are not the closed endless loops that hold sound");
  for (std::size_t i = 0; i < kept.size(); ++i) {
    check(near(instrument.loops[i].start, e.frame(kept[i]->start)), "a sampler loop starts elsewhere");
    check(near(instrument.loops[i].end, e.frame(kept[i]->end)), "a sampler loop ends elsewhere");
    // Its play count: the passes of a counted loop kept once, 0 for one played endlessly.
    const unsigned passes = kept[i]->endless ? 0u : kept[i]->count + 1u;
    check(instrument.loops[i].count == (keepLoops ? passes : 0u), "a sampler loop's play count");
  }
}

void judgeOutput(const std::string& path, const Expected& e, bool keepLoops) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  check(file != nullptr, "libsndfile cannot read the output");
  check(info.samplerate == e.rateHz, "the output's rate is not the blocks'");
  check(info.channels == e.channels, "the output's channels are not the blocks'");
  if (!near(static_cast<double>(info.frames), e.frame(e.end))) {
    std::fprintf(stderr, "%lld frames, expected %.3f\n", static_cast<long long>(info.frames), e.frame(e.end));
    fuzzing::fail("the output's length is not the blocks'");
  }
  const auto cues = cuePoints(file);
  check(cues.size() == e.markers.size(), "the cue points are not the blocks' markers");
  for (std::size_t i = 0; i < cues.size(); ++i) {
    if (!near(cues[i].sample_offset, e.frame(e.markers[i].second))) {
      std::fprintf(stderr, "cue point %zu at %u, expected %.3f\n", i, cues[i].sample_offset,
                   e.frame(e.markers[i].second));
      fuzzing::fail("a cue point is not at its marker");
    }
    check(std::to_string(e.markers[i].first) == cues[i].name, "a cue point's label is not its value");
  }
  judgeLoops(file, e, keepLoops);
  sf_close(file);
}

const std::string oldBytes = "an old output, kept unless rendered again";

// Messages without the notice of clipped samples, which leaves a render clean, as sox does.
std::string withoutClipping(const std::string& messages) {
  std::string kept;
  for (std::size_t at = 0; at < messages.size();) {
    const std::size_t end = std::min(messages.find('\n', at), messages.size() - 1);
    const std::string line = messages.substr(at, end + 1 - at);
    const std::string notice = " clipped; lower the gain\n";
    if (line.size() < notice.size() || line.compare(line.size() - notice.size(), notice.size(), notice) != 0) kept += line;
    at = end + 1;
  }
  return kept;
}

std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  return names;
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Runs the job with writes past `limit` bytes of any file failing (EFBIG), as a full disk would
// fail them; 0 for no limit.
voxrender::JobResult runLimited(const voxrender::JobRequest& request, voxrender::JobProgress& progress,
                                rlim_t limit) {
  static const bool ignored = [] { return std::signal(SIGXFSZ, SIG_IGN) != SIG_ERR; }();
  check(ignored, "SIGXFSZ cannot be ignored");
  rlimit before{};
  getrlimit(RLIMIT_FSIZE, &before);
  if (limit > 0) {
    rlimit limited = before;
    limited.rlim_cur = std::min(limit, before.rlim_max);
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  auto result = voxrender::runJob(request, progress);
  setrlimit(RLIMIT_FSIZE, &before);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  static const fs::path dir = fuzzing::makeWorkDirectory("fuzz_voxrender");
  const fs::path input = dir / "in.voc";
  const fs::path outputDir = dir / "out";
  fs::remove_all(outputDir);
  fs::create_directory(outputDir);
  {
    std::ofstream file(input, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  }
  voxrender::JobRequest request;
  request.input = input.string();
  request.output = (outputDir / "out.wav").string();
  request.plan.endlessPasses = 1 + (control & 3);
  request.plan.rateHz = (control & 4) != 0 ? 22050 : 0;
  request.plan.maxSeconds = 0.05;
  request.plan.maxExpansion = 0;  // the short limit alone, to keep each run short
  request.plan.keepLoops = (control & 0x80) != 0;
  const bool limited = (control & 8) != 0;
  if (limited) std::ofstream(request.output, std::ios::binary) << oldBytes;
  voxrender::JobProgress progress;
  const rlim_t sizeLimit = 64 + 192 * static_cast<rlim_t>((control >> 4) & 7);
  const auto result = runLimited(request, progress, limited ? sizeLimit : 0);
  check(progress.finished, "the job did not say it finished");

  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const std::size_t first = bytes.size() >= 22 ? (bytes[20] | (bytes[21] << 8)) : 0;
  const bool voiceData = bytes.size() > 26 && first < bytes.size();
  const Expected expected = voiceData ? expect(bytes.data() + first, bytes.size() - first, request.plan) : Expected{};
  const double limit = request.plan.maxSeconds * (1 + 1e-9);

  if (result.outcome == voxrender::JobOutcome::Failed) {
    check(!result.messages.empty(), "a job failed without a message");
    if (limited) {
      check(filesIn(outputDir) == std::vector<std::string>{"out.wav"} && readFile(request.output) == oldBytes,
            "a failed job did not keep the old output as it was");
    } else {
      check(filesIn(outputDir).empty(), "a failed job left a file");
    }
    return 0;
  }
  check(filesIn(outputDir) == std::vector<std::string>{"out.wav"}, "a rendered job left other files than its output");
  check((result.outcome == voxrender::JobOutcome::Warned) == !withoutClipping(result.messages).empty(),
        "warnings and messages disagree");
  check(voiceData, "a file with its first block past the end was rendered");
  check(expected.end.seconds() <= limit, "a render longer than the limit was written");
  if (limited) {
    check(readFile(request.output) != oldBytes, "a job that said it rendered left the old output");
    check(fs::file_size(request.output) <= sizeLimit, "a file past the limit");
  }
  judgeOutput(request.output, expected, request.plan.keepLoops);
  return 0;
}
