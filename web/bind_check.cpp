// The checker for the page: voxlint's own run on a file of the in-memory file system, its text
// written to a file there for the page to read, byte for byte as the program prints it.
#include <emscripten/bind.h>

#include <cstdio>
#include <string>

#include "voxlint/checker.h"

namespace {

// Runs `voxlint name` in the current folder; the text goes to `textPath`. Returns the exit status,
// or -1 when the text file cannot be made.
int checkFile(const std::string& name, const std::string& textPath) {
  std::FILE* text = std::fopen(textPath.c_str(), "wb");
  if (text == nullptr) return -1;
  voxlint::setOutput(text);
  std::string program = "voxlint";
  std::string argument = name;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const int status = voxlint::voxlintMain(2, argv);
  voxlint::setOutput(stdout);
  std::fclose(text);
  return status;
}

}  // namespace

EMSCRIPTEN_BINDINGS(check) { emscripten::function("checkFile", &checkFile); }
