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
    drain(&timer_queue); /* firings from before the stop that a slow game has not taken yet */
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

#define RETRACE_WINDOW 24

static u32 host_retraces(void) { return RESULTS_WORD(TG_RES_HOST_RETRACES); }

/* Retrace messages received while the host counted RETRACE_WINDOW retraces. The host counts each
 * retrace right after posting its message, so the figure does not depend on how fast the host runs; a
 * game that falls behind only leaves its last few messages for later. The median interval between the
 * messages is reported alongside as a time figure. */
static u32 messages_per_window(u32* median_us) {
    u32 intervals[RETRACE_WINDOW + 4];
    u32 messages = 0;
    drain(&retrace_queue);
    u32 start = host_retraces();
    u32 last = guest_get_count();
    while (host_retraces() - start < RETRACE_WINDOW) {
        guest_receive_message(&retrace_queue, NULL, BLOCK);
        if (messages < RETRACE_WINDOW + 4) {
            intervals[messages] = elapsed_us(last);
        }
        last = guest_get_count();
        messages++;
    }
    u32 n = messages < RETRACE_WINDOW + 4 ? messages : RETRACE_WINDOW + 4;
    for (u32 i = 1; i < n; i++) {
        for (u32 j = i; j > 0 && intervals[j - 1] > intervals[j]; j--) {
            u32 t = intervals[j];
            intervals[j] = intervals[j - 1];
            intervals[j - 1] = t;
        }
    }
    *median_us = n ? intervals[n / 2] : 0;
    return messages;
}

void scene_retrace(void) {
    guest_vi_set_mode(&mode);
    guest_vi_set_special_features(0x42); /* gamma off, dither filter on */
    guest_vi_black(0);
    guest_vi_swap_buffer(FRAMEBUFFER_A);
    CHECK(guest_vi_get_next_framebuffer() == FRAMEBUFFER_A);

    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 1);
    u32 every_frame_us = 0;
    u32 every_frame = messages_per_window(&every_frame_us);
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_A);

    /* A swap shows in the next entry at once and in the current one only after a retrace. */
    guest_vi_swap_buffer(FRAMEBUFFER_B);
    CHECK(guest_vi_get_next_framebuffer() == FRAMEBUFFER_B);
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_A);

    guest_vi_set_event(&retrace_queue, MSG_RETRACE, 2);
    u32 every_second_us = 0;
    u32 every_second = messages_per_window(&every_second_us);
    CHECK(guest_vi_get_current_framebuffer() == FRAMEBUFFER_B);

    /* One message a retrace, then one every second retrace. The ranges leave room for a retrace at each
     * end of the window and for the messages a game running far behind has not taken yet. */
    CHECK(every_frame >= RETRACE_WINDOW - 8 && every_frame <= RETRACE_WINDOW + 2);
    CHECK(every_second >= RETRACE_WINDOW / 2 - 6 && every_second <= RETRACE_WINDOW / 2 + 2);
    scene_value(every_frame);
    scene_value(every_second);
    scene_value(every_frame_us);
    scene_value(every_second_us);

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
