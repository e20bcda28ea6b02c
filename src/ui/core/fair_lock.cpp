/*
 * A recursive lock that serves threads in the order they arrive. Each outermost lock draws a
 * ticket and waits until serving_ reaches it; the matching unlock advances serving_ by one. mutex_
 * guards the two counters, while depth_ belongs to the owning thread alone.
 */
#include "ui/core/fair_lock.h"

#if defined(__SANITIZE_THREAD__)
#define VELTO_TSAN_LOCK 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VELTO_TSAN_LOCK 1
#endif
#endif

#if defined(VELTO_TSAN_LOCK)
#include <sanitizer/tsan_interface.h>
#define TSAN_MUTEX(call) call
#else
// Discards its argument unevaluated, so the annotations cost nothing in ordinary builds.
#define TSAN_MUTEX(call)                                                                                     \
    do {                                                                                                     \
    } while (false)
#endif

namespace recompui {

FairRecursiveMutex::FairRecursiveMutex() {
    TSAN_MUTEX(__tsan_mutex_create(&tsan_key_, __tsan_mutex_write_reentrant));
}

FairRecursiveMutex::~FairRecursiveMutex() {
    TSAN_MUTEX(__tsan_mutex_destroy(&tsan_key_, 0));
}

void FairRecursiveMutex::lock() {
    TSAN_MUTEX(__tsan_mutex_pre_lock(&tsan_key_, 0));
    const std::thread::id me = std::this_thread::get_id();
    // A relaxed load is enough: only this thread ever stores its own id, so a match means it
    // already holds the lock.
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
    } else {
        std::unique_lock guard(mutex_);
        const uint64_t ticket = next_ticket_++;
        // With serving_ at 5 and next_ticket_ at 7, a newcomer draws 7 and sleeps through two full
        // unlocks.
        turn_.wait(guard, [&] { return serving_ == ticket; });
        owner_.store(me, std::memory_order_relaxed);
        depth_ = 1;
    }
    TSAN_MUTEX(__tsan_mutex_post_lock(&tsan_key_, 0, 0));
}

bool FairRecursiveMutex::try_lock() {
    TSAN_MUTEX(__tsan_mutex_pre_lock(&tsan_key_, __tsan_mutex_try_lock));
    const std::thread::id me = std::this_thread::get_id();
    bool taken = true;
    if (owner_.load(std::memory_order_relaxed) == me) {
        ++depth_;
    } else {
        std::lock_guard guard(mutex_);
        // Equal counters mean no ticket is outstanding, so trying never overtakes a waiter.
        taken = next_ticket_ == serving_;
        if (taken) {
            ++next_ticket_;
            owner_.store(me, std::memory_order_relaxed);
            depth_ = 1;
        }
    }
    TSAN_MUTEX(__tsan_mutex_post_lock(
        &tsan_key_, taken ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed, 0));
    return taken;
}

void FairRecursiveMutex::unlock() {
    TSAN_MUTEX(__tsan_mutex_pre_unlock(&tsan_key_, 0));
    if (--depth_ == 0) {
        // Cleared before serving_ advances; afterwards, this store could erase the next owner's
        // id.
        owner_.store(std::thread::id(), std::memory_order_relaxed);
        bool waiting;
        {
            std::lock_guard guard(mutex_);
            ++serving_;
            waiting = next_ticket_ != serving_;
        }
        // Wakes all, since each waiter checks for its own ticket and a single wake-up could reach
        // the wrong one.
        if (waiting)
            turn_.notify_all();
    }
    TSAN_MUTEX(__tsan_mutex_post_unlock(&tsan_key_, 0));
}

bool FairRecursiveMutex::has_waiters() {
    std::lock_guard guard(mutex_);
    // The owner holds the ticket being served; every ticket drawn after it belongs to a waiter.
    const bool held = owner_.load(std::memory_order_relaxed) != std::thread::id();
    return next_ticket_ - serving_ > (held ? 1u : 0u);
}

} // namespace recompui
