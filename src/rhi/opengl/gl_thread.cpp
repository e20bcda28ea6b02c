/*
 * Runs queued functions one at a time, in order, on a single thread. `call` waits for its function
 * to finish, while `post` returns at once; made from that thread itself, both run the function
 * immediately, ahead of the queue. The mutex guards the queue and the stop flag and is released
 * while work runs, so work may queue more.
 */
#include "rhi/opengl/gl_thread.h"

#include "platform/thread_name.h"

namespace rhi {

GLThread::GLThread() {
    std::mutex startMutex;
    std::condition_variable started;
    bool ready = false;
    thread_ = std::thread([&] {
        platform::set_current_thread_name("RHI GL");
        {
            std::lock_guard lock(startMutex);
            id_ = std::this_thread::get_id();
            ready = true;
        }
        started.notify_one();
        run();
    });
    std::unique_lock lock(startMutex);
    started.wait(lock, [&] { return ready; });
}

GLThread::~GLThread() {
    stop();
}

void GLThread::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !queue_.empty() || stopping_; });
        // An empty queue here means stopping, so work queued before the stop still runs.
        if (queue_.empty())
            return;
        std::function<void()> work = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        work();
    }
}

void GLThread::call(const std::function<void()>& function) {
    if (!function)
        throw std::bad_function_call();
    // Waiting on its own queue would block this thread forever.
    if (isCurrent()) {
        function();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneSignal;
    bool done = false;
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back([&] {
            function();
            std::lock_guard doneLock(doneMutex);
            done = true;
            // Notifying under the lock keeps the caller from returning and destroying these locals
            // too early.
            doneSignal.notify_one();
        });
    }
    wake_.notify_one();
    std::unique_lock lock(doneMutex);
    doneSignal.wait(lock, [&] { return done; });
}

void GLThread::post(std::function<void()> function) {
    if (!function)
        throw std::bad_function_call();
    if (isCurrent()) {
        function();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(function));
    }
    wake_.notify_one();
}

void GLThread::stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_one();
    thread_.join();
}

} // namespace rhi
