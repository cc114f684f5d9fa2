// The checker's walk on in-memory files, with read faults the host cannot make on demand.
#include "voxlint/checker.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "common/dos_file.h"
#include "tests/data/captured_output.h"
#include "tests/data/voice_file.h"

using namespace fixtures;

namespace {

TEST(SampleRate, RoundsToTheNearestThousandHalfUp) {
  struct Case {
    std::uint8_t timeConstant;
    std::uint32_t rate;
  } cases[] = {
      {0x00, 4000},  {0x38, 5000},   {0x83, 8000},    {0x9C, 10000}, {0xA5, 11000},
      {0xA6, 11000}, {0xD2, 22000},  {0xD4, 23000},   {0xE2, 33000}, {0xE9, 43000},
      {0xF0, 63000}, {0xF6, 100000}, {0xFF, 1000000},
  };
  for (auto c : cases) {
    SCOPED_TRACE(static_cast<int>(c.timeConstant));
    EXPECT_EQ(voxlint::sampleRateFor(c.timeConstant), c.rate);
  }
}

// Walks `file` from an in-memory descriptor and returns what the checker printed.
struct Walk {
  std::string out;
  int status;
};

Walk walkInMemory(const std::string& file) {
  int fd = memfd_create("voice", 0);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
  lseek(fd, 0, SEEK_SET);
  fixtures::CapturedOutput output;
  voxlint::setOutput(output.stream());
  voxlint::resetChecker();
  int status = voxlint::walkVoiceFile(static_cast<std::uint16_t>(fd));
  voxlint::setOutput(stdout);  // before the text is read: the switch flushes the stream it leaves
  return Walk{output.text(), status};
}

class CheckerFaults : public ::testing::Test {
 protected:
  void TearDown() override { vox::setDosSeam({}); }
  // Makes the read numbered `failing` (from 1) fail with "access denied".
  static void failRead(int failing) {
    vox::setDosSeam({[failing, reads = 0](vox::DosOperation op, std::uint16_t,
                                          std::uint16_t) mutable -> std::optional<std::uint16_t> {
                       if (op == vox::DosOperation::Read && ++reads == failing)
                         return vox::dosError::accessDenied;
                       return std::nullopt;
                     },
                     {}});
  }
};

TEST_F(CheckerFaults, ReadErrorsEndTheWalkWithTheirMessage) {
  const std::string good = header();
  const std::string file = good + continueVoice(40000) + marker(3) + terminator();
  const std::string firstBlock = "Version   : 1.10\n\n0000:001A  Type = 02 09C40 Continue Voice Blk  ";
  struct Case {
    const char* name;
    std::string file;
    int failingRead;
    std::string out;
  } cases[] = {
      {"first read", file, 1, "Read file error.\n"},
      {"inside the samples", file, 2, firstBlock + "Read file error.\n\nBlk size too large.\n"},
      {"at a type byte", good + continueVoice(32768 - 30) + terminator(), 2,
       "Version   : 1.10\n\n0000:001A  Type = 02 07FE2 Continue Voice Blk  \n0000:8000  Read file error.\n"
       "End of file without block type 0.\n"},
      {"passing over to a far first block", header(40000) + std::string(40000 - 26, '\0') + terminator(), 2,
       "Version   : 1.10\nRead file error.\n"},
      // A rejected header ends the run: nothing more is read, so no later read can fail.
      {"after a wrong check word",
       headerWithCheck(0x010A, 0).replace(vox::headerField::dataOffset, 2, le16(40000)) +
           std::string(40000 - 26, '\0') + terminator(),
       2, "Invalid Voice file ID.\n"},
      {"after a file too small", header(40000), 2, "File size too small.\nVersion   : 1.10\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    failRead(c.failingRead);
    Walk walk = walkInMemory(c.file);
    EXPECT_EQ(walk.out, c.out);
    EXPECT_EQ(walk.status, vox::exitStatus::reported);
  }
}

TEST(CheckerReset, EachWalkStartsFromProgramStart) {
  // Each walk must see the state of program start, whatever the walk before it left behind:
  // an open loop, indented labels, a buffer full of bytes, a finished walk.
  struct Case {
    const char* name;
    std::string file;
    std::string out;
  } cases[] = {
      {"loop left open", header() + repeatBegin(2) + marker(1) + terminator() + "x",
       "Version   : 1.10\n\n0000:001A  Type = 06 00002 Repeat Begin        Repeat for=2    "
       "\n0000:0020  Type = 04 00002   Marker Blk        MARKER=0001"
       "\n0000:0026  Type = 00         Terminator Blk    Not EOF\n"},
      {"loop in a fresh walk", header() + repeatBegin(1) + marker(5) + repeatEnd() + terminator(),
       "Version   : 1.10\n\n0000:001A  Type = 06 00002 Repeat Begin        Repeat for=1    "
       "\n0000:0020  Type = 04 00002   Marker Blk        MARKER=0005"
       "\n0000:0026  Type = 07 00000 Repeat End          "
       "\n0000:002A  Type = 00       Terminator Blk      \n"},
      {"header cut before its check word", header().substr(0, 24),
       "File size too small.\nInvalid Voice file ID.\n"},
  };
  for (int round = 0; round < 2; ++round) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(walkInMemory(c.file).out, c.out);
    }
  }
}

}  // namespace
