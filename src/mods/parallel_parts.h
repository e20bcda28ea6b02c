// The large passes of placing a mod (reading its files, converting its relocations, copying and
// swapping its code) split over a few threads: one core alone cannot move megabytes through memory as
// fast as several. Small mods stay on the calling thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace recomp::mods {

// At most this many parts (the caller and three helpers), each of at least kMinPartBytes.
inline constexpr size_t kMaxParts = 4;
inline constexpr size_t kMinPartBytes = 1u << 20;

// The cores this process may run on (its affinity, which a shared or pinned machine narrows below the
// machine's count): threads beyond them only take turns on the same cores, each switch costing more
// than the work it brings, and a lock held by a thread that lost its turn stalls the others.
inline size_t usable_cores() {
    static const size_t cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (::sched_getaffinity(0, sizeof set, &set) == 0) {
            return static_cast<size_t>(std::max(1, CPU_COUNT(&set)));
        }
        return static_cast<size_t>(std::max(1u, std::thread::hardware_concurrency()));
    }();
    return cores;
}

// How many parts a pass over `bytes` is split into.
inline size_t parts_for(size_t bytes) {
    return std::clamp<size_t>(bytes / kMinPartBytes, 1, std::min(kMaxParts, usable_cores()));
}

// The first item of part `part` when `count` items are split into `parts` nearly equal runs.
inline size_t part_start(size_t count, size_t parts, size_t part) {
    return count / parts * part + std::min(part, count % parts);
}

// Helper threads kept for a series of passes (the placing of one mod), so that each pass hands its parts
// to waiting threads instead of starting and joining threads of its own. Parts are taken one at a time
// by whichever thread is free, the caller included: on a busy machine where a helper is slow to be
// scheduled, the caller does its parts instead of waiting for it. The helpers start with the first pass
// that has more than one part, so a small mod never starts one; the destructor joins them. While a team
// lives, run_parts on the thread that made it uses the team.
class PartTeam {
public:
    PartTeam() : outer_(current_) { current_ = this; }
    ~PartTeam() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        helpers_.clear(); // joins
        current_ = outer_;
    }
    PartTeam(const PartTeam&) = delete;
    PartTeam& operator=(const PartTeam&) = delete;

    static PartTeam* current() { return current_; }

    // Calls run(part) for every part below `parts` and returns once every call has returned; part 0 runs
    // on the calling thread. `run` must not throw.
    void run(size_t parts, const std::function<void(size_t)>& run) {
        if (parts == 0) {
            return;
        }
        if (parts > 1 && helpers_.empty()) {
            start_helpers();
        }
        {
            std::lock_guard lock(mutex_);
            work_ = &run;
            parts_ = parts;
            next_ = 1;
            finished_ = 0;
            ++generation_;
        }
        if (parts > 1) {
            wake_.notify_all();
        }
        run(0);
        std::unique_lock lock(mutex_);
        finished_ += 1 + take_parts(lock);
        done_.wait(lock, [this] { return finished_ == parts_; });
    }

private:
    void start_helpers() {
        const uint64_t generation = generation_; // helpers only read it
        try {
            helpers_.reserve(kMaxParts - 1);
            for (size_t index = 0; index < kMaxParts - 1; ++index) {
                helpers_.emplace_back([this, generation] { serve(generation); });
            }
        } catch (const std::exception&) {
            // bad_alloc or system_error: the caller takes the parts no helper takes
        }
    }

    // Runs parts of the current pass until none is left; called and returning with the lock held.
    // Returns how many it ran.
    size_t take_parts(std::unique_lock<std::mutex>& lock) {
        size_t ran = 0;
        while (next_ < parts_) {
            const size_t part = next_++;
            const std::function<void(size_t)>* work = work_;
            lock.unlock();
            (*work)(part);
            lock.lock();
            ++ran;
        }
        return ran;
    }

    // A helper takes parts of every pass after the one numbered `seen`.
    void serve(uint64_t seen) {
        std::unique_lock lock(mutex_);
        while (true) {
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) {
                return;
            }
            seen = generation_;
            const size_t ran = take_parts(lock);
            if (ran > 0) {
                finished_ += ran;
                if (finished_ == parts_) {
                    done_.notify_one();
                }
            }
        }
    }

    static inline thread_local PartTeam* current_ = nullptr;
    PartTeam* const outer_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(size_t)>* work_ = nullptr;
    size_t parts_ = 0;
    size_t next_ = 0;     // the next part nobody has taken
    size_t finished_ = 0; // parts that have returned
    uint64_t generation_ = 0;
    bool stopping_ = false;
    std::vector<std::jthread> helpers_; // last: joined before the members they use go
};

// Calls run(part) for every part below `parts` and returns once every call has returned: part 0 on the
// calling thread, the others on the calling thread's team if it has one, else on threads started and
// joined here. A thread the system refuses leaves its part to the caller. `run` must not throw.
template <typename F> void run_parts(size_t parts, F&& run) {
    if (parts <= 1) {
        if (parts == 1) {
            run(size_t{0});
        }
        return;
    }
    if (PartTeam* team = PartTeam::current(); team != nullptr) {
        team->run(parts, std::function<void(size_t)>(std::ref(run)));
        return;
    }
    std::vector<std::jthread> helpers;
    size_t started = 1;
    try {
        helpers.reserve(parts - 1);
        for (; started < parts; ++started) {
            helpers.emplace_back([&run, started] { run(started); });
        }
    } catch (const std::exception&) {
        // bad_alloc or system_error: the remaining parts run here
    }
    run(size_t{0});
    for (size_t part = started; part < parts; ++part) {
        run(part);
    }
} // the helpers join here

} // namespace recomp::mods
