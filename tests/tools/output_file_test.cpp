/*
 * Checks an output that gathers its bytes in a temporary file in the destination's folder and
 * takes the destination's name at commit. One set of tests runs twice, once for each way of
 * writing, and follows create, write and then either commit or destruction, looking at the folder
 * after each step. The others cover a missing folder, a rename that fails, the choice of folder,
 * and the comparison of files by device and inode.
 */
#include "tools/output_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/data/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::vector<std::uint8_t> bytes = {'v', 'o', 'i', 'c', 'e'};

// The names in `folder` other than `except`.
std::vector<std::string> othersIn(const fs::path& folder, const std::string& except) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != except) names.push_back(entry.path().filename().string());
  }
  return names;
}

// The mask can be read only by setting it, so it is set to 0 and put back at once. No file may be
// created between the two calls, as it would get unmasked permissions.
mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Written through the buffered writes (the maker) or by descriptor (the renderer's library).
struct WriteCase {
  const char* name;
  bool byDescriptor;
  bool sync;
};

class OutputFileWrites : public ::testing::TestWithParam<WriteCase> {
 protected:
  // The buffered way splits the five bytes 2 + 3, so a second write that replaced the first
  // instead of following it would show in the contents.
  void write(tools::OutputFile& output) {
    if (GetParam().byDescriptor) {
      ASSERT_EQ(::write(output.descriptor(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    } else {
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
  // rfind with position 0 tests for a prefix, so the part of the name after the last dot is left
  // open.
  EXPECT_EQ(others[0].rfind(".out.voc.", 0), 0u) << others[0];
  EXPECT_EQ(fs::path(output.temporaryPath()).filename(), others[0]);
  EXPECT_EQ(dir.read("out.voc"), "older");

  std::string error;
  ASSERT_TRUE(output.commit(error, GetParam().sync)) << error;
  EXPECT_EQ(dir.read("out.voc"), std::string(bytes.begin(), bytes.end()));
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // With a umask of 022 this expects 0644, the mode of an ordinarily created file. The 0600 that
  // mkstemp gives would fail here.
  EXPECT_EQ(info.st_mode & 0777, 0666 & ~currentUmask());
}

TEST_P(OutputFileWrites, AnOutputNotCommittedIsRemovedAndTheOlderOneKept) {
  fixtures::TempDir dir;
  dir.write("out.voc", "older");
  {
    // The inner scope runs the destructor without a commit, before the folder is examined.
    tools::OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.create((dir / "out.voc").string(), reason)) << reason;
    write(output);
  }
  EXPECT_EQ(dir.read("out.voc"), "older");
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
}

INSTANTIATE_TEST_SUITE_P(Ways, OutputFileWrites,
                         ::testing::Values(WriteCase{"Buffered", false, true},
                                           WriteCase{"ByDescriptor", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(OutputFile, AFolderThatIsNotThereGivesTheReasonAndNoFile) {
  fixtures::TempDir dir;
  tools::OutputFile output;
  std::string reason;
  EXPECT_FALSE(output.create((dir / "missing" / "out.voc").string(), reason));
  EXPECT_EQ(reason, "No such file or directory");
  // Neither the missing folder nor a stray temporary file may have been made.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OutputFile, AFailedRenameIsReportedAndTheTemporaryFileRemoved) {
  fixtures::TempDir dir;
  // Creation still succeeds, because the temporary file has a name of its own. The trouble shows
  // at commit.
  fs::create_directories(dir / "out.voc" / "inside");  // a folder that rename cannot replace
  {
    tools::OutputFile output;
    std::string reason;
    ASSERT_TRUE(output.create((dir / "out.voc").string(), reason)) << reason;
    output.write(bytes.data(), bytes.size());
    std::string error;
    EXPECT_FALSE(output.commit(error));
    EXPECT_EQ(error.rfind("cannot rename the finished file into place: ", 0), 0u) << error;
  }
  EXPECT_TRUE(othersIn(dir.path(), "out.voc").empty());
  EXPECT_TRUE(fs::is_directory(dir / "out.voc" / "inside"));
}

TEST(OutputFile, TheTemporaryFileGoesToTheOutputsFolder) {
  EXPECT_EQ(tools::folderOf("out.wav"), ".");
  EXPECT_EQ(tools::folderOf("renders/out.wav"), "renders");
  // A file in the root must give "/", not the empty text before its slash.
  EXPECT_EQ(tools::folderOf("/out.wav"), "/");
}

TEST(SameFile, NamesAreTheSameFileOnlyThroughOneInode) {
  fixtures::TempDir dir;
  dir.write("a.wav", "sound");
  // Equal contents in a separate inode, so a comparison of bytes would wrongly call it the same
  // file.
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
    // Both orders are tried, so a missing file is met as the first name and as the second.
    EXPECT_EQ(tools::sameFile(c.other, a), c.same);
    EXPECT_EQ(tools::isFile(c.other, info.st_dev, info.st_ino), c.same);
  }
}

}  // namespace
