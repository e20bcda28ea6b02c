// Room diagnostics/ owns the game layer's developer diagnostics: the switchboard, traces and probes.
// It may include options/.
//
// Developer diagnostics of the game layer, as the rest of the program calls them: the switchboard
// (switches, counters, report; switchboard.h), the front-end sequencer (frontend.h) and the input and
// movement probes below. With their switches off the probes return at once, except that the host input
// probe always keeps controller 0's last stick.
#pragma once

#include <cstdint>

#include "game/diagnostics/frontend.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

// One controller as the host read it, after the sequencer (the input poll's thread).
void diag_log_host_input(int controller, float x, float y, uint16_t buttons);
// The game's view of pad 0 after its read: stick bytes, buttons, the scale word and the remap pair.
void diag_log_input_remap(int8_t pad_x, int8_t pad_y, uint16_t buttons, uint32_t scale, float remap_x,
                          float remap_y);
// Controller 0's stick as the host last read it (-1 to 1); either output may be null.
void diag_get_last_host_stick(float* x, float* y);
// Movement math probe: a helper's name, its input and its result.
void diag_trace_move_math(const char* name, float input, float output);
// Demo-path probe of the two-argument angle helper: its caller, arguments and result.
void diag_trace_demo_path(uint32_t return_address, float y, float x, float magnitude, float angle);

} // namespace velto_diag
