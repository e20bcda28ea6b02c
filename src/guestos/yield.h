// Preemption and the yield checks made by translated code.
//
// Host threads bump the yield generation whenever they post something for the game. Translated code
// calls `yield_pending` at every loop back-edge; only when the generation moved since this thread last
// looked (and preemption is on) does it run the yield pass, which delivers external messages and, with
// the guest's interrupts enabled, lets a ready thread of higher priority take the turn.
#pragma once

#include <atomic>
#include <cstdint>

namespace guestos {

namespace detail {
extern std::atomic<bool> g_preemption;
extern std::atomic<uint64_t> g_yield_generation;
extern thread_local constinit uint64_t tl_seen_generation;
} // namespace detail

void set_preemption_enabled(bool enabled);
bool is_preemption_enabled();

// The preemption switch for a value of GUESTOS_GUEST_PREEMPTION (null: the variable is absent). Off only
// for exactly "0" or, ignoring the case of A-Z, "false", "off" or "no".
bool preemption_from_value(const char* value);
bool preemption_from_environment();

inline void bump_yield_generation() {
    detail::g_yield_generation.fetch_add(1, std::memory_order_acq_rel);
}
inline uint64_t yield_generation() {
    return detail::g_yield_generation.load(std::memory_order_acquire);
}

// The hot check at loop back-edges: two atomic loads and one thread-local load.
inline bool yield_pending() {
    return detail::g_preemption.load(std::memory_order_relaxed) &&
           detail::g_yield_generation.load(std::memory_order_acquire) != detail::tl_seen_generation;
}

void set_thread_guest_state(uint8_t* rdram, uint32_t* status);
uint8_t* current_rdram();
uint32_t* current_status_pointer();

// The yield pass. Throws `thread_terminated` when the runtime is shutting its guest threads down.
void check_yield(uint8_t* rdram, uint32_t* status);
void resume_yield_check(uint8_t* rdram);

} // namespace guestos
