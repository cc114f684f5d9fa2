/*
 * Makes audio files for tests to convert, and reads voice files back in two ways: blocksOf walks
 * the raw block structure, while play, hear and loopsOf run the bytes through sound::BlockPlayer
 * and collect what it reports. Those three take the data offset straight from the header, so they
 * need a file that holds at least a full header; blocksOf throws on a shorter one. expectedSamples
 * computes, from the AudioSpec that writeAudio wrote, the samples to compare with the player's.
 * The calls share no state: each works on its arguments alone.
 */
#include "tests/cli/voxmake_support.h"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "common/voice_format.h"
#include "sound/block_cursor.h"
#include "sound/block_player.h"
#include "sound/resampling/resample_step.h"
#include "tests/data/temp_dir.h"
#include "tests/data/voice_file.h"
#include "tools/riff_metadata.h"

namespace voxmake_test {

namespace {

// Moves the label list before the cue chunk, where libsndfile does not look for it.
void labelsBeforeCues(const std::filesystem::path& path) {
  std::string file = fixtures::readFile(path);
  const std::size_t list = file.find("adtl");
  const std::size_t cue = file.find("cue ");
  if (list == std::string::npos || cue == std::string::npos) throw std::runtime_error("no labels in " + path.string());
  // The find lands on the list type, which follows the chunk's 4-byte name and 4-byte size, so the
  // chunk starts 8 bytes earlier and its size field lies at from + 4.
  const std::size_t from = list - 8;
  const std::uint32_t size = vox::readLe32(reinterpret_cast<const std::uint8_t*>(file.data()) + from + 4);
  // An odd-sized chunk has a pad byte that its size does not count: a size of 27 moves 8 + 27 + 1
  // = 36 bytes.
  const std::string chunk = file.substr(from, 8 + size + (size & 1));
  // The list lies behind the cue chunk, so erasing it leaves the offset in cue valid. The file's
  // length ends up unchanged, so the size in the RIFF header still holds.
  file.erase(from, chunk.size());
  file.insert(cue, chunk);
  fixtures::writeFile(path, file);
}

}  // namespace

void writeAudio(const std::filesystem::path& path, const AudioSpec& audio) {
  SF_INFO info{};
  info.samplerate = audio.rateHz;
  info.channels = audio.channels;
  info.format = audio.format != 0 ? audio.format : (SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  const int major = info.format & SF_FORMAT_TYPEMASK;
  const bool chunked = major == SF_FORMAT_WAV || major == SF_FORMAT_AIFF;
  if (!chunked && (!audio.cues.empty() || !audio.loops.empty()))
    throw std::runtime_error("cue points and loops are written to WAV and AIFF only");
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr)
    throw std::runtime_error("cannot write " + path.string() + ": " + sf_strerror(nullptr));
  // Set before the frames are written, because a FLAC header, which holds the comment, goes out
  // ahead of them. WAV and AIFF get theirs with the metadata below.
  if (!chunked && !audio.comment.empty()) sf_set_string(file, SF_STR_COMMENT, audio.comment.c_str());
  const auto frames = static_cast<sf_count_t>(audio.frames.size() / static_cast<std::size_t>(audio.channels));
  if (sf_writef_short(file, audio.frames.data(), frames) != frames) {
    sf_close(file);
    throw std::runtime_error("cannot write the frames of " + path.string());
  }
  // Closing completes the header's sizes; only then may the chunks be appended through a
  // descriptor of their own.
  sf_close(file);
  if (!chunked) return;

  tools::Metadata metadata;
  for (const auto& cue : audio.cues) metadata.markers.push_back({cue.sample, cue.label, {}});
  for (const auto& loop : audio.loops) metadata.loops.push_back({loop.start, loop.end, loop.playCount});
  metadata.comment = audio.comment;
  std::vector<std::string> warnings;
  const auto container = major == SF_FORMAT_WAV ? tools::Container::Riff : tools::Container::Aiff;
  const auto chunks = container == tools::Container::Riff ? tools::riffChunks(metadata, audio.rateHz, warnings)
                                                          : tools::aiffChunks(metadata, warnings);
  // A warning is an error here: a test must not go on with an input that differs from its
  // AudioSpec.
  if (!warnings.empty()) throw std::runtime_error("the metadata does not fit: " + warnings[0]);
  const int fd = open(path.c_str(), O_RDWR);
  std::string error;
  const bool appended = fd >= 0 && tools::appendChunks(fd, container, chunks, error);
  // Closed before the throw below, and before labelsBeforeCues rewrites the file by its path.
  if (fd >= 0) close(fd);
  if (!appended) throw std::runtime_error("cannot add the metadata to " + path.string() + ": " + error);
  if (audio.labelsBeforeCues) labelsBeforeCues(path);
}

std::vector<std::int16_t> tone(std::size_t frames, int rateHz, double hz, double level) {
  std::vector<std::int16_t> out(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rateHz;
    // The peak is at most level + 0.1, so a level up to 0.9 stays within 16 bits: the default 0.6
    // gives at most 0.7 * 32767, about 22937. Both sines start at 0, so the first sample is 0.
    const double v =
        level * std::sin(2 * std::numbers::pi * hz * t) + 0.1 * std::sin(2 * std::numbers::pi * 3.7 * hz * t);
    out[i] = static_cast<std::int16_t>(std::lround(v * 32767));
  }
  return out;
}

std::vector<Block> blocksOf(const std::string& file) {
  std::vector<Block> blocks;
  if (file.size() < vox::headerSize) throw std::runtime_error("shorter than a header");
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(file.data());
  // The cursor gets the whole file and starts at the data offset, so its positions are file
  // offsets and can be used on the string directly.
  sound::BlockCursor cursor(bytes, file.size(), vox::readLe16(bytes + vox::headerField::dataOffset));
  sound::BlockCursor::Block head;
  while (cursor.next(head)) {
    if (head.cutShort()) throw std::runtime_error("a block past the end");
    Block block;
    block.offset = head.at;
    block.type = static_cast<std::uint8_t>(head.type);
    block.body = file.substr(head.body, head.length);
    blocks.push_back(block);
  }
  switch (cursor.stop()) {
    case sound::BlockCursor::Stop::Terminator: {
      Block terminator;
      // Type and body keep their defaults, 0 and empty. The offset lets a caller check that
      // nothing follows the terminator.
      terminator.offset = cursor.position();
      blocks.push_back(terminator);
      return blocks;
    }
    case sound::BlockCursor::Stop::HeadCutShort: throw std::runtime_error("a block head past the end");
    default: throw std::runtime_error("no terminator");
  }
}

Played play(const std::string& file) {
  Played played;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  sound::BlockPlayer player(bytes.data() + first, bytes.size() - first, [&](std::uint16_t value) {
    // A marker's place is the number of samples gathered by earlier reads, so it is exact only
    // when a read ends where a marker lies.
    played.markers.push_back({played.samples.size(), value});
  });
  std::int16_t buffer[1024];
  sound::Stretch stretch;
  for (;;) {
    const std::size_t got = player.read(buffer, 512, stretch);
    // A read may give no frames before the end is reached, so both conditions are needed to stop.
    if (got == 0 && player.ended()) break;
    // One pass of each loop, however many it asks for.
    if (player.inLoop()) player.requestEnd();
    if (played.rates.empty() || played.rates.back() != stretch.rateHz) played.rates.push_back(stretch.rateHz);
    for (std::size_t i = 0; i < got * static_cast<std::size_t>(stretch.channels); ++i) {
      // Undoes the widening of 8-bit samples to 16 bits: -32768 gives 0, 0 gives 128 and 32512
      // gives 255. The samples of two channels stay interleaved.
      played.samples.push_back(static_cast<std::uint8_t>(buffer[i] / 256 + 128));
    }
  }
  return played;
}

std::vector<std::uint8_t> expectedSamples(const AudioSpec& audio, double rateHz, int channel) {
  std::vector<float> mono;
  const std::size_t frames = audio.frames.size() / static_cast<std::size_t>(audio.channels);
  for (std::size_t i = 0; i < frames; ++i) {
    float sum = 0;
    for (int c = 0; c < audio.channels; ++c) {
      // libsndfile reads a 16-bit sample s as s / 32768.
      const float stored = static_cast<float>(audio.frames[i * audio.channels + c]) / 32768.0f;
      if (channel < 0 || channel == c) sum += stored;
    }
    // With a chosen channel the sum holds that channel alone, so only the mix is divided.
    mono.push_back(channel < 0 ? sum / static_cast<float>(audio.channels) : sum);
  }
  if (rateHz != audio.rateHz) mono = sound::resample(mono, 1, audio.rateHz, rateHz);
  std::vector<std::uint8_t> out;
  for (float v : mono) {
    // Full scale needs the clamp: 1.0 * 128 + 128 is 256, one more than a byte holds, while 0.5
    // gives 192.
    out.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(v * 128.0) + 128, 0L, 255L)));
  }
  return out;
}

Heard hear(const std::string& file, double rateHz) {
  Heard heard;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  sound::BlockPlayer player(bytes.data() + first, bytes.size() - first,
                               [&](std::uint16_t value) { heard.markers.push_back({heard.samples.size(), value}); });
  // Set after construction because the handler calls the player itself. Asking for the end as a
  // loop begins gives one pass of it, even of an endless one.
  player.setLoopHandler([&](const sound::LoopEvent& e) {
    if (e.kind == sound::LoopEvent::Kind::Begin) player.requestEnd();
  });
  std::int16_t buffer[1024];
  sound::Stretch stretch;
  while (!player.ended()) {
    const std::size_t got = player.read(buffer, 512, stretch);
    if (got == 0) continue;
    if (stretch.silence) {
      // A silence may be coded at another rate than the sound, so its frames are converted: 512
      // frames at 4000 Hz become 1024 samples at 8000 Hz. The rounding is done for each read, and
      // the silence's rate is kept out of heard.rates.
      heard.samples.insert(heard.samples.end(), static_cast<std::size_t>(std::lround(got * rateHz / stretch.rateHz)),
                           128);
      continue;
    }
    if (heard.rates.empty() || heard.rates.back() != stretch.rateHz) heard.rates.push_back(stretch.rateHz);
    for (std::size_t i = 0; i < got; ++i) {
      float value = buffer[i * stretch.channels] / 32768.0f;
      if (stretch.channels == 2) value = (value + buffer[i * 2 + 1] / 32768.0f) / 2;
      heard.samples.push_back(static_cast<std::uint8_t>(std::clamp(std::lround(value * 128.0f) + 128, 0L, 255L)));
    }
  }
  return heard;
}

std::vector<LoopSeen> loopsOf(const std::string& file) {
  std::vector<LoopSeen> loops;
  const std::vector<std::uint8_t> bytes(file.begin(), file.end());
  const std::size_t first = vox::readLe16(bytes.data() + vox::headerField::dataOffset);
  std::size_t frames = 0;
  sound::BlockPlayer player(bytes.data() + first, bytes.size() - first, {});
  player.setLoopHandler([&](const sound::LoopEvent& e) {
    if (e.kind == sound::LoopEvent::Kind::Begin) {
      player.requestEnd();
      loops.push_back({e.count, frames, frames});
    }
    // The end goes to the loop begun last, which fits loops that follow one another. A loop whose
    // end event does not come keeps its end equal to its start.
    if (e.kind == sound::LoopEvent::Kind::End) loops.back().end = frames;
  });
  sound::Stretch stretch;
  while (!player.ended()) frames += player.skip(4096, stretch);
  return loops;
}

std::vector<std::string> textsOf(const std::string& file) {
  std::vector<std::string> texts;
  for (const auto& block : blocksOf(file)) {
    // The text is cut at its first zero byte; without one, find gives npos and substr keeps the
    // whole body.
    if (block.type == static_cast<std::uint8_t>(vox::BlockType::Ascii))
      texts.push_back(block.body.substr(0, block.body.find('\0')));
  }
  return texts;
}

}  // namespace voxmake_test
