// voxrender -t/--type: the format of the outputs, whatever their names end in.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/cli_support.h"

namespace {

namespace fs = std::filesystem;

// Runs the voxrender program on small voice files in a fresh temporary folder and lets libsndfile
// say which container each output holds, so that an extension is not taken as proof of the format.
// Accepted command lines come from a table of arguments and expected outputs. Refused types are
// checked by exit status, exact message and the absence of an output.
const std::string voxrender = VOXRENDER_PATH;

// The container libsndfile finds in the file, or 0 when it cannot open it.
int typeOf(const fs::path& path) {
  // libsndfile wants the format field zero before it opens a file for reading.
  SF_INFO info{};
  SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
  if (file == nullptr) return 0;
  sf_close(file);
  // The mask drops the sample encoding and byte order bits, so a 16-bit FLAC file compares equal
  // to plain SF_FORMAT_FLAC.
  return info.format & SF_FORMAT_TYPEMASK;
}

struct TypeCase {
  const char* name;
  std::vector<std::string> args;  // "@" stands for the folder; the inputs are @/a.voc and @/b.voc
  std::vector<std::pair<std::string, int>> outputs;  // a name in the folder and the type it holds
};

TEST(VoxrenderTypeTest, TypeNamesTheFormatOfEachOutput) {
  const TypeCase cases[] = {
      {"-t with -d names the outputs and their format",
       {"-t", "flac", "-d", "@/out", "@/a.voc", "@/b.voc"},
       {{"out/a.flac", SF_FORMAT_FLAC}, {"out/b.flac", SF_FORMAT_FLAC}}},
      {"--type without -o names an output beside its input", {"--type=aiff", "@/a.voc"}, {{"a.aiff", SF_FORMAT_AIFF}}},
      {"an extension as the type, in capitals", {"-t", "AIF", "@/a.voc"}, {{"a.aiff", SF_FORMAT_AIFF}}},
      {"-t with -o writes its format whatever the name", {"-t", "ogg", "-o", "@/x.bin", "@/a.voc"}, {{"x.bin", SF_FORMAT_OGG}}},
      {"-t wins over the extension of -o", {"-o", "@/x.flac", "-t", "wav", "@/a.voc"}, {{"x.flac", SF_FORMAT_WAV}}},
      {"without -t the extension says", {"-d", "@/out", "@/a.voc"}, {{"out/a.wav", SF_FORMAT_WAV}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cli::TempDir dir;
    fs::create_directory(dir / "out");
    dir.write("a.voc", fixtures::voiceFile(fixtures::newVoice(0x9C, 0, 400)));
    dir.write("b.voc", fixtures::voiceFile(fixtures::newVoice(0xCE, 0, 300)));
    std::vector<std::string> args;
    // A leading @ gives way to the folder's path, so "@/a.voc" ends in "/a.voc" there, while "-t"
    // passes as it is.
    for (const auto& a : c.args) args.push_back(a[0] == '@' ? dir.path().string() + a.substr(1) : a);
    const auto run = cli::run(voxrender, args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    for (const auto& [name, type] : c.outputs) {
      SCOPED_TRACE(name);
      EXPECT_EQ(typeOf(dir / name), type);
    }
  }
}

TEST(VoxrenderTypeTest, AnUnknownTypeIsAUsageError) {
  cli::TempDir dir;
  dir.write("a.voc", fixtures::voiceFile(fixtures::newVoice(0x9C, 0, 400)));
  // The empty string is a type that was given, not a missing -t.
  for (const char* type : {"mp3", "", "wave"}) {
    SCOPED_TRACE(type);
    const auto run = cli::run(voxrender, {"-t", type, "-d", dir.path().string(), (dir / "a.voc").string()});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string("voxrender: unknown type '") + type +
                           "' (wav, flac, aiff or ogg)\nTry 'voxrender --help' for more information.\n");
    // Without -t this command would write a.wav, so its absence shows that there was no fallback
    // to the default.
    EXPECT_FALSE(fs::exists(dir / "a.wav"));
  }
}

}  // namespace
