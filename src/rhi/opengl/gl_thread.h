// The one thread that owns a GL context. Every GL and EGL call of the backend runs on it.
//
// Other threads hand it work: `call` blocks until the work has run (creation, queries, swap-chain work),
// `post` returns at once (deletions, uploads after unmap, command-list replay). The queue is FIFO, so a
// posted deletion runs after every replay posted before it. Work submitted from the thread itself runs
// inline, so nested use cannot deadlock. `stop` drains the queue, then joins.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace rhi {

class GLThread final {
public:
    GLThread();
    ~GLThread();
    GLThread(const GLThread&) = delete;
    GLThread& operator=(const GLThread&) = delete;

    // Runs `function` on the thread and waits for it. An empty function throws std::bad_function_call.
    void call(const std::function<void()>& function);
    // Queues `function` and returns. An empty function throws std::bad_function_call.
    void post(std::function<void()> function);
    void stop();
    bool isCurrent() const { return std::this_thread::get_id() == id_; }

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    std::thread::id id_;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace rhi
