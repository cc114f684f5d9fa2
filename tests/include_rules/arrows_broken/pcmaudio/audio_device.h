#pragma once

#include "sound/resampling/stretch_mixer.h"
