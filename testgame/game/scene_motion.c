/* The motion scene (testgame/gfx_scene_motion.h), the hinge scene (testgame/gfx_scene_hinge.h) and the
 * shine scene (testgame/gfx_scene_shine.h): one frame of one of them each game frame, drawn into the frame's
 * own colour image and then handed to the video interface, so the screen never shows an image that is being
 * drawn. */
#include "game.h"
#include "testgame/gfx_scene_hinge.h"
#include "testgame/gfx_scene_motion.h"
#include "testgame/gfx_scene_shine.h"

static u32 motion_block[TG_MOTION_WORDS] __attribute__((aligned(8)));
static u32 hinge_block[TG_HINGE_WORDS] __attribute__((aligned(8)));
static u32 shine_block[TG_SHINE_WORDS] __attribute__((aligned(8)));
static u32 motion_frame_number;

static void show_frame(u32* ucode_block, u32* list, u32 frame, u32* first, u32* second) {
    run_list_task(ucode_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, list, first, second);
    guest_vi_swap_buffer((void*)(0x80000000u | tg_motion_image(frame)));
}

/* The 16.16 matrix of the console's layout (integer halves, then fraction halves) as floats: exact for
 * the scene's values, which stay below 2^24 in 16.16. */
static void matrix_floats(const u32* words, float* out) {
    for (u32 i = 0; i < 16; i++) {
        const u32 shift = i % 2 ? 0 : 16;
        const u32 whole = (words[i / 2] >> shift) & 0xFFFFu, part = (words[8 + i / 2] >> shift) & 0xFFFFu;
        out[i] = (float)(s32)(whole << 16 | part) * (1.0f / 65536.0f);
    }
}

/* With TG_CONFIG_MOTION_NODES the turning quad is the player model's snout node and its child feather
 * 103: the game's node routine composes each one's matrix and converts it into its slot of the block, and
 * the list loads the slot by its console address, as the game's lists name the matrices it converts. The
 * matrices and the picture stay those of the scene. */
static void draw_through_nodes(void) {
    static const u32 objects[2] = {TG_MOTION_TURNING, TG_MOTION_CHILD};
    static const u32 node_offsets[2] = {TG_ROAD_SNOUT_NODE, TG_ROAD_FEATHER_NODE};
    for (u32 k = 0; k < 2; k++) {
        u32* slot = motion_block + TG_MOTION_MODELS + 16 * objects[k];
        float m[16];
        matrix_floats(slot, m);
        road_draw_node(node_offsets[k], m, slot);
        const u32 segmented = 0x01000000u | (TG_MOTION_MODELS + 16 * objects[k]) * 4;
        for (u32* c = motion_block + TG_MOTION_LIST; c < motion_block + TG_MOTION_PROJECTION; c += 2) {
            if (c[0] >> 24 == TG_F3DEX2_MTX && c[1] == segmented) {
                c[1] = (u32)slot;
            }
        }
    }
}

void run_motion_frame(u32* ucode_block, u32* first, u32* second) {
    const u32 frame = motion_frame_number++;
    tg_motion_frame(motion_block, (u32)motion_block, frame);
    if (config_bits() & TG_CONFIG_MOTION_NODES) {
        draw_through_nodes();
    }
    show_frame(ucode_block, motion_block + TG_MOTION_LIST, frame, first, second);
}

void run_hinge_frame(u32* ucode_block, u32* first, u32* second) {
    const u32 frame = motion_frame_number++;
    tg_hinge_frame(hinge_block, (u32)hinge_block, frame);
    show_frame(ucode_block, hinge_block + TG_HINGE_LIST, frame, first, second);
}

void run_shine_frame(u32* ucode_block, u32* first, u32* second) {
    const u32 frame = motion_frame_number++;
    tg_shine_frame(shine_block, (u32)shine_block, frame);
    show_frame(ucode_block, shine_block + TG_SHINE_LIST, frame, first, second);
}
