/*
 * Keeps message rings in guest memory and parks guest threads on them while a ring is full or
 * empty. Sends from outside the game threads and interrupt messages go into g_external first;
 * deliver_messages moves them into the rings when a game-side send, receive or idle wait asks for
 * it. Records whose interrupt is masked stay in g_deferred for a later delivery. A store wakes one
 * waiting receiver and a take one waiting sender, and the send and receive calls then run
 * check_run_queue.
 */
#include "guestos/message_queue.h"

#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>

#include "guestos/interrupts.h"
#include "guestos/report.h"
#include "guestos/thread_queue.h"
#include "guestos/threads.h"
#include "guestos/yield.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {

moodycamel::BlockingConcurrentQueue<QueuedMessage> g_external{192};
std::vector<QueuedMessage> g_deferred; // game side only

// Caches nothing: each access reads guest memory again, so the values are current after a thread
// was parked and other threads changed the queue.
struct QueueView {
    uint8_t* rdram;
    uint32_t queue;

    uint32_t word(uint32_t offset) const {
        return recomp::load_u32(rdram, recomp::sign_extend32(queue + offset));
    }
    void set(uint32_t offset, uint32_t value) const {
        recomp::store_u32(rdram, recomp::sign_extend32(queue + offset), value);
    }
    int32_t count() const { return static_cast<int32_t>(word(kQueueCount)); }
    int32_t capacity() const { return static_cast<int32_t>(word(kQueueCapacity)); }
    int32_t first() const { return static_cast<int32_t>(word(kQueueFirst)); }
    bool full() const { return count() >= capacity(); }
};

// A record with no room at all can never take a message; it must not reach the modulo below.
bool usable(const QueueView& q) {
    if (q.capacity() > 0) {
        return true;
    }
    char text[112];
    std::snprintf(text, sizeof text, "Message queue 0x%08X has capacity %d; the message is not stored",
                  q.queue, q.capacity());
    detail::report(text);
    return false;
}

// Brings an index into 0 to capacity - 1, also a negative one, whose C++ remainder would be
// negative: wrap(-1, 8) is 7. The 64-bit index keeps sums of two guest words from overflowing.
int32_t wrap(int64_t index, int32_t capacity) {
    int64_t r = index % capacity;
    return static_cast<int32_t>(r < 0 ? r + capacity : r);
}

// Steps 3 to 5 of a store: the queue has room and a positive capacity.
void store_into(const QueueView& q, uint32_t message, bool jam) {
    int32_t capacity = q.capacity();
    int32_t slot;
    // A jam moves the first slot back by one, so its message is the next one taken: with capacity
    // 8 and first 0 it lands in slot 7. A plain send goes behind the last message: first 6 and
    // count 3 give slot 1.
    if (jam) {
        slot = wrap(int64_t{capacity} + q.first() - 1, capacity);
        q.set(kQueueFirst, static_cast<uint32_t>(slot));
    } else {
        slot = wrap(int64_t{q.count()} + q.first(), capacity);
    }
    recomp::store_u32(q.rdram, recomp::sign_extend32(q.word(kQueueSlots) + 4u * static_cast<uint32_t>(slot)),
                      message);
    q.set(kQueueCount, static_cast<uint32_t>(q.count() + 1));
    if (!thread_queue_empty(q.rdram, q.queue + kQueueReceivers)) {
        make_runnable(q.rdram, thread_queue_pop(q.rdram, q.queue + kQueueReceivers));
    }
}

void post(const QueuedMessage& record) {
    g_external.enqueue(record);
}

// Blocking on a queue needs a guest thread to park; elsewhere the call answers at once.
bool can_block() {
    if (current_guest_thread() != 0) {
        return true;
    }
    detail::report("A blocking message-queue call on a thread that runs no guest thread does not block");
    return false;
}

int32_t send_or_jam(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flags, bool jam) {
    if (!on_game_thread()) {
        // Here the result is 0 whatever becomes of the message. `flags` has no effect, and since
        // the record does not ask for a requeue, it is dropped if the queue is full at delivery.
        post(QueuedMessage{queue, message, jam, false, 0});
        bump_yield_generation();
        return 0;
    }
    throw_if_shutting_down();
    // Waiting external messages are delivered before this one is stored, so they count when the
    // queue is tested for room.
    if (process_pending_events(rdram)) {
        bump_yield_generation();
    }
    bool stored = mesg_queue_put(rdram, queue, message, jam, flags == kBlock);
    check_run_queue(rdram);
    return stored ? 0 : -1;
}

// Delivery works on this finished list and not on g_external itself, so a record put back for a
// full queue waits for a later round instead of being retried endlessly in the same one.
std::vector<QueuedMessage> take_available() {
    std::vector<QueuedMessage> records;
    QueuedMessage record;
    while (g_external.try_dequeue(record)) {
        records.push_back(record);
    }
    return records;
}

} // namespace

bool mesg_queue_put(uint8_t* rdram, uint32_t queue, uint32_t message, bool jam, bool block) {
    QueueView q{rdram, queue};
    if (!usable(q)) {
        return false;
    }
    if (q.full()) {
        if (!block || !can_block()) {
            return false;
        }
        // The test is repeated after each wake-up, because another thread may have filled the free
        // slot before this one ran. The thread then joins the senders again.
        while (q.full()) {
            thread_queue_insert(rdram, queue + kQueueSenders, current_guest_thread());
            stop_self(rdram);
        }
    }
    store_into(q, message, jam);
    return true;
}

bool mesg_queue_take(uint8_t* rdram, uint32_t queue, uint32_t message_address, bool block) {
    QueueView q{rdram, queue};
    if (q.count() <= 0) {
        if (!block || !can_block()) {
            return false;
        }
        // As with senders, a woken receiver may find that another thread took the message first,
        // and then parks again.
        while (q.count() <= 0) {
            thread_queue_insert(rdram, queue + kQueueReceivers, current_guest_thread());
            stop_self(rdram);
        }
    }
    // The capacity is the divisor in the wraps below, so zero must stop here.
    if (!usable(q)) {
        return false;
    }
    int32_t first = wrap(q.first(), q.capacity());
    // With address 0 the message is still removed from the queue, but its value is not stored.
    if (message_address != 0) {
        uint32_t value =
            recomp::load_u32(rdram, recomp::sign_extend32(q.word(kQueueSlots) + 4u * uint32_t(first)));
        recomp::store_u32(rdram, recomp::sign_extend32(message_address), value);
    }
    q.set(kQueueFirst, static_cast<uint32_t>(wrap(int64_t{first} + 1, q.capacity())));
    q.set(kQueueCount, static_cast<uint32_t>(q.count() - 1));
    if (!thread_queue_empty(rdram, queue + kQueueSenders)) {
        make_runnable(rdram, thread_queue_pop(rdram, queue + kQueueSenders));
    }
    return true;
}

int32_t send_msg(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flags) {
    return send_or_jam(rdram, queue, message, flags, false);
}

int32_t jam_msg(uint8_t* rdram, uint32_t queue, uint32_t message, uint32_t flags) {
    return send_or_jam(rdram, queue, message, flags, true);
}

// Unlike send_or_jam it has no path for other threads. It touches g_deferred and the ring
// directly, so it belongs on the game side.
int32_t recv_msg(uint8_t* rdram, uint32_t queue, uint32_t message_address, uint32_t flags) {
    throw_if_shutting_down();
    // Delivering first lets a message that already waits in g_external satisfy this call, instead
    // of a block or a -1.
    if (process_pending_events(rdram)) {
        bump_yield_generation();
    }
    bool taken = mesg_queue_take(rdram, queue, message_address, flags == kBlock);
    check_run_queue(rdram);
    return taken ? 0 : -1;
}

void enqueue_external_message(uint32_t queue, uint32_t message, bool jam, bool requeue_if_full,
                              uint8_t interrupt_kind) {
    post(QueuedMessage{queue, message, jam, requeue_if_full, interrupt_kind});
    bump_yield_generation();
}

// True means that records went back for a full queue, not that something was delivered. With a
// null rdram the records stay queued.
bool process_pending_events(uint8_t* rdram) {
    if (rdram == nullptr) {
        return false;
    }
    return deliver_messages(rdram, take_available()).put_back;
}

DeliveryResult deliver_messages(uint8_t* rdram, const std::vector<QueuedMessage>& records) {
    DeliveryResult result;
    if (records.empty() && g_deferred.empty()) {
        return result;
    }
    bool preemption = is_preemption_enabled();
    const uint32_t* status = current_status_pointer();
    // Deferred records are older than the new ones and so are tried first. The clear is needed
    // because a moved-from vector has no specified content.
    std::vector<QueuedMessage> work = std::move(g_deferred);
    g_deferred.clear();
    work.insert(work.end(), records.begin(), records.end());
    std::vector<QueuedMessage> deferred;
    std::vector<QueuedMessage> put_back;
    for (const QueuedMessage& record : work) {
        // Without preemption the interrupt state is not consulted, and records deferred earlier
        // are delivered as well.
        if (preemption && !is_interrupt_enabled(status, record.interrupt_kind)) {
            deferred.push_back(record);
            continue;
        }
        if (record.queue == 0) {
            continue;
        }
        QueueView q{rdram, record.queue};
        if (!usable(q)) {
            continue; // dropped: such a queue would put the record back for ever
        }
        if (!q.full()) {
            store_into(q, record.message, record.jam);
            // A full queue drops the record unless it asks for a requeue.
            result.delivered = true;
        } else if (record.requeue_if_full) {
            put_back.push_back(record);
        }
    }
    g_deferred = std::move(deferred);
    // Records put back may be overtaken by ones that other threads post meanwhile, so their order
    // is not kept across a full queue.
    for (const QueuedMessage& record : put_back) {
        post(record);
    }
    result.put_back = !put_back.empty();
    return result;
}

// The idle wait blocks on g_external alone, so a deferred record cannot end it. Posting the
// records again makes them wake it and has their interrupts tested anew.
void requeue_deferred_messages() {
    if (g_deferred.empty()) {
        return;
    }
    for (const QueuedMessage& record : g_deferred) {
        post(record);
    }
    g_deferred.clear();
    bump_yield_generation();
}

void idle_wait_for_messages(uint8_t* rdram) {
    // Waits in slices so that a shutdown reaches a parked idle thread.
    auto wait_one = [&](QueuedMessage& record) {
        while (!g_external.wait_dequeue_timed(record, std::chrono::milliseconds(10))) {
            throw_if_shutting_down();
        }
    };
    if (is_preemption_enabled()) {
        for (;;) {
            // Records already at hand, deferred ones included, are tried before the thread blocks,
            // so it does not sleep on a message it could deliver.
            DeliveryResult r = deliver_messages(rdram, take_available());
            if (r.put_back) {
                bump_yield_generation();
                return;
            }
            if (r.delivered) {
                return;
            }
            QueuedMessage first;
            wait_one(first);
            std::vector<QueuedMessage> records{first};
            // Whatever arrived with the first record joins its batch. If all of it is masked or
            // dropped, the loop waits again, since no guest thread can have been woken.
            std::vector<QueuedMessage> more = take_available();
            records.insert(records.end(), more.begin(), more.end());
            r = deliver_messages(rdram, records);
            if (r.put_back) {
                bump_yield_generation();
            }
            if (r.delivered || r.put_back) {
                return;
            }
        }
    }
    // Without preemption one call handles one record and returns even if it was dropped. Further
    // records wait for the next call.
    QueuedMessage record;
    wait_one(record);
    if (record.queue == 0) {
        return;
    }
    QueueView q{rdram, record.queue};
    if (!usable(q)) {
        return;
    }
    if (!q.full()) {
        store_into(q, record.message, record.jam);
    } else if (record.requeue_if_full) {
        post(record);
        bump_yield_generation();
    }
}

// g_deferred has no lock, so no game thread may be using the queues during a reset.
void reset_message_state() {
    QueuedMessage record;
    while (g_external.try_dequeue(record)) {
    }
    g_deferred.clear();
}

size_t deferred_message_count() {
    return g_deferred.size();
}

} // namespace guestos
