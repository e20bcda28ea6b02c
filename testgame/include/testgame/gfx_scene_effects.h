/* The test game's effects scene: the pixel pipeline's blender and noise, and the game's own CPU writes over a
 * finished frame. One display list, sent with the first scene's microcode blob, draws into the scene image:
 * - a white fill over the whole image (fill mode);
 * - the noise square: a one-cycle rectangle of the primitive colour whose colour dither takes noise, so the
 *   renderer adds and subtracts its post-blend noise over it;
 * - the blend squares: one-cycle rectangles of a primitive colour blended by force-blend over the white
 *   fill or the blend colour, one per row of tg_effects_blends, with undithered colour, so their pixels are
 *   the blender's (P x A + M x B) / (A + B) at eight bits.
 * After the task has finished, the game writes the CPU square into the image itself: the frame the GPU drew
 * is shown with the game's own pixels over it.
 *
 * Everything is written as 32-bit words by the same code on the game and on the host. */
#ifndef TESTGAME_GFX_SCENE_EFFECTS_H
#define TESTGAME_GFX_SCENE_EFFECTS_H

#include "testgame/gfx.h"
#include "testgame/gfx_scene.h"

#define TG_EFFECTS_LIST_WORDS 96u

/* The noise square, in console pixels (right and bottom exclusive). */
#define TG_EFFECTS_NOISE_LEFT 20u
#define TG_EFFECTS_NOISE_TOP 30u
#define TG_EFFECTS_NOISE_SIZE 100u
/* Its grey: a level a 16-bit image holds exactly (16 of 31 expands to 132). */
#define TG_EFFECTS_NOISE_GREY 132u

/* The blend squares: one column at x, each row TG_EFFECTS_BLEND_STEP below the last. */
#define TG_EFFECTS_BLEND_LEFT 160u
#define TG_EFFECTS_BLEND_TOP 30u
#define TG_EFFECTS_BLEND_SIZE 24u
#define TG_EFFECTS_BLEND_STEP 32u
#define TG_EFFECTS_BLEND_COLOR 0x2050A0FFu

/* The CPU square, written as RGBA16 into the image after the task (pure red). */
#define TG_EFFECTS_CPU_LEFT 260u
#define TG_EFFECTS_CPU_TOP 180u
#define TG_EFFECTS_CPU_SIZE 16u
#define TG_EFFECTS_CPU_PIXEL 0xF801u

/* A blend square: the primitive colour (its alpha is the blender's A) and the blender's M and B codes (M 1
 * the framebuffer, 2 the blend colour; B 0 one minus A, 2 one). */
typedef struct {
    uint32_t prim;
    uint32_t m;
    uint32_t b;
} TgEffectsBlend;

#define TG_EFFECTS_BLEND_COUNT 5u
static const TgEffectsBlend tg_effects_blends[TG_EFFECTS_BLEND_COUNT] = {
    {0x30C05A5Cu, 1, 0},                      /* over memory, A + B = 255 */
    {0xE0104090u, 1, 0}, {0x10F0A020u, 1, 2}, /* over memory, A + B = A + 255 */
    {0xC8287CB4u, 1, 2}, {0x60A0E078u, 2, 2}, /* over the blend colour: no memory read */
};

/* The combiner: (0 - 0) x 0 + primitive, for colour and alpha. */
#define TG_EFFECTS_COMBINE_LOW (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u)
#define TG_EFFECTS_COMBINE_HIGH                                                                              \
    (15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 | 7u << 3 | 3u)

/* Other-mode words of a square: colour dither (bits 6-7 of the high word: 2 noise, 3 none), alpha dither
 * none; the low word's blender of both cycles: P the pixel, A the combiner's alpha, M and B as given. */
static inline uint32_t tg_effects_mode_high(uint32_t color_dither) {
    return color_dither << 6 | 3u << 4;
}
static inline uint32_t tg_effects_mode_low(uint32_t m, uint32_t b, int force_blend) {
    return m << 22 | m << 20 | b << 18 | b << 16 | (force_blend ? 1u << 14 : 0u);
}

/* Builds the list at `words` (TG_EFFECTS_LIST_WORDS words). */
static inline void tg_gfx_scene_effects_build(uint32_t* words) {
    uint32_t c = 0;
    tg_scene_put_fill(words, &c, TG_SCENE_COLOR_IMAGE, 0xFFFFFFFFu);
    tg_scene_put(words, &c, tg_pipe_sync());
    tg_scene_put(words, &c, tg_set_combine(TG_EFFECTS_COMBINE_LOW, TG_EFFECTS_COMBINE_HIGH));
    tg_scene_put(words, &c, tg_set_other_mode(tg_effects_mode_high(2), tg_effects_mode_low(0, 0, 0)));
    tg_scene_put(words, &c, tg_set_prim_color(0, 0, TG_EFFECTS_NOISE_GREY * 0x01010100u | 0xFFu));
    tg_scene_put(words, &c,
                 tg_fill_rect(TG_EFFECTS_NOISE_LEFT * 4, TG_EFFECTS_NOISE_TOP * 4,
                              (TG_EFFECTS_NOISE_LEFT + TG_EFFECTS_NOISE_SIZE) * 4,
                              (TG_EFFECTS_NOISE_TOP + TG_EFFECTS_NOISE_SIZE) * 4));
    tg_scene_put(words, &c, tg_set_blend_color(TG_EFFECTS_BLEND_COLOR));
    for (uint32_t i = 0; i < TG_EFFECTS_BLEND_COUNT; i++) {
        const TgEffectsBlend* blend = &tg_effects_blends[i];
        const uint32_t top = TG_EFFECTS_BLEND_TOP + i * TG_EFFECTS_BLEND_STEP;
        tg_scene_put(words, &c, tg_pipe_sync());
        tg_scene_put(words, &c,
                     tg_set_other_mode(tg_effects_mode_high(3), tg_effects_mode_low(blend->m, blend->b, 1)));
        tg_scene_put(words, &c, tg_set_prim_color(0, 0, blend->prim));
        tg_scene_put(words, &c,
                     tg_fill_rect(TG_EFFECTS_BLEND_LEFT * 4, top * 4,
                                  (TG_EFFECTS_BLEND_LEFT + TG_EFFECTS_BLEND_SIZE) * 4,
                                  (top + TG_EFFECTS_BLEND_SIZE) * 4));
    }
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
