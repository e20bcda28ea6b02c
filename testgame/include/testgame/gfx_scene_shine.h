/* The test game's shine scene: two textured quads whose texture coordinates change from frame to frame
 * while the quads stay, for the frames a renderer places between two game frames. Both sample one
 * 32 x 1 texture whose texel i is red i and blue 31 - i, point sampled, and every vertex of a quad has the
 * same coordinate, so each quad shows one texel, the one its coordinate names. Frame f of the scene:
 *   - the shine quad (left) is lit and generates its coordinates from its normal, which faces the camera,
 *     against the look-at: the look-at's x direction tilts towards the camera and back, so s, 16 times one
 *     more than the direction's z (texture scales 2048), steps 6 texels a frame from 4.5 to 28.5 and back
 *     (a period of 8 frames); t stays at the texture's one row;
 *   - the scroll quad (right) has the coordinate of its vertices scroll: s steps 7 texels a frame from a
 *     sixteenth of a texel to 28 and a sixteenth and back (a period of 8 frames), which keeps it off the
 *     texels' edges at the weights of 2, 3, 4, 6 and 8 display frames a game frame; its matrix group has the
 * renderer move its texture coordinates between frames (TC 1);
 *   - fill rectangles across the top show the frame number as in the motion scene.
 * Frames alternate between the motion scene's two colour images; its camera, projection and viewport are
 * the motion scene's, still. Words are kept in each side's own byte order, as in gfx_scene.h; the scene
 * runs on the first scene's microcode. */
#ifndef TESTGAME_GFX_SCENE_SHINE_H
#define TESTGAME_GFX_SCENE_SHINE_H

#include "testgame/gfx_scene_motion.h"

/* Word offsets inside the block. */
#define TG_SHINE_LIST 0u /* 96 commands */
#define TG_SHINE_PROJECTION 192u
#define TG_SHINE_VIEW 208u
#define TG_SHINE_MODELS 224u /* the shine quad's matrix, then the scroll quad's */
#define TG_SHINE_VIEWPORT 256u
#define TG_SHINE_LIGHTS 260u   /* a directional light and the ambient one, 4 words each */
#define TG_SHINE_LOOK_AT 268u  /* the look-at's x and y directions, 4 words each */
#define TG_SHINE_VERTICES 276u /* 4 vertices of 16 bytes per quad */
#define TG_SHINE_TEXTURE 308u  /* 32 x 1 RGBA16 */
#define TG_SHINE_WORDS 324u

#define TG_SHINE_QUADS 2u
#define TG_SHINE_SHINE 0u
#define TG_SHINE_SCROLL 1u
#define TG_SHINE_TEXELS 32u
#define TG_SHINE_PERIOD 8u
#define TG_SHINE_HALF_SIZE 20 /* the quads are 40 units square */
#define TG_SHINE_QUAD_X 50    /* the shine quad at -50, the scroll quad at 50 */
/* Texture scales: the shine quad's straight generation spans 32 texels; the scroll quad's coordinates
 * (S10.5) at half scale are 64 to a texel. */
#define TG_SHINE_GENERATED_SCALE 0x0800u
#define TG_SHINE_SCROLL_SCALE 0x8000u
#define TG_SHINE_SCROLL_GROUP 0x5343524Cu
/* The scroll quad's matrix group: pushed, decompose on, texture coordinates moved (TC 1), every other part
 * automatic. */
#define TG_SHINE_SCROLL_GROUP_SETTINGS                                                                       \
    (1u /* push */ | 1u << 2 /* decompose */ | 2u << 3 | 2u << 5 | 2u << 7 | 2u << 9 | 2u << 11 | 2u << 13 | \
     2u << 15 /* TILE */ | 1u << 17 /* ORDER */ | 1u << 22 /* TC */ | 2u << 24 /* LOOKAT */)

/* The look-at's x direction of each step (signed bytes x, z; y 0): z over its length is s / 16 - 1 for
 * s = 4.5 + 6 k. */
static const int8_t tg_shine_look_at_x[5][2] = {{88, -91}, {119, -44}, {127, 4}, {116, 52}, {79, 99}};
static const int8_t tg_shine_look_at_y[3] = {0, 127, 0};

static inline uint32_t tg_shine_step(uint32_t frame) {
    const uint32_t k = frame % TG_SHINE_PERIOD;
    return k <= TG_SHINE_PERIOD / 2u ? k : TG_SHINE_PERIOD - k;
}

/* The scroll quad's s at frame f, in 64ths of a texel (its vertices' S10.5 value at half scale). */
static inline int32_t tg_shine_scroll_s(uint32_t frame) {
    return 4 + 448 * (int32_t)tg_shine_step(frame);
}

/* Texel i of the texture as a 16-bit pixel: red i, blue 31 - i, opaque. */
static inline uint16_t tg_shine_texel(uint32_t i) {
    return (uint16_t)(i << 11 | (31u - i) << 1 | 1u);
}

/* The 16 bytes of a light or look-at direction record: colour twice, then the direction. */
static inline void tg_shine_direction(uint32_t* out, uint32_t color, int32_t x, int32_t y, int32_t z) {
    out[0] = color;
    out[1] = color;
    out[2] = (uint32_t)(uint8_t)x << 24 | (uint32_t)(uint8_t)y << 16 | (uint32_t)(uint8_t)z << 8;
    out[3] = 0;
}

/* Writes frame f's matrices, directions, vertices and display list into the block at `words` (console
 * address `address`). */
static inline void tg_shine_frame(uint32_t* words, uint32_t address, uint32_t frame) {
    const uint32_t seg = 0x01000000u;
    int32_t m[16];
    tg_scene_matrix(words + TG_SHINE_PROJECTION, tg_motion_projection);
    tg_motion_translation(m, 0, 0, 0);
    tg_scene_matrix(words + TG_SHINE_VIEW, m);
    for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
        tg_motion_translation(m, q == TG_SHINE_SHINE ? -TG_SHINE_QUAD_X : TG_SHINE_QUAD_X, 0,
                              TG_MOTION_DEPTH);
        tg_scene_matrix(words + TG_SHINE_MODELS + 16 * q, m);
    }
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_SHINE_VIEWPORT + i / 2] =
            tg_scene_half_pair(tg_motion_viewport[i], tg_motion_viewport[i + 1]);
    }
    tg_shine_direction(words + TG_SHINE_LIGHTS, 0x80808000u, 0, 0, 127);
    tg_shine_direction(words + TG_SHINE_LIGHTS + 4, 0x40404000u, 0, 0, 0);
    const int8_t* x = tg_shine_look_at_x[tg_shine_step(frame)];
    tg_shine_direction(words + TG_SHINE_LOOK_AT, 0, x[0], 0, x[1]);
    tg_shine_direction(words + TG_SHINE_LOOK_AT + 4, 0, tg_shine_look_at_y[0], tg_shine_look_at_y[1],
                       tg_shine_look_at_y[2]);
    static const int16_t corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint32_t q = 0; q < TG_SHINE_QUADS; q++) {
        for (uint32_t v = 0; v < 4; v++) {
            uint32_t* w = words + TG_SHINE_VERTICES + 16 * q + 4 * v;
            w[0] = tg_scene_half_pair(TG_SHINE_HALF_SIZE * corners[v][0], TG_SHINE_HALF_SIZE * corners[v][1]);
            if (q == TG_SHINE_SHINE) {
                w[1] = 0;
                w[2] = 0;
                w[3] = 0x00007FFFu; /* normal (0, 0, 127), alpha 255 */
            } else {
                w[1] = 0;
                w[2] = tg_scene_half_pair(tg_shine_scroll_s(frame), 0);
                w[3] = 0xFFFFFFFFu;
            }
        }
    }
    for (uint32_t i = 0; i < TG_SHINE_TEXELS; i += 2) {
        words[TG_SHINE_TEXTURE + i / 2] = (uint32_t)tg_shine_texel(i) << 16 | tg_shine_texel(i + 1);
    }

    uint32_t c = TG_SHINE_LIST;
    tg_motion_put_start(words, &c, address, tg_motion_image(frame));
    tg_motion_put_frame_bits(words, &c, frame);
    tg_motion_put_camera(words, &c, TG_SHINE_VIEWPORT, TG_SHINE_PROJECTION, TG_SHINE_VIEW);
    /* Undithered, so each quad shows its texel's colour exactly. */
    tg_scene_put(words, &c,
                 tg_set_other_mode(3u << 6 /* RGB dither off */ | 3u << 4 /* alpha dither off */, 0));
    /* The texture in tile 0: one row of 32 texels that wraps along s and clamps along t. */
    tg_scene_put(words, &c, tg_set_combine(TG_MOTION_COMBINE_TEXTURE_WORD0, TG_MOTION_COMBINE_TEXTURE_WORD1));
    tg_scene_put(words, &c, tg_set_texture_image(0, 2, 1, seg | TG_SHINE_TEXTURE * 4));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADBLOCK, 7, 0, 0, TG_SHINE_TEXELS - 1, 0x100));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 8, 0, 0, 0, 2, 0, 0, 0, 5, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (TG_SHINE_TEXELS - 1) * 4, 0));
    /* The shine quad: lit, its coordinates generated. */
    tg_scene_put(words, &c, tg_f3dex2_texture(TG_SHINE_GENERATED_SCALE, TG_SHINE_GENERATED_SCALE, 0, 0, 1));
    tg_scene_put(words, &c, tg_f3dex2_geometry_mode(0, TG_F3DEX2_LIGHTING | TG_F3DEX2_TEXTURE_GEN));
    tg_scene_put(words, &c, tg_f3dex2_light_count(1));
    tg_scene_put(words, &c, tg_f3dex2_light(0, seg | TG_SHINE_LIGHTS * 4));
    tg_scene_put(words, &c, tg_f3dex2_light(1, seg | (TG_SHINE_LIGHTS + 4) * 4));
    tg_scene_put(words, &c, tg_f3dex2_move_mem(16, TG_MV_LIGHT, 0, seg | TG_SHINE_LOOK_AT * 4));
    tg_scene_put(words, &c, tg_f3dex2_move_mem(16, TG_MV_LIGHT, 24, seg | (TG_SHINE_LOOK_AT + 4) * 4));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(seg | TG_SHINE_MODELS * 4, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c, tg_f3dex2_vertex(seg | TG_SHINE_VERTICES * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    /* The scroll quad: unlit, its coordinates its vertices' own, under its matrix group. */
    tg_scene_put(words, &c, tg_f3dex2_geometry_mode(TG_F3DEX2_LIGHTING | TG_F3DEX2_TEXTURE_GEN, 0));
    tg_scene_put(words, &c, tg_f3dex2_texture(TG_SHINE_SCROLL_SCALE, TG_SHINE_SCROLL_SCALE, 0, 0, 1));
    tg_scene_put(words, &c, tg_ext(TG_MOTION_EXT_OPCODE, TG_EXT_MATRIX_GROUP, TG_SHINE_SCROLL_GROUP));
    tg_scene_put(words, &c, tg_gfx(TG_SHINE_SCROLL_GROUP_SETTINGS, 0));
    tg_scene_put(
        words, &c,
        tg_f3dex2_matrix(seg | (TG_SHINE_MODELS + 16) * 4, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c, tg_f3dex2_vertex(seg | (TG_SHINE_VERTICES + 16) * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    tg_scene_put(words, &c, tg_ext_w0(TG_MOTION_EXT_OPCODE, TG_EXT_POP_MATRIX_GROUP, 0, 1));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
