/* The test game's 2D scene: an S2DEX2 list that copies a 32 x 16 RGBA16 background to the screen in
 * copy mode, in stripes of 8 rows, each stripe a texture load and a rectangle. Written as 32-bit
 * words by the same code on the game and on the host, with a microcode blob of its own (registered
 * as S2DEX2). */
#ifndef TESTGAME_GFX_SCENE_2D_H
#define TESTGAME_GFX_SCENE_2D_H

#include "testgame/gfx_s2dex.h"
#include "testgame/gfx_scene.h"

/* Word offsets inside the block. */
#define TG_2D_LIST 0u        /* 16 commands */
#define TG_2D_BACKGROUND 32u /* the 40-byte background record */
#define TG_2D_UCODE_TEXT 48u
#define TG_2D_UCODE_DATA 112u
#define TG_2D_IMAGE 144u /* 32 x 16 RGBA16 */
#define TG_2D_WORDS 400u

#define TG_2D_IMAGE_WIDTH 32u
#define TG_2D_IMAGE_HEIGHT 16u
#define TG_2D_STRIPE_ROWS 8u
#define TG_2D_FRAME_X 16
#define TG_2D_FRAME_Y 8
#define TG_2D_COPY_MODE 0x200000u /* other-mode high word: cycle type copy */

/* Pixel (x, y) of the background. */
static inline uint16_t tg_2d_pixel(uint32_t x, uint32_t y) {
    return (uint16_t)(x * 0x0841u + y * 0x1003u + 1u);
}

/* Builds the block at `words`, whose console address is `address`. */
static inline void tg_gfx_scene_2d_build(uint32_t* words, uint32_t address) {
    const uint32_t at = address & 0x00FFFFFFu;
    for (uint32_t y = 0; y < TG_2D_IMAGE_HEIGHT; y++) {
        for (uint32_t x = 0; x < TG_2D_IMAGE_WIDTH; x += 2) {
            words[TG_2D_IMAGE + (y * TG_2D_IMAGE_WIDTH + x) / 2] =
                (uint32_t)tg_2d_pixel(x, y) << 16 | tg_2d_pixel(x + 1, y);
        }
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_TEXT_BYTES / 4; i++) {
        words[TG_2D_UCODE_TEXT + i] = 0x32445400u + i * 0x03050709u;
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_DATA_BYTES / 4; i++) {
        words[TG_2D_UCODE_DATA + i] = 0x32444400u + i * 0x0D0B0907u;
    }
    TgBackground bg;
    bg.image_x = 0;
    bg.image_w = (uint16_t)(TG_2D_IMAGE_WIDTH * 4);
    bg.frame_x = (int16_t)(TG_2D_FRAME_X * 4);
    bg.frame_w = (uint16_t)(TG_2D_IMAGE_WIDTH * 4);
    bg.image_y = 0;
    bg.image_h = (uint16_t)(TG_2D_IMAGE_HEIGHT * 4);
    bg.frame_y = (int16_t)(TG_2D_FRAME_Y * 4);
    bg.frame_h = (uint16_t)(TG_2D_IMAGE_HEIGHT * 4);
    bg.image_address = at + TG_2D_IMAGE * 4;
    bg.image_load = 0;
    bg.image_fmt = 0; /* RGBA */
    bg.image_siz = 2; /* 16 bits */
    bg.image_pal = 0;
    bg.image_flip = 0;
    bg.scale_w = 0;
    bg.scale_h = (uint16_t)(TG_2D_STRIPE_ROWS * 4);
    bg.image_y_orig = 0;
    tg_s2dex_write_background(words + TG_2D_BACKGROUND, &bg);

    uint32_t c = TG_2D_LIST;
    tg_scene_put(words, &c, tg_set_color_image(0, 2, 320, TG_SCENE_COLOR_IMAGE));
    tg_scene_put(words, &c, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    tg_scene_put(words, &c, tg_set_other_mode(TG_2D_COPY_MODE, 0));
    tg_scene_put(words, &c, tg_s2dex_bg_copy(1, at + TG_2D_BACKGROUND * 4));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_s2dex_end(1));
}

#endif
