// The game functions developer mode calls, and how it calls them: on a scratch copy of the hook's
// register record with the stack pointer lowered by 64 bytes, so the hook's own record is unchanged.
// Each is looked up once in the section table; one that is missing skips the action that needs it.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_dev_game {

struct GameFunctions {
    GuestFunction* get_state = nullptr;     // 0x8009E6F8 (player) -> movement state
    GuestFunction* set_state = nullptr;     // 0x8009E5C8 (player, state)
    GuestFunction* rebuild_model = nullptr; // 0x8009359C (player, 0)
    GuestFunction* finish_model = nullptr;  // 0x80092778 (player)
    GuestFunction* play_load = nullptr;     // 0x80087A58 (map, entrance)
    GuestFunction* set_position = nullptr;  // 0x8009C0F8 (player, pointer to x, y, z)
    GuestFunction* set_facing = nullptr;    // 0x8009C944 (player, yaw bits)
    GuestFunction* set_heading = nullptr;   // 0x8009C914 (player, yaw bits)
};

// Looked up on first use.
const GameFunctions& game_functions();
// Tests put their own functions in place (null goes back to the section table).
void set_game_functions(const GameFunctions* functions);

inline constexpr uint32_t kScratchFrame = 64;

// Calls `function` with a0 and a1 on a scratch copy of `ctx`; answers the low word of v0.
uint32_t call_game(uint8_t* rdram, const GuestCpuContext& ctx, GuestFunction* function, uint32_t a0,
                   uint32_t a1 = 0);

// A guest pointer that may be followed for 512 bytes (main memory, or the expanded range while it
// is in force).
bool usable_pointer(uint32_t address);

inline uint32_t read_word(const uint8_t* rdram, uint32_t address) {
    return recomp::load_u32(rdram, recomp::sign_extend32(address));
}
inline uint16_t read_half(const uint8_t* rdram, uint32_t address) {
    return recomp::load_u16(rdram, recomp::sign_extend32(address));
}
inline uint8_t read_byte(const uint8_t* rdram, uint32_t address) {
    return recomp::load_u8(rdram, recomp::sign_extend32(address));
}
float read_float(const uint8_t* rdram, uint32_t address);

// Game words developer mode reads.
inline constexpr uint32_t kGameMode = 0x80127632;
inline constexpr uint32_t kBusyByte = 0x80127642;
inline constexpr uint32_t kMapId = 0x80132DC2;
inline constexpr uint32_t kEntranceId = 0x80132DC8;

// Game mode 3 or 5.
bool in_gameplay(const uint8_t* rdram);

} // namespace velto_dev_game
