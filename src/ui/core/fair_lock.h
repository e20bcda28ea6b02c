// The UI lock's kind: a recursive mutex that hands itself over in the order threads asked for it.
//
// The pump holds the UI lock for each frame, frame after frame. An ordinary mutex lets the thread that
// just released it take it again at once, so a thread that opens a prompt (a game thread, the input
// thread) could wait for as long as frames run. Here every first acquisition draws a ticket and the
// lock serves tickets in order: a thread that asks while the pump draws gets the lock before the pump's
// next frame. Acquisitions by the owner nest without a ticket.
//
// Under ThreadSanitizer the lock announces itself as a mutex, so lock-order checking still sees it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace recompui {

class FairRecursiveMutex {
public:
    FairRecursiveMutex();
    ~FairRecursiveMutex();
    FairRecursiveMutex(const FairRecursiveMutex&) = delete;
    FairRecursiveMutex& operator=(const FairRecursiveMutex&) = delete;

    void lock();
    // Takes the lock when its owner is the caller or nobody holds or waits for it.
    bool try_lock();
    void unlock();
    // Whether a thread other than the owner has asked for the lock and waits for its turn.
    bool has_waiters();

private:
    std::mutex mutex_;
    std::condition_variable turn_;
    uint64_t next_ticket_ = 0; // guarded by mutex_
    uint64_t serving_ = 0;     // guarded by mutex_
    // Written by the owner only; another thread never reads its own id here unless it wrote it.
    std::atomic<std::thread::id> owner_{};
    unsigned depth_ = 0; // the owner's nesting; touched by the owner only
    // The address ThreadSanitizer knows this lock by: not the inner mutex's, which it tracks itself.
    char tsan_key_ = 0;
};

} // namespace recompui
