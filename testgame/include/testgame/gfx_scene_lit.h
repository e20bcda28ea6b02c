/* The test game's lit scene: a second block in F3DEX2 commands that exercises what the first scene
 * leaves out: a directional and an ambient light, fog, a colour-indexed texture whose palette comes
 * through LOADTLUT and whose indices come through LOADTILE, two depth branches (one not taken, one
 * taken), a branch without return, and the renderer's own command set (enabled, one rectangle
 * anchored to the right edge, disabled). It reuses the first scene's matrices and viewport.
 *
 * Like the first scene, the block is written as 32-bit words by the same code on the game and on
 * the host, and carries a microcode blob of its own (registered as F3DEX2). */
#ifndef TESTGAME_GFX_SCENE_LIT_H
#define TESTGAME_GFX_SCENE_LIT_H

#include "testgame/gfx_ext.h"
#include "testgame/gfx_scene.h"

/* Word offsets inside the block. */
#define TG_LIT_LIST 0u   /* 48 commands */
#define TG_LIT_NEAR 96u  /* where the taken depth branch goes: 8 commands */
#define TG_LIT_TAIL 112u /* reached by a branch without return: 16 commands */
#define TG_LIT_PROJECTION 144u
#define TG_LIT_MODELVIEW 160u
#define TG_LIT_VIEWPORT 176u
#define TG_LIT_LIGHTS 180u   /* light 0 (directional), light 1 (ambient): 16 bytes each */
#define TG_LIT_VERTICES 188u /* 4 vertices, normals in the colour bytes */
#define TG_LIT_PALETTE 204u  /* 16 RGBA16 entries */
#define TG_LIT_TEXTURE 212u  /* 4 x 4 CI8 */
#define TG_LIT_UCODE_TEXT 216u
#define TG_LIT_UCODE_DATA 280u
#define TG_LIT_WORDS 312u

/* Light colours (r, g, b) and the directional light's direction (signed bytes, not normalised). */
static const uint8_t tg_lit_light_color[2][3] = {{200, 150, 100}, {20, 30, 40}};
static const int8_t tg_lit_light_direction[3] = {0, 90, 90};
/* Vertices: x, y, z, s, t (S10.5), nx, ny, nz, a. */
static const int16_t tg_lit_vertices[4][9] = {
    {-30, -20, 0, 0, 0, 0, 0, 127, 255},
    {30, -20, 0, 4 << 5, 0, 0, 127, 0, 255},
    {30, 20, 0, 4 << 5, 4 << 5, 127, 0, 0, 200},
    {-30, 20, 0, 0, 4 << 5, -90, 0, 90, 100},
};
#define TG_LIT_FOG_MULTIPLIER 1280
#define TG_LIT_FOG_OFFSET (-512)
#define TG_LIT_FOG_COLOR 0x406080FFu
#define TG_LIT_NEAR_PRIM_COLOR 0x10203040u
#define TG_LIT_ENV_COLOR 0x5060708Fu
#define TG_LIT_TEXTURE_SCALE 0x8000u
/* Depth values G_BRANCH_Z compares with a vertex's screen depth times 1024: never and always. */
#define TG_LIT_BRANCH_NEVER 0u
#define TG_LIT_BRANCH_ALWAYS 0x7FFF0000u
/* The combiner: TEXEL0 x SHADE in the fields one-cycle mode reads (the second cycle's). */
#define TG_LIT_COMBINE_LOW 0x000024u
#define TG_LIT_COMBINE_HIGH 0x0FE001FFu
/* Other modes: one cycle with an RGBA16 palette; depth compare and update. */
#define TG_LIT_OTHER_MODE_HIGH 0x8000u
#define TG_LIT_OTHER_MODE_LOW 0x30u
#define TG_LIT_GEOMETRY_MODE                                                                                 \
    (TG_F3DEX2_ZBUFFER | TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH | TG_F3DEX2_LIGHTING | TG_F3DEX2_FOG)
/* The renderer's own commands: the microcode's no-op carries the control, 0x70 is free in F3DEX2. */
#define TG_LIT_EXT_NOOP 0xE0u
#define TG_LIT_EXT_OPCODE 0x70u
/* A rectangle 40 pixels wide ending 1 pixel left of the right edge, both edges anchored there. */
#define TG_LIT_EXT_ORIGIN 0x400u
#define TG_LIT_EXT_LEFT (-164)
#define TG_LIT_EXT_RIGHT (-4)
#define TG_LIT_EXT_BOTTOM 40

/* Palette entry i and texel (x, y) of the colour-indexed texture. */
static inline uint16_t tg_lit_palette_entry(uint32_t i) {
    return (uint16_t)(0x0801u * i + 0x1001u);
}
static inline uint8_t tg_lit_texel(uint32_t x, uint32_t y) {
    return (uint8_t)((x * 5 + y * 3) & 15u);
}

/* Light records as the microcode reads them: colour, kc, colour again, kl, direction, kq. */
static inline void tg_lit_light(uint32_t* out, const uint8_t* color, const int8_t* direction) {
    out[0] = (uint32_t)color[0] << 24 | (uint32_t)color[1] << 16 | (uint32_t)color[2] << 8;
    out[1] = out[0];
    out[2] = (uint32_t)(uint8_t)direction[0] << 24 | (uint32_t)(uint8_t)direction[1] << 16 |
             (uint32_t)(uint8_t)direction[2] << 8;
    out[3] = 0;
}

/* Builds the block at `words`, whose console address is `address`. */
static inline void tg_gfx_scene_lit_build(uint32_t* words, uint32_t address) {
    const uint32_t at = address & 0x00FFFFFFu;
    const uint32_t seg = 0x01000000u;
    static const int8_t no_direction[3] = {0, 0, 0};
    tg_scene_matrix(words + TG_LIT_PROJECTION, tg_scene_projection);
    tg_scene_matrix(words + TG_LIT_MODELVIEW, tg_scene_modelview);
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_LIT_VIEWPORT + i / 2] = tg_scene_half_pair(tg_scene_viewport[i], tg_scene_viewport[i + 1]);
    }
    tg_lit_light(words + TG_LIT_LIGHTS, tg_lit_light_color[0], tg_lit_light_direction);
    tg_lit_light(words + TG_LIT_LIGHTS + 4, tg_lit_light_color[1], no_direction);
    for (uint32_t v = 0; v < 4; v++) {
        const int16_t* f = tg_lit_vertices[v];
        uint32_t* w = words + TG_LIT_VERTICES + 4 * v;
        w[0] = tg_scene_half_pair(f[0], f[1]);
        w[1] = tg_scene_half_pair(f[2], 0);
        w[2] = tg_scene_half_pair(f[3], f[4]);
        w[3] = (uint32_t)(f[5] & 0xFF) << 24 | (uint32_t)(f[6] & 0xFF) << 16 | (uint32_t)(f[7] & 0xFF) << 8 |
               (uint32_t)(f[8] & 0xFF);
    }
    for (uint32_t i = 0; i < 16; i += 2) {
        words[TG_LIT_PALETTE + i / 2] = (uint32_t)tg_lit_palette_entry(i) << 16 | tg_lit_palette_entry(i + 1);
    }
    for (uint32_t y = 0; y < 4; y++) {
        words[TG_LIT_TEXTURE + y] = (uint32_t)tg_lit_texel(0, y) << 24 | (uint32_t)tg_lit_texel(1, y) << 16 |
                                    (uint32_t)tg_lit_texel(2, y) << 8 | tg_lit_texel(3, y);
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_TEXT_BYTES / 4; i++) {
        words[TG_LIT_UCODE_TEXT + i] = 0x4C495400u + i * 0x01020305u;
    }
    for (uint32_t i = 0; i < TG_SCENE_UCODE_DATA_BYTES / 4; i++) {
        words[TG_LIT_UCODE_DATA + i] = 0x4C444100u + i * 0x0705030Bu;
    }

    uint32_t c = TG_LIT_LIST;
    tg_scene_put(words, &c, tg_f3dex2_segment(1, at));
    tg_scene_put(words, &c, tg_set_color_image(0, 2, 320, TG_SCENE_COLOR_IMAGE));
    tg_scene_put(words, &c, tg_set_depth_image(TG_SCENE_DEPTH_IMAGE));
    tg_scene_put(words, &c, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    tg_scene_put(words, &c, tg_set_other_mode(TG_LIT_OTHER_MODE_HIGH, TG_LIT_OTHER_MODE_LOW));
    tg_scene_put(words, &c, tg_set_combine(TG_LIT_COMBINE_LOW, TG_LIT_COMBINE_HIGH));
    tg_scene_put(words, &c, tg_f3dex2_viewport(seg | TG_LIT_VIEWPORT * 4));
    tg_scene_put(
        words, &c,
        tg_f3dex2_matrix(seg | TG_LIT_PROJECTION * 4, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(seg | TG_LIT_MODELVIEW * 4, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c, tg_f3dex2_geometry_mode(0xFFFFFFu, TG_LIT_GEOMETRY_MODE));
    /* One directional light and the ambient one after it. */
    tg_scene_put(words, &c, tg_f3dex2_light_count(1));
    tg_scene_put(words, &c, tg_f3dex2_light(0, seg | TG_LIT_LIGHTS * 4));
    tg_scene_put(words, &c, tg_f3dex2_light(1, seg | (TG_LIT_LIGHTS + 4) * 4));
    tg_scene_put(words, &c, tg_f3dex2_fog(TG_LIT_FOG_MULTIPLIER, TG_LIT_FOG_OFFSET));
    tg_scene_put(words, &c, tg_set_fog_color(TG_LIT_FOG_COLOR));
    /* The palette into the upper half of TMEM, then the indices with LOADTILE. */
    tg_scene_put(words, &c, tg_set_texture_image(0, 2, 1, seg | TG_LIT_PALETTE * 4));
    tg_scene_put(words, &c, tg_set_tile(0, 0, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADTLUT, 7, 0, 0, 15 << 2, 0));
    tg_scene_put(words, &c, tg_set_texture_image(2, 1, 4, seg | TG_LIT_TEXTURE * 4));
    tg_scene_put(words, &c, tg_set_tile(2, 1, 1, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADTILE, 7, 0, 0, 3 << 2, 3 << 2));
    tg_scene_put(words, &c, tg_set_tile(2, 1, 1, 0, 0, 0, 0, 2, 0, 0, 2, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 3 << 2, 3 << 2));
    tg_scene_put(words, &c, tg_f3dex2_texture(TG_LIT_TEXTURE_SCALE, TG_LIT_TEXTURE_SCALE, 0, 0, 1));
    tg_scene_put(words, &c, tg_f3dex2_vertex(seg | TG_LIT_VERTICES * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    /* A depth branch that is never taken, then one that always is. */
    tg_scene_put(words, &c, tg_f3dex2_rdp_half_1(seg | TG_LIT_NEAR * 4));
    tg_scene_put(words, &c, tg_f3dex2_branch_z(0, TG_LIT_BRANCH_NEVER));
    tg_scene_put(words, &c, tg_set_env_color(TG_LIT_ENV_COLOR)); /* only on the way past it */
    tg_scene_put(words, &c, tg_f3dex2_rdp_half_1(seg | TG_LIT_NEAR * 4));
    tg_scene_put(words, &c, tg_f3dex2_branch_z(0, TG_LIT_BRANCH_ALWAYS));
    /* Not reached: a rectangle the renderer must never see. */
    tg_scene_put(words, &c, tg_fill_rect(0, 0, 40, 40));
    tg_scene_put(words, &c, tg_f3dex2_end());

    /* The near list: unlit, its own primitive colour, the same vertices again, one triangle. */
    c = TG_LIT_NEAR;
    tg_scene_put(words, &c, tg_set_prim_color(0, 0, TG_LIT_NEAR_PRIM_COLOR));
    tg_scene_put(words, &c, tg_f3dex2_geometry_mode(TG_F3DEX2_LIGHTING, 0));
    tg_scene_put(words, &c, tg_f3dex2_vertex(seg | TG_LIT_VERTICES * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri1(1, 2, 3));
    tg_scene_put(words, &c, tg_f3dex2_display_list(seg | TG_LIT_TAIL * 4, 1));

    /* The tail: our own rectangle, then the end of the frame. */
    c = TG_LIT_TAIL;
    tg_scene_put(words, &c, tg_ext_enable(TG_LIT_EXT_NOOP, TG_LIT_EXT_OPCODE));
    tg_scene_put(words, &c,
                 tg_ext(TG_LIT_EXT_OPCODE, TG_EXT_FILLRECT, TG_LIT_EXT_ORIGIN << 12 | TG_LIT_EXT_ORIGIN));
    tg_scene_put(words, &c, tg_ext_quad(TG_LIT_EXT_LEFT, 0, TG_LIT_EXT_RIGHT, TG_LIT_EXT_BOTTOM));
    tg_scene_put(words, &c, tg_ext_disable(TG_LIT_EXT_NOOP));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
