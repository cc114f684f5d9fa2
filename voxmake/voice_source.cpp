/*
 * Recognises voice files by their header and turns one into a stream of float frames. Opening maps
 * the file and walks its blocks twice without decoding: once by the raw block heads for texts and
 * damage, once through a block player for rates, length, markers and loops. A second player then
 * gives the sound, through one of two read paths chosen by what the planning walk found. Both
 * walks must come before playing starts, because the rate, channel count and length they set steer
 * every read.
 */
#include "voxmake/voice_source.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>

#include "common/voice_format.h"
#include "tools/messages.h"

namespace voxmake {

namespace {

// A walk's read: a whole stretch at once.
constexpr std::size_t wholeStretch = std::size_t{1} << 40;
// The resampler is called as the device calls it, a few frames at a time.
constexpr std::size_t resamplerCallFrames = 256;
// The pages read so far are given back after this many frames (about 1 MiB of 8-bit data).
constexpr std::uint64_t releaseEveryFrames = std::uint64_t{1} << 20;

using sound::playedRateHz;
using sound::SilenceTime;
using sound::TimelinePosition;

// Rounds to the nearest frame, halves upward: 0.5 s at 11025 Hz is 5512.5 and gives 5513.
std::uint64_t framesOf(double seconds, double rateHz) {
  return static_cast<std::uint64_t>(std::llround(seconds * rateHz));
}


// Edges stay timeline positions during the walk, because the output rate that turns them into
// frames is known only when the walk is over.
struct RawLoop {
  bool endless = false;
  std::uint16_t count = 0;
  TimelinePosition start, end;
  bool closed = false;
};

// The types the player knows; it passes over any other by its length.
bool playerKnows(std::uint8_t type) { return type <= static_cast<std::uint8_t>(vox::BlockType::NewVoiceHead); }

}  // namespace

bool isVoiceFile(const std::uint8_t* bytes, std::size_t size, std::uint64_t fileSize) {
  // parse() is given no length, so this test must come first to keep it inside the bytes at hand.
  if (fileSize < vox::smallestFileSize || size < vox::headerSize) return false;
  return vox::VoiceFileHeader::parse(bytes).checkMatches();
}

bool isVoiceFile(const std::string& path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO; the S_ISREG test
  // then turns such a file away.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat info {};
  std::uint8_t head[vox::headerSize];
  bool voice = false;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    const ssize_t got = pread(fd, head, sizeof head, 0);
    voice = got == static_cast<ssize_t>(sizeof head) &&
            isVoiceFile(head, sizeof head, static_cast<std::uint64_t>(info.st_size));
  }
  ::close(fd);
  return voice;
}

std::string voiceHeaderFault(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return {};
  struct stat info {};
  std::uint8_t head[vox::headerSize];
  std::string fault;
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
      pread(fd, head, sizeof head, 0) == static_cast<ssize_t>(sizeof head)) {
    std::string name = std::filesystem::path(path).extension().string();
    // The cast to unsigned char matters: tolower() is undefined for negative values, which a plain
    // char of a non-ASCII name can have.
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    const auto header = vox::VoiceFileHeader::parse(head);
    const bool laidOut = head[vox::headerField::magicSize - 1] == 0x1A || name == ".voc";
    if (laidOut && !header.checkMatches()) fault = tools::words::checkWordMismatch(header.check, header.version);
  }
  ::close(fd);
  return fault;
}

VoiceSource::~VoiceSource() {
  // The player reads through a pointer into file_'s mapping, so it has to go while file_ is still
  // there.
  player_.reset();
  resampler_.reset();
}

// Meant for one call per object, since the walks append to the lists. Each test guards the next
// step: the size before the header is parsed, the data offset before any block is read. plan()
// must precede startPlaying(), which uses its rate and its choice of resampling.
tools::Result<void> VoiceSource::open(const std::string& path) {
  // Mapped safe from a cut while it is read (see cutShort).
  if (auto opened = file_.open(path); !opened)
    return tools::failure(opened.error() == "not a regular file" ? "not a voice file" : opened.error());
  size_ = file_.size();
  if (size_ < vox::smallestFileSize) return tools::failure(tools::words::tooShortForVoiceFile(size_));
  if (auto mapped = file_.map(); !mapped) return tools::failure("cannot map the file: " + mapped.error());
  data_ = file_.data();
  const auto header = vox::VoiceFileHeader::parse(data_);
  if (!header.checkMatches()) return tools::failure(tools::words::checkWordMismatch(header.check, header.version));
  if (header.dataOffset >= size_) {
    return tools::failure(tools::words::firstBlockPastEnd(header.dataOffset, size_));
  }
  dataOffset_ = header.dataOffset;
  walkTexts();
  plan();
  startPlaying();
  return tools::success();
}

// The text blocks and what cuts the data short, found by the block heads the player follows.
void VoiceSource::walkTexts() {
  std::size_t at = dataOffset_;
  // Captures `at` by reference, so each message names the block the walk has reached, not the
  // first one.
  auto finding = [&](const std::string& what) { findings_.push_back("byte " + std::to_string(at) + ": " + what); };
  while (true) {
    if (at >= size_) {
      finding(tools::words::endsWithoutTerminator);
      return;
    }
    const std::uint8_t type = data_[at];
    // Tested before the head's size, because a terminator is a lone type byte and may be the last
    // byte of the file.
    if (type == static_cast<std::uint8_t>(vox::BlockType::Terminator)) return;
    if (size_ - at < vox::blockHeadSize) {
      finding(tools::words::blockHeadCutShort);
      return;
    }
    const std::uint32_t length = vox::readLe24(data_ + at + vox::blockField::length);
    const std::size_t body = at + vox::blockHeadSize;
    const std::size_t there = size_ - body;
    const std::size_t kept = std::min<std::size_t>(length, there);
    if (type == static_cast<std::uint8_t>(vox::BlockType::Ascii)) {
      const char* text = reinterpret_cast<const char*>(data_ + body);
      // Bounded by what the file holds, so a text without its 00h does not run past the mapping.
      texts_.emplace_back(text, strnlen(text, kept));
    }
    if (!playerKnows(type)) finding(tools::words::unknownBlockType(type, kept));
    if (length > there) {
      finding(tools::words::blockClaimsMore(length, there) + "; what is there was read");
      return;
    }
    at = body + length;
  }
}

// One walk of the blocks (skipped, not decoded) for the rates, the length, and where the
// markers and loops fall.
void VoiceSource::plan() {
  // Both handlers run inside player.skip() and copy this, so a marker or loop edge is stamped with
  // the time of the stretches counted up to then.
  TimelinePosition now;
  std::vector<std::pair<std::uint16_t, TimelinePosition>> markers;
  std::vector<RawLoop> loops;
  sound::BlockPlayer player(data_ + dataOffset_, size_ - dataOffset_,
                               [&](std::uint16_t value) { markers.push_back({value, now}); });
  player.setLoopHandler([&](const sound::LoopEvent& e) {
    using Kind = sound::LoopEvent::Kind;
    if (e.kind == Kind::Begin) {
      // Without this an endless loop would keep the walk below from finishing.
      player.requestEnd();  // one pass
      // Only the last loop in the list can be open, as an open one is dropped here before another
      // is added.
      if (!loops.empty() && !loops.back().closed) {
        findings_.push_back("a repeat loop begins inside another, which the player then forgets; "
                            "the outer one is left out");
        loops.pop_back();
      }
      loops.push_back({e.endless, e.count, now, now, false});
    } else if (e.kind == Kind::End && !loops.empty()) {
      loops.back().end = now;
      loops.back().closed = true;
    }
  });
  std::set<int> soundRates;
  double highestSoundRate = 0;
  double highestSilenceRate = 0;
  while (!player.ended()) {
    sound::Stretch stretch;
    const std::size_t frames = player.skip(wholeStretch, stretch);
    if (frames == 0) continue;
    const double rateHz = playedRateHz(stretch);
    if (stretch.silence) {
      // Silence is kept as time apart from the sound frames, and its rates stay out of soundRates,
      // so a silence at another rate does not by itself bring in the resampler.
      now.silence.add(frames, rateHz);
      highestSilenceRate = std::max(highestSilenceRate, rateHz);
      continue;
    }
    now.soundFrames += frames;
    now.soundSeconds += static_cast<double>(frames) / rateHz;
    const int rounded = static_cast<int>(std::lround(rateHz));
    // Must come before the insert, or the new rate would be compared with itself. It keeps the
    // unrounded rate of the first stretch that reaches the highest hertz value.
    if (soundRates.empty() || rounded > *soundRates.rbegin()) highestSoundRate = rateHz;
    soundRates.insert(rounded);
    // One stereo stretch makes the whole output stereo; readOneRate() relies on this when it sizes
    // its copies.
    if (stretch.channels == 2) channels_ = 2;
  }
  if (channels_ == 0) channels_ = 1;
  if (!loops.empty() && !loops.back().closed) {
    findings_.push_back("a repeat loop is not closed before the data ends; it is kept to the end");
    loops.back().end = now;
  }
  // Rates are compared to the hertz, so 11111.1 and 11111.4 count as one and need no resampling.
  resampled_ = soundRates.size() > 1;
  if (resampled_) {
    rateHz_ = *soundRates.rbegin();
  } else {
    rateHz_ = soundRates.empty() ? highestSilenceRate : highestSoundRate;
    rateExact_ = true;
  }
  timeBaseHz_ = rateHz_;
  // Without resampling, sound frames are counted and only silence is converted: 4000 frames of
  // sound and 0.25 s of silence at 8000 Hz fall at 4000 + 2000 = 6000. Length, cues and loops all
  // go through here, so they share one scale.
  auto frameOf = [&](const TimelinePosition& p) {
    if (resampled_) return framesOf(p.seconds(), rateHz_);
    return p.soundFrames + framesOf(p.silence.seconds(), timeBaseHz_);
  };
  frames_ = rateHz_ > 0 ? frameOf(now) : 0;
  for (const auto& [value, at] : markers) cues_.push_back({frameOf(at), std::to_string(value)});
  for (const auto& loop : loops) {
    // A count of N is N + 1 passes; a sampler loop's play count is its passes.
    const std::uint32_t passes = loop.endless ? 0 : std::uint32_t{loop.count} + 1;
    // Used for both end fields, since this end is already the first frame after the loop.
    const std::uint64_t end = frameOf(loop.end);
    loops_.push_back({frameOf(loop.start), end, end, passes, true});
  }
}

// Begins again at the first block with all playing counters at zero, which is what makes rewind()
// work. Markers need no handler, as plan() has noted them. The loop handler must ask for the end
// just as plan() does, or the sound would outlast frames_.
void VoiceSource::startPlaying() {
  player_ = std::make_unique<sound::BlockPlayer>(data_ + dataOffset_, size_ - dataOffset_,
                                                    sound::BlockPlayer::MarkerHandler{});
  sound::BlockPlayer* player = player_.get();
  player_->setLoopHandler([player](const sound::LoopEvent& e) {
    if (e.kind == sound::LoopEvent::Kind::Begin) player->requestEnd();
  });
  resampler_.reset();
  if (resampled_) resampler_ = std::make_unique<sound::StretchMixer>(static_cast<int>(rateHz_));
  zerosDue_ = 0;
  silence_ = SilenceTime{};
  silenceGiven_ = 0;
  given_ = 0;
}

bool VoiceSource::rewind() {
  startPlaying();
  return true;
}

std::size_t VoiceSource::read(float* out, std::size_t maxFrames) {
  const std::size_t got = resampled_ ? readResampled(out, maxFrames) : readOneRate(out, maxFrames);
  // Added only after the read, because readResampled() takes given_ as the count before this call.
  given_ += got;
  sinceRelease_ += got;
  if (sinceRelease_ >= releaseEveryFrames) releasePages();
  return got;
}

void VoiceSource::releasePages() {
  file_.releaseResidentPages();
  sinceRelease_ = 0;
}

// Gives sound stretches frame for frame and turns silence into zeros counted in the output's rate.
// Zeros that do not fit in `out` stay in zerosDue_ for the next call.
std::size_t VoiceSource::readOneRate(float* out, std::size_t maxFrames) {
  const auto channels = static_cast<std::size_t>(channels_);
  if (chunk_.size() < 2 * maxFrames) chunk_.resize(2 * maxFrames);
  std::size_t done = 0;
  while (done < maxFrames) {
    // Comes before the test for the player's end, so that a silence closing the file is given in
    // full.
    if (zerosDue_ > 0) {
      const auto zeros = static_cast<std::size_t>(std::min<std::uint64_t>(zerosDue_, maxFrames - done));
      std::fill_n(out + done * channels, zeros * channels, 0.0f);
      done += zeros;
      zerosDue_ -= zeros;
      continue;
    }
    if (player_->ended()) break;
    sound::Stretch stretch;
    const std::size_t frames = player_->read(chunk_.data(), maxFrames - done, stretch);
    if (frames == 0) continue;
    if (stretch.silence) {
      silence_.add(frames, playedRateHz(stretch));
      // Rounds the running total, not each silence, so errors do not add up. Three silences of 100
      // frames at 8000 Hz in an 11025 Hz output are 137.8 frames each: the totals 138, 276 and 413
      // give 138, 138 and 137, where rounding each would give 414.
      const std::uint64_t total = framesOf(silence_.seconds(), timeBaseHz_);
      zerosDue_ += total > silenceGiven_ ? total - silenceGiven_ : 0;
      silenceGiven_ = std::max(silenceGiven_, total);
      continue;
    }
    float* to = out + done * channels;
    const std::int16_t* from = chunk_.data();
    const std::size_t samples = frames * static_cast<std::size_t>(stretch.channels);
    if (channels == 2 && stretch.channels == 1) {
      // A mono stretch in a stereo output goes to both sides.
      for (std::size_t i = 0; i < frames; ++i) to[2 * i] = to[2 * i + 1] = from[i] / 32768.0f;
    } else {
      for (std::size_t i = 0; i < samples; ++i) to[i] = from[i] / 32768.0f;
    }
    done += frames;
  }
  return done;
}

// Stops at the planned frames_, not at the player's end, so the length agrees with the one told
// beforehand.
std::size_t VoiceSource::readResampled(float* out, std::size_t maxFrames) {
  const auto channels = static_cast<std::size_t>(channels_);
  if (chunk_.size() < 2 * resamplerCallFrames) chunk_.resize(2 * resamplerCallFrames);
  std::size_t done = 0;
  while (done < maxFrames && given_ + done < frames_) {
    // The loop's condition keeps both subtractions above zero. With 1000 frames planned, 900 given
    // and room for 4096, this asks for 100.
    const auto frames = static_cast<std::size_t>(
        std::min<std::uint64_t>({resamplerCallFrames, maxFrames - done, frames_ - given_ - done}));
    // Once playback has ended the rest comes as silence.
    resampler_->render(*player_, chunk_.data(), frames);
    float* to = out + done * channels;
    for (std::size_t i = 0; i < frames; ++i) {
      // The resampler's output is read as pairs whatever the channel count; a mono output takes
      // the first of each pair.
      to[i * channels] = chunk_[2 * i] / 32768.0f;
      if (channels == 2) to[i * channels + 1] = chunk_[2 * i + 1] / 32768.0f;
    }
    done += frames;
  }
  return done;
}

}  // namespace voxmake
