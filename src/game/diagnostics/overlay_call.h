// What the diagnostics do around every overlay call the dispatcher makes, in the order they rely on:
// before the entry runs the counters and the nesting record take the call, then the front-end probe
// sees the game's state and, in attract demo 4, the pivot traces take the camera overlays' calls
// (ud4_pivot.h); after it returns the pivot traces and then the counters take the return. The dispatcher
// calls these two and nothing else of the diagnostics.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_diag {

// The game words the front-end probe reads: mode and map (signed halfwords) and the warp byte.
inline constexpr uint32_t kGameModeHalf = 0x80127632;
inline constexpr uint32_t kGameMapHalf = 0x80127640;
inline constexpr uint32_t kGameWarpByte = 0x80127642;

void diag_overlay_call_before(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                              uint32_t entry);
void diag_overlay_call_after(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                             uint32_t entry);

} // namespace velto_diag
