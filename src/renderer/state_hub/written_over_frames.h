// Whether a screen update may show its frame, for a game that writes over its frames with the CPU once the
// GPU drew them (a counter or a cursor over the finished picture).
//
// Such a frame is finished only once the game's writes are in console memory too: shown before, it would
// flash up without them, and the screen would flicker between the two. The update sees a frame in the
// making when it comes between a display list and those writes, however long a busy machine keeps the
// game from making them.
// - A game that swaps its frames (calls the video interface's swap for each, also to the buffer shown
//   already) says when a frame is finished: its writes come before its swap. An update after a display list
//   and before the game's next swap holds the picture, also when the game has written half of its pixels.
// - A game that does not swap gives no such word: an update that finds the shown framebuffer exactly as
//   the GPU drew it holds the picture, for up to kUntouchedHeld updates in a row (a game that stopped
//   writing shows its frames again after those).
// A held update presents nothing: the screen keeps the frame before, which had the writes.
//
// The game counts as writing over its frames while one of the last kForgotten presented updates carried
// its writes (a game that writes every frame leaves updates without them, those that read the frame as
// the GPU drew it, so one such update proves nothing), and as swapping while it swapped within the last
// kSwapsForgotten updates. Runs on the graphics thread.
#pragma once

#include <cstdint>

namespace RO64 {

class WrittenOverFrames {
public:
    static constexpr uint32_t kForgotten = 60;
    static constexpr uint32_t kUntouchedHeld = 3;
    static constexpr uint32_t kSwapsForgotten = 60;

    // A display list ran; `swaps`: the game's frame swaps counted once it had.
    void noteDisplayList(uint64_t swaps) { listSwaps_ = swaps; }
    // A regular screen update begins; `swaps`: the game's frame swaps counted before it read the frame.
    void beginUpdate(uint64_t swaps);
    // The update presents nothing: console memory holds the picture the screen shows.
    void noteUnchanged() { heldInARow_ = 0; }
    // The update would present a frame. `asDrawn`: the shown framebuffer holds exactly what the GPU drew
    // there; `newPicture`: the registers moved or the inspector is shown, which is presented as it is.
    // True when the update holds the picture instead.
    bool holds(bool asDrawn, bool newPicture);
    // The update presented; `writes`: it carried the game's writes over the frame.
    void notePresented(bool writes);

    bool writtenOver() const { return updatesSinceWrites_ < kForgotten; }
    bool swapping() const { return updatesSinceSwap_ < kSwapsForgotten; }

private:
    uint64_t listSwaps_ = 0;
    uint64_t updateSwaps_ = 0;
    uint32_t updatesSinceSwap_ = kSwapsForgotten;
    uint32_t updatesSinceWrites_ = kForgotten;
    uint32_t heldInARow_ = 0;
};

} // namespace RO64
