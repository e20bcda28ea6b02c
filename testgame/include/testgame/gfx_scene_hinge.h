/* The test game's hinge scene: a still block and an arm that swings about a hinge on its right edge,
 * joined by a limb whose corners lie in both worlds, for the frames a renderer places between two game
 * frames. Frame f of the scene:
 *   - the block stands still, its right edge at the hinge (x 0, y 0, at the motion scene's depth);
 *   - the arm turns by 3/8 of a turn a frame about the hinge, which lies 40 units out along its own x
 *     axis: its matrix turns about the arm's origin and moves that origin round the hinge, so a renderer
 *     that interpolates the turn and the translation apart (its matrix group decomposes, POS 1, ROT 1)
 *     swings the hinge's corners off the hinge between two frames;
 *   - the limb joins the block's right edge (two corners under its matrix) to the arm's hinge end (two
 *     under the arm's), so its face spans two worlds and is stretched there.
 * Frames alternate between the motion scene's two colour images. The camera, projection and viewport are
 * the motion scene's, still. Words are kept in each side's own byte order, as in gfx_scene.h; the scene
 * runs on the first scene's microcode. */
#ifndef TESTGAME_GFX_SCENE_HINGE_H
#define TESTGAME_GFX_SCENE_HINGE_H

#include "testgame/gfx_scene_motion.h"

/* Word offsets inside the block. */
#define TG_HINGE_LIST 0u /* 48 commands */
#define TG_HINGE_PROJECTION 96u
#define TG_HINGE_VIEW 112u
#define TG_HINGE_MODELS 128u /* the block's matrix, then the arm's */
#define TG_HINGE_VIEWPORT 160u
#define TG_HINGE_VERTICES 164u /* 4 vertices of 16 bytes per object */
#define TG_HINGE_LIMB_VERTICES 196u
#define TG_HINGE_WORDS 212u

#define TG_HINGE_OBJECTS 2u
#define TG_HINGE_BLOCK 0u
#define TG_HINGE_ARM 1u
#define TG_HINGE_ARM_REACH 40  /* the hinge on the arm's x axis */
#define TG_HINGE_TURN_RATE 24u /* steps of the motion scene's sine table a frame: 3/8 of a turn */
#define TG_HINGE_GROUP 0x48494E47u
/* The arm's matrix group: decompose on, POS 1, ROT 1, every other part automatic, pushed. */
#define TG_HINGE_GROUP_SETTINGS                                                                              \
    (1u /* push */ | 1u << 2 /* decompose */ | 1u << 3 /* POS */ | 1u << 5 /* ROT */ | 2u << 7 | 2u << 9 |   \
     2u << 11 | 2u << 15 /* TILE */ | 1u << 17 /* ORDER */ | 2u << 24 /* LOOKAT */)

static const uint32_t tg_hinge_colors[3] = {0x808080FFu, 0xFF8000FFu, 0x00FFFFFFu}; /* block, arm, limb */

/* Corners (x, y; z 0) in each object's model space, in drawing order. */
static const int16_t tg_hinge_corners[TG_HINGE_OBJECTS][4][2] = {
    {{-30, -10}, {-2, -10}, {-2, 10}, {-30, 10}},
    {{40, -6}, {72, -6}, {72, 6}, {40, 6}},
};
/* The limb's corners: 0 and 3 in the block's model space, 1 and 2 in the arm's (at the hinge). */
static const int16_t tg_hinge_limb_corners[4][2] = {{-2, -4}, {40, -4}, {40, 4}, {-2, 4}};

/* The model matrix object o loads at frame f. */
static inline void tg_hinge_model(int32_t* m, uint32_t object, uint32_t frame) {
    tg_motion_translation(m, 0, 0, TG_MOTION_DEPTH);
    if (object == TG_HINGE_ARM) {
        const int32_t c = tg_motion_cosine(frame * TG_HINGE_TURN_RATE),
                      s = tg_motion_sine(frame * TG_HINGE_TURN_RATE);
        m[0] = c;
        m[1] = s;
        m[4] = -s;
        m[5] = c;
        /* The arm's origin circles the hinge, so (reach, 0) of the arm stays on it. */
        m[12] = -TG_HINGE_ARM_REACH * c;
        m[13] = -TG_HINGE_ARM_REACH * s;
    }
}

static inline void tg_hinge_vertex(uint32_t* w, const int16_t corner[2]) {
    w[0] = tg_scene_half_pair(corner[0], corner[1]);
    w[1] = 0;
    w[2] = 0;
    w[3] = 0xFFFFFFFFu;
}

/* Writes frame f's matrices and display list into the block at `words` (console address `address`). */
static inline void tg_hinge_frame(uint32_t* words, uint32_t address, uint32_t frame) {
    const uint32_t seg = 0x01000000u;
    int32_t m[16];
    tg_scene_matrix(words + TG_HINGE_PROJECTION, tg_motion_projection);
    tg_motion_translation(m, 0, 0, 0);
    tg_scene_matrix(words + TG_HINGE_VIEW, m);
    for (uint32_t o = 0; o < TG_HINGE_OBJECTS; o++) {
        tg_hinge_model(m, o, frame);
        tg_scene_matrix(words + TG_HINGE_MODELS + 16 * o, m);
        for (uint32_t v = 0; v < 4; v++) {
            tg_hinge_vertex(words + TG_HINGE_VERTICES + 16 * o + 4 * v, tg_hinge_corners[o][v]);
        }
    }
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_HINGE_VIEWPORT + i / 2] =
            tg_scene_half_pair(tg_motion_viewport[i], tg_motion_viewport[i + 1]);
    }
    for (uint32_t v = 0; v < 4; v++) {
        tg_hinge_vertex(words + TG_HINGE_LIMB_VERTICES + 4 * v, tg_hinge_limb_corners[v]);
    }

    uint32_t c = TG_HINGE_LIST;
    tg_motion_put_start(words, &c, address, tg_motion_image(frame));
    tg_motion_put_camera(words, &c, TG_HINGE_VIEWPORT, TG_HINGE_PROJECTION, TG_HINGE_VIEW);
    const uint32_t limb = seg | TG_HINGE_LIMB_VERTICES * 4;
    for (uint32_t o = 0; o < TG_HINGE_OBJECTS; o++) {
        if (o == TG_HINGE_ARM) {
            tg_scene_put(words, &c, tg_ext(TG_MOTION_EXT_OPCODE, TG_EXT_MATRIX_GROUP, TG_HINGE_GROUP));
            tg_scene_put(words, &c, tg_gfx(TG_HINGE_GROUP_SETTINGS, 0));
        }
        tg_scene_put(words, &c, tg_set_prim_color(0, 0, tg_hinge_colors[o]));
        tg_scene_put(words, &c,
                     tg_f3dex2_matrix(seg | (TG_HINGE_MODELS + 16 * o) * 4,
                                      TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
        tg_scene_put(words, &c, tg_f3dex2_vertex(seg | (TG_HINGE_VERTICES + 16 * o) * 4, 4, 0));
        tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
        /* The limb's corners of each world go into slots 4 to 7; the arm's world draws the limb. */
        if (o == TG_HINGE_BLOCK) {
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb, 1, 4));
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb + 48, 1, 7));
        } else {
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb + 16, 2, 5));
            tg_scene_put(words, &c, tg_set_prim_color(0, 0, tg_hinge_colors[2]));
            tg_scene_put(words, &c, tg_f3dex2_tri2(4, 5, 6, 4, 6, 7));
        }
    }
    tg_scene_put(words, &c, tg_ext_w0(TG_MOTION_EXT_OPCODE, TG_EXT_POP_MATRIX_GROUP, 0, 1));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
