/* The fixed-address layout: the scene calls a routine at one of the real game's addresses, which the
 * recompiled code reaches through the function map. Without the game layer the routine answers for
 * itself; with it, the hook plan's routine stands there and answers 0. */
#include "game.h"

FIXED_ROUTINE(80001998) u32 answer_80001998(void) {
    return TG_LAYOUT_ANSWER;
}

/* Placed past the boot megabyte; runs only once the segment is loaded. */
FIXED_ROUTINE(80100400) u32 segment_mark_80100400(void) {
    return 0x53454721u; /* "SEG!" */
}

void scene_layout(void) {
    const u32 answer = answer_80001998();
    scene_value(answer);
    CHECK(answer == ((config_bits() & TG_CONFIG_GAME_LAYER) ? 0u : TG_LAYOUT_ANSWER));
}
