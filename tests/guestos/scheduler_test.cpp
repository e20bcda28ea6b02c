// Guest threads and the scheduler: who runs when, destruction, names; the thread queues underneath.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console_fixture.h"
#include "guestos/message_queue.h"
#include "guestos/thread_queue.h"
#include "guestos/threads.h"
#include "guestos/yield.h"
#include "runtime/function_map.h"
#include "runtime/status_register.h"

namespace {

using guestos_test::ConsoleFixture;

// --- Thread queues ---------------------------------------------------------------------------------

constexpr uint32_t kHead = 0x80200000; // a head word inside a message-queue record
// Records lie 0x40 bytes apart: thread_at(2) is 0x80100080, and index 256, the highest used here,
// gives 0x80104000, still well below kHead.
uint32_t thread_at(int i) {
    return 0x80100000 + 0x40 * static_cast<uint32_t>(i);
}

class ThreadQueues : public ConsoleFixture {
protected:
    // The run queue's head is not in console memory, so clearing console memory alone would leave
    // an earlier test's thread queued.
    void SetUp() override { guestos::reset_run_queue(); }
    // Must come before the insert: the priority in the record decides where the thread goes in the
    // queue.
    void with_priority(int i, int32_t priority) {
        set_word(thread_at(i) + guestos::kThreadPriority, priority);
    }
    // Follows the next links from the head until a zero link, without changing the queue.
    std::vector<uint32_t> order(uint32_t queue) {
        std::vector<uint32_t> out;
        // The cap of 300 ends the walk if the links form a ring. It lies above the 257 inserts of
        // the largest test, so an overfull queue still shows its true length.
        for (uint32_t t = guestos::thread_queue_peek(rdram, queue); t != 0 && out.size() < 300;
             t = word(t + guestos::kThreadNext)) {
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(ThreadQueues, HigherFirstAndNewcomersAheadOfEqualPriorities) {
    with_priority(0, 10);
    with_priority(1, 20);
    with_priority(2, 10);
    // Thread 0 starts the queue, thread 1 (20 > 10) goes in front of it, and thread 2 goes behind
    // 1 but ahead of 0, its equal. The result is 1, 2, 0.
    for (int i = 0; i < 3; ++i) {
        guestos::thread_queue_insert(rdram, kHead, thread_at(i));
    }
    EXPECT_EQ(order(kHead), (std::vector<uint32_t>{thread_at(1), thread_at(2), thread_at(0)}));
    guestos::thread_queue_insert(rdram, kHead, thread_at(0)); // already queued: nothing changes
    EXPECT_EQ(order(kHead).size(), 3u);
    // A queued thread's record names the queue it is in, and the repeated insert must leave that
    // as it was.
    EXPECT_EQ(word(thread_at(0) + guestos::kThreadQueue), kHead);
}

TEST_F(ThreadQueues, AQueueHoldsAtMost256Threads) {
    for (int i = 0; i < 257; ++i) {
        with_priority(i, 1);
        guestos::thread_queue_insert(rdram, kHead, thread_at(i));
        // At i = 255 the queue reaches 256 threads; at i = 256 the insert is dropped and the size
        // stays 256. Only the size is checked, not which thread was left out.
        EXPECT_EQ(order(kHead).size(), static_cast<size_t>(std::min(i + 1, 256))) << i;
    }
}

TEST_F(ThreadQueues, PopRemoveAndEmpty) {
    with_priority(0, 3);
    guestos::thread_queue_insert(rdram, kHead, thread_at(0));
    // The queue holds thread 0 at this point, so the refusal is about the thread asked for and not
    // about an empty queue.
    EXPECT_FALSE(guestos::thread_queue_remove(rdram, kHead, thread_at(1))) << "not in the queue";
    EXPECT_FALSE(guestos::thread_queue_remove(rdram, 0, thread_at(0))) << "queue 0 is no queue";
    EXPECT_EQ(guestos::thread_queue_pop(rdram, kHead), thread_at(0));
    EXPECT_TRUE(guestos::thread_queue_empty(rdram, kHead));
    // Popping the last thread zeroes both sides of the link: the head word, and the record's note
    // of its queue.
    EXPECT_EQ(word(kHead), 0u);
    EXPECT_EQ(word(thread_at(0) + guestos::kThreadQueue), 0u);
    // A popped record can be queued again, and removal by address empties the queue just as a pop
    // does.
    guestos::thread_queue_insert(rdram, kHead, thread_at(0));
    EXPECT_TRUE(guestos::thread_queue_remove(rdram, kHead, thread_at(0)));
    EXPECT_TRUE(guestos::thread_queue_empty(rdram, kHead));
}

TEST_F(ThreadQueues, RunQueueHeadLivesInHostMemory) {
    with_priority(0, 1);
    // kRunQueue stands in for a head address. It is stored in the thread's record like any other
    // queue, while the head itself is kept on the host side.
    guestos::thread_queue_insert(rdram, guestos::kRunQueue, thread_at(0));
    EXPECT_EQ(guestos::thread_queue_peek(rdram, guestos::kRunQueue), thread_at(0));
    EXPECT_EQ(word(thread_at(0) + guestos::kThreadQueue), guestos::kRunQueue);
    EXPECT_EQ(word(0x80000000 - 4 + 4), 0u); // nothing written at the bottom of console memory
    // Otherwise the host-side head would go on naming a record in this test's console memory.
    guestos::reset_run_queue();
}

// --- Scheduling -------------------------------------------------------------------------------------

constexpr uint32_t kMain = 0x80300000, kIdle = 0x80300200, kX = 0x80300400, kY = 0x80300600, kW = 0x80300800;
// These addresses serve as keys: override_function ties a host function to each, and starting a
// thread with that entry runs it.
constexpr uint32_t kEntryMain = 0x80002000, kEntryIdle = 0x80002100, kEntryX = 0x80002200,
                   kEntryY = 0x80002300, kEntryW = 0x80002400;
// No code here sends to kQueueNever, so a blocking receive on it never gets a message.
constexpr uint32_t kQueueMain = 0x80310000, kQueueX = 0x80310100, kQueueNever = 0x80310200;

// Guards g_log, which guest threads append to while the test's own thread may be copying it.
std::mutex g_log_mutex;
std::vector<std::string> g_log;
std::atomic<bool> g_finished{false};
// A plain function pointer, so scenarios must be lambdas without captures; they share data through
// globals and console memory.
void (*g_scenario)(uint8_t*) = nullptr;

void note(std::string text) {
    std::lock_guard lock(g_log_mutex);
    g_log.push_back(std::move(text));
}

// Zeroes the first four words, then writes capacity and slot address, in that order so the
// clearing cannot wipe them. The slots start 0x40 into the queue; four of them end long before the
// next queue, 0x100 further on.
void make_queue_at(uint8_t* rdram, uint32_t queue, uint32_t capacity) {
    for (uint32_t o = 0; o < 0x10; o += 4) {
        recomp::store_u32(rdram, recomp::sign_extend32(queue + o), 0);
    }
    recomp::store_u32(rdram, recomp::sign_extend32(queue + guestos::kQueueCapacity), capacity);
    recomp::store_u32(rdram, recomp::sign_extend32(queue + guestos::kQueueSlots), queue + 0x40);
}

// Each id gets its own stack address, 0x10000 apart: id 3 gives 0x80430000. Ids must stay below
// 16, which would reach main's 0x80500000. If the new thread outranks the caller, it runs inside
// start_thread, before spawn returns.
void spawn(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, int32_t priority) {
    guestos::create_thread(rdram, thread, id, entry, 0, 0x80400000 + static_cast<uint32_t>(id) * 0x10000,
                           priority);
    guestos::start_thread(rdram, thread);
}

// Gives up the turn for good without ending the thread, so lower priorities get to run. Code after
// a call to park is not reached.
void park(uint8_t* rdram) {
    guestos::recv_msg(rdram, kQueueNever, 0, guestos::kBlock);
}

void idle_entry(uint8_t* rdram, GuestCpuContext*) {
    guestos::idle_thread_loop(rdram);
}

void main_entry(uint8_t* rdram, GuestCpuContext*) {
    for (uint32_t q : {kQueueMain, kQueueX, kQueueNever}) {
        make_queue_at(rdram, q, 4);
    }
    // Priority 0 is below every other thread here, so the idle thread gets the turn only when all
    // the others are blocked. The queues are made first because spawned threads may use them at
    // once.
    spawn(rdram, kIdle, 1, kEntryIdle, 0);
    g_scenario(rdram);
    // Has to be set before parking, since park does not return and run() is waiting for this flag.
    g_finished = true;
    park(rdram);
}

// The test body overrides the entries it needs, then calls run(), which executes the scenario as
// guest thread main (id 2, priority 10). The host thread only waits and reads the log.
class Scheduler : public ConsoleFixture {
protected:
    void SetUp() override {
        g_log.clear();
        g_finished = false;
        guestos::reset_scheduler();
        guestos::reset_message_state();
        // Only the status-write test turns preemption on, and it turns it off again itself.
        guestos::set_preemption_enabled(false);
        recomp::override_function(kEntryMain, main_entry);
        recomp::override_function(kEntryIdle, idle_entry);
    }
    void TearDown() override {
        // Guest threads must end before the resets: parked ones still wait inside recv_msg and use
        // the state that is about to be cleared.
        EXPECT_TRUE(guestos::shut_down_guest_threads(2000));
        guestos::reset_scheduler();
        guestos::reset_message_state();
    }
    void run(void (*scenario)(uint8_t*)) {
        // Stored before the thread starts, because main_entry calls it through the global.
        g_scenario = scenario;
        guestos::create_thread(rdram, kMain, 2, kEntryMain, 0, 0x80500000, 10);
        guestos::start_thread(rdram, kMain); // from a host thread: runs at once
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The deadline turns a scheduler that never returns to main into a failed test instead of
        // a hang.
        while (!g_finished && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // A failed assertion leaves only run(); the test body then continues with its own checks.
        ASSERT_TRUE(g_finished);
    }
    std::vector<std::string> log() {
        std::lock_guard lock(g_log_mutex);
        return g_log;
    }
    // The log once it holds `count` lines, or what it holds after ten seconds: guest threads that run
    // after main has finished are not waited for by run().
    std::vector<std::string> log_of(size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (log().size() < count && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return log();
    }
};

TEST_F(Scheduler, EqualPrioritiesRunLastQueuedFirstAndAWokenHigherThreadRunsAtOnce) {
    recomp::override_function(kEntryX, [](uint8_t* rdram, GuestCpuContext*) {
        note("X");
        guestos::send_msg(rdram, kQueueMain, 1, guestos::kBlock); // wakes main (10 > 5): main runs now
        note("X after send");
        park(rdram);
    });
    recomp::override_function(kEntryY, [](uint8_t* rdram, GuestCpuContext*) {
        note("Y");
        park(rdram);
    });
    run([](uint8_t* rdram) {
        spawn(rdram, kX, 3, kEntryX, 5);
        spawn(rdram, kY, 4, kEntryY, 5);
        note("main queued both");
        // Main (10) outranks both, so they have only been queued so far. Blocking here lets Y run,
        // which was queued last and stands first; Y parks and X follows.
        guestos::recv_msg(rdram, kQueueMain, 0, guestos::kBlock);
        note("main woken");
    });
    // Main parks once it has finished: X then finishes its turn.
    EXPECT_EQ(log_of(5),
              (std::vector<std::string>{"main queued both", "Y", "X", "main woken", "X after send"}));
}

TEST_F(Scheduler, StartingAHigherThreadSwitchesAtOnceAndLoweringOneselfYields) {
    recomp::override_function(kEntryX, [](uint8_t* rdram, GuestCpuContext*) {
        note("high runs");
        park(rdram);
    });
    recomp::override_function(kEntryY, [](uint8_t* rdram, GuestCpuContext*) {
        note("low runs");
        park(rdram);
    });
    run([](uint8_t* rdram) {
        // X (20) outranks main (10), so it runs and parks before spawn returns. Y (5) has to wait
        // until main drops to 1 further down.
        spawn(rdram, kX, 3, kEntryX, 20);
        note("after starting high");
        spawn(rdram, kY, 4, kEntryY, 5);
        note("after starting low");
        guestos::set_thread_priority(rdram, 0, 10); // unchanged: no switch
        note("same priority kept the turn");
        guestos::set_thread_priority(rdram, 0, 1);
        note("main again");
        // Thread address 0 means the calling thread, so these read main's new priority and its id.
        EXPECT_EQ(guestos::get_thread_priority(rdram, 0), 1);
        EXPECT_EQ(guestos::get_thread_id(rdram, 0), 2);
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"high runs", "after starting high", "after starting low",
                                               "same priority kept the turn", "low runs", "main again"}));
}

TEST_F(Scheduler, DestroyingAWaitingThreadTakesItOffTheWaitingList) {
    recomp::override_function(kEntryW, [](uint8_t* rdram, GuestCpuContext*) {
        note("W waits");
        guestos::recv_msg(rdram, kQueueX, 0, guestos::kBlock);
        note("W must never get here");
    });
    run([](uint8_t* rdram) {
        // W runs inside spawn until it blocks, so by the next line the queue's first word, its
        // list of receivers, already names W.
        spawn(rdram, kW, 5, kEntryW, 20);
        EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(kQueueX)), kW)
            << "W is on the receivers list";
        guestos::destroy_thread(rdram, kW);
        EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(kQueueX)), 0u);
        EXPECT_EQ(guestos::thread_context(rdram, kW), nullptr);
        // With the list empty the message wakes no thread. A leftover entry would let W go on to
        // its second note.
        guestos::send_msg(rdram, kQueueX, 1, 0);
        guestos::stop_thread(rdram, kIdle); // another thread's address: nothing happens
        note("main goes on");
    });
    // Leaves time for a wrongly woken W to write its line before the log is compared.
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(log(), (std::vector<std::string>{"W waits", "main goes on"}));
}

TEST_F(Scheduler, AThreadThatDestroysItselfOrReturnsPassesTheTurn) {
    recomp::override_function(kEntryX, [](uint8_t* rdram, GuestCpuContext*) {
        note("X ends itself");
        // Address 0 ends the calling thread, so the call does not return.
        guestos::destroy_thread(rdram, 0);
        note("X must never get here");
    });
    recomp::override_function(kEntryY, [](uint8_t*, GuestCpuContext*) { note("Y returns"); });
    run([](uint8_t* rdram) {
        // X and Y both outrank main, so each runs to its end inside its spawn call. Main can
        // resume only if ending, by destroy or by plain return, hands the turn on.
        spawn(rdram, kX, 3, kEntryX, 20);
        spawn(rdram, kY, 4, kEntryY, 20);
        note("main resumes");
    });
    EXPECT_EQ(log(), (std::vector<std::string>{"X ends itself", "Y returns", "main resumes"}));
}

TEST_F(Scheduler, StatusWritesThatEnableInterruptsDeliverAtOnce) {
    // The hook receives only the status word, so it takes the memory from current_rdram() and does
    // nothing when that is null.
    recomp::set_status_write_hook([](uint32_t* status) {
        if (uint8_t* rdram = guestos::current_rdram()) {
            guestos::check_yield(rdram, status);
        }
    });
    guestos::set_preemption_enabled(true);
    run([](uint8_t* rdram) {
        GuestCpuContext ctx{};
        recomp::reset_fpr_mode(ctx);
        // Bit 0 is the MIPS interrupt enable: clear in 0xFF00, set in 0xFF01.
        ctx.status = 0xFF00; // interrupts off
        guestos::set_thread_guest_state(rdram, &ctx.status);
        // The message is only pending here. The explicit check_yield must leave it so while
        // interrupts are off, hence a count of 0.
        guestos::enqueue_external_message(kQueueMain, 0x42, false, false, 4);
        guestos::check_yield(rdram, &ctx.status);
        EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(kQueueMain + guestos::kQueueCount)), 0u);
        // Setting bit 0 runs the hook within the write, so the message is in the queue by the very
        // next line.
        cop0_status_write(&ctx, 0xFF01);
        EXPECT_EQ(recomp::load_u32(rdram, recomp::sign_extend32(kQueueMain + guestos::kQueueCount)), 1u);
    });
    // Preemption and the hook are process-wide and would otherwise reach into later tests.
    guestos::set_preemption_enabled(false);
    recomp::set_status_write_hook(nullptr);
}

TEST(ThreadNames, DefaultNamesAndPriorityLevels) {
    uint8_t record[0x30] = {};
    int32_t id = 7;
    // The id is copied in as a signed host-order word, which is why -1 comes back as "-1".
    std::memcpy(record + guestos::kThreadId, &id, 4);
    EXPECT_EQ(guestos::get_thread_name(record), "Game Thread 7");
    id = -1;
    std::memcpy(record + guestos::kThreadId, &id, 4);
    EXPECT_EQ(guestos::get_thread_name(record), "Game Thread -1");
    guestos::set_thread_name_callback(
        [](const uint8_t*) { return std::string("[Game] A very long thread name"); });
    EXPECT_EQ(guestos::get_thread_name(record), "[Game] A very long thread name");
    guestos::set_thread_name_callback(nullptr);
    // A separate thread takes the name, so the test runner's own thread keeps its name.
    std::thread named([] {
        guestos::name_host_thread("[Game] A very long thread name");
        EXPECT_EQ(guestos::host_thread_name(), "[Game] A very long thread name");
        char kernel[32] = {};
        pthread_getname_np(pthread_self(), kernel, sizeof kernel);
        // Linux keeps 15 characters plus the terminator, so the kernel's copy is cut after "very
        // l" while host_thread_name() still returns the full text.
        EXPECT_EQ(std::string(kernel), "[Game] A very l");
    });
    named.join();
    for (int level = 0; level <= 4; ++level) {
        EXPECT_NO_THROW(guestos::set_native_priority_level(level));
    }
    // Levels 0 to 4 are accepted; 5 is the first one past the range.
    EXPECT_THROW(guestos::set_native_priority_level(5), std::runtime_error);
}

} // namespace
