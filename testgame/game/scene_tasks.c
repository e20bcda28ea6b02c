/* Signal-processor tasks: graphics tasks for the renderer and an audio task for the task thread. */
#include "game.h"
#include "testgame/gfx_ext.h"
#include "testgame/gfx_scene.h"
#include "testgame/gfx_scene_2d.h"
#include "testgame/gfx_scene_effects.h"
#include "testgame/gfx_scene_filter.h"
#include "testgame/gfx_scene_fog.h"
#include "testgame/gfx_scene_lit.h"
#include "testgame/gfx_scene_split.h"

#define MSG_SP 0x53500000u
#define MSG_DP 0x44500000u
#define TG_DEPTH_EXT_OPCODE 0x70u

static MesgQueue task_queue;
static u32 task_slots[4];
static u32 task_events_ready;

#define DL_WORD(w) w,
static u32 display_list[TG_GFX_DL_WORDS] __attribute__((aligned(8))) = {TG_GFX_DL(DL_WORD)};

static void task_events(void) {
    if (!task_events_ready) {
        guest_create_message_queue(&task_queue, task_slots, 4);
        guest_set_event_message(EVENT_SP, &task_queue, MSG_SP);
        guest_set_event_message(EVENT_DP, &task_queue, MSG_DP);
        task_events_ready = 1;
    }
}

void run_gfx_task(Task* task, u32* first, u32* second) {
    task_events();
    fill_bytes(task, 0, sizeof(*task));
    task->type = 1;
    task->data_ptr = (u32)display_list;
    task->data_size = sizeof(display_list);
    guest_sp_task_start(task);
    /* The renderer works from its own copy of the record: changing it now must not matter. */
    task->data_ptr = 0xDEADBEEF;
    guest_receive_message(&task_queue, first, BLOCK);
    guest_receive_message(&task_queue, second, BLOCK);
}

static Task gfx_task;

void scene_gfx(void) {
    u32 in_order = 0;
    for (u32 i = 0; i < TG_GFX_TASK_COUNT; i++) {
        u32 first = 0, second = 0;
        display_list[3] = 0x11223344u + i; /* each task's colour differs, so the host tells them apart */
        run_gfx_task(&gfx_task, &first, &second);
        in_order += first == MSG_SP && second == MSG_DP;
    }
    display_list[3] = 0x11223344u;
    CHECK(in_order == TG_GFX_TASK_COUNT);
    scene_value(in_order);
    scene_value((u32)display_list);
}

/* ---- the graphics scenes ---- */

static u32 scene_block[TG_SCENE_WORDS] __attribute__((aligned(8)));
static u32 lit_block[TG_LIT_WORDS] __attribute__((aligned(8)));
static u32 block_2d[TG_2D_WORDS] __attribute__((aligned(8)));
static u32 effects_list[TG_EFFECTS_LIST_WORDS] __attribute__((aligned(8)));
static u32 filter_block[TG_FILTER_WORDS] __attribute__((aligned(8)));
static u32 fog_block[TG_FOG_WORDS] __attribute__((aligned(8)));
static u32 split_block[TG_SPLIT_WORDS] __attribute__((aligned(8)));
static u32 depth_block[TG_SCENE_WORDS] __attribute__((aligned(8)));
/* The depth scene's list: the renderer's own command that leaves the frame out of console memory, so only
 * the GPU holds the depth it draws; the depth image cleared as a colour image; the first scene's list.
 * One frame, one list: the frame shown is the one with the depth in it. */
static u32 depth_list[18] __attribute__((aligned(8)));
static Task draw_task;
static u32 scene_blocks_built;

static void build_scene_blocks(void) {
    if (!scene_blocks_built) {
        tg_gfx_scene_build(scene_block, (u32)scene_block);
        tg_gfx_scene_lit_build(lit_block, (u32)lit_block);
        tg_gfx_scene_2d_build(block_2d, (u32)block_2d);
        tg_gfx_scene_effects_build(effects_list);
        tg_gfx_scene_filter_build(filter_block, (u32)filter_block);
        tg_gfx_scene_fog_build(fog_block, (u32)fog_block);
        tg_gfx_scene_split_build(split_block);
        tg_gfx_scene_build_image(depth_block, (u32)depth_block, 0, TG_DEPTH_SCENE_COLOR_IMAGE);
        u32 c = 0;
        tg_scene_put(depth_list, &c, tg_ext_enable(0xE0u, TG_DEPTH_EXT_OPCODE));
        tg_scene_put(depth_list, &c, tg_ext(TG_DEPTH_EXT_OPCODE, TG_EXT_RENDER_TO_RAM, 0));
        tg_scene_put_fill(depth_list, &c, TG_SCENE_DEPTH_IMAGE, 0xFFFCFFFCu);
        tg_scene_put(depth_list, &c,
                     tg_f3dex2_display_list(((u32)(depth_block + TG_SCENE_LIST)) & 0x00FFFFFFu, 0));
        tg_scene_put(depth_list, &c, tg_f3dex2_end());
        scene_blocks_built = 1;
    }
}

/* A graphics task naming the block's own microcode blob and a display list. */
void run_list_task(u32* block, u32 text, u32 data, u32* list, u32* first, u32* second) {
    task_events();
    fill_bytes(&draw_task, 0, sizeof(draw_task));
    draw_task.type = 1;
    draw_task.ucode = (u32)(block + text);
    draw_task.ucode_size = TG_SCENE_UCODE_TEXT_BYTES;
    draw_task.ucode_data = (u32)(block + data);
    draw_task.ucode_data_size = TG_SCENE_UCODE_DATA_BYTES;
    draw_task.data_ptr = (u32)list;
    guest_sp_task_start(&draw_task);
    guest_receive_message(&task_queue, first, BLOCK);
    guest_receive_message(&task_queue, second, BLOCK);
}

static void run_block_task(u32* block, u32 list, u32 text, u32 data, u32* first, u32* second) {
    run_list_task(block, text, data, block + list, first, second);
}

/* The depth image filled with the far value, as a game clears it before each frame. */
static u32 depth_clear[14] __attribute__((aligned(8)));

static void build_depth_clear(void) {
    u32 c = 0;
    tg_scene_put_fill(depth_clear, &c, TG_SCENE_DEPTH_IMAGE, 0xFFFCFFFCu);
    tg_scene_put(depth_clear, &c, tg_full_sync());
    tg_scene_put(depth_clear, &c, tg_f3dex2_end());
}

/* At a game rate the host sets, the first scene moves: its quad steps 2 model units (2.5 pixels) to the
 * right each frame and jumps back every 32 frames, so every frame's picture differs from the last. */
static void move_scene_quad(u32 frame) {
    int32_t m[16];
    for (u32 i = 0; i < 16; i++) {
        m[i] = tg_scene_modelview[i];
    }
    m[12] += (int32_t)(frame % 32u) * 0x20000;
    tg_scene_matrix(scene_block + TG_SCENE_MODELVIEW, m);
}

/* A square the game writes into the scene image with the CPU, as a game draws over its frame. */
static void write_cpu_square(u32 left, u32 top, u32 size, u16 pixel) {
    volatile u16* image = (volatile u16*)(0x80000000u | TG_SCENE_COLOR_IMAGE);
    for (u32 y = top; y < top + size; y++) {
        for (u32 x = left; x < left + size; x++) {
            image[y * 320 + x] = pixel;
        }
    }
}

/* The split frame: the image filled white once, then each frame its first list, the game's square, and
 * its second list, which ends the frame. The host sends the display processor's message once it has run a
 * list, with or without full sync: the square follows the first list, as on a console it follows a list
 * the game waited for. */
static void run_split_frame(u32* first, u32* second) {
    static u32 cleared;
    if (!cleared) {
        run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, split_block + TG_SPLIT_CLEAR,
                      first, second);
        cleared = 1;
    }
    run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, split_block + TG_SPLIT_FIRST, first,
                  second);
    write_cpu_square(TG_SPLIT_CPU_LEFT, TG_SPLIT_CPU_TOP, TG_SPLIT_CPU_SIZE, TG_SPLIT_CPU_PIXEL);
    run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, split_block + TG_SPLIT_SECOND, first,
                  second);
}

/* One frame of a graphics scene, chosen by the host: the depth image cleared, the scene drawn into the
 * scene image, and that image swapped in for the screen. One scene a frame keeps the image the same from
 * frame to frame, whenever the screen reads it. */
void run_scene_frame(u32* first, u32* second) {
    static u32 showing;
    static u32 frame;
    build_scene_blocks();
    u32 scene = (config_bits() & TG_CONFIG_SCENE_MASK) >> TG_CONFIG_SCENE_SHIFT;
    if (scene == TG_CONFIG_SCENE_MOTION) {
        run_motion_frame(scene_block, first, second);
        return;
    }
    if (scene == TG_CONFIG_SCENE_HINGE) {
        run_hinge_frame(scene_block, first, second);
        return;
    }
    if (scene == TG_CONFIG_SCENE_SHINE) {
        run_shine_frame(scene_block, first, second);
        return;
    }
    if (!showing) {
        build_depth_clear();
    }
    if (scene != TG_CONFIG_SCENE_DEPTH) {
        run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, depth_clear, first, second);
    }
    if (scene == TG_CONFIG_SCENE_LOOP) {
        scene = (frame / TG_SCENE_LOOP_FRAMES) % 3;
    }
    frame++;
    switch (scene) {
    case 1:
        run_block_task(lit_block, TG_LIT_LIST, TG_LIT_UCODE_TEXT, TG_LIT_UCODE_DATA, first, second);
        break;
    case 2:
        run_block_task(block_2d, TG_2D_LIST, TG_2D_UCODE_TEXT, TG_2D_UCODE_DATA, first, second);
        break;
    case TG_CONFIG_SCENE_EFFECTS:
        run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, effects_list, first, second);
        /* Once the GPU has drawn the frame (the task has ended), over the finished frame. */
        write_cpu_square(TG_EFFECTS_CPU_LEFT, TG_EFFECTS_CPU_TOP, TG_EFFECTS_CPU_SIZE, TG_EFFECTS_CPU_PIXEL);
        break;
    case TG_CONFIG_SCENE_SPLIT:
        run_split_frame(first, second);
        break;
    case TG_CONFIG_SCENE_FILTER:
        run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, filter_block + TG_FILTER_LIST,
                      first, second);
        break;
    case TG_CONFIG_SCENE_DEPTH:
        run_list_task(depth_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, depth_list, first, second);
        break;
    case TG_CONFIG_SCENE_FOG:
        run_list_task(scene_block, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, fog_block + TG_FOG_LIST, first,
                      second);
        break;
    default:
        if (RESULTS_WORD(TG_RES_RETRACES_PER_FRAME) > 1) {
            move_scene_quad(frame);
        }
        run_block_task(scene_block, TG_SCENE_LIST, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, first, second);
        break;
    }
    /* The depth scene shows the depth image the first scene's quad was drawn into (its colour into an
     * image never shown), as a game shows its depth buffer while it debugs. */
    if (scene == TG_CONFIG_SCENE_DEPTH) {
        guest_vi_swap_buffer((void*)(0x80000000u | TG_SCENE_DEPTH_IMAGE));
        showing = 1;
        return;
    }
    guest_vi_swap_buffer((void*)(0x80000000u | TG_SCENE_COLOR_IMAGE));
    showing = 1;
}

void scene_draw(void) {
    build_scene_blocks();
    u32 in_order = 0, first = 0, second = 0;
    run_block_task(scene_block, TG_SCENE_LIST, TG_SCENE_UCODE_TEXT, TG_SCENE_UCODE_DATA, &first, &second);
    in_order += first == MSG_SP && second == MSG_DP;
    run_block_task(lit_block, TG_LIT_LIST, TG_LIT_UCODE_TEXT, TG_LIT_UCODE_DATA, &first, &second);
    in_order += first == MSG_SP && second == MSG_DP;
    run_block_task(block_2d, TG_2D_LIST, TG_2D_UCODE_TEXT, TG_2D_UCODE_DATA, &first, &second);
    in_order += first == MSG_SP && second == MSG_DP;
    CHECK(in_order == TG_DRAW_TASK_COUNT);
    scene_value((u32)scene_block);
    scene_value((u32)lit_block);
    scene_value((u32)block_2d);
    scene_value(in_order);
}

/* ---- audio ---- */

static Task audio_task;
static u32 audio_input[TG_AUDIO_WORDS] __attribute__((aligned(8)));
static u32 audio_output[2] __attribute__((aligned(8)));
static const u32 audio_ucode[4] __attribute__((aligned(8))) = {TG_AUDIO_UCODE_TAG, 0, 0, 0};
static s16 samples[TG_AUDIO_SAMPLE_BYTES / 2] __attribute__((aligned(8)));

void scene_audio(void) {
    task_events();
    u32 sum = 0, x = 0;
    for (u32 i = 0; i < TG_AUDIO_WORDS; i++) {
        audio_input[i] = i * 0x01010101u + 0x1000u;
        sum += audio_input[i];
        x ^= audio_input[i];
    }
    audio_output[0] = audio_output[1] = 0;

    fill_bytes(&audio_task, 0, sizeof(audio_task));
    audio_task.type = TG_AUDIO_TASK_TYPE;
    audio_task.ucode = (u32)audio_ucode;
    audio_task.ucode_size = sizeof(audio_ucode);
    audio_task.ucode_data = (u32)audio_input;
    audio_task.ucode_data_size = sizeof(audio_input);
    audio_task.data_ptr = (u32)audio_input;
    audio_task.data_size = sizeof(audio_input);
    audio_task.output_buff = (u32)audio_output;
    audio_task.output_buff_size = sizeof(audio_output);
    guest_sp_task_start(&audio_task);
    u32 m = 0;
    CHECK(guest_receive_message(&task_queue, &m, BLOCK) == 0 && m == MSG_SP);
    CHECK(audio_output[0] == sum && audio_output[1] == x);
    scene_value(audio_output[0]);
    scene_value(audio_output[1]);

    /* The audio interface: the rate comes back, a buffer of samples goes to the host. */
    CHECK(guest_ai_set_frequency(TG_AUDIO_RATE) == TG_AUDIO_RATE);
    for (u32 i = 0; i < TG_AUDIO_SAMPLE_BYTES / 2; i++) {
        samples[i] = (s16)(i * 100 - 6000);
    }
    CHECK(guest_ai_set_next_buffer(samples, TG_AUDIO_SAMPLE_BYTES) == 0);
    scene_value(guest_ai_get_length());
}
