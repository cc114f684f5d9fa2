// VOXDEMO: the driver sample, run on the host's PC with the native audio driver.
#include "pcmaudio/native_driver.h"
#include "terminal/terminal.h"
#include "voxdemo/startup.h"

int main(int argc, char** argv) {
  pcmaudio::bindNativeDriver();
  int status = terminal::runProgram(argc, argv, voxdemo::voxdemoMain);
  pcmaudio::releaseNativeDriver();
  return status;
}
