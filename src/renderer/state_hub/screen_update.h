// The screen-update decision: at every update of the video interface (VI) the game makes, whether
// something new must be shown, and the VI history that gives the game's frame rate.
//
// A frame is shown when the VI registers changed, when the framebuffer the VI points at changed in
// console memory since it was last shown (a game drawing with the CPU into a single buffer), or when
// full sync asks for an early present. Identical registers over unchanged memory only count the update.
// The game's frames, for its frame rate, are its swaps from one shown buffer to another, or, for a game
// that has not swapped for a second, the changes of the one buffer it shows.
// When the presentation presents early, the first VI update that then shows a framebuffer presented
// early (pointing the VI there, or keeping it there) presents nothing more unless the framebuffer's bytes
// changed since the early present (the game wrote over its finished frame), also when full sync has
// presented the next frame early before the VI got there; every other update still
// presents as above, so a frame full sync could not match to the VI history (one drawn by the CPU, say)
// is not lost.
// The shown framebuffer's bytes are copied out of console memory, bounded by its committed size: an
// origin outside it shows zeros and is reported once.
//
// Runs on the graphics thread (the thread of full sync).
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "renderer/app/vi.h"
#include "renderer/display_list/rdp_records.h"
#include "renderer/framebuffer/console_memory.h"

namespace RO64 {

class ScreenUpdate {
public:
    struct Decision {
        bool present = false;
        bool viChanged = false;
        bool memoryChanged = false; // the bytes of the shown framebuffer differ from the last shown ones
        bool outsideMemory = false; // part of the framebuffer lies outside console memory
        bool shownEarly = false;    // the VI now shows the framebuffer full sync presented early
    };

    explicit ScreenUpdate(const ConsoleMemory& memory) : memory_(memory) {}

    // One VI update (`early` false) or an early present from full sync (`early` true). `presentEarly`:
    // the presentation mode presents from full sync, so a regular update to the registers presented
    // early only records the history.
    // `image` receives the shown framebuffer's bytes (console order) when the framebuffer is visible.
    // `retraces`: the retraces a regular update stands for, more than one when it replaced updates the
    // graphics thread had no time for; the game's frames are counted in retraces.
    Decision update(const VI& vi, bool early, bool presentEarly, std::vector<uint8_t>& image,
                    uint32_t retraces = 1);

    // The present the last regular update decided is not made: its bytes count as not shown yet, so the
    // next update over them presents them.
    void unshow() { lastImageHash_ = shownImageHash_; }

    const VIHistory& history() const { return history_; }
    uint32_t updatesSinceChange() const { return updatesSinceChange_; }

private:
    ConsoleMemory memory_;
    VI lastVI_;
    // A framebuffer presented early, until the VI points there: its registers and its bytes then.
    struct EarlyPresent {
        VI vi;
        uint64_t imageHash = 0;
    };
    // Oldest first, one a framebuffer: as many as full sync matches in the VI history.
    static constexpr size_t kEarlyPresentsKept = 3;
    std::vector<EarlyPresent> earlyPresents_;
    uint64_t lastImageHash_ = 0;
    uint64_t shownImageHash_ = 0; // before the last regular update
    uint32_t updatesSinceChange_ = 0;
    // Updates since the registers last moved from one shown buffer to another; a second of updates
    // without it ends the swapping.
    static constexpr uint32_t kSwapsForgotten = 60;
    uint32_t updatesSinceSwap_ = kSwapsForgotten;
    VIHistory history_;
    bool warnedOutside_ = false;
};

// Full sync's early present: walking the colour images of a workload's pairs that drew something, from
// the last one, each address once, the first 16- or 32-bit one that the current VI or one of the two
// before it showed (same address, width and pixel size) gives those registers, which are presented at
// once instead of at the next VI update.
std::optional<VI> earlyPresentOf(const std::vector<ImageDescriptor>& colorImages, const VIHistory& history);

} // namespace RO64
