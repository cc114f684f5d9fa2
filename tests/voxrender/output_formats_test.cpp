/*
 * Checks the table of output formats and the naming of output files. Each table row must be found
 * again by extension, by type and by format, and libsndfile must accept its format code; further
 * cases cover letter case, size limits and how an output path is made from the options and the
 * input's path.
 */
#include "voxrender/output_formats.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <optional>
#include <string>

#include "voxrender/output_names.h"

namespace {

using voxrender::OutputFormat;

TEST(OutputFormatsTest, EachRowIsAskedForByItsExtensionAndItsTypeAndLibsndfileWritesIt) {
  for (const auto& row : voxrender::outputFormats()) {
    SCOPED_TRACE(row.type);
    EXPECT_EQ(voxrender::formatForPath(std::string("song") + row.extension), row.format);
    EXPECT_EQ(voxrender::formatForType(row.type), row.format);
    // Compares addresses, so formatRow must return the table's own row and the loop must take rows
    // by reference; a copy would fail.
    EXPECT_EQ(&voxrender::formatRow(row.format), &row);
    SF_INFO info{};
    // sf_format_check judges rate, channels and format together, so the zeroed info needs all
    // three set.
    info.samplerate = 22050;
    info.channels = 2;
    info.format = row.sndfileFormat;
    EXPECT_TRUE(sf_format_check(&info));
  }
}

TEST(OutputFormatsTest, NamesAndTypesFindTheirFormatCaseAside) {
  struct Case {
    const char* text;
    std::optional<OutputFormat> byPath;
    std::optional<OutputFormat> byType;
  };
  // A path needs a dot and a type must come without one, so no text here matches both ways. In
  // "dir.flac/x.ogg" the file name's extension decides, not the directory's.
  const Case cases[] = {
      {"wav", std::nullopt, OutputFormat::Wav},
      {"a.WAV", OutputFormat::Wav, std::nullopt},
      {"FLAC", std::nullopt, OutputFormat::Flac},
      {"dir.flac/x.ogg", OutputFormat::Ogg, std::nullopt},
      {"aif", std::nullopt, OutputFormat::Aiff},
      {"x.aif", OutputFormat::Aiff, std::nullopt},
      {"x.AIFF", OutputFormat::Aiff, std::nullopt},
      {"ogg", std::nullopt, OutputFormat::Ogg},
      {"mp3", std::nullopt, std::nullopt},
      {"x.mp3", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {".wav", std::nullopt, std::nullopt},  // a hidden file named .wav has no extension
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(voxrender::formatForPath(c.text), c.byPath);
    EXPECT_EQ(voxrender::formatForType(c.text), c.byType);
  }
  EXPECT_EQ(voxrender::formatTypes(), "wav, flac, aiff or ogg");
}

TEST(OutputFormatsTest, OnlyFormatsWith32BitSizesRefuseMoreThan4GiB) {
  // The limit is 1 MiB below the largest 32-bit number, 4293918719, and is inclusive: WAV and AIFF
  // take exactly this much and refuse one more.
  constexpr std::uint64_t fits = 0xFFFFFFFFull - (1u << 20);
  struct Case {
    OutputFormat format;
    bool holdsMore;
  };
  const Case cases[] = {{OutputFormat::Wav, false},
                        {OutputFormat::Aiff, false},
                        {OutputFormat::Flac, true},
                        {OutputFormat::Ogg, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(voxrender::formatName(c.format));
    EXPECT_TRUE(voxrender::formatHolds(c.format, fits));
    EXPECT_EQ(voxrender::formatHolds(c.format, fits + 1), c.holdsMore);
  }
}

TEST(OutputNamesTest, AnOutputIsNamedByOutputOrByItsInputAndType) {
  struct Case {
    std::optional<std::string> output;
    std::optional<std::string> directory;
    std::optional<OutputFormat> type;
    std::string input;
    std::string expected;
  };
  // An explicit output wins even over a type that disagrees with its extension. Otherwise the
  // directory, if given, replaces the input's own, the last extension gives way to the type's, so
  // b.c.voc becomes b.c.wav, and a missing type means WAV.
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt, "a/song.voc", "a/song.wav"},
      {std::nullopt, std::nullopt, OutputFormat::Flac, "a/song.voc", "a/song.flac"},
      {std::nullopt, "out", OutputFormat::Aiff, "a/song.voc", "out/song.aiff"},
      {std::nullopt, "out", OutputFormat::Ogg, "SONG", "out/SONG.ogg"},
      {std::nullopt, "out", std::nullopt, "a/b.c.voc", "out/b.c.wav"},
      {"x.bin", std::nullopt, OutputFormat::Ogg, "a/song.voc", "x.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(voxrender::outputFor(c.output, c.directory, c.type, c.input), c.expected);
  }
}

}  // namespace
