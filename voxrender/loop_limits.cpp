/*
 * Counts a loop's passes from the player's events and asks the player to end it on entering the
 * last pass wanted.
 */
#include "voxrender/loop_limits.h"

#include <memory>
#include <utility>

namespace voxrender {

void limitLoops(sound::BlockPlayer& player, int endlessPasses, bool keepLoops,
                std::function<void(const sound::LoopEvent&)> also) {
  auto pass = std::make_shared<int>(0);
  const int passes = keepLoops ? 1 : endlessPasses;
  const bool everyLoop = keepLoops;
  player.setLoopHandler([&player, passes, everyLoop, pass, also = std::move(also)](const sound::LoopEvent& e) {
    using Kind = sound::LoopEvent::Kind;
    if (e.kind == Kind::Begin) *pass = 1;
    if (e.kind == Kind::NextPass) ++*pass;
    // With two passes, Begin counts 1 and the first NextPass 2, which asks; with one, Begin
    // already asks.
    if (e.kind != Kind::End && (e.endless || everyLoop) && *pass >= passes) player.requestEnd();
    if (also) also(e);
  });
}

}  // namespace voxrender
