// Guest threads and the scheduler.
//
// Every guest thread has a host thread of its own, but only the one that holds the turn runs
// translated code. The holder gives the turn away by signalling the `turn` semaphore of the next
// thread and waiting on its own: when it blocks or stops itself, when a strictly higher-priority
// thread is ready at a scheduling check, and when it ends. Thread records live in console memory where
// the game reads them; the host side of a thread is its `GuestThreadContext`.
//
// Lifecycle: created (parked, in no queue) -> ready (run queue) <-> running -> blocked / stopped ->
// ended (context 0, host thread joined by the cleanup thread). At shutdown the runtime unwinds the
// threads that are still parked so that nothing outlives the console memory.
#pragma once

#include <atomic>
#include <concurrentqueue/blockingconcurrentqueue.h> // also brings the lightweight semaphore
#include <cstdint>
#include <exception>
#include <string>
#include <thread>

namespace guestos {

// Unwinds a guest thread's host thread when the thread is destroyed or the runtime shuts down.
class thread_terminated : public std::exception {
public:
    const char* what() const noexcept override { return "guest thread terminated"; }
};

struct GuestThreadContext {
    std::thread host_thread;
    moodycamel::LightweightSemaphore turn{0, 10000};
    moodycamel::LightweightSemaphore ready{0, 10000};
    std::atomic<bool> finished{false};
};

// Host function that names a guest thread from its record (host pointer); null selects the default.
using ThreadNameCallback = std::string (*)(const uint8_t* record);

void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg,
                   uint32_t stack_top, int32_t priority);
void start_thread(uint8_t* rdram, uint32_t thread);
void stop_thread(uint8_t* rdram, uint32_t thread);
void stop_self(uint8_t* rdram);
void destroy_thread(uint8_t* rdram, uint32_t thread);
void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t priority);
int32_t get_thread_priority(uint8_t* rdram, uint32_t thread);
int32_t get_thread_id(uint8_t* rdram, uint32_t thread);
void make_runnable(uint8_t* rdram, uint32_t thread);
void check_run_queue(uint8_t* rdram);
void hand_turn_to(uint8_t* rdram, uint32_t target);
void wait_for_turn(uint8_t* rdram, GuestThreadContext* context);
[[noreturn]] void idle_thread_loop(uint8_t* rdram);

uint32_t current_guest_thread();
void mark_game_thread();
bool on_game_thread();

std::string get_thread_name(const uint8_t* record);
// Names the calling host thread: the kernel gets the first 15 characters, logs the full name.
void name_host_thread(const std::string& name);
std::string host_thread_name();
void set_native_priority_level(int level);
void set_thread_name_callback(ThreadNameCallback callback);

void start_thread_cleanup();
void join_thread_cleanup();

// Shutdown of the guest threads still alive when the runtime stops: every parked thread is woken and
// unwinds; a running thread unwinds at its next yield check or queue operation. Returns true when all
// ended within the time limit (false: the console memory must not be released).
bool shut_down_guest_threads(int timeout_ms);
bool guest_shutdown_requested();
// Throws `thread_terminated` on a game thread while the runtime shuts its guest threads down.
void throw_if_shutting_down();
// Clears the scheduler state for the next run of the runtime (run queue, shutdown flag).
void reset_scheduler();

// Host pointer to the thread's context as stored in its record (0 once ended or destroyed).
GuestThreadContext* thread_context(uint8_t* rdram, uint32_t thread);

} // namespace guestos
