#include "voxrender/render_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/voice_format.h"
#include "sound/block_player.h"
#include "sound/resampling/stretch_mixer.h"
#include "tools/code_page.h"
#include "tools/levels.h"
#include "tools/messages.h"
#include "tools/name_hint.h"
#include "tools/output_file.h"
#include "voxrender/audio_writer.h"
#include "voxrender/voice_input.h"

namespace voxrender {

namespace {

// Frames handled at a time; buffers that may hold stereo take twice as many samples.
constexpr std::size_t chunkFrames = 16384;
// The input's pages are given back after this many output frames (about 1 MiB of 8-bit data).
constexpr std::uint64_t releaseEveryFrames = std::uint64_t{1} << 20;

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// A number for a message as a person writes it: 3600, 0.25, to the microsecond at most.
std::string plainNumber(double value) {
  std::string text = secondsText(value);
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text == "-0" ? "0" : text;
}

// A value of an --info line on one line: backslashes and control characters as escapes
// (\\, \n, \r, \t, \xHH), the bytes of code page 437 above 7Fh as the characters they are, in
// UTF-8, as a terminal shows them.
std::string oneLine(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\x%02X", c);
          out += escape;
        } else if (c >= 0x80) {
          out += tools::utf8FromCp437(std::string(1, static_cast<char>(c)));
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

class Job {
 public:
  Job(const JobRequest& request, JobProgress& progress) : request_(request), progress_(progress) {}

  JobResult run() {
    if (request_.check) {
      check();
      return result_;
    }
    if (auto opened = input_.open(request_.input); !opened) {
      fail(opened.error() + (input_.judged() ? "" : tools::otherCaseHint(request_.input)));
      return result_;
    }
    for (const auto& fault : input_.faults())
      warn("byte " + std::to_string(fault.offset) + ": " + fault.what + (fault.cut ? "; what is there was rendered" : ""));
    plan_ = planRender(input_.blocks(), input_.blocksSize(), request_.plan);
    if (cutWhileRead()) return result_;
    if (plan_.walkTooLong) {
      fail("its loops walk more than a thousand million blocks; not rendered");
      return result_;
    }
    if (request_.info) {
      printInfo();
      return result_;
    }
    if (plan_.tooLong) {
      fail("the render would last " + std::string(plan_.lengthKnown ? "" : "at least ") +
           plainNumber(plan_.seconds) + " s, " + guardReason() + "; nothing was written");
      return result_;
    }
    const auto format = outputFormat();
    const bool keepsCues = format && formatRow(*format).keepsCuesAndLoops;
    if (keepsCues && plan_.markersDropped > 0) {
      warn("only the first " + std::to_string(maxCuePoints) + " markers are kept as cue points; " +
           std::to_string(plan_.markersDropped) + " more were dropped");
    }
    // Only the comment of WAV and AIFF is cut; FLAC and Ogg keep every text whole.
    if (comment().size() > maxCommentBytes && format && formatRow(*format).chunks) {
      warn("the text blocks hold " + std::to_string(comment().size()) +
           " bytes; the comment keeps the first " + std::to_string(maxCommentBytes));
    }
    if (const std::size_t loops = samplerLoops(plan_).size(); keepsCues && loops > maxSamplerLoops) {
      warn("only the first " + std::to_string(maxSamplerLoops) + " of " + std::to_string(loops) +
           (plan_.loopsKept ? " loops" : " endless loops") + " are kept as sampler loops");
    }
    render();
    return result_;
  }

 private:
  void message(const std::string& text) {
    result_.messages += tools::messageLine("voxrender", request_.input, text);
  }
  void warn(const std::string& text) {
    message(text);
    if (result_.outcome == JobOutcome::Clean) result_.outcome = JobOutcome::Warned;
  }
  void fail(const std::string& text) {
    message(text);
    result_.outcome = JobOutcome::Failed;
  }
  void failOutput(const std::string& text) {
    result_.messages += tools::messageLine("voxrender", request_.output, text);
    result_.outcome = JobOutcome::Failed;
  }

  bool cutWhileRead() {
    if (!input_.cutShort()) return false;
    fail("the file was cut short while it was read; its output was not written");
    return true;
  }

  // Why the guard refuses a render: what its loops make of the file.
  std::string guardReason() const {
    std::string text = "longer than --max-seconds " + plainNumber(request_.plan.maxSeconds);
    if (request_.plan.maxExpansion > 0) {
      text += " and " + plainNumber(request_.plan.maxExpansion) + " times the file played once (" +
              plainNumber(plan_.onceSeconds) + " s)";
    }
    return text;
  }

  // The exact rate of the output's frames: the sound's own, or the output's when resampled. The
  // times of --info are frames at this rate, so that none falls after the end.
  double framesRateHz() const { return plan_.resample ? plan_.outputRateHz : plan_.timeBaseHz; }

  // One line for a clean file, one for each finding otherwise, each with its byte offset.
  void check() {
    const std::string name = oneLine(request_.input) + ": ";
    if (auto opened = input_.open(request_.input); !opened) {
      if (!input_.judged()) {
        fail(opened.error() + tools::otherCaseHint(request_.input));
        return;
      }
      result_.info += name + opened.error() + "\n";
      result_.outcome = JobOutcome::Warned;
      return;
    }
    for (const auto& fault : input_.faults())
      result_.info += name + "byte " + std::to_string(fault.offset) + ": " + oneLine(fault.what) + "\n";
    if (const std::uint64_t after = input_.bytesAfterTerminator(); after > 0) {
      result_.info += name + "byte " + std::to_string(input_.terminatorOffset() + vox::terminatorSize) + ": " +
                      std::to_string(after) + (after == 1 ? " byte" : " bytes") + " after the terminator\n";
    }
    if (result_.info.empty()) {
      result_.info = name + "ok\n";
    } else {
      result_.outcome = JobOutcome::Warned;
    }
  }

  void printInfo() {
    std::string& out = result_.info;
    auto line = [&](const std::string& key, const std::string& value) { out += key + ": " + value + "\n"; };
    line("file", oneLine(request_.input));
    const double rate = framesRateHz();
    const double duration = plan_.lengthKnown ? static_cast<double>(plan_.frames) / rate : plan_.seconds;
    line("duration", secondsText(duration) + (plan_.lengthKnown ? "" : " (at least)"));
    line("samples", std::to_string(plan_.frames));
    line("rate", std::to_string(plan_.outputRateHz));
    std::string rates;
    for (int r : plan_.soundRatesHz) {
      if (!rates.empty()) rates += ' ';
      rates += std::to_string(r);
    }
    line("source-rates", rates.empty() ? "none" : rates);
    line("channels", std::to_string(plan_.channels));
    line("resampled", plan_.resample ? "yes" : "no");
    line("refused", plan_.tooLong ? "yes, " + guardReason() : "no");
    for (const auto& loop : plan_.loops) {
      std::string text = loop.endless ? "endless" : "count " + std::to_string(loop.count);
      text += " passes " + std::to_string(loop.passes);
      text += " samples " + std::to_string(loop.start) + "-" + std::to_string(loop.end);
      text += " time " + secondsText(static_cast<double>(loop.start) / rate) + "-" +
              secondsText(static_cast<double>(loop.end) / rate);
      if (!loop.closed) text += " unclosed";
      line("loop", text);
    }
    for (const auto& m : plan_.markers) {
      line("marker", std::to_string(m.value) + " sample " + std::to_string(m.frame) + " time " +
                         secondsText(static_cast<double>(m.frame) / rate));
    }
    if (plan_.markersDropped > 0) line("markers-not-shown", std::to_string(plan_.markersDropped));
    for (const auto& text : input_.texts()) line("text", oneLine(text));
    for (const auto& fault : input_.faults()) line("fault", "byte " + std::to_string(fault.offset) + ": " + oneLine(fault.what));
    out += "\n";
  }

  // Compares device and inode, not names, so another path to the same file is caught as well.
  // Otherwise the commit would put the render in place of its own source.
  bool outputIsInput() const { return tools::isFile(request_.output, input_.device(), input_.inode()); }

  // The texts of the text blocks, one to a line.
  std::string comment() const {
    std::string text;
    // The line break goes in only once there is text before it, so empty texts at the start leave
    // no blank lines.
    for (const auto& t : input_.texts()) text += (text.empty() ? "" : "\n") + t;
    return text;
  }

  OutputLayout layout() const {
    OutputLayout layout;
    layout.rateHz = plan_.outputRateHz;
    layout.channels = plan_.channels;
    layout.cues = plan_.markers;
    layout.loops = samplerLoops(plan_);
    if (layout.loops.size() > maxSamplerLoops) layout.loops.resize(maxSamplerLoops);
    layout.comment = comment().substr(0, maxCommentBytes);
    layout.texts = input_.texts();
    layout.frames = plan_.frames;
    return layout;
  }

  bool toStandardOutput() const { return request_.output == "-"; }

  // -t's format, else the one the output's name asks for.
  std::optional<OutputFormat> outputFormat() const {
    if (request_.format) return request_.format;
    // Standard output is a WAV stream unless -t names another format.
    if (toStandardOutput()) return OutputFormat::Wav;
    return formatForPath(request_.output);
  }

  void render() {
    const auto format = outputFormat();
    if (!format) {
      failOutput("unknown output format: the name should end in .wav, .flac, .aiff or .ogg, or -t name the type");
      return;
    }
    if (!toStandardOutput() && outputIsInput()) {
      failOutput(std::string(tools::words::isTheInput) + "; not rendered");
      return;
    }
    if (std::error_code error; !toStandardOutput() && std::filesystem::is_directory(request_.output, error)) {
      failOutput(tools::words::isADirectory() + "; not rendered");
      return;
    }
    const std::uint64_t bytes = plan_.frames * static_cast<std::uint64_t>(plan_.channels) * 2;
    if (!formatHolds(*format, bytes)) {
      failOutput(std::string("the render's ") + std::to_string(bytes) + " bytes of samples do not fit in " +
                 formatName(*format) + " (at most 4 GiB); write .flac instead");
      return;
    }
    AudioWriter writer;
    if (auto opened = writer.open(request_.output, *format, layout()); !opened) {
      failOutput(opened.error());
      return;
    }
    progress_.total = plan_.frames;
    gain_ = tools::gainFactor(request_.levels.gainDb);
    if (request_.levels.normalize) gain_ *= plan_.resample ? normalizingGainResampled() : normalizingGainOneRate();
    if (auto written = plan_.resample ? writeResampled(writer) : writeOneRate(writer); !written) {
      failOutput(written.error());
      return;
    }
    if (cutWhileRead()) return;  // the writer removes what it wrote
    if (clipped_ > 0) {
      if (request_.levels.strict) {
        fail(tools::clippedWarning(clipped_) + "; nothing was written (--strict)");
        return;  // the writer removes what it wrote
      }
      // As sox does: a word, and the status as it is.
      message(tools::clippedWarning(clipped_));
    }
    if (auto committed = writer.commit(); !committed) {
      failOutput(committed.error());
      return;
    }
    for (const auto& warning : writer.warnings()) warn(warning);
  }

  void advanced(std::uint64_t frames) {
    progress_.done += frames;
    sinceRelease_ += frames;
    // Full chunks of 16384 frames reach the limit at every 64th call. Silence counts too, though
    // it may cover few input bytes.
    if (sinceRelease_ >= releaseEveryFrames) {
      input_.releaseResidentPages();
      sinceRelease_ = 0;
    }
  }

  // The gain that brings the peak of the player's samples to full scale (32767 up, 32768 down);
  // 1 for silence.
  double normalizingGainOneRate() {
    sound::BlockPlayer player(input_.blocks(), input_.blocksSize(), {});
    limitLoops(player, request_.plan.endlessPasses, request_.plan.keepLoops);
    std::vector<std::int16_t> samples(chunkFrames * 2);
    int highest = 0, lowest = 0;
    while (!player.ended()) {
      sound::Stretch stretch;
      const std::size_t frames = player.read(samples.data(), chunkFrames, stretch);
      const std::size_t count = stretch.silence ? 0 : frames * static_cast<std::size_t>(stretch.channels);
      for (std::size_t i = 0; i < count; ++i) {
        highest = std::max<int>(highest, samples[i]);
        lowest = std::min<int>(lowest, samples[i]);
      }
    }
    if (highest == 0 && lowest == 0) return 1;
    const double up = highest > 0 ? 32767.0 / highest : 1e300;
    const double down = lowest < 0 ? 32768.0 / -lowest : 1e300;
    return std::min(up, down);
  }

  // The same for the mixer's output, measured by a render that writes nothing.
  double normalizingGainResampled() {
    sound::BlockPlayer player(input_.blocks(), input_.blocksSize(), {});
    limitLoops(player, request_.plan.endlessPasses, request_.plan.keepLoops);
    sound::StretchMixer mixer(plan_.outputRateHz, sound::StretchMixer::CallBudget::Unbounded);
    mixer.measurePeak();
    std::vector<std::int16_t> stereo(chunkFrames * 2);
    for (std::uint64_t left = plan_.frames; left > 0;) {
      const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkFrames));
      mixer.render(player, stereo.data(), frames);
      left -= frames;
    }
    return mixer.peak() > 0 ? 32767.0 / 32768.0 / mixer.peak() : 1;
  }

  // The player's samples with the gain, clipped at full scale and counted.
  void applyGain(std::int16_t* samples, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      const double y = std::round(samples[i] * gain_);
      if (y > 32767 || y < -32768) ++clipped_;
      samples[i] = static_cast<std::int16_t>(std::clamp(y, -32768.0, 32767.0));
    }
  }

  // Every sound stretch at the output rate: the player's samples as they are (with a gain
  // other than 1, scaled).
  tools::Result<void> writeOneRate(AudioWriter& writer) {
    sound::BlockPlayer player(input_.blocks(), input_.blocksSize(), {});
    limitLoops(player, request_.plan.endlessPasses, request_.plan.keepLoops);
    SilenceClock silence(plan_.timeBaseHz);
    std::vector<std::int16_t> samples(chunkFrames * 2);
    std::vector<std::int16_t> stereo(plan_.channels == 2 ? chunkFrames * 2 : 0);
    while (!player.ended()) {
      sound::Stretch stretch;
      const std::size_t frames = player.read(samples.data(), chunkFrames, stretch);
      if (frames == 0) continue;
      if (stretch.silence) {
        const std::uint64_t zeros = silence.add(frames, sound::playedRateHz(stretch));
        if (auto written = writer.writeSilence(zeros); !written) return written;
        advanced(zeros);
        continue;
      }
      if (gain_ != 1) applyGain(samples.data(), frames * static_cast<std::size_t>(stretch.channels));
      const std::int16_t* out = samples.data();
      if (plan_.channels == 2 && stretch.channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) stereo[2 * i] = stereo[2 * i + 1] = samples[i];
        out = stereo.data();
      }
      if (auto written = writer.write(out, frames); !written) return written;
      advanced(frames);
    }
    return tools::success();
  }

  tools::Result<void> writeResampled(AudioWriter& writer);

  const JobRequest& request_;
  JobProgress& progress_;
  JobResult result_;
  VoiceInput input_;
  RenderPlan plan_;
  std::uint64_t sinceRelease_ = 0;
  double gain_ = 1;
  std::uint64_t clipped_ = 0;
};

// Rates that differ go through the live driver's own stretch mixer, so that the file is the
// sound that playback gives; but with no budget per call, since a render has no deadline: the
// live device's budget would turn the stretches past it into silence.
tools::Result<void> Job::writeResampled(AudioWriter& writer) {
  sound::BlockPlayer player(input_.blocks(), input_.blocksSize(), {});
  limitLoops(player, request_.plan.endlessPasses, request_.plan.keepLoops);
  sound::StretchMixer resampler(plan_.outputRateHz, sound::StretchMixer::CallBudget::Unbounded);
  resampler.setGain(gain_);  // and counts what clips, the filter's overshoot too
  constexpr std::size_t callFrames = chunkFrames;
  std::vector<std::int16_t> stereo(chunkFrames * 2);
  std::vector<std::int16_t> mono(plan_.channels == 1 ? chunkFrames : 0);
  std::uint64_t left = plan_.frames;
  while (left > 0) {
    const auto frames = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunkFrames));
    for (std::size_t at = 0; at < frames; at += callFrames) {
      // Once playback has ended the rest comes as silence.
      resampler.render(player, stereo.data() + 2 * at, std::min(callFrames, frames - at));
    }
    const std::int16_t* out = stereo.data();
    if (plan_.channels == 1) {
      for (std::size_t i = 0; i < frames; ++i) mono[i] = stereo[2 * i];
      out = mono.data();
    }
    if (auto written = writer.write(out, frames); !written) return written;
    advanced(frames);
    left -= frames;
  }
  // A mono render is the left channel of the mixer's two, which are alike.
  clipped_ += plan_.channels == 1 ? resampler.clippedSamples() / 2 : resampler.clippedSamples();
  return tools::success();
}

}  // namespace

JobResult runJob(const JobRequest& request, JobProgress& progress) {
  Job job(request, progress);
  JobResult result = job.run();
  // Set after run() has returned, whether it rendered, only reported or failed, so that a failed
  // job counts as finished too.
  progress.finished = true;
  return result;
}

}  // namespace voxrender
