// Renders each input as a voice file, through the whole job of one file (open, plan, write
// through libsndfile, rename), and judges the result:
//   - a job that failed leaves no file at all in the output's folder;
//   - a job that rendered leaves exactly the output, which libsndfile reads back at the plan's
//     rate, channels and length, with the plan's markers as cue points labelled by their value
//     and its endless loops as sampler loops inside the sound;
//   - a clean job had no warnings, a warned one said why.
//
// Input: one control byte, then the file. Bits 0-1 of the control byte give the passes of an
// endless loop (1 to 4), bit 2 asks for an output rate of 22050 Hz. Renders are cut at a
// twentieth of a second, so that a long loop is refused rather than written.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fuzz/finding.h"
#include "fuzz/work_directory.h"
#include "tests/cli/cue_points.h"
#include "voxrender/render_job.h"

namespace fs = std::filesystem;

namespace {

using fuzzing::check;
using fuzzing::fail;

std::size_t filesIn(const fs::path& dir) {
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++count;
  return count;
}

void judgeOutput(const std::string& path, const voxrender::RenderPlan& plan) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  check(file != nullptr, "libsndfile cannot read the output");
  check(info.samplerate == plan.outputRateHz, "the output's rate is not the plan's");
  check(info.channels == plan.channels, "the output's channels are not the plan's");
  check(static_cast<std::uint64_t>(info.frames) == plan.frames, "the output's length is not the plan's");
  const auto cues = cli::cuePoints(path);
  check(cues.size() == plan.markers.size(), "the cue points are not the plan's markers");
  for (std::size_t i = 0; i < cues.size(); ++i) {
    check(cues[i].frame == plan.markers[i].frame, "a cue point is not at its marker");
    check(cues[i].frame <= plan.frames, "a cue point lies past the end");
    check(std::to_string(plan.markers[i].value) == cues[i].label, "a cue point's label is not its value");
  }
  SF_INSTRUMENT instrument{};
  const auto loops = voxrender::samplerLoops(plan);
  if (sf_command(file, SFC_GET_INSTRUMENT, &instrument, sizeof instrument) == SF_TRUE) {
    check(static_cast<std::size_t>(instrument.loop_count) == std::min<std::size_t>(loops.size(), 16),
          "the sampler loops are not the plan's endless loops");
    for (int i = 0; i < instrument.loop_count; ++i) {
      check(instrument.loops[i].start < instrument.loops[i].end, "an empty sampler loop");
      check(instrument.loops[i].end <= plan.frames, "a sampler loop runs past the end");
    }
  } else {
    check(loops.empty(), "the endless loops gave no sampler loop");
  }
  sf_close(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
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
  request.plan.endlessPasses = 1 + (data[0] & 3);
  request.plan.rateHz = (data[0] & 4) != 0 ? 22050 : 0;
  request.plan.maxSeconds = 0.05;
  request.plan.maxExpansion = 0;  // the short limit alone, to keep each run short
  voxrender::JobProgress progress;
  const auto result = voxrender::runJob(request, progress);
  check(progress.finished, "the job did not say it finished");

  if (result.outcome == voxrender::JobOutcome::Failed) {
    check(filesIn(outputDir) == 0, "a failed job left a file");
    check(!result.messages.empty(), "a job failed without a message");
    return 0;
  }
  check(filesIn(outputDir) == 1 && fs::exists(request.output),
        "a rendered job left other files than its output");
  check((result.outcome == voxrender::JobOutcome::Warned) == !result.messages.empty(),
        "warnings and messages disagree");
  // The plan again, from the same bytes, as the job made it.
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  const std::size_t first = bytes.size() >= 22 ? (bytes[20] | (bytes[21] << 8)) : 0;
  check(first < bytes.size(), "a file with its first block past the end was rendered");
  judgeOutput(request.output,
              voxrender::planRender(bytes.data() + first, bytes.size() - first, request.plan));
  return 0;
}
