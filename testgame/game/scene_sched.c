/* The scheduler scene: the game's scheduler queue routine at the real game's address posts events to a
 * scheduler thread of the test game, and for event 3 waits for the scheduler's acknowledgement. With the
 * game layer its host replacement posts them instead, keeping the game's busy word at 30 while it waits.
 *
 * Values, in order:
 *   0 the events the scheduler received, one hexadecimal digit each, first event highest
 *   1 the acknowledgements it sent
 *   2 the busy word the scheduler saw while it acknowledged
 *   3 the busy word after the post
 */
#include "game.h"

#define SCHED_QUEUE ((MesgQueue*)0x800783D0u)
#define SCHED_ACK_QUEUE ((MesgQueue*)0x80078438u)
#define SCHED_BUSY (*(volatile u32*)0x80078F0Cu)

#define EVENT_ACK 3u
#define EVENT_STOP 0xFu
#define PRIORITY_SCHEDULER 20
#define ID_SCHEDULER 0x30

static u32 sched_slots[4];
static u32 ack_slots[1];
static u32 events_seen;
static u32 acks_sent;
static u32 busy_seen;

static void scheduler_entry(void* arg) {
    (void)arg;
    for (;;) {
        u32 event = 0;
        guest_receive_message(SCHED_QUEUE, &event, BLOCK);
        events_seen = (events_seen << 4) | (event & 0xFu);
        if (event == EVENT_ACK) {
            busy_seen = SCHED_BUSY;
            acks_sent++;
            guest_send_message(SCHED_ACK_QUEUE, EVENT_ACK, BLOCK);
        }
        if (event == EVENT_STOP) {
            return;
        }
    }
}

/* The game's post of a scheduler event; the scheduler acknowledges event 3. */
FIXED_ROUTINE(80013D10) void sched_post_event(s32 event) {
    guest_send_message(SCHED_QUEUE, (u32)event, BLOCK);
    if (event == (s32)EVENT_ACK) {
        guest_receive_message(SCHED_ACK_QUEUE, NULL, BLOCK);
    }
}

void scene_sched(void) {
    guest_create_message_queue(SCHED_QUEUE, sched_slots, 4);
    guest_create_message_queue(SCHED_ACK_QUEUE, ack_slots, 1);
    SCHED_BUSY = 0;
    start_helper(ID_SCHEDULER, scheduler_entry, NULL, PRIORITY_SCHEDULER);
    sched_post_event(1);
    sched_post_event((s32)EVENT_ACK);
    const u32 busy_after = SCHED_BUSY;
    sched_post_event((s32)EVENT_STOP);
    let_helpers_run();
    scene_value(events_seen);
    scene_value(acks_sent);
    scene_value(busy_seen);
    scene_value(busy_after);
    CHECK(events_seen == (0x100u | (EVENT_ACK << 4) | EVENT_STOP) && acks_sent == 1 && busy_after == 0);
    CHECK((config_bits() & TG_CONFIG_GAME_LAYER) ? busy_seen == 30 : busy_seen == 0);
}
