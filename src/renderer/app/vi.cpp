/*
 * Derives visibility, framebuffer address, size and scaling from a copy of the video registers,
 * and tracks the game's frame rate. The `VI` methods are pure functions of the registers;
 * `VIHistory` holds state, a ring of three register sets and a window of update counts from which
 * `pushCount` works out the cadence.
 */
#include "renderer/app/vi.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

bool VI::visible() const {
    return ((hStart >> 16) & 0x3FF) != 0 && type() != 0;
}

// The masks keep the two fields of each register and ignore the bits between them. Origin and
// status are not compared.
bool VI::sameGeometryAs(const VI& other) const {
    return width == other.width && (hStart & 0x3FF03FF) == (other.hStart & 0x3FF03FF) &&
           (vStart & 0x3FF03FF) == (other.vStart & 0x3FF03FF) &&
           (xScale & 0xFFF0FFF) == (other.xScale & 0xFFF0FFF) &&
           (yScale & 0xFFF0FFF) == (other.yScale & 0xFFF0FFF);
}

uint32_t VI::fbSiz() const {
    // One byte per type, lowest first: types 0 and 1 give 0, type 2 gives 2, type 3 gives 3.
    return (0x3020000u >> (8 * type())) & 0xFF;
}

uint32_t VI::fbAddress() const {
    // This bit is the upper one of the type, so below it the type is 2 or 3 and the shift 1 or 2:
    // a width of 320 makes a line of 640 or 1280 bytes.
    if ((status & 0x2) == 0) {
        return origin;
    }
    uint32_t line = width << (type() - 1);
    if (serrate() && (vCurrent & 1) != 0) {
        line *= 2;
    }
    // Stepping back a line must not wrap below address zero.
    return origin < line ? origin : origin - line;
}

FramebufferSize VI::fbSize() const {
    const uint32_t xs = xScale & 0xFFF;
    const uint32_t ys = yScale & 0xFFF;
    uint32_t w = width;
    if (serrate()) {
        const int32_t hVideo = int32_t(hStart & 0x3FF) - int32_t((hStart >> 16) & 0x3FF);
        const float pixelsShown = float(hVideo) / (1024.0f / float(xs));
        if (float(width) / 1.875f > pixelsShown) {
            w = width >> 1;
        }
    }
    const int32_t vVideo = int32_t(vStart & 0x3FF) - int32_t((vStart >> 16) & 0x3FF);
    if (w == 0 || width == 0 || ys == 0 || vVideo <= 0) {
        return {};
    }
    const float h = std::round(float(vVideo) / (2.0f * (1024.0f / float(ys)) * (float(w) / float(width))));
    if (!(h > 0.0f)) {
        return {};
    }
    // Adds two lines and rounds to a multiple of four: a range of 474 at scale 1024 gives h = 237,
    // then 59.75 rounds to 60 and the height is 240.
    const float quarters = std::round((h + 2.0f) * 0.25f);
    return {w, 4 * uint32_t(quarters)};
}

float VI::gamma() const {
    return (status & 0x8) != 0 ? 0.45454544f : 1.0f;
}
float VI::xScaleInverse() const {
    return 1024.0f / float(xScale & 0xFFF);
}
float VI::yScaleInverse() const {
    return 1024.0f / float(yScale & 0xFFF);
}
float VI::xScaleOffset() const {
    return float((xScale >> 16) & 0xFFF) / 1024.0f;
}
float VI::yScaleOffset() const {
    return float((yScale >> 16) & 0xFFF) / 1024.0f;
}

void VIHistory::push(const VI& vi, uint32_t fbWidth) {
    slotIndex = (slotIndex + 1) % 3;
    slots[slotIndex] = {vi, fbWidth};
}

void VIHistory::pushCount(uint32_t count) {
    if (count == 0) {
        return; // no game frame lasts no update
    }
    countIndex = (countIndex + 1) % kRateWindow;
    counts[countIndex] = count;
    std::array<uint32_t, kRateWindow> known{};
    uint32_t n = 0, above = 0, below = 0;
    for (uint32_t c : counts) {
        if (c != 0) {
            known[n++] = c;
            above += c > cadence ? 1 : 0;
            below += c < cadence ? 1 : 0;
        }
    }
    if (n < 3 || (cadence != 0 && 3 * above < 2 * n && 3 * below < 2 * n)) {
        return;
    }
    // The lower middle for an even n; counts 3, 4, 2 give 3, a rate of 20.
    const auto middle = known.begin() + (n - 1) / 2;
    std::nth_element(known.begin(), middle, known.begin() + n);
    cadence = *middle;
}

} // namespace RO64
