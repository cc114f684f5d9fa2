// The sample program as users run it: headless with keys on standard input, in a terminal
// inside tmux, and on the whole road of a voice file through the three programs, with the
// native driver on SDL's disk audio (its output and input are files).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/voice_format.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/tmux_support.h"

namespace {

const std::string voxdemo = VOXDEMO_PATH;
const std::string voxlint = VOXLINT_PATH;
const std::string voxcat = VOXCAT_PATH;

constexpr int outputRateHz = 44100;       // the rate the driver opens the host's output at
constexpr double voiceRateHz = 1e6 / 91;  // time constant A5h, as a recording is stored

// A tone that never sits at the silence level for long: 220 Hz at 11000 samples a second.
std::string toneSamples(std::size_t count) {
  std::string samples(count, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    samples[i] = static_cast<char>(128 + std::lround(100 * std::sin(2 * M_PI * 220 * i / 11000.0)));
  }
  return samples;
}

cli::RunOptions diskAudio(const cli::TempDir& dir, const std::string& output, const std::string& input = "") {
  cli::RunOptions options;
  options.workingDirectory = dir.path();
  options.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", output}};
  if (!input.empty()) options.environment["SDL_DISKAUDIOFILEIN"] = input;
  options.timeoutSeconds = 60;
  return options;
}

// Types `script` into voxdemo: a shell command list whose output is the program's input,
// so that sleeps time the keys.
cli::RunResult typeInto(const std::string& script, const cli::RunOptions& options) {
  return cli::run("sh", {"-c", "(" + script + ") | \"" + voxdemo + "\""}, options);
}

std::vector<std::string> screenRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

std::vector<std::int16_t> readSamples16(const std::string& bytes) {
  std::vector<std::int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

struct Segment {
  std::size_t start, length;
};

// The sounding stretches of the output: runs of samples separated by a quarter second or more
// of exact silence.
std::vector<Segment> soundingSegments(const std::vector<std::int16_t>& samples) {
  std::vector<Segment> segments;
  const std::size_t gap = outputRateHz / 4;
  std::size_t i = 0;
  while (i < samples.size()) {
    while (i < samples.size() && samples[i] == 0) ++i;
    if (i == samples.size()) break;
    std::size_t start = i, lastSound = i, quiet = 0;
    for (; i < samples.size() && quiet < gap; ++i) {
      if (samples[i] != 0) {
        lastSound = i;
        quiet = 0;
      } else {
        ++quiet;
      }
    }
    segments.push_back({start, lastSound + 1 - start});
  }
  return segments;
}

// How far a stretch of output is from the voice samples played at `rate`: the RMS difference,
// in 8-bit steps, at the best of a few alignments.
double distanceFromVoice(const std::vector<std::int16_t>& out, Segment segment, const std::string& voice) {
  double best = 1e9;
  for (int shift = -3; shift <= 3; ++shift) {
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t j = 8; j + 8 < segment.length; ++j) {
      double position = (static_cast<double>(j) + shift) * voiceRateHz / outputRateHz;
      auto k = static_cast<std::size_t>(position);
      if (k + 1 >= voice.size()) break;
      double f = position - k;
      double expected =
          (1 - f) * static_cast<std::uint8_t>(voice[k]) + f * static_cast<std::uint8_t>(voice[k + 1]);
      double got = out[segment.start + j] / 256.0 + 128;
      sum += (got - expected) * (got - expected);
      ++n;
    }
    if (n > 0) best = std::min(best, std::sqrt(sum / n));
  }
  return best;
}

std::string voiceFile(const std::string& samples) { return fixtures::voiceFile(fixtures::newVoice(0xA5, 0, samples)); }

TEST(VoxdemoHeadless, StartUpScreenAndTheEndOfTheKeys) {
  cli::TempDir dir;
  auto options = diskAudio(dir, (dir / "out.raw").string());
  options.input = "x";
  auto result = cli::run(voxdemo, {"/p240", "/I5"}, options);
  EXPECT_EQ(result.status, 3) << result.err;
  auto rows = screenRows(result.out);
  ASSERT_EQ(rows.size(), 25u) << result.out;
  EXPECT_EQ(rows[0], "Resonant Voice System");
  EXPECT_EQ(rows[1], "Resonant Voice Driver Sample    Version 1.10");
  EXPECT_EQ(rows[3], "Defined I/O Addx: 240                   Defined Intr Num: 5");
  EXPECT_EQ(rows[4].rfind("Driver Name   : ", 0), 0u);
  EXPECT_EQ(rows[5], "Driver Version: 1.10");
  EXPECT_EQ(rows[6], "Voice status  : 0000");
  EXPECT_EQ(rows[8], "        1.   Load Voice File");
  EXPECT_EQ(rows[12], "        Esc  Exit");
  // The x was echoed and the prompt came back: the keys ran out there.
  EXPECT_EQ(rows[15], "Option:");
}

TEST(VoxdemoHeadless, EscAtTheMenuEndsWithStatus0) {
  cli::TempDir dir;
  auto options = diskAudio(dir, (dir / "out.raw").string());
  options.input = "\x1b";
  auto result = cli::run(voxdemo, {}, options);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(screenRows(result.out).size(), 25u);
}

// The road of a voice file: recorded by voxdemo, checked by voxlint, joined by voxcat into a
// loop of four passes with a second of silence in each, then loaded and played by voxdemo.
TEST(VoxdemoRoad, RecordingCheckedJoinedAndPlayedBack) {
  cli::TempDir dir;
  dir.write("in.raw", toneSamples(11000 * 3));
  auto recordRun =
      typeInto("printf '3 '; sleep 0.5; printf '\\r'; sleep 0.3; printf '4rec.voc\\r'; sleep 0.3",
               diskAudio(dir, "/dev/null", (dir / "in.raw").string()));
  EXPECT_EQ(recordRun.status, 3) << recordRun.err;
  std::string recording = dir.read("rec.voc");
  ASSERT_GT(recording.size(), 26u + 4 + 2 + 1000) << "the recording is too short";
  std::uint32_t blockLength = vox::blockLength(recording[27], recording[28], recording[29]);
  ASSERT_EQ(recording.size(), 26u + 4 + blockLength + 1);
  std::string samples = recording.substr(32, blockLength - 2);
  EXPECT_EQ(samples, toneSamples(samples.size())) << "the recording is not the fed samples";

  auto lint = cli::run(voxlint, {(dir / "rec.voc").string()});
  EXPECT_EQ(lint.status, 0) << lint.out;
  char typeLine[80];
  std::snprintf(typeLine, sizeof typeLine, "0000:001A  Type = 01 %05X New Voice Blk       SR=11000  PACK=0",
                blockLength);
  EXPECT_NE(lint.out.find(typeLine), std::string::npos) << lint.out;

  cli::RunOptions here;
  here.workingDirectory = dir.path();
  auto join = cli::run(voxcat, {"/TJOINED", "/R3", "rec", "/S10", "/RE"}, here);
  EXPECT_EQ(join.status, 0) << join.out;

  auto playRun = typeInto("printf '1JOINED.VOC\\r2'", diskAudio(dir, (dir / "out.raw").string()));
  EXPECT_EQ(playRun.status, 3) << playRun.err;
  auto out = readSamples16(dir.read("out.raw"));
  auto segments = soundingSegments(out);
  ASSERT_EQ(segments.size(), 4u) << "expected the recording four times";
  double voiceSeconds = samples.size() / voiceRateHz;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(segments[i].length, voiceSeconds * outputRateHz, 0.01 * voiceSeconds * outputRateHz);
    EXPECT_LT(distanceFromVoice(out, segments[i], samples), 3.0);
    if (i > 0) {
      // Each pass is the recording and then one second of silence.
      double period = static_cast<double>(segments[i].start - segments[i - 1].start) / outputRateHz;
      EXPECT_NEAR(period, voiceSeconds + 1.0, 0.01 * (voiceSeconds + 1.0));
    }
  }
}

std::vector<std::string> paneRows(const cli::Tmux& tmux) { return screenRows(tmux.pane()); }

TEST(VoxdemoTerminal, LoadPlayPauseRecordAndSaveAsAPersonWould) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  cli::TempDir dir;
  dir.write("song.voc", voiceFile(toneSamples(11000 * 4)));
  dir.write("in.raw", toneSamples(11000 * 3));
  cli::Tmux tmux;
  // The run as a script of its own, so that no quoting stands between it and tmux.
  dir.write("run.sh",
            "cd '" + dir.path().string() + "'\n" +
                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw SDL_DISKAUDIOFILEIN=in.raw LANG=C.UTF-8 '" +
                voxdemo + "' 2>/dev/null\necho \"[exit $?]\"\nsleep 60\n");
  tmux.run("new-session -d -x 80 -y 25 'sh " + (dir / "run.sh").string() + "'");
  ASSERT_TRUE(tmux.expectPaneLine("        Esc  Exit"));
  auto rows = paneRows(tmux);
  ASSERT_GE(rows.size(), 13u);
  EXPECT_EQ(rows[8], "        1.   Load Voice File");
  EXPECT_EQ(rows[9], "        2.   Play Voice");
  EXPECT_EQ(rows[10], "        3.   Record Voice");
  EXPECT_EQ(rows[11], "        4.   Save Voice File");
  EXPECT_EQ(rows[12], "        Esc  Exit");
  tmux.expectPaneLine("Option:");

  tmux.keys("1");
  tmux.expectPaneLine("Filename:");
  tmux.keys("s o n g . v o c Enter");
  tmux.expectPaneLine("Option:");
  tmux.keys("2");
  tmux.expectPaneLine("[Esc] to exit or [Space] to pause...");
  tmux.expectPaneLine("Voice status  : FFFF");
  tmux.keys("Space");
  tmux.expectPaneLine("Press [Space] to continue...");
  tmux.keys("Escape");  // does nothing while paused
  tmux.keys("Space");
  tmux.expectPaneLine("[Esc] to exit or [Space] to pause...");
  tmux.keys("Escape");
  tmux.expectPaneLine("Voice status  : 0000");
  tmux.expectPaneLine("Option:");

  tmux.keys("3");
  tmux.expectPaneLine("Press [Space] to start...");
  tmux.keys("Space");
  tmux.expectPaneLine("Press [Enter] to stop...");
  std::this_thread::sleep_for(std::chrono::milliseconds(400));
  tmux.keys("Enter");
  tmux.expectPaneLine("Option:");
  tmux.keys("4");
  tmux.expectPaneLine("Filename: song.voc");
  tmux.keys("r e c . v o c C-End Enter");
  tmux.expectPaneLine("Option:");
  tmux.keys("Escape");
  tmux.expectPaneLine("[exit 0]");

  auto lint = cli::run(voxlint, {(dir / "rec.voc").string()});
  EXPECT_EQ(lint.status, 0) << lint.out;
  EXPECT_NE(lint.out.find("New Voice Blk       SR=11000  PACK=0"), std::string::npos) << lint.out;
}

// Typed at a terminal while the screen goes to a file: each key counts when it is pressed, not
// when Enter ends a line, nothing is echoed, and the terminal's settings come back afterwards.
TEST(VoxdemoTerminal, KeysTypedAtATerminalReachAHeadlessRunAtOnce) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  cli::TempDir dir;
  cli::Tmux tmux;
  dir.write("run.sh",
            "cd '" + dir.path().string() + "'\nstty -g > before\n" + "SDL_AUDIODRIVER=dummy '" + voxdemo +
                "' > screen.txt 2>/dev/null\n" +
                "echo \"[exit $?]\"\nstty -g > after\ncmp -s before after && echo '[settings back]'\n" +
                "sleep 60\n");
  tmux.run("new-session -d -x 80 -y 25 'sh " + (dir / "run.sh").string() + "'");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // Load, type a name, cancel it with Esc, then leave with Esc: no Enter anywhere.
  tmux.keys("1 A B");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tmux.keys("Escape");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  tmux.keys("Escape");
  tmux.expectPaneLine("[exit 0]");
  tmux.expectPaneLine("[settings back]");
  EXPECT_EQ(tmux.pane().find("AB"), std::string::npos) << "typed keys were echoed:\n" << tmux.pane();
  auto rows = screenRows(dir.read("screen.txt"));
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[8], "        1.   Load Voice File");
}

}  // namespace
