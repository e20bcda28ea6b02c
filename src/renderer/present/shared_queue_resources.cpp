/*
 * Paces the workload thread against the present thread through two slot tables, and discards
 * render targets once their frames are no longer awaited. The workload side opens a table, claims
 * presentation targets, publishes frames and finishes the table; the present side takes a table
 * and reports completed requests and its own end. Table counters change under presentSlotMutex,
 * followed by a notification that wakes the other side's waits.
 */
#include "renderer/present/shared_queue_resources.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace RO64 {

bool SharedQueueResources::mutexHeldByThisThread() const {
    return mutexOwner == std::this_thread::get_id();
}

// SharedLock calls this after locking and again before unlocking, so a thread that finds its own
// id here does hold the mutex.
void SharedQueueResources::noteMutexOwner(bool held) {
    mutexOwner = held ? std::this_thread::get_id() : std::thread::id();
}

namespace {

// Waits on the present condition until `done` holds, the caller gives up or the present thread ended.
// The wait wakes now and then by itself: the caller's reason to give up comes without a notification.
template <typename Done>
bool waitForPresentSide(std::unique_lock<std::mutex>& lock, std::condition_variable& condition,
                        const std::atomic<bool>& presentRunning,
                        const SharedQueueResources::KeepWaiting& keepWaiting, Done done) {
    // The condition is tested before the reasons to give up, so one already met counts as success
    // even when the present thread has ended. The lock is released during each sleep, which lets
    // the other side change the counters.
    while (!done()) {
        if (!presentRunning || (keepWaiting && !keepWaiting())) {
            return false;
        }
        condition.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace

bool SharedQueueResources::waitForTableConsumed(const KeepWaiting& keepWaiting) {
    if (mutexHeldByThisThread()) {
        std::fprintf(stderr, "waitForTableConsumed called with the shared mutex held: it would never end.\n");
        std::abort();
    }
    std::unique_lock lock(presentSlotMutex);
    // Only rendered frames count, not planned ones: a table just reset has 0 of 0 and passes at
    // once.
    const bool consumed = waitForPresentSide(lock, presentSlotCondition, presentRunning, keepWaiting, [this] {
        const PresentSlotTable& table = tableInUse();
        return table.consumedCount >= table.renderedCount;
    });
    // A present thread that ended takes nothing more: what it left is free.
    return consumed || !presentRunning;
}

bool SharedQueueResources::applyConfigurationForWorkload(const KeepWaiting& keepWaiting) {
    bool discard = false;
    bool fresh = false;
    {
        // The flags are copied in a short scope because the wait below must run without this
        // mutex.
        SharedLock lock(*this);
        discard = discardFramebuffers || swapChainResized;
        fresh = newConfiguration;
    }
    if (discard) {
        // A workload side that stops while the present thread still shows frames leaves the targets and
        // the flags to the next workload, should one come.
        if (!waitForTableConsumed(keepWaiting)) {
            return false;
        }
        // Taken in the documented lock order. The map holds raw pointers to render targets, so it
        // is emptied under the same locks that cover their destruction.
        std::lock_guard framebuffers(framebufferMutex);
        SharedLock lock(*this);
        std::lock_guard targets(targetMutex);
        renderTargetManager.destroyAll();
        this->framebuffers.clear();
        presentationTargets.clear();
        discardFramebuffers = false;
        swapChainResized = false;
    }
    if (fresh) {
        SharedLock lock(*this);
        newConfiguration = false;
        configurationApplied = true;
    }
    return fresh;
}

void SharedQueueResources::notePresented(uint64_t id) {
    std::lock_guard lock(presentSlotMutex);
    // The published id never goes backwards; an older or equal id still reaches the listener.
    if (id > presentedId) {
        presentedId = id;
    }
    if (presentListener) {
        presentListener();
    }
}

PresentSlotTable& SharedQueueResources::takeTableForPresent() {
    PresentSlotTable* table = nullptr;
    {
        std::lock_guard lock(presentSlotMutex);
        PresentSlotTable& other = presentSlotTables[presentSlotIndex ^ 1];
        // Raises the count and never lowers it: 1 consumed of 3 rendered becomes 3, which releases
        // a claimPresentationTarget waiting on that table.
        other.consumedCount = std::max(other.consumedCount, other.renderedCount);
        table = &tableInUse();
    }
    presentSlotCondition.notify_all();
    return *table;
}

void SharedQueueResources::notePresentEnded() {
    {
        std::lock_guard lock(presentSlotMutex);
        // Cleared under the mutex, so a waiter cannot test the flag, miss the change and then
        // sleep through the notification.
        presentRunning = false;
        if (presentListener) {
            presentListener();
        }
    }
    presentSlotCondition.notify_all();
}

bool SharedQueueResources::openPresentTable(uint64_t presentId, uint64_t& lastPresentId, bool generate,
                                            uint32_t frames, uint64_t workloadId,
                                            const KeepWaiting& keepWaiting, bool allInTargets) {
    std::unique_lock lock(presentSlotMutex);
    const bool fresh = presentId != lastPresentId;
    if (fresh) {
        presentSlotIndex ^= 1;
        lastPresentId = presentId;
    } else if (generate) {
        // A table from which nothing was consumed can be reused at once; one partly shown must be
        // finished first. The wait's result is ignored, so the table is reset even when the wait
        // was given up.
        PresentSlotTable& old = tableInUse();
        waitForPresentSide(lock, presentSlotCondition, presentRunning, keepWaiting,
                           [&] { return old.consumedCount == 0 || old.consumedCount >= old.renderedCount; });
    }
    PresentSlotTable& table = tableInUse();
    table.reset(frames);
    table.allInTargets = allInTargets;
    table.workloadId = workloadId;
    lock.unlock();
    presentSlotCondition.notify_all();
    return fresh;
}

bool SharedQueueResources::claimPresentationTarget(uint32_t t, const KeepWaiting& keepWaiting) {
    std::unique_lock lock(presentSlotMutex);
    PresentSlotTable& old = presentSlotTables[presentSlotIndex ^ 1];
    // With 3 frames rendered and 1 consumed in the other table, target 0 is already free and
    // target 3 was never used, so both return false; target 1 waits until the count reaches 2.
    if (old.renderedCount == 0 || t >= old.renderedCount || old.consumedCount > t) {
        return false;
    }
    waitForPresentSide(lock, presentSlotCondition, presentRunning, keepWaiting,
                       [&] { return old.consumedCount > t; });
    return true;
}

void SharedQueueResources::publishPresentationFrame(bool done) {
    {
        std::lock_guard lock(presentSlotMutex);
        PresentSlotTable& table = tableInUse();
        table.renderedCount++;
        // Once set, the flag stays set until the table is reset, whatever later calls pass.
        table.finished = table.finished || done;
    }
    presentSlotCondition.notify_all();
}

// Ends the sequence without adding a frame, leaving the rendered count as it is.
void SharedQueueResources::finishPresentTable() {
    {
        std::lock_guard lock(presentSlotMutex);
        tableInUse().finished = true;
    }
    presentSlotCondition.notify_all();
}

} // namespace RO64
