/*
 * Runs the whole joiner on small voice files and checks its exit status, messages, target contents
 * and the DOS calls it made. Most tests write sources, inject faults, call begin() and then
 * join(), and read the results from the same JoinerRun. Sizes are chosen around the 4096-byte
 * buffers, since reads and writes happen at their edges. The last test uses the byte-by-byte copy
 * as the reference for the copy in runs.
 */
#include "voxcat/joiner.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/dos_file.h"
#include "tests/data/voice_file.h"
#include "tests/voxcat/joiner_support.h"
#include "voxcat/streams.h"

namespace {

using vox::DosOperation;
using voxcat::testing::Call;
using voxcat::testing::describe;
using voxcat::testing::Fault;
using voxcat::testing::JoinerRun;
using voxcat::testing::repeatByte;
using voxcat::testing::voiceHeader;

const std::string banner = "Resonant Voice File Utility    Version 1.00\n\n";

// Values are taken modulo 65536: 70000 leaves 4464, and twenty nines, being 10^20 - 1, leave
// 0xFFFF. Blanks and tabs may lead but a newline may not, one sign is accepted, and the first
// character that is not a digit ends the number.
TEST(ReadNumber, BlanksSignDigitsAndWrapping) {
  struct Case {
    const char* text;
    std::uint16_t value;
  } cases[] = {
      {"10", 10},
      {"", 0},
      {"X5", 0},
      {" \t 42", 42},
      {"+7", 7},
      {"-1", 0xFFFF},
      {"-0", 0},
      {"65535", 65535},
      {"65536", 0},
      {"70000", 4464},
      {"12AB34", 12},
      {"- 5", 0},
      {"+-5", 0},
      {"  -2", 0xFFFE},
      {"007", 7},
      {"4294967297", 1},
      {"\n5", 0},
      {"-65536", 0},
      {"99999999999999999999", 0xFFFF},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string("text: \"") + c.text + "\"");
    EXPECT_EQ(voxcat::readNumber(c.text), c.value);
  }
}

// A voice file: the header, one block of `type` with `body`, then the terminator.
std::string voiceFile(int type, const std::string& body) {
  return fixtures::voiceFile(
      fixtures::block(static_cast<std::uint8_t>(type), static_cast<std::uint32_t>(body.size()), body));
}

// The period of 251 does not divide 4096, so data shifted by a whole buffer differs: byte 4096 is
// 80, not 0.
std::string patterned(std::size_t size) {
  std::string s;
  for (std::size_t i = 0; i < size; ++i) s.push_back(static_cast<char>(i % 251));
  return s;
}

TEST(Joiner, FailedWriteSkipsLaterItemsButTheTerminatorIsStillFlushed) {
  // 26 + 4 + 5000 bytes: the 4097th target byte is a sample, and its arrival writes the first
  // buffer, which fails. The final flush then carries that sample and the terminator.
  JoinerRun run;
  run.write("A.VOC", voiceFile(2, patterned(5000)));
  run.write("B.VOC", voiceFile(2, "bb"));
  run.inject(Fault{DosOperation::Write, 1, 1, vox::dosError::accessDenied});
  EXPECT_EQ(run.join({"/TOUT", "a", "/S10", "b"}), vox::exitStatus::reported);
  EXPECT_EQ(run.messages(), banner + "A\nError in writing target file.\n");
  std::string expected;
  // The 4097th target byte is sample 4066, after 26 header and 4 block bytes, and 4066 % 251 is
  // 50.
  expected.push_back(static_cast<char>((4096 - 30) % 251));
  expected.push_back('\0');
  // The 4096 bytes of the failed write are gone for good, so the file starts with the byte that
  // followed them.
  EXPECT_EQ(run.read("OUT.VOC"), expected);
  auto calls = run.calls();
  ASSERT_GE(calls.size(), 2u);
  // The last two calls are the flush of those two bytes and the close of the target.
  EXPECT_EQ(calls[calls.size() - 2], (Call{DosOperation::Write, 2, 2, false})) << describe(calls);
  EXPECT_EQ(calls.back().operation, DosOperation::Close);
}

TEST(Joiner, WriteThatKeepsFailingIsReportedAgainByTheFinalFlush) {
  JoinerRun run;
  run.write("A.VOC", voiceFile(2, patterned(5000)));
  // A hundred failures are more than the run has writes, so the final flush fails as well.
  run.inject(Fault{DosOperation::Write, 1, 100, vox::dosError::accessDenied});
  EXPECT_EQ(run.join({"/TOUT", "a", "a"}), vox::exitStatus::reported);
  // The second "a" is skipped without being printed, so the two errors come from the full buffer
  // and the final flush.
  EXPECT_EQ(run.messages(), banner + "A\nError in writing target file.\nError in writing target file.\n");
  EXPECT_EQ(run.read("OUT.VOC"), "");
}

// A target that the run creates is refused when an item names it as a source, by any name
// that leads to it once it exists.
TEST(Joiner, TheTargetItselfIsRefusedAsASourceByAnyName) {
  JoinerRun run;
  // A block of type 4 with the three-byte length 2 and the value 5, low byte first. The size is
  // given because the text holds zero bytes.
  const std::string marker("\x04\x02\x00\x00\x05\x00", 6);
  struct Case {
    std::string source;
    std::string printed;
    std::string opened;
  } cases[] = {
      {"a", "A", "A.VOC"},
      {"Pointer", "POINTER", "POINTER.VOC"},
      {"./a", "./A", "./A.VOC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    ::unlink("A.VOC");
    ::unlink("POINTER.VOC");
    ASSERT_EQ(::symlink("A.VOC", "POINTER.VOC"), 0);  // leads nowhere until the run creates A.VOC
    run.begin();
    // The same marker stands on both sides of the source, to show that a refused source does not
    // stop the items after it.
    EXPECT_EQ(run.join({"/TA", "/M5", c.source, "/M5"}), vox::exitStatus::reported);
    EXPECT_EQ(run.messages(),
              banner + "/M5\n" + c.printed + "\nOpen source file " + c.opened + " error.\n/M5\n");
    EXPECT_EQ(run.read("A.VOC"), voiceHeader() + marker + marker + '\0');
    // The single write is the final flush, and no read means that the refused source was never
    // copied from.
    EXPECT_TRUE(run.transfers().size() == 1 && run.transfers()[0].operation == DosOperation::Write)
        << describe(run.transfers());
  }
}

// An existing file that is named as the target and also, by any name, as a source: creating
// the target would empty the source, so the run makes no DOS call at all.
TEST(Joiner, AnExistingTargetThatIsAlsoASourceIsNotCreated) {
  JoinerRun run;
  const std::string original = voiceFile(4, "\x05\x00");
  run.write("A.VOC", original);
  run.write("B.VOC", voiceFile(2, "bb"));
  // A hard link and a symbolic link give the file two more names, so comparing names alone would
  // not find the clash.
  ASSERT_EQ(::link("A.VOC", "ALIAS.VOC"), 0);
  ASSERT_EQ(::symlink("A.VOC", "POINTER.VOC"), 0);
  struct Case {
    // The clash is placed first, last, behind other sources and behind a missing one, so every
    // item has to be looked at before the target is created.
    std::vector<std::string> items;
    std::string target;
  } cases[] = {
      {{"/TA", "a"}, "A.VOC"},
      {{"/TA", "/M5", "b", "alias.wav"}, "A.VOC"},
      {{"/TA", "Pointer", "/RE"}, "A.VOC"},
      {{"/Tpointer", "./b", "./a"}, "POINTER.VOC"},
      {{"/Talias", "missing", "pointer"}, "ALIAS.VOC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.items[0] + " " + c.items.back());
    run.begin();
    EXPECT_EQ(run.join(c.items), vox::exitStatus::notRun);
    EXPECT_EQ(run.messages(), banner + "Error in creating " + c.target + ".\n");
    EXPECT_EQ(run.read("A.VOC"), original);
    // Unchanged contents alone would not prove this, so the record must show that no create was
    // even tried.
    EXPECT_TRUE(run.records().empty()) << describe(run.calls());
  }
}

// Each source is closed within its own item, however its copying ended, and the target last:
// a handle left open per item would run the host out of handles on a long item list.
TEST(Joiner, EverySourceIsClosedWithinItsItemAndTheTargetLast) {
  // "out" names the target itself, and the read faults hit calls 2 to 4.
  struct Case {
    const char* what;
    std::vector<std::string> items;
    std::vector<Fault> faults;
  } cases[] = {
      {"sources that copy, end early, fail to open or are the target",
       {"/TOUT", "a", "short", "missing", "out", "a"},
       {}},
      {"a source whose reads fail", {"/TOUT", "a", "a"}, {{DosOperation::Read, 2, 3}}},
      {"a write that fails while a source is copied", {"/TOUT", "big", "a"}, {{DosOperation::Write, 1, 1}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JoinerRun run;
    run.write("A.VOC", voiceFile(2, patterned(100)));
    // Ten bytes end inside the 26-byte header.
    run.write("SHORT.VOC", voiceHeader().substr(0, 10));
    // 9000 samples overfill the target buffer, so the failing write happens while this source is
    // still open.
    run.write("BIG.VOC", voiceFile(2, patterned(9000)));
    for (const auto& f : c.faults) run.inject(f);
    run.begin();
    run.join(c.items);

    // Used as a stack: each close must match the handle opened last, which puts a source's close
    // before the next open and before the target's.
    std::vector<std::uint16_t> open;  // the target first, then at most one source
    std::uint16_t target = 0;
    for (const auto& r : run.records()) {
      bool opens = r.operation == DosOperation::Open || r.operation == DosOperation::Create;
      // A failed open gives no handle to close, so it is left out.
      if (opens && !r.failed) {
        if (r.operation == DosOperation::Create) target = r.handle;
        open.push_back(r.handle);
        EXPECT_LE(open.size(), 2u) << "a second source is open at once: " << describe(run.calls());
      } else if (r.operation == DosOperation::Close) {
        ASSERT_FALSE(open.empty()) << "a close with nothing open";
        EXPECT_EQ(r.handle, open.back()) << "a handle closed out of turn: " << describe(run.calls());
        open.pop_back();
      }
    }
    EXPECT_TRUE(open.empty()) << open.size() << " handles left open: " << describe(run.calls());
    // back() below needs at least one record.
    ASSERT_FALSE(run.records().empty());
    EXPECT_EQ(run.records().back().operation, DosOperation::Close);
    EXPECT_EQ(run.records().back().handle, target);
  }
}

struct EquivalenceCase {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> items;
  std::vector<Fault> faults;
};

// The run in runs must match the run byte by byte: target, messages and every DOS call.
TEST(Joiner, CopyingInRunsMatchesCopyingByteByByte) {
  const std::string big = voiceFile(1, patterned(20000));
  // The length bytes E2 1F 00 give 0x1FE2 = 8162, and 26 + 4 + 8162 = 8192. The source thus ends
  // exactly with its second buffer, and its end shows only at a third read.
  const std::string exact = voiceHeader() + std::string("\x02\xE2\x1F\x00", 4) + patterned(8192 - 30);
  ASSERT_EQ(exact.size(), 8192u);  // no terminator
  // The cut sources stop at different points: 10 bytes end in the header, 28 after the block type
  // and one length byte, and 9000 in the samples. In the case with several blocks, substr(26, ...)
  // takes a block without its header and terminator, and "tail" lies behind the terminator.
  std::vector<EquivalenceCase> cases = {
      {"well-formed sources",
       {{"A.VOC", big}, {"B.VOC", voiceFile(2, patterned(3))}},
       {"a", "/S10", "b", "a"},
       {}},
      {"source of exactly 4096 x 2 bytes", {{"A.VOC", exact}}, {"a", "/M1", "a"}, {}},
      {"ends in the data", {{"A.VOC", big.substr(0, 9000)}}, {"a", "/RE"}, {}},
      {"ends in a length", {{"A.VOC", big.substr(0, 28)}}, {"a", "a"}, {}},
      {"ends in the header", {{"A.VOC", big.substr(0, 10)}}, {"a"}, {}},
      {"several blocks across buffers",
       {{"A.VOC", voiceHeader() + voiceFile(1, patterned(4090)).substr(26, 4094) +
                      voiceFile(2, patterned(7000)).substr(26, 7004) +
                      std::string("\x07\x00\x00\x00\x00tail", 9)}},
       {"a", "a", "a"},
       {}},
      {"first write fails", {{"A.VOC", big}}, {"a", "a"}, {{DosOperation::Write, 1, 1}}},
      {"third write fails", {{"A.VOC", big}}, {"a", "a", "/S1"}, {{DosOperation::Write, 3, 1}}},
      {"every write fails", {{"A.VOC", big}}, {"a", "a"}, {{DosOperation::Write, 1, 1000}}},
      {"second read fails", {{"A.VOC", big}}, {"a", "a"}, {{DosOperation::Read, 2, 1}}},
      {"reads fail for a while", {{"A.VOC", big}}, {"a", "a", "a"}, {{DosOperation::Read, 3, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JoinerRun run;
    for (const auto& [name, content] : c.files) run.write(name, content);
    for (const auto& f : c.faults) run.inject(f);
    std::vector<std::string> items{"/TOUT"};
    items.insert(items.end(), c.items.begin(), c.items.end());

    voxcat::bulkCopy = false;
    // The call counts restart for each of the two runs, so the faults strike at the same calls in
    // both.
    run.begin();
    int plainStatus = run.join(items);
    // Target and messages are saved now because the second run writes to the same file name and
    // begin() replaces the capture.
    std::string plainTarget = run.read("OUT.VOC");
    std::string plainMessages = run.messages();
    auto plainCalls = run.calls();

    voxcat::bulkCopy = true;
    run.begin();
    int bulkStatus = run.join(items);
    EXPECT_EQ(bulkStatus, plainStatus);
    EXPECT_EQ(run.read("OUT.VOC"), plainTarget);
    EXPECT_EQ(run.messages(), plainMessages);
    // Equal calls also mean equal sizes and results, so copying in runs may not move a read or
    // write to another moment.
    EXPECT_EQ(run.calls(), plainCalls)
        << "runs:  " << describe(run.calls()) << "\nbytes: " << describe(plainCalls);
    // Guards against two runs that agree only because neither did anything beyond printing the
    // banner.
    EXPECT_GT(plainTarget.size() + plainMessages.size(), banner.size());
  }
}

}  // namespace
