// The maker's block layout, which builds without libsndfile, reaching its audio input.
#pragma once

#include "voxmake/audio_input.h"
