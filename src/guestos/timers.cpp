/*
 * Splits timer state in two: a mutex-guarded map says which arming of a timer is current, and a
 * sorted set, local to the timer thread, says what is due next. A caller updates the map first and
 * then queues an action. The thread applies actions to its set, sleeps until the front deadline or
 * the next action, and consults the map again under the lock at expiry.
 */
#include "guestos/timers.h"

#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>

#include "guestos/clock.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/threads.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {

struct ArmedTimer {
    uint64_t deadline; // counts
    uint32_t timer;
    uint64_t interval;
    uint32_t queue;
    uint32_t message;
    uint64_t arm_id;

    // Timers due at the same count are told apart by address, so the set keeps both.
    bool operator<(const ArmedTimer& other) const {
        return deadline != other.deadline ? deadline < other.deadline : timer < other.timer;
    }
};

enum class ActionKind : uint8_t { Add, Remove, Stop };

struct TimerAction {
    ActionKind kind;
    ArmedTimer armed;
};

moodycamel::BlockingConcurrentQueue<TimerAction> g_actions{192};

// Current arming of every timer record; a timer fires only while its arm id is the current one.
std::mutex g_arm_mutex;
std::unordered_map<uint32_t, uint64_t> g_arm_ids;
// Not reset when the thread stops, so a later run does not reissue an id.
uint64_t g_next_arm_id = 1;

std::thread g_thread;
std::atomic<bool> g_running{false};

uint64_t saturating_add(uint64_t a, uint64_t b) {
    return a > std::numeric_limits<uint64_t>::max() - b ? std::numeric_limits<uint64_t>::max() : a + b;
}

void store_u64_host(uint8_t* rdram, uint32_t address, uint64_t value) {
    std::memcpy(recomp::host_pointer(rdram, recomp::sign_extend32(address)), &value, sizeof value);
}

// Locks g_arm_mutex itself, so it must not be called with that mutex held; fire does its own
// lookup for that reason.
bool is_current(uint32_t timer, uint64_t arm_id) {
    std::lock_guard lock(g_arm_mutex);
    auto it = g_arm_ids.find(timer);
    return it != g_arm_ids.end() && it->second == arm_id;
}

// Applies one action; false for the stop request. Actions of different guest threads may arrive out of
// order, so both kinds consult the current arming instead of trusting their position in the queue.
bool apply_action(std::set<ArmedTimer>& set, const TimerAction& action) {
    uint32_t timer = action.armed.timer;
    switch (action.kind) {
    case ActionKind::Add:
        // If armings 5 and 6 of one timer arrive as 6, 5, the late 5 is no longer current and is
        // dropped.
        if (is_current(timer, action.armed.arm_id)) {
            // The earlier arming usually has another deadline, so an insert alone would leave both
            // entries in the set.
            std::erase_if(set, [timer](const ArmedTimer& t) { return t.timer == timer; });
            set.insert(action.armed);
        }
        return true;
    case ActionKind::Remove:
        std::erase_if(
            set, [timer](const ArmedTimer& t) { return t.timer == timer && !is_current(timer, t.arm_id); });
        return true;
    case ActionKind::Stop:
        return false;
    }
    return true;
}

// Expects the entry to be out of the set already. The lock is held until the message is posted, so
// a concurrent stop_timer waits for it instead of returning in between.
void fire(uint8_t* rdram, std::set<ArmedTimer>& set, ArmedTimer armed) {
    std::lock_guard lock(g_arm_mutex);
    auto it = g_arm_ids.find(armed.timer);
    if (it == g_arm_ids.end() || it->second != armed.arm_id) {
        return; // stopped or re-armed since this entry was captured
    }
    enqueue_external_message(armed.queue, armed.message, false, true,
                             static_cast<uint8_t>(InterruptKind::Timer));
    if (armed.interval == 0) {
        g_arm_ids.erase(it);
        return;
    }
    // The next period counts from now, not from the old deadline: with interval 1000, a timer due
    // at 5000 but fired at 5200 is next due at 6200.
    armed.deadline = saturating_add(armed.interval, get_count());
    store_u64_host(rdram, armed.timer + kTimerDeadline, armed.deadline);
    set.insert(armed);
}

void timer_thread_body(uint8_t* rdram) {
    name_host_thread("Timer Thread");
    set_native_priority_level(3);
    std::set<ArmedTimer> set;
    constexpr int64_t kMaxWaitNs = 10'000'000;
    for (;;) {
        TimerAction action;
        if (set.empty()) {
            g_actions.wait_dequeue(action);
            if (!apply_action(set, action)) {
                return;
            }
            continue;
        }
        ArmedTimer first = *set.begin();
        int64_t remaining = ns_from_counts(first.deadline) - time_since_start_ns();
        if (remaining <= 0) {
            set.erase(set.begin());
            fire(rdram, set, first);
            continue;
        }
        // Round the wait up: a timer must never fire before its deadline.
        int64_t wait_us = (std::min(remaining, kMaxWaitNs) + 999) / 1000;
        // Whether an action came or the wait ran out, the loop looks at the front again, since an
        // Add may have brought an earlier deadline.
        if (g_actions.wait_dequeue_timed(action, wait_us) && !apply_action(set, action)) {
            return;
        }
    }
}

} // namespace

uint32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                   uint32_t message) {
    uint64_t now = get_count();
    // A countdown of 0 means the first expiry comes after one interval: at count 2000 with
    // interval 500 the deadline is 2500.
    ArmedTimer armed{
        saturating_add(countdown != 0 ? countdown : interval, now), timer, interval, queue, message, 0};
    store_u64_host(rdram, timer + kTimerInterval, interval);
    store_u64_host(rdram, timer + kTimerDeadline, armed.deadline);
    recomp::store_u32(rdram, recomp::sign_extend32(timer + kTimerQueue), queue);
    recomp::store_u32(rdram, recomp::sign_extend32(timer + kTimerMessage), message);
    {
        std::lock_guard lock(g_arm_mutex);
        // The id must be current before the Add is queued, or the thread could take the action for
        // a stale one and drop it.
        armed.arm_id = g_next_arm_id++;
        g_arm_ids[timer] = armed.arm_id;
    }
    g_actions.enqueue(TimerAction{ActionKind::Add, armed});
    return 0;
}

uint32_t stop_timer(uint32_t timer) {
    {
        std::lock_guard lock(g_arm_mutex);
        g_arm_ids.erase(timer);
    }
    g_actions.enqueue(TimerAction{ActionKind::Remove, ArmedTimer{0, timer, 0, 0, 0, 0}});
    return 0;
}

void start_timer_thread(uint8_t* rdram) {
    if (g_running.exchange(true)) {
        return;
    }
    g_thread = std::thread(timer_thread_body, rdram);
}

void stop_timer_thread() {
    if (!g_running.load()) {
        return;
    }
    g_actions.enqueue(TimerAction{ActionKind::Stop, {}});
    g_thread.join();
    // Cleared only after the join: a start before that would assign to a joinable std::thread,
    // which terminates the process.
    g_running.store(false);
    TimerAction stale;
    while (g_actions.try_dequeue(stale)) {
    }
    std::lock_guard lock(g_arm_mutex);
    g_arm_ids.clear();
}

bool timer_thread_running() {
    return g_running.load();
}

} // namespace guestos
