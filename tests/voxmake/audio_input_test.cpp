#include "voxmake/audio_input.h"
#include "voxmake/conversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"

namespace {

using fixtures::le32;

std::string chunk(const std::string& id, const std::string& body) {
  std::string out = id + le32(static_cast<std::uint32_t>(body.size())) + body;
  if (body.size() % 2 != 0) out += '\0';
  return out;
}

std::string labl(std::uint32_t id, const std::string& text) { return chunk("labl", le32(id) + text + '\0'); }

std::string riff(const std::string& chunks) {
  return "RIFF" + le32(static_cast<std::uint32_t>(4 + chunks.size())) + "WAVE" + chunks;
}

TEST(CueLabelsTest, ReadFromEveryAdtlListWhereverItLiesAndNothingBeyondTheFile) {
  using Labels = std::map<std::uint32_t, std::string>;
  const std::string data = chunk("data", std::string(11, '\x10'));  // odd: a pad byte follows
  const struct {
    const char* name;
    std::string file;
    Labels labels;
  } cases[] = {
      {"labels of odd and even lengths after the data",
       riff(data + chunk("LIST", "adtl" + labl(1, "42") + labl(2, "intro"))),
       {{1, "42"}, {2, "intro"}}},
      {"before the data, and another list type passed over",
       riff(chunk("LIST", "INFOICMT" + le32(4) + "abc") + chunk("LIST", "adtl" + labl(3, "7")) + data),
       {{3, "7"}}},
      {"other adtl chunks passed over",
       riff(chunk("LIST", "adtl" + chunk("note", le32(1) + "x") + labl(1, "9"))),
       {{1, "9"}}},
      {"a label that claims more than its list holds ends the list",
       riff(chunk("LIST", "adtl" + labl(1, "5") + "labl" + le32(1000) + le32(2) + "6")),
       {{1, "5"}}},
      {"a list that claims more than the file holds gives nothing",
       riff("LIST" + le32(5000) + "adtl" + labl(1, "5")),
       {}},
      {"a label without its ending 00h",
       riff(chunk("LIST", "adtl" + std::string("labl") + le32(6) + le32(4) + "ab")),
       {{4, "ab"}}},
      {"not a RIFF WAVE file", "FORM" + le32(4) + "AIFF", {}},
      {"an empty file", "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir folder;
    folder.write("in.wav", c.file);
    EXPECT_EQ(voxmake::readWavCueLabels((folder / "in.wav").string()), c.labels);
  }
}

TEST(VoiceSampleTest, RoundsToTheNearestStepClipsAndTakesNoNumberAsSilence) {
  const struct {
    float value;
    int sample;
  } cases[] = {{0.0f, 128},  {1.0f / 128, 129}, {0.6f / 128, 129},    {0.4f / 128, 128},
               {-1.0f, 0},   {-1.5f, 0},        {0.99f, 255},         {1.0f, 255},
               {1e30f, 255}, {-1e30f, 0},       {std::nanf(""), 128}, {-0.6f / 128, 127}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.value);
    EXPECT_EQ(voxmake::voiceSample(c.value), c.sample);
  }
}

}  // namespace
