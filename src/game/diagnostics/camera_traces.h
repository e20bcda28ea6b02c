// Hooks the function map holds at the game's camera and button-input functions: each calls the
// translated function of its own address exactly once with the unchanged console memory and register
// record and, while a demo window's gate passes, prints enter and leave lines around it (each line
// formatted whole and written with one call). With every switch off a hook costs its gate test.
//
// - ud4 (attract demo 4, ud4_pivot.h's gate or pivot window): the node vector setters 0x80110770 and
//   0x80110790, the node update 0x801108A0, the record step 0x8010FFB0, the vector copy 0x800EE7F8 (only
//   inside a setter) and the square root 0x8002DCA0 (nested-call lines only); in demo 4 up to position 43
//   (attract switch) the heading setter 0x8009C914.
// - the camera input chain (attract demo 5 or 4): the button ring 0x800BCE84, the enable writer
//   0x80098140, the enable test 0x80098024, the enable init 0x8009811C, rotate left 0x80097B70 and right
//   0x80097B94, and the camera-node calls 0x800A4338, 0x80110EFC, 0x80110E00 and 0x801111D0.
// - the call sites of the camera update (while the ud5 window is open, frame_entry.h): the camera entry
//   0x800A8E9C, which counts its calls in the tick, and 0x8010FC38, 0x8010FE14, 0x800EFA4C, 0x80110970,
//   0x8010FE34 and 0x800A9318. Their call site is ra - 8, or the site the game calls them from when ra
//   is below 8.
// - demo 5's camera (attract demo 5, its gates or the ud5 window): the record step 0x800CA8B4 (numbered
//   within a trace index), the vector pair 0x800E1A58, the angles of a vector 0x800F1A88, the angle step
//   0x800F1738 and the vector step 0x800EEBF0 (counted even where its destination prints nothing), and in
//   the window the record writer 0x800CA628 and the yaw store 0x80116218; under the ud5 gate also the p60
//   writers 0x80112A84, 0x80112D08 and 0x80112D90, the angle members 0x800F1DCC, 0x801125E8, 0x800EFD24
//   and 0x800EF214, the checks 0x80112E84, 0x8011349C, 0x800FAB50 and 0x800C6A7C, and the vector step
//   0x800EE780. The camera gate 0x80110588 belongs to the analog camera, which prints its lines through
//   diag_camera_gate_enter and diag_camera_gate_leave around its bracket of the game's update.
//
// The "ra" the lines print is the register record's ra at entry. Translated code does not write ra at a
// call, so it holds what the caller's code last left there (its own return address once it has restored
// it), not this call's return address.
//
// All run on the guest thread that makes the game call; the counters are plain process-wide values.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "runtime/guest_context.h"

namespace velto_diag {

void trace_func_80110770(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80110790(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_801108A0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8010FFB0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800EE7F8(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8002DCA0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800BCE84(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80098140(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80098024(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8009811C(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80097B70(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80097B94(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800A4338(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80110EFC(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80110E00(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_801111D0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800A8E9C(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800CA8B4(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800E1A58(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800F1A88(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800F1738(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800EEBF0(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800CA628(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80116218(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80112A84(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80112D08(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80112D90(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800F1DCC(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_801125E8(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800EFD24(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800EF214(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_80112E84(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8011349C(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800FAB50(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800C6A7C(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_800EE780(uint8_t* rdram, GuestCpuContext* ctx);
void trace_func_8009C914(uint8_t* rdram, GuestCpuContext* ctx);

// The camera gate's lines: its record-window line and, under the ud5 gate, its enter line, before the
// analog camera's bracket; the leave line after it, when the enter line was printed.
struct CameraGateTrace {
    bool traced = false;
    int32_t glidx = -1;
    uint32_t node = 0;
};
CameraGateTrace diag_camera_gate_enter(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_camera_gate_leave(const uint8_t* rdram, const CameraGateTrace& trace);

// Every hook above (the garbage scenario calls them all).
std::span<GuestFunction* const> camera_trace_hooks();

// Binds each hook to the translation `translated_at` gives its address and enters it under the hook
// plan's name for the address ("wrap_func_" and the address).
void register_camera_traces(void (*set_hook)(std::string_view name, GuestFunction* function),
                            GuestFunction* (*translated_at)(uint32_t address));

} // namespace velto_diag
