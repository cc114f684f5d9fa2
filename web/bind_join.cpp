// The joiner for the page: voxcat's own run over files of the in-memory file system, with the
// same arguments that the command line takes ("/TTARGET", then sources, /S, /M, /R, /RE items).
#include <emscripten/bind.h>

#include <cstdio>
#include <string>
#include <vector>

#include "voxcat/joiner.h"
#include "voxcat/streams.h"

namespace {

// Returns the exit status, or -1 when a text file cannot be made. The item lines and messages
// (standard output) go to `textPath`, the joiner's own warnings (standard error) to `warningPath`.
int joinFiles(const std::vector<std::string>& arguments, const std::string& textPath,
              const std::string& warningPath) {
  std::FILE* text = std::fopen(textPath.c_str(), "wb");
  if (text == nullptr) return -1;
  std::FILE* warnings = std::fopen(warningPath.c_str(), "wb");
  if (warnings == nullptr) {
    std::fclose(text);
    return -1;
  }
  voxcat::resetJoiner();
  voxcat::setOutput(text);
  voxcat::setWarnings(warnings);
  std::vector<std::string> words{"voxcat"};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int status = voxcat::voxcatMain(static_cast<int>(words.size()), argv.data());
  voxcat::setOutput(stdout);
  voxcat::setWarnings(stderr);
  std::fclose(text);
  std::fclose(warnings);
  return status;
}

}  // namespace

EMSCRIPTEN_BINDINGS(join) {
  emscripten::register_vector<std::string>("StringList");
  emscripten::function("joinFiles", &joinFiles);
}
