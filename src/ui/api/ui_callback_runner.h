// Runs the mods' queued menu callbacks in guest code.
//
// Events on elements with registered callbacks wait in the callback queue (ui/core/ui_callbacks.h).
// `run_ui_callbacks`, called on a game thread with no context open (once per game frame), takes them in
// order and calls each callback as translated code is called:
//
//   a0  the element's handle
//   a1  guest address of the event record below, placed on the guest stack under sp
//   a2  the user data given at registration
//
// The event record, 32-bit words in guest order:
//   +0   event type (1 click ... 10 menu action)
//   +4   click, drag, mouse button: x (float bits); focus, hover, enable: 1 or 0; text: address of a
//        NUL-terminated copy of the text (on the stack after the record, at most kCallbackTextLimit
//        bytes); navigate: direction; menu action: the action
//   +8   click, drag, mouse button: y (float bits)
//   +12  drag: phase; mouse button: button number
//   +16  mouse button: 1 pressed, 0 released
//
// Callbacks of elements destroyed since the event are dropped. sp is restored after each call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/guest_context.h"

namespace recompui {

inline constexpr uint32_t kCallbackEventSize = 20;
inline constexpr uint32_t kCallbackTextLimit = 1024;

// Returns how many callbacks ran.
size_t run_ui_callbacks(uint8_t* rdram, GuestCpuContext* ctx);

// The same from inside a host function that guest code called (a game's per-frame hook): every register
// is given back as the call found it, so the hook can go on with its own arguments.
size_t run_ui_callbacks_in_call(uint8_t* rdram, GuestCpuContext* ctx);

} // namespace recompui
