/* Two functions for mods: the test mods (testgame/mods) hook the first at its entry and return and
 * replace the second. Without mods the scene sees their plain values and an empty mod log; with them,
 * what the mods changed and logged. The scene passes either way: the host compares the values.
 * Last it saves a marker block, which lands in the save file a mod may have switched to. */
#include "game.h"

#include "../mods/mod_log.h"

static volatile int inputs[2] = {7, 5};
static u8 marker[8] __attribute__((aligned(8)));

__attribute__((noipa)) int game_hooked(int x) {
    return x * 2;
}

__attribute__((noipa)) int game_replaced(int x) {
    return x + 1;
}

void scene_mods(void) {
    MOD_LOG[0] = 0;
    scene_value((u32)game_hooked(inputs[0]));
    u32 replaced = (u32)game_replaced(inputs[1]);
    scene_value(replaced);
    u32 count = MOD_LOG[0];
    scene_value(count);
    for (u32 i = 0; i < count && i < TG_SCENE_MAX_VALUES - 3; i++) {
        scene_value(MOD_LOG[1 + i]);
    }
    marker[0] = 'V', marker[1] = 'T', marker[2] = 'G', marker[3] = 'M';
    marker[4] = (u8)(replaced >> 24), marker[5] = (u8)(replaced >> 16);
    marker[6] = (u8)(replaced >> 8), marker[7] = (u8)replaced;
    CHECK(eeprom_write_block(TG_MODS_SAVE_BLOCK, marker));
}
