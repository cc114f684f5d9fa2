/*
 * Looks through a missing path's folder for entries that differ from its last part only in ASCII
 * case, and words the sorted result as a hint, which is empty when there are none.
 */
#include "tools/name_hint.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace tools {

namespace {

bool sameButCase(const std::string& a, const std::string& b) {
  // Only A to Z are folded, whatever the locale, so the bytes of accented UTF-8 letters must match
  // exactly.
  const auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](unsigned char x, unsigned char y) {
           return lower(x) == lower(y);
         });
}

}  // namespace

std::vector<std::string> otherCaseNames(const std::string& path) {
  namespace fs = std::filesystem;
  std::vector<std::string> found;
  std::error_code error;
  const fs::path given(path);
  // symlink_status does not follow links, so a dangling link counts as there and gives no names.
  if (given.filename().empty() || fs::symlink_status(given, error).type() != fs::file_type::not_found) return found;
  const fs::path folder = given.has_parent_path() ? given.parent_path() : fs::path(".");
  const std::string name = given.filename().string();
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string other = it->path().filename().string();
    if (other != name && sameButCase(other, name)) {
      found.push_back(given.has_parent_path() ? (given.parent_path() / other).string() : other);
    }
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::string otherCaseHint(const std::string& path) {
  const auto names = otherCaseNames(path);
  if (names.empty()) return {};
  std::string hint = " (there is ";
  // Two names read "A and B", three "A, B and C".
  for (std::size_t i = 0; i < names.size(); ++i) hint += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return hint + ")";
}

}  // namespace tools
