// The main menu with its playback and recording loops.
#pragma once

namespace voxdemo {

void drawMenu();
void runMenu();

}  // namespace voxdemo
