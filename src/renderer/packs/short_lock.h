// Taking a mutex that is only ever held for a few microseconds (a queue's push or pop, a zip
// handle's look-up of where an entry starts): the caller spins for a short while before it sleeps.
//
// Sleeping on such a lock costs more than the wait itself: the wake-up has to be signalled to
// another core, and a thread of lowered priority (the stream workers run at nice 5) that sleeps
// may wait for a core much longer than the lock was held once the machine is busy. When the holder
// keeps the lock past the spin (it was preempted, or a read went to the disk), the caller sleeps
// as with `std::mutex::lock`.
#pragma once

#include <chrono>
#include <mutex>

namespace RO64 {

namespace detail {

inline void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

} // namespace detail

// About ten times the longest such hold seen (a zip handle's few small reads).
inline constexpr std::chrono::microseconds kShortLockSpin{30};

[[nodiscard]] inline std::unique_lock<std::mutex> lockShortHeld(std::mutex& mutex) {
    if (!mutex.try_lock()) {
        const auto deadline = std::chrono::steady_clock::now() + kShortLockSpin;
        bool taken = false;
        while (!taken && std::chrono::steady_clock::now() < deadline) {
            for (int attempt = 0; attempt < 32 && !taken; attempt++) {
                detail::spinPause();
                taken = mutex.try_lock();
            }
        }
        if (!taken) {
            mutex.lock();
        }
    }
    return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
}

} // namespace RO64
