/* The test game's filter scene: one 8 x 8 RGBA16 texture magnified by bilinear filtering, so the texture
 * filter decides every pixel between texel centres. One display list, sent with the first scene's
 * microcode blob, draws into the scene image:
 * - a white fill over the whole image (fill mode);
 * - the quad: two triangles through an orthographic projection, square to the screen, texels of 15 pixels;
 *   its coordinates run straight across it (w stays 1), so the texture coordinate of a point is its
 *   distance from the quad's corner over the texel size;
 * - the rectangle: a texture rectangle of the same texture at an eighth of a texel a pixel.
 * Both are one-cycle, the combiner passes texel 0, undithered, no blender: a pixel is the filtered texel.
 * Texel centres lie at whole texture coordinates; the tile wraps every 8 texels.
 *
 * Words are kept in each side's own byte order, as in gfx_scene.h. */
#ifndef TESTGAME_GFX_SCENE_FILTER_H
#define TESTGAME_GFX_SCENE_FILTER_H

#include "testgame/gfx.h"
#include "testgame/gfx_scene.h"

/* Word offsets inside the block. */
#define TG_FILTER_LIST 0u /* 48 commands */
#define TG_FILTER_PROJECTION 96u
#define TG_FILTER_MODELVIEW 112u
#define TG_FILTER_VIEWPORT 128u
#define TG_FILTER_VERTICES 132u /* 4 vertices of 16 bytes */
#define TG_FILTER_TEXTURE 148u  /* 8 x 8 RGBA16 */
#define TG_FILTER_WORDS 180u

#define TG_FILTER_TEXELS 8u
/* The quad on the screen, in console pixels (right and bottom exclusive): 120 pixels square. */
#define TG_FILTER_QUAD_LEFT 20u
#define TG_FILTER_QUAD_TOP 60u
#define TG_FILTER_QUAD_SIZE 120u
/* The rectangle, 64 pixels square. */
#define TG_FILTER_RECT_LEFT 200u
#define TG_FILTER_RECT_TOP 88u
#define TG_FILTER_RECT_SIZE 64u
/* dsdx and dtdy of the rectangle (S5.10): an eighth of a texel a pixel. */
#define TG_FILTER_RECT_STEP 0x80u

/* The first scene's projection (x scaled by 1/128 and y by 1/64 into the viewport's 160 and 120 pixels:
 * 1.25 and 1.875 pixels a unit; w 1) under an identity model-view. */
static const int32_t tg_filter_modelview[16] = {0x10000, 0, 0,       0, 0, 0x10000, 0, 0,
                                                0,       0, 0x10000, 0, 0, 0,       0, 0x10000};
/* Vertices: x, y, z, s, t (S10.5, at half texture scale: 64 to a texel), the quad's corners from the top
 * left clockwise: x -112 and -16 put it at 20 and 140 pixels, y 32 and -32 at 60 and 180. */
static const int16_t tg_filter_vertices[4][5] = {
    {-112, 32, 0, 0, 0},
    {-16, 32, 0, TG_FILTER_TEXELS << 6, 0},
    {-16, -32, 0, TG_FILTER_TEXELS << 6, TG_FILTER_TEXELS << 6},
    {-112, -32, 0, 0, TG_FILTER_TEXELS << 6},
};
#define TG_FILTER_TEXTURE_SCALE 0x8000u

/* The one-cycle combiner passing texel 0 as colour and alpha. */
#define TG_FILTER_COMBINE_LOW 0xFFFFFFu
#define TG_FILTER_COMBINE_HIGH 0xFFFCF279u
/* Other mode: one cycle, bilinear texture filter, colour and alpha dither off; no blender, no depth. */
#define TG_FILTER_MODE_HIGH (2u << 12 | 3u << 6 | 3u << 4)

/* Texel (x, y) as RGBA16: a checkerboard of light and dark texels of different hues, so each filter's
 * choice of neighbours shows between any two diagonal texels. */
static inline uint16_t tg_filter_texel(uint32_t x, uint32_t y) {
    const uint32_t lightTexel = (x + y) & 1u;
    const uint32_t r = lightTexel ? 31u - x * 2u : x * 2u;
    const uint32_t g = lightTexel ? 31u - y * 2u : y * 3u;
    const uint32_t b = ((x * 5u + y * 3u) & 7u) * 4u + 2u;
    return (uint16_t)(r << 11 | g << 6 | b << 1 | 1u);
}

/* Builds the block at `words`, whose console address is `address`. */
static inline void tg_gfx_scene_filter_build(uint32_t* words, uint32_t address) {
    const uint32_t at = address & 0x00FFFFFFu;
    tg_scene_matrix(words + TG_FILTER_PROJECTION, tg_scene_projection);
    tg_scene_matrix(words + TG_FILTER_MODELVIEW, tg_filter_modelview);
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_FILTER_VIEWPORT + i / 2] =
            tg_scene_half_pair(tg_scene_viewport[i], tg_scene_viewport[i + 1]);
    }
    for (uint32_t v = 0; v < 4; v++) {
        const int16_t* f = tg_filter_vertices[v];
        uint32_t* w = words + TG_FILTER_VERTICES + 4 * v;
        w[0] = tg_scene_half_pair(f[0], f[1]);
        w[1] = tg_scene_half_pair(f[2], 0);
        w[2] = tg_scene_half_pair(f[3], f[4]);
        w[3] = 0xFFFFFFFFu;
    }
    for (uint32_t i = 0; i < TG_FILTER_TEXELS * TG_FILTER_TEXELS / 2; i++) {
        const uint32_t x = (i * 2) % TG_FILTER_TEXELS, y = (i * 2) / TG_FILTER_TEXELS;
        words[TG_FILTER_TEXTURE + i] = (uint32_t)tg_filter_texel(x, y) << 16 | tg_filter_texel(x + 1, y);
    }

    uint32_t c = TG_FILTER_LIST;
    tg_scene_put(words, &c, tg_f3dex2_segment(1, at));
    tg_scene_put_fill(words, &c, TG_SCENE_COLOR_IMAGE, 0xFFFFFFFFu);
    tg_scene_put(words, &c, tg_pipe_sync());
    /* The texture, loaded with LOADBLOCK into tile 0: two 64-bit words a row (dxt 2048 / 2, so every other
     * row is stored swapped as the sampler expects), wrapping at 8 texels. */
    tg_scene_put(words, &c, tg_set_other_mode(TG_FILTER_MODE_HIGH, 0));
    tg_scene_put(words, &c, tg_set_combine(TG_FILTER_COMBINE_LOW, TG_FILTER_COMBINE_HIGH));
    tg_scene_put(words, &c, tg_set_texture_image(0, 2, 1, 0x01000000u | TG_FILTER_TEXTURE * 4));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADBLOCK, 7, 0, 0, 63, 0x400));
    tg_scene_put(words, &c, tg_pipe_sync());
    tg_scene_put(words, &c, tg_set_tile(0, 2, 2, 0, 0, 0, 0, 3, 0, 0, 3, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 7 << 2, 7 << 2));
    /* The quad. */
    tg_scene_put(words, &c, tg_f3dex2_viewport(0x01000000u | TG_FILTER_VIEWPORT * 4));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(0x01000000u | TG_FILTER_PROJECTION * 4,
                                  TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(0x01000000u | TG_FILTER_MODELVIEW * 4,
                                  TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD | TG_F3DEX2_MTX_PUSH));
    tg_scene_put(words, &c, tg_f3dex2_geometry_mode(0xFFFFFFu, tg_scene_geometry_mode(0)));
    tg_scene_put(words, &c, tg_f3dex2_texture(TG_FILTER_TEXTURE_SCALE, TG_FILTER_TEXTURE_SCALE, 0, 0, 1));
    tg_scene_put(words, &c, tg_f3dex2_vertex(0x01000000u | TG_FILTER_VERTICES * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    tg_scene_put(words, &c, tg_f3dex2_pop_matrix(1));
    /* The rectangle, s and t from 0. */
    tg_scene_put(words, &c,
                 tg_tex_rect(TG_FILTER_RECT_LEFT * 4, TG_FILTER_RECT_TOP * 4,
                             (TG_FILTER_RECT_LEFT + TG_FILTER_RECT_SIZE) * 4,
                             (TG_FILTER_RECT_TOP + TG_FILTER_RECT_SIZE) * 4, 0, 0));
    tg_scene_put(words, &c, tg_f3dex2_rdp_half_1(0));
    tg_scene_put(words, &c, tg_gfx(0xF1000000u, TG_FILTER_RECT_STEP << 16 | TG_FILTER_RECT_STEP));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
