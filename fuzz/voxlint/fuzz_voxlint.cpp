// Walks each input as a voice file and judges what the walk printed. The file reaches the
// checker through an in-memory file (memfd), so the walk runs through the same DOS file layer
// as the program; read faults are injected through that layer's seam.
//
// Input: one control byte, then the file. The control byte picks a read call to fail (bits 0
// to 2; 0 for none) and the DOS error it fails with (bit 3).
//
// The judge follows the walk through the file and the reads that the seam saw, and checks that
// every line has one of the checker's forms with the values the file holds, that the block
// offsets rise and stay within the file, that the walk ends in exactly one way (a terminator
// line or a finding that ends it), and that the exit status is 0 exactly when the walk ended
// at a terminator that is the last byte and nothing was reported.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/dos_file.h"
#include "common/program.h"
#include "common/voice_format.h"
#include "tests/data/captured_output.h"
#include "voxlint/checker.h"

namespace {

int voiceFile() {
  static const int fd = [] {
    int created = memfd_create("voice", 0);
    if (created < 0) std::abort();
    return created;
  }();
  return fd;
}

struct ReadRecord {
  std::uint16_t count;  // asked for
  std::uint16_t result;
  bool failed;
};

const std::uint8_t* fileBytes = nullptr;
std::size_t fileSize = 0;
std::string output;
std::vector<ReadRecord> reads;

[[noreturn]] void fail(const char* what, std::size_t at) {
  std::fprintf(stderr, "fuzz_voxlint: %s at output byte %zu of %zu\n--- output:\n%s\n--- end\n", what, at,
               output.size(), output.c_str());
  for (const auto& r : reads)
    std::fprintf(stderr, "read %u -> %u%s\n", r.count, r.result, r.failed ? " (failed)" : "");
  std::abort();
}

// The walk as the output and the seam show it.
class Judge {
 public:
  // Returns the exit status that the walk must have given.
  int judge() {
    judgeHeader();
    if (!ended_) judgeBlocks();
    if (at_ != output.size()) fail("output goes on after the walk ended", at_);
    if (endings_ != 1) fail("the walk did not end in exactly one way", at_);
    if (nextRead_ != reads.size()) fail("the checker read more than the walk needed", at_);
    return cleanEnd_ && !reported_ ? vox::exitStatus::clean : vox::exitStatus::reported;
  }

 private:
  void expect(std::string_view text) {
    if (output.compare(at_, text.size(), text) != 0) {
      std::string what = "expected \"" + std::string(text) + "\"";
      fail(what.c_str(), at_);
    }
    at_ += text.size();
  }
  bool maybe(std::string_view text) {
    if (output.compare(at_, text.size(), text) != 0) return false;
    at_ += text.size();
    return true;
  }
  void expectf(const char* format, auto... values) {
    char text[64];
    std::snprintf(text, sizeof text, format, values...);
    expect(text);
  }
  std::uint32_t hexNumber(int digits) {
    std::uint32_t value = 0;
    for (int i = 0; i < digits; ++i) {
      char c = at_ < output.size() ? output[at_] : '\0';
      int d = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) fail("expected an uppercase hexadecimal digit", at_);
      value = value * 16 + static_cast<std::uint32_t>(d);
      ++at_;
    }
    return value;
  }
  void ending(bool finding) {
    ++endings_;
    if (finding) reported_ = true;
    ended_ = true;
  }

  // One fill of the reader: the next read that the seam saw. Each delivers a whole chunk, or
  // what is left of the file; a failed one prints its message where the walk met it.
  void fill() {
    if (nextRead_ == reads.size()) fail("the walk needed a read that the checker did not make", at_);
    const ReadRecord& r = reads[nextRead_++];
    if (r.count != 32768) fail("a read not of 32768 bytes", at_);
    if (r.failed) {
      expect("Read file error.\n");
      reported_ = true;
      readEnded_ = true;
      return;
    }
    std::size_t rest = fileSize - delivered_;
    if (r.result != (rest < 32768 ? rest : 32768)) fail("a read delivered the wrong count", at_);
    if (r.result == 0) readEnded_ = true;
    delivered_ += r.result;
  }
  // The walk reads the byte at `pos` (its next one); false when the file has ended for it.
  bool need(std::uint64_t pos) {
    while (!readEnded_ && pos >= delivered_) fill();
    return !readEnded_;
  }
  std::uint8_t byteAt(std::uint64_t pos) { return need(pos) ? fileBytes[pos] : 0; }
  std::uint16_t wordAt(std::uint64_t pos) {
    std::uint8_t low = byteAt(pos);
    return static_cast<std::uint16_t>(low | (byteAt(pos + 1) << 8));
  }
  // The walk passes over `count` bytes from `pos`; false (after the message) when the file
  // ends first.
  bool skip(std::uint64_t pos, std::uint64_t count) {
    while (!readEnded_ && pos + count > delivered_) fill();
    if (!readEnded_) return true;
    expect("\nBlk size too large.\n");
    ending(true);
    return false;
  }

  static std::uint32_t rateShown(std::uint8_t t) {
    std::uint32_t rate = 1000000u / (256u - t);
    return (rate + 500) / 1000 * 1000;
  }

  void judgeHeader() {
    fill();
    if (readEnded_) {  // an empty file, or a failed first read
      ending(true);
      return;
    }
    std::uint8_t head[vox::headerSize] = {};
    std::memcpy(head, fileBytes, delivered_ < sizeof head ? delivered_ : sizeof head);
    const bool small = delivered_ < vox::headerSize + 1;
    if (small) expect("File size too small.\n");
    const std::uint16_t dataOffset = vox::readLe16(head + vox::headerField::dataOffset);
    const std::uint16_t version = vox::readLe16(head + vox::headerField::version);
    if (vox::readLe16(head + vox::headerField::check) != vox::versionCheckWord(version)) {
      expect("Invalid Voice file ID.\n");
      ending(true);
      return;
    }
    expectf("Version   : %d.%02d\n", version >> 8, version & 0xFF);
    if (small) {
      ending(true);
      return;
    }
    // Whole chunks up to the first block are passed over; a file that ends before it is
    // met at the first type byte.
    while (dataOffset > delivered_ && !readEnded_) {
      const ReadRecord* r = nextRead_ < reads.size() ? &reads[nextRead_] : nullptr;
      fill();
      if (r != nullptr && r->failed) {
        ending(true);
        return;
      }
      if (readEnded_) {
        readEnded_ = false;  // the quiet pass does not end the walk by itself
        break;
      }
    }
    offset_ = dataOffset;
  }

  void label(std::string_view text, bool outer = false) {
    if (inRepeat_ && !outer) {
      expectf("  %-18.*s", static_cast<int>(text.size()), text.data());
    } else {
      expectf("%-20.*s", static_cast<int>(text.size()), text.data());
    }
  }

  void judgeBlocks() {
    bool first = true;
    std::uint64_t previous = 0;
    while (!ended_) {
      const std::uint64_t o = offset_;
      expect("\n");
      const std::uint32_t shown = hexNumber(4) << 16;
      expect(":");
      if ((shown | hexNumber(4)) != o) fail("a block offset that is not where the block starts", at_);
      if (!first && o <= previous) fail("block offsets do not rise", at_);
      // Only the first block, at the header's data offset, may lie past the end, and then the
      // walk ends there.
      if (o > fileSize && !first) fail("a block offset past the end of the file", at_);
      first = false;
      previous = o;
      expect("  ");
      const std::uint8_t type = byteAt(o);
      if (readEnded_) {
        expect("End of file without block type 0.\n");
        ending(true);
        return;
      }
      std::uint32_t length = 0;
      if (type != 0) {
        std::uint8_t b0 = byteAt(o + 1), b1 = byteAt(o + 2), b2 = byteAt(o + 3);
        length = vox::blockLength(b0, b1, b2);
        expectf("Type = %02X %05X ", type, length);
      } else {
        expectf("Type = %02X       ", type);
      }
      const std::uint64_t body = o + 4;
      switch (type) {
        case 0:
          label("Terminator Blk");
          byteAt(o + 1);
          if (!readEnded_) {
            expect("Not EOF");
            reported_ = true;
          } else {
            cleanEnd_ = !reported_;
          }
          expect("\n");
          ending(false);
          return;
        case 1: {
          label("New Voice Blk");
          expect("SR=");
          std::uint8_t t = byteAt(body);
          expectf("%-5u", rateShown(t));
          expect("  PACK=");
          expectf("%u", byteAt(body + 1));
          if (readEnded_) break;
          if (!skip(body + 2, static_cast<std::uint32_t>(length - 2))) return;
          offset_ = body + 2 + static_cast<std::uint32_t>(length - 2);
          break;
        }
        case 2:
          label("Continue Voice Blk");
          if (!readEnded_ && !skip(body, length)) return;
          offset_ = body + length;
          break;
        case 3: {
          label("Silence Blk");
          std::uint16_t silenceLength = wordAt(body);
          std::uint32_t rate = rateShown(byteAt(body + 2));
          expectf("%1.2f sec", static_cast<double>(silenceLength) / rate);
          offset_ = body + 3;
          break;
        }
        case 4:
          label("Marker Blk");
          expect("MARKER=");
          expectf("%04X", wordAt(body));
          offset_ = body + 2;
          break;
        case 5: {
          label("ASCII Blk");
          std::uint64_t i = body;
          for (std::uint8_t c; (c = byteAt(i)), !readEnded_ && c != 0; ++i) {
            if (at_ >= output.size() || static_cast<std::uint8_t>(output[at_]) != c)
              fail("the text is not the block's bytes", at_);
            ++at_;
          }
          if (readEnded_) {
            expect("Unexpected end of file.\n");
            ending(true);
            return;
          }
          offset_ = i + 1;
          break;
        }
        case 6: {
          label("Repeat Begin");
          std::uint16_t count = wordAt(body);
          if (count == vox::endlessRepeat) {
            expect("Repeat non-stop");
          } else {
            expectf("Repeat for=%-5u", count);
          }
          if (inRepeat_) {
            expect("*** Nested Loop ***");
            reported_ = true;
          }
          inRepeat_ = true;
          offset_ = body + 2;
          break;
        }
        case 7:
          label("Repeat End", true);
          if (inRepeat_) {
            inRepeat_ = false;
          } else {
            expect("*** Without Repeat Begin ***");
            reported_ = true;
          }
          offset_ = body;
          break;
        default:
          expect("Unknown block type.\n");
          ending(true);
          return;
      }
      // The file ended inside the block's head or fields: the walk ends with the values of
      // no meaning printed and no message of its own (a read error has printed its own).
      if (readEnded_) ending(true);
    }
  }

  std::size_t at_ = 0;
  std::size_t nextRead_ = 0;
  std::uint64_t delivered_ = 0;
  bool readEnded_ = false;
  std::uint64_t offset_ = 0;
  bool inRepeat_ = false;
  bool ended_ = false;
  int endings_ = 0;
  bool reported_ = false;
  bool cleanEnd_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  fileBytes = data + 1;
  fileSize = size - 1;
  int fd = voiceFile();
  if (ftruncate(fd, 0) != 0 || pwrite(fd, fileBytes, fileSize, 0) != static_cast<ssize_t>(fileSize))
    std::abort();
  // The walk closes its handle; the in-memory file itself stays for the next input.
  int handle = dup(fd);
  if (handle < 0 || lseek(handle, 0, SEEK_SET) != 0) std::abort();

  const int failingRead = control & 7;
  const std::uint16_t error = control & 8 ? vox::dosError::accessDenied : vox::dosError::generalFailure;
  reads.clear();
  int readCalls = 0;
  bool closed = false;
  vox::DosSeam seam;
  seam.fault = [&](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
    if (op != vox::DosOperation::Read) return std::nullopt;
    ++readCalls;
    if (readCalls == failingRead) return error;
    return std::nullopt;
  };
  seam.observe = [&](const vox::DosCallRecord& r) {
    if (r.operation == vox::DosOperation::Read) reads.push_back({r.count, r.result, r.failed});
    if (r.operation == vox::DosOperation::Close && r.handle == handle) closed = true;
  };
  vox::setDosSeam(std::move(seam));

  fixtures::CapturedOutput captured;
  voxlint::setOutput(captured.stream());
  voxlint::resetChecker();
  const int status = voxlint::walkVoiceFile(static_cast<std::uint16_t>(handle));
  voxlint::setOutput(stdout);
  output = captured.text();
  vox::setDosSeam({});

  if (!closed) fail("the walk left its file open", 0);
  const int expected = Judge().judge();
  if (status != expected) {
    char what[64];
    std::snprintf(what, sizeof what, "exit status %d where the walk gives %d", status, expected);
    fail(what, output.size());
  }
  return 0;
}
