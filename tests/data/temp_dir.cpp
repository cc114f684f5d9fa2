/*
 * Makes a uniquely named folder for an object's lifetime and moves whole files in and out of it as
 * raw bytes. TempWorkingDir also moves the process into that folder; its destructor moves back
 * before the base destructor deletes the folder.
 */
#include "tests/data/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace fixtures {

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "voxtest-XXXXXX").string();
  // mkdtemp replaces the six X characters in place, so pattern holds the real name after this call
  // and not before.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // A test may have taken rights away to provoke a failure.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

void TempDir::write(const std::string& name, const std::string& bytes) const {
  writeFile(path_ / name, bytes);
}

std::string TempDir::read(const std::string& name) const { return readFile(path_ / name); }

TempWorkingDir::TempWorkingDir() : previous_(fs::current_path()) { fs::current_path(path()); }

TempWorkingDir::~TempWorkingDir() {
  std::error_code ignored;
  // The error_code overload keeps a previous folder that has vanished from throwing out of a
  // destructor.
  fs::current_path(previous_, ignored);
}

std::string readFile(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream file(path, std::ios::binary);
  file << bytes;
}

}  // namespace fixtures
