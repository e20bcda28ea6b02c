/* The test game's fog scene: four squares shaded blue at four depths, fogged red by the blender (the fog
 * colour against the shade colour, weighted by the shade alpha), over a white fill. Each vertex's alpha is
 * the fog's factor of its depth, clamp((max(z, 0) / w * multiplier + offset) / 255, 0, 1): the nearest
 * square stays blue, the farthest turns red, and between them each channel is
 * (red a + blue (255 - a)) / 255 at eight bits.
 *
 * The projection puts object x and y straight onto console pixels, with z / 128 as depth and w 1, so a
 * square at depth z has the fog alpha 4 z - 128 (clamped to 0-255) in eight bits. The block is written as
 * 32-bit words by the same code on the game and on the host and runs on the first scene's microcode. */
#ifndef TESTGAME_GFX_SCENE_FOG_H
#define TESTGAME_GFX_SCENE_FOG_H

#include "testgame/gfx.h"
#include "testgame/gfx_scene.h"

/* Word offsets inside the block. */
#define TG_FOG_LIST 0u /* 48 commands */
#define TG_FOG_PROJECTION 96u
#define TG_FOG_MODELVIEW 112u
#define TG_FOG_VIEWPORT 128u
#define TG_FOG_VERTICES 132u /* 4 vertices of 16 bytes per square */
#define TG_FOG_WORDS 196u

#define TG_FOG_SQUARES 4u
/* The squares, in console pixels (right and bottom exclusive): one row, TG_FOG_STEP apart. */
#define TG_FOG_LEFT 20u
#define TG_FOG_TOP 100u
#define TG_FOG_SIZE 40u
#define TG_FOG_STEP 70u
#define TG_FOG_MULTIPLIER 512
#define TG_FOG_OFFSET (-128)
#define TG_FOG_COLOR 0xFF0000FFu
#define TG_FOG_SHADE 0x0000FFFFu
/* Each square's depth (object z). */
static const int16_t tg_fog_depths[TG_FOG_SQUARES] = {16, 64, 80, 112};

/* Object x and y onto console pixels (x / 128 - 1, 1 - y / 128 through a viewport of scale and offset 128
 * pixels), z / 128 as depth. */
static const int32_t tg_fog_projection[16] = {0x200, 0, 0,     0, 0,        -0x200,  0, 0,
                                              0,     0, 0x200, 0, -0x10000, 0x10000, 0, 0x10000};
static const int32_t tg_fog_modelview[16] = {0x10000, 0, 0,       0, 0, 0x10000, 0, 0,
                                             0,       0, 0x10000, 0, 0, 0,       0, 0x10000};
static const int16_t tg_fog_viewport[8] = {512, 512, 511, 0, 512, 512, 511, 0};

/* The combiner: (0 - 0) x 0 + shade, for colour and alpha. */
#define TG_FOG_COMBINE_LOW (15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u)
#define TG_FOG_COMBINE_HIGH                                                                                  \
    (15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 | 4u << 9 | 4u << 6 | 7u << 3 | 4u)
/* Other modes: one cycle, colour and alpha dither off; the blender of both cycles P the fog colour, A the
 * shade alpha, M the pixel, B one minus A, forced. */
#define TG_FOG_MODE_HIGH (3u << 6 | 3u << 4)
#define TG_FOG_MODE_LOW (3u << 30 | 3u << 28 | 2u << 26 | 2u << 24 | 1u << 14)

/* Builds the block at `words`, whose console address is `address`. */
static inline void tg_gfx_scene_fog_build(uint32_t* words, uint32_t address) {
    const uint32_t at = address & 0x00FFFFFFu;
    tg_scene_matrix(words + TG_FOG_PROJECTION, tg_fog_projection);
    tg_scene_matrix(words + TG_FOG_MODELVIEW, tg_fog_modelview);
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_FOG_VIEWPORT + i / 2] = tg_scene_half_pair(tg_fog_viewport[i], tg_fog_viewport[i + 1]);
    }
    for (uint32_t s = 0; s < TG_FOG_SQUARES; s++) {
        const int32_t x0 = (int32_t)(TG_FOG_LEFT + s * TG_FOG_STEP), y0 = (int32_t)TG_FOG_TOP;
        const int32_t x1 = x0 + (int32_t)TG_FOG_SIZE, y1 = y0 + (int32_t)TG_FOG_SIZE;
        const int32_t corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (uint32_t v = 0; v < 4; v++) {
            uint32_t* w = words + TG_FOG_VERTICES + 16 * s + 4 * v;
            w[0] = tg_scene_half_pair(corners[v][0], corners[v][1]);
            w[1] = tg_scene_half_pair(tg_fog_depths[s], 0);
            w[2] = 0;
            w[3] = TG_FOG_SHADE;
        }
    }

    uint32_t c = TG_FOG_LIST;
    tg_scene_put(words, &c, tg_f3dex2_segment(1, at));
    tg_scene_put_fill(words, &c, TG_SCENE_COLOR_IMAGE, 0xFFFFFFFFu);
    tg_scene_put(words, &c, tg_pipe_sync());
    tg_scene_put(words, &c, tg_set_other_mode(TG_FOG_MODE_HIGH, TG_FOG_MODE_LOW));
    tg_scene_put(words, &c, tg_set_combine(TG_FOG_COMBINE_LOW, TG_FOG_COMBINE_HIGH));
    tg_scene_put(words, &c, tg_set_fog_color(TG_FOG_COLOR));
    tg_scene_put(words, &c, tg_f3dex2_viewport(0x01000000u | TG_FOG_VIEWPORT * 4));
    tg_scene_put(
        words, &c,
        tg_f3dex2_matrix(0x01000000u | TG_FOG_PROJECTION * 4, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(0x01000000u | TG_FOG_MODELVIEW * 4,
                                  TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD | TG_F3DEX2_MTX_PUSH));
    tg_scene_put(
        words, &c,
        tg_f3dex2_geometry_mode(0xFFFFFFu, TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH | TG_F3DEX2_FOG));
    tg_scene_put(words, &c, tg_f3dex2_fog(TG_FOG_MULTIPLIER, TG_FOG_OFFSET));
    for (uint32_t s = 0; s < TG_FOG_SQUARES; s++) {
        tg_scene_put(words, &c, tg_f3dex2_vertex(0x01000000u | (TG_FOG_VERTICES + 16 * s) * 4, 4, 0));
        tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    }
    tg_scene_put(words, &c, tg_f3dex2_pop_matrix(1));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
