/*
 * Runs the thread that turns queued present requests into pictures on the swap chain. Requests sit
 * in a ring of entries: a writer moves `writeCursor` on to hand one over, the thread takes the
 * entry at `presentCursor`, and `readCursor` follows once an entry is released. For each request
 * the thread refreshes the swap chain if needed, waits for the entry's workload, then either drops
 * the request or shows one or several frames for it. Cursors are guarded by `cursorMutex`, and
 * `presentMutex` is held while a request is handled. Shown or dropped, a handled request ends in
 * `complete`, which publishes its present id and marks the frame table consumed.
 */
#include "renderer/present/present_queue.h"

#include "renderer/present/presented_framebuffer.h"

#include "platform/thread_name.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

namespace RO64 {

// One counter for the whole process, shared by every queue. It rises only when the swap chain
// accepts a present, so dropped requests and failed presents leave it alone.
std::atomic<uint64_t>& PresentQueue::presentedFrameCount() {
    static std::atomic<uint64_t> count{0};
    return count;
}

PresentQueue::~PresentQueue() {
    stop();
}

// The flags are set before the thread exists: with `running` still false the loop would end at its
// first check, and with `threadActive` false a writer would see every entry as free. A swap chain
// that has no window makes the queue headless, which turns off semaphores and present waits
// further down.
void PresentQueue::start(const Context& newContext) {
    context = newContext;
    outputPass = std::make_unique<VideoOutputPass>();
    headless = context.swapChain->getWindow() == nullptr;
    {
        std::lock_guard lock(cursorMutex);
        threadActive = true;
    }
    context.sharedResources->presentRunning = true;
    running = true;
    thread = std::thread([this] { threadLoop(); });
}

// `running` is cleared under `cursorMutex` so the change cannot fall between the thread's check of
// its condition and its sleep, where the notify would be lost. The empty lock of
// `presentedIdMutex` does the same for callers in `waitForPresentId`. A second call finds nothing
// to join and does no harm.
void PresentQueue::stop() {
    {
        std::lock_guard lock(cursorMutex);
        running.exchange(false);
    }
    cursorCondition.notify_all();
    if (thread.joinable()) {
        thread.join();
    }
    { std::lock_guard lock(presentedIdMutex); }
    presentedIdCondition.notify_all();
}

// The caller must hold `cursorMutex`. The slot after `writeCursor` may be taken in three ways: not
// yet released (`readCursor`), being handled right now (`handlingIndex`), or kept for a repeat
// (`repeatIndex`). Because `writeCursor` may not catch up with `readCursor`, one entry of the ring
// stays unused, and equal cursors mean an empty ring. Once the thread has ended nobody releases
// entries, so everything counts as free and a writer cannot hang.
bool PresentQueue::nextEntryFree() const {
    const uint32_t next = (writeCursor + 1) % kEntryCount;
    return (readCursor != next && handlingIndex != next && repeatIndex != next) || !threadActive;
}

bool PresentQueue::canAdvanceWriteCursor() {
    std::lock_guard lock(cursorMutex);
    return nextEntryFree();
}

// Hands the entry at `writeCursor` to the present thread, so it must be completely filled before
// this call. Blocks while the following entry is still in use.
void PresentQueue::advanceWriteCursor() {
    std::unique_lock lock(cursorMutex);
    // The present thread signals the condition whenever it releases an entry and when it ends. Stopping
    // alone does not free an entry: the thread finishes the request it is handling first.
    cursorCondition.wait(lock, [&] { return nextEntryFree(); });
    writeCursor = (writeCursor + 1) % kEntryCount;
    lock.unlock();
    cursorCondition.notify_all();
}

// Sets `presentCursor` back to an entry already written, which makes it differ from `writeCursor`
// again and wakes the thread. `repeatIndex` is needed because that entry may have been released
// already: without it a writer could refill the entry before the thread takes it.
void PresentQueue::requestPresent() {
    {
        std::lock_guard lock(cursorMutex);
        presentCursor = previousWriteIndex();
        repeatIndex = presentCursor;
    }
    cursorCondition.notify_all();
}

// Returns once the request being handled under `presentMutex` is done. Requests still queued are
// not waited for.
void PresentQueue::waitForIdle() {
    std::lock_guard lock(presentMutex);
}

// Ids are kept as a maximum, so waiting for an older id returns at once. A return does not prove
// that the picture was shown: dropped requests publish their id too, and stopping the queue ends
// the wait early.
void PresentQueue::waitForPresentId(uint64_t id) {
    std::unique_lock lock(presentedIdMutex);
    presentedIdCondition.wait(lock, [&] { return presentedId >= id || !running; });
}

uint64_t PresentQueue::presentedIdValue() {
    std::lock_guard lock(presentedIdMutex);
    return presentedId;
}

// Each round takes an index under `cursorMutex`, handles the entry under `presentMutex`, and
// releases it under `cursorMutex` again. The cursor lock is not held while drawing, so writers can
// go on queueing meanwhile.
void PresentQueue::threadLoop() {
    platform::set_current_thread_name("RO64 Present");
    acquireSemaphore = context.device->createCommandSemaphore();
    presentWaitSupported = context.device->getCapabilities().presentWait;
    displayTiming = context.device->getCapabilities().displayTiming;
    swapChainRefreshRate = kUnknownRate;
    // Starting out invalid makes the first `updateSwapChain` resize. Later a failed draw or
    // present clears the flag to the same effect.
    bool valid = !context.swapChain->needsResize();
    while (true) {
        uint32_t index = 0;
        bool behind = false;
        {
            std::unique_lock lock(cursorMutex);
            cursorCondition.wait(lock, [&] { return presentCursor != writeCursor || !running; });
            if (!running) {
                break;
            }
            index = presentCursor;
            presentCursor = (index + 1) % kEntryCount;
            // A newer request is already waiting, so this one is dropped to catch up. With
            // `presentCursor` 3 and `writeCursor` 5, entry 3 is taken and the cursor becomes 4,
            // which differs from 5: entry 3 is skipped. Entry 4 then leaves both cursors at 5 and
            // may be shown.
            behind = writeCursor != presentCursor;
            // Protection passes from `repeatIndex` to `handlingIndex` within one hold of the lock,
            // so a writer finds no moment in which the entry looks free.
            handlingIndex = index;
            if (repeatIndex == index) {
                repeatIndex = kNoEntry;
            }
        }
        std::lock_guard present(presentMutex);
        updateSwapChain(valid);
        const bool skip = behind || context.swapChain->isEmpty();
        Entry& entry = entries[index];
        // Dropped requests wait here as well, so no present id is published before this wait for
        // its workload has returned.
        if (context.workload != nullptr) {
            context.workload->waitForWorkloadId(entry.workloadId);
        }
        // The wait above can be long, so a stop is checked for again. Leaving here does not
        // release the entry; clearing `threadActive` after the loop unblocks writers instead.
        if (!running) {
            break;
        }
        if (decideShown(entry, skip)) {
            ++counters.shown;
            if (entry.workloadPresent) {
                ++counters.repeated;
            }
            // Written with `this->` because the lock named `present` hides the method in this
            // scope.
            this->present(entry, valid);
        } else {
            ++counters.dropped;
            // The table is taken and marked consumed although none of its frames were shown, as it
            // would be after a shown request.
            complete(entry, &context.sharedResources->takeTableForPresent());
        }
        // The operations go back only after `present` has drawn them. A repeat finds the list
        // already emptied by the first handling of its entry, so each change is released once.
        if (!entry.workloadPresent) {
            std::lock_guard changes(changesMutex);
            clearOperations(entry);
        }
        {
            // A repeat present's entry was released when it was shown the first time.
            std::lock_guard lock(cursorMutex);
            if (!entry.workloadPresent) {
                readCursor = (readCursor + 1) % kEntryCount;
            }
            handlingIndex = kNoEntry;
        }
        cursorCondition.notify_all();
    }
    {
        // From here `nextEntryFree` is true for any slot, which lets a writer blocked in
        // `advanceWriteCursor` leave.
        std::lock_guard lock(cursorMutex);
        handlingIndex = kNoEntry;
        threadActive = false;
    }
    cursorCondition.notify_all();
    context.sharedResources->notePresentEnded();
    stopSequence();
}

// `valid` goes in and out: false on entry forces a resize even when the size is unchanged, and a
// failed resize leaves it false so that the next request tries again. Runs before the entry is
// looked at, for dropped requests too.
void PresentQueue::updateSwapChain(bool& valid) {
    rhi::RenderSwapChain* swapChain = context.swapChain;
    bool refresh = false;
    if (swapChain->needsResize() || !valid) {
        { RenderWorkerExecution idle(context.presentWorker); }
        valid = swapChain->resize();
        ++counters.resizes;
        // These refer to the textures from before the resize. `drawFrame` builds them anew when it
        // finds the list empty.
        swapChainFramebuffers.clear();
        if (valid) {
            SharedLock lock(*context.sharedResources);
            SharedQueueResources& shared = *context.sharedResources;
            // A resize that only repairs a failed present keeps the size, and then
            // `swapChainResized` is not raised.
            if (shared.swapChainWidth != swapChain->getWidth() ||
                shared.swapChainHeight != swapChain->getHeight()) {
                shared.swapChainWidth = swapChain->getWidth();
                shared.swapChainHeight = swapChain->getHeight();
                shared.swapChainResized = true;
            }
        }
        refresh = true;
    } else if (context.window != nullptr && context.window->detectWindowMoved()) {
        refresh = true;
    }
    // The display's rate: the window's output (again after a move: the new output's), and where the
    // swap chain can tell the refresh cycle, the lower of the two.
    if (refresh && context.window != nullptr) {
        context.window->detectRefreshRate();
        SharedLock lock(*context.sharedResources);
        context.sharedResources->displayRefreshRate =
            std::min(swapChainRefreshRate, context.window->refreshRate());
    }
    if (displayTiming) {
        uint32_t rate = swapChain->getRefreshRate();
        // Zero means the swap chain cannot tell its rate. It is replaced because 0 would win the
        // `min` below: with a window at 60 the display rate would come out as 0.
        rate = rate == 0 ? kUnknownRate : rate;
        if (rate != swapChainRefreshRate) {
            // Without a window the rate stands in for the missing one, so the `min` returns it
            // unchanged.
            const uint32_t windowRate = context.window != nullptr ? context.window->refreshRate() : rate;
            SharedLock lock(*context.sharedResources);
            context.sharedResources->displayRefreshRate = std::min(rate, windowRate);
            swapChainRefreshRate = rate;
        }
    }
    // `drawFrame` picks the semaphore to signal by texture index, so there must be at least one
    // for each texture. The list only grows; after a resize to fewer textures the extra ones stay
    // unused.
    while (presentSemaphores.size() < swapChain->getTextureCount()) {
        presentSemaphores.push_back(context.device->createCommandSemaphore());
    }
}

// Thins the game's frames down to a manual target rate below the VI rate. Each frame adds `target`
// to an accumulator, and a frame is shown whenever the sum reaches `vi`. For 20 out of 60 the
// accumulator starts at 40: the first frame reaches 60 and is shown, the next two reach 20 and 40
// and are dropped, the fourth is shown again. Repeats are never thinned.
bool PresentQueue::decideShown(const Entry& entry, bool skip) {
    if (skip) {
        // Forgetting the rates makes the next thinned frame restart the accumulator, so the first
        // frame after a skip is shown.
        lastTarget = lastVi = accumulator = 0;
        return false;
    }
    RefreshRateMode mode;
    uint32_t target, vi;
    {
        SharedLock lock(*context.sharedResources);
        mode = context.sharedResources->configuration.refreshRate;
        target = context.sharedResources->targetRefreshRate;
        vi = context.sharedResources->viOriginalRate;
    }
    const bool thinning =
        mode == RefreshRateMode::Manual && target > 0 && target < vi && !entry.workloadPresent;
    if (!thinning) {
        lastTarget = lastVi = 0;
        return true;
    }
    if (target != lastTarget || vi != lastVi) {
        // The start value lets the first frame reach exactly `vi`. It cannot wrap, since thinning
        // requires `target < vi`.
        accumulator = vi - target;
    }
    lastTarget = target;
    lastVi = vi;
    const uint32_t d = accumulator + target;
    if (d >= vi) {
        accumulator = d - vi;
        return true;
    }
    accumulator = d;
    ++counters.thinned;
    return false;
}

// With a null table only the id is published and the frames stay unconsumed; `present` uses this
// after its first frame, then calls again with the table at the end. The maximum keeps the
// published id from going back when an older entry is repeated.
void PresentQueue::complete(const Entry& entry, PresentSlotTable* consumeTable) {
    if (consumeTable != nullptr) {
        std::lock_guard lock(context.sharedResources->presentSlotMutex);
        consumeTable->consumedCount = consumeTable->totalCount;
    }
    context.sharedResources->presentSlotCondition.notify_all();
    {
        std::lock_guard lock(presentedIdMutex);
        presentedId = std::max(presentedId, entry.presentId);
    }
    presentedIdCondition.notify_all();
    context.sharedResources->notePresented(entry.presentId);
}

// The caller must hold `changesMutex`, since the drawing methods use changes from the same pool
// under it. Only RAM changes own a pool entry that has to be given back.
void PresentQueue::clearOperations(Entry& entry) {
    for (const FramebufferOperation& operation : entry.framebufferOperations) {
        if (operation.type == FramebufferOperationType::RAMChange) {
            operationsChangePool.release(operation.changeId);
        }
    }
    entry.framebufferOperations.clear();
}

// Draws what changed in console memory over the drawn targets, so the chosen picture already
// contains it. `present` calls this with the framebuffer lock held, which keeps the targets alive
// after `targetMutex` is let go.
void PresentQueue::performOperations(const Entry& entry) {
    std::lock_guard changes(changesMutex);
    if (entry.framebufferOperations.empty()) {
        return;
    }
    SharedQueueResources& shared = *context.sharedResources;
    RenderWorker* worker = context.presentWorker;
    std::optional<RenderWorkerExecution> execution;
    for (const FramebufferOperation& operation : entry.framebufferOperations) {
        // Tile copies and reinterpretations belong to the drawing of a pair, never to a present.
        if (operation.type != FramebufferOperationType::RAMChange) {
            continue;
        }
        const FramebufferChange* change = operationsChangePool.get(operation.changeId);
        RenderTarget* target = nullptr;
        uint32_t width = 0;
        {
            std::lock_guard lock(shared.targetMutex);
            const auto it = shared.framebuffers.find(operation.address);
            if (it != shared.framebuffers.end()) {
                target = it->second.target;
                width = it->second.width;
            }
        }
        // Without a drawn target the picture comes from console memory, which holds the change already.
        if (change == nullptr || target == nullptr || target->isEmpty()) {
            continue;
        }
        // Opened at the first change that can be drawn, so a request without one starts no work.
        // It is declared after the `changes` lock and therefore ends before that lock is released.
        if (!execution) {
            execution.emplace(worker);
        }
        target->copyFromChanges(worker, *change, width, change->rows, 0, *context.shaderSet);
        // Reported once a game has drawn over its frames a while too, not only when the application ends.
        if (++counters.ramChangesDrawn == kRAMChangesReported) {
            std::fprintf(stderr, "[RO64] present operations: %u changes from console memory drawn so far\n",
                         kRAMChangesReported);
        }
    }
}

// Repeats the entry's memory changes on a presentation target. Those frames are separate images,
// so what `performOperations` drew into the framebuffer's own target does not reach them. Only
// changes at the address the sequence stands for apply.
void PresentQueue::drawChangesBetween(const Entry& entry, uint32_t address, uint32_t width,
                                      RenderTarget* target) {
    std::lock_guard changes(changesMutex);
    if (entry.framebufferOperations.empty() || target == nullptr || target->isEmpty()) {
        return;
    }
    RenderWorker* worker = context.presentWorker;
    std::optional<RenderWorkerExecution> execution;
    for (const FramebufferOperation& operation : entry.framebufferOperations) {
        if (operation.type != FramebufferOperationType::RAMChange || operation.address != address) {
            continue;
        }
        const FramebufferChange* change = operationsChangePool.get(operation.changeId);
        if (change == nullptr) {
            continue;
        }
        if (!execution) {
            execution.emplace(worker);
        }
        target->copyFromChanges(worker, *change, width, change->rows, 0, *context.shaderSet);
        ++counters.ramChangesDrawnBetween;
    }
}

// Builds the picture from the entry's copy of console memory when no drawn target can be used.
// Returns null if the target has no size; if the image is too short or `siz` is below 2, the
// target comes back merely cleared.
RenderTarget* PresentQueue::uploadRamImage(const Entry& entry, FramebufferSize size, uint32_t address,
                                           uint32_t siz) {
    SharedQueueResources& shared = *context.sharedResources;
    RenderTarget* target = shared.renderTargetManager.get({address, size.width, siz, 1}, true);
    RenderWorker* worker = context.presentWorker;
    RenderWorkerExecution execution(worker);
    target->resize(worker, size.width, size.height);
    if (target->isEmpty()) {
        return nullptr;
    }
    // A multiplier of 1 keeps `drawFrame` off its downsampling path, so the picture is shown at
    // the size it has in memory.
    target->resolutionScale = ResolutionScale{};
    target->downsampleMultiplier = 1;
    target->clearColorTarget(worker);
    const uint64_t needed = imageRowBytes(size.width, siz) * size.height;
    // The test for zero matters because an empty image would otherwise satisfy the size check for
    // a picture without area.
    if (siz >= 2 && entry.ramImage.size() >= needed && needed != 0) {
        ramBuffers.reset();
        ramChangePool.reset();
        if (FramebufferChange* change =
                ramChangePool.use(worker, ChangeType::Color, size.width, size.height)) {
            if (ramBuffers.decode(worker, *change, size.width, size.height, 0, siz, 0, entry.ramImage.data(),
                                  true, *context.shaderSet) != 0) {
                target->copyFromChanges(worker, *change, size.width, size.height, 0, *context.shaderSet);
            }
        }
    }
    return target;
}

// Chooses the target for the entry, then shows it alone or as the first of a frame sequence. When
// drawing fails, `valid` turns false and the remaining frames are still waited for and consumed
// but no longer drawn; the next request then resizes the swap chain.
void PresentQueue::present(const Entry& entry, bool& valid) {
    SharedQueueResources& shared = *context.sharedResources;
    uint32_t targetRate, viRate;
    bool skipBuffering = false, olderThanShown = false;
    {
        SharedLock lock(shared);
        targetRate = shared.targetRefreshRate;
        viRate = shared.viOriginalRate;
        skipBuffering = shared.enhancementConfiguration.presentationMode ==
                        EnhancementConfiguration::PresentationMode::SkipBuffering;
    }
    interpolatedBurstCapture().checkInterpolationActive(viRate, targetRate);

    // The table is taken once: the workload thread moves on to the other one for its next workload while
    // this request still shows the frames of this one.
    PresentSlotTable* table = &shared.takeTableForPresent();
    RenderTarget* target = nullptr;
    uint32_t frames = 1;
    bool sequence = false;
    // Frame w of the sequence shows presentation target w - 1, or w when every frame is in one.
    bool allInTargets = false;
    uint32_t historyWidth = entry.vi.fbSize().width;
    // The framebuffer a frame sequence stands for: its frames between the game's frames get its changes.
    uint32_t sequenceAddress = 0, sequenceWidth = 0;
    // Held while a frame's target is chosen and drawn: the workload side discards targets under it.
    std::unique_lock framebufferLock(shared.framebufferMutex);
    performOperations(entry);
    if (entry.vi.visible()) {
        const uint32_t address = entry.vi.fbAddress();
        RenderTarget* chosen = nullptr;
        RenderTarget* depthSource = nullptr;
        TargetRegion depthRegion;
        // When memory framebuffers are asked for, `chosen` stays null and the upload below
        // supplies the picture.
        if (!showRAMFramebuffers) {
            std::lock_guard lock(shared.targetMutex);
            const auto drawn = [&](uint32_t at) {
                const auto it = shared.framebuffers.find(at);
                return it != shared.framebuffers.end() && it->second.target != nullptr;
            };
            if (drawn(address)) {
                historyWidth = shared.framebuffers[address].width;
                // The preferred address counts only if something was drawn there; otherwise the
                // address the VI shows is used.
                const uint32_t wanted = entry.preferredAddressValid && drawn(entry.preferredAddress)
                                            ? entry.preferredAddress
                                            : address;
                // The history is passed to the walk only in this mode and without a preferred
                // address; otherwise it gets null.
                const bool newerFrame = skipBuffering && !entry.preferredAddressValid;
                const uint32_t shownAddress =
                    walkPresentedFramebuffers(shared.framebuffers, shared.drawnAddresses, wanted,
                                              newerFrame ? &viHistory : nullptr, entry.vi);
                if (shownAddress != address) {
                    ++counters.newerFramebuffers;
                }
                SharedQueueResources::ShownFramebuffer& shown = shared.framebuffers[shownAddress];
                chosen = shown.target;
                depthSource = shown.depth;
                depthRegion = shown.depthRegion;
                // The VI updates reach this thread after the game's tasks, so on a slow machine the
                // swap to the frame before one already shown (presented early, or drawn into the buffer
                // the VI still showed) can come after it: showing it would step back a frame. Frames
                // the game wrote into since come with operations.
                if (newestShownFrame > entry.workloadId) {
                    newestShownFrame = 0; // the workload ids began again
                }
                if (!entry.workloadPresent && !entry.preferredAddressValid) {
                    // If frame 12 was shown and a request of workload 12 or later leads to a
                    // buffer drawn by frame 11, it is marked as older and not shown. With
                    // operations in the entry the same buffer is shown, and the maximum keeps the
                    // newest frame at 12.
                    if (entry.framebufferOperations.empty() && shown.workloadId < newestShownFrame) {
                        olderThanShown = true;
                    } else {
                        newestShownFrame = std::max(newestShownFrame, shown.workloadId);
                    }
                }
                // The frame sequence is the table's workload's: a framebuffer an older workload drew
                // shows alone.
                std::lock_guard slots(shared.presentSlotMutex);
                // `presentSlotMutex` is taken here inside `targetMutex`, itself inside
                // `framebufferMutex`. Code that needs several of them has to keep this order to
                // avoid a deadlock.
                if (shown.onScreen && shown.workloadId == table->workloadId) {
                    frames = table->totalCount;
                    sequence = true;
                    allInTargets = table->allInTargets;
                    sequenceAddress = shownAddress;
                    sequenceWidth = shown.width;
                }
            }
        }
        if (chosen != nullptr && !chosen->isEmpty()) {
            target = chosen;
            // A framebuffer last written as depth: its depth goes into the colour target first.
            if (depthSource != nullptr && !depthSource->isEmpty()) {
                const uint32_t right =
                    std::min({depthRegion.x + depthRegion.width, chosen->width, depthSource->width});
                const uint32_t bottom =
                    std::min({depthRegion.y + depthRegion.height, chosen->height, depthSource->height});
                // Skips a region outside either target, and also keeps the unsigned subtractions
                // below from wrapping. A region 320 wide at x 0 over a depth target 256 wide is
                // cut to 256.
                if (depthRegion.x < right && depthRegion.y < bottom) {
                    RenderWorkerExecution execution(context.presentWorker);
                    chosen->copyFromTarget(context.presentWorker, depthSource, depthRegion.x, depthRegion.y,
                                           right - depthRegion.x, bottom - depthRegion.y, *context.shaderSet);
                    ++counters.depthShown;
                }
            }
        } else {
            // A chosen target may turn out empty after a sequence was set up for it, so the
            // sequence is called off here.
            target = uploadRamImage(entry, entry.vi.fbSize(), address, entry.vi.fbSiz());
            frames = 1;
            sequence = false;
        }
        // Repeats and unchanged VI states are not recorded, so the history holds distinct states
        // only. The addresses are then copied out for others, with 0 for a state that showed
        // nothing.
        if (!entry.workloadPresent && entry.vi.differentFrom(viHistory.current())) {
            viHistory.push(entry.vi, historyWidth);
            std::lock_guard lock(shared.targetMutex);
            for (uint32_t i = 0; i < shared.viShownAddresses.size(); ++i) {
                const VI& shownVi = viHistory.slot(i).vi;
                shared.viShownAddresses[i] = shownVi.visible() ? shownVi.fbAddress() : 0;
            }
        }
    }
    // The request counts as done without a picture: its id is published and its table consumed,
    // after the framebuffer lock is released.
    if (olderThanShown) {
        ++counters.olderThanShown;
        framebufferLock.unlock();
        complete(entry, table);
        return;
    }

    for (uint32_t w = 0; w < frames; ++w) {
        RenderTarget* frameTarget = target;
        // With three frames, frame 0 normally shows the framebuffer's own target and frames 1 and
        // 2 show presentation targets 0 and 1. When all are in targets, frames 0 to 2 show targets
        // 0 to 2.
        const bool inTarget = sequence && (w > 0 || allInTargets);
        if (inTarget) {
            // Frame w shows its presentation target once the workload thread has rendered it.
            // The game's own frame keeps the framebuffer lock, so the target chosen above stays: the
            // workload thread publishes that frame without it.
            const uint32_t k = allInTargets ? w : w - 1;
            std::unique_lock lock(shared.presentSlotMutex);
            shared.presentSlotCondition.wait(
                lock, [&] { return table->renderedCount > k || table->finished || !running; });
            const bool rendered = table->renderedCount > k;
            lock.unlock();
            // Frames after the first wait without this lock and take it again only once their
            // target is rendered, so the workload side can have it in between.
            if (!framebufferLock.owns_lock()) {
                framebufferLock.lock();
            }
            // A sequence that ended early stops; one that ended before the game's own frame shows the
            // framebuffer's target as drawn.
            if (rendered && k < shared.presentationTargets.size()) {
                frameTarget = shared.presentationTargets[k].get();
                drawChangesBetween(entry, sequenceAddress, sequenceWidth, frameTarget);
            } else if (w > 0) {
                framebufferLock.unlock();
                break;
            }
        }
        // Offered before drawing because the copy is recorded into the same command list as the
        // frame.
        std::unique_ptr<BurstReadback> readback = offerToBurst(entry, table, w, sequence, frameTarget);
        bool presented = false;
        if (valid) {
            valid = presented = drawFrame(entry, frameTarget, targetRate, viRate, readback.get());
        }
        if (framebufferLock.owns_lock()) {
            framebufferLock.unlock();
        }
        if (readback != nullptr) {
            InterpolatedBurstCapture& burst = interpolatedBurstCapture();
            // Read out first, because `queueFrame` is given the frame by move while a refusal
            // still has to name it in `withdrawFrame`.
            const uint64_t id = readback->frame.entry.workloadId;
            const uint32_t index = readback->frame.entry.frameIndex;
            if (!readback->recorded || readback->frame.pixels.empty() || !presented ||
                !burst.queueFrame(std::move(readback->frame))) {
                burst.withdrawFrame(id, index);
            }
        }
        if (inTarget) {
            std::lock_guard lock(shared.presentSlotMutex);
            table->consumedCount = std::min(table->totalCount, table->consumedCount + 1);
        }
        shared.presentSlotCondition.notify_all();
        // Publishing the id after the first frame spares waiters the rest of the sequence. The
        // table stays unconsumed, as later frames still come from it.
        if (w == 0) {
            complete(entry, nullptr);
        }
    }
    // Every shown request ends consumed and published, also when it drew nothing: an empty sequence,
    // one that ended before its first frame, a failed acquire.
    complete(entry, table);
}

// Asks the burst capture whether it wants this frame. Null means that no pixels are copied, and
// the frame is drawn as usual.
std::unique_ptr<PresentQueue::BurstReadback> PresentQueue::offerToBurst(const Entry& entry,
                                                                        const PresentSlotTable* table,
                                                                        uint32_t w, bool sequence,
                                                                        RenderTarget* target) {
    InterpolatedBurstCapture& burst = interpolatedBurstCapture();
    if (burst.state() != BurstState::Capturing || target == nullptr || target->isEmpty()) {
        return nullptr;
    }
    // Frame w of a sequence is display frame w of the table's workload; a frame outside a sequence, or
    // past the table, has no record of its own.
    PresentSlotEntry slot;
    if (sequence && w < PresentSlotTable::kEntries) {
        std::lock_guard lock(context.sharedResources->presentSlotMutex);
        slot = table->entries[w];
    }
    slot.valid = slot.valid && sequence && w < PresentSlotTable::kEntries;
    const bool rgba8 = target->format == rhi::RenderFormat::R8G8B8A8_UNORM;
    if (burst.considerFrame(slot, entry.workloadId, rgba8) != BurstVerdict::Interpolated) {
        return nullptr;
    }
    auto readback = std::make_unique<BurstReadback>();
    readback->frame.entry = slot;
    readback->frame.presentId = entry.presentId;
    return readback;
}

// Records, submits and presents one frame, waiting for the GPU in between. False means that the
// acquire or the present failed, which the caller turns into a swap chain resize. A null or empty
// target still gives a frame: black with the menus on top.
bool PresentQueue::drawFrame(const Entry& entry, RenderTarget* target, uint32_t targetRate, uint32_t viRate,
                             BurstReadback* readback) {
    rhi::RenderSwapChain* swapChain = context.swapChain;
    RenderWorker* worker = context.presentWorker;
    uint32_t textureIndex = 0;
    if (!swapChain->acquireTexture(headless ? nullptr : acquireSemaphore.get(), &textureIndex)) {
        return false;
    }
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); ++i) {
            const rhi::RenderTexture* texture = swapChain->getTexture(i);
            rhi::RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(context.device->createFramebuffer(desc));
        }
    }
    rhi::RenderTexture* swapTexture = swapChain->getTexture(textureIndex);
    rhi::RenderCommandList* list = worker->commandList.get();
    list->begin();
    rhi::RenderTexture* shown = nullptr;
    uint32_t divisor = 1;
    uint32_t shownWidth = 0, shownHeight = 0;
    if (target != nullptr && !target->isEmpty()) {
        // A target drawn above the wanted size is shown through its downsampled image.
        if (target->downsampleMultiplier >= 2) {
            target->downsampleTarget(worker, *context.shaderSet,
                                     context.sharedResources->renderTargetManager.getHardwareResolve());
        }
        // Checked after the downsampling, which may leave no texture; the resolved image at full
        // size is shown then. A width of 1280 with divisor 2 gives 640, and the lower bound of 1
        // keeps tiny targets from becoming 0 wide.
        if (target->downsampleMultiplier >= 2 && target->downsampledTexture != nullptr) {
            divisor = target->downsampleMultiplier;
            shown = target->downsampledTexture.get();
            shownWidth = std::max(target->width / divisor, 1u);
            shownHeight = std::max(target->height / divisor, 1u);
        } else {
            target->resolveTarget(worker);
            shown = target->getResolvedTexture();
            shownWidth = target->width;
            shownHeight = target->height;
        }
        // Has to come before the barrier below: the copy moves the texture to the copy layout, and
        // the output pass needs it readable by shaders.
        if (readback != nullptr) {
            recordBurstCopy(list, shown, shownWidth, shownHeight, *target, divisor, *readback);
        }
        const rhi::RenderTextureBarrier toRead{shown, rhi::RenderTextureLayout::SHADER_READ};
        list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    const rhi::RenderTextureBarrier toTarget{swapTexture, rhi::RenderTextureLayout::COLOR_WRITE};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &toTarget, 1);
    list->setFramebuffer(swapChainFramebuffers[textureIndex].get());
    list->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    if (shown != nullptr) {
        PresentConfiguration configuration;
        bool removeBlackBorders = true;
        {
            SharedLock lock(*context.sharedResources);
            configuration = context.sharedResources->configuration;
            removeBlackBorders = context.sharedResources->enhancementConfiguration.removeBlackBorders;
        }
        VideoOutputPass::Params params;
        params.device = context.device;
        params.commandList = list;
        params.texture = shown;
        params.outputWidth = swapChain->getWidth();
        params.outputHeight = swapChain->getHeight();
        params.shaderSet = context.shaderSet;
        params.resolutionScale = target->resolutionScale;
        params.divisor = divisor;
        params.textureWidth = shownWidth;
        params.textureHeight = shownHeight;
        params.filtering = configuration.filtering;
        // Filter values above 2 are counted in the last slot instead of outside the array.
        ++counters.framesByFilter[std::min(uint32_t(configuration.filtering), 2u)];
        params.vi = &entry.vi;
        params.removeBlackBorders = removeBlackBorders;
        outputPass->render(params);
    }
    if (context.uiFrame) {
        context.uiFrame(list, swapChainFramebuffers[textureIndex].get());
    }
    // The inspector's windows over the menus. Its buffers stay in use until the list has run: one turned
    // off meanwhile waits in `retiredInspectors`.
    {
        std::lock_guard inspectorLock(inspectorMutex);
        if (inspector != nullptr) {
            inspector->draw(list, swapChainFramebuffers[textureIndex].get());
        }
    }
    const rhi::RenderTextureBarrier toPresent{swapTexture, rhi::RenderTextureLayout::PRESENT};
    list->barriers(rhi::RenderBarrierStages::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    rhi::RenderCommandSemaphore* wait = acquireSemaphore.get();
    rhi::RenderCommandSemaphore* signal =
        presentSemaphores.empty() ? nullptr : presentSemaphores[textureIndex].get();
    if (headless) {
        worker->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0,
                                                  worker->commandFence.get());
    } else {
        worker->commandQueue->executeCommandLists(lists, 1, &wait, 1, &signal, 1, worker->commandFence.get());
    }
    // Waiting for the fence here is what allows the single command list to be recorded again for
    // the next frame, the retired inspectors to be freed and the burst buffer to be read.
    worker->wait();
    {
        std::lock_guard inspectorLock(inspectorMutex);
        retiredInspectors.clear(); // no list in flight reads them any more
    }
    ++counters.framesDrawn;
    if (readback != nullptr && readback->recorded) {
        readBurstCopy(*readback);
    }

    // Spaces presents evenly when more frames are shown than the game makes. At 120 the gap is
    // 1000000000 / 120 = 8333333, counted from the last present, so time spent drawing is part of
    // it. Zero in `lastPresentTime` means that nothing was presented yet.
    if (targetRate > viRate && targetRate != 0 && lastPresentTime != 0) {
        Timer::adaptiveSleep(lastPresentTime + int64_t(1000000000u / targetRate));
    }
    if (presentWaitSupported && !headless) {
        swapChain->wait();
    }
    lastPresentTime = Timer::current();
    const bool presented = headless ? swapChain->present(textureIndex, nullptr, 0)
                                    : swapChain->present(textureIndex, &signal, 1);
    if (presented) {
        ++presentedFrameCount();
    }
    presentTimer.logAndRestart();
    return presented;
}

void PresentQueue::recordBurstCopy(rhi::RenderCommandList* list, rhi::RenderTexture* shown, uint32_t width,
                                   uint32_t height, const RenderTarget& target, uint32_t divisor,
                                   BurstReadback& readback) {
    BurstFrame& frame = readback.frame;
    frame.width = width;
    frame.height = height;
    frame.resolutionScaleX = target.resolutionScale.x;
    frame.resolutionScaleY = target.resolutionScale.y;
    frame.downsample = divisor;
    // Rows are padded to a multiple of 64 pixels, or 256 bytes at 4 bytes each: a width of 320
    // stays 320, while 321 becomes 384.
    readback.rowPixels = (width + 63) / 64 * 64;
    readback.buffer = context.device->createBuffer(rhi::RenderBufferDesc::Make(
        uint64_t(readback.rowPixels) * height * 4, rhi::RenderHeapType::READBACK));
    // `recorded` is not set on this way out, so `present` withdraws the frame from the burst while
    // the picture itself is still shown.
    if (readback.buffer == nullptr) {
        interpolatedBurstCapture().finish(BurstResult::Error, "could not create readback buffer");
        return;
    }
    const rhi::RenderTextureBarrier toCopy{shown, rhi::RenderTextureLayout::COPY_SOURCE};
    list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, &toCopy, 1);
    list->copyTextureRegion(
        rhi::RenderTextureCopyLocation::PlacedFootprint(
            readback.buffer.get(), rhi::RenderFormat::R8G8B8A8_UNORM, width, height, 1, readback.rowPixels),
        rhi::RenderTextureCopyLocation::Subresource(shown));
    const rhi::RenderBufferBarrier toHost{readback.buffer.get(), rhi::RenderBufferAccess::READ};
    list->barriers(rhi::RenderBarrierStages::COPY, &toHost, 1, nullptr, 0);
    readback.recorded = true;
}

// May run only after the submission has finished. If mapping fails the pixels stay empty, and
// `present` withdraws the frame because of that.
void PresentQueue::readBurstCopy(BurstReadback& readback) {
    BurstFrame& frame = readback.frame;
    const auto* mapped = static_cast<const uint8_t*>(readback.buffer->map());
    if (mapped == nullptr) {
        readback.buffer.reset();
        interpolatedBurstCapture().finish(BurstResult::Error, "readback buffer map failed");
        return;
    }
    const size_t row = size_t(frame.width) * 4;
    frame.pixels.resize(row * frame.height);
    // Copied row by row to drop the padding: for a width of 321 each row takes 1284 bytes out of
    // 1536.
    for (uint32_t y = 0; y < frame.height; y++) {
        std::memcpy(frame.pixels.data() + y * row, mapped + size_t(y) * readback.rowPixels * 4, row);
    }
    readback.buffer->unmap();
    readback.buffer.reset();
}

// Called by the present thread itself after its loop, so no other frame uses the worker's command
// list at that time.
void PresentQueue::stopSequence() {
    // Nothing stays acquired or signalled: a window's swap chain gets one more acquired texture moved to
    // the present layout through a submission that waits on the acquire.
    rhi::RenderSwapChain* swapChain = context.swapChain;
    // Headless frames never use the acquire semaphore, and an empty swap chain has no picture to
    // acquire.
    if (headless || swapChain->isEmpty()) {
        return;
    }
    uint32_t textureIndex = 0;
    if (!swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
        return;
    }
    RenderWorker* worker = context.presentWorker;
    rhi::RenderCommandList* list = worker->commandList.get();
    list->begin();
    const rhi::RenderTextureBarrier barrier{swapChain->getTexture(textureIndex),
                                            rhi::RenderTextureLayout::COLOR_WRITE};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    rhi::RenderCommandSemaphore* wait = acquireSemaphore.get();
    worker->commandQueue->executeCommandLists(lists, 1, &wait, 1, nullptr, 0, worker->commandFence.get());
    // The thread ends after this, so the submission has to be finished before the list and the
    // semaphore can go away.
    worker->wait();
}

} // namespace RO64
