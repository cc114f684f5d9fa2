#include "voxmake/audio_input.h"

#include <FLAC/metadata.h>
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vorbis/vorbisfile.h>

#include <cerrno>
#include <cstring>

#include "tools/messages.h"
#include "tools/riff_metadata.h"

namespace voxmake {

namespace {

// The file read by position through pread, for libFLAC and libvorbisfile: they read the
// descriptor libsndfile reads without moving its offset.
struct PositionedReader {
  int fd;
  std::int64_t at = 0;
  std::int64_t size = 0;
  bool ended = false;

  std::size_t read(void* out, std::size_t size, std::size_t count) {
    if (size == 0 || count == 0) return 0;
    std::size_t want = size * count, got = 0;
    auto* bytes = static_cast<std::uint8_t*>(out);
    while (got < want) {
      const ssize_t done = pread(fd, bytes + got, want - got, static_cast<off_t>(at));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) break;
      got += static_cast<std::size_t>(done);
      at += done;
    }
    ended = got < want;
    return got / size;
  }
  int seek(std::int64_t offset, int whence) {
    const std::int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? at : size;
    if (offset < -base) return -1;
    at = base + offset;
    ended = false;
    return 0;
  }
};

PositionedReader readerFor(int fd) {
  struct stat info {};
  PositionedReader reader{fd};
  if (fstat(fd, &info) == 0) reader.size = info.st_size;
  return reader;
}

// The Vorbis comments of a FLAC file, read by libFLAC; none when it has none or cannot read it.
std::vector<std::string> flacComments(int fd) {
  std::vector<std::string> out;
  PositionedReader reader = readerFor(fd);
  FLAC__IOCallbacks callbacks{};
  callbacks.read = [](void* ptr, size_t size, size_t count, FLAC__IOHandle handle) {
    return static_cast<PositionedReader*>(handle)->read(ptr, size, count);
  };
  callbacks.seek = [](FLAC__IOHandle handle, FLAC__int64 offset, int whence) {
    return static_cast<PositionedReader*>(handle)->seek(offset, whence);
  };
  callbacks.tell = [](FLAC__IOHandle handle) -> FLAC__int64 { return static_cast<PositionedReader*>(handle)->at; };
  callbacks.eof = [](FLAC__IOHandle handle) { return static_cast<PositionedReader*>(handle)->ended ? 1 : 0; };
  FLAC__Metadata_Chain* chain = FLAC__metadata_chain_new();
  if (chain == nullptr) return out;
  if (FLAC__metadata_chain_read_with_callbacks(chain, &reader, callbacks)) {
    FLAC__Metadata_Iterator* blocks = FLAC__metadata_iterator_new();
    if (blocks != nullptr) {
      FLAC__metadata_iterator_init(blocks, chain);
      do {
        const FLAC__StreamMetadata* block = FLAC__metadata_iterator_get_block(blocks);
        if (block->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) continue;
        const auto& comments = block->data.vorbis_comment;
        for (FLAC__uint32 i = 0; i < comments.num_comments; ++i)
          out.emplace_back(reinterpret_cast<const char*>(comments.comments[i].entry), comments.comments[i].length);
      } while (FLAC__metadata_iterator_next(blocks));
      FLAC__metadata_iterator_delete(blocks);
    }
  }
  FLAC__metadata_chain_delete(chain);
  return out;
}

// The comments of an Ogg Vorbis file, read by libvorbisfile; none for another Ogg codec.
std::vector<std::string> vorbisComments(int fd) {
  std::vector<std::string> out;
  PositionedReader reader = readerFor(fd);
  ov_callbacks callbacks{};
  callbacks.read_func = [](void* ptr, size_t size, size_t count, void* source) {
    return static_cast<PositionedReader*>(source)->read(ptr, size, count);
  };
  callbacks.seek_func = [](void* source, ogg_int64_t offset, int whence) {
    return static_cast<PositionedReader*>(source)->seek(offset, whence);
  };
  callbacks.tell_func = [](void* source) { return static_cast<long>(static_cast<PositionedReader*>(source)->at); };
  OggVorbis_File file;
  if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return out;
  if (const vorbis_comment* comments = ov_comment(&file, -1)) {
    for (int i = 0; i < comments->comments; ++i)
      out.emplace_back(comments->user_comments[i], static_cast<std::size_t>(comments->comment_lengths[i]));
  }
  ov_clear(&file);
  return out;
}

}  // namespace

namespace {

// libsndfile's reason for a file it could not open. When a decoder it tried gave up on the
// data (an MPEG stream that is not one), it says the file "does not exist or is not a regular
// file"; the file was opened here as one, so the words say what is wrong with it instead.
std::string openFailure(const char* reason) {
  const std::string text = tools::libraryReason(reason ? reason : "");
  if (text.rfind("File does not exist or is not a regular file", 0) == 0)
    return "its data is damaged or in no format that can be read";
  return text;
}

}  // namespace

AudioInput::~AudioInput() {
  if (file_ != nullptr) sf_close(file_);
  if (fd_ >= 0) close(fd_);
}

tools::Result<void> AudioInput::open(const std::string& path) {
  // One descriptor for the walk and for libsndfile, so that both see the same file.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) return tools::failure(tools::systemReason(errno));
  tools::MetadataRead read = tools::readMetadata(fd_);
  if (!read.fault.empty()) return tools::failure(read.fault);
  SF_INFO info{};
  file_ = sf_open_fd(fd_, SFM_READ, &info, SF_FALSE);
  if (file_ == nullptr) return tools::failure(openFailure(sf_strerror(nullptr)));
  // What the checker takes for no voice file libsndfile may still take for one: it is not read.
  if ((info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_VOC)
    return tools::failure("not a voice file: the check word does not belong to its version");
  rateHz_ = info.samplerate;
  channels_ = info.channels;
  frames_ = info.frames > 0 ? static_cast<std::uint64_t>(info.frames) : 0;
  if (const char* comment = sf_get_string(file_, SF_STR_COMMENT)) comment_ = comment;
  if (read.container == tools::Container::Unknown) {
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const auto comments = major == SF_FORMAT_FLAC  ? flacComments(fd_)
                          : major == SF_FORMAT_OGG ? vorbisComments(fd_)
                                                   : std::vector<std::string>{};
    read.metadata = tools::metadataFromVorbisComments(comments, read.warnings);
    if (read.metadata.texts.empty() && !comment_.empty()) read.metadata.texts.push_back(comment_);
  }
  findings_ = std::move(read.warnings);
  for (auto& marker : read.metadata.markers) cues_.push_back(CuePoint{marker.frame, std::move(marker.label)});
  // A sampler chunk stores a loop's last sample, an AIFF loop the sample after it.
  const bool lastStored = read.container != tools::Container::Aiff && read.container != tools::Container::Unknown;
  for (const auto& loop : read.metadata.loops) {
    loops_.push_back(SampleLoop{loop.start, loop.end, lastStored ? loop.end - 1 : loop.end, loop.playCount,
                                loop.mode == tools::LoopMode::Forward});
  }
  texts_ = std::move(read.metadata.texts);
  comment_ = read.metadata.comment;
  return tools::success();
}

std::size_t AudioInput::read(float* out, std::size_t maxFrames) {
  const sf_count_t got = sf_readf_float(file_, out, static_cast<sf_count_t>(maxFrames));
  return got > 0 ? static_cast<std::size_t>(got) : 0;
}

bool AudioInput::rewind() { return sf_seek(file_, 0, SEEK_SET) == 0; }

}  // namespace voxmake
