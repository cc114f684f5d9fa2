#include "voxmake/maker.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/program.h"
#include "common/voice_format.h"
#include "tools/interrupt.h"
#include "tools/levels.h"
#include "tools/mapped_file.h"
#include "tools/messages.h"
#include "tools/output_file.h"
#include "voxmake/audio_input.h"
#include "voxmake/conversion.h"
#include "voxmake/options.h"
#include "voxmake/voice_source.h"
#include "voxmake/voice_writer.h"

namespace voxmake {

namespace {

constexpr const char* programName = "voxmake";
// The identification text that --id-from copies: the header's magic without its 1Ah.
constexpr std::size_t idBytes = 19;

class Run {
 public:
  explicit Run(const Options& options) : options_(options) {}
  int make();

 private:
  void say(const std::string& file, const std::string& what) const {
    tools::say(programName, file, what);
  }
  void warn(const std::string& file, const std::string& what) {
    say(file, what);
    warned_ = true;
  }
  bool readIdentification(VoicePlan& plan);
  bool openSource();
  bool pickRate(std::uint8_t& timeConstant);
  bool gatherPoints();
  bool checkCuesAndLoops();
  void placeMarkers(double scale, std::uint64_t length, VoicePlan& plan);
  void placeLoops(double scale, std::uint64_t length, VoicePlan& plan);
  std::optional<double> gain();
  // Made before the work, so that an output that cannot be made is found before it.
  bool createOutput(tools::OutputFile& output);
  bool toStandardOutput() const { return options_.output == "-"; }
  // The output named is what standard output is (-o /dev/stdout): the rate line goes elsewhere.
  bool outputIsStandardOutput() const {
    struct stat out {};
    return fstat(STDOUT_FILENO, &out) == 0 && tools::isFile(options_.output, out.st_dev, out.st_ino);
  }
  // Reads, converts and writes the sound, block by block.
  bool write(tools::OutputFile& output, const VoicePlan& plan, double rate, double gain);

  const Options& options_;
  bool warned_ = false;
  std::string inputPath_;  // what is opened: the input, or the copy of standard input
  std::unique_ptr<Source> source_;
  double inputRateHz_ = 0;  // the source's rate, or the time constant's rate it rounds to
  bool rateTaken_ = false;  // the input's whole-hertz rate taken as a time constant's
  // The cue points and loops made into markers and repeat loops, each named for messages.
  std::vector<std::pair<CuePoint, std::string>> cues_;
  std::vector<std::pair<SampleLoop, std::string>> loops_;
};

// Standard input copied into a file of its own that has no name, so that it can be
// read as a file is: judged by its header, read twice, mapped.
class StreamCopy {
 public:
  ~StreamCopy() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool make(int from, std::string& error) {
    const char* folder = std::getenv("TMPDIR");
    std::string name = std::string(folder != nullptr && *folder != '\0' ? folder : "/tmp") + "/voxmake.XXXXXX";
    fd_ = mkstemp(name.data());
    if (fd_ < 0) {
      error = std::string("cannot make a file to hold the input: ") + std::strerror(errno);
      return false;
    }
    unlink(name.c_str());
    std::vector<char> buffer(1 << 16);
    for (;;) {
      const ssize_t got = ::read(from, buffer.data(), buffer.size());
      if (got == 0) break;
      if (got < 0) {
        if (errno == EINTR) continue;
        error = std::string("cannot read it: ") + std::strerror(errno);
        return false;
      }
      for (ssize_t at = 0; at < got;) {
        const ssize_t put = ::write(fd_, buffer.data() + at, static_cast<std::size_t>(got - at));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          error = std::string("cannot hold it: ") + std::strerror(errno);
          return false;
        }
        at += put;
      }
    }
    return true;
  }
  // A name that opens the copy afresh, at its start.
  std::string path() const { return "/dev/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// Rounds to two decimals before looking for ".00", so 22050 and 22050.001 both show as "22050 Hz",
// while 11111.11 keeps its decimals.
std::string hertz(double rate) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", rate);
  std::string shown = text;
  // Whole rates without their ".00".
  if (shown.size() > 3 && shown.compare(shown.size() - 3, 3, ".00") == 0) shown.resize(shown.size() - 3);
  return shown + " Hz";
}

// A position at the input's rate as a sample at the voice's rate, as the resampling step places
// it, never past the end.
std::uint64_t scaled(std::uint64_t sample, double scale, std::uint64_t length) {
  // llround takes halves upwards here: sample 101 at scale 0.5 is 50.5 and becomes 51, or 50 when
  // length is 50. The limit also catches positions beyond the sound of an input that ended early,
  // since those were checked against the announced frame count.
  return std::min<std::uint64_t>(length, static_cast<std::uint64_t>(std::llround(sample * scale)));
}

// A cue's label read as a marker value: a number from 1 to 65535, else none (0).
std::uint16_t labelValue(const std::string& label) {
  // Five digits at most keep stol far from overflow. "007" gives 7; "0" and "99999" pass this test
  // and the digit test but fail the range below, so they count as no label.
  if (label.empty() || label.size() > 5) return 0;
  if (!std::all_of(label.begin(), label.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  const long value = std::stol(label);
  return value >= 1 && value <= 0xFFFF ? static_cast<std::uint16_t>(value) : 0;
}

bool Run::readIdentification(VoicePlan& plan) {
  if (options_.idFrom.empty()) return true;
  std::ifstream file(options_.idFrom, std::ios::binary);
  if (!file) {
    const auto judged = tools::isReadableRegularFile(options_.idFrom);
    say(options_.idFrom, "cannot open the file to copy the identification text from" +
                             (judged ? std::string() : ": " + judged.error()));
    return false;
  }
  if (!isVoiceFile(options_.idFrom)) {
    say(options_.idFrom,
        "is not a voice file (no header whose check word belongs to its version); nothing was written");
    return false;
  }
  char id[idBytes];
  file.read(id, idBytes);
  std::copy(id, id + idBytes, plan.header.begin());
  return true;
}

bool Run::openSource() {
  if (isVoiceFile(inputPath_)) {
    auto voice = std::make_unique<VoiceSource>();
    if (auto opened = voice->open(inputPath_); !opened) {
      say(options_.input, "cannot read it as a voice file: " + opened.error());
      return false;
    }
    source_ = std::move(voice);
  } else if (const std::string fault = voiceHeaderFault(inputPath_); !fault.empty()) {
    // Laid out as a voice file but none: what is wrong with it, not that no audio format fits.
    say(options_.input, "cannot read it as a voice file: " + fault);
    return false;
  } else {
    auto audio = std::make_unique<AudioInput>();
    if (auto opened = audio->open(inputPath_); !opened) {
      say(options_.input, "cannot read it as audio: " + opened.error());
      return false;
    }
    source_ = std::move(audio);
  }
  for (const auto& finding : source_->findings()) warn(options_.input, finding);
  return true;
}

bool Run::pickRate(std::uint8_t& timeConstant) {
  // A file that holds whole hertz cannot hold most time constants' rates: one that rounds to
  // such a rate is taken as that rate, so that a rendered voice file comes back unresampled.
  inputRateHz_ = source_->rateHz();
  if (!source_->rateExact() && inputRateHz_ == std::floor(inputRateHz_)) {
    if (auto own = vox::timeConstantOfNearestRate(inputRateHz_);
        own && std::llround(vox::timeConstantRateHz(*own)) == std::llround(inputRateHz_) &&
        vox::timeConstantRateHz(*own) != inputRateHz_) {
      inputRateHz_ = vox::timeConstantRateHz(*own);
      rateTaken_ = true;
    }
  }
  const double asked = options_.rateHz.value_or(inputRateHz_);
  const auto nearest = vox::timeConstantOfNearestRate(asked);
  if (!nearest) {
    say(options_.input,
        hertz(asked) + (options_.rateHz ? "" : " (the input's rate)") +
            " is outside the rates a time constant codes (3906 to 1000000 Hz); nothing was written");
    return false;
  }
  timeConstant = *nearest;
  if (aboveMadeFor(options_.format, timeConstant)) {
    const PackInfo& pack = packInfo(options_.format);
    const std::string what = hertz(vox::timeConstantRateHz(timeConstant)) + " is above the " +
                             hertz(pack.madeForHz) + " that the card's " + std::string(pack.description) +
                             " was made for";
    if (options_.strict) {
      say(options_.output, what + "; nothing was written (--strict)");
      return false;
    }
    warn(options_.output, what);
  }
  return true;
}

// A place the command line gives as a sample of the input.
std::uint64_t sampleAt(const Position& position, double rateHz) {
  return position.samples ? static_cast<std::uint64_t>(position.value)
                          : static_cast<std::uint64_t>(std::llround(position.value * rateHz));
}

bool Run::gatherPoints() {
  if (options_.inputMarkers) {
    for (std::size_t i = 0; i < source_->cues().size(); ++i)
      cues_.push_back({source_->cues()[i], "cue point " + std::to_string(i + 1)});
  }
  for (const auto& marker : options_.markers) {
    cues_.push_back({CuePoint{sampleAt(marker.at, inputRateHz_), std::to_string(marker.value)},
                     "--marker " + marker.text});
  }
  if (options_.inputLoops) {
    for (std::size_t i = 0; i < source_->loops().size(); ++i)
      loops_.push_back({source_->loops()[i], "loop " + std::to_string(i + 1)});
  }
  for (const auto& loop : options_.loops) {
    const std::uint64_t end = sampleAt(loop.end, inputRateHz_);
    loops_.push_back({SampleLoop{sampleAt(loop.start, inputRateHz_), end, end, loop.passes, true},
                      "--loop " + loop.text});
  }
  return checkCuesAndLoops();
}

bool Run::checkCuesAndLoops() {
  const std::uint64_t frames = source_->frames();
  for (const auto& [cue, name] : cues_) {
    if (cue.sample > frames) {
      say(options_.input, name + " at sample " + std::to_string(cue.sample) + " is past the end (" +
                              std::to_string(frames) + " samples); nothing was written");
      return false;
    }
  }
  for (auto& [loop, name] : loops_) {
    const std::string named =
        name + " (samples " + std::to_string(loop.start) + " to " + std::to_string(loop.shownEnd) + ")";
    // Some writers give the frame count as the end, one past the last frame.
    if (loop.end == frames + 1 && loop.shownEnd == frames && loop.start < frames) {
      warn(options_.input, named + " ends at the frame count, past the last frame; taken as ending there");
      loop.end = frames;
    }
    if (loop.end > frames) {
      say(options_.input,
          named + " runs past the end (" + std::to_string(frames) + " samples); nothing was written");
      return false;
    }
    if (loop.start >= loop.end) {
      say(options_.input, named + " holds no sample; nothing was written");
      return false;
    }
  }
  return true;
}

void Run::placeMarkers(double scale, std::uint64_t length, VoicePlan& plan) {
  for (std::size_t i = 0; i < cues_.size(); ++i) {
    const auto& cue = cues_[i].first;
    const std::uint16_t labelled = labelValue(cue.label);
    // Unlabelled, a cue is numbered by its place among the cues, from 1.
    const auto value =
        labelled != 0 ? labelled : static_cast<std::uint16_t>(std::min<std::size_t>(i + 1, 0xFFFF));
    plan.markers.push_back({scaled(cue.sample, scale, length), value});
  }
  std::stable_sort(plan.markers.begin(), plan.markers.end(),
                   [](const Marker& a, const Marker& b) { return a.sample < b.sample; });
}

void Run::placeLoops(double scale, std::uint64_t length, VoicePlan& plan) {
  std::vector<std::pair<SampleLoop, std::string>> loops = loops_;
  std::stable_sort(loops.begin(), loops.end(),
                   [](const auto& a, const auto& b) { return a.first.start < b.first.start; });
  for (const auto& [loop, named] : loops) {
    RepeatLoop repeat{scaled(loop.start, scale, length), scaled(loop.end, scale, length), vox::endlessRepeat};
    if (repeat.start >= repeat.end) {
      warn(options_.input, named + " is shorter than a sample at the voice's rate; it was left out");
      continue;
    }
    // Repeat loops do not nest: one that overlaps the loop before it is left out.
    if (!plan.loops.empty() && repeat.start < plan.loops.back().end) {
      warn(options_.input, named + " overlaps the loop before it; it was left out");
      continue;
    }
    if (!loop.forward) warn(options_.input, named + " is not a forward loop; it plays forward");
    // A play count of N is N passes: the repeat count is the passes after the first, and
    // FFFFh would be endless.
    if (loop.playCount > 0xFFFF) {
      warn(options_.input, named + " plays " + std::to_string(loop.playCount) +
                               " times, more than a repeat count holds; it plays 65535 times");
    }
    if (loop.playCount > 0)
      repeat.repeatCount = static_cast<std::uint16_t>(std::min<std::uint32_t>(loop.playCount, 0xFFFF) - 1);
    plan.loops.push_back(repeat);
  }
}

std::optional<double> Run::gain() {
  double factor = tools::gainFactor(options_.gainDb);
  if (options_.normalize) {
    const auto peak = normalizingGain(*source_, options_.channel, inputRateHz_,
                                      vox::timeConstantRateHz(*vox::timeConstantOfNearestRate(options_.rateHz.value_or(inputRateHz_))));
    if (!peak) {
      say(options_.input, "cannot be read a second time to --normalize it; nothing was written");
      return std::nullopt;
    }
    factor *= *peak;
  }
  return factor;
}

bool Run::createOutput(tools::OutputFile& output) {
  if (toStandardOutput()) return true;
  std::error_code unknown;
  if (std::filesystem::is_directory(options_.output, unknown)) {
    say(options_.output, tools::words::isADirectory() + "; nothing was written");
    return false;
  }
  std::string error;
  if (!output.create(options_.output, error)) {
    if (output.straight()) {
      say(options_.output, "cannot open it for writing: " + error);
    } else {
      // A link's target is made beside it: the folder named is that one's.
      say(options_.output, tools::words::cannotCreateIn(output.target().empty() ? options_.output : output.target(), error));
    }
    return false;
  }
  return true;
}

// The temporary file written by its descriptor, so that a block's length can be written over
// once the block is done: no block is held. Failures go to the output, which reports them.
class SeekingWriter {
 public:
  explicit SeekingWriter(tools::OutputFile& output) : output_(output) { buffer_.reserve(bufferBytes); }

  void write(const std::uint8_t* bytes, std::size_t size) {
    if (buffer_.size() + size > bufferBytes) flush();
    if (size >= bufferBytes) {
      writeAt(bytes, size, written_);
      written_ += size;
      return;
    }
    buffer_.insert(buffer_.end(), bytes, bytes + size);
  }
  void patch(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
    if (offset >= written_) {
      std::copy(bytes, bytes + size, buffer_.begin() + static_cast<std::ptrdiff_t>(offset - written_));
      return;
    }
    flush();
    writeAt(bytes, size, offset);
  }
  void flush() {
    writeAt(buffer_.data(), buffer_.size(), written_);
    written_ += buffer_.size();
    buffer_.clear();
  }

 private:
  static constexpr std::size_t bufferBytes = std::size_t{1} << 16;

  void writeAt(const std::uint8_t* bytes, std::size_t size, std::uint64_t offset) {
    while (size > 0 && output_.error() == 0) {
      const ssize_t put = pwrite(output_.descriptor(), bytes, size, static_cast<off_t>(offset));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        output_.noteError(put < 0 ? errno : EIO);
        return;
      }
      bytes += put;
      size -= static_cast<std::size_t>(put);
      offset += static_cast<std::uint64_t>(put);
    }
  }

  tools::OutputFile& output_;
  std::vector<std::uint8_t> buffer_;
  std::uint64_t written_ = 0;  // bytes in the file, before the buffer
};

bool Run::write(tools::OutputFile& output, const VoicePlan& plan, double rate, double gain) {
  // A temporary file takes each block's head first and its length afterwards; standard output
  // and what is written straight (a device, a FIFO) get each block whole once it is done.
  bool failed = false;
  int writeError = 0;
  const bool seeking = !toStandardOutput() && !output.straight() && output.seekable();
  SeekingWriter file(output);
  ByteSink sink = [&](const std::uint8_t* bytes, std::size_t size) {
    if (seeking) {
      file.write(bytes, size);
    } else if (!toStandardOutput()) {
      output.write(bytes, size);
    } else if (!failed) {
      // By descriptor, not stdio: a failure is told once, here, and not again as a report
      // that could not be written when the program ends.
      for (std::size_t at = 0; at < size;) {
        const ssize_t put = ::write(STDOUT_FILENO, bytes + at, size - at);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
          failed = true;
          writeError = put < 0 ? errno : EIO;
          break;
        }
        at += static_cast<std::size_t>(put);
      }
    }
  };
  BytePatch patch;
  if (seeking) {
    patch = [&](std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) { file.patch(offset, bytes, size); };
  }
  Conversion conversion(source_->channels(), options_.channel, inputRateHz_, rate, gain);
  std::uint64_t made = 0;
  VoiceStream stream(plan, sink, patch);
  const std::uint64_t framesRead = convertAll(*source_, conversion, [&](const std::uint8_t* s, std::size_t n) {
    stream.add(s, n);
    made += n;
  });
  stream.finish();
  if (seeking) file.flush();
  if (source_->cutShort()) {
    say(options_.input, "the file was cut short while it was read; nothing was written");
    return false;
  }
  if (framesRead < source_->frames()) {
    warn(options_.input, "ended after " + std::to_string(framesRead) + " of its " +
                             std::to_string(source_->frames()) + " samples");
  }
  if (made == 0) {
    say(options_.input, "is too short to give a sample at " + hertz(rate) + "; nothing was written");
    return false;
  }
  if (conversion.clipped() > 0) {
    if (options_.strict) {
      say(options_.input, tools::clippedWarning(conversion.clipped()) + "; nothing was written (--strict)");
      return false;
    }
    // As sox does: a warning that leaves the status as it is.
    say(options_.input, tools::clippedWarning(conversion.clipped()));
  }
  if (toStandardOutput()) {
    if (failed) say("-", std::string("cannot write: ") + std::strerror(writeError));
    return !failed;
  }
  std::string error;
  if (!output.commit(error)) {
    say(options_.output, error + "; nothing was written");
    return false;
  }
  return true;
}

int Run::make() {
  VoicePlan plan;
  plan.format = options_.format;
  plan.blockBytes = options_.blockBytes;
  plan.greedy = options_.greedy;
  plan.silenceLevel = options_.silenceLevel;
  // Every file the run reads is judged before it is opened for reading, so that a FIFO is
  // refused instead of waited on.
  for (const std::string& read : {options_.idFrom, options_.input}) {
    if (read.empty() || read == "-") continue;
    const auto judged = tools::isReadableRegularFile(read);
    if (judged || judged.error() != "not a regular file") continue;  // told as before, where it is opened
    // Only the input may be standard input.
    say(read, judged.error() + (read == options_.input ? " (give a stream as standard input, -)" : "") +
                  "; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (!readIdentification(plan)) return vox::exitStatus::notRun;
  StreamCopy copy;
  inputPath_ = options_.input;
  if (options_.input == "-") {
    std::string error;
    if (!copy.make(STDIN_FILENO, error)) {
      say(options_.input, error + "; nothing was written");
      return vox::exitStatus::notRun;
    }
    inputPath_ = copy.path();
  }
  if (!openSource()) return vox::exitStatus::notRun;
  if (options_.input != "-" && !toStandardOutput() && tools::sameFile(options_.input, options_.output)) {
    // voxmake OLD.VOC names its output OLD.VOC: say how to name another.
    say(options_.output, std::string(tools::words::isTheInput) + (options_.outputNamed ? "" : "; give -o OUT") +
                             "; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (!options_.idFrom.empty() && tools::sameFile(options_.idFrom, options_.output)) {
    say(options_.output, "would replace " + options_.idFrom +
                             ", which --id-from reads; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (source_->frames() == 0) {
    say(options_.input, "holds no samples; nothing was written");
    return vox::exitStatus::notRun;
  }
  if (!pickRate(plan.timeConstant) || !gatherPoints()) return vox::exitStatus::notRun;
  tools::OutputFile output;
  if (!createOutput(output)) return vox::exitStatus::notRun;
  const double rate = vox::timeConstantRateHz(plan.timeConstant);
  const auto factor = gain();
  if (!factor) return vox::exitStatus::notRun;
  // The resampling step gives round(n * scale) frames for n; the points are placed in that
  // length (an input that ends early has those past its end at its end).
  const double scale = rate / inputRateHz_;
  const auto length = rate == inputRateHz_
                          ? source_->frames()
                          : static_cast<std::uint64_t>(std::llround(static_cast<double>(source_->frames()) * scale));
  placeMarkers(scale, length, plan);
  placeLoops(scale, length, plan);
  plan.texts = source_->texts();
  plan.texts.insert(plan.texts.end(), options_.texts.begin(), options_.texts.end());
  for (const auto& text : plan.texts) {
    if (text.size() > maxTextBytes)
      warn(options_.output, "a text was cut to the 16777214 bytes a block holds");
  }
  if (options_.silenceMs) {
    plan.leastSilence = std::max<std::uint64_t>(
        1, static_cast<std::uint64_t>(std::llround(*options_.silenceMs * rate / 1000)));
  }
  if (!write(output, plan, rate, *factor)) return vox::exitStatus::notRun;
  // The rate chosen, once there is a file made at it.
  std::string how = std::string(options_.rateHz ? "asked " : "input ") +
                    hertz(options_.rateHz.value_or(source_->rateHz()));
  if (rateTaken_) how += ", taken as " + hertz(inputRateHz_);
  if (rateTaken_ || source_->rateExact()) how += rate == inputRateHz_ ? ", not resampled" : ", resampled";
  // On standard error when standard output carries the file.
  std::fprintf(toStandardOutput() || outputIsStandardOutput() ? stderr : stdout, "%s: rate %s, time constant %d (%s)\n",
               options_.output.c_str(), hertz(rate).c_str(), plan.timeConstant, how.c_str());
  return warned_ ? vox::exitStatus::reported : vox::exitStatus::clean;
}

}  // namespace

int voxmakeMain(int argc, char** argv) {
  Options options;
  if (auto status = readOptions(argc, argv, options)) return *status;
  tools::readFileModeMask();
  tools::endRunsCleanlyOnSignals();
  return Run(options).make();
}

}  // namespace voxmake
