// The pad script of testgame/results.h as the host's controllers play it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "testgame/results.h"

namespace testgame {

struct PadRow {
    uint16_t buttons;
    int x_milli;
    int y_milli;
    int right_x_milli;
    int right_y_milli;
};

#define TG_HOST_PAD_ROW(b, x, y, ex, ey, rx, ry) {b, x, y, rx, ry},
inline constexpr PadRow kPadScript[] = {TG_PAD_SCRIPT(TG_HOST_PAD_ROW)};
#undef TG_HOST_PAD_ROW

// Row n of the script, which starts over after its last row.
inline const PadRow& pad_row(uint32_t n) {
    return kPadScript[n % (sizeof(kPadScript) / sizeof(kPadScript[0]))];
}

} // namespace testgame
