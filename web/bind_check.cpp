// The checker for the page: voxlint's own run on a file of the in-memory file system, its text
// caught in memory byte for byte as the program prints it.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/file_names.h"
#include "voxlint/checker.h"

using emscripten::val;

namespace {

// Runs `voxlint name` in the current folder: { status, text (bytes) }. The text is gathered in
// the module's memory (a file of the file system would be copied each time it grows).
val checkFile(const std::string& name) {
  char* buffer = nullptr;
  std::size_t size = 0;
  std::FILE* text = open_memstream(&buffer, &size);
  val result = val::object();
  if (text == nullptr) {
    result.set("status", -1);
    return result;
  }
  voxlint::setOutput(text);
  std::string program = "voxlint";
  std::string argument = name;
  char* argv[] = {program.data(), argument.data(), nullptr};
  const int status = voxlint::voxlintMain(2, argv);
  voxlint::setOutput(stdout);
  std::fclose(text);
  result.set("status", status);
  result.set("text", val(emscripten::typed_memory_view(size, reinterpret_cast<unsigned char*>(buffer))).call<val>("slice"));
  std::free(buffer);
  return result;
}

// The name that the checker and the joiner open for `name`: the name rule's .VOC extension.
std::string voiceFileName(std::string name) { return vox::replaceExtension(name, ".VOC"); }

}  // namespace

EMSCRIPTEN_BINDINGS(check) {
  emscripten::function("checkFile", &checkFile);
  emscripten::function("voiceFileName", &voiceFileName);
}
