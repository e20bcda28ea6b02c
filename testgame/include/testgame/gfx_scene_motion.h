/* The test game's motion scene: a camera that pans and three flat-coloured quads moved by their
 * matrices at known rates, drawn double-buffered, for the frames a renderer places between two game
 * frames. Frame f of the scene:
 *   - the camera pans along x at 3 units a frame and cuts to another shot every 16th frame (f % 16 == 0):
 *     shots alternate between looking straight ahead and the same view turned half a turn about its
 *     axis, and each shot starts its pan again;
 *   - the red quad translates along x at 8 units a frame (and starts again with each shot);
 *   - the green quad turns about its centre at a 32nd of a turn a frame;
 *   - the yellow quad is the green one's child: a matrix multiplied onto the green quad's and pushed,
 *     half its size and 32 units out along its x axis, so it circles with the turn; its matrix group (the
 *     renderer's own commands) leaves its translation to the current frame (POS 0);
 *   - a cyan limb joins the green quad's right edge to the child's left edge: a strip whose first two
 *     corners are loaded under the green quad's matrix and whose last two under the child's, so one strip
 *     spans two worlds;
 *   - a strip along the bottom scrolls its texture (blue and magenta stripes, 4 texels each) right by 2
 *     texels a frame: its tile's upper-left s grows, the strip stays. It is two textured triangles under a
 *     camera of its own, a flat projection that maps the strip's corners onto whole pixels and never cuts,
 *     so a frame whose scene camera cuts still has a camera that moves its texture;
 *   - fill rectangles across the top show the frame number, bit i (lowest first) at x = 8 + 12 i,
 *     white when set, black when clear, so a picture tells which game frame it belongs to;
 *   - four frames of every eight (tg_motion_swapped) draw the red quad last, after the green quad and its
 *     child, under the camera's matrices loaded a second time: the two quads of one kind trade places in
 *     the drawing order and the frame has a projection more (the picture is the same, no quad covers
 *     another).
 * Frames alternate between two colour images; the frame's image is the one handed to the video
 * interface.
 *
 * The block is built from the tables below with the graphics library; the game rebuilds its matrices
 * and frame bits every frame with tg_motion_frame, and host tests compute the same matrices with it
 * (everything is integer arithmetic, so both sides agree to the bit). Words are kept in each side's own
 * byte order, as in gfx_scene.h. The scene has no microcode blob of its own: it runs on the first
 * scene's. */
#ifndef TESTGAME_GFX_SCENE_MOTION_H
#define TESTGAME_GFX_SCENE_MOTION_H

#include "testgame/gfx.h"
#include "testgame/gfx_ext.h"
#include "testgame/gfx_scene.h"

/* Word offsets inside the block. */
#define TG_MOTION_LIST 0u /* 96 commands */
#define TG_MOTION_PROJECTION 192u
#define TG_MOTION_VIEW 208u
#define TG_MOTION_MODELS 224u /* TG_MOTION_OBJECTS matrices of 16 words */
#define TG_MOTION_VIEWPORT 272u
#define TG_MOTION_VERTICES 276u /* 4 vertices of 16 bytes per object */
#define TG_MOTION_TEXTURE 324u  /* 8 x 8 RGBA16 */
#define TG_MOTION_LIMB_VERTICES                                                                              \
    356u /* 4 vertices of 16 bytes: two of the turning quad's, two of the child's */
#define TG_MOTION_STRIP_PROJECTION 372u
#define TG_MOTION_STRIP_MODEL 388u
#define TG_MOTION_STRIP_VERTICES 404u /* 4 vertices of 16 bytes */
#define TG_MOTION_WORDS 420u

#define TG_MOTION_OBJECTS 3u
#define TG_MOTION_TRANSLATING 0u
#define TG_MOTION_TURNING 1u
#define TG_MOTION_CHILD 2u
#define TG_MOTION_LIMB 3u  /* the limb's colour and coverage follow the objects' */
#define TG_MOTION_QUADS 4u /* the objects and the limb, in drawing order */

/* The two colour images, 320 x 240 RGBA16. */
#define TG_MOTION_IMAGE_0 0x00280000u
#define TG_MOTION_IMAGE_1 0x002C0000u
#define TG_MOTION_SHOT_FRAMES 16u
#define TG_MOTION_FRAME_BITS 12u
#define TG_MOTION_BIT_X(i) (8u + 12u * (i))
#define TG_MOTION_BIT_Y 4u
#define TG_MOTION_BIT_SIZE 8u /* bits are 8 x 6 pixels */
#define TG_MOTION_BIT_HEIGHT 6u

/* Colours: the fill word's 16-bit pixels and the quads' primitive colours (RGBA8), with the 16-bit
 * pixels they land as. */
#define TG_MOTION_BACKGROUND 0x18C7u
#define TG_MOTION_BIT_SET 0xFFFFu
#define TG_MOTION_BIT_CLEAR 0x0001u
static const uint32_t tg_motion_colors[TG_MOTION_QUADS] = {0xFF0000FFu, 0x00FF00FFu, 0xFFFF00FFu,
                                                           0x00FFFFFFu};
static const uint16_t tg_motion_pixels[TG_MOTION_QUADS] = {0xF801u, 0x07C1u, 0xFFC1u, 0x07FFu};
/* The combiner's primitive colour, in both cycles, for colour and alpha: the low 24 bits of the
 * command's first word, then its second word. */
#define TG_MOTION_COMBINE_WORD0 0xFFFFFFu
#define TG_MOTION_COMBINE_WORD1 0xFFFDF6FBu

/* The scrolling strip: its rectangle on the image (whole pixels, right and bottom exclusive), its
 * texture's stripes and how far the tile moves a frame (texels; it starts again after 500 frames, which
 * keeps the tile's corners in their 10.2 fields). */
#define TG_MOTION_STRIP_LEFT 40u
#define TG_MOTION_STRIP_TOP 210u
#define TG_MOTION_STRIP_RIGHT 280u
#define TG_MOTION_STRIP_BOTTOM 225u
#define TG_MOTION_STRIPE_TEXELS 4u
#define TG_MOTION_STRIP_SCROLL 2u
#define TG_MOTION_STRIP_PERIOD 500u
static const uint16_t tg_motion_stripes[2] = {0x003Fu, 0xF83Fu};
/* Texture only, for colour and alpha, in both cycles. */
#define TG_MOTION_COMBINE_TEXTURE_WORD0 0xFFFFFFu
#define TG_MOTION_COMBINE_TEXTURE_WORD1 0xFFFCF279u

static inline uint32_t tg_motion_strip_s(uint32_t frame) {
    return TG_MOTION_STRIP_SCROLL * (frame % TG_MOTION_STRIP_PERIOD);
}

/* The strip's camera, in 16.16 (row vectors): x and y divided by 128, z kept, no perspective. Under the
 * scene's viewport a point (x, y) lands on pixel (160 + 1.25 x, 120 - 0.9375 y), so the strip's corners,
 * in drawing order (x, y, then s and t in texels), lie on the rectangle above. */
static const int32_t tg_motion_strip_projection[16] = {512, 0, 0,   0, 0, 512, 0, 0,
                                                       0,   0, 512, 0, 0, 0,   0, 65536};
static const int16_t tg_motion_strip_corners[4][4] = {
    {-96, -96, 0, 0}, {96, -96, 240, 0}, {96, -112, 240, 15}, {-96, -112, 0, 15}};

/* The quads' corners in model space (x, y), all at z 0, in drawing order. */
static const int16_t tg_motion_corners[TG_MOTION_OBJECTS][4][2] = {
    {{-12, -12}, {12, -12}, {12, 12}, {-12, 12}},
    {{-16, -8}, {16, -8}, {16, 8}, {-16, 8}},
    {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}},
};

/* The limb's corners in drawing order (x, y; z 0): corners 0 and 3 in the turning quad's model space, 1 and
 * 2 in the child's (its -10 lies at 27 of the turning quad's x), a rectangle from x 16 to 27, y -4 to 4. */
static const int16_t tg_motion_limb_corners[4][2] = {{16, -4}, {-10, -8}, {-10, 8}, {16, 4}};
static const uint8_t tg_motion_limb_in_child[4] = {0, 1, 1, 0};
/* The child's matrix group: its id and the settings word of the renderer's group command (decompose on,
 * POS 0, every other part automatic). The extended commands ride on the no-op of F3DEX2. */
#define TG_MOTION_EXT_NOOP 0xE0u
#define TG_MOTION_EXT_OPCODE 0x70u
#define TG_MOTION_CHILD_GROUP 0x4C494D42u
#define TG_MOTION_CHILD_GROUP_SETTINGS                                                                       \
    (1u /* push */ | 1u << 2 /* decompose */ | 0u << 3 /* POS */ | 2u << 5 | 2u << 7 | 2u << 9 | 2u << 11 |  \
     2u << 15 /* TILE */ | 1u << 17 /* ORDER */ | 2u << 24 /* LOOKAT */)

/* Perspective projection in 16.16 (row vectors, translation in row 3): 1.5 and 2 on the diagonal for a
 * 4:3 image, near 10, far 1000. */
static const int32_t tg_motion_projection[16] = {98304, 0, 0,      0,      0, 131072, 0,        0,
                                                 0,     0, -66858, -65536, 0, 0,      -1323956, 0};
/* Viewport: scale x, y, z, 0, translate x, y, z, 0 (quarter pixels, depth units). */
static const int16_t tg_motion_viewport[8] = {640, 480, 511, 0, 640, 480, 511, 0};

/* Where the quads stand, in world units; the camera looks down -z from z 0. */
#define TG_MOTION_DEPTH (-200)
#define TG_MOTION_CAMERA_STEP 3
#define TG_MOTION_CAMERA_START (-24)
#define TG_MOTION_TRANSLATE_STEP 8
#define TG_MOTION_TRANSLATE_START (-60)
#define TG_MOTION_TRANSLATE_Y 30
#define TG_MOTION_TURN_X 40
#define TG_MOTION_TURN_Y (-20)
#define TG_MOTION_TURN_STEPS 64u /* steps of the sine table in a full turn */
#define TG_MOTION_TURN_RATE 2u   /* steps a frame */
#define TG_MOTION_CHILD_OFFSET 32

/* sin(2 pi k / 64) in 16.16 for k = 0..16; the other quarters by symmetry. */
static const int32_t tg_motion_quarter_sine[17] = {0,     6424,  12785, 19024, 25080, 30893,
                                                   36410, 41576, 46341, 50660, 54491, 57798,
                                                   60547, 62714, 64277, 65220, 65536};

static inline int32_t tg_motion_sine(uint32_t step) {
    const uint32_t k = step % TG_MOTION_TURN_STEPS;
    const uint32_t q = k % 32u;
    const int32_t s = tg_motion_quarter_sine[q <= 16u ? q : 32u - q];
    return k < 32u ? s : -s;
}
static inline int32_t tg_motion_cosine(uint32_t step) {
    return tg_motion_sine(step + TG_MOTION_TURN_STEPS / 4u);
}

/* A matrix of 16.16 elements: identity with a translation. */
static inline void tg_motion_translation(int32_t* m, int32_t x, int32_t y, int32_t z) {
    for (uint32_t i = 0; i < 16; i++) {
        m[i] = (i % 5u == 0u) ? 0x10000 : 0;
    }
    m[12] = x * 0x10000;
    m[13] = y * 0x10000;
    m[14] = z * 0x10000;
}

/* The camera of frame f: a pan, and every other shot the same view turned half a turn about z. */
static inline int32_t tg_motion_camera_x(uint32_t frame) {
    return TG_MOTION_CAMERA_START + TG_MOTION_CAMERA_STEP * (int32_t)(frame % TG_MOTION_SHOT_FRAMES);
}
static inline uint32_t tg_motion_shot(uint32_t frame) {
    return (frame / TG_MOTION_SHOT_FRAMES) % 2u;
}
static inline void tg_motion_view(int32_t* m, uint32_t frame) {
    const int32_t x = tg_motion_camera_x(frame);
    tg_motion_translation(m, -x, 0, 0);
    if (tg_motion_shot(frame)) {
        m[0] = -0x10000;
        m[5] = -0x10000;
        m[12] = x * 0x10000;
    }
}

/* The model matrix object o loads at frame f (the child's is multiplied onto the turning quad's). */
static inline void tg_motion_model(int32_t* m, uint32_t object, uint32_t frame) {
    if (object == TG_MOTION_TRANSLATING) {
        tg_motion_translation(m,
                              TG_MOTION_TRANSLATE_START +
                                  TG_MOTION_TRANSLATE_STEP * (int32_t)(frame % TG_MOTION_SHOT_FRAMES),
                              TG_MOTION_TRANSLATE_Y, TG_MOTION_DEPTH);
    } else if (object == TG_MOTION_TURNING) {
        const int32_t c = tg_motion_cosine(frame * TG_MOTION_TURN_RATE),
                      s = tg_motion_sine(frame * TG_MOTION_TURN_RATE);
        tg_motion_translation(m, TG_MOTION_TURN_X, TG_MOTION_TURN_Y, TG_MOTION_DEPTH);
        m[0] = c;
        m[1] = s;
        m[4] = -s;
        m[5] = c;
    } else {
        tg_motion_translation(m, TG_MOTION_CHILD_OFFSET, 0, 0);
        m[0] = m[5] = m[10] = 0x8000;
    }
}

/* Whether frame f draws the red quad last. */
static inline uint32_t tg_motion_swapped(uint32_t frame) {
    return (frame / 4u) % 2u;
}

static inline uint32_t tg_motion_image(uint32_t frame) {
    return frame % 2u ? TG_MOTION_IMAGE_1 : TG_MOTION_IMAGE_0;
}

/* The first commands: segment 1 at the block (console address `address`), the renderer's own commands on,
 * the 320 x 240 colour image at `image` filled with the background. */
static inline void tg_motion_put_start(uint32_t* words, uint32_t* c, uint32_t address, uint32_t image) {
    tg_scene_put(words, c, tg_f3dex2_segment(1, address & 0x00FFFFFFu));
    tg_scene_put(words, c, tg_ext_enable(TG_MOTION_EXT_NOOP, TG_MOTION_EXT_OPCODE));
    tg_scene_put(words, c, tg_set_color_image(0, 2, 320, image));
    tg_scene_put(words, c, tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4));
    tg_scene_put(words, c, tg_set_other_mode(3u << 20, 0));
    tg_scene_put(words, c, tg_set_fill_color(TG_MOTION_BACKGROUND * 0x10001u));
    tg_scene_put(words, c, tg_fill_rect(0, 0, 319 * 4, 239 * 4));
}

/* The fill rectangles that show the frame number, after the background. */
static inline void tg_motion_put_frame_bits(uint32_t* words, uint32_t* c, uint32_t frame) {
    for (uint32_t i = 0; i < TG_MOTION_FRAME_BITS; i++) {
        const uint32_t pixel = (frame >> i) & 1u ? TG_MOTION_BIT_SET : TG_MOTION_BIT_CLEAR;
        const uint32_t x = TG_MOTION_BIT_X(i);
        tg_scene_put(words, c, tg_set_fill_color(pixel * 0x10001u));
        tg_scene_put(words, c,
                     tg_fill_rect(x * 4, TG_MOTION_BIT_Y * 4, (x + TG_MOTION_BIT_SIZE - 1) * 4,
                                  (TG_MOTION_BIT_Y + TG_MOTION_BIT_HEIGHT - 1) * 4));
    }
}

/* The commands after the fills: flat primitive colour, the viewport and the camera (projection times
 * view), each at its word offset in the block (segment 1). */
static inline void tg_motion_put_camera(uint32_t* words, uint32_t* c, uint32_t viewport, uint32_t projection,
                                        uint32_t view) {
    const uint32_t seg = 0x01000000u;
    tg_scene_put(words, c, tg_pipe_sync());
    tg_scene_put(words, c, tg_set_other_mode(0, 0));
    tg_scene_put(words, c, tg_set_combine(TG_MOTION_COMBINE_WORD0, TG_MOTION_COMBINE_WORD1));
    tg_scene_put(words, c, tg_f3dex2_geometry_mode(0xFFFFFFu, 0));
    tg_scene_put(words, c, tg_f3dex2_viewport(seg | viewport * 4));
    tg_scene_put(words, c,
                 tg_f3dex2_matrix(seg | projection * 4, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, c, tg_f3dex2_matrix(seg | view * 4, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_MUL));
}

/* Writes frame f's matrices and display list into the block at `words` (console address `address`). */
static inline void tg_motion_frame(uint32_t* words, uint32_t address, uint32_t frame) {
    const uint32_t seg = 0x01000000u;
    int32_t m[16];
    tg_scene_matrix(words + TG_MOTION_PROJECTION, tg_motion_projection);
    tg_motion_view(m, frame);
    tg_scene_matrix(words + TG_MOTION_VIEW, m);
    for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
        tg_motion_model(m, o, frame);
        tg_scene_matrix(words + TG_MOTION_MODELS + 16 * o, m);
    }
    for (uint32_t i = 0; i < 8; i += 2) {
        words[TG_MOTION_VIEWPORT + i / 2] =
            tg_scene_half_pair(tg_motion_viewport[i], tg_motion_viewport[i + 1]);
    }
    for (uint32_t o = 0; o < TG_MOTION_OBJECTS; o++) {
        for (uint32_t v = 0; v < 4; v++) {
            uint32_t* w = words + TG_MOTION_VERTICES + 16 * o + 4 * v;
            w[0] = tg_scene_half_pair(tg_motion_corners[o][v][0], tg_motion_corners[o][v][1]);
            w[1] = 0;
            w[2] = 0;
            w[3] = 0xFFFFFFFFu;
        }
    }

    for (uint32_t v = 0; v < 4; v++) {
        uint32_t* w = words + TG_MOTION_LIMB_VERTICES + 4 * v;
        w[0] = tg_scene_half_pair(tg_motion_limb_corners[v][0], tg_motion_limb_corners[v][1]);
        w[1] = 0;
        w[2] = 0;
        w[3] = 0xFFFFFFFFu;
    }

    tg_scene_matrix(words + TG_MOTION_STRIP_PROJECTION, tg_motion_strip_projection);
    tg_motion_translation(m, 0, 0, 0);
    tg_scene_matrix(words + TG_MOTION_STRIP_MODEL, m);
    for (uint32_t v = 0; v < 4; v++) {
        const int16_t* s = tg_motion_strip_corners[v];
        uint32_t* w = words + TG_MOTION_STRIP_VERTICES + 4 * v;
        w[0] = tg_scene_half_pair(s[0], s[1]);
        w[1] = 0;
        w[2] = tg_scene_half_pair(s[2] * 32, s[3] * 32); /* s10.5 */
        w[3] = 0xFFFFFFFFu;
    }

    for (uint32_t i = 0; i < 32; i++) {
        /* Each 64-bit word of a row holds 4 texels of one stripe. */
        const uint16_t pixel = tg_motion_stripes[(i / 2u) % 2u];
        words[TG_MOTION_TEXTURE + i] = (uint32_t)pixel << 16 | pixel;
    }

    const uint32_t image = tg_motion_image(frame);
    uint32_t c = TG_MOTION_LIST;
    tg_motion_put_start(words, &c, address, image);
    tg_motion_put_frame_bits(words, &c, frame);
    tg_motion_put_camera(words, &c, TG_MOTION_VIEWPORT, TG_MOTION_PROJECTION, TG_MOTION_VIEW);
    const uint32_t limb = seg | TG_MOTION_LIMB_VERTICES * 4;
    const uint32_t swapped = tg_motion_swapped(frame);
    for (uint32_t k = 0; k < TG_MOTION_OBJECTS; k++) {
        /* Swapped: the turning quad and its child first; the child's matrix and group end before the red
         * quad, which comes under the camera loaded again. */
        const uint32_t o = swapped ? (k + 1u) % TG_MOTION_OBJECTS : k;
        if (swapped && o == TG_MOTION_TRANSLATING) {
            tg_scene_put(words, &c, tg_f3dex2_pop_matrix(1));
            tg_scene_put(words, &c, tg_ext_w0(TG_MOTION_EXT_OPCODE, TG_EXT_POP_MATRIX_GROUP, 0, 1));
            tg_scene_put(words, &c,
                         tg_f3dex2_matrix(seg | TG_MOTION_PROJECTION * 4,
                                          TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
            tg_scene_put(
                words, &c,
                tg_f3dex2_matrix(seg | TG_MOTION_VIEW * 4, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_MUL));
        }
        const uint32_t params = o == TG_MOTION_CHILD
                                    ? (TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_MUL | TG_F3DEX2_MTX_PUSH)
                                    : (TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD);
        if (o == TG_MOTION_CHILD) {
            tg_scene_put(words, &c, tg_ext(TG_MOTION_EXT_OPCODE, TG_EXT_MATRIX_GROUP, TG_MOTION_CHILD_GROUP));
            tg_scene_put(words, &c, tg_gfx(TG_MOTION_CHILD_GROUP_SETTINGS, 0));
        }
        tg_scene_put(words, &c, tg_set_prim_color(0, 0, tg_motion_colors[o]));
        tg_scene_put(words, &c, tg_f3dex2_matrix(seg | (TG_MOTION_MODELS + 16 * o) * 4, params));
        tg_scene_put(words, &c, tg_f3dex2_vertex(seg | (TG_MOTION_VERTICES + 16 * o) * 4, 4, 0));
        tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
        /* The limb's corners of each world go into slots 4 to 7: 0 and 3 under the turning quad's matrix,
         * 1 and 2 under the child's; the child's world draws the strip. */
        if (o == TG_MOTION_TURNING) {
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb, 1, 4));
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb + 48, 1, 7));
        } else if (o == TG_MOTION_CHILD) {
            tg_scene_put(words, &c, tg_f3dex2_vertex(limb + 16, 2, 5));
            tg_scene_put(words, &c, tg_set_prim_color(0, 0, tg_motion_colors[TG_MOTION_LIMB]));
            tg_scene_put(words, &c, tg_f3dex2_tri2(4, 5, 6, 4, 6, 7));
        }
    }
    if (!swapped) {
        tg_scene_put(words, &c, tg_f3dex2_pop_matrix(1));
        tg_scene_put(words, &c, tg_ext_w0(TG_MOTION_EXT_OPCODE, TG_EXT_POP_MATRIX_GROUP, 0, 1));
    }
    /* The strip: a tile wrapping every 8 texels both ways, s and t 0 at the strip's upper-left corner, a
     * texel a pixel, under its own camera and a world that leaves its corners as they are. */
    const uint32_t s0 = tg_motion_strip_s(frame);
    tg_scene_put(words, &c, tg_pipe_sync());
    tg_scene_put(words, &c, tg_set_combine(TG_MOTION_COMBINE_TEXTURE_WORD0, TG_MOTION_COMBINE_TEXTURE_WORD1));
    tg_scene_put(words, &c, tg_set_texture_image(0, 2, 1, seg | TG_MOTION_TEXTURE * 4));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_LOADBLOCK, 7, 0, 0, 63, 0x400));
    tg_scene_put(words, &c, tg_set_tile(0, 2, 2, 0, 0, 0, 0, 3, 0, 0, 3, 0));
    tg_scene_put(words, &c, tg_tile_command(TG_G_SETTILESIZE, 0, s0 * 4, 0, (s0 + 7) * 4, 7 * 4));
    tg_scene_put(words, &c, tg_f3dex2_texture(0xFFFFu, 0xFFFFu, 0, 0, 1));
    tg_scene_put(words, &c,
                 tg_f3dex2_matrix(seg | TG_MOTION_STRIP_PROJECTION * 4,
                                  TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(
        words, &c,
        tg_f3dex2_matrix(seg | TG_MOTION_STRIP_MODEL * 4, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
    tg_scene_put(words, &c, tg_f3dex2_vertex(seg | TG_MOTION_STRIP_VERTICES * 4, 4, 0));
    tg_scene_put(words, &c, tg_f3dex2_tri2(0, 1, 2, 0, 2, 3));
    tg_scene_put(words, &c, tg_full_sync());
    tg_scene_put(words, &c, tg_f3dex2_end());
}

#endif
