// How a render plays the loops of a voice file: how many passes of each it writes.
#pragma once

#include <functional>

#include "sound/block_player.h"

namespace voxrender {

// Ends the loops of `player` as the render writes them: each endless loop after
// `endlessPasses` passes, or every loop after its first when the loops are kept (`keepLoops`). Every loop
// event then goes on to `also`.
void limitLoops(sound::BlockPlayer& player, int endlessPasses, bool keepLoops,
                std::function<void(const sound::LoopEvent&)> also = {});

}  // namespace voxrender
