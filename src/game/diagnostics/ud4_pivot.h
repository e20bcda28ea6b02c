// The traces of the camera's pivot step during attract demo 4: the gate the camera traces of demo 4 share,
// the pivot window (open from a gated call of overlay 781 entry 3 to its return), the nested-call lines
// made while it is open, and the one-shot stop after the first traced pivot step.
//
// Switches (read once): VELTO_UD4_FIRST_TICK and VELTO_UD4_WALKSTART, each only with VELTO_DIAG_ATTRACT.
// With VELTO_UD4_FIRST_TICK the process ends with status 0 right after the first active pivot step's
// leave line (standard output and error flushed first, no exit handlers).
//
// The pieces append to a line being assembled; every line is written whole with one call. All of it
// runs on the guest thread that makes the traced call.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_diag {

class TraceLine;

// The gate: false (glidx untouched) unless a ud4 switch and the attract switch are on; then glidx =
// max(position, 1) - 1, the latch is set by map 235 or mode 5 with demo 4, and the answer is the latch
// (with VELTO_UD4_WALKSTART: the latch and max(position, 1) in 37..43).
bool diag_ud4_gate(const uint8_t* rdram, int32_t& glidx);
bool ud4_pivot_active();

// The sequence of the ud4 and ud5 lines that carry "seq=": +1, the new value.
uint32_t next_ud_trace_seq();

// Called by the overlay-call dispatcher.
void diag_trace_ud4_pivot_enter(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_trace_ud4_pivot_leave(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_trace_ud4_camera_overlay_call(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                                        uint32_t entry, int leave);

// A nested call of the pivot step (prints only while the window is open); `enter` 1 before, 0 after.
void diag_trace_np_call(const char* name, uint32_t pc, const uint8_t* rdram, const GuestCpuContext* ctx,
                        int enter);

// Line pieces.
void diag_print_camera_node(const uint8_t* rdram, TraceLine& line, uint32_t node);
void diag_print_player_pose(const uint8_t* rdram, TraceLine& line);
void diag_print_pivot_frame(const uint8_t* rdram, TraceLine& line);
void diag_print_p60(const uint8_t* rdram, TraceLine& line, uint32_t pointer);
void diag_print_game_state(const uint8_t* rdram, TraceLine& line, int32_t glidx);
void diag_print_camera_record(const uint8_t* rdram, TraceLine& line, uint32_t record);
void diag_print_player_camera_record(const uint8_t* rdram, TraceLine& line);
void diag_print_vector(const uint8_t* rdram, TraceLine& line, const char* label, uint32_t address);

} // namespace velto_diag
