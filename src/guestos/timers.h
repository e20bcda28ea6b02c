// The console's timers, kept by one host thread.
//
// `set_timer` (guest side) captures deadline, interval, queue and message when it is called and hands
// them to the timer thread through a lock-free action queue; the thread keeps its own ordered set of
// those captured values, so a game that rewrites or re-arms a record never disturbs the set. Each arming
// gets an id; `stop_timer` withdraws the id at once, and a timer fires only while its id is current, so
// a stopped timer never fires after `stop_timer` returned. Expiries are external messages of kind 7.
// Deadlines saturate instead of wrapping, and a timer never fires before its deadline.
#pragma once

#include <cstdint>

namespace guestos {

// Offsets in the guest timer record.
inline constexpr uint32_t kTimerInterval = 0x08; // 64-bit, host order
inline constexpr uint32_t kTimerDeadline = 0x10; // 64-bit, host order
inline constexpr uint32_t kTimerQueue = 0x18;
inline constexpr uint32_t kTimerMessage = 0x1C;

uint32_t set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
                   uint32_t message);
uint32_t stop_timer(uint32_t timer);

// Starts the "Timer Thread"; `stop_timer_thread` ends and joins it, and forgets every armed timer.
// The runtime stops it before it releases the console memory the thread writes deadlines into.
void start_timer_thread(uint8_t* rdram);
void stop_timer_thread();
bool timer_thread_running();

} // namespace guestos
