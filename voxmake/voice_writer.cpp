#include "voxmake/voice_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace voxmake {

using vox::BlockType;

VoiceStream::VoiceStream(const VoicePlan& plan, ByteSink sink, BytePatch patch)
    : plan_(plan),
      sink_(std::move(sink)),
      patch_(std::move(patch)),
      pack_(packInfo(plan.format)),
      adpcm_(plan.format != Format::U8) {
  put(plan_.header.data(), plan_.header.size());
  for (const auto& text : plan_.texts) {
    const std::size_t size = std::min(text.size(), maxTextBytes);
    std::vector<std::uint8_t> body(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(size));
    // A text is its bytes up to the first 00h, which ends it.
    body.resize(std::find(body.begin(), body.end(), 0) - body.begin());
    body.push_back(0);
    block(BlockType::Ascii, static_cast<std::uint32_t>(body.size()), body.data(), body.size());
  }
}

VoiceStream::~VoiceStream() = default;

void VoiceStream::put(const std::uint8_t* bytes, std::size_t size) {
  sink_(bytes, size);
  written_ += size;
}

void VoiceStream::block(BlockType type, std::uint32_t length, const std::uint8_t* body, std::size_t size) {
  std::uint8_t head[vox::blockHeadSize];
  head[vox::blockField::type] = static_cast<std::uint8_t>(type);
  vox::writeBlockLength(head + vox::blockField::length, length);
  put(head, sizeof head);
  if (size > 0) put(body, size);
}

void VoiceStream::marker(std::uint16_t value) {
  std::uint8_t body[2];
  vox::writeLe16(body, value);
  block(BlockType::Marker, 2, body, 2);
}

bool VoiceStream::silent(std::uint8_t sample) const {
  return plan_.leastSilence > 0 && std::abs(sample - 128) <= plan_.silenceLevel;
}

void VoiceStream::add(const std::uint8_t* samples, std::size_t count) {
  std::size_t i = 0;
  while (i < count) {
    // Up to the next loop edge or marker, sound without silence blocks goes in as a whole.
    if (plan_.leastSilence == 0 && soundOpen_) {
      std::uint64_t next = at_ + (count - i);
      if (nextMarker_ < plan_.markers.size()) next = std::min(next, plan_.markers[nextMarker_].sample);
      if (nextLoop_ < plan_.loops.size())
        next = std::min(next, inLoop_ ? plan_.loops[nextLoop_].end : plan_.loops[nextLoop_].start);
      if (next > at_) {
        const auto span = static_cast<std::size_t>(next - at_);
        soundFrom(samples + i, span);
        at_ += span;
        i += span;
        continue;
      }
    }
    edgesAt(at_);
    sample(samples[i]);
    ++at_;
    ++i;
  }
}

// The loop that ends here, and the loop that begins here, each ending what was open.
void VoiceStream::edgesAt(std::uint64_t sample) {
  const auto& loops = plan_.loops;
  if (inLoop_ && loops[nextLoop_].end <= sample) {
    endRegion();
    block(BlockType::RepeatEnd, 0);
    inLoop_ = false;
    ++nextLoop_;
  }
  while (!inLoop_ && nextLoop_ < loops.size() && loops[nextLoop_].start < sample) ++nextLoop_;
  if (!inLoop_ && nextLoop_ < loops.size() && loops[nextLoop_].start == sample) {
    endRegion();
    std::uint8_t count[2];
    vox::writeLe16(count, loops[nextLoop_].repeatCount);
    block(BlockType::RepeatBegin, 2, count, 2);
    inLoop_ = true;
  }
}

// A loop edge: a run too short for silence is sound, and what is open ends here.
void VoiceStream::endRegion() {
  runAsSound();
  closeSilence();
  closeSound();
}

void VoiceStream::sample(std::uint8_t value) {
  if (silent(value)) {
    if (silenceOpen_) {
      // Markers inside a silence cut its blocks.
      for (; nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample <= at_; ++nextMarker_) {
        silenceTo(plan_.markers[nextMarker_].sample);
        marker(plan_.markers[nextMarker_].value);
      }
      return;
    }
    if (run_.empty()) runStart_ = at_;
    run_.push_back(value);
    for (; nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample <= at_; ++nextMarker_)
      runMarkers_.push_back(plan_.markers[nextMarker_]);
    if (run_.size() < plan_.leastSilence) return;
    // Long enough: the sound before ends at its start, and the run is silence.
    closeSound();
    silenceOpen_ = true;
    silenceAt_ = runStart_;
    for (const auto& m : runMarkers_) {
      silenceTo(m.sample);
      marker(m.value);
    }
    run_.clear();
    runMarkers_.clear();
    return;
  }
  runAsSound();
  closeSilence();
  soundFrom(&value, 1);
}

// The run of silent samples was sound after all.
void VoiceStream::runAsSound() {
  if (run_.empty()) return;
  std::vector<std::uint8_t> run;
  std::vector<Marker> markers;
  run.swap(run_);
  markers.swap(runMarkers_);
  std::size_t next = 0;
  const std::uint64_t start = runStart_;
  for (std::size_t i = 0; i < run.size(); ++i) {
    if (!soundOpen_) {
      pieceStart_ = start + i;
      openSound();
    }
    for (; next < markers.size() && markers[next].sample <= start + i; ++next) {
      const double offset = static_cast<double>(markers[next].sample - pieceStart_) / pack_.samplesPerByte;
      pieceMarkers_.push_back({static_cast<std::uint64_t>(std::lround(offset)), markers[next].value});
    }
    const std::uint64_t saved = at_;
    at_ = start + i;
    soundFrom(&run[i], 1);
    at_ = saved;
  }
}

void VoiceStream::openSound() {
  soundOpen_ = true;
  pieceBytes_ = 0;
  pieceMarkers_.clear();
  pieceMarkerNext_ = 0;
  blockIsHead_ = true;
  blockOpen_ = false;
  block_.clear();
  // Room for a whole block at once: growing by doubling would hold two for a while. Pages
  // that are not written take no memory.
  if (!patch_) block_.reserve(plan_.blockBytes);
  if (adpcm_) {
    AdpcmOptions options;
    options.greedy = plan_.greedy;
    encoder_ = std::make_unique<AdpcmStream>(adpcmKind(plan_.format), options);
  }
}

// The markers whose sample comes at or before `sample`, each before the code byte that holds
// (or starts nearest) its sample.
void VoiceStream::takeMarkersAt(std::uint64_t sample) {
  for (; nextMarker_ < plan_.markers.size() && plan_.markers[nextMarker_].sample <= sample; ++nextMarker_) {
    const double offset =
        static_cast<double>(plan_.markers[nextMarker_].sample - pieceStart_) / pack_.samplesPerByte;
    pieceMarkers_.push_back({static_cast<std::uint64_t>(std::lround(offset)), plan_.markers[nextMarker_].value});
  }
}

// Samples from at_ on, into the sound piece (opened at at_ if none is).
void VoiceStream::soundFrom(const std::uint8_t* samples, std::size_t count) {
  if (!soundOpen_) {
    pieceStart_ = at_;
    openSound();
  }
  takeMarkersAt(at_ + count - 1);
  if (adpcm_) {
    encoder_->push(samples, count, [this](const std::uint8_t* bytes, std::size_t size) { codeBytes(bytes, size); });
  } else {
    codeBytes(samples, count);
  }
}

void VoiceStream::codeBytes(const std::uint8_t* bytes, std::size_t size) {
  while (size > 0) {
    // The markers that go before this byte cut the block.
    if (pieceMarkerNext_ < pieceMarkers_.size() && pieceMarkers_[pieceMarkerNext_].first <= pieceBytes_) {
      flushBlock();
      for (; pieceMarkerNext_ < pieceMarkers_.size() && pieceMarkers_[pieceMarkerNext_].first <= pieceBytes_;
           ++pieceMarkerNext_)
        marker(pieceMarkers_[pieceMarkerNext_].second);
    }
    const std::size_t fields = blockIsHead_ ? 2 + (adpcm_ ? 1 : 0) : 0;
    if (!blockOpen_) {
      blockOpen_ = true;
      blockLength_ = static_cast<std::uint32_t>(fields);
      if (patch_) {
        // The head now, its length written over when the block is done.
        blockHeadAt_ = written_;
        std::vector<std::uint8_t> head{plan_.timeConstant, pack_.pack};
        if (adpcm_) head.push_back(encoder_->reference());
        block(blockIsHead_ ? BlockType::NewVoice : BlockType::ContinueVoice, 0, head.data(), fields);
      }
    }
    const std::size_t room = plan_.blockBytes - blockLength_;
    std::uint64_t take = std::min<std::uint64_t>(size, room);
    if (pieceMarkerNext_ < pieceMarkers_.size())
      take = std::min(take, pieceMarkers_[pieceMarkerNext_].first - pieceBytes_);
    if (patch_) {
      put(bytes, static_cast<std::size_t>(take));
    } else {
      block_.insert(block_.end(), bytes, bytes + take);
    }
    bytes += take;
    size -= static_cast<std::size_t>(take);
    pieceBytes_ += take;
    blockLength_ += static_cast<std::uint32_t>(take);
    if (take == room) flushBlock();
  }
}

void VoiceStream::flushBlock() {
  if (!blockOpen_) return;
  blockOpen_ = false;
  if (patch_) {
    std::uint8_t length[3];
    vox::writeBlockLength(length, blockLength_);
    patch_(blockHeadAt_ + vox::blockField::length, length, sizeof length);
  } else if (blockIsHead_) {
    std::vector<std::uint8_t> fields{plan_.timeConstant, pack_.pack};
    if (adpcm_) fields.push_back(encoder_->reference());
    block(BlockType::NewVoice, blockLength_, fields.data(), fields.size());
    put(block_.data(), block_.size());
  } else {
    block(BlockType::ContinueVoice, blockLength_);
    put(block_.data(), block_.size());
  }
  blockIsHead_ = false;
  block_.clear();
}

void VoiceStream::closeSound() {
  if (!soundOpen_) return;
  if (adpcm_) {
    encoder_->finish([this](const std::uint8_t* bytes, std::size_t size) { codeBytes(bytes, size); });
  }
  flushBlock();
  encoder_.reset();
  // Markers that fell on the end of the codes come before whatever follows.
  for (; pieceMarkerNext_ < pieceMarkers_.size(); ++pieceMarkerNext_) marker(pieceMarkers_[pieceMarkerNext_].second);
  pieceMarkers_.clear();
  soundOpen_ = false;
}

void VoiceStream::silenceTo(std::uint64_t sample) {
  while (silenceAt_ < sample) {
    const auto length = static_cast<std::uint16_t>(std::min<std::uint64_t>(sample - silenceAt_, 0xFFFF));
    std::uint8_t body[3];
    vox::writeLe16(body, length);
    body[2] = plan_.timeConstant;
    block(BlockType::Silence, 3, body, 3);
    silenceAt_ += length;
  }
}

void VoiceStream::closeSilence() {
  if (!silenceOpen_) return;
  silenceTo(at_);
  silenceOpen_ = false;
}

void VoiceStream::finish() {
  if (finished_) return;
  finished_ = true;
  endRegion();
  if (inLoop_) block(BlockType::RepeatEnd, 0);
  for (; nextMarker_ < plan_.markers.size(); ++nextMarker_) marker(plan_.markers[nextMarker_].value);
  const std::uint8_t terminator = static_cast<std::uint8_t>(BlockType::Terminator);
  put(&terminator, vox::terminatorSize);
}

void writeVoiceFile(const std::vector<std::uint8_t>& samples, const VoicePlan& plan, const ByteSink& sink) {
  VoiceStream stream(plan, sink);
  stream.add(samples.data(), samples.size());
  stream.finish();
}

}  // namespace voxmake
