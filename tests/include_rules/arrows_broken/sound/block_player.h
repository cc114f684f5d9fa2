#pragma once

#include "common/voice_format.h"
