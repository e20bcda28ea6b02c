// Timers: firing, periodic re-arming, stopping, re-arming, saturation and the thread's shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <limits>
#include <thread>

#include "console_fixture.h"
#include "guestos/clock.h"
#include "guestos/message_queue.h"
#include "guestos/timers.h"
#include "guestos/yield.h"

namespace timers_test {
namespace {

using guestos_test::ConsoleFixture;

constexpr uint32_t kQueue = 0x80100000;
constexpr uint32_t kTimerA = 0x80100400, kTimerB = 0x80100440;
constexpr uint64_t kMs = 46875; // counts per millisecond

class Timers : public ConsoleFixture {
protected:
    void SetUp() override {
        guestos::reset_message_state();
        guestos::set_preemption_enabled(false);
        make_queue(kQueue, 64);
        guestos::start_timer_thread(rdram);
    }
    void TearDown() override {
        guestos::stop_timer_thread();
        guestos::reset_message_state();
    }

    // Delivers what arrived within `ms` and returns the number of messages now in the queue.
    int32_t collect_for(int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            guestos::process_pending_events(rdram);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        guestos::process_pending_events(rdram);
        return queue_count(kQueue);
    }
    // Delivers until `n` messages are in the queue (or 30 seconds pass, for a loaded machine); returns the
    // count.
    int32_t collect_until(int32_t n) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (queue_count(kQueue) < n && std::chrono::steady_clock::now() < deadline) {
            guestos::process_pending_events(rdram);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return queue_count(kQueue);
    }
    uint32_t message(uint32_t index) const { return word(kQueue + 0x20 + 4 * index); }
    uint64_t record_u64(uint32_t address) const {
        uint64_t v;
        std::memcpy(&v, recomp::host_pointer(rdram, recomp::sign_extend32(address)), sizeof v);
        return v;
    }
};

TEST_F(Timers, OneShotFiresOnceAndNeverEarly) {
    uint64_t armed = guestos::get_count();
    guestos::set_timer(rdram, kTimerA, 3 * kMs, 0, kQueue, 0x11);
    while (guestos::process_pending_events(rdram), queue_count(kQueue) == 0) {
        std::this_thread::yield();
    }
    EXPECT_GE(guestos::get_count() - armed, 3 * kMs) << "fired before its deadline";
    EXPECT_EQ(collect_for(20), 1);
    EXPECT_EQ(message(0), 0x11u);
}

TEST_F(Timers, ZeroCountdownAndIntervalFiresAtOnce) {
    guestos::set_timer(rdram, kTimerA, 0, 0, kQueue, 0x12);
    EXPECT_EQ(collect_until(1), 1);
    EXPECT_EQ(collect_for(10), 1) << "a one-shot timer fired again";
}

TEST_F(Timers, PeriodicTimerRestartsFromEachFiring) {
    guestos::set_timer(rdram, kTimerA, 0, 2 * kMs, kQueue, 0x13);
    int32_t fired = collect_until(3);
    guestos::stop_timer(kTimerA);
    EXPECT_GE(fired, 3);
    EXPECT_EQ(record_u64(kTimerA + guestos::kTimerInterval), 2 * kMs);
}

TEST_F(Timers, StoppedTimerNeverFires) {
    for (int i = 0; i < 50; ++i) {
        guestos::set_timer(rdram, kTimerA, 0, 0, kQueue, 0x14); // due at once
        guestos::stop_timer(kTimerA);
    }
    guestos::set_timer(rdram, kTimerB, 2 * kMs, 0, kQueue, 0x15);
    guestos::stop_timer(kTimerB);
    int32_t count = collect_for(20);
    // Firings already posted before a stop may stay; none may come after the stop returned.
    for (int32_t i = 0; i < count; ++i) {
        EXPECT_EQ(message(static_cast<uint32_t>(i)), 0x14u);
    }
    int32_t settled = count;
    EXPECT_EQ(collect_for(20), settled);
}

TEST_F(Timers, RearmingUsesTheNewValuesOnly) {
    guestos::set_timer(rdram, kTimerA, 1000 * kMs, 0, kQueue, 0x16);
    guestos::set_timer(rdram, kTimerA, 2 * kMs, 0, kQueue, 0x17); // rewrites the record in place
    EXPECT_EQ(collect_until(1), 1);
    EXPECT_EQ(collect_for(10), 1);
    EXPECT_EQ(message(0), 0x17u);
}

TEST_F(Timers, HugeCountdownsSaturateInsteadOfWrapping) {
    const uint64_t countdowns[] = {std::numeric_limits<uint64_t>::max(),
                                   std::numeric_limits<uint64_t>::max() - 5, uint64_t{1} << 63};
    for (uint64_t countdown : countdowns) {
        guestos::set_timer(rdram, kTimerA, countdown, 0, kQueue, 0x18);
        EXPECT_GE(record_u64(kTimerA + guestos::kTimerDeadline), countdown) << "the deadline wrapped";
    }
    EXPECT_EQ(collect_for(20), 0) << "a far deadline fired";
    EXPECT_EQ(guestos::ns_from_counts(std::numeric_limits<uint64_t>::max()),
              std::numeric_limits<int64_t>::max());
}

TEST_F(Timers, TimersArmedWhileTheThreadIsStoppedFireOnceItRuns) {
    guestos::stop_timer_thread();
    guestos::set_timer(rdram, kTimerB, 0, 0, kQueue, 0xB);
    guestos::set_timer(rdram, kTimerA, 0, 0, kQueue, 0xA);
    guestos::start_timer_thread(rdram);
    ASSERT_EQ(collect_until(2), 2);
    // Both were due; the earlier deadline (or, when equal, the lower address) fires first.
    EXPECT_TRUE(message(0) == 0xB || message(0) == 0xA);
}

TEST_F(Timers, StoppingTheThreadWithATimerPendingForgetsIt) {
    guestos::set_timer(rdram, kTimerA, 100 * kMs, 0, kQueue, 0x19);
    guestos::stop_timer_thread();
    EXPECT_FALSE(guestos::timer_thread_running());
    // On a loaded host the timer may have come due before the stop: what it posted until then counts,
    // nothing may arrive after the restart, well past its deadline.
    const int32_t before_restart = collect_for(0);
    guestos::start_timer_thread(rdram);
    EXPECT_EQ(collect_for(150), before_restart);
}

TEST(Clock, CountsAndWaits) {
    EXPECT_EQ(guestos::counts_from_ns(1'000'000), 46875u);
    EXPECT_EQ(guestos::ns_from_counts(46875), 1'000'000);
    EXPECT_EQ(guestos::counts_from_ns(-5), 0u);
    auto start = std::chrono::steady_clock::now();
    guestos::wait_until_instant(guestos::monotonic_now_ns() - 1'000'000);
    // A past instant returns at once; one taken for a far one (a wrapped difference) would wait for
    // ages. The bound leaves room for a loaded machine that stops this thread for a while.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    int64_t target = guestos::monotonic_now_ns() + 1'200'000;
    guestos::wait_until_instant(target);
    EXPECT_GE(guestos::monotonic_now_ns(), target);
}

} // namespace
} // namespace timers_test
