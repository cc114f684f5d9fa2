/*
 * Checks DOS-style file calls that run on a POSIX host inside a temporary working directory. The
 * calls return a handle, a byte count or an error code in the same 16-bit value, and the global
 * dosFailed tells which it is, so the tests read that flag right after the call it belongs to.
 * Host conditions such as descriptor limits, closed standard streams, links and a full device are
 * set up with real system calls. Where a test changes state of the whole process, it stores
 * results first, restores the state, and only then checks them.
 */
#include "common/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <span>
#include <vector>

#include "tests/data/temp_dir.h"

namespace fs = std::filesystem;

namespace {

class DosFileTest : public ::testing::Test {
 protected:
  // The seam is global and its callbacks may capture locals of the test body by reference.
  // Clearing it here keeps a later test from calling into variables that no longer exist.
  void TearDown() override { vox::setDosSeam({}); }
  static void write(const fs::path& p, std::size_t size, char fill = 'x') {
    std::ofstream(p, std::ios::binary) << std::string(size, fill);
  }
  // Must stay declared before root, which is initialised from it. The tests mix bare relative
  // names with root, so both have to mean the same folder.
  fixtures::TempWorkingDir directory;
  const fs::path& root = directory.path();
};

TEST_F(DosFileTest, ReadsInCountsUntilEndOfFile) {
  write("f.voc", 40000);
  auto handle = vox::dosOpen("f.voc");
  ASSERT_EQ(vox::dosFailed, 0);
  std::vector<char> buffer(32768);
  // 40000 bytes read in requests of 32768 give 32768, then the remaining 7232, then 0. End of file
  // is a successful read with count 0, not an error.
  std::uint16_t expected[] = {32768, 7232, 0};
  for (auto count : expected) {
    EXPECT_EQ(vox::dosRead(handle, 32768, buffer.data()), count);
    EXPECT_EQ(vox::dosFailed, 0);
  }
  vox::dosClose(handle);
  EXPECT_EQ(vox::dosFailed, 0);
}

// A missing last component gives fileNotFound, while a missing folder before it gives
// pathNotFound. The empty name counts as a missing file.
TEST_F(DosFileTest, OpenFailuresGiveDosErrorCodes) {
  fs::create_directory("dir");
  struct Case {
    const char* name;
    std::uint16_t code;
  } cases[] = {
      {"missing.voc", vox::dosError::fileNotFound},
      {"nodir/missing.voc", vox::dosError::pathNotFound},
      {"dir/missing.voc", vox::dosError::fileNotFound},
      {"", vox::dosError::fileNotFound},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(vox::dosOpen(c.name), c.code);
    EXPECT_EQ(vox::dosFailed, 1);
  }
  // No open handed out 60000, so closing it has to report an error through the return value and
  // the flag alike.
  EXPECT_EQ(vox::dosClose(60000), vox::dosError::invalidHandle);
  EXPECT_EQ(vox::dosFailed, 1);
}

TEST_F(DosFileTest, HandlesInTheWrongDirectionAreDeniedClosedOnesInvalid) {
  write("f.voc", 10);
  auto handle = vox::dosOpen("f.voc");
  ASSERT_EQ(vox::dosFailed, 0);
  // The handle is valid but was opened for reading, hence accessDenied. After the close below, the
  // same write gives invalidHandle instead, so the two causes stay distinguishable.
  EXPECT_EQ(vox::dosWrite(handle, 3, "abc"), vox::dosError::accessDenied);
  EXPECT_EQ(vox::dosFailed, 1);
  vox::dosClose(handle);
  EXPECT_EQ(fs::file_size("f.voc"), 10u);
  char buffer[4];
  EXPECT_EQ(vox::dosWrite(handle, 3, "abc"), vox::dosError::invalidHandle);
  EXPECT_EQ(vox::dosFailed, 1);
  EXPECT_EQ(vox::dosRead(handle, 4, buffer), vox::dosError::invalidHandle);
  EXPECT_EQ(vox::dosFailed, 1);
}

TEST_F(DosFileTest, TooManyOpenFiles) {
  write("f.voc", 10);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit few = old;
  // Lowering the soft limit alone leaves the hard limit in place, so the old value can be set
  // again without privileges. With 32 descriptors allowed, the 64 attempts below are sure to hit
  // the limit.
  few.rlim_cur = 32;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
  std::vector<std::uint16_t> handles;
  std::uint16_t result = 0;
  for (int i = 0; i < 64; ++i) {
    result = vox::dosOpen("f.voc");
    if (vox::dosFailed) break;
    handles.push_back(result);
  }
  // Copied because the create and the closes that follow overwrite the flag. At this point result
  // holds the error code of the open that ended the loop, since it is assigned before the break.
  std::uint16_t failed = vox::dosFailed;
  auto created = vox::dosCreate("NEW.VOC");
  std::uint16_t createFailed = vox::dosFailed;
  // Handles are released and the limit restored before any check, so a failing expectation can't
  // leave the rest of the test program short of descriptors.
  for (auto h : handles) vox::dosClose(h);
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(failed, 1);
  EXPECT_EQ(result, vox::dosError::tooManyOpenFiles);
  EXPECT_EQ(createFailed, 1);
  EXPECT_EQ(created, vox::dosError::tooManyOpenFiles);
}

// The lower-case name is matched to the existing directory DIR.VOC. The create must fail on it
// rather than make a second entry beside it, and the directory must survive.
TEST_F(DosFileTest, CreateOverADirectoryIsDenied) {
  fs::create_directory("DIR.VOC");
  EXPECT_EQ(vox::dosCreate("dir.voc"), vox::dosError::accessDenied);
  EXPECT_EQ(vox::dosFailed, 1);
  EXPECT_TRUE(fs::is_directory("DIR.VOC"));
}

TEST_F(DosFileTest, CreateEmptiesTheEntryThatMatchesWithoutRegardToCase) {
  write("OUT.VOC", 100);
  auto handle = vox::dosCreate("out.voc");
  ASSERT_EQ(vox::dosFailed, 0);
  EXPECT_EQ(vox::dosWrite(handle, 2, "ok"), 2);
  vox::dosClose(handle);
  std::vector<std::string> entries;
  for (const auto& entry : fs::directory_iterator(root)) entries.push_back(entry.path().filename().string());
  // One entry under its old spelling proves that the create reused OUT.VOC. The size of 2 below,
  // down from 100, proves that the old content was dropped and not merely overwritten at its
  // start.
  EXPECT_EQ(entries, std::vector<std::string>{"OUT.VOC"});
  EXPECT_EQ(fs::file_size("OUT.VOC"), 2u);
}

// Started with its standard streams closed, a program must not see its files take their
// handles: what it prints would land in them.
TEST_F(DosFileTest, FilesNeverTakeTheStandardHandles) {
  write("IN.VOC", 5, 'i');
  int saved[3];
  // Asking for a copy numbered 10 or higher keeps the saved streams clear of 0 to 2, which are
  // closed next.
  for (int fd = 0; fd < 3; ++fd) saved[fd] = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  // POSIX hands out the lowest free descriptor, so from here a plain open would get 0, 1 or 2.
  for (int fd = 0; fd < 3; ++fd) ::close(fd);
  std::uint16_t handles[3] = {vox::dosCreate("A.VOC"), vox::dosCreate("B.VOC"), vox::dosOpen("IN.VOC")};
  // What the program prints on its standard output and error streams.
  [[maybe_unused]] ssize_t printedOut = ::write(1, "report", 6);
  // Both writes are expected to reach no file, so their results are ignored. Had a file taken
  // descriptor 1 or 2, this text would show up in the contents compared at the end.
  [[maybe_unused]] ssize_t printedErr = ::write(2, "error", 5);
  std::uint16_t written[2] = {vox::dosWrite(handles[0], 4, "data"), vox::dosWrite(handles[1], 4, "more")};
  for (auto h : handles) vox::dosClose(h);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  // Checked after the streams are back, because a failure message needs a working standard output.
  for (auto h : handles) EXPECT_GT(h, 2) << "a file took a standard handle";
  EXPECT_EQ(written[0], 4);
  EXPECT_EQ(written[1], 4);
  auto contents = [](const char* name) {
    std::ifstream in(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  EXPECT_EQ(contents("A.VOC"), "data");
  EXPECT_EQ(contents("B.VOC"), "more");
  EXPECT_EQ(contents("IN.VOC"), "iiiii");
}

// The host lets a directory be opened for reading, so the refusal comes with the first read, as
// accessDenied.
TEST_F(DosFileTest, DirectoryOpensButReadFails) {
  fs::create_directory("DEMO.VOC");
  auto handle = vox::dosOpen("DEMO.VOC");
  ASSERT_EQ(vox::dosFailed, 0);
  char buffer[16];
  EXPECT_EQ(vox::dosRead(handle, sizeof buffer, buffer), vox::dosError::accessDenied);
  EXPECT_EQ(vox::dosFailed, 1);
  vox::dosClose(handle);
}

TEST_F(DosFileTest, CreateEmptiesAnExistingFileAndWrites) {
  write("OUT.VOC", 1000);
  auto handle = vox::dosCreate("OUT.VOC");
  ASSERT_EQ(vox::dosFailed, 0);
  // The file is already empty before the first write, so the 1000 old bytes go at the create
  // itself.
  EXPECT_EQ(fs::file_size("OUT.VOC"), 0u);
  EXPECT_EQ(vox::dosWrite(handle, 3, "abc"), 3);
  EXPECT_EQ(vox::dosFailed, 0);
  vox::dosClose(handle);
  EXPECT_EQ(fs::file_size("OUT.VOC"), 3u);
}

TEST_F(DosFileTest, CreateInMissingDirectoryFails) {
  EXPECT_EQ(vox::dosCreate("nodir/OUT.VOC"), vox::dosError::pathNotFound);
  EXPECT_EQ(vox::dosFailed, 1);
}

struct HostPathCase {
  const char* dos;
  const char* host;
};

// The trace names the DOS spelling, so a failure in a long table points to its row.
void expectHostPaths(std::span<const HostPathCase> cases) {
  for (auto c : cases) {
    SCOPED_TRACE(c.dos);
    EXPECT_EQ(vox::hostPath(c.dos), c.host);
  }
}

// Matching goes component by component, and either slash separates. SOUNDS/NEW/A.VOC becomes
// sounds/NEW/A.VOC: the existing folder takes its real spelling, and the rest stays as given.
// Both.Voc fits two entries, and BOTH.VOC wins because 'B' (0x42) sorts before 'b' (0x62). The
// setup needs a case-sensitive file system to hold both.
TEST_F(DosFileTest, NamesMatchEntriesWithoutRegardToCase) {
  fs::create_directories("sounds/Deep");
  write("sounds/demo.voc", 1);
  write("sounds/Deep/x.voc", 1);
  write("both.voc", 1);
  write("BOTH.VOC", 1);
  const HostPathCase cases[] = {
      {"SOUNDS/DEMO.VOC", "sounds/demo.voc"},
      {"SOUNDS\\DEMO.VOC", "sounds/demo.voc"},
      {"sounds\\deep\\X.VOC", "sounds/Deep/x.voc"},
      {"BOTH.VOC", "BOTH.VOC"},  // an exact match wins
      {"Both.Voc", "BOTH.VOC"},  // else the first entry in byte order
      {"NEW.VOC", "NEW.VOC"},    // no entry: the name as given
      {"SOUNDS/NEW/A.VOC", "sounds/NEW/A.VOC"},
      {"./SOUNDS/../BOTH.VOC", "./sounds/../BOTH.VOC"},
  };
  expectHostPaths(cases);
  EXPECT_EQ(vox::hostPath((root / "SOUNDS" / "DEMO.VOC").string()), (root / "sounds" / "demo.voc").string());
  auto handle = vox::dosOpen("SOUNDS\\DEMO.VOC");
  EXPECT_EQ(vox::dosFailed, 0);
  vox::dosClose(handle);
}

// Every letter, in either case, in a folder and in the last component, found under the other
// case; '@' and '`', '[' and '{' are no pairs of letters.
TEST_F(DosFileTest, EveryLetterMatchesItsOtherCaseInFoldersAndTheLastComponent) {
  fs::create_directories("abcdefghijklmnopqrstuvwxyz");
  // The reversed alphabet keeps this folder from matching the first one when case is ignored, so
  // each lookup has one possible answer.
  fs::create_directories("ZYXWVUTSRQPONMLKJIHGFEDCBA");
  write("abcdefghijklmnopqrstuvwxyz/abcdefghijklmnopqrstuvwxyz.voc", 1);
  write("ZYXWVUTSRQPONMLKJIHGFEDCBA/ZYXWVUTSRQPONMLKJIHGFEDCBA.VOC", 1);
  // '`' and '{' lie 0x20 above '@' and '[', the same distance as between letter cases. Folding by
  // that bit alone would wrongly find this file for "@[.VOC".
  write("`{.VOC", 1);
  const HostPathCase cases[] = {
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ\\ABCDEFGHIJKLMNOPQRSTUVWXYZ.VOC",
       "abcdefghijklmnopqrstuvwxyz/abcdefghijklmnopqrstuvwxyz.voc"},
      {"aBcDeFgHiJkLmNoPqRsTuVwXyZ/AbCdEfGhIjKlMnOpQrStUvWxYz.vOc",
       "abcdefghijklmnopqrstuvwxyz/abcdefghijklmnopqrstuvwxyz.voc"},
      {"zyxwvutsrqponmlkjihgfedcba\\zyxwvutsrqponmlkjihgfedcba.voc",
       "ZYXWVUTSRQPONMLKJIHGFEDCBA/ZYXWVUTSRQPONMLKJIHGFEDCBA.VOC"},
      {"@[.VOC", "@[.VOC"},
  };
  expectHostPaths(cases);
}

TEST_F(DosFileTest, SameFileByNameFollowsCaseAndLinksAndMakesNoDosCall) {
  fs::create_directories("sub");
  write("a.voc", 1);
  write("b.voc", 1);
  fs::create_hard_link("a.voc", "twin.voc");
  fs::create_symlink("a.voc", "link.voc");
  fs::create_symlink("gone.voc", "dangling.voc");
  struct Case {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"A.VOC", "a.voc", true},
      {"A.VOC", "./SUB/..\\A.VOC", true},
      {"TWIN.VOC", "A.VOC", true},
      {"A.VOC", "LINK.VOC", true},
      {"A.VOC", "B.VOC", false},
      {"A.VOC", "SUB", false},
      {"GONE.VOC", "GONE.VOC", false},  // nothing of that name exists
      {"DANGLING.VOC", "GONE.VOC", false},
      {"", "", false},
  };
  int calls = 0;
  vox::setDosSeam({{}, [&](const vox::DosCallRecord&) { ++calls; }});
  // Set to 1 beforehand so that a comparison that cleared the flag would be noticed. Together with
  // the call count of 0, this shows that the query leaves DOS state alone.
  vox::dosFailed = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.first) + " " + c.second);
    EXPECT_EQ(vox::dosSameFileByName(c.first, c.second), c.same);
  }
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(vox::dosFailed, 1);
}

TEST_F(DosFileTest, FileSizeLimitGivesShortWriteNotFailure) {
  auto handle = vox::dosCreate("BIG.VOC");  // also ignores SIGXFSZ
  ASSERT_EQ(vox::dosFailed, 0);
  rlimit old{};
  getrlimit(RLIMIT_FSIZE, &old);
  rlimit small = old;
  small.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::vector<char> data(4096, 'v');
  // With a limit of 100 bytes, the first write stores 100 of 4096 and the second, starting at the
  // limit, stores 0. Neither sets dosFailed, so a caller must compare the returned count with the
  // requested one to notice lost data.
  auto first = vox::dosWrite(handle, 4096, data.data());
  auto failedFirst = vox::dosFailed;
  auto second = vox::dosWrite(handle, 4096, data.data());
  auto failedSecond = vox::dosFailed;
  setrlimit(RLIMIT_FSIZE, &old);
  vox::dosClose(handle);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(failedFirst, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(failedSecond, 0);
}

TEST_F(DosFileTest, FullDiskGivesShortWriteNotFailure) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this host";
  // Writes to this device fail with "no space left", which has to come back as a count of 0 with
  // the flag clear.
  auto handle = vox::dosCreate("/dev/full");
  ASSERT_EQ(vox::dosFailed, 0);
  std::vector<char> data(4096, 'v');
  EXPECT_EQ(vox::dosWrite(handle, 4096, data.data()), 0);
  EXPECT_EQ(vox::dosFailed, 0);
  vox::dosClose(handle);
}

TEST_F(DosFileTest, SeamInjectsFaultsAndObservesCalls) {
  write("f.voc", 10);
  std::vector<vox::DosCallRecord> calls;
  // The first callback decides the outcome: a code makes the call fail with it, nullopt lets it
  // proceed. The return type is spelled out because the two return statements have different
  // types. The second callback receives a record of each call.
  vox::setDosSeam({[](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
                     if (op == vox::DosOperation::Read) return vox::dosError::generalFailure;
                     return std::nullopt;
                   },
                   [&](const vox::DosCallRecord& r) { calls.push_back(r); }});
  auto handle = vox::dosOpen("f.voc");
  char buffer[10];
  EXPECT_EQ(vox::dosRead(handle, 10, buffer), vox::dosError::generalFailure);
  EXPECT_EQ(vox::dosFailed, 1);
  vox::dosClose(handle);
  // Open, read and close make three records, so index 1 is the read. An injected failure is
  // recorded like a real one. This must be an ASSERT, as the lines below index the vector.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[1].operation, vox::DosOperation::Read);
  EXPECT_EQ(calls[1].count, 10);
  EXPECT_TRUE(calls[1].failed);
  EXPECT_FALSE(calls[2].failed);
}

}  // namespace
