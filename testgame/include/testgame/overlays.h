/* The test game's overlays: numbered records in its image that the game layer's loader brings into the
 * game's heap and the dispatcher calls through the game's system-call stubs, as it does the real game's.
 *
 * The table sits at TG_OVERLAY_TABLE_OFFSET in the image (written by the packer), in the flat layout the
 * loader reads: word k (k = 0 .. TG_OVERLAY_LAST) is where record k ends, counted from the table's start,
 * so record k lies between words k - 1 and k (none when they are equal). Each record: a header whose
 * code is one 16-byte unit, E entries at code offsets 0, 4, ..., no names or relocations, and the
 * stays-loaded flag; then the code's 16 bytes. Entry i of overlay N runs the test game's function the host
 * names for it (testgame/runner/game_glue.cpp), the way an overlay's translated entry runs.
 *
 * The game's stubs (game/overlay_stubs.S) are the real game's two words: "syscall N" and
 * "addi t0, zero, 4 x entry".
 *
 * Read by the game's MIPS C and by the host's C++. */
#ifndef TESTGAME_OVERLAYS_H
#define TESTGAME_OVERLAYS_H

#define TG_OVERLAY_TABLE_OFFSET 0x00202000u /* after the table read by cartridge DMA */
#define TG_OVERLAY_LAST 842u
#define TG_OVERLAY_STAYS_LOADED 0x04u

/* (number, entries), ascending: the front end's file select and title, the two-player scene's actor
 * overlays and its per-player state overlay, the egg and hit overlays of the shot traces, the demo tick,
 * the pivot and the two camera overlays of attract demo 4. */
#define TG_OVERLAYS(X)                                                                                       \
    X(205, 2)                                                                                                \
    X(208, 1)                                                                                                \
    X(300, 2)                                                                                                \
    X(301, 2) X(302, 2) X(303, 2) X(304, 2) X(305, 2) X(306, 2) X(307, 2) X(308, 2) X(539, 1) X(698, 1)      \
        X(781, 4) X(783, 1) X(785, 2) X(837, 4)

/* Overlays whose code is the test game's own MIPS code (testgame/overlays/actors.S), linked to run at the
 * overlay area and stored at the real game's image offset of an overlay the program hooks per player, far
 * into the image: (number, image offset, offset of the actor update, code size, name). Entry 0 at offset 0
 * spawns the actor (the function name_spawn), entry 1 is its update (name_update), the function the
 * program stands over (or, for overlay 307, the entry its dispatcher runs per player); the record lists both
 * offsets, and the code in the record is not run (the image's
 * code at the offset is). Overlay 308 is no actor: both its entries step the two state words it keeps at
 * TG_STATE_OVERLAY_WORDS past its code, which the program keeps per player. The test game's game/ code on
 * the system emulator knows none of them. */
#define TG_OVERLAY_AREA 0x80800000u
#define TG_CODE_OVERLAYS(X)                                                                                  \
    X(300, 0x01F9D080u, 0x64u, 0x80u, actor_01F9D080)                                                        \
    X(301, 0x01F9DE20u, 0x0Cu, 0x20u, actor_01F9DE20)                                                        \
    X(302, 0x01FBCDC0u, 0x18u, 0x30u, actor_01FBCDC0)                                                        \
    X(303, 0x020058F0u, 0xA0u, 0xC0u, actor_020058F0)                                                        \
    X(304, 0x0200F1F0u, 0x54u, 0x70u, actor_0200F1F0)                                                        \
    X(305, 0x0200F9B0u, 0x5Cu, 0x70u, actor_0200F9B0)                                                        \
    X(306, 0x02025560u, 0x4Cu, 0x60u, actor_02025560)                                                        \
    X(307, 0x0215DD10u, 0xE8u, 0x120u, actor_0215DD10)                                                       \
    X(308, 0x02160040u, 0x68u, 0x1E0u, actor_02160040)
#define TG_STATE_OVERLAY 308u
#define TG_STATE_OVERLAY_WORDS 0x1D0u

/* The test game's function each entry of an overlay runs, in entry order, and those functions once each
 * (read by the host's entry table and by the road's dispatcher on the system emulator). */
#define TG_OVERLAY_ENTRIES(X)                                                                                \
    X(205, overlay_entry_unused, overlay_file_select)                                                        \
    X(208, overlay_title_screen)                                                                             \
    X(539, overlay_egg_update)                                                                               \
    X(698, overlay_demo_tick)                                                                                \
    X(781, overlay_entry_unused, overlay_entry_unused, overlay_entry_unused, overlay_camera_pivot)           \
    X(783, overlay_camera_783)                                                                               \
    X(785, overlay_entry_unused, overlay_camera_785)                                                         \
    X(837, overlay_entry_unused, overlay_entry_unused, overlay_entry_unused, overlay_hit_test)
#define TG_OVERLAY_FUNCTIONS(X)                                                                              \
    X(overlay_entry_unused)                                                                                  \
    X(overlay_file_select)                                                                                   \
    X(overlay_title_screen)                                                                                  \
    X(overlay_egg_update)                                                                                    \
    X(overlay_demo_tick)                                                                                     \
    X(overlay_camera_pivot) X(overlay_camera_783) X(overlay_camera_785) X(overlay_hit_test)

/* A record's code offset and size for E entries (the loader's rule with no names or relocations); the
 * state overlay's record holds room for its state words behind its code. */
#define TG_OVERLAY_CODE_OFFSET(entries) ((0x38u + 4u * (entries) + 15u) & ~15u)
#define TG_OVERLAY_CODE_SIZE 16u
#define TG_OVERLAY_CODE_BYTES(number) ((number) == TG_STATE_OVERLAY ? 0x1E0u : TG_OVERLAY_CODE_SIZE)
#define TG_OVERLAY_RECORD_SIZE(number, entries) (TG_OVERLAY_CODE_OFFSET(entries) + TG_OVERLAY_CODE_BYTES(number))
/* The records start after the table's words, on a 16-byte boundary. */
#define TG_OVERLAY_RECORDS_START (((TG_OVERLAY_LAST + 1u) * 4u + 15u) & ~15u)

/* The loader's words in the game's memory (the table's image offset, the loaded count, the loaded list). */
#define TG_OVERLAY_TABLE_WORD 0x80126730u
#define TG_OVERLAY_COUNT_WORD 0x80117C60u

#ifdef __cplusplus
#include <cstdint>

namespace testgame {

// Where overlay `number`'s record starts, counted from the table's start (0 when it has none).
inline uint32_t overlay_record_start(uint32_t number) {
    uint32_t at = TG_OVERLAY_RECORDS_START;
#define TG_OVERLAY_START(n, entries)                                                                         \
    if ((n) == number) {                                                                                     \
        return at;                                                                                           \
    }                                                                                                        \
    at += TG_OVERLAY_RECORD_SIZE(n, entries);
    TG_OVERLAYS(TG_OVERLAY_START)
#undef TG_OVERLAY_START
    return 0;
}

// Where record `number` ends: table word `number`.
inline uint32_t overlay_table_word(uint32_t number) {
    uint32_t end = TG_OVERLAY_RECORDS_START;
#define TG_OVERLAY_END(n, entries)                                                                           \
    if ((n) <= number) {                                                                                     \
        end += TG_OVERLAY_RECORD_SIZE(n, entries);                                                           \
    }
    TG_OVERLAYS(TG_OVERLAY_END)
#undef TG_OVERLAY_END
    return end;
}

} // namespace testgame
#endif

#endif
