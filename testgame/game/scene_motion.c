/* The motion scene (testgame/gfx_scene_motion.h), the hinge scene (testgame/gfx_scene_hinge.h) and the
 * shine scene (testgame/gfx_scene_shine.h): one frame of one of them each game frame, drawn into the frame's own colour image and then handed to the video
 * interface, so the screen never shows an image that is being drawn. */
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

void run_motion_frame(u32* ucode_block, u32* first, u32* second) {
    const u32 frame = motion_frame_number++;
    tg_motion_frame(motion_block, (u32)motion_block, frame);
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
