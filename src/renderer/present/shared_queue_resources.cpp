#include "renderer/present/shared_queue_resources.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace RO64 {

bool SharedQueueResources::mutexHeldByThisThread() const {
    return mutexOwner == std::this_thread::get_id();
}

void SharedQueueResources::noteMutexOwner(bool held) {
    mutexOwner = held ? std::this_thread::get_id() : std::thread::id();
}

void SharedQueueResources::waitForTableConsumed() {
    if (mutexHeldByThisThread()) {
        std::fprintf(stderr, "waitForTableConsumed called with the shared mutex held: it would never end.\n");
        std::abort();
    }
    std::unique_lock lock(presentSlotMutex);
    presentSlotCondition.wait(lock, [this] {
        const PresentSlotTable& table = tableInUse();
        return table.consumedCount >= table.renderedCount;
    });
}

bool SharedQueueResources::applyConfigurationForWorkload() {
    bool discard = false;
    bool fresh = false;
    {
        SharedLock lock(*this);
        discard = discardFramebuffers || swapChainResized;
        swapChainResized = false;
        fresh = newConfiguration;
    }
    if (discard) {
        waitForTableConsumed();
        std::lock_guard framebuffers(framebufferMutex);
        SharedLock lock(*this);
        std::lock_guard targets(targetMutex);
        renderTargetManager.destroyAll();
        this->framebuffers.clear();
        presentationTargets.clear();
        discardFramebuffers = false;
    }
    if (fresh) {
        SharedLock lock(*this);
        newConfiguration = false;
        configurationApplied = true;
    }
    return fresh;
}

} // namespace RO64
