// Figures of the console services, each beside a reference measured in the same run:
//   1. guest-thread turn hand-over round trip vs a bare semaphore ping-pong between two threads;
//   2. `yield_pending` per call vs an empty loop;
//   3. external message post -> delivery to a blocked guest thread (through the idle thread);
//   4. video-interface period and lateness over N seconds;
//   5. timer firing vs deadline (a timer must never fire early).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "guestos/clock.h"
#include "guestos/events.h"
#include "guestos/message_queue.h"
#include "guestos/run_state.h"
#include "guestos/thread_queue.h"
#include "guestos/threads.h"
#include "guestos/timers.h"
#include "guestos/video_interface.h"
#include "guestos/yield.h"
#include "runtime/console_memory.h"
#include "runtime/function_map.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t now_ns() {
    return guestos::monotonic_now_ns();
}

// Takes the vector by value, so sorting leaves the caller's samples in their order. An even count
// gives the upper of the two middle values, not their mean: {1, 2, 3, 4} gives 3. No samples gives
// 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0
                     : v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

constexpr int kRounds = 8;   // the two hand-over measurements alternate, so load shifts hit both alike
constexpr int kBatches = 40; // per round
// One sample is the mean of 500 round trips, so the two clock reads around a batch hardly weigh on
// it. A round is 40 * 500 = 20000 round trips a side, and eight rounds leave 320 samples for each
// median.
constexpr int kPerBatch = 500;

// --- 1. Turn hand-over ------------------------------------------------------------------------------
constexpr uint32_t kThreadA = 0x80100000, kThreadB = 0x80100200, kThreadR = 0x80100400,
                   kThreadIdle = 0x80100600;
constexpr uint32_t kEntryA = 0x80001000, kEntryB = 0x80001100, kEntryR = 0x80001200, kEntryIdle = 0x80001300;

// Filled by guest thread A alone; the main thread reads it once `g_done` is set and the guest
// threads are shut down.
std::vector<double> g_batch_ns;
std::atomic<bool> g_done{false};
// The main thread raises this to the number of the round A may run, and A answers with the same
// number in `g_round_done`. Rounds count from 1, so the initial 0 holds A back.
std::atomic<int> g_round_go{0};
std::atomic<int> g_round_done{0};

void entry_a(uint8_t* rdram, GuestCpuContext*) {
    for (int round = 1; round <= kRounds; ++round) {
        // Waiting here yields the host thread but keeps the guest turn, so no hand-over runs while
        // the bare semaphores are being measured.
        while (g_round_go.load() < round) {
            std::this_thread::yield();
        }
        for (int b = 0; b < kBatches; ++b) {
            int64_t start = now_ns();
            for (int i = 0; i < kPerBatch; ++i) {
                // One call is a whole round trip: it comes back when `entry_b` has handed the turn
                // to A again.
                guestos::hand_turn_to(rdram, kThreadB);
            }
            g_batch_ns.push_back(static_cast<double>(now_ns() - start) / kPerBatch);
        }
        g_round_done = round;
    }
    // Must be set before the last hand-over. B looks at the flag when it gets the turn, and with
    // the flag still clear it would hand the turn straight back instead of parking.
    g_done = true;
    guestos::hand_turn_to(rdram, kThreadB); // B parks; both wait for the shutdown
}

void entry_b(uint8_t* rdram, GuestCpuContext*) {
    for (;;) {
        if (g_done) {
            guestos::wait_for_turn(rdram, guestos::thread_context(rdram, kThreadB));
        }
        guestos::hand_turn_to(rdram, kThreadA);
    }
}

void wait_done() {
    while (!g_done) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The reference: the same signal-and-wait exchange with no scheduler around it, cut into the same
// batches as `entry_a` so that the medians compare like with like. The second semaphore argument
// is how long a wait spins before it sleeps.
void bare_semaphore_round_trip(std::vector<double>& batches) {
    moodycamel::LightweightSemaphore ping{0, 10000}, pong{0, 10000};
    std::thread other([&] {
        // Has to match the 40 * 500 signals sent below: with more turns the join would never
        // return, with fewer the last `pong.wait()` would not.
        for (int i = 0; i < kBatches * kPerBatch; ++i) {
            ping.wait();
            pong.signal();
        }
    });
    for (int b = 0; b < kBatches; ++b) {
        int64_t start = now_ns();
        for (int i = 0; i < kPerBatch; ++i) {
            ping.signal();
            pong.wait();
        }
        batches.push_back(static_cast<double>(now_ns() - start) / kPerBatch);
    }
    other.join();
}

void bench_hand_over(uint8_t* rdram) {
    std::vector<double> bare_batches;
    // The entry addresses hold no guest code; the overrides bind them to host functions, and must
    // be in place before a thread starts there.
    recomp::override_function(kEntryA, entry_a);
    recomp::override_function(kEntryB, entry_b);
    guestos::create_thread(rdram, kThreadA, 1, kEntryA, 0, 0x80300000, 10);
    guestos::create_thread(rdram, kThreadB, 2, kEntryB, 0, 0x80310000, 10);
    // Only A is started. B gets the turn from A's `hand_turn_to`.
    guestos::start_thread(rdram, kThreadA);
    for (int round = 1; round <= kRounds; ++round) {
        bare_semaphore_round_trip(bare_batches);
        g_round_go = round;
        while (g_round_done.load() < round) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    wait_done();
    double bare = median(bare_batches);
    // Both threads are parked, not finished, so they are ended before the scheduler is reset and
    // before their samples are read.
    guestos::shut_down_guest_threads(2000);
    guestos::reset_scheduler();
    double turn = median(g_batch_ns);
    std::printf(
        "turn hand-over round trip: median %.0f ns; bare semaphore ping-pong: median %.0f ns; ratio %.2f "
        "(target <= 2)\n",
        turn, bare, turn / bare);
}

// --- 2. yield_pending ---------------------------------------------------------------------------------
void bench_yield_pending() {
    guestos::set_preemption_enabled(true);
    guestos::check_yield(nullptr, nullptr); // this thread has seen the current generation
    constexpr int64_t kCalls = 200'000'000;
    int64_t hits = 0;
    int64_t start = now_ns();
    for (int64_t i = 0; i < kCalls; ++i) {
        // Summing the results, which are printed later, keeps the calls from being dropped as
        // unused.
        hits += guestos::yield_pending();
        // An empty statement that claims to touch memory: the compiler must read the pending state
        // again on each pass. In the reference loop below it keeps the loop from being removed
        // altogether. The empty loop's time is printed beside the per-call figure, not subtracted
        // from it.
        asm volatile("" ::: "memory");
    }
    double per_call = static_cast<double>(now_ns() - start) / kCalls;
    start = now_ns();
    for (int64_t i = 0; i < kCalls; ++i) {
        asm volatile("" ::: "memory");
    }
    double empty = static_cast<double>(now_ns() - start) / kCalls;
    guestos::set_preemption_enabled(false);
    std::printf("yield_pending: %.2f ns per call (empty loop %.2f ns; pending %lld times) (target <= 2 ns)\n",
                per_call, empty, static_cast<long long>(hits));
}

// --- 3. External message latency ---------------------------------------------------------------------
constexpr uint32_t kQueue = 0x80200000, kOut = 0x80200100;
constexpr int kMessages = 3000;
std::atomic<int64_t> g_posted_at{0};
std::vector<double> g_latency_ns;

// Sets up the queue itself before it first blocks on it: eight slots, with the slot array 0x40
// bytes past the queue's start and below `kOut` at 0x100. The idle thread is created with 0 where
// the receiver has 10, so it runs while the receiver is blocked.
void entry_receiver(uint8_t* rdram, GuestCpuContext*) {
    recomp::store_u32(rdram, recomp::sign_extend32(kQueue + guestos::kQueueCapacity), 8);
    recomp::store_u32(rdram, recomp::sign_extend32(kQueue + guestos::kQueueSlots), kQueue + 0x40);
    guestos::create_thread(rdram, kThreadIdle, 9, kEntryIdle, 0, 0x80330000, 0);
    guestos::start_thread(rdram, kThreadIdle);
    for (int i = 0; i < kMessages; ++i) {
        guestos::recv_msg(rdram, kQueue, kOut, guestos::kBlock);
        g_latency_ns.push_back(static_cast<double>(now_ns() - g_posted_at.load()));
    }
    g_done = true;
    guestos::recv_msg(rdram, kQueue, kOut, guestos::kBlock); // parks for the shutdown
}

void entry_idle(uint8_t* rdram, GuestCpuContext*) {
    guestos::idle_thread_loop(rdram);
}

void bench_message_latency(uint8_t* rdram, bool preemption) {
    // The hand-over benchmark and any earlier run of this one leave the flag set; without the
    // reset `wait_done` would return at once.
    g_done = false;
    g_latency_ns.clear();
    guestos::set_preemption_enabled(preemption);
    recomp::override_function(kEntryR, entry_receiver);
    recomp::override_function(kEntryIdle, entry_idle);
    guestos::create_thread(rdram, kThreadR, 3, kEntryR, 0, 0x80320000, 10);
    guestos::start_thread(rdram, kThreadR);
    // Gives the receiver time to set up its queue and block, so that the first post also finds a
    // waiting thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < kMessages; ++i) {
        size_t before = g_latency_ns.size();
        // Stamped before the post, so the latency includes the cost of posting and the receiver
        // finds this message's time when it wakes.
        g_posted_at = now_ns();
        guestos::enqueue_external_message(kQueue, static_cast<uint32_t>(i), false, true, 5);
        auto deadline = Clock::now() + std::chrono::seconds(1);
        while (g_latency_ns.size() == before && Clock::now() < deadline && !g_done) {
            std::this_thread::yield();
        }
        // Lets the receiver block again before the next post.
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    wait_done();
    guestos::shut_down_guest_threads(2000);
    guestos::reset_scheduler();
    // Clears the message state between the runs with and without preemption, once no guest thread
    // is left to use it.
    guestos::reset_message_state();
    guestos::set_preemption_enabled(false);
    std::printf(
        "external message post -> delivery (preemption %s): median %.1f us, p99 %.1f us (target median <= "
        "50 us)\n",
        preemption ? "on" : "off", median(g_latency_ns) / 1000.0, percentile(g_latency_ns, 0.99) / 1000.0);
}

// --- 4. Retrace pacing --------------------------------------------------------------------------------
std::mutex g_vi_mutex;
std::vector<std::pair<uint64_t, int64_t>> g_retraces; // (total, time since start)

void on_retrace() {
    std::lock_guard lock(g_vi_mutex);
    g_retraces.emplace_back(guestos::retrace_total(), guestos::time_since_start_ns());
}

void bench_retraces(int seconds) {
    guestos::set_event_callbacks({on_retrace, nullptr});
    // Nothing else here consumes the queued actions, so this thread takes and discards them until
    // the exit request.
    std::thread drain([] {
        guestos::Action action;
        while (!guestos::exit_requested()) {
            while (guestos::try_take_action(action)) {
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    std::thread vi(guestos::vi_thread);
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    // Both threads run until this request, so it comes before the joins. The run state is reset
    // only after them, or a thread that had not yet seen the request would keep running.
    recomp::request_exit();
    vi.join();
    drain.join();
    guestos::reset_run_state();
    guestos::set_event_callbacks({});
    std::lock_guard lock(g_vi_mutex);
    // The first entry is skipped and a period needs two more; with two entries `first` and `last`
    // would be the same and the division below would be by zero.
    if (g_retraces.size() < 3) {
        std::printf("retrace pacing: too few retraces\n");
        return;
    }
    // Skip the first retrace (it catches up from the start instant).
    auto first = g_retraces[1];
    auto last = g_retraces.back();
    // Divides by the difference of the retrace totals rather than by the number of entries, so a
    // retrace without an entry does not stretch the period.
    double period_ns =
        static_cast<double>(last.second - first.second) / static_cast<double>(last.first - first.first);
    double ideal = 1e9 / 60.0;
    std::vector<double> lateness;
    for (size_t i = 1; i < g_retraces.size(); ++i) {
        // Retrace k (total k + 1 after it) was due at k / 60 s.
        double due = static_cast<double>(g_retraces[i].first - 1) * ideal;
        // In milliseconds, negative when early. With a total of 61 the retrace was due at 60 / 60
        // s = 1000 ms, so a callback at 1000.4 ms is 0.4 ms late.
        lateness.push_back((static_cast<double>(g_retraces[i].second) - due) / 1e6);
    }
    std::printf(
        "retrace pacing over %d s: %zu retraces, period %.4f ms (ideal %.4f ms, error %.4f %%, target <= "
        "0.05 %%), lateness p50 %.3f ms p99 %.3f ms max %.3f ms (target p99 <= 2 ms)\n",
        seconds, g_retraces.size(), period_ns / 1e6, ideal / 1e6, 100.0 * (period_ns - ideal) / ideal,
        percentile(lateness, 0.5), percentile(lateness, 0.99), percentile(lateness, 1.0));
}

// --- 5. Timer accuracy --------------------------------------------------------------------------------
void bench_timers(uint8_t* rdram) {
    constexpr uint32_t kTimerQueue = 0x80400000, kTimer = 0x80400100;
    constexpr int kTimers = 300;
    recomp::store_u32(rdram, recomp::sign_extend32(kTimerQueue + guestos::kQueueCapacity), 4);
    recomp::store_u32(rdram, recomp::sign_extend32(kTimerQueue + guestos::kQueueSlots), kTimerQueue + 0x40);
    guestos::start_timer_thread(rdram);
    int early = 0;
    std::vector<double> late_us;
    // A fixed seed gives every run the same sequence of countdowns.
    uint32_t seed = 12345;
    for (int i = 0; i < kTimers; ++i) {
        seed = seed * 1103515245 + 12345;
        // 46875 counts are one millisecond. The shift drops the generator's low bits, which repeat
        // quickly. The first seed becomes 3554416254, whose shifted value leaves 290688 after the
        // remainder; adding 4687 gives 295375 counts, about 6.3 ms.
        uint64_t countdown = 46875 / 10 + (seed >> 8) % (46875 * 10); // 0.1 .. 10 ms
        // Read before the timer is set, so `deadline` is no later than the timer's own, and the
        // time spent in `set_timer` counts as lateness.
        uint64_t armed = guestos::get_count();
        guestos::set_timer(rdram, kTimer, countdown, 0, kTimerQueue, static_cast<uint32_t>(i));
        uint64_t deadline = armed + countdown;
        for (;;) {
            // The main thread delivers the timer's message itself by polling, with no sleep that
            // would add to the lateness.
            guestos::process_pending_events(rdram);
            if (recomp::load_u32(rdram, recomp::sign_extend32(kTimerQueue + guestos::kQueueCount)) != 0) {
                break;
            }
        }
        uint64_t fired = guestos::get_count();
        // Empties the queue by hand; otherwise the next timer would seem to have fired at once.
        recomp::store_u32(rdram, recomp::sign_extend32(kTimerQueue + guestos::kQueueCount), 0);
        if (fired < deadline) {
            ++early;
        }
        late_us.push_back(static_cast<double>(fired - deadline) / 46.875);
    }
    guestos::stop_timer_thread();
    std::printf(
        "timers: %d one-shot timers of 0.1-10 ms, %d fired early (target 0), lateness median %.0f us, p99 "
        "%.0f us\n",
        kTimers, early, median(late_us), percentile(late_us, 0.99));
}

} // namespace

// The argument sets only the length of the retrace measurement. Missed targets are printed and do
// not change the exit code; only a failure to get console memory returns 1.
int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    recomp::ConsoleMemory memory;
    if (!memory.valid()) {
        std::fprintf(stderr, "no console memory\n");
        return 1;
    }
    uint8_t* rdram = memory.rdram();
    // Relies on `g_done` still being false from its initialisation, as it does not clear the flag
    // itself, so it has to come before the message benchmarks.
    bench_hand_over(rdram);
    bench_yield_pending();
    bench_message_latency(rdram, true);
    bench_message_latency(rdram, false);
    bench_timers(rdram);
    bench_retraces(seconds);
    return 0;
}
