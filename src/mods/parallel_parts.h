// The large passes of placing a mod (reading its files, converting its relocations, copying and
// swapping its code) split over a few threads: one core alone cannot move megabytes through memory as
// fast as several. Small mods stay on the calling thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <system_error>
#include <thread>
#include <vector>

namespace recomp::mods {

// At most this many parts (the caller and three helpers), each of at least kMinPartBytes.
inline constexpr size_t kMaxParts = 4;
inline constexpr size_t kMinPartBytes = 1u << 20;

// How many parts a pass over `bytes` is split into.
inline size_t parts_for(size_t bytes) {
    static const size_t cores = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp<size_t>(bytes / kMinPartBytes, 1, std::min(kMaxParts, cores));
}

// The first item of part `part` when `count` items are split into `parts` nearly equal runs.
inline size_t part_start(size_t count, size_t parts, size_t part) {
    return count / parts * part + std::min(part, count % parts);
}

// Calls run(part) for every part below `parts` and returns once every call has returned: part 0 on the
// calling thread, the others on threads joined before returning. A thread the system refuses leaves
// its part to the caller. `run` must not throw.
template <typename F> void run_parts(size_t parts, F&& run) {
    std::vector<std::jthread> helpers;
    size_t started = 1;
    if (parts > 1) {
        try {
            helpers.reserve(parts - 1);
            for (; started < parts; ++started) {
                helpers.emplace_back([&run, started] { run(started); });
            }
        } catch (const std::exception&) {
            // bad_alloc or system_error: the remaining parts run here
        }
    }
    if (parts > 0) {
        run(size_t{0});
    }
    for (size_t part = started; part < parts; ++part) {
        run(part);
    }
} // the helpers join here

} // namespace recomp::mods
