/*
 * Runs each picture function at most once, either on one of up to four worker threads or on the
 * thread that waits for it. Start records a job under its key and in the pool's held list;
 * BeginHeld moves that list into the locked queue and wakes the workers, creating them at the
 * first hand-over. Whichever thread calls Run first does the work, so Wait finishes even for a job
 * that was never handed over. The map, the held list and the queue keep weak pointers, so a job
 * lives only as long as callers of Start hold it.
 */
#include "ui/engine/raster_jobs.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace Rml::RasterJobs {

class Job {
public:
    explicit Job(std::function<Picture()> work) : work_(std::move(work)) {}

    // Runs the work unless someone else has begun it; false when it was taken already.
    bool Run() {
        std::function<Picture()> work;
        {
            // The lock covers only the claim. The work runs outside it, so a second caller gets
            // its false at once instead of blocking until the picture is finished.
            std::lock_guard lock(mutex_);
            if (begun_)
                return false;
            begun_ = true;
            work = std::move(work_);
        }
        // An empty function gives a default picture with ok false; calling it would throw.
        Picture picture = work ? work() : Picture{};
        std::lock_guard lock(mutex_);
        picture_ = std::move(picture);
        done_ = true;
        finished_.notify_all();
        return true;
    }
    const Picture& Wait() {
        Run();
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [&] { return done_; });
        // The reference needs no lock afterwards, as picture_ is not written again once done_ is
        // set. It lives as long as the job.
        return picture_;
    }

private:
    std::mutex mutex_;
    std::condition_variable finished_;
    std::function<Picture()> work_;
    bool begun_ = false;
    bool done_ = false;
    Picture picture_;
};

namespace {

class Pool {
public:
    ~Pool() { Stop(); }
    void Hold(std::weak_ptr<Job> job) { held_.push_back(std::move(job)); }
    void BeginHeld() {
        if (held_.empty())
            return;
        {
            std::lock_guard lock(mutex_);
            if (workers_.empty()) {
                // hardware_concurrency may answer 0, which becomes 2 and so one worker; 6 cores
                // give three, 16 give four.
                const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
                for (unsigned i = 0; i < std::min(4u, cores / 2); ++i)
                    workers_.emplace_back([this] { Work(); });
            }
            for (std::weak_ptr<Job>& job : held_)
                queue_.push_back(std::move(job));
        }
        held_.clear();
        wake_.notify_all();
    }
    void Stop() {
        std::vector<std::thread> workers;
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            // The threads are joined outside the lock, because each worker needs mutex_ to wake
            // and see stopping_.
            workers.swap(workers_);
        }
        wake_.notify_all();
        for (std::thread& t : workers)
            t.join();
        std::lock_guard lock(mutex_);
        queue_.clear();
        held_.clear();
        // Cleared only after the joins, so that a later BeginHeld can start fresh workers.
        stopping_ = false;
    }

private:
    void Work() {
        // Behind the thread that draws: a picture wanted now is rasterised by its waiter anyway.
        setpriority(PRIO_PROCESS, pid_t(syscall(SYS_gettid)), 10);
        for (;;) {
            std::shared_ptr<Job> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (stopping_)
                    return;
                // Null when every holder has let go of the job, which is then skipped.
                job = queue_.front().lock();
                queue_.pop_front();
            }
            if (job)
                job->Run();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::weak_ptr<Job>> queue_;
    std::vector<std::weak_ptr<Job>> held_; // the document thread's alone
    std::vector<std::thread> workers_;
    bool stopping_ = false;
};

Pool& pool() {
    static Pool p;
    return p;
}

std::map<String, std::weak_ptr<Job>>& jobs() {
    static std::map<String, std::weak_ptr<Job>> j;
    return j;
}

} // namespace

std::shared_ptr<Job> Start(const String& key, std::function<Picture()> work) {
    auto& known = jobs();
    if (auto found = known.find(key); found != known.end()) {
        if (std::shared_ptr<Job> job = found->second.lock())
            return job;
        known.erase(found);
    }
    // Forget jobs nobody holds any more before adding one.
    std::erase_if(known, [](const auto& entry) { return entry.second.expired(); });
    auto job = std::make_shared<Job>(std::move(work));
    known[key] = job;
    pool().Hold(job);
    return job;
}

const Picture& Wait(Job& job) {
    return job.Wait();
}

void BeginHeld() {
    pool().BeginHeld();
}

void Shutdown() {
    pool().Stop();
    jobs().clear();
}

} // namespace Rml::RasterJobs
