// The sample program as users run it: headless with keys on standard input, in a terminal
// inside tmux, and on the whole road of a voice file through the three programs, with the
// native driver on SDL's disk audio (its output and input are files).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/voice_format.h"
#include "tests/cli/cli_support.h"
#include "tests/cli/tmux_support.h"

namespace {

namespace fs = std::filesystem;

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

// The number in a file that a script writes (a process id), once it is there.
int numberWritten(const cli::TempDir& dir, const std::string& name, const cli::Tmux& tmux) {
  std::string last;
  tmux.waitFor([&] { return dir.read(name); },
               [](const std::string& text) { return !text.empty() && text.back() == '\n'; }, last, 10);
  return std::atoi(last.c_str());
}

std::vector<std::string> screenRows(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

// The left channel of the disk output's interleaved stereo; the plays here are mono, which
// sounds the same on both channels.
std::vector<std::int16_t> readSamples16(const std::string& bytes) {
  std::vector<std::int16_t> stereo(bytes.size() / 2);
  std::memcpy(stereo.data(), bytes.data(), stereo.size() * 2);
  std::vector<std::int16_t> samples;
  for (std::size_t i = 0; i + 1 < stereo.size(); i += 2) {
    EXPECT_EQ(stereo[i], stereo[i + 1]) << "frame " << i / 2 << " differs between the channels";
    samples.push_back(stereo[i]);
  }
  return samples;
}

struct Segment {
  std::size_t start, length;
};

// The sounding stretches of the output: runs of samples separated by a quarter second or more
// of silence. Silence is below two 8-bit steps: the resampling filter rings faintly into the
// silence on either side of a sound.
std::vector<Segment> soundingSegments(const std::vector<std::int16_t>& samples) {
  std::vector<Segment> segments;
  const std::size_t gap = outputRateHz / 4;
  std::size_t i = 0;
  while (i < samples.size()) {
    auto sounding = [&](std::size_t k) { return std::abs(samples[k]) >= 2 * 256; };
    while (i < samples.size() && !sounding(i)) ++i;
    if (i == samples.size()) break;
    std::size_t start = i, lastSound = i, quiet = 0;
    for (; i < samples.size() && quiet < gap; ++i) {
      if (sounding(i)) {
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

std::string voiceFile(const std::string& samples) {
  return fixtures::voiceFile(fixtures::newVoice(0xA5, 0, samples));
}

// A voice file that plays for ever: an endless repeat loop around a short tone.
std::string endlessLoopFile() {
  return fixtures::voiceFile(fixtures::repeatBegin(vox::endlessRepeat) +
                             fixtures::newVoice(0xA5, 0, toneSamples(2000)) + fixtures::repeatEnd());
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// What a shell command prints.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
    char chunk[4096];
    for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) out.append(chunk, got);
    pclose(pipe);
  }
  return out;
}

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

// A copy of the program in a folder of its own, with no driver file anywhere it looks: the
// screen says what it always said, and standard error then names the three places searched.
TEST(VoxdemoHeadless, AMissingDriverNamesThePlacesSearchedAfterTheRun) {
  cli::TempDir dir;
  fs::create_directories(dir / "prefix" / "bin");
  fs::create_directories(dir / "work");
  const fs::path program = dir / "prefix" / "bin" / "voxdemo";
  fs::copy_file(voxdemo, program);
  cli::RunOptions options;
  options.workingDirectory = dir / "work";
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  auto result = cli::run(program.string(), {}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  auto rows = screenRows(result.out);
  ASSERT_EQ(rows.size(), 25u) << result.out;
  EXPECT_EQ(rows[4], "Error in openning PCMAUDIO.DRV.");
  const std::string bin = (dir / "prefix" / "bin").string();
  EXPECT_EQ(result.err, "voxdemo: PCMAUDIO.DRV was looked for in these places:\n  " +
                            (dir / "work").string() +
                            "/PCMAUDIO.DRV (the current directory): no such file\n  " + bin +
                            "/PCMAUDIO.DRV (beside the program): no such file\n  " + bin + "/" +
                            VOXDEMO_INSTALLED_DRIVER_DIRECTORY +
                            "/PCMAUDIO.DRV (the installed folder): no such folder\n");
}

TEST(VoxdemoHeadless, NoSoundDeviceShowsTheTwoLinesThenSaysWhyOnStandardError) {
  cli::TempDir dir;
  cli::RunOptions options;
  options.workingDirectory = dir.path();
  options.environment = {{"SDL_AUDIODRIVER", "no-such-audio-driver"}};
  auto result = cli::run(voxdemo, {}, options);
  EXPECT_EQ(result.status, 1) << result.err;
  auto rows = screenRows(result.out);
  ASSERT_EQ(rows.size(), 25u) << result.out;
  EXPECT_EQ(rows[6], "Voice card error.");
  EXPECT_EQ(rows[7], "Abort with error.");
  EXPECT_TRUE(contains(result.err, "voxdemo: no sound output")) << result.err;
  EXPECT_TRUE(contains(result.err, "no-such-audio-driver")) << result.err;
  EXPECT_TRUE(contains(result.err, "SDL_AUDIODRIVER=dummy")) << result.err;
  EXPECT_TRUE(contains(result.err, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=")) << result.err;
}

TEST(VoxdemoHeadless, ARecordingWithNoInputDeviceSaysWhyAfterTheRun) {
  cli::TempDir dir;
  auto options = diskAudio(dir, "/dev/null", (dir / "missing.raw").string());
  options.input = "3 \r";
  auto result = cli::run(voxdemo, {}, options);
  EXPECT_EQ(result.status, 3) << result.err;
  EXPECT_TRUE(contains(result.err, "voxdemo: no sound input")) << result.err;
  EXPECT_TRUE(contains(result.err, "missing.raw")) << result.err;
  EXPECT_TRUE(contains(result.err, "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILEIN=")) << result.err;
  // Said after the run: behind everything else on standard error.
  EXPECT_GT(result.err.find("no sound input"), result.err.rfind("CRITICAL")) << result.err;
}

// Whether the sound written to `path` from `offset` on holds anything but silence; `offset`
// moves on past what was read.
bool soundSince(const std::filesystem::path& path, std::uint64_t& offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(static_cast<std::streamoff>(offset));
  bool heard = false;
  for (char byte; file.get(byte); ++offset) heard = heard || byte != 0;
  return heard;
}

// A signal ends a run that plays an endless loop at once: the last screen is printed and the
// status is 128 + the signal. The signal comes once the tone is heard in the output.
TEST(VoxdemoHeadless, SignalsEndAnEndlessPlaybackAtOnce) {
  cli::TempDir dir;
  dir.write("loop.voc", endlessLoopFile());
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    const auto output = dir / ("out" + std::to_string(signal) + ".raw");
    auto options = diskAudio(dir, output.string());
    options.timeoutSeconds = 30;
    cli::Session session(voxdemo, {}, options);
    session.type("1loop.voc\r2");
    std::uint64_t offset = 0;
    EXPECT_TRUE(session.waitFor([&] { return soundSince(output, offset); })) << "the loop was never heard";
    auto sent = std::chrono::steady_clock::now();
    session.signal(signal);
    auto result = session.waitForEnd();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_EQ(result.status, 128 + signal) << result.err;
    EXPECT_LT(seconds, 2.0) << "the run went on after the signal";
    auto rows = screenRows(result.out);
    ASSERT_EQ(rows.size(), 25u) << result.out;
    EXPECT_EQ(rows[6], "Voice status  : FFFF");
    EXPECT_EQ(rows[15], "[Esc] to exit or [Space] to pause...");
  }
}

// A program stuck in a file operation (a load from a pipe that never gives a byte) is ended by
// the signal all the same, with its last screen. The signal comes once the program is reading
// the pipe: only a reader there lets the test open the other end without waiting.
TEST(VoxdemoHeadless, ASignalEndsARunStuckInALoad) {
  cli::TempDir dir;
  const auto pipe = dir / "slow.voc";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  auto options = diskAudio(dir, "/dev/null");
  options.timeoutSeconds = 30;
  cli::Session session(voxdemo, {}, options);
  session.type("1slow.voc\r");
  int writer = -1;
  EXPECT_TRUE(session.waitFor([&] { return (writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK)) >= 0; }))
      << "voxdemo did not open the pipe";
  auto sent = std::chrono::steady_clock::now();
  session.signal(SIGTERM);
  auto result = session.waitForEnd();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
  if (writer >= 0) close(writer);
  EXPECT_EQ(result.status, 128 + SIGTERM) << result.err;
  EXPECT_LT(seconds, 2.0) << "the run went on after the signal";
  auto rows = screenRows(result.out);
  ASSERT_EQ(rows.size(), 25u) << result.out;
  EXPECT_EQ(rows[15], "Loading...");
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
  cli::RunResult recordRun;
  {
    // Record until voxdemo has taken half a second of the fed input, then stop and save.
    cli::Session session(voxdemo, {}, diskAudio(dir, "/dev/null", (dir / "in.raw").string()));
    session.type("3 ");
    EXPECT_TRUE(session.waitFor([&] { return session.readOffset(dir / "in.raw") >= 5500; }))
        << "voxdemo did not read the fed input";
    session.type("\r4rec.voc\r");
    recordRun = session.finish();
  }
  EXPECT_EQ(recordRun.status, 3) << recordRun.err;
  std::string recording = dir.read("rec.voc");
  ASSERT_GT(recording.size(), 26u + 4 + 2 + 1000) << "the recording is too short";
  std::uint32_t blockLength =
      vox::readLe24(reinterpret_cast<const std::uint8_t*>(recording.data()) + vox::headerSize + 1);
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

  auto playOptions = diskAudio(dir, (dir / "out.raw").string());
  playOptions.input = "1JOINED.VOC\r2";
  auto playRun = cli::run(voxdemo, {}, playOptions);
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
                "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw SDL_DISKAUDIOFILEIN=in.raw LANG=C.UTF-8 " +
                "sh -c 'echo $$ > voxdemo.pid; exec \"$0\"' '" + voxdemo +
                "' 2>/dev/null\necho \"[exit $?]\"\nsleep 60\n");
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
  // Stop once voxdemo has taken a good part of a second of the fed input.
  const int pid = numberWritten(dir, "voxdemo.pid", tmux);
  std::string offset;
  EXPECT_TRUE(tmux.waitFor([&] { return std::to_string(cli::readOffset(pid, dir / "in.raw")); },
                           [](const std::string& read) { return std::stoull(read) >= 4000; }, offset, 30))
      << "voxdemo read only " << offset << " bytes of the fed input";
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

// One run of voxdemo in a tmux window of its own, from a script in a fresh folder: `environment`
// goes before the program, its exit status is shown behind it, and what the pane gets is
// recorded in the file "stream".
class TerminalRun {
 public:
  TerminalRun(const std::string& environment, int columns = 80, int rows = 25,
              const std::string& redirect = "") {
    dir.write("run.sh", "cd '" + dir.path().string() + "'\nstty -g > before\n" + environment +
                            " LANG=C.UTF-8 '" + voxdemo + "' " + redirect +
                            " </dev/tty & echo $! > pid\nwait $!\necho \"[exit $?]\"\n" +
                            "stty -g > after\ncmp -s before after && echo '[settings back]'\nsleep 60\n");
    tmux.run("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) + " 'sh " +
             (dir / "run.sh").string() + "'");
    tmux.run("pipe-pane -o 'cat > " + (dir / "stream").string() + "'");
  }

  std::string stream() const { return dir.read("stream"); }
  // Waits until the recorded stream holds `part` behind offset `from`; its offset, or npos.
  std::size_t waitInStream(const std::string& part, std::size_t from = 0) const {
    std::string last;
    tmux.waitFor([this] { return stream(); },
                 [&](const std::string& text) {
                   return text.size() > from && text.find(part, from) != std::string::npos;
                 },
                 last);
    return last.size() > from ? last.find(part, from) : std::string::npos;
  }
  pid_t pid() const { return static_cast<pid_t>(std::stol("0" + dir.read("pid"))); }

  cli::TempDir dir;
  cli::Tmux tmux;
};

TEST(VoxdemoTerminal, TheCursorStyleFollowsInsWhileTheNameIsTypedAndComesBackAtTheEnd) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=dummy");
  ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
  run.tmux.keys("1");
  run.tmux.expectPaneLine("Filename:");
  std::size_t start = run.stream().size();
  run.tmux.keys("IC");
  std::size_t block = run.waitInStream("\x1b[1 q", start);
  ASSERT_NE(block, std::string::npos) << "no block cursor while the program runs";
  run.tmux.keys("IC");
  std::size_t underline = run.waitInStream("\x1b[3 q", block);
  ASSERT_NE(underline, std::string::npos) << "the underline did not come back after the second Ins";
  EXPECT_FALSE(contains(run.tmux.pane(), "[exit")) << "the program had ended";
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("Option:");
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
  run.tmux.expectPaneLine("[settings back]");
  // Once the program has ended, the terminal's own style is asked back (the reset of its
  // description, or style 0, its default).
  std::string stream = run.stream();
  std::size_t last = std::string::npos;
  for (std::size_t at = stream.find("\x1b["); at != std::string::npos; at = stream.find("\x1b[", at + 1)) {
    if (at + 5 <= stream.size() && std::isdigit(static_cast<unsigned char>(stream[at + 2])) &&
        stream.compare(at + 3, 2, " q") == 0) {
      last = at;
    }
  }
  ASSERT_NE(last, std::string::npos);
  EXPECT_GT(last, underline);
  std::string reset = stream.substr(last, 5);
  EXPECT_NE(reset, "\x1b[1 q") << "the insert shape's style was left behind";
  EXPECT_NE(reset, "\x1b[3 q") << "the style was left as the program's, not given back";
}

TEST(VoxdemoTerminal, LoadingShowsWhileTheFileIsHeldUp) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=dummy");
  std::string fifo = (run.dir / "slow.voc").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  run.dir.write("song.voc", voiceFile(toneSamples(1000)));
  ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
  run.tmux.keys("1 s l o w . v o c Enter");
  // The writer opens the pipe and holds it until the screen has been seen.
  FILE* writer = std::fopen(fifo.c_str(), "w");
  ASSERT_NE(writer, nullptr);
  bool loading = run.tmux.expectPaneLine("Loading...");
  if (loading) {
    EXPECT_EQ(paneRows(run.tmux)[15], "Loading...");
  }
  std::string file = voiceFile(toneSamples(1000));
  std::fwrite(file.data(), 1, file.size(), writer);
  std::fclose(writer);
  run.tmux.expectPaneLine("Option:");
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
}

TEST(VoxdemoTerminal, AltKeysAtTheMenuAreNoEsc) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=dummy");
  ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
  std::size_t start = run.stream().size();
  run.tmux.keys("M-x");
  run.tmux.keys("M-1");
  run.tmux.keys("1");
  // Alt+X (2D00h) and Alt+1 (7800h) are echoed as their character byte 00h and the menu goes
  // on to the next key; an Esc would have ended it.
  run.tmux.expectPaneLine("Filename:");
  std::string after = run.stream().substr(start);
  EXPECT_FALSE(contains(after, "x")) << "Alt+X was taken as Esc and x";
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("Option:");
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
}

TEST(VoxdemoTerminal, CtrlLRedrawsASpoiledScreen) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=dummy");
  ASSERT_TRUE(run.tmux.expectPaneLine("        Esc  Exit"));
  run.tmux.expectPaneLine("Option:");
  // Something else writes over the terminal (a message from another program, say).
  std::string tty = run.tmux.show("#{pane_tty}");
  tty.erase(tty.find_last_not_of('\n') + 1);
  {
    std::FILE* terminal = std::fopen(tty.c_str(), "w");
    ASSERT_NE(terminal, nullptr) << tty;
    std::fputs("\x1b[2J\x1b[9;1HSPOILED", terminal);
    std::fclose(terminal);
  }
  ASSERT_TRUE(run.tmux.expectPaneLine("SPOILED"));
  run.tmux.keys("C-l");
  run.tmux.expectPaneLine("        1.   Load Voice File");
  run.tmux.expectPaneLine("        Esc  Exit");
  EXPECT_FALSE(contains(run.tmux.pane(), "SPOILED"));
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
}

TEST(VoxdemoTerminal, ASmallWindowShowsANoticeUntilItIsLargeEnough) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=dummy", 60, 20);
  ASSERT_TRUE(run.tmux.expectPaneLine("Window too small: 80 x 25 needed (now 60 x 20)"));
  ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
  auto rows = paneRows(run.tmux);
  ASSERT_GE(rows.size(), 20u);
  EXPECT_EQ(rows[19], "Window too small: 80 x 25 needed (now 60 x 20)");
  EXPECT_EQ(rows[8], "        1.   Load Voice File");
  run.tmux.run("resize-window -x 80 -y 25");
  run.tmux.expectPaneLine("Option:");
  run.tmux.expectPaneLine("Defined I/O Addx: 220                   Defined Intr Num: 7");
  std::string last;
  EXPECT_TRUE(run.tmux.waitFor([&] { return run.tmux.pane(); },
                               [](const std::string& pane) { return !contains(pane, "too small"); }, last))
      << last;
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
}

TEST(VoxdemoTerminal, TheAudioLibrarysWarningIsKeptOffTheScreenAndPrintedAfterTheEnd) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw");
  ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
  EXPECT_FALSE(contains(run.tmux.pane(), "disk")) << run.tmux.pane();
  run.tmux.keys("Escape");
  run.tmux.expectPaneLine("[exit 0]");
  std::string pane = run.tmux.pane();
  auto warning = pane.find("You are using the SDL disk i/o audio driver");
  EXPECT_NE(warning, std::string::npos) << pane;
  EXPECT_GT(warning, pane.find("        Esc  Exit")) << "the warning came before the last screen:\n" << pane;
}

TEST(VoxdemoTerminal, NoSoundDeviceShowsTheTwoLinesThenSaysWhyAfterTheEnd) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  TerminalRun run("SDL_AUDIODRIVER=no-such-audio-driver");
  ASSERT_TRUE(run.tmux.expectPaneLine("[exit 1]"));
  std::string pane = run.tmux.pane();
  auto rows = screenRows(pane);
  ASSERT_GE(rows.size(), 8u);
  EXPECT_EQ(rows[6], "Voice card error.");
  EXPECT_EQ(rows[7], "Abort with error.");
  auto hint = pane.find("voxdemo: no sound output");
  EXPECT_NE(hint, std::string::npos) << pane;
  EXPECT_GT(hint, pane.find("Abort with error."));
  EXPECT_TRUE(contains(pane, "SDL_AUDIODRIVER=dummy")) << pane;
}

// A terminal that cannot show the screen is not used: one that terminfo does not know, and one
// that cannot place the cursor or clear (dumb), on which the screen would collapse into one
// line. The reason goes to standard error and the run goes on headless. The pane is wide enough
// for the longest reason on one line.
TEST(VoxdemoTerminal, ATerminalThatCannotShowTheScreenSaysWhyAndTheRunGoesOnHeadless) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  const struct {
    const char* term;
    const char* reason;
  } cases[] = {
      {"no-such-terminal", "TERM=no-such-terminal: unknown to terminfo"},
      {"dumb", "TERM=dumb: no cursor addressing or no clear (terminfo cup, clear)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.term);
    TerminalRun run(std::string("TERM=") + c.term + " SDL_AUDIODRIVER=dummy", 120);
    ASSERT_TRUE(run.tmux.expectPaneLine(std::string("voxdemo: cannot use this terminal (") + c.reason + ")"));
    run.tmux.expectPaneLine("voxdemo: running headless; the screen is printed at the end");
    run.tmux.keys("1");
    run.tmux.keys("Escape");
    run.tmux.keys("Escape");
    run.tmux.expectPaneLine("[exit 0]");
    run.tmux.expectPaneLine("[settings back]");
    run.tmux.expectPaneLine("        1.   Load Voice File");
    run.tmux.expectPaneLine("Voice status  : 0000");
  }
}

TEST(VoxdemoTerminal, SignalsEndThePlaybackAtOnceAndGiveTheTerminalBack) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    TerminalRun run("SDL_AUDIODRIVER=dummy");
    run.dir.write("loop.voc", endlessLoopFile());
    ASSERT_TRUE(run.tmux.expectPaneLine("Option:"));
    run.tmux.keys("1 l o o p . v o c Enter");
    run.tmux.expectPaneLine("Option:");
    run.tmux.keys("2");
    ASSERT_TRUE(run.tmux.expectPaneLine("[Esc] to exit or [Space] to pause..."));
    pid_t pid = run.pid();
    ASSERT_GT(pid, 0);
    auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(pid, signal), 0);
    std::string last;
    bool gone = run.tmux.waitFor(
        [&] { return std::filesystem::exists("/proc/" + std::to_string(pid)) ? "" : "gone"; },
        [](const std::string& text) { return !text.empty(); }, last);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count();
    EXPECT_TRUE(gone);
    EXPECT_LT(seconds, 1.0) << "the run went on after the signal";
    run.tmux.expectPaneLine("[exit " + std::to_string(128 + signal) + "]");
    run.tmux.expectPaneLine("[settings back]");
    run.tmux.expectPaneLine("Voice status  : FFFF");
    run.tmux.expectPaneLine("[Esc] to exit or [Space] to pause...");
  }
}

// Ctrl-Z from an interactive shell: the shell's prompt comes back, and fg brings the screen back.
TEST(VoxdemoTerminal, CtrlZSuspendsAndFgResumes) {
  if (cli::Tmux::missing()) GTEST_SKIP() << "tmux is not installed: the terminal run is not tested";
  cli::TempDir dir;
  cli::Tmux tmux;
  tmux.run("new-session -d -x 80 -y 25 \"cd '" + dir.path().string() +
           "'; PS1='SHELL$ ' exec bash --norc -i\"");
  ASSERT_TRUE(tmux.expectPaneLine("SHELL$"));
  tmux.keys("'SDL_AUDIODRIVER=dummy " + voxdemo + "' Enter");
  ASSERT_TRUE(tmux.expectPaneLine("Option:"));
  tmux.keys("C-z");
  std::string last;
  EXPECT_TRUE(tmux.waitFor(
      [&] { return tmux.pane(); },
      [](const std::string& pane) { return contains(pane, "Stopped") && !contains(pane, "Esc  Exit"); },
      last))
      << last;
  tmux.keys("fg Enter");
  tmux.expectPaneLine("        Esc  Exit");
  tmux.expectPaneLine("Option:");
  tmux.keys("1");
  tmux.expectPaneLine("Filename:");
  tmux.keys("Escape");
  tmux.expectPaneLine("Option:");
  tmux.keys("Escape");
  // The last screen, and the shell's prompt behind it.
  EXPECT_TRUE(
      tmux.waitFor([&] { return tmux.pane(); },
                   [](const std::string& pane) { return contains(pane, "        Esc  Exit\nSHELL$"); }, last))
      << last;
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
  // Keys count from the moment voxdemo has taken the terminal: canonical input off.
  std::string tty = tmux.show("#{pane_tty}");
  while (!tty.empty() && tty.back() == '\n') tty.pop_back();
  std::string settings;
  ASSERT_TRUE(tmux.waitFor([&] { return commandOutput("stty -a -F " + tty); },
                           [](const std::string& text) { return contains(text, "-icanon"); }, settings, 10))
      << "voxdemo never took the terminal:\n"
      << settings;
  // Load, type a name, cancel it with Esc, then leave with Esc: no Enter anywhere.
  tmux.keys("1 A B Escape Escape");
  tmux.expectPaneLine("[exit 0]");
  tmux.expectPaneLine("[settings back]");
  EXPECT_EQ(tmux.pane().find("AB"), std::string::npos) << "typed keys were echoed:\n" << tmux.pane();
  auto rows = screenRows(dir.read("screen.txt"));
  ASSERT_EQ(rows.size(), 25u);
  EXPECT_EQ(rows[8], "        1.   Load Voice File");
}

}  // namespace
