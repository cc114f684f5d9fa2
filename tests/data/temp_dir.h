// A fresh, empty folder for one test under the system's temporary folder, with a name of its
// own (so that two build folders can run their tests at the same time); removed by the
// destructor, whatever the test left in it.
#pragma once

#include <filesystem>
#include <string>

namespace fixtures {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const std::string& bytes) const;
  std::string read(const std::string& name) const;

 private:
  std::filesystem::path path_;
};

// A TempDir that is the current directory while it lives; the previous one comes back after.
class TempWorkingDir : public TempDir {
 public:
  TempWorkingDir();
  ~TempWorkingDir();

 private:
  std::filesystem::path previous_;
};

// Everything a file holds, or an empty string when it cannot be read.
std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace fixtures
