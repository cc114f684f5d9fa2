/*
 * Checks that a regular output file shows up under its own name only once it is committed, and
 * that devices, FIFOs and links keep their kind when written to. A regular output goes through
 * create, then writes, then commit, which renames a hidden temporary file into place; without the
 * commit the new bytes are dropped. Many tests therefore look both at what stands under the name
 * and at what else othersIn finds in the folder. writeThrough runs the whole sequence in one call.
 * The path helpers that tell whether two names mean one file are checked here too.
 */
#include "tools/output_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/data/device_node.h"
#include "tests/data/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> bytes = {'v', 'o', 'i', 'c', 'e'};

// The names in `folder` other than `except`.
std::vector<std::string> othersIn(const fs::path& folder, const std::string& except) {
  std::vector<std::string> names;
  // directory_iterator promises no order, so callers either test for emptiness or expect a single
  // name.
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != except) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The mask can only be read by setting it, so it is zero for a moment and then put back. It
// belongs to the whole process: no other thread may create files between the two calls.
mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Written through the buffered writes (the maker) or by descriptor (the renderer's library).
struct WriteCase {
  const char* name;
  bool byDescriptor;
};

// Each TEST_P below runs once per way of writing, so both ways must give the same files on disk.
class OutputFileWrites : public ::testing::TestWithParam<WriteCase> {
 protected:
  void write(tools::OutputFile& output) {
    if (GetParam().byDescriptor) {
      // The leading :: is needed, since the member function write hides the POSIX call. A failed
      // ASSERT here leaves only this helper, not the test that called it.
      ASSERT_EQ(::write(output.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    } else {
      // Two calls, "vo" and then "ice", so the second has to carry on where the first stopped.
      output.write(bytes.data(), 2);
      output.write(bytes.data() + 2, bytes.size() - 2);
    }
  }
};

TEST_P(OutputFileWrites, TheOlderOutputStaysUntilCommitThenOnlyTheNewOneIsLeft) {
  fixtures::TempDir dir;
  dir.write("out.voc", "older");
  const std::string path = (dir / "out.voc").string();
  tools::OutputFile output;
  std::string reason;
  ASSERT_TRUE(output.create(path, reason)) << reason;
  write(output);
  // The temporary file is hidden beside the output, named after it.
  const auto others = othersIn(dir.path(), "out.voc");
  ASSERT_EQ(others.size(), 1u);
  // Searching backwards from position 0 can match only at position 0, so this asks whether the
  // name starts with the prefix.
  EXPECT_EQ(others[0].rfind(".out.voc.", 0), 0u) << others[0];
  EXPECT_EQ(fs::path(output.temporaryPath()).filename(), others[0]);
  EXPECT_EQ(dir.read("out.voc"), "older");

  std::string error;
  ASSERT_TRUE(output.commit(error)) << error;
  EXPECT_EQ(dir.read("out.voc"), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // With a umask of 022 this expects 0644. A temporary file made private, say 0600, and renamed as
  // it is would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~currentUmask());
}

TEST_P(OutputFileWrites, AnOutputNotCommittedIsRemovedAndTheOlderOneKept) {
  fixtures::TempDir dir;
  dir.write("out.voc", "older");
  {
    // The inner scope ends the output's life before the folder is looked at. Neither commit nor
    // discard is called, so the destructor has to do the removal.
    tools::OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.create((dir / "out.voc").string(), reason)) << reason;
    write(output);
  }
  EXPECT_EQ(dir.read("out.voc"), "older");
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
}

// The last argument names the runs, and GoogleTest takes no spaces there, hence ByDescriptor in
// one word.
INSTANTIATE_TEST_SUITE_P(Ways, OutputFileWrites,
                         ::testing::Values(WriteCase{"Buffered", false}, WriteCase{"ByDescriptor", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, AFolderThatIsNotThereGivesTheReasonAndNoFile) {
  fixtures::TempDir dir;
  tools::OutputFile output;
  std::string reason;
  EXPECT_FALSE(output.create((dir / "missing" / "out.voc").string(), reason));
  // The reason is the system's text alone, without the path; a caller that wants the path in its
  // message has to add it.
  EXPECT_EQ(reason, "No such file or directory");
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputFile, AFailedRenameIsReportedAndTheTemporaryFileRemoved) {
  fixtures::TempDir dir;
  {
    tools::OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.create((dir / "out.voc").string(), reason)) << reason;
    // A folder that rename cannot replace, made there once the output was opened.
    fs::create_directories(dir / "out.voc" / "inside");
    output.write(bytes.data(), bytes.size());
    std::string error;
    EXPECT_FALSE(output.commit(error));
    // Only the start is compared, as the system's own reason follows it.
    EXPECT_EQ(error.rfind("cannot rename the finished file into place: ", 0), 0u) << error;
  }
  // Looked at after the output is gone, so it does not matter whether commit or the destructor
  // removed the temporary file.
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
  EXPECT_TRUE(fs::is_directory(dir / "out.voc" / "inside"));
}

TEST(OutputFile, TheTemporaryFileGoesToTheOutputsFolder) {
  EXPECT_EQ(tools::folderOf("out.wav"), ".");
  EXPECT_EQ(tools::folderOf("renders/out.wav"), "renders");
  // The root keeps its slash: cutting the name off before the last slash would leave an empty
  // folder name here.
  EXPECT_EQ(tools::folderOf("/out.wav"), "/");
}

// Equal contents do not make two names one file, as copy.wav shows, and a name that does not exist
// matches nothing.
TEST(SameFile, NamesAreTheSameFileOnlyThroughOneInode) {
  fixtures::TempDir dir;
  dir.write("a.wav", "sound");
  dir.write("copy.wav", "sound");
  fs::create_hard_link(dir / "a.wav", dir / "link.wav");
  const std::string a = (dir / "a.wav").string();
  struct Case {
    std::string other;
    bool same;
  } cases[] = {
      {a, true},
      {(dir / "link.wav").string(), true},
      {(dir / "." / "a.wav").string(), true},
      {(dir / "copy.wav").string(), false},
      {(dir / "missing.wav").string(), false},
  };
  struct stat info {};
  ASSERT_EQ(stat(a.c_str(), &info), 0);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other);
    EXPECT_EQ(tools::sameFile(a, c.other), c.same);
    // Asked both ways round, so the missing file is also tried as the first argument.
    EXPECT_EQ(tools::sameFile(c.other, a), c.same);
    // isFile compares a name with a device and inode pair taken earlier, here that of a.wav.
    EXPECT_EQ(tools::isFile(c.other, info.st_dev, info.st_ino), c.same);
  }
}

// Writes `bytes` through a new OutputFile at `path`; the commit's error, empty on success.
std::string writeThrough(const fs::path& path, const std::string& text = "voice") {
  tools::OutputFile output;
  std::string reason;
  // The prefix tells a refusal at creation from an error in writing or committing, which comes
  // back without it.
  if (!output.create(path.string(), reason)) return "create: " + reason;
  output.write(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  std::string error;
  // Errors of the write above are seen only here, through commit. The output is destroyed on
  // return, so callers look at the folder after its cleanup.
  return output.commit(error) ? "" : error;
}

// Only root may give a file to another owner, so the ownership test picks its ids by this.
bool root() { return geteuid() == 0; }

// Character devices made in the test's own folder, never the real /dev: the system's null and
// full devices by their numbers.
struct DeviceCase {
  const char* name;
  unsigned minor;
  std::string error;
};

TEST(OutputFile, ACharacterDeviceIsWrittenStraightIntoAndStaysADevice) {
  const DeviceCase cases[] = {
      {"null", 3, ""},
      {"full", 7, "cannot write: No space left on device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    const fs::path node = dir / c.name;
    // Making a node may not be permitted. The skip leaves the whole test, not just this round of
    // the loop.
    if (const auto why = fixtures::makeDeviceNode(node, S_IFCHR, 1, c.minor); !why.empty()) GTEST_SKIP() << why;
    // The full device's error has no "create: " before it: opening works, and the failure comes
    // with the bytes.
    EXPECT_EQ(writeThrough(node), c.error);
    // Renaming a temporary file over the node would have left a regular file under this name.
    EXPECT_TRUE(fs::is_character_file(node));
    EXPECT_TRUE(othersIn(dir.path(), c.name).empty());
  }
}

TEST(OutputFile, AFifoGetsTheBytesAndStaysAFifo) {
  fixtures::TempDir dir;
  const fs::path fifo = dir / "pipe.wav";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string received;
  // Opening a FIFO for writing waits for a reader, and the 3 MiB sent are far more than a pipe
  // holds by default, so the reading must run on a thread of its own.
  std::thread reader([&] { received = fixtures::readFile(fifo); });
  const std::string error = writeThrough(fifo, std::string(3 << 20, 'x'));
  // The reader stops at end of file, which comes when writeThrough has closed its end. `received`
  // may be looked at only after the join.
  reader.join();
  EXPECT_EQ(error, "");
  EXPECT_EQ(received, std::string(3 << 20, 'x'));
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(othersIn(dir.path(), "pipe.wav").empty());
}

TEST(OutputFile, AFifoIsNotSeekableAFileIs) {
  fixtures::TempDir dir;
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The bytes read do not matter; the thread is there so that opening the FIFO for writing does
  // not wait forever.
  std::thread reader([&] { fixtures::readFile(fifo); });
  tools::OutputFile toFifo;
  std::string reason;
  ASSERT_TRUE(toFifo.create(fifo.string(), reason)) << reason;
  EXPECT_FALSE(toFifo.seekable());
  // Must come before the join: the reader waits for the write end to close, and toFifo itself
  // lives until the test ends.
  toFifo.discard();
  reader.join();
  tools::OutputFile toFile;
  ASSERT_TRUE(toFile.create((dir / "file").string(), reason)) << reason;
  EXPECT_TRUE(toFile.seekable());
}

TEST(OutputFile, ABlockDeviceOrSocketIsRefusedAndLeftAsItIs) {
  fixtures::TempDir dir;
  const fs::path node = dir / "disk";
  if (const auto why = fixtures::makeDeviceNode(node, S_IFBLK, 7, 200); !why.empty()) GTEST_SKIP() << why;
  // The "create: " prefix shows that the node is refused before a byte is written.
  EXPECT_EQ(writeThrough(node), "create: is not a regular file, character device or FIFO");
  EXPECT_TRUE(fs::is_block_file(node));
  EXPECT_TRUE(othersIn(dir.path(), "disk").empty());
}

// A link is written through: its target gets the bytes, the temporary file goes beside the
// target, and the link stays a link.
TEST(OutputFile, ALinkIsWrittenThroughToItsTarget) {
  struct Case {
    const char* name;
    bool targetExists;
    bool relative;
  } cases[] = {{"existing, absolute", true, false},
               {"existing, relative", true, true},
               {"not yet there", false, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fixtures::TempDir dir;
    fs::create_directories(dir / "links");
    fs::create_directories(dir / "data");
    if (c.targetExists) dir.write("data/song.wav", "older");
    const fs::path link = dir / "links" / "out.wav";
    // A relative target counts from the folder of the link, not from the working directory:
    // ../data/song.wav seen from links is data/song.wav.
    fs::create_symlink(c.relative ? fs::path("../data/song.wav") : dir / "data" / "song.wav", link);
    // A second link in a chain.
    fs::create_symlink("out.wav", dir / "links" / "chain.wav");
    // Two links are followed, chain.wav to out.wav to data/song.wav. In the last case the target
    // does not exist yet and has to be created.
    EXPECT_EQ(writeThrough(dir / "links" / "chain.wav", "new"), "");
    EXPECT_EQ(dir.read("data/song.wav"), "new");
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "chain.wav"));
    EXPECT_TRUE(othersIn(dir / "data", "song.wav").empty());
    // chain.wav alone beside out.wav means that no temporary file was left in the folder of the
    // links.
    EXPECT_EQ(othersIn(dir / "links", "out.wav"), std::vector<std::string>{"chain.wav"});
  }
}

TEST(OutputFile, ALoopOfLinksIsRefused) {
  fixtures::TempDir dir;
  fs::create_symlink("b.wav", dir / "a.wav");
  fs::create_symlink("a.wav", dir / "b.wav");
  EXPECT_EQ(writeThrough(dir / "a.wav"), "create: Too many levels of symbolic links");
}

TEST(OutputFile, AReplacedFileKeepsItsModeAndOwner) {
  fixtures::TempDir dir;
  dir.write("secret.voc", "older");
  const fs::path path = dir / "secret.voc";
  ASSERT_EQ(chmod(path.c_str(), 0600), 0);
  // Without root the file is given to the ids it may already have, which is allowed, so the test
  // runs for any user; only as root does it show that a foreign owner is kept.
  const uid_t owner = root() ? 1234 : geteuid();
  const gid_t group = root() ? 2345 : getegid();
  ASSERT_EQ(chown(path.c_str(), owner, group), 0);
  EXPECT_EQ(writeThrough(path), "");
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  EXPECT_EQ(info.st_uid, owner);
  EXPECT_EQ(info.st_gid, group);
  EXPECT_EQ(dir.read("secret.voc"), "voice");
}

// The longest names a folder takes are written: the temporary name does not grow with them.
TEST(OutputFile, NamesUpToTheLongestAFolderTakesAreWritten) {
  for (std::size_t length : {248u, 251u, 255u}) {
    SCOPED_TRACE(length);
    fixtures::TempDir dir;
    // The four characters of ".wav" are part of the length. At 255, the usual limit, a temporary
    // name made by adding even one dot to the full name would be too long.
    const std::string name = std::string(length - 4, 'n') + ".wav";
    EXPECT_EQ(writeThrough(dir / name), "");
    EXPECT_EQ(dir.read(name), "voice");
    EXPECT_TRUE(othersIn(dir.path(), name).empty());
  }
}

// A name longer than the folder takes is refused when the output is made, before any work,
// with nothing left behind.
TEST(OutputFile, ANameTooLongIsRefusedWhenTheOutputIsMade) {
  fixtures::TempDir dir;
  tools::OutputFile output;
  std::string reason;
  // 252 letters and ".flac" make 257 characters, two past the usual limit of 255.
  EXPECT_FALSE(output.create((dir / (std::string(252, 'n') + ".flac")).string(), reason));
  EXPECT_EQ(reason, std::strerror(ENAMETOOLONG));
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Files that do not exist yet have no inode to compare, so new.wav can match through the linked
// folder only if the folder part of the name is resolved.
TEST(OutputIdentity, OneOutputByAnyNameIsOneAndOthersAreNot) {
  fixtures::TempDir dir;
  fs::create_directories(dir / "renders");
  fs::create_directory_symlink("renders", dir / "linked");
  dir.write("renders/there.wav", "sound");
  struct Case {
    std::string a;
    std::string b;
    bool same;
  } cases[] = {
      {"renders/new.wav", "linked/new.wav", true},
      {"renders/new.wav", "renders/../renders/./new.wav", true},
      {"renders/there.wav", "linked/there.wav", true},
      {"renders/new.wav", "renders/other.wav", false},
      {"renders/there.wav", "renders/new.wav", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " / " + c.b);
    EXPECT_EQ(tools::outputIdentity((dir / c.a).string()) == tools::outputIdentity((dir / c.b).string()),
              c.same);
  }
  // A relative name against an absolute one.
  const auto previous = fs::current_path();
  fs::current_path(dir.path());
  // The result is kept and judged later, so that the working directory, which the whole process
  // shares, is put back first.
  const bool same = tools::outputIdentity("linked/new.wav") == tools::outputIdentity((dir / "renders/new.wav").string());
  fs::current_path(previous);
  EXPECT_TRUE(same);
}

}  // namespace
