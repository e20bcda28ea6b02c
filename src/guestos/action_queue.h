// The graphics thread's queue of actions: one consumer, any number of producers, taken in the order they
// were queued.
//
// The order is what keeps the game going when the screen is slow: the video interface queues a screen
// update at every retrace whether or not the last one was drawn, and a queue that served its fullest
// producer first (as a lock-free queue with one sub-queue per producer does) left the game's graphics
// task behind an ever longer row of updates once drawing a frame took longer than a retrace. A screen
// update queued while the newest queued action is one too replaces it: the newer registers are the ones
// to show, and the row behind a slow screen stays one update long.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "guestos/events.h"

namespace guestos {

class ActionQueue {
public:
    void enqueue(Action action);
    // The oldest action; false when none came within `timeout`.
    bool wait_dequeue_timed(Action& action, std::chrono::milliseconds timeout);
    bool try_dequeue(Action& action);
    void clear();

private:
    std::mutex mutex_;
    std::condition_variable available_;
    std::deque<Action> actions_;
};

} // namespace guestos
