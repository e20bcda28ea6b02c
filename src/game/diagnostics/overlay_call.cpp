#include "game/diagnostics/overlay_call.h"

#include "game/diagnostics/frontend.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// A game halfword or byte, 0 when its word fails the check.
int32_t game_half(const uint8_t* rdram, uint32_t address) {
    const uint32_t word = address & ~3u;
    if (rdram == nullptr || !is_guest_word(word)) {
        return 0;
    }
    const uint32_t value = checked_guest_word(rdram, word);
    return static_cast<int16_t>((address & 2) == 0 ? value >> 16 : value);
}

uint32_t game_byte(const uint8_t* rdram, uint32_t address) {
    return rdram != nullptr && is_guest_word(address & ~3u) ? checked_guest_byte(rdram, address) : 0;
}

} // namespace

void diag_overlay_call_before(const uint8_t* rdram, uint32_t overlay, uint32_t entry) {
    diag_note_syscall_enter(overlay, entry);
    if (diag_frontend_enabled()) {
        diag_frontend_state_change(static_cast<int32_t>(overlay), static_cast<int32_t>(entry),
                                   game_half(rdram, kGameModeHalf), game_half(rdram, kGameMapHalf),
                                   game_byte(rdram, kGameWarpByte));
    }
}

void diag_overlay_call_after(const uint8_t*, uint32_t overlay, uint32_t entry) {
    diag_note_syscall_return(overlay, entry);
}

} // namespace velto_diag
