// The video interface's registers as the renderer sees them, and what it derives from them.
//
// The game programs the console's video interface (VI) through fourteen 32-bit registers; the renderer
// never emulates the scan-out. It takes a copy, `VI`, at every screen update and decides from it whether
// anything is visible, where the visible framebuffer starts in console memory, its pixel size and its
// visible width and height. All of these come from the game: a broken register set yields an empty size
// (never a negative one) and callers bound every console-memory access by the memory's real size.
//
// `VIHistory` remembers the last three distinct register states with the framebuffer width of each and
// the number of screen updates the last game frames lasted, which give the game's frame rate. Plain
// values; each history is touched by one thread.
#pragma once

#include <array>
#include <cstdint>

namespace RO64 {

struct FloatRect {
    float x = 0.0f, y = 0.0f, width = 0.0f, height = 0.0f;
};

struct FramebufferSize {
    uint32_t width = 0;
    uint32_t height = 0;
    bool operator==(const FramebufferSize&) const = default;
};

struct VI {
    uint32_t status = 0;
    uint32_t origin = 0;
    uint32_t width = 0;
    uint32_t intr = 0;
    uint32_t vCurrent = 0;
    uint32_t burst = 0;
    uint32_t vSync = 0;
    uint32_t hSync = 0;
    uint32_t leap = 0;
    uint32_t hStart = 0;
    uint32_t vStart = 0;
    uint32_t vBurst = 0;
    uint32_t xScale = 0;
    uint32_t yScale = 0;

    bool operator==(const VI&) const = default;

    uint32_t type() const { return status & 0x3; }
    bool serrate() const { return (status & 0x40) != 0; }
    bool visible() const;
    bool differentFrom(const VI& other) const { return !(*this == other); }
    bool sameGeometryAs(const VI& other) const;
    uint32_t fbSiz() const;
    uint32_t fbAddress() const;
    // Visible width and height; both zero when either would be zero or the ranges are reversed.
    FramebufferSize fbSize() const;
    float gamma() const;
    FloatRect viewRectangle() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    FloatRect scissorRectangle() const { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    float xScaleInverse() const;
    float yScaleInverse() const;
    float xScaleOffset() const;
    float yScaleOffset() const;
};

class VIHistory {
public:
    struct Slot {
        VI vi;
        uint32_t fbWidth = 0;
    };

    void push(const VI& vi, uint32_t fbWidth);
    void pushCount(uint32_t count);
    const VI& current() const { return slots[slotIndex].vi; }
    const Slot& slot(uint32_t index) const { return slots[index]; }
    // The current slot (age 0) and the two pushed before it (ages 1 and 2).
    const Slot& recent(uint32_t age) const { return slots[(slotIndex + 3 - age % 3) % 3]; }
    // 60 / n for the game's cadence n in updates a frame, 0 until three frames were counted. The first n
    // is the median of those; n then moves to the median of the last nine counts only once two thirds of
    // them lie on that side of it. A game on a loaded machine misses a retrace now and then and catches up
    // at the next (a game at 20 lasts 3, 4, 2, 3 updates), one held back by its renderer alternates
    // between two cadences, and a loading pause lasts hundreds: n holds through all of them, where equal
    // counts would lose the rate at every miss and restart the display-frame schedule each time.
    uint32_t detectedFrameRate() const { return cadence != 0 ? 60 / cadence : 0; }

    static constexpr uint32_t kRateWindow = 9;

private:
    std::array<Slot, 3> slots{};
    std::array<uint32_t, kRateWindow> counts{}; // 0: not known yet
    uint32_t cadence = 0;
    uint32_t slotIndex = 0;
    uint32_t countIndex = 0;
};

// Bytes of one framebuffer row of `width` pixels of pixel size `siz` (0 4-bit .. 3 32-bit).
inline uint64_t imageRowBytes(uint32_t width, uint32_t siz) {
    return (uint64_t(width) << siz) >> 1;
}

} // namespace RO64
