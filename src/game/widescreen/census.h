// The widescreen cull census: per game frame and kind of test, how many tests ran, how many the game
// accepted, how many both the game and the widened test rejected, how many the widened test rescued
// and how many answers changed; plus one X line per rescued object. Switched on by
// VELTO_DIAG_WS_CULL_CENSUS, whose value is the census file's path. Touched only by the game's drawing
// and frame routines, which run on guest threads one at a time.
#pragma once

#include <cstdint>

#include "runtime/guest_context.h"

namespace velto_widescreen {

inline constexpr int kCensusKinds = 21;
inline constexpr uint32_t kCensusXLineLimit = 20000;

struct CensusEntry {
    uint32_t calls = 0;
    uint32_t acc = 0;
    uint32_t rej = 0;
    uint32_t ws = 0;
    uint32_t applied = 0;
    uint32_t entries = 0;
};

// Whether the census is on: -1 until the switch is first read, then 0 or 1 for the process (the object
// test asks on every call, so the answer it keeps is read without a call).
extern int8_t census_switch;
bool read_census_switch();
inline bool census_enabled() {
    return census_switch >= 0 ? census_switch != 0 : read_census_switch();
}
// Counts one object test: the game's answer, the widened answer (1, 0, -1 not run) and the final one.
void census_record(int kind, int game, int widened, int final_answer, float x, float y, float z,
                   float radius);
// Counts one test of a kind without an X line: the game's answer, the widened one and the final one.
void census_count(int kind, int game, int widened, int final_answer);
// One counter of a kind, for the hooks that count directly.
CensusEntry& census_entry(int kind);
// The first expansion factor the hooks saw, for the H line.
void census_remember_factor(float k);
bool census_factor_remembered();

void census_pass_hook(uint8_t* rdram, GuestCpuContext* ctx);  // 0x801143A4
void census_frame_hook(uint8_t* rdram, GuestCpuContext* ctx); // 0x800E9F20

// For tests: the census as a fresh process would have it, with `path` (empty: off).
void reset_census_for_tests(const char* path);

} // namespace velto_widescreen
