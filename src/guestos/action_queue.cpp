/*
 * One mutex guards the deque. Producers append at the back and wake the consumer, which takes from
 * the front, either waiting up to a limit or answering at once.
 */
#include "guestos/action_queue.h"

namespace guestos {

void ActionQueue::enqueue(Action action) {
    {
        std::lock_guard lock(mutex_);
        if (std::holds_alternative<ScreenUpdateAction>(action) && !actions_.empty() &&
            std::holds_alternative<ScreenUpdateAction>(actions_.back())) {
            // No notification is needed: the deque was already non-empty and keeps its length, so
            // a waiting consumer was notified by the push that filled it.
            actions_.back() = std::move(action);
            return;
        }
        actions_.push_back(std::move(action));
    }
    available_.notify_one();
}

bool ActionQueue::wait_dequeue_timed(Action& action, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!available_.wait_for(lock, timeout, [this] { return !actions_.empty(); })) {
        return false;
    }
    action = std::move(actions_.front());
    actions_.pop_front();
    return true;
}

bool ActionQueue::try_dequeue(Action& action) {
    std::lock_guard lock(mutex_);
    if (actions_.empty()) {
        return false;
    }
    action = std::move(actions_.front());
    actions_.pop_front();
    return true;
}

void ActionQueue::clear() {
    std::lock_guard lock(mutex_);
    actions_.clear();
}

} // namespace guestos
