// The UI lock's kind: nested acquisitions by the owner, try_lock, and the hand-over to a thread that
// asked while the owner held it (the pump's frames must not starve an opener).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "ui/core/fair_lock.h"

namespace {

using recompui::FairRecursiveMutex;

TEST(FairLock, NestsForItsOwnerAndExcludesOthers) {
    FairRecursiveMutex m;
    m.lock();
    EXPECT_TRUE(m.try_lock()) << "the owner nests";
    m.unlock();
    bool other_got = true;
    std::thread([&] { other_got = m.try_lock(); }).join();
    EXPECT_FALSE(other_got) << "still held once";
    m.unlock();
    std::thread([&] {
        other_got = m.try_lock();
        if (other_got)
            m.unlock();
    }).join();
    EXPECT_TRUE(other_got);
}

// The owner lets go and asks again at once, as the pump does between frames: the thread that was
// waiting meanwhile goes first.
TEST(FairLock, AWaitingThreadGoesBeforeTheOwnersNextTurn) {
    FairRecursiveMutex m;
    std::atomic<bool> asking{false}, served{false};
    m.lock();
    std::thread waiter([&] {
        asking = true;
        m.lock();
        served = true;
        m.unlock();
    });
    while (!asking || !m.has_waiters())
        std::this_thread::yield();
    m.unlock();
    // Taking it is right only once the waiter has had its turn (it may finish before we ask).
    bool jumped = false;
    if (m.try_lock()) {
        jumped = !served;
        m.unlock();
    }
    EXPECT_FALSE(jumped) << "the waiter's turn";
    m.lock();
    EXPECT_TRUE(served);
    m.unlock();
    waiter.join();
}

} // namespace
