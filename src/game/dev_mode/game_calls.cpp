/*
 * Resolves the game's functions by guest address, calls them from a hook and reads guest memory
 * for the hooks. game_functions() prefers a table set by set_game_functions and otherwise uses one
 * filled on first use. call_game then runs an entry on copied registers, so callers check the
 * entry for null first.
 */
#include "game/dev_mode/game_calls.h"

#include <atomic>
#include <cstring>

#include "game/integration/function_overrides.h"
#include "game/options/port_features.h"

namespace velto_dev_game {

namespace {

// Only the pointer is kept, so the table it names must outlive its use.
std::atomic<const GameFunctions*> test_functions{nullptr};

GameFunctions look_up() {
    GameFunctions f;
    f.get_state = velto::translated_function_at(0x8009E6F8);
    f.set_state = velto::translated_function_at(0x8009E5C8);
    f.rebuild_model = velto::translated_function_at(0x8009359C);
    f.finish_model = velto::translated_function_at(0x80092778);
    f.play_load = velto::translated_function_at(0x80087A58);
    f.set_position = velto::translated_function_at(0x8009C0F8);
    f.set_facing = velto::translated_function_at(0x8009C944);
    f.set_heading = velto::translated_function_at(0x8009C914);
    return f;
}

} // namespace

const GameFunctions& game_functions() {
    if (const GameFunctions* functions = test_functions.load()) {
        return *functions;
    }
    // The game thread is the only caller; the section table is in place before its first frame.
    static const GameFunctions functions = look_up();
    return functions;
}

void set_game_functions(const GameFunctions* functions) {
    test_functions.store(functions);
}

uint32_t call_game(uint8_t* rdram, const GuestCpuContext& ctx, GuestFunction* function, uint32_t a0,
                   uint32_t a1) {
    GuestCpuContext scratch = ctx;
    // The odd-single pointer aims into the record it belongs to.
    scratch.odd_fpr_word = reinterpret_cast<GuestFprWord*>(
        reinterpret_cast<uint8_t*>(&scratch) +
        (reinterpret_cast<const uint8_t*>(ctx.odd_fpr_word) - reinterpret_cast<const uint8_t*>(&ctx)));
    // Guest registers are 64 bits wide and hold 32-bit values sign-extended: 0x80135490 becomes
    // 0xFFFFFFFF80135490.
    scratch.gpr[4] = recomp::sign_extend32(a0);
    scratch.gpr[5] = recomp::sign_extend32(a1);
    scratch.gpr[29] = recomp::sign_extend32(static_cast<uint32_t>(ctx.gpr[29]) - kScratchFrame);
    // Register changes stay in `scratch`, but what the callee writes to `rdram` lasts.
    function(rdram, &scratch);
    return static_cast<uint32_t>(scratch.gpr[2]);
}

// The sums are 64-bit so that a pointer near 0xFFFFFFFF cannot wrap and pass. In main memory
// 0x807FFDFC is the last address accepted; 0x807FFE00 plus 512 reaches the bound and is refused.
bool usable_pointer(uint32_t p) {
    if (p % 4 != 0) {
        return false;
    }
    if (p >= 0x80000000u && uint64_t{p} + 512 < 0x80800000u) {
        return true;
    }
    return velto_memory::expanded_memory_state.load(std::memory_order_relaxed) == 1 && p >= 0x8080C000u &&
           uint64_t{p} + 512 < 0x81000000u;
}

float read_float(const uint8_t* rdram, uint32_t address) {
    const uint32_t bits = read_word(rdram, address);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

bool in_gameplay(const uint8_t* rdram) {
    const uint16_t mode = read_half(rdram, kGameMode);
    return mode == 3 || mode == 5;
}

} // namespace velto_dev_game
