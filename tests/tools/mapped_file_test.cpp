#include "tools/mapped_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

#include "tests/data/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));

// A file cut short while mapped: the pages that are gone read as zeros instead of ending the
// process, the mapping says it was cut, and another mapping is untouched.
TEST(MappedFile, ACutWhileMappedReadsAsZerosAndIsTold) {
  fixtures::TempDir dir;
  dir.write("cut.voc", std::string(3 * page, 'c'));
  dir.write("kept.voc", std::string(3 * page, 'k'));
  tools::MappedFile cut;
  tools::MappedFile kept;
  for (auto [file, name] : {std::pair{&cut, "cut.voc"}, std::pair{&kept, "kept.voc"}}) {
    const auto opened = file->open((dir / name).string());
    ASSERT_TRUE(opened) << opened.error();
    const auto mapped = file->map();
    ASSERT_TRUE(mapped) << mapped.error();
  }
  EXPECT_FALSE(cut.cutShort());
  fs::resize_file(dir / "cut.voc", page / 2);
  EXPECT_TRUE(cut.cutShort());  // by its size, before any read met the cut
  EXPECT_EQ(cut.data()[0], 'c');
  EXPECT_EQ(cut.data()[3 * page - 1], 0);  // a page that is gone
  EXPECT_EQ(cut.data()[page + 1], 0);
  EXPECT_TRUE(cut.cutShort());
  EXPECT_EQ(kept.data()[3 * page - 1], 'k');
  EXPECT_FALSE(kept.cutShort());
}

// The file's type is judged without waiting: a FIFO with no writer is refused at once.
TEST(MappedFile, OnlyARegularFileIsOpened) {
  fixtures::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  dir.write("file", "bytes");
  struct Case {
    std::string name;
    std::string error;  // empty: opened
  } cases[] = {{"fifo", "not a regular file"},
               {"folder", "Is a directory"},
               {"missing", "No such file or directory"},
               {"file", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto judged = tools::isReadableRegularFile((dir / c.name).string());
    EXPECT_EQ(static_cast<bool>(judged), c.error.empty());
    if (!judged) {
      EXPECT_EQ(judged.error(), c.error);
    }
  }
}

}  // namespace
