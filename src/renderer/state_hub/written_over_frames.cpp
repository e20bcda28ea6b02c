/*
 * Counts the updates since the last swap and the last presented writes, capped so neither wraps,
 * to decide whether an update holds its picture.
 */
#include "renderer/state_hub/written_over_frames.h"

#include <algorithm>

namespace RO64 {

void WrittenOverFrames::beginUpdate(uint64_t swaps) {
    updatesSinceSwap_ = swaps != updateSwaps_ ? 0 : std::min(updatesSinceSwap_ + 1, kSwapsForgotten);
    updateSwaps_ = swaps;
}

bool WrittenOverFrames::holds(bool asDrawn, bool newPicture) {
    bool held = false;
    if (writtenOver() && !newPicture) {
        // Equal counts mean no swap since the list; without swapping, three updates are held and
        // the fourth presents.
        held = swapping() ? updateSwaps_ <= listSwaps_ : asDrawn && heldInARow_ < kUntouchedHeld;
    }
    heldInARow_ = held ? heldInARow_ + 1 : 0;
    return held;
}

void WrittenOverFrames::notePresented(bool writes) {
    updatesSinceWrites_ = writes ? 0 : std::min(updatesSinceWrites_ + 1, kForgotten);
}

} // namespace RO64
