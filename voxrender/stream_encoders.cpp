/*
 * Encodes 16-bit frames to FLAC or Ogg Vorbis behind one interface. A factory builds an encoder
 * and starts it, which sets up the library and writes the stream's head; the caller then hands
 * over the sound with write and ends it with one finish. FLAC bytes go from the library through
 * callbacks straight to the output's descriptor, at an offset kept here, so a write error shows in
 * the encoder itself. Ogg pages go through the output object's own write.
 */
#include "voxrender/stream_encoders.h"

#include <FLAC/metadata.h>
#include <FLAC/stream_encoder.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <cerrno>
#include <cstring>

#include "tools/output_file.h"

namespace voxrender {

namespace {

// libsndfile's defaults, so that the files come out as they did when it wrote them.
constexpr unsigned flacCompression = 5;
// On libvorbis's quality scale, which runs from -0.1 to 1.0.
constexpr float vorbisQuality = 0.4f;

class FlacEncoder : public StreamEncoder {
 public:
  // A FIFO or terminal is written in order, and the stream's head is not filled in at the end.
  FlacEncoder(int fd, bool seekable, int channels) : fd_(fd), seekable_(seekable), channels_(channels) {}
  // The encoder keeps a pointer to the tag block, so it is deleted first. Either may still be null
  // when start failed early.
  ~FlacEncoder() override {
    if (encoder_ != nullptr) FLAC__stream_encoder_delete(encoder_);
    if (tags_ != nullptr) FLAC__metadata_object_delete(tags_);
  }

  bool start(int rateHz, const std::vector<std::string>& comments, std::uint64_t totalFrames) {
    encoder_ = FLAC__stream_encoder_new();
    tags_ = FLAC__metadata_object_new(FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (encoder_ == nullptr || tags_ == nullptr) return failed("out of memory");
    for (const auto& comment : comments) {
      // The entry only borrows the string's bytes; the `true` below makes the library copy them,
      // so the const_cast lets nothing be changed.
      FLAC__StreamMetadata_VorbisComment_Entry entry;
      entry.length = static_cast<FLAC__uint32>(comment.size());
      entry.entry = reinterpret_cast<FLAC__byte*>(const_cast<char*>(comment.data()));
      if (!FLAC__metadata_object_vorbiscomment_append_comment(tags_, entry, true)) return failed("out of memory");
    }
    const auto rate = static_cast<unsigned>(rateHz);
    FLAC__stream_encoder_set_channels(encoder_, static_cast<unsigned>(channels_));
    FLAC__stream_encoder_set_bits_per_sample(encoder_, 16);
    FLAC__stream_encoder_set_sample_rate(encoder_, rate);
    // A rate that a frame's head cannot give is told in the stream's head alone.
    FLAC__stream_encoder_set_streamable_subset(encoder_, FLAC__format_sample_rate_is_subset(rate));
    FLAC__stream_encoder_set_compression_level(encoder_, flacCompression);
    FLAC__stream_encoder_set_metadata(encoder_, &tags_, 1);
    // All settings must be made before the init call, which already writes the stream's head.
    if (totalFrames > 0) FLAC__stream_encoder_set_total_samples_estimate(encoder_, totalFrames);
    // The init call sends the head through writeBytes, so it can fail on a full disk as well as on
    // a bad setting; that is why writeErrno_ is looked at first below.
    const auto status = FLAC__stream_encoder_init_stream(encoder_, &FlacEncoder::writeBytes, &FlacEncoder::seekTo,
                                                         &FlacEncoder::tellWhere, nullptr, this);
    if (status != FLAC__STREAM_ENCODER_INIT_STATUS_OK) {
      if (writeErrno_ != 0) return failed(std::string("cannot write: ") + std::strerror(writeErrno_));
      return failed(status == FLAC__STREAM_ENCODER_INIT_STATUS_INVALID_SAMPLE_RATE ||
                            status == FLAC__STREAM_ENCODER_INIT_STATUS_NOT_STREAMABLE
                        ? "FLAC cannot hold " + std::to_string(rateHz) + " Hz"
                        : std::string("cannot write FLAC: ") + FLAC__StreamEncoderInitStatusString[status]);
    }
    return true;
  }

  bool write(const std::int16_t* samples, std::size_t frames) override {
    // libFLAC takes each sample as a 32-bit integer, whatever its depth. The vector is a member so
    // that its memory is reused from call to call.
    wide_.assign(samples, samples + frames * static_cast<std::size_t>(channels_));
    if (!FLAC__stream_encoder_process_interleaved(encoder_, wide_.data(), static_cast<unsigned>(frames)))
      return streamFailed();
    return true;
  }

  // The library encodes the last, partly filled block here, then goes back through seekTo to
  // complete the head where the output allows it.
  bool finish() override {
    const bool done = FLAC__stream_encoder_finish(encoder_);
    return done ? true : streamFailed();
  }

 private:
  bool failed(const std::string& what) {
    error_ = what;
    return false;
  }
  // After a failed callback the library's state says only that a callback failed, so the saved
  // errno gives the better message.
  bool streamFailed() {
    if (writeErrno_ != 0) return failed(std::string("cannot write: ") + std::strerror(writeErrno_));
    return failed(std::string("cannot write FLAC: ") +
                  FLAC__StreamEncoderStateString[FLAC__stream_encoder_get_state(encoder_)]);
  }

  static FLAC__StreamEncoderWriteStatus writeBytes(const FLAC__StreamEncoder*, const FLAC__byte bytes[],
                                                   size_t count, unsigned, unsigned, void* self) {
    auto& me = *static_cast<FlacEncoder*>(self);
    // One call may take only part of the bytes: of 100 at offset 500, if 60 are taken, the next
    // round writes 40 at 560. A write that takes nothing counts as a full disk, so that the loop
    // cannot spin.
    while (count > 0) {
      const ssize_t done = me.seekable_ ? pwrite(me.fd_, bytes, count, static_cast<off_t>(me.at_))
                                        : ::write(me.fd_, bytes, count);
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        me.writeErrno_ = done < 0 ? errno : ENOSPC;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_FATAL_ERROR;
      }
      bytes += done;
      count -= static_cast<std::size_t>(done);
      me.at_ += static_cast<std::uint64_t>(done);
    }
    return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
  }
  static FLAC__StreamEncoderSeekStatus seekTo(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* self) {
    // Unsupported, unlike an error status, lets finish succeed with the head left as it was first
    // written.
    if (!static_cast<FlacEncoder*>(self)->seekable_) return FLAC__STREAM_ENCODER_SEEK_STATUS_UNSUPPORTED;
    static_cast<FlacEncoder*>(self)->at_ = offset;
    return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
  }
  static FLAC__StreamEncoderTellStatus tellWhere(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* self) {
    *offset = static_cast<FlacEncoder*>(self)->at_;
    return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
  }

  int fd_;
  bool seekable_;
  int channels_;
  // Where the next byte goes. pwrite does not move the descriptor's own position, so a seek need
  // only change this; on a FIFO it just counts the bytes written.
  std::uint64_t at_ = 0;
  int writeErrno_ = 0;
  FLAC__StreamEncoder* encoder_ = nullptr;
  FLAC__StreamMetadata* tags_ = nullptr;
  std::vector<FLAC__int32> wide_;
};

class VorbisEncoder : public StreamEncoder {
 public:
  VorbisEncoder(tools::OutputFile& output, int channels) : output_(output), channels_(channels) {}
  // Cleared in the reverse order of their making, as the later states point into info_. The first
  // three exist only once start has got past the rate check.
  ~VorbisEncoder() override {
    if (started_) {
      ogg_stream_clear(&stream_);
      vorbis_block_clear(&block_);
      vorbis_dsp_clear(&dsp_);
    }
    vorbis_comment_clear(&comment_);
    vorbis_info_clear(&info_);
  }

  bool start(int rateHz, const std::vector<std::string>& comments) {
    vorbis_info_init(&info_);
    vorbis_comment_init(&comment_);
    // The rate is judged before any page is written, so a refusal leaves the output untouched.
    if (vorbis_encode_init_vbr(&info_, channels_, rateHz, vorbisQuality) != 0) {
      error_ = "Ogg Vorbis cannot hold " + std::to_string(rateHz) + " Hz";
      return false;
    }
    for (const auto& entry : comments) {
      // Each comment must have the form NAME=value. Only the first equals sign divides it: "A=b=c"
      // gives the tag A with the value "b=c".
      const std::size_t eq = entry.find('=');
      vorbis_comment_add_tag(&comment_, entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
    }
    vorbis_analysis_init(&dsp_, &info_);
    vorbis_block_init(&dsp_, &block_);
    ogg_stream_init(&stream_, 0x566F7852);  // one stream in the file: any serial number will do
    started_ = true;
    // Vorbis requires these three packets first and in this order, since a decoder needs them
    // before any sound.
    ogg_packet head, comments_packet, codebooks;
    vorbis_analysis_headerout(&dsp_, &comment_, &head, &comments_packet, &codebooks);
    ogg_stream_packetin(&stream_, &head);
    ogg_stream_packetin(&stream_, &comments_packet);
    ogg_stream_packetin(&stream_, &codebooks);
    // The sound starts on a page of its own.
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) writePage(page);
    return true;
  }

  bool write(const std::int16_t* samples, std::size_t frames) override {
    // The library lends one float array per channel, so the interleaved samples are dealt out:
    // with two channels, frame 3 of channel 1 is samples[7]. Dividing by 32768 maps -32768 to -1.0
    // and 16384 to 0.5.
    float** buffer = vorbis_analysis_buffer(&dsp_, static_cast<int>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
      for (int c = 0; c < channels_; ++c)
        buffer[c][i] = static_cast<float>(samples[i * static_cast<std::size_t>(channels_) + static_cast<std::size_t>(c)]) / 32768.0f;
    }
    // The count must be above 0 here, because a count of 0 tells the library that the sound has
    // ended.
    vorbis_analysis_wrote(&dsp_, static_cast<int>(frames));
    drain();
    return true;
  }

  bool finish() override {
    // The 0 marks the end of the sound, so that drain gets the blocks still held back and the last
    // packet carries the end-of-stream mark. The flush then forces out a page that is not yet
    // full.
    vorbis_analysis_wrote(&dsp_, 0);
    drain();
    ogg_page page;
    while (ogg_stream_flush(&stream_, &page) != 0) writePage(page);
    return true;  // a failed write is told by the output's commit
  }

 private:
  void drain() {
    ogg_packet packet;
    ogg_page page;
    // Blocks come out only when enough sound has gathered, so one write may yield none or several.
    // The null packet leaves the finished packets to the bitrate manager, from which the inner
    // loop fetches them. Pages go out as they fill; the rest waits in stream_ for a later call.
    while (vorbis_analysis_blockout(&dsp_, &block_) == 1) {
      vorbis_analysis(&block_, nullptr);
      vorbis_bitrate_addblock(&block_);
      while (vorbis_bitrate_flushpacket(&dsp_, &packet) == 1) {
        ogg_stream_packetin(&stream_, &packet);
        while (ogg_stream_pageout(&stream_, &page) != 0) writePage(page);
      }
    }
  }
  // The page points into memory of the Ogg stream that later calls may reuse, so both parts are
  // written at once, head before body.
  void writePage(const ogg_page& page) {
    output_.write(page.header, static_cast<std::size_t>(page.header_len));
    output_.write(page.body, static_cast<std::size_t>(page.body_len));
  }

  tools::OutputFile& output_;
  int channels_;
  bool started_ = false;
  vorbis_info info_{};
  vorbis_comment comment_{};
  vorbis_dsp_state dsp_{};
  vorbis_block block_{};
  ogg_stream_state stream_{};
};

}  // namespace

std::unique_ptr<StreamEncoder> makeFlacEncoder(tools::OutputFile& output, int rateHz, int channels,
                                               const std::vector<std::string>& comments, std::string& error,
                                               std::uint64_t totalFrames) {
  auto encoder = std::make_unique<FlacEncoder>(output.descriptor(), output.seekable(), channels);
  if (!encoder->start(rateHz, comments, totalFrames)) {
    // The message is copied out before the return destroys the encoder that holds it.
    error = encoder->error();
    return nullptr;
  }
  return encoder;
}

std::unique_ptr<StreamEncoder> makeVorbisEncoder(tools::OutputFile& output, int rateHz, int channels,
                                                 const std::vector<std::string>& comments, std::string& error) {
  auto encoder = std::make_unique<VorbisEncoder>(output, channels);
  if (!encoder->start(rateHz, comments)) {
    error = encoder->error();
    return nullptr;
  }
  return encoder;
}

}  // namespace voxrender
