/* Boot, the idle thread and the main thread that runs the scenes.
 *
 * Boot starts the idle thread and returns. The idle thread starts the main thread and drops to the
 * lowest priority, where it spins in a `b .` loop that the recompiler turns into the runtime's idle
 * wait. The main thread runs every scene, marks the results finished, and then either plays frames
 * (one graphics task per retrace) or blocks for ever so that the whole game idles.
 */
#include "game.h"

#define STACK_BYTES 0x2000u

static Thread idle_thread;
static Thread main_thread;
static u64 idle_stack[STACK_BYTES / 8];
static u64 main_stack[STACK_BYTES / 8];
#define HELPER_COUNT 12
static Thread helper_threads[HELPER_COUNT];
static u64 helper_stacks[HELPER_COUNT][STACK_BYTES / 8];
static u32 helpers_used;

MesgQueue retrace_queue;
static u32 retrace_slots[8];

u32 current_scene;

u32 config_bits(void) {
    return RESULTS_WORD(TG_RES_CONFIG);
}

/* Only the count is reset, not the value slots, so values left from before stay in memory and a
   reader must go by the count. */
void scene_begin(u32 scene) {
    current_scene = scene;
    SCENE_WORD(scene, TG_SCENE_STATUS) = TG_STATUS_RUNNING;
    SCENE_WORD(scene, TG_SCENE_FAILED_CHECK) = 0;
    SCENE_WORD(scene, TG_SCENE_VALUE_COUNT) = 0;
}

/* A failed-check word of zero means that no check failed, so the scene passes. */
void scene_end(void) {
    u32 failed = SCENE_WORD(current_scene, TG_SCENE_FAILED_CHECK);
    SCENE_WORD(current_scene, TG_SCENE_STATUS) = failed ? TG_STATUS_FAIL : TG_STATUS_PASS;
}

/* Values are stored in call order, so a scene's calls fix their positions. Once
   TG_SCENE_MAX_VALUES are held, further values are dropped and the count stays put. */
void scene_value(u32 value) {
    u32 n = SCENE_WORD(current_scene, TG_SCENE_VALUE_COUNT);
    if (n < TG_SCENE_MAX_VALUES) {
        SCENE_WORD(current_scene, TG_SCENE_VALUES + n * 4) = value;
        SCENE_WORD(current_scene, TG_SCENE_VALUE_COUNT) = n + 1;
    }
}

/* Keeps the line of the first failure only; a later failure does not overwrite it, and the scene
   runs on after either. */
void scene_check(int ok, u32 line) {
    if (!ok && SCENE_WORD(current_scene, TG_SCENE_FAILED_CHECK) == 0) {
        SCENE_WORD(current_scene, TG_SCENE_FAILED_CHECK) = line;
    }
}

/* Slots are handed out in rotation: the 13th start gets slot 12 % 12 = 0 again, so the helper that
   had it must have ended by then. The stack argument points just past the array because the stack
   grows downwards. */
Thread* start_helper(s32 id, void (*entry)(void*), void* arg, s32 priority) {
    u32 slot = helpers_used++ % HELPER_COUNT;
    Thread* t = &helper_threads[slot];
    guest_create_thread(t, id, entry, arg, &helper_stacks[slot][STACK_BYTES / 8], priority);
    guest_start_thread(t);
    return t;
}

/* At priority 1 the caller gives way to ready threads of higher priority and resumes when they
   block or end. It comes back at PRIORITY_MAIN whatever it had before, so this suits the main
   thread only. */
void let_helpers_run(void) {
    guest_set_thread_priority(NULL, 1);
    guest_set_thread_priority(NULL, PRIORITY_MAIN);
}

static MesgQueue sleep_queue;
static u32 sleep_slots[1];
static Timer sleep_timer;

/* The timer and queue are shared, so one thread at a time may sleep, and only after main_entry has
   created the queue. Widening ms first keeps the product from overflowing 32 bits. */
void sleep_ms(u32 ms) {
    guest_set_timer(&sleep_timer, (u64)ms * COUNTS_PER_MS, 0, &sleep_queue, 0);
    guest_receive_message(&sleep_queue, NULL, BLOCK);
}

/* 46875 counts a millisecond: microseconds = counts * 8 / 375, split so that nothing overflows. */
u32 elapsed_us(u32 since) {
    /* Unsigned subtraction stays right across one wrap of the counter, so intervals up to about 91
       seconds can be measured. For 1000 counts the result is 2 * 8 + 250 * 8 / 375 = 21. */
    u32 counts = guest_get_count() - since;
    return counts / 375u * 8u + counts % 375u * 8u / 375u;
}

void copy_bytes(void* dst, const void* src, u32 n) {
    u8* d = dst;
    const u8* s = src;
    while (n--) {
        *d++ = *s++;
    }
}

void fill_bytes(void* dst, u8 value, u32 n) {
    u8* d = dst;
    while (n--) {
        *d++ = value;
    }
}

/* The position here is the scene number that selects its result words, so the order must match the
   numbering the results' reader uses. */
static void (*const scenes[TG_SCENE_COUNT])(void) = {
    scene_arith,
    scene_threads,
    scene_mesgq,
    scene_preempt,
    scene_timers,
    scene_retrace,
    scene_dma,
    scene_eeprom,
    scene_controller,
    scene_gfx,
    scene_audio,
    scene_draw,
    scene_mods,
    scene_layout,
    scene_game_layer,
    scene_two_players,
    scene_two_player_objects,
    scene_view,
    scene_sched,
};

static void main_entry(void* arg) {
    (void)arg;
    guest_create_message_queue(&sleep_queue, sleep_slots, 1);
    guest_create_message_queue(&retrace_queue, retrace_slots, 8);
    RESULTS_WORD(TG_RES_STATE) = TG_STATE_RUNNING;
    /* Nothing here posts to this queue, so after frontend_scene returns the thread stays blocked
       and the scenes below do not run. */
    if (config_bits() & TG_CONFIG_FRONTEND) {
        frontend_scene();
        static MesgQueue done;
        static u32 done_slots[1];
        guest_create_message_queue(&done, done_slots, 1);
        guest_receive_message(&done, NULL, BLOCK);
    }
    for (u32 i = 0; i < TG_SCENE_COUNT; i++) {
        scene_begin(i);
        scenes[i]();
        scene_end();
    }
    play_music();
    RESULTS_WORD(TG_RES_STATE) = TG_STATE_FINISHED;

    if (config_bits() & TG_CONFIG_IDLE_AFTER) {
        static MesgQueue never;
        static u32 never_slots[1];
        guest_create_message_queue(&never, never_slots, 1);
        guest_receive_message(&never, NULL, BLOCK);
    }
    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 1);
    static Task frame_task;
    for (;;) {
        guest_receive_message(&retrace_queue, NULL, BLOCK);
        /* One retrace has already been taken above, so a setting of 3 waits for two more; 0 and 1
           both give a frame per retrace. */
        for (u32 r = RESULTS_WORD(TG_RES_RETRACES_PER_FRAME); r > 1; r--) {
            guest_receive_message(&retrace_queue, NULL, BLOCK);
        }
        u32 first, second;
        if (config_bits() & TG_CONFIG_SCENE_FRAMES) {
            run_scene_frame(&first, &second);
        } else {
            run_gfx_task(&frame_task, &first, &second);
        }
        if (config_bits() & TG_CONFIG_DEV) {
            dev_frame();
        }
        if (config_bits() & TG_CONFIG_MODEL_ROAD) {
            const u32 repeats = *(volatile u32*)(TG_ROAD_ADDRESS + TG_ROAD_REPEATS);
            /* The r == 0 test makes the body run once even when repeats is 0. The finished word is
               updated only after road_demo_after, so it trails the frame count until that step is
               done. */
            for (u32 r = 0; r == 0 || r < repeats; r++) {
                road_demo_before();
                road_frame();
                road_demo_after();
                *(volatile u32*)(TG_ROAD_ADDRESS + TG_ROAD_FINISHED) =
                    *(volatile u32*)(TG_ROAD_ADDRESS + TG_ROAD_FRAMES);
            }
        }
        if (config_bits() & TG_CONFIG_LAYER_FRAMES) {
            layer_frame();
        }
        RESULTS_WORD(TG_RES_FRAMES) = RESULTS_WORD(TG_RES_FRAMES) + 1;
    }
}

static void idle_entry(void* arg) {
    (void)arg;
    guest_create_thread(&main_thread, ID_MAIN, main_entry, NULL, &main_stack[STACK_BYTES / 8], PRIORITY_MAIN);
    guest_start_thread(&main_thread);
    /* Both threads have PRIORITY_MAIN until here, so this drop is what hands the processor to the
       main thread. */
    guest_set_thread_priority(NULL, PRIORITY_IDLE);
    for (;;) {
    }
}

void game_boot(void) {
    RESULTS_WORD(TG_RES_MAGIC) = TG_RESULTS_MAGIC;
    RESULTS_WORD(TG_RES_STATE) = TG_STATE_BOOTING;
    RESULTS_WORD(TG_RES_FRAMES) = 0;
    RESULTS_WORD(TG_RES_SCENE_COUNT) = TG_SCENE_COUNT;
    /* Marking each scene beforehand lets a reader tell one that was never reached from one that
       failed. */
    for (u32 i = 0; i < TG_SCENE_COUNT; i++) {
        SCENE_WORD(i, TG_SCENE_STATUS) = TG_STATUS_NOT_RUN;
    }
    guest_create_thread(&idle_thread, ID_IDLE, idle_entry, NULL, &idle_stack[STACK_BYTES / 8], PRIORITY_MAIN);
    guest_start_thread(&idle_thread);
}
