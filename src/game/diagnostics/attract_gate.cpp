#include "game/diagnostics/attract_gate.h"

#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/overlay_call.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

int32_t game_half(const uint8_t* rdram, uint32_t address) {
    const uint32_t word = checked_guest_word(rdram, address & ~3u);
    return static_cast<int16_t>((address & 2) == 0 ? word >> 16 : word);
}

} // namespace

DemoWords read_demo_words(const uint8_t* rdram) {
    DemoWords words;
    words.mode = game_half(rdram, kGameModeHalf);
    words.map = game_half(rdram, kGameMapHalf);
    words.stage = checked_guest_byte(rdram, kDemoStageByte);
    words.sub = checked_guest_byte(rdram, kDemoSubByte);
    words.position = static_cast<int32_t>(checked_guest_word(rdram, kDemoPositionWord));
    return words;
}

bool diag_attract_gate(const uint8_t* rdram, int32_t& glidx) {
    if (!diag_attract_enabled() || rdram == nullptr) {
        return false;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.mode != 5 || words.sub != 5 || words.glidx() > 35) {
        return false;
    }
    glidx = words.glidx();
    return true;
}

} // namespace velto_diag
