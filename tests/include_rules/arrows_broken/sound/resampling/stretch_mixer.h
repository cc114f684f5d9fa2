// A device-free part that reaches up into the driver for two constants.
#pragma once

#include "pcmaudio/audio_device.h"
#include "sound/block_player.h"
