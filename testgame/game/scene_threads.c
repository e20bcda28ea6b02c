/* Threads, priorities, message queues and preemption.
 *
 * The main thread runs at priority 10. Helpers append a letter to a shared log when they run, so the
 * order of the letters is the order the scheduler gave the turn. Logs are reported as packed words.
 */
#include "game.h"

static char order_log[16];
static u32 order_len;

static void log_letter(char c) {
    if (order_len < sizeof(order_log)) {
        order_log[order_len++] = c;
    }
}

static void log_reset(void) {
    order_len = 0;
    fill_bytes(order_log, 0, sizeof(order_log));
}

static int log_is(const char* expected) {
    u32 i = 0;
    for (; expected[i]; i++) {
        if (i >= order_len || order_log[i] != expected[i]) {
            return 0;
        }
    }
    return i == order_len;
}

/* The log's first four letters as one word, for the report. */
static u32 log_word(void) {
    return ((u32)(u8)order_log[0] << 24) | ((u32)(u8)order_log[1] << 16) | ((u32)(u8)order_log[2] << 8) |
           (u8)order_log[3];
}

static Thread* helpers[4];
static MesgQueue wake_queue;
static u32 wake_slots[4];

static void letter_entry(void* arg) {
    log_letter((char)(u32)arg);
}

static void letter_then_wake_entry(void* arg) {
    log_letter((char)(u32)arg);
    guest_send_message(&wake_queue, (u32)arg, BLOCK);
}

static MesgQueue never_queue;
static u32 never_slots[1];

static void wait_for_ever_entry(void* arg) {
    log_letter((char)(u32)arg);
    guest_receive_message(&never_queue, NULL, BLOCK);
    log_letter('!'); /* never runs: the thread is destroyed while it waits */
}

void scene_threads(void) {
    guest_create_message_queue(&wake_queue, wake_slots, 4);
    guest_create_message_queue(&never_queue, never_slots, 1);

    /* A higher priority runs at once; an equal one waits until the main thread gives way. */
    log_reset();
    helpers[0] = start_helper(20, letter_entry, (void*)'H', 20);
    log_letter('m');
    helpers[1] = start_helper(21, letter_entry, (void*)'E', PRIORITY_MAIN);
    log_letter('m');
    guest_set_thread_priority(NULL, 5); /* below the waiting helper: it takes the turn now */
    log_letter('m');
    guest_set_thread_priority(NULL, PRIORITY_MAIN);
    CHECK(log_is("HmmEm"));
    scene_value(log_word());

    /* Two ready threads of equal priority: the later one runs first. */
    log_reset();
    helpers[0] = start_helper(22, letter_then_wake_entry, (void*)'A', 8);
    helpers[1] = start_helper(23, letter_then_wake_entry, (void*)'B', 8);
    guest_receive_message(&wake_queue, NULL, BLOCK);
    guest_receive_message(&wake_queue, NULL, BLOCK);
    CHECK(log_is("BA"));
    scene_value(log_word());

    /* Priorities and ids. */
    CHECK(guest_get_thread_priority(NULL) == PRIORITY_MAIN);
    CHECK(guest_get_thread_id(NULL) == ID_MAIN);
    CHECK(guest_get_thread_id(helpers[1]) == 23);
    scene_value((u32)guest_get_thread_id(NULL));

    /* Stopping another thread changes nothing; destroying a waiting thread takes it off the queue. */
    log_reset();
    helpers[2] = start_helper(24, wait_for_ever_entry, (void*)'W', 12);
    CHECK(never_queue.receivers == helpers[2]);
    guest_stop_thread(helpers[2]);
    CHECK(never_queue.receivers == helpers[2]);
    guest_destroy_thread(helpers[2]);
    CHECK(never_queue.receivers == NULL);
    guest_send_message(&never_queue, 1, NOBLOCK);
    guest_receive_message(&never_queue, NULL, NOBLOCK);
    CHECK(log_is("W"));
    scene_value((u32)never_queue.count);
    let_helpers_run(); /* the first of the equal-priority pair still waits to finish */
}

/* ---- message queues ---- */

static MesgQueue q4;
static u32 q4_slots[4];
static MesgQueue q1;
static u32 q1_slots[1];
static u32 received_by_helper;

static void blocking_sender_entry(void* arg) {
    log_letter('S');
    guest_send_message(&q1, (u32)arg, BLOCK); /* q1 is full: waits for room */
    log_letter('s');
}

static void blocking_receiver_entry(void* arg) {
    (void)arg;
    log_letter('R');
    guest_receive_message(&q4, &received_by_helper, BLOCK); /* q4 is empty: waits for a message */
    log_letter('r');
}

void scene_mesgq(void) {
    u32 m = 0;
    guest_create_message_queue(&q4, q4_slots, 4);
    CHECK(q4.count == 0 && q4.first == 0 && q4.capacity == 4 && q4.slots == q4_slots);

    /* Non-blocking calls on an empty and on a full queue. */
    CHECK(guest_receive_message(&q4, &m, NOBLOCK) == -1);
    CHECK(guest_jam_message(&q4, 30, NOBLOCK) == 0); /* empty ring, first 0: goes to the last slot */
    CHECK(q4.first == 3 && q4_slots[3] == 30);
    CHECK(guest_send_message(&q4, 10, NOBLOCK) == 0);
    CHECK(guest_send_message(&q4, 20, NOBLOCK) == 0);
    CHECK(guest_send_message(&q4, 40, NOBLOCK) == 0);
    CHECK(guest_send_message(&q4, 50, NOBLOCK) == -1);
    CHECK(q4.count == 4);
    u32 seen = 0;
    for (int i = 0; i < 3; i++) {
        CHECK(guest_receive_message(&q4, &m, NOBLOCK) == 0);
        seen = seen * 100 + m;
        scene_value(m);
    }
    CHECK(seen == 301020);
    CHECK(guest_receive_message(&q4, NULL, NOBLOCK) == 0); /* consumes 40 without storing it */
    CHECK(q4.count == 0);

    /* Blocking on a full queue: the sender waits in the senders list until the main thread takes. */
    log_reset();
    guest_create_message_queue(&q1, q1_slots, 1);
    guest_send_message(&q1, 1, BLOCK);
    helpers[0] = start_helper(30, blocking_sender_entry, (void*)2, 12);
    CHECK(q1.senders == helpers[0]);
    log_letter('m');
    CHECK(guest_receive_message(&q1, &m, BLOCK) == 0 && m == 1); /* frees room: the sender runs now */
    log_letter('m');
    CHECK(guest_receive_message(&q1, &m, BLOCK) == 0 && m == 2);
    CHECK(log_is("Smsm"));
    scene_value(log_word());

    /* Blocking on an empty queue: the receiver waits until the main thread sends. */
    log_reset();
    received_by_helper = 0;
    helpers[1] = start_helper(31, blocking_receiver_entry, NULL, 12);
    CHECK(q4.receivers == helpers[1]);
    log_letter('m');
    guest_send_message(&q4, 77, BLOCK);
    log_letter('m');
    CHECK(received_by_helper == 77);
    CHECK(log_is("Rmrm"));
    scene_value(log_word());
    let_helpers_run();
}

/* ---- preemption ---- */

static MesgQueue alarm_queue;
static u32 alarm_slots[2];
static Timer alarm_timer;
static volatile u32 alarm_seen;
static volatile u32 alarm_seen_at;

static void alarm_entry(void* arg) {
    (void)arg;
    for (;;) {
        guest_receive_message(&alarm_queue, NULL, BLOCK);
        alarm_seen = 1;
        alarm_seen_at = guest_get_count();
    }
}

/* Busy-waits up to ms milliseconds for the alarm thread, the way a game polls a flag an interrupt sets.
 * Answers whether the alarm ran during the wait. */
static u32 spin_for_alarm(u32 ms) {
    u32 start = guest_get_count();
    while (!alarm_seen && guest_get_count() - start < ms * COUNTS_PER_MS) {
    }
    return alarm_seen;
}

/* Where the alarm must come, the waits end when it has: a loaded host may run its timer late, and only
 * the waits that show that it does not come are spent whole. */
#define ALARM_PATIENCE_MS 3000

/* Blocks in 1 ms steps until the alarm thread has run (or the patience is spent). */
static void block_for_alarm(void) {
    for (u32 waited = 0; !alarm_seen && waited < ALARM_PATIENCE_MS; waited++) {
        sleep_ms(1);
    }
}

void scene_preempt(void) {
    u32 expect = (config_bits() & TG_CONFIG_PREEMPTION) ? 1 : 0;
    guest_create_message_queue(&alarm_queue, alarm_slots, 2);
    helpers[3] = start_helper(40, alarm_entry, NULL, 15); /* runs now and waits for the alarm */

    /* Interrupts enabled: with preemption the timer's message reaches the higher-priority thread while
     * the main thread spins; without it, only when the main thread blocks. */
    alarm_seen = 0;
    guest_set_timer(&alarm_timer, 5 * COUNTS_PER_MS, 0, &alarm_queue, 1);
    u32 seen = spin_for_alarm(expect ? ALARM_PATIENCE_MS : 300);
    CHECK(seen == expect);
    scene_value(seen);
    block_for_alarm(); /* the alarm runs now if it has not yet */
    CHECK(alarm_seen == 1);

    /* Interrupts disabled: no switch during the spin in either mode. Restoring them lets a deferred
     * alarm in at once with preemption on. */
    alarm_seen = 0;
    u32 saved = guest_disable_interrupts();
    guest_set_timer(&alarm_timer, 5 * COUNTS_PER_MS, 0, &alarm_queue, 2);
    seen = spin_for_alarm(100); /* long past the alarm, even on a loaded host */
    CHECK(seen == 0);
    scene_value(seen);
    guest_restore_interrupts(saved);
    /* With preemption the deferred alarm comes at once (or, when the host's timer was that late, while
     * the main thread spins on); without it, not before the main thread blocks. */
    u32 after_restore = expect ? spin_for_alarm(ALARM_PATIENCE_MS) : alarm_seen;
    CHECK(after_restore == expect);
    scene_value(after_restore);
    block_for_alarm();
    CHECK(alarm_seen == 1);
    scene_value(saved);
    guest_destroy_thread(helpers[3]);
}
