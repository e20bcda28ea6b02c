/* Two functions for mods: the test mods (testgame/mods) hook the first at its entry and return and
 * replace the second. Without mods the scene sees their plain values and an empty mod log; with them,
 * what the mods changed and logged. The scene passes either way: the host compares the values. */
#include "game.h"

#include "../mods/mod_log.h"

static volatile int inputs[2] = {7, 5};

__attribute__((noipa)) int game_hooked(int x) {
    return x * 2;
}

__attribute__((noipa)) int game_replaced(int x) {
    return x + 1;
}

void scene_mods(void) {
    MOD_LOG[0] = 0;
    scene_value((u32)game_hooked(inputs[0]));
    scene_value((u32)game_replaced(inputs[1]));
    u32 count = MOD_LOG[0];
    scene_value(count);
    for (u32 i = 0; i < count && i < TG_SCENE_MAX_VALUES - 3; i++) {
        scene_value(MOD_LOG[1 + i]);
    }
}
