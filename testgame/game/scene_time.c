/* Timers and video-interface retraces, measured with the count register. */
#include "game.h"

static MesgQueue timer_queue;
static u32 timer_slots[8];
static Timer one_shot;
static Timer periodic;
static Timer immediate;

static u32 drain(MesgQueue* q) {
    u32 n = 0;
    while (guest_receive_message(q, NULL, NOBLOCK) == 0) {
        n++;
    }
    return n;
}

void scene_timers(void) {
    u32 m = 0;
    guest_create_message_queue(&timer_queue, timer_slots, 8);

    /* One-shot: one message after its countdown (a timer may fire up to a millisecond early), and
     * no second one. */
    u32 start = guest_get_count();
    guest_set_timer(&one_shot, 20 * COUNTS_PER_MS, 0, &timer_queue, 1);
    CHECK(guest_receive_message(&timer_queue, &m, BLOCK) == 0 && m == 1);
    u32 one_shot_us = elapsed_us(start);
    CHECK(one_shot_us >= 19000);
    scene_value(one_shot_us);
    sleep_ms(30);
    CHECK(drain(&timer_queue) == 0);

    /* Periodic: five messages take at least five periods (each next deadline counts from the firing). */
    start = guest_get_count();
    guest_set_timer(&periodic, 0, 10 * COUNTS_PER_MS, &timer_queue, 2);
    for (int i = 0; i < 5; i++) {
        CHECK(guest_receive_message(&timer_queue, &m, BLOCK) == 0 && m == 2);
    }
    u32 periodic_us = elapsed_us(start);
    CHECK(periodic_us >= 45000);
    scene_value(periodic_us);
    CHECK(guest_stop_timer(&periodic) == 0);
    sleep_ms(40);
    u32 late = drain(&timer_queue); /* at most one firing raced the stop */
    CHECK(late <= 1);
    scene_value(late);

    /* No countdown and no interval: fires once, at once. */
    start = guest_get_count();
    guest_set_timer(&immediate, 0, 0, &timer_queue, 3);
    CHECK(guest_receive_message(&timer_queue, &m, BLOCK) == 0 && m == 3);
    scene_value(elapsed_us(start));
    sleep_ms(20);
    CHECK(drain(&timer_queue) == 0);

    /* The 64-bit time and the count advance together. */
    u64 t0 = guest_get_time();
    sleep_ms(2);
    u64 t1 = guest_get_time();
    CHECK(t1 > t0 && t1 - t0 >= COUNTS_PER_MS);
}

/* ---- retraces ---- */

static ViMode mode = {
    .type = 2,
    .control = 0x311E,
    .width = 0x140,
    .burst = 0x3E52239,
    .v_sync = 0x20D,
    .h_sync = 0xC15,
    .leap = 0x0C150C15,
    .h_start = 0x6C02EC,
    .x_scale = 0x200,
    .field = {{0x280, 0x400, 0x2501FF, 0xE0204, 2}, {0x280, 0x400, 0x2501FF, 0xE0204, 2}},
};

#define FRAMEBUFFER_A ((void*)0x80200000)
#define FRAMEBUFFER_B ((void*)0x80225800)

#define RETRACE_SAMPLES 13

/* The median time between consecutive retrace messages, in microseconds. The median shrugs off the
 * few retraces a busy host delivers late or skips, which a total over all messages would not. */
static u32 median_retrace_interval(void) {
    u32 intervals[RETRACE_SAMPLES - 1];
    drain(&retrace_queue);
    guest_receive_message(&retrace_queue, NULL, BLOCK);
    u32 last = guest_get_count();
    for (u32 i = 0; i < RETRACE_SAMPLES - 1; i++) {
        guest_receive_message(&retrace_queue, NULL, BLOCK);
        intervals[i] = elapsed_us(last);
        last = guest_get_count();
    }
    for (u32 i = 1; i < RETRACE_SAMPLES - 1; i++) {
        for (u32 j = i; j > 0 && intervals[j - 1] > intervals[j]; j--) {
            u32 t = intervals[j];
            intervals[j] = intervals[j - 1];
            intervals[j - 1] = t;
        }
    }
    return intervals[(RETRACE_SAMPLES - 1) / 2];
}

void scene_retrace(void) {
    guest_vi_set_mode(&mode);
    guest_vi_set_special_features(0x42); /* gamma off, dither filter on */
    guest_vi_black(0);
    guest_vi_swap_buffer(FRAMEBUFFER_A);
    CHECK(guest_vi_get_next_framebuffer() == FRAMEBUFFER_A);

    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 1);
    u32 every_frame_us = median_retrace_interval();
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_A);

    /* A swap shows in the next entry at once and in the current one only after a retrace. */
    guest_vi_swap_buffer(FRAMEBUFFER_B);
    CHECK(guest_vi_get_next_framebuffer() == FRAMEBUFFER_B);
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_A);

    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 2);
    u32 every_second_us = median_retrace_interval();
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_B);

    /* A retrace comes every 16.7 ms; a message every second retrace every 33.3 ms. The bounds tell the
     * two apart with room for a loaded host, not measure the host's speed. */
    CHECK(every_frame_us >= 10000 && every_frame_us <= 25000);
    u32 ratio_x100 = every_second_us * 100 / (every_frame_us ? every_frame_us : 1);
    CHECK(ratio_x100 >= 150 && ratio_x100 <= 260);
    scene_value(every_frame_us);
    scene_value(every_second_us);
    scene_value(ratio_x100);

    /* Waiting for the next retrace keeps the turn and returns after a retrace. */
    guest_vi_set_event(NULL, 0, 1);
    u32 start = guest_get_count();
    for (int i = 0; i < 3; i++) {
        guest_wait_next_retrace();
    }
    u32 waited_us = elapsed_us(start);
    CHECK(waited_us >= 30000);
    scene_value(waited_us);
    drain(&retrace_queue);
}
