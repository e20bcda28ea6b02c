/* The motion scene (testgame/gfx_scene_motion.h): one frame of it each game frame, drawn into the
 * frame's own colour image and then handed to the video interface, so the screen never shows an image
 * that is being drawn. */
#include "game.h"
#include "testgame/gfx_scene_motion.h"

static u32 motion_block[TG_MOTION_WORDS] __attribute__((aligned(8)));
static u32 motion_frame_number;

void run_motion_frame(u32* ucode_block, u32* first, u32* second) {
    const u32 frame = motion_frame_number++;
    tg_motion_frame(motion_block, (u32)motion_block, frame);
    run_list_task(ucode_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, motion_block + TG_MOTION_LIST, first,
                  second);
    guest_vi_swap_buffer((void*)(0x80000000u | tg_motion_image(frame)));
}
