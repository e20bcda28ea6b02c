/*
 * Surrounds an overlay call with probes, choosing them by overlay number, entry number and the
 * diagnostic switches. The before half notes the call and samples game state as the entry will
 * find it; the after half closes what was opened and adds the per-tick traces of the attract demo.
 * Both must be called with the same overlay and entry, or the enter and leave traces no longer
 * pair up.
 */
#include "game/diagnostics/overlay_call.h"

#include "game/diagnostics/attract_traces.h"
#include "game/diagnostics/frontend.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"
#include "game/diagnostics/ud4_pivot.h"

namespace velto_diag {

namespace {

// A game halfword or byte, 0 when its word fails the check.
int32_t game_half(const uint8_t* rdram, uint32_t address) {
    const uint32_t word = address & ~3u;
    if (rdram == nullptr || !is_guest_word(word)) {
        return 0;
    }
    const uint32_t value = checked_guest_word(rdram, word);
    // Big-endian order puts the halfword at offset 0 in the upper bits. Address 0x80127632 has bit
    // 1 set and takes the lower half, where 0xFFFF comes back as -1.
    return static_cast<int16_t>((address & 2) == 0 ? value >> 16 : value);
}

uint32_t game_byte(const uint8_t* rdram, uint32_t address) {
    // The containing word is what gets checked, since the byte itself may lie at an unaligned
    // address.
    return rdram != nullptr && is_guest_word(address & ~3u) ? checked_guest_byte(rdram, address) : 0;
}

constexpr uint32_t kPivotOverlay = 781, kPivotEntry = 3;
constexpr uint32_t kDemoOverlay = 698; // its entry 0 plays one tick of the attract demo

bool camera_overlay(uint32_t overlay) {
    return overlay == 781 || overlay == 783 || overlay == 785;
}

} // namespace

void diag_overlay_call_before(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                              uint32_t entry) {
    // Noted under no switch, as is the return, so the two stay balanced whatever is enabled.
    diag_note_syscall_enter(overlay, entry);
    if (diag_frontend_enabled()) {
        diag_frontend_state_change(static_cast<int32_t>(overlay), static_cast<int32_t>(entry),
                                   game_half(rdram, kGameModeHalf), game_half(rdram, kGameMapHalf),
                                   game_byte(rdram, kGameWarpByte));
    }
    // The range spans every overlay tested inside, so other calls skip both comparisons. An added
    // camera overlay outside 774 to 791 would get its leave trace but no enter trace.
    if (diag_attract_enabled() && overlay >= 774 && overlay <= 791 && rdram != nullptr && ctx != nullptr) {
        if (overlay == kPivotOverlay && entry == kPivotEntry) {
            diag_trace_ud4_pivot_enter(rdram, ctx);
        }
        if (camera_overlay(overlay)) {
            // The last argument marks the side of the call: 0 before the entry runs, 1 after it.
            diag_trace_ud4_camera_overlay_call(rdram, ctx, overlay, entry, 0);
        }
    }
    if (diag_shot_enabled()) {
        diag_trace_shot_overlay_call(rdram, ctx, overlay, entry, 0);
    }
}

void diag_overlay_call_after(const uint8_t* rdram, const GuestCpuContext* ctx, uint32_t overlay,
                             uint32_t entry) {
    if (diag_attract_enabled() && rdram != nullptr && ctx != nullptr) {
        if (overlay == kPivotOverlay && entry == kPivotEntry) {
            diag_trace_ud4_pivot_leave(rdram, ctx);
        }
        if (camera_overlay(overlay)) {
            diag_trace_ud4_camera_overlay_call(rdram, ctx, overlay, entry, 1);
        }
    }
    if (overlay == kDemoOverlay && entry == 0) {
        // One tick of the logic tick count for the three per-tick traces.
        if (diag_demo_path_enabled() || diag_shot_enabled() || diag_demo_sync_enabled()) {
            // The number is drawn once and shared, so lines of different traces about the same
            // tick can be matched. With all three switches off the sequence is not advanced here.
            const uint64_t tick = diag_next_sequence();
            if (diag_demo_path_enabled()) {
                diag_trace_demo_tick(rdram, tick);
            }
            if (diag_shot_enabled()) {
                diag_trace_shot_tick(rdram, tick);
            }
            if (diag_demo_sync_enabled()) {
                diag_trace_demo_sync(rdram, tick);
            }
        }
        if (diag_demo7_drift_enabled()) {
            diag_trace_demo7_drift(rdram);
        }
    }
    if (diag_shot_enabled()) {
        diag_trace_shot_overlay_call(rdram, ctx, overlay, entry, 1);
    }
    diag_note_syscall_return(overlay, entry);
}

} // namespace velto_diag
