#pragma once

#include "voxmake/packs.h"
