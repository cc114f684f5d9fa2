#include <string>
#include <vector>

#include "voxcat/joiner.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv, argv + argc);
  return voxcat::mainRoutine(arguments);
}
