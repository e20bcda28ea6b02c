/* The test game's graphics scene: one block of console memory holding a display list, a nested
 * list, its matrices, viewport, vertices, a texture and a small microcode blob of our own, all built
 * from the tables below with the graphics library. The game builds it and sends it as a graphics
 * task; host tests build the same block in a console memory and check what the renderer makes of it
 * against values they compute from these tables.
 *
 * Everything is written as 32-bit words, which both sides keep in their own byte order, so the same
 * code serves the big-endian game and the host. */
#ifndef TESTGAME_GFX_SCENE_H
#define TESTGAME_GFX_SCENE_H

#include "testgame/gfx.h"
#include "testgame/gfx_f3dex.h"

/* Word offsets inside the scene block. */
#define TG_SCENE_LIST 0u      /* 64 commands */
#define TG_SCENE_SUBLIST 128u /* 8 commands */
#define TG_SCENE_PROJECTION 144u
#define TG_SCENE_MODELVIEW 160u
#define TG_SCENE_VIEWPORT 176u
#define TG_SCENE_VERTICES 180u /* 4 vertices of 16 bytes */
#define TG_SCENE_TEXTURE 196u  /* 8 x 8 RGBA16 */
#define TG_SCENE_UCODE_TEXT 228u
#define TG_SCENE_UCODE_DATA 292u
#define TG_SCENE_WORDS 324u
#define TG_SCENE_UCODE_TEXT_BYTES 256u
#define TG_SCENE_UCODE_DATA_BYTES 128u

#define TG_SCENE_COLOR_IMAGE 0x00200000u
#define TG_SCENE_DEPTH_IMAGE 0x00240000u
/* The colour image of the depth scene, which the screen never shows: it shows the depth image. */
#define TG_DEPTH_SCENE_COLOR_IMAGE 0x00300000u

/* Matrices as 16.16 fixed point, row by row (row vectors, translation in row 3). */
static const int32_t tg_scene_projection[16] = {0x200, 0, 0,    0, 0, 0x400, 0, 0,
                                                0,     0, 0x80, 0, 0, 0,     0, 0x10000};
static const int32_t tg_scene_modelview[16] = {0x20000, 0, 0,       0, 0,       0x10000,   0,       0,
                                               0,       0, 0x10000, 0, 0xA0000, -0x140000, 0x50000, 0x10000};
/* Viewport: scale x, y, z, 0, translate x, y, z, 0 (quarter pixels, depth units). */
static const int16_t tg_scene_viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};
/* Vertices: x, y, z, s, t (S10.5), r, g, b, a. */
static const int16_t tg_scene_vertices[4][9] = {
    {-20, -30, 10, 0, 0, 255, 0, 0, 255},
    {40, -30, 10, 8 << 5, 0, 0, 255, 0, 255},
    {40, 25, -10, 8 << 5, 8 << 5, 0, 0, 255, 255},
    {-20, 25, -10, 0, 8 << 5, 255, 255, 255, 128},
};
#define TG_SCENE_PRIM_COLOR 0x80402010u
/* A 16-bit fill colour writes its upper half to even pixels and its lower half to odd ones: both halves
 * are the background's white, so it is one colour throughout. */
#define TG_SCENE_FILL_COLOR 0xFFFEFFFEu
#define TG_SCENE_TEXTURE_SCALE 0x8000u /* 1/2 */
/* Shade only, then TEXEL0 x SHADE (one cycle reads the second cycle's inputs). */
#define TG_SCENE_COMBINE_SHADE_LOW 0x127E03u
#define TG_SCENE_COMBINE_SHADE_HIGH 0xFFFFF3F8u
#define TG_SCENE_COMBINE_TEXTURE_LOW 0x000024u
#define TG_SCENE_COMBINE_TEXTURE_HIGH 0x0FE001FFu

static inline uint32_t tg_scene_half_pair(int32_t high, int32_t low) {
    return ((uint32_t)high & 0xFFFFu) << 16 | ((uint32_t)low & 0xFFFFu);
}

/* A console fixed-point matrix: the integer halves of all sixteen elements, then the fractions. */
static inline void tg_scene_matrix(uint32_t* out, const int32_t* m) {
    for (uint32_t i = 0; i < 16; i += 2) {
        out[i / 2] = tg_scene_half_pair(m[i] >> 16, m[i + 1] >> 16);
        out[8 + i / 2] = tg_scene_half_pair(m[i] & 0xFFFF, m[i + 1] & 0xFFFF);
    }
}

static inline void tg_scene_put(uint32_t* words, uint32_t* cursor, TgGfx g) {
    words[*cursor] = g.w0;
    words[*cursor + 1] = g.w1;
    *cursor += 2;
}

/* A 320 x 240 16-bit image at `image` filled with `fill` in fill mode, the scissor over all of it. */
static inline void tg_scene_put_fill(uint32_t* words, uint32_t* cursor, uint32_t image, uint32_t fill) {
    tg_scene_put(words, cursor, tg_set_color_image(0, 2, 320, image));
    tg_scene_put(words, cursor, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    tg_scene_put(words, cursor, tg_set_other_mode(3u << 20, 0));
    tg_scene_put(words, cursor, tg_set_fill_color(fill));
    tg_scene_put(words, cursor, tg_fill_rect(0, 0, 319 * 4, 239 * 4));
}

/* The scene's commands in one of two encodings: F3DEX2 (f3dex = 0) or F3DEX (f3dex = 1). */
static inline TgGfx tg_scene_segment(int f3dex, uint32_t segment, uint32_t base) {
    return f3dex ? tg_f3d_segment(segment, base) : tg_f3dex2_segment(segment, base);
}
static inline TgGfx tg_scene_viewport_command(int f3dex, uint32_t address) {
    return f3dex ? tg_f3d_move_mem(TG_F3D_MV_VIEWPORT, 16, address) : tg_f3dex2_viewport(address);
}
static inline TgGfx tg_scene_projection_load(int f3dex, uint32_t address) {
    return f3dex ? tg_f3d_matrix(address, TG_F3D_MTX_PROJECTION | TG_F3D_MTX_LOAD)
                 : tg_f3dex2_matrix(address, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD);
}
static inline TgGfx tg_scene_modelview_push(int f3dex, uint32_t address) {
    return f3dex
               ? tg_f3d_matrix(address, TG_F3D_MTX_LOAD | TG_F3D_MTX_PUSH)
               : tg_f3dex2_matrix(address, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD | TG_F3DEX2_MTX_PUSH);
}
/* Shaded and smooth: F3DEX clears every bit and sets its own two, F3DEX2 does both in one command. */
static inline uint32_t tg_scene_geometry_mode(int f3dex) {
    return f3dex ? (TG_F3D_SHADE | TG_F3D_SHADING_SMOOTH) : (TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH);
}

/* Builds the scene block at `words`, whose console address is `address`, in F3DEX2 (f3dex = 0) or
 * F3DEX (f3dex = 1) commands, drawing into the colour image at `color_image`. */
static inline void tg_gfx_scene_build_image(uint32_t* words, uint32_t address, int f3dex,
                                            uint32_t color_image) {
    const uint32_t at = address & 0x00FFFFFFu;
    tg_scene_matrix(words + TG_SCENE_PROJECTION, tg_scene_projection);
    tg_scene_matrix(words + TG_SCENE_MODELVIEW, tg_scene_modelview);
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_SCENE_VIEWPORT + i / 2] = tg_scene_half_pair(tg_scene_viewport[i], tg_scene_viewport[i + 1]);
    }
    for (uint32_t v = 0; v < 4; v++) {
        const int16_t* f = tg_scene_vertices[v];
        uint32_t* w = words + TG_SCENE_VERTICES + 4 * v;
        w[0] = tg_scene_half_pair(f[0], f[1]);
        w[1] = tg_scene_half_pair(f[2], 0);
        w[2] = tg_scene_half_pair(f[3], f[4]);
        w[3] = (uint32_t)(f[5] & 0xFF) << 24 | (uint32_t)(f[6] & 0xFF) << 16 | (uint32_t)(f[7] & 0xFF) << 8 |
               (uint32_t)(f[8] & 0xFF);
    }
    for (uint32_t i = 0; i < 32; i++) {
        words[TG_SCENE_TEXTURE + i] = 0x10001u * (i * 2 + 1) + 0x08000800u;
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_TEXT_BYTES / 4; i++) {
        words[TG_SCENE_UCODE_TEXT + i] = 0x52544C00u + i * 0x01030507u;
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_DATA_BYTES / 4; i++) {
        words[TG_SCENE_UCODE_DATA + i] = 0x44415400u + i * 0x0B0D1113u;
    }

    uint32_t c = TG_SCENE_SUBLIST;
    /* The nested list: a primitive colour and one more triangle, then back. */
    tg_scene_put(words, &c, tg_set_prim_color(0, 0, TG_SCENE_PRIM_COLOR));
    tg_scene_put(words, &c, f3dex ? tg_f3dex_tri1(0, 2, 3) : tg_f3dex2_tri1(0, 2, 3));
    tg_scene_put(words, &c, f3dex ? tg_f3d_end() : tg_f3dex2_end());

    c = TG_SCENE_LIST;
    tg_scene_put(words, &c, tg_scene_segment(f3dex, 1, at));
    tg_scene_put(words, &c, tg_set_color_image(0, 2, 320, color_image));
    tg_scene_put(words, &c, tg_set_depth_image(TG_SCENE_DEPTH_IMAGE));
    tg_scene_put(words, &c, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    /* Fill the colour image: fill mode, fill colour, rectangle. */
    tg_scene_put(words, &c, tg_set_other_mode(3u << 20, 0));
    tg_scene_put(words, &c, tg_set_fill_color(TG_SCENE_FILL_COLOR));
    tg_scene_put(words, &c, tg_fill_rect(0, 0, 319 * 4, 239 * 4));
    tg_scene_put(words, &c, tg_pipe_sync());
    /* Geometry: one-cycle, shaded, through matrices and viewport given by segment 1. */
    tg_scene_put(words, &c, tg_set_other_mode(0, 0x30u));
    tg_scene_put(words, &c, tg_set_combine(TG_SCENE_COMBINE_SHADE_LOW, TG_SCENE_COMBINE_SHADE_HIGH));
    tg_scene_put(words, &c, tg_scene_viewport_command(f3dex, 0x01000000u | TG_SCENE_VIEWPORT * 4));
    tg_scene_put(words, &c, tg_scene_projection_load(f3dex, 0x01000000u | TG_SCENE_PROJECTION * 4));
    tg_scene_put(words, &c, tg_scene_modelview_push(f3dex, 0x01000000u | TG_SCENE_MODELVIEW * 4));
    if (f3dex) {
        tg_scene_put(words, &c, tg_f3dex_clear_geometry_mode(0xFFFFFFFFu));
        tg_scene_put(words, &c, tg_f3dex_set_geometry_mode(tg_scene_geometry_mode(1)));
        tg_scene_put(words, &c, tg_f3d_texture(TG_SCENE_TEXTURE_SCALE, TG_SCENE_TEXTURE_SCALE, 0, 0, 1));
        tg_scene_put(words, &c, tg_f3dex_vertex(0x01000000u | TG_SCENE_VERTICES * 4, 4, 0));
        tg_scene_put(words, &c, tg_f3dex_tri2(0, 1, 2, 0, 2, 3));
        tg_scene_put(words, &c, tg_f3d_display_list(0x01000000u | TG_SCENE_SUBLIST * 4, 0));
        tg_scene_put(words, &c, tg_f3d_pop_matrix(0));
    } else {
        tg_scene_put(words, &c, tg_f3dex2_geometry_mode(0xFFFFFFu, tg_scene_geometry_mode(0)));
        tg_scene_put(words, &c, tg_f3dex2_texture(TG_SCENE_TEXTURE_SCALE, TG_SCENE_TEXTURE_SCALE, 0, 0, 1));
        tg_scene_put(words, &c, tg_f3dex2_vertex(0x01000000u | TG_SCENE_VERTICES * 4, 4, 0));
        tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
        /* The nested list. */
        tg_scene_put(words, &c, tg_f3dex2_display_list(0x01000000u | TG_SCENE_SUBLIST * 4, 0));
        tg_scene_put(words, &c, tg_f3dex2_pop_matrix(1));
    }
    /* A texture loaded with LOADBLOCK and drawn by a texture rectangle. */
    tg_scene_put(words, &c, tg_set_combine(TG_SCENE_COMBINE_TEXTURE_LOW, TG_SCENE_COMBINE_TEXTURE_HIGH));
    tg_scene_put(words, &c, tg_set_texture_image(0, 2, 1, 0x01000000u | TG_SCENE_TEXTURE * 4));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADBLOCK, 7, 0, 0, 63, 0x100));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 2, 0, 0, 0, 0, 3, 0, 0, 3, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 7 << 2, 7 << 2));
    tg_scene_put(words, &c, tg_tex_rect(100 * 4, 50 * 4, 116 * 4, 66 * 4, 0, 0));
    /* s, t = 0; half a texel per pixel. */
    tg_scene_put(words, &c, f3dex ? tg_f3dex_rdp_half_1(0) : tg_f3dex2_rdp_half_1(0));
    tg_scene_put(words, &c, f3dex ? tg_f3d_rdp_half_2(0x02000200u) : tg_gfx(0xF1000000u, 0x02000200u));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, f3dex ? tg_f3d_end() : tg_f3dex2_end());
}

static inline void tg_gfx_scene_build_family(uint32_t* words, uint32_t address, int f3dex) {
    tg_gfx_scene_build_image(words, address, f3dex, TG_SCENE_COLOR_IMAGE);
}

static inline void tg_gfx_scene_build(uint32_t* words, uint32_t address) {
    tg_gfx_scene_build_family(words, address, 0);
}

#endif
