// Several files rendered side by side in one process: the jobs' threads share the queue, the
// results and the progress counters. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <string>
#include <vector>

#include "tests/data/command_line.h"
#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"
#include "voxrender/voxrender.h"

namespace {

using namespace fixtures;

sf_count_t framesIn(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return -1;
  sf_close(file);
  return info.frames;
}

TEST(ParallelJobsTest, EveryFileOfAParallelRunIsWrittenWhole) {
  TempDir dir;
  std::vector<std::string> words = {"voxrender", "-j", "4"};
  for (int i = 0; i < 12; ++i) {
    const std::string name = "f" + std::to_string(i) + ".voc";
    dir.write(name, voiceFile(marker(static_cast<std::uint16_t>(i + 1)) + newVoice(0x9C, 0, 1000 + 100 * i) +
                              repeatBegin(2) + newVoice(0xCE, 0, 50) + repeatEnd()));
    words.push_back((dir / name).string());
  }
  CommandLine line(words);
  EXPECT_EQ(voxrender::voxrenderMain(line.argc(), line.argv()), 0);
  for (int i = 0; i < 12; ++i) {
    SCOPED_TRACE(i);
    // 1000 + 100 i frames at 10 kHz and three passes of 50 at 20 kHz, all at 20 kHz.
    EXPECT_EQ(framesIn((dir / ("f" + std::to_string(i) + ".wav")).string()), 2 * (1000 + 100 * i) + 150);
  }
}

}  // namespace
