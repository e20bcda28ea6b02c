// What the frame-entry hook (0x800151BC, once per game logic frame) does besides counting: the demo-1
// parity row (one per new playback position of demo 1 while VELTO_DIAG_DEMO1_PARITY is on), and the ud5
// window, open while attract demo 5 plays on map 296 (mode 5, stage 0, demo 5, map 296), which numbers the
// camera traces' lines by logic tick and by demo input record. The window's own lines (epoch entry,
// record, checkpoint) and the call-site line of the camera hooks are printed only while it is open and
// VELTO_DIAG_UD5 is on.
//
// Every line is formatted whole and written with one call. All of it runs on the guest thread that makes
// the game call; the state is plain process-wide values.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_diag {

struct Ud5WindowState {
    bool open = false;
    uint64_t logic_tick = 0;    // frame entries seen; +1 on every one
    uint32_t calls_in_tick = 0; // raised by the camera-entry hook; printed as "cam_ord"
    uint32_t call_seq = 0;      // "[ud5-cam-call]" lines of this tick
    int32_t rec_ord = -1;       // ordinal of the last "[ud5-record]" line; -1 at every window entry
    uint32_t ud5epoch = 0;      // window entries
    bool marker_on = false;     // set on the first frame entry with VELTO_DIAG_UD5 on
};
const Ud5WindowState& ud5_window();
// The camera-entry hook's count of its calls in this tick.
uint32_t ud5_take_camera_call();

// The value the lines print as "epoch=": 0x54524143 once the marker is on, else 0.
uint32_t ud5_epoch_marker();

// Steps 1 (parity row) and 4 (ud5 window) of the frame-entry hook; the hook counts the logic tick between
// them and calls the translation last.
void diag_parity_row(const uint8_t* rdram);
void diag_ud5_window_step(const uint8_t* rdram);
// The retrace hook's share: the parity row's VI count.
void diag_parity_count_vi();

// The checkpoint line, only while the window is open.
void diag_ud5_checkpoint(const uint8_t* rdram, const char* phase);
// The call-site line of the camera hooks, only while the window is open. `ra` is the return address the
// hook has for the call (see camera_traces.h).
void diag_ud5_cam_call(const uint8_t* rdram, uint32_t ra, uint32_t pc, const char* name,
                       uint32_t default_site);

// The controller-read log's key of one read, so that a read like the last one writes no line: bytes 0-3
// the four pads' error bytes, 4 the game's byte at 0x80079D68, 5-8 its bytes at 0x80079D6C to 0x80079D6F,
// 9 unused, 10-17 the four pads' buttons (16-bit, high byte first), 18-25 each pad's stick x then y.
struct ControllerLogKey {
    std::array<uint8_t, 26> bytes{};
};
// True when `key` equals `last` in every field: bytes 0-8, the 16-bit words at 10, 12, 14 and 16 and
// bytes 18-25. Byte 9 is padding; byte 17 belongs to pad 3's buttons and is compared with them.
bool diag_pads_unchanged(const ControllerLogKey& key, const ControllerLogKey& last);

// Forgets every value (tests).
void reset_frame_entry_state();

} // namespace velto_diag
