/*
 * Reads the demo state and player data out of guest memory and decides whether a diagnostic trace
 * applies at this moment. Each gate tests its switch and the memory pointer first, then takes one
 * snapshot of the demo words and compares it with its own conditions. The readers follow guest
 * pointers only after checking them, so unreadable parts show up as defaults or a false result.
 */
#include "game/diagnostics/attract_gate.h"

#include <cstdlib>

#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/overlay_call.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// The guest is big-endian, so the half at a word's own address is its upper 16 bits. For the word
// 0x0005FFFF, address + 0 gives 5 and address + 2 gives -1 after sign extension.
int32_t game_half(const uint8_t* rdram, uint32_t address) {
    const uint32_t word = checked_guest_word(rdram, address & ~3u);
    return static_cast<int16_t>((address & 2) == 0 ? word >> 16 : word);
}

int32_t signed_word_or(const uint8_t* rdram, uint32_t address, int32_t fallback) {
    return is_guest_word(address) ? static_cast<int32_t>(checked_guest_word(rdram, address)) : fallback;
}

} // namespace

DemoWords read_demo_words(const uint8_t* rdram) {
    DemoWords words;
    words.mode = game_half(rdram, kGameModeHalf);
    words.map = game_half(rdram, kGameMapHalf);
    words.stage = checked_guest_byte(rdram, kDemoStageByte);
    words.sub = checked_guest_byte(rdram, kDemoSubByte);
    words.position = static_cast<int32_t>(checked_guest_word(rdram, kDemoPositionWord));
    words.player = checked_guest_word(rdram, kPlayerWord);
    return words;
}

// Records are 6 bytes apart, so ordinal 3 starts 18 bytes in and a record can span several words.
// Every byte's word is checked before any is read: the result is the whole record, or six zeros
// and false. The address is reported in both cases.
bool read_demo_record(const uint8_t* rdram, int32_t ordinal, uint8_t bytes[6], uint32_t* address) {
    const uint32_t first = checked_guest_word(rdram, kDemoInputWord);
    const uint32_t at = first + 6u * static_cast<uint32_t>(ordinal);
    if (address != nullptr) {
        *address = at;
    }
    bool readable = is_guest_word(first);
    for (uint32_t i = 0; i < 6 && readable; i++) {
        readable = is_guest_word((at + i) & ~3u);
    }
    for (uint32_t i = 0; i < 6; i++) {
        bytes[i] = readable ? checked_guest_byte(rdram, at + i) : 0;
    }
    return readable;
}

// Each block hangs on its own pointer and is filled only if that pointer is readable; the others
// are still read. So valid vouches for the player address alone, not for every field.
PlayerView read_player(const uint8_t* rdram, uint32_t player) {
    PlayerView view;
    if (!is_guest_word(player)) {
        return view;
    }
    view.valid = true;
    const uint32_t position = guest_word_or(rdram, player + 0xE4);
    if (is_guest_word(position)) {
        view.x_bits = guest_word_or(rdram, position);
        view.y_bits = guest_word_or(rdram, position + 4);
        view.z_bits = guest_word_or(rdram, position + 8);
        view.x = float_of(view.x_bits), view.y = float_of(view.y_bits), view.z = float_of(view.z_bits);
    }
    const uint32_t facing = guest_word_or(rdram, player + 0xF8);
    if (is_guest_word(facing)) {
        view.yaw = guest_float_or(rdram, facing);
        view.ideal = guest_float_or(rdram, facing + 4);
    }
    const uint32_t movement = guest_word_or(rdram, player + 0xC8);
    if (is_guest_word(movement)) {
        const auto f = [&](uint32_t offset) { return guest_float_or(rdram, movement + offset); };
        // The same word is read twice, as an integer here and as a float on the next line.
        view.ptype = signed_word_or(rdram, movement, -1);
        view.ptype_float = f(0);
        for (uint32_t i = 0; i < 3; i++) {
            view.ppos[i] = f(0x04 + 4 * i);
            view.vel[i] = f(0x10 + 4 * i);
            view.go_to[i] = f(0x64 + 4 * i);
        }
        view.tvel_x = f(0x1C), view.tvel_z = f(0x24);
        view.tspd = f(0x3C), view.tspd_bits = guest_word_or(rdram, movement + 0x3C);
        view.phys_yaw = f(0x40), view.accel = f(0x44), view.mult = f(0x50);
    }
    const uint32_t state = guest_word_or(rdram, player + 0x120);
    if (is_guest_word(state)) {
        for (uint32_t i = 0; i < 3; i++) {
            view.state[i] = signed_word_or(rdram, state + 4 * i, -1);
        }
    }
    const uint32_t stick = guest_word_or(rdram, player + 0x128);
    if (is_guest_word(stick)) {
        for (uint32_t i = 0; i < 4; i++) {
            view.stick[i] = guest_float_or(rdram, stick + 0x54 + 4 * i);
        }
    }
    view.sel = signed_word_or(rdram, player + 0x184, 0);
    view.egg_slot = signed_word_or(rdram, player + 0x64, -1);
    const uint32_t holder = guest_word_or(rdram, player + 0x04);
    // Two steps lead to this record: the player points to a holder, whose first word points on.
    const uint32_t anim = is_guest_word(holder) ? guest_word_or(rdram, holder) : 0;
    if (is_guest_word(anim)) {
        view.anim_id = static_cast<int16_t>(guest_half_or(rdram, anim + 0x34));
        view.anim_duration = guest_float_or(rdram, anim + 0x0C);
        view.anim_timer = guest_float_or(rdram, anim + 0x2C);
        view.anim_1a = guest_byte_or(rdram, anim + 0x1A);
        view.anim_1b = guest_byte_or(rdram, anim + 0x1B);
        // The test avoids a division by zero; a timer of 0.5 in a duration of 2 gives 0.25.
        view.anim_phase = view.anim_duration > 0 ? view.anim_timer / view.anim_duration : 0.0f;
    }
    return view;
}

// The table has 8 pointers of 4 bytes, so sel 7 reads at offset 28. Zero means an index out of
// range or an unreadable record.
uint32_t player_camera_record(const uint8_t* rdram, int32_t sel) {
    if (sel < 0 || sel > 7) {
        return 0;
    }
    const uint32_t record = checked_guest_word(rdram, kCameraRecordTable + 4u * static_cast<uint32_t>(sel));
    return is_guest_word(record) ? record : 0;
}

// The output index is written only when the gate opens, so on false the caller's value is
// unchanged. This holds for all three gates.
bool diag_attract_gate(const uint8_t* rdram, int32_t& glidx) {
    if (!diag_attract_enabled() || rdram == nullptr) {
        return false;
    }
    const DemoWords words = read_demo_words(rdram);
    const int32_t index = words.trace_index();
    if (words.mode != 5 || words.sub != 5 || index < 0 || index > 35) {
        return false;
    }
    glidx = index;
    return true;
}

bool diag_demo4_gate(const uint8_t* rdram, int32_t& glidx) {
    if (!diag_attract_enabled() || rdram == nullptr) {
        return false;
    }
    const DemoWords words = read_demo_words(rdram);
    if (words.mode != 5 || words.sub != 4 || words.position > 43) {
        return false;
    }
    glidx = words.glidx();
    return true;
}

// Has its own switch and also requires stage 0, with indices ending at 28 instead of 35. With both
// switches on, index 20 in stage 0 opens this gate and the attract gate, while index 30 opens only
// the latter.
bool diag_ud5_gate(const uint8_t* rdram, int32_t& glidx) {
    if (!diag_ud5_enabled() || rdram == nullptr) {
        return false;
    }
    const DemoWords words = read_demo_words(rdram);
    const int32_t index = words.trace_index();
    if (words.mode != 5 || words.stage != 0 || words.sub != 5 || index < 0 || index > 28) {
        return false;
    }
    glidx = index;
    return true;
}

// The variable is read at the first call and the answer kept, so later changes to the environment
// have no effect.
bool diag_ud5_enabled() {
    static const bool on = value_is_on(std::getenv("VELTO_DIAG_UD5"));
    return on;
}

} // namespace velto_diag
