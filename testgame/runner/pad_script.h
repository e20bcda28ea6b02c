// The pad script of testgame/results.h as the host's controllers play it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

#include "testgame/results.h"

namespace testgame {

struct PadRow {
    uint16_t buttons;
    int x_milli;
    int y_milli;
    int right_x_milli;
    int right_y_milli;
    bool stick_click = false; // the right stick pressed in, the developer shortcut's button
};

#define TG_HOST_PAD_ROW(b, x, y, ex, ey, rx, ry) {b, x, y, rx, ry},
inline constexpr PadRow kPadScript[] = {TG_PAD_SCRIPT(TG_HOST_PAD_ROW)};
#undef TG_HOST_PAD_ROW

#define TG_HOST_PORT1_ROW(b, click) {b, 0, 0, 0, 0, (click) != 0},
inline constexpr PadRow kPort1Script[] = {TG_PAD_PORT1_SCRIPT(TG_HOST_PORT1_ROW)};
#undef TG_HOST_PORT1_ROW
static_assert(std::size(kPort1Script) == TG_PAD_TWO_PLAYER_ROWS);
static_assert(std::size(kPadScript) == TG_PAD_SCRIPT_ROWS);

// Row n of the script, which starts over after its last row.
inline const PadRow& pad_row(uint32_t n) {
    return kPadScript[n % std::size(kPadScript)];
}

// Port 1 at row n: its own rows in the two-player rows, at rest in every other row.
inline PadRow port1_row(uint32_t n) {
    const uint32_t row = n % std::size(kPadScript);
    return row >= TG_PAD_TWO_PLAYER_FIRST_ROW && row - TG_PAD_TWO_PLAYER_FIRST_ROW < std::size(kPort1Script)
               ? kPort1Script[row - TG_PAD_TWO_PLAYER_FIRST_ROW]
               : PadRow{0, 0, 0, 0, 0};
}

} // namespace testgame
