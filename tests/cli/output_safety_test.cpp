// voxrender and voxmake under faults from outside: outputs that are devices, FIFOs and links,
// failing writes (through a preloaded library that fails one call), inputs cut while read or
// that are FIFOs, a report that no one reads, and outputs that would replace an input. (Signals
// are in signals_test.cpp, run under ThreadSanitizer too.)
// The standard: the system's message, a non-zero status, the old file intact, nothing left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/cli_support.h"
#include "tests/cli/tool_faults_support.h"
#include "tests/cli/voxmake_support.h"
#include "tests/data/device_node.h"
#include "tests/data/voice_file.h"

namespace {

namespace fs = std::filesystem;
using cli::TempDir;
using namespace fixtures;
using tool_faults::hiddenIn;
using tool_faults::namesIn;
using tool_faults::voice;
using tool_faults::writeWav;

const std::string voxrender = VOXRENDER_PATH;
const std::string voxmake = VOXMAKE_PATH;
const std::string writeFaults = WRITE_FAULTS_PATH;

// One output of each format of both tools, made from an input in `dir`.
struct Tool {
  const char* name;
  std::string program;
  std::string input;  // its name in the folder
  std::string output;
};

const std::vector<Tool>& everyFormat() {
  static const std::vector<Tool> tools = {
      {"voxrender WAV", voxrender, "in.voc", "out.wav"},
      {"voxrender FLAC", voxrender, "in.voc", "out.flac"},
      {"voxrender AIFF", voxrender, "in.voc", "out.aiff"},
      {"voxrender Ogg", voxrender, "in.voc", "out.ogg"},
      {"voxmake voice file", voxmake, "in.wav", "out.voc"},
  };
  return tools;
}

void makeInputs(const TempDir& dir) {
  dir.write("in.voc", voice(40000));
  writeWav(dir / "in.wav", 40000);
}

std::vector<std::string> argsFor(const Tool& tool, const std::string& output, const TempDir& dir) {
  return {"-o", output, (dir / tool.input).string()};
}

std::string programName(const Tool& tool) { return tool.program == voxrender ? "voxrender" : "voxmake"; }

// The message a tool gives for an output that cannot be written.
std::string writeFailure(const Tool& tool, const std::string& output, const std::string& reason) {
  return programName(tool) + ": " + output + ": cannot write: " + reason +
         (tool.program == voxmake ? "; nothing was written\n" : "\n");
}

// --- Faults of the write calls, by a preloaded library -------------------------------------

cli::RunOptions faultOptions(const fs::path& folder, const std::string& call, long at, int error,
                             const fs::path& countFile = {}) {
  cli::RunOptions options;
  options.environment["LD_PRELOAD"] = writeFaults;
  options.environment["WRITE_FAULT_FOLDER"] = folder.string();
  options.environment["WRITE_FAULT_CALL"] = call;
  options.environment["WRITE_FAULT_AT"] = std::to_string(at);
  options.environment["WRITE_FAULT_ERRNO"] = std::to_string(error);
  if (!countFile.empty()) options.environment["WRITE_FAULT_COUNT"] = countFile.string();
  // A sanitizer's runtime wants to be first among the libraries; the preloaded one comes first.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0";
  return options;
}

// Every write, fsync and close of every format fails once (the first write, one in the
// middle, the last; the sync; the close), with a full disk and with a failing one: the run
// ends with status 2 and the system's words, the older output is as it was, nothing is left.
TEST(WriteFaults, EveryFailedCallOfEveryFormatKeepsTheOldFileAndLeavesNothing) {
  for (const auto& tool : everyFormat()) {
    TempDir dir;
    makeInputs(dir);
    fs::create_directories(dir / "out");
    const std::string output = (dir / "out" / tool.output).string();
    // How many writes a whole run makes.
    const auto counted = cli::run(tool.program, argsFor(tool, output, dir),
                                  faultOptions(dir / "out", "write", 0, 0, dir / "writes"));
    ASSERT_EQ(counted.status, 0) << tool.name << ": " << counted.err;
    const long writes = std::atol(dir.read("writes").c_str());
    ASSERT_GT(writes, 0) << tool.name;
    struct Fault {
      std::string call;
      long at;
    };
    const std::vector<Fault> faults = {{"write", 1}, {"write", (writes + 1) / 2}, {"write", writes},
                                       {"fsync", 1}, {"close", 1}};
    for (const auto& fault : faults) {
      for (int error : {ENOSPC, EIO}) {
        SCOPED_TRACE(std::string(tool.name) + ": " + fault.call + " " + std::to_string(fault.at) + " of " +
                     std::to_string(writes) + ", " + std::strerror(error));
        dir.write("out/" + tool.output, "the older output");
        const auto run = cli::run(tool.program, argsFor(tool, output, dir),
                                  faultOptions(dir / "out", fault.call, fault.at, error));
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, writeFailure(tool, output, std::strerror(error)));
        EXPECT_EQ(dir.read("out/" + tool.output), "the older output");
        EXPECT_EQ(namesIn(dir / "out"), std::vector<std::string>{tool.output});
      }
    }
  }
}

// The same through the kernel's own limit on a file's size, cut at half the output: the
// Ogg stream's last pages, written when it is closed, included.
TEST(WriteFaults, AFileSizeLimitMidwayKeepsTheOldFileAndLeavesNothing) {
  for (const auto& tool : everyFormat()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    makeInputs(dir);
    const std::string output = (dir / tool.output).string();
    const auto whole = cli::run(tool.program, argsFor(tool, output, dir));
    ASSERT_EQ(whole.status, 0) << whole.err;
    const auto size = static_cast<long>(fs::file_size(output));
    for (const long limit : {size / 2, size - 1}) {
      SCOPED_TRACE(std::to_string(limit) + " of " + std::to_string(size) + " bytes");
      dir.write(tool.output, "the older output");
      cli::RunOptions options;
      options.fileSizeLimit = limit;
      const auto run = cli::run(tool.program, argsFor(tool, output, dir), options);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, writeFailure(tool, output, "File too large"));
      EXPECT_EQ(dir.read(tool.output), "the older output");
      EXPECT_TRUE(hiddenIn(dir.path()).empty());
    }
  }
}

// --- Outputs that are not plain files ---------------------------------------------------------

TEST(OutputNodes, ADeviceIsWrittenStraightIntoAndStaysADevice) {
  for (const auto& tool : everyFormat()) {
    for (const bool full : {false, true}) {
      SCOPED_TRACE(std::string(tool.name) + (full ? " into a full device" : " into a null device"));
      TempDir dir;
      makeInputs(dir);
      fs::create_directories(dir / "dev");
      const fs::path node = dir / "dev" / tool.output;
      if (const auto why = makeDeviceNode(node, S_IFCHR, 1, full ? 7 : 3); !why.empty()) GTEST_SKIP() << why;
      const auto run = cli::run(tool.program, argsFor(tool, node.string(), dir));
      EXPECT_EQ(run.status, full ? 2 : 0) << run.err;
      if (full) {
        EXPECT_EQ(run.err, writeFailure(tool, node.string(), "No space left on device"));
      }
      EXPECT_TRUE(fs::is_character_file(node));
      EXPECT_EQ(namesIn(dir / "dev"), std::vector<std::string>{tool.output});
    }
  }
}

// Reads a FIFO while a run writes into it. The read end is open before the run starts, so the
// run's open does not wait, and a run that never opens it (or replaces it) cannot hang the test.
class FifoReader {
 public:
  explicit FifoReader(const fs::path& fifo) : fd_(open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {
    thread_ = std::thread([this] { readAll(); });
  }
  ~FifoReader() { finish(); }
  // Once the run has ended: what came, the rest of it read first.
  std::string finish() {
    runEnded_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    return received_;
  }

 private:
  void readAll() {
    char chunk[65536];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (fd_ >= 0 && std::chrono::steady_clock::now() < deadline) {
      const bool ended = runEnded_;
      const ssize_t got = read(fd_, chunk, sizeof chunk);
      if (got > 0) {
        received_.append(chunk, static_cast<std::size_t>(got));
        continue;
      }
      if (ended) return;  // nothing more, and no writer will come
      pollfd wait{fd_, POLLIN, 0};
      poll(&wait, 1, 5);
    }
  }

  int fd_;
  std::atomic<bool> runEnded_{false};
  std::string received_;
  std::thread thread_;
};

// A FIFO gets the whole stream; a WAV file's length is known from the render's plan, so its
// header comes first; AIFF, whose sizes are written last, is refused there.
TEST(OutputNodes, AFifoGetsTheStreamOfTheFormatsThatAreWrittenInOrder) {
  struct Case {
    const char* name;
    std::string program;
    std::string input;
    std::string output;
    std::string starts;  // empty: refused
  } cases[] = {
      {"Ogg", voxrender, "in.voc", "out.ogg", "OggS"},
      {"FLAC", voxrender, "in.voc", "out.flac", "fLaC"},
      {"voice file", voxmake, "in.wav", "out.voc", headerTemplate().substr(0, 20)},
      {"WAV", voxrender, "in.voc", "out.wav", "RIFF"},
      {"AIFF", voxrender, "in.voc", "out.aiff", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    makeInputs(dir);
    const fs::path fifo = dir / c.output;
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    const auto run = cli::run(c.program, {"-o", fifo.string(), (dir / c.input).string()});
    const std::string received = reader.finish();
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(hiddenIn(dir.path()).empty());
    if (c.starts.empty()) {
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, "voxrender: " + fifo.string() + ": cannot write " + c.name +
                             " into a FIFO or terminal: its sizes are written last; write .flac or .ogg there\n");
      EXPECT_EQ(received, "");
    } else {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(received.substr(0, c.starts.size()), c.starts);
      // What the FIFO got is what a file gets, but for what a file's writer patches in later.
      const auto file = cli::run(c.program, {"-o", (dir / ("file" + c.output)).string(), (dir / c.input).string()});
      ASSERT_EQ(file.status, 0) << file.err;
      EXPECT_NEAR(static_cast<double>(received.size()),
                  static_cast<double>(fs::file_size(dir / ("file" + c.output))), 64.0);
    }
  }
}

// -o /dev/stdout into a pipe: the link leads to a descriptor, which is written straight into.
TEST(OutputNodes, StandardOutputByItsNameGetsTheStream) {
  TempDir dir;
  makeInputs(dir);
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string starts;
  } cases[] = {
      {voxrender, {"-t", "ogg", "-o", "/dev/stdout", (dir / "in.voc").string()}, "OggS"},
      {voxrender, {"-t", "flac", "-o", "/dev/stdout", (dir / "in.voc").string()}, "fLaC"},
      {voxmake, {"-o", "/dev/stdout", (dir / "in.wav").string()}, headerTemplate()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[1]);
    const auto run = cli::run(c.program, c.args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.substr(0, c.starts.size()), c.starts);
    EXPECT_GT(run.out.size(), 1000u);
    EXPECT_TRUE(fs::is_symlink("/dev/stdout"));
  }
  // Only the voice file: the rate line went to standard error.
  const auto made = cli::run(voxmake, {"-o", "/dev/stdout", (dir / "in.wav").string()});
  EXPECT_EQ(made.out.back(), '\0');
  EXPECT_NE(made.err.find("/dev/stdout: rate 8000 Hz"), std::string::npos) << made.err;
}

// A link is written through: the target gets the output, the temporary file is made beside the
// target, and the link stays a link.
TEST(OutputNodes, ALinkIsWrittenThroughToItsTarget) {
  for (const auto& tool : everyFormat()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    makeInputs(dir);
    fs::create_directories(dir / "data");
    dir.write("data/" + tool.output, "older");
    fs::create_symlink(fs::path("data") / tool.output, dir / ("link-" + tool.output));
    const auto run = cli::run(tool.program, argsFor(tool, (dir / ("link-" + tool.output)).string(), dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_symlink(dir / ("link-" + tool.output)));
    EXPECT_GT(fs::file_size(dir / "data" / tool.output), 100u);
    EXPECT_EQ(namesIn(dir / "data"), std::vector<std::string>{tool.output});
  }
}

// A link whose target's folder is not there: the message names that folder, not the link's.
TEST(OutputNodes, ALinkIntoAMissingFolderNamesThatFolder) {
  TempDir dir;
  makeInputs(dir);
  fs::create_symlink(dir / "gone" / "out.wav", dir / "link.wav");
  fs::create_symlink(dir / "gone" / "out.voc", dir / "link.voc");
  const auto run = cli::run(voxrender, {"-o", (dir / "link.wav").string(), (dir / "in.voc").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "link.wav").string() + ": cannot create a file in " +
                         (dir / "gone").string() + ": No such file or directory\n");
  const auto made = cli::run(voxmake, {"-o", (dir / "link.voc").string(), (dir / "in.wav").string()});
  EXPECT_EQ(made.status, 2);
  EXPECT_EQ(made.err, "voxmake: " + (dir / "link.voc").string() + ": cannot create a file in " +
                          (dir / "gone").string() + ": No such file or directory\n");
  EXPECT_TRUE(fs::is_symlink(dir / "link.wav"));
  EXPECT_TRUE(fs::is_symlink(dir / "link.voc"));
}

TEST(OutputNodes, AReplacedOutputKeepsItsMode) {
  for (const auto& tool : everyFormat()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    makeInputs(dir);
    dir.write(tool.output, "older");
    ASSERT_EQ(chmod((dir / tool.output).c_str(), 0600), 0);
    const auto run = cli::run(tool.program, argsFor(tool, (dir / tool.output).string(), dir));
    EXPECT_EQ(run.status, 0) << run.err;
    struct stat info {};
    ASSERT_EQ(stat((dir / tool.output).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_NE(dir.read(tool.output), "older");
  }
}

TEST(OutputNames, TheLongestNameAFolderTakesIsWritten) {
  for (const auto& tool : everyFormat()) {
    SCOPED_TRACE(tool.name);
    TempDir dir;
    makeInputs(dir);
    const std::string extension = fs::path(tool.output).extension().string();
    const std::string name = std::string(255 - extension.size(), 'n') + extension;
    const auto run = cli::run(tool.program, argsFor(tool, (dir / name).string(), dir));
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(fs::is_regular_file(dir / name));
    EXPECT_TRUE(hiddenIn(dir.path()).empty());
  }
}

TEST(OutputNames, AnEmptyNameIsAUsageError) {
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {voxrender, {"-o", "", "song.voc"},
       "voxrender: the output name is empty\nTry 'voxrender --help' for more information.\n"},
      {voxrender, {"-d", "", "song.voc"},
       "voxrender: the folder name is empty\nTry 'voxrender --help' for more information.\n"},
      {voxmake, {"-o", "", "song.wav"},
       "voxmake: the output name is empty\nTry 'voxmake --help' for more information.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " for " + c.program);
    TempDir dir;
    dir.write("song.voc", voice());
    writeWav(dir / "song.wav");
    const std::string wavBefore = dir.read("song.wav");
    cli::RunOptions options;
    options.workingDirectory = dir.path();
    const auto run = cli::run(c.program, c.args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(dir.read("song.voc"), voice());
    EXPECT_EQ(dir.read("song.wav"), wavBefore);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"song.voc", "song.wav"}));
  }
}

// --- Outputs that are an input or each other --------------------------------------------------

// song.wav is a listed input (a voice file by that name): song.voc's output would replace it.
TEST(OutputsAndInputs, NoOutputReplacesAListedInput) {
  TempDir dir;
  dir.write("song.voc", voice(3000));
  dir.write("song.wav", voice(5000));
  dir.write("other.voc", voice(2000));
  const auto run = cli::run(voxrender, {(dir / "song.voc").string(), (dir / "other.voc").string(),
                                        (dir / "song.wav").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "song.voc").string() + ": its output " + (dir / "song.wav").string() +
                         " would replace the input " + (dir / "song.wav").string() + "; not rendered\n" +
                         "voxrender: " + (dir / "song.wav").string() + ": is the input; not rendered\n");
  EXPECT_EQ(dir.read("song.wav"), voice(5000));
  EXPECT_TRUE(fs::is_regular_file(dir / "other.wav"));
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"other.voc", "other.wav", "song.voc", "song.wav"}));
}

// An input reached by another name (a hard link) is still the input.
TEST(OutputsAndInputs, AnInputByAnotherNameIsNotReplaced) {
  TempDir dir;
  dir.write("a.voc", voice(3000));
  dir.write("b.voc", voice(5000));
  fs::create_hard_link(dir / "b.voc", dir / "a.wav");
  const auto run = cli::run(voxrender, {(dir / "a.voc").string(), (dir / "b.voc").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "a.voc").string() + ": its output " + (dir / "a.wav").string() +
                         " would replace the input " + (dir / "b.voc").string() + "; not rendered\n");
  EXPECT_EQ(dir.read("b.voc"), voice(5000));
  EXPECT_TRUE(fs::is_regular_file(dir / "b.wav"));
}

TEST(OutputsAndInputs, VoxmakeReplacesNotTheFileItCopiesTheIdentificationFrom) {
  TempDir dir;
  writeWav(dir / "in.wav");
  dir.write("id.voc", voice());
  fs::create_symlink("id.voc", dir / "out.voc");
  const auto run = cli::run(voxmake, {"--id-from", (dir / "id.voc").string(), "-o", (dir / "out.voc").string(),
                                      (dir / "in.wav").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "voxmake: " + (dir / "out.voc").string() + ": would replace " + (dir / "id.voc").string() +
                         ", which --id-from reads; nothing was written\n");
  EXPECT_EQ(dir.read("id.voc"), voice());
}

// One output reached through a linked folder or by another spelling is one output of the run.
TEST(OutputsAndInputs, OneOutputByTwoRoadsIsWrittenOnce) {
  TempDir dir;
  fs::create_directories(dir / "real");
  fs::create_directory_symlink("real", dir / "linked");
  dir.write("real/a.voc", voice(3000));
  const auto run = cli::run(voxrender, {(dir / "real/a.voc").string(), (dir / "linked/a.voc").string(),
                                        (dir / "real/../linked/./a.voc").string()});
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "voxrender: " + (dir / "linked/a.voc").string() + ": its output " +
                         (dir / "linked/a.wav").string() + " is also an earlier input's; not rendered\n" +
                         "voxrender: " + (dir / "real/../linked/./a.voc").string() + ": its output " +
                         (dir / "real/../linked/./a.wav").string() +
                         " is also an earlier input's; not rendered\n");
  EXPECT_EQ(namesIn(dir / "real"), (std::vector<std::string>{"a.voc", "a.wav"}));
}

// A voice file cut short by another program while voxmake reads it: the run fails, named, and
// leaves nothing (its 2-bit encoding is slow enough to be caught at work).
TEST(Inputs, AVoiceFileCutWhileVoxmakeReadsItLeavesNothing) {
  TempDir dir;
  dir.write("in.voc", voiceFile(newVoice(0xD3, 0, 400000)));
  fs::create_directories(dir / "out");
  cli::Session session(voxmake, {"-f", "adpcm2", "-o", (dir / "out/out.voc").string(), (dir / "in.voc").string()});
  ASSERT_TRUE(session.waitFor([&] { return !hiddenIn(dir / "out").empty(); }));
  fs::resize_file(dir / "in.voc", 64);
  const auto run = session.waitForEnd();
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("voxmake: " + (dir / "in.voc").string() +
                         ": the file was cut short while it was read; nothing was written\n"),
            std::string::npos)
      << run.err;
  EXPECT_TRUE(namesIn(dir / "out").empty());
}

// --- Inputs that are FIFOs, reports no one reads ----------------------------------------------

TEST(Inputs, AFifoInputIsRefusedWithoutWaitingForAWriter) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "f.voc").c_str(), 0600), 0);
  cli::RunOptions options;
  options.timeoutSeconds = 20;
  for (const auto& args : {std::vector<std::string>{"--info", (dir / "f.voc").string()},
                           std::vector<std::string>{"-o", (dir / "out.wav").string(), (dir / "f.voc").string()}}) {
    SCOPED_TRACE(args[0]);
    const auto run = cli::run(voxrender, args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "voxrender: " + (dir / "f.voc").string() +
                           ": not a regular file (a voice file is mapped, so it must be one)\n");
  }
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"f.voc"});
}

// voxmake judges its input and the file of --id-from the same way.
TEST(Inputs, VoxmakeRefusesAFifoWithoutWaitingForAWriter) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "f.wav").c_str(), 0600), 0);
  writeWav(dir / "in.wav");
  cli::RunOptions options;
  options.timeoutSeconds = 20;
  struct Case {
    std::vector<std::string> args;
    std::string hint;  // --id-from cannot be standard input: no hint for it
  } cases[] = {{{(dir / "f.wav").string(), "-o", (dir / "out.voc").string()}, " (give a stream as standard input, -)"},
               {{"--id-from", (dir / "f.wav").string(), "-o", (dir / "out.voc").string(), (dir / "in.wav").string()},
                ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const auto run = cli::run(voxmake, c.args, options);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, "voxmake: " + (dir / "f.wav").string() + ": not a regular file" + c.hint +
                           "; nothing was written\n");
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"f.wav", "in.wav"}));
}

// An input the library refuses: its words in the form of the tool's own messages.
TEST(Inputs, ALibrarysRefusalReadsAsTheToolsOwnMessage) {
  TempDir dir;
  dir.write("text.wav", "hello\n");
  const auto run = cli::run(voxmake, {(dir / "text.wav").string(), "-o", (dir / "out.voc").string()});
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "voxmake: " + (dir / "text.wav").string() + ": cannot read it as audio: Format not recognised\n");
  EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"text.wav"});
}

// `voxrender --info | head -1`: the report lost is status 1 and a message, not SIGPIPE.
TEST(Inputs, AReportNoOneReadsIsStatusOneNotADeathByTheSignal) {
  TempDir dir;
  dir.write("a.voc", voice());
  writeWav(dir / "in.wav");
  for (const bool ignored : {false, true}) {
    SCOPED_TRACE(ignored ? "SIGPIPE ignored already" : "SIGPIPE as it comes");
    cli::RunOptions options;
    options.outputUnread = true;
    options.sigpipeIgnored = ignored;
    const auto run = cli::run(voxrender, {"--info", (dir / "a.voc").string()}, options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "voxrender: cannot write to standard output\n");
    // voxmake's report is its rate line: the file is made, the lost line is told.
    const auto made = cli::run(voxmake, {"-o", (dir / "a.out.voc").string(), (dir / "in.wav").string()}, options);
    EXPECT_EQ(made.status, 1);
    EXPECT_EQ(made.err, "voxmake: cannot write to standard output\n");
    EXPECT_TRUE(fs::is_regular_file(dir / "a.out.voc"));
  }
}

// The sound on standard output that no one reads: the failed write is told once, by the file,
// and nothing is made.
TEST(Inputs, SoundNoOneReadsIsToldOnce) {
  TempDir dir;
  dir.write("a.voc", voice());
  writeWav(dir / "in.wav");
  struct Case {
    const std::string& program;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {voxmake, {"-o", "-", (dir / "in.wav").string()}},
      {voxrender, {"-o", "-", (dir / "a.voc").string()}},
  };
  for (const bool ignored : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.program + (ignored ? ", SIGPIPE ignored already" : ", SIGPIPE as it comes"));
      cli::RunOptions options;
      options.outputUnread = true;
      options.sigpipeIgnored = ignored;
      const auto run = cli::run(c.program, c.args, options);
      EXPECT_EQ(run.status, 2);
      EXPECT_EQ(run.err, fs::path(c.program).filename().string() + ": -: cannot write: Broken pipe\n");
    }
  }
  EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"a.voc", "in.wav"}));
}

}  // namespace
