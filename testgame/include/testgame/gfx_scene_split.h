/* The test game's split frame: one frame drawn by two display lists into the scene image, only the second
 * ending in full sync, with the game's own CPU writes between them:
 * - once, before the first split frame: a white fill over the whole image (its own frame);
 * - the first list: a blue square (fill mode), no full sync;
 * - the game writes the CPU square with the CPU, in rows neither list draws;
 * - the second list: a green square, full sync.
 * The screen shows the image with all three squares, the game's pixels as the GPU's.
 *
 * Everything is written as 32-bit words by the same code on the game and on the host, and runs on the first
 * scene's microcode. */
#ifndef TESTGAME_GFX_SCENE_SPLIT_H
#define TESTGAME_GFX_SCENE_SPLIT_H

#include "testgame/gfx.h"
#include "testgame/gfx_scene.h"

/* Word offsets of the three lists inside the block. */
#define TG_SPLIT_CLEAR 0u   /* 8 commands */
#define TG_SPLIT_FIRST 16u  /* 6 commands */
#define TG_SPLIT_SECOND 28u /* 7 commands */
#define TG_SPLIT_WORDS 42u

/* The squares, in console pixels (right and bottom exclusive), with their RGBA16 pixels. */
#define TG_SPLIT_SIZE 40u
#define TG_SPLIT_FIRST_LEFT 40u
#define TG_SPLIT_FIRST_TOP 30u
#define TG_SPLIT_FIRST_PIXEL 0x003Fu /* blue */
#define TG_SPLIT_SECOND_LEFT 140u
#define TG_SPLIT_SECOND_TOP 90u
#define TG_SPLIT_SECOND_PIXEL 0x07C1u /* green */
#define TG_SPLIT_CPU_LEFT 240u
#define TG_SPLIT_CPU_TOP 170u
#define TG_SPLIT_CPU_SIZE 16u
#define TG_SPLIT_CPU_PIXEL 0xF801u /* red */

static inline void tg_split_square(uint32_t* words, uint32_t* c, uint32_t left, uint32_t top,
                                   uint32_t pixel) {
    tg_scene_put(words, c, tg_set_color_image(0, 2, 320, TG_SCENE_COLOR_IMAGE));
    tg_scene_put(words, c, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    tg_scene_put(words, c, tg_set_other_mode(3u << 20, 0));
    tg_scene_put(words, c, tg_set_fill_color(pixel << 16 | pixel));
    tg_scene_put(
        words, c,
        tg_fill_rect(left * 4, top * 4, (left + TG_SPLIT_SIZE - 1) * 4, (top + TG_SPLIT_SIZE - 1) * 4));
}

/* Builds the block at `words` (TG_SPLIT_WORDS words). */
static inline void tg_gfx_scene_split_build(uint32_t* words) {
    uint32_t c = TG_SPLIT_CLEAR;
    tg_scene_put_fill(words, &c, TG_SCENE_COLOR_IMAGE, 0xFFFFFFFFu);
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
    c = TG_SPLIT_FIRST;
    tg_split_square(words, &c, TG_SPLIT_FIRST_LEFT, TG_SPLIT_FIRST_TOP, TG_SPLIT_FIRST_PIXEL);
    tg_scene_put(words, &c, tg_f3dex2_end());
    c = TG_SPLIT_SECOND;
    tg_split_square(words, &c, TG_SPLIT_SECOND_LEFT, TG_SPLIT_SECOND_TOP, TG_SPLIT_SECOND_PIXEL);
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
