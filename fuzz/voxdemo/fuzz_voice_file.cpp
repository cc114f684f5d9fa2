// The sample program's load and save on random files: sizes from 0 to past the 131072-byte
// buffer, any dataOffset and first block length, read and write faults through the file
// layer's seam. Each loaded file is then played, by the scripted driver or by the real block
// player behind the native driver, and a recording (the scripted driver's) or the loaded
// buffer is saved. Judged:
//   - the load reads the file in chunks of 32768 bytes, at most four, into the buffer's start,
//     and nothing else of the buffer changes (but the terminator put at a first block that
//     lies behind the loaded bytes); it succeeds exactly when no read failed;
//   - playback starts at the buffer plus dataOffset and ends, and neither the program nor the
//     driver touches memory outside its two DOS blocks and its data segment (the rest of the
//     1 MiB is poisoned for AddressSanitizer while they run);
//   - the saved file is the buffer's first dataOffset + 4 + blockLength + 1 bytes, never more
//     than the buffer holds; "Error in write file." comes exactly when the length runs past the
//     buffer or a write failed or fell short;
//   - every text shown is one of the program's own messages.
//
// Input: ten control bytes, then the file. Byte 0 asks for the header template at the start,
// bytes 1-2 as dataOffset, bytes 3-5 as the first block's length, the file grown past the
// buffer (to the size byte 6 gives), the native driver, a read fault (at the read byte 7
// bits 0-1 give), a write fault (bits 2-3), and a recording to save; bytes 8-9 are the
// recording's length.
#include <fcntl.h>
#include <sanitizer/asan_interface.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/dos_file.h"
#include "common/voice_format.h"
#include "fuzz/finding.h"
#include "fuzz/work_directory.h"
#include "host/bios_keyboard.h"
#include "host/bios_video.h"
#include "host/console.h"
#include "host/far_call.h"
#include "host/host_clock.h"
#include "host/key_codes.h"
#include "host/power_on.h"
#include "host/real_memory.h"
#include "pcmaudio/audio_device.h"
#include "pcmaudio/native_driver.h"
#include "tests/voxdemo/scripted_driver_support.h"
#include "voxdemo/driver_interface.h"
#include "voxdemo/services.h"
#include "voxdemo/voice_buffer.h"

namespace fs = std::filesystem;

namespace {

using fuzzing::check;
using fuzzing::fail;

constexpr std::uint32_t bufferBytes = voxdemo::voiceBufferBytes;
constexpr std::uint16_t chunk = 0x8000;
constexpr std::uint8_t untouched = 0xA5;  // what the buffer holds before a load

struct Control {
  bool header, setDataOffset, setBlockLength, grow, nativeDriver, readFault, writeFault, record;
  std::uint16_t dataOffset;
  std::uint32_t blockLength;
  std::size_t grownSize;
  int faultyRead, faultyWrite;
  std::uint32_t recordedSamples;

  static Control from(const std::uint8_t* c) {
    Control k{};
    k.header = c[0] & 1;
    k.setDataOffset = c[0] & 2;
    k.setBlockLength = c[0] & 4;
    k.grow = c[0] & 8;
    k.nativeDriver = c[0] & 16;
    k.readFault = c[0] & 32;
    k.writeFault = c[0] & 64;
    k.record = c[0] & 128;
    k.dataOffset = vox::readLe16(c + 1);
    k.blockLength = vox::readLe24(c + 3);
    k.grownSize = bufferBytes - 1024 + std::size_t{c[6]} * 8;  // 130048 to 132088 bytes
    k.faultyRead = 1 + (c[7] & 3);
    k.faultyWrite = 1 + ((c[7] >> 2) & 3);
    k.recordedSamples = (std::uint32_t{c[8]} << 9) | c[9];
    return k;
  }
};

std::vector<std::uint8_t> makeFile(const Control& k, const std::uint8_t* bytes, std::size_t size) {
  std::vector<std::uint8_t> file(bytes, bytes + size);
  if (k.grow && !file.empty()) {
    // Past the buffer: the bytes given, over and over.
    for (std::size_t i = size; i < k.grownSize; ++i) file.push_back(file[i % size]);
  }
  if (k.header) {
    if (file.size() < vox::headerSize) file.resize(vox::headerSize);
    std::copy(vox::headerTemplate.begin(), vox::headerTemplate.end(), file.begin());
  }
  if (k.setDataOffset && file.size() >= 22) vox::writeLe16(file.data() + 20, k.dataOffset);
  if (k.setBlockLength && file.size() >= 22) {
    const std::size_t head = vox::readLe16(file.data() + 20);
    if (head + 4 <= file.size()) vox::writeLe24(file.data() + head + 1, k.blockLength);
  }
  return file;
}

// Keys for the messages that wait: every wait gets Enter.
class Keys : public host::KeySource {
 public:
  int waits = 0;
  bool supply(bool wait) override {
    if (wait) {
      ++waits;
      host::pushKey(host::keyCode::enter);
    }
    return true;
  }
};

// Memory outside the program's own (its data segment and its two blocks) may not be touched.
struct Fence {
  std::vector<std::pair<std::uint32_t, std::uint32_t>> poisoned;
  void raise(std::initializer_list<host::FarPtr> blocks, std::initializer_list<std::uint32_t> sizes) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> open;
    auto size = sizes.begin();
    for (host::FarPtr b : blocks) open.push_back({b.linear(), b.linear() + *size++});
    std::sort(open.begin(), open.end());
    std::uint32_t from = std::uint32_t{host::arenaFirstSegment} << 4;
    for (auto [first, end] : open) {
      if (first > from) poisoned.push_back({from, first});
      from = std::max(from, end);
    }
    poisoned.push_back({from, host::memorySize});
    for (auto [first, end] : poisoned)
      ASAN_POISON_MEMORY_REGION(host::hostPointer({0, 0}, 1) + first, end - first);
  }
  void lower() {
    for (auto [first, end] : poisoned)
      ASAN_UNPOISON_MEMORY_REGION(host::hostPointer({0, 0}, 1) + first, end - first);
    poisoned.clear();
  }
};

std::string runDirectory;

std::vector<std::uint8_t> bufferBytesNow() {
  const std::uint8_t* at = host::hostPointer(voxdemo::voiceBuffer, bufferBytes);
  return std::vector<std::uint8_t>(at, at + bufferBytes);
}

std::string readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  runDirectory = fuzzing::makeWorkDirectory("fuzz_voice_file");
  fs::current_path(runDirectory);
  std::ofstream("PCMAUDIO.DRV", std::ios::binary) << std::string("\xCB\x90\x90", 3) + "PCMAUDIO" +
                                                         std::string(1, '\0') + "Fuzz Driver" +
                                                         std::string(1, '\0');
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 10) return 0;
  const Control k = Control::from(data);
  const std::vector<std::uint8_t> file = makeFile(k, data + 10, size - 10);
  std::ofstream("IN.VOC", std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  ::unlink("OUT.VOC");

  static host::ManualClock clock;
  host::powerOn();
  host::setClock(&clock);
  voxdemo::resetDriverInterface();
  voxdemo::resetVoiceBuffer();
  voxdemo::setDriverFallbackDirectory(std::string{});
  Keys keys;
  host::setKeySource(&keys);

  // The driver: the scripted one, or the native one on a hand-pumped output at a low rate.
  std::optional<voxtest::ScriptedDriver> scripted;
  pcmaudio::ManualAudioDevice* device = nullptr;
  std::unique_ptr<pcmaudio::NativeDriver> native;
  if (k.nativeDriver) {
    auto owned =
        std::make_unique<pcmaudio::ManualAudioDevice>(pcmaudio::ManualAudioDevice::Options{true, 8000, true});
    device = owned.get();
    native = std::make_unique<pcmaudio::NativeDriver>(std::move(owned));
    host::bindFarCallHandler("PCMAUDIO", [&](host::CpuRegisters& regs) { native->call(regs); });
  } else {
    scripted.emplace();
    scripted->setRecordedSamples(std::vector<std::uint8_t>(k.recordedSamples, 0x77));
  }
  check(voxdemo::loadDriver() == 1, "the driver did not load");
  voxdemo::voiceBuffer = voxdemo::allocateParagraphs(bufferBytes / 16);
  check(!voxdemo::voiceBuffer.isNull(), "no buffer");
  check(voxdemo::driverInitialise() == 0, "the driver did not start");
  voxdemo::driverSetStatusAddress(voxdemo::statusWordAddress);
  std::fill_n(host::hostPointer(voxdemo::voiceBuffer, bufferBytes), bufferBytes, untouched);
  // From here on, every text is the load's or the save's.
  std::vector<std::string> texts;
  host::setConsoleSink([&](host::ConsoleRoute, std::string_view text) { texts.emplace_back(text); });

  // The file layer's calls, and a fault where the control asks for one.
  std::vector<vox::DosCallRecord> reads, writes;
  int readCalls = 0, writeCalls = 0;
  vox::DosSeam seam;
  seam.fault = [&](vox::DosOperation op, std::uint16_t, std::uint16_t) -> std::optional<std::uint16_t> {
    if (op == vox::DosOperation::Read && ++readCalls == k.faultyRead && k.readFault)
      return vox::dosError::generalFailure;
    if (op == vox::DosOperation::Write && ++writeCalls == k.faultyWrite && k.writeFault)
      return vox::dosError::accessDenied;
    return std::nullopt;
  };
  seam.observe = [&](const vox::DosCallRecord& r) {
    if (r.operation == vox::DosOperation::Read) reads.push_back(r);
    if (r.operation == vox::DosOperation::Write) writes.push_back(r);
  };
  vox::setDosSeam(seam);

  Fence fence;
  fence.raise({voxdemo::driverImage, voxdemo::voiceBuffer}, {voxdemo::driverImageBytes, bufferBytes});

  std::snprintf(voxdemo::fileName, sizeof voxdemo::fileName, "IN.VOC");
  const std::uint16_t loaded = voxdemo::loadVoiceFile(voxdemo::voiceBuffer);

  fence.lower();
  const std::vector<std::uint8_t> after = bufferBytesNow();
  const bool readFailed = k.readFault && k.faultyRead <= static_cast<int>(reads.size()) &&
                          reads[static_cast<std::size_t>(k.faultyRead - 1)].failed;
  check(loaded == (readFailed ? 0 : 1), "the load's result does not go with its reads");
  const std::size_t expectedReads = std::min<std::size_t>(4, file.size() / chunk + 1);
  check(reads.size() == (readFailed ? static_cast<std::size_t>(k.faultyRead) : expectedReads),
        "the load made the wrong number of reads");
  for (const auto& r : reads) check(r.count == chunk, "a read not of 32768 bytes");
  const std::size_t inBuffer = std::min<std::size_t>(file.size(), bufferBytes);
  if (loaded) {
    const std::uint16_t dataOffset = vox::readLe16(after.data() + 20);
    check(voxdemo::voiceData == voxdemo::voiceBuffer.plus(dataOffset),
          "voiceData is not the buffer plus dataOffset");
    for (std::size_t i = 0; i < bufferBytes; ++i) {
      std::uint8_t expected = i < inBuffer ? file[i] : untouched;
      if (i == dataOffset && dataOffset >= inBuffer) expected = 0;  // no block behind the loaded bytes
      if (after[i] != expected) fail("the buffer is not the file's first bytes");
    }
    const bool wrongCheck =
        vox::readLe16(after.data() + 24) != vox::versionCheckWord(vox::readLe16(after.data() + 22));
    check(keys.waits == (wrongCheck ? 1 : 0),
          "the wrong-format message came when it should not, or not at all");

    // Playback from the first block, to its end.
    fence.raise({voxdemo::driverImage, voxdemo::voiceBuffer}, {voxdemo::driverImageBytes, bufferBytes});
    voxdemo::driverPlay(voxdemo::voiceData);
    if (native) {
      // Long or endless loops are asked to end, then stopped, as a user at Esc would.
      for (int pull = 0; voxdemo::statusWord() != 0 && pull < 300; ++pull) {
        if (pull == 100 && voxdemo::driverRequestEnd(1) != 0) voxdemo::driverStop();
        if (pull == 200) voxdemo::driverStop();
        device->pullOutput(1 + (pull * 977) % 4096);
      }
      check(voxdemo::statusWord() == 0, "playback did not end after the stop");
    } else {
      check(scripted->calls().back().esdi == voxdemo::voiceData, "playback did not start at the first block");
      while (voxdemo::statusWord() != 0) {
      }
    }
    fence.lower();
  }

  // A recording, or what the buffer holds, saved.
  if (k.record && scripted) {
    voxdemo::driverSetOutput(0);
    voxdemo::voiceData = voxdemo::copyHeaderTemplate(voxdemo::voiceBuffer);
    voxdemo::driverRecord(voxdemo::voiceData, bufferBytes - vox::headerSize, 11000);
    while (voxdemo::statusWord() != 0) {
    }
    voxdemo::driverSetOutput(1);
  }
  const std::vector<std::uint8_t> toSave = bufferBytesNow();
  const int waitsBefore = keys.waits;
  writeCalls = 0;
  writes.clear();
  std::snprintf(voxdemo::fileName, sizeof voxdemo::fileName, "OUT.VOC");
  fence.raise({voxdemo::driverImage, voxdemo::voiceBuffer}, {voxdemo::driverImageBytes, bufferBytes});
  voxdemo::saveVoiceFile(voxdemo::voiceBuffer);
  fence.lower();
  vox::setDosSeam({});

  const std::uint16_t dataOffset = vox::readLe16(toSave.data() + 20);
  // The first block's head is reached by a far pointer: its offset wraps within the segment.
  auto inSegment = [&](unsigned j) { return toSave[static_cast<std::uint16_t>(dataOffset + j)]; };
  const std::uint32_t length =
      dataOffset + 4u + vox::blockLength(inSegment(1), inSegment(2), inSegment(3)) + 1u;
  const std::uint32_t fits = std::min(length, bufferBytes);
  const std::string saved = readFile("OUT.VOC");
  check(saved.size() <= bufferBytes, "the saved file runs past the buffer");
  bool writeFailed = false;
  for (const auto& w : writes) writeFailed = writeFailed || w.failed || w.result != w.count;
  if (!writeFailed) {
    check(saved.size() == fits, "the saved file is not the header, the first block and the byte after it");
  } else {
    check(saved.size() < fits, "a failed write left the whole file");
  }
  check(std::equal(saved.begin(), saved.end(), toSave.begin(),
                   [](char a, std::uint8_t b) { return static_cast<std::uint8_t>(a) == b; }),
        "the saved bytes are not the buffer's");
  const bool complains = keys.waits > waitsBefore;
  check(complains == (writeFailed || length > bufferBytes),
        "\"Error in write file.\" does not go with the writes");

  static const std::set<std::string> messages = {"Loading...", "Open file error.", "Wrong voice file format",
                                                 "Error in creating file.", "Error in write file."};
  for (const auto& t : texts) {
    if (messages.count(t) == 0) {
      std::fprintf(stderr, "text \"%s\"\n", t.c_str());
      fail("a text that is not one of the program's messages");
    }
  }

  voxdemo::freeSegment(voxdemo::voiceBuffer.segment);
  voxdemo::freeSegment(voxdemo::driverImage.segment);
  host::bindFarCallHandler("PCMAUDIO", {});
  native.reset();
  scripted.reset();
  host::setConsoleSink({});
  host::setKeySource(nullptr);
  host::clearKeyboard();
  check(host::memoryFaults() == 0, "an access left the 1 MiB");
  return 0;
}
