/* The road's eggs (testgame/model_road.h, TG_ROAD_DEMO): the game's egg setup, fire, update and move
 * routines, called once per demo frame at the end of the camera input chain. An egg record: word 0 a mark
 * with the egg's slot, words 1-3 its position and 4-6 its direction (floats), word 7 its age. */
#include "game.h"

#define EGG_WORDS 12
static u32 eggs[2][EGG_WORDS];
static u32 stray_egg[EGG_WORDS]; /* an egg no fire returned */

static float word_float(u32 word) {
    union {
        u32 w;
        float f;
    } u = {word};
    return u.f;
}

/* The setup answers 2 x kind + frame and touches nothing. */
FIXED_ROUTINE(80084A60) u32 road_egg_setup(u32* owner, u32 kind, u32 frame, u32 unused) {
    (void)owner, (void)unused;
    return 2 * kind + frame;
}

/* The fire fills slot (frame % 2) from the two vectors and answers it. */
FIXED_ROUTINE(800871F0) u32* road_egg_fire(u32* owner, const u32* from, const u32* direction, u32 frame) {
    (void)owner;
    u32* egg = eggs[frame % 2];
    egg[0] = 0xE6600000u | (frame % 2);
    for (u32 i = 0; i < 3; i++) {
        egg[1 + i] = from[i];
        egg[4 + i] = direction[i];
    }
    egg[7] = 0;
    return egg;
}

FIXED_ROUTINE(8008A3C0) u32 road_egg_update(u32* egg) {
    return ++egg[7];
}

FIXED_ROUTINE(8008A480) u32 road_egg_move(u32* egg) {
    for (u32 i = 0; i < 3; i++) {
        egg[1 + i] = float_word(word_float(egg[1 + i]) + word_float(egg[4 + i]));
    }
    return 0;
}

void road_egg_chain(u32* player, u32 f) {
    static u32 from[3], direction[3];
    from[0] = float_word((float)f), from[1] = float_word(2.0f), from[2] = float_word(3.0f);
    direction[0] = float_word(1.0f), direction[1] = 0, direction[2] = float_word(-0.5f);
    road_egg_setup(player, 5, f, 0);
    /* the frame goes in a3, which is no address */
    u32* egg = road_egg_fire(player, from, direction, f);
    road_egg_update(egg);
    road_egg_move(egg);
    road_egg_update(stray_egg);
}
