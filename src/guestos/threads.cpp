/*
 * Runs guest threads on host threads of their own and passes the turn between them through
 * semaphores. `create_thread` makes a context and a host thread that parks in `wait_for_turn`;
 * `start_thread` makes it ready, and a thread that yields, stops or ends pops the next one from
 * the run queue and signals it. An ended thread queues its context for freeing, which the cleanup
 * thread does during a run and `shut_down_guest_threads` does at the end. The run queue is
 * protected by the turn alone, while the context registry has a mutex. Between runs,
 * `reset_scheduler` clears what the last one left.
 */
#include "guestos/threads.h"

#include <algorithm>
#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "guestos/guest_entry.h"
#include "guestos/message_queue.h"
#include "guestos/report.h"
#include "guestos/thread_queue.h"
#include "guestos/yield.h"
#include "platform/thread_name.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {

// Guest address of the record this host thread runs, or 0 on a host thread that runs no guest
// thread.
thread_local uint32_t tl_current_thread = 0;
// Separate from `tl_current_thread` because `mark_game_thread` can set it on a host thread that
// has no guest record.
thread_local bool tl_game_thread = false;

std::atomic<ThreadNameCallback> g_name_callback{nullptr};
std::atomic<bool> g_shutting_down{false};

// Every context not yet freed, so that shutdown can reach the threads still parked.
std::mutex g_registry_mutex;
std::vector<GuestThreadContext*> g_registry;

moodycamel::BlockingConcurrentQueue<GuestThreadContext*> g_cleanup_queue{192};
std::thread g_cleanup_thread;
std::atomic<bool> g_cleanup_stop{false};

uint8_t* record(uint8_t* rdram, uint32_t thread) {
    return recomp::host_pointer(rdram, recomp::sign_extend32(thread));
}

uint64_t* context_word(uint8_t* rdram, uint32_t thread) {
    return reinterpret_cast<uint64_t*>(record(rdram, thread) + kThreadContext);
}

// The release store pairs with the acquire load in `thread_context`, so whoever sees the pointer
// also sees the constructed context. `std::atomic_ref` needs the 64-bit word properly aligned,
// hence the record too.
void store_context(uint8_t* rdram, uint32_t thread, GuestThreadContext* context) {
    std::atomic_ref<uint64_t>(*context_word(rdram, thread))
        .store(reinterpret_cast<uint64_t>(context), std::memory_order_release);
}

int32_t priority(uint8_t* rdram, uint32_t thread) {
    return static_cast<int32_t>(recomp::load_u32(rdram, recomp::sign_extend32(thread + kThreadPriority)));
}

void set_state(uint8_t* rdram, uint32_t thread, uint16_t state) {
    recomp::store_u16(rdram, recomp::sign_extend32(thread + kThreadState), state);
}

uint16_t state(uint8_t* rdram, uint32_t thread) {
    return recomp::load_u16(rdram, recomp::sign_extend32(thread + kThreadState));
}

// The join comes first because the host thread still writes `finished` after queuing its context;
// deleting earlier would pull the memory from under that write. The registry entry goes before the
// delete so that a shutdown cannot copy a dangling pointer. Must not be called by the context's
// own host thread.
void free_context(GuestThreadContext* context) {
    if (context->host_thread.joinable()) {
        context->host_thread.join();
    }
    {
        std::lock_guard lock(g_registry_mutex);
        std::erase(g_registry, context);
    }
    delete context;
}

[[noreturn]] void no_threads_left() {
    detail::report("No threads left to run!\n");
    GUESTOS_FATAL("guest_thread_body", 1);
}

// Passes the turn to the head of the run queue for a thread that ends.
void pass_turn_on_end(uint8_t* rdram) {
    // The ending thread will never run again, so with an empty run queue there is nobody to take
    // the turn and the program ends with an error.
    if (thread_queue_empty(rdram, kRunQueue)) {
        no_threads_left();
    }
    uint32_t next = thread_queue_pop(rdram, kRunQueue);
    if (GuestThreadContext* target = thread_context(rdram, next)) {
        target->turn.signal();
    }
}

// Body of each guest thread's host thread: parks until the first turn, runs the guest entry, then
// gives up the turn and queues the context for freeing. The inner try absorbs the normal unwinding
// by `thread_terminated`; any other standard exception reaches the outer handler and is fatal.
void guest_thread_body(uint8_t* rdram, uint32_t thread, uint32_t entry, uint32_t arg,
                       GuestThreadContext* context) {
    tl_current_thread = thread;
    tl_game_thread = true;
    name_host_thread(get_thread_name(record(rdram, thread)));
    // Signalled after the name is read, so `create_thread` cannot return, and its caller cannot
    // change the record, during that read.
    context->ready.signal();
    try {
        try {
            // Inside the try because a thread can be destroyed, or the runtime shut down, before
            // its first turn; the wait then throws and the guest entry never runs.
            wait_for_turn(rdram, context);
            if (thread_context(rdram, thread) == context) {
                uint32_t stack = recomp::load_u32(rdram, recomp::sign_extend32(thread + kThreadStack));
                run_guest_entry(rdram, entry, stack, arg);
            }
        } catch (const thread_terminated&) {
        }
        set_thread_guest_state(nullptr, nullptr);
        // A thread that returned or destroyed itself still has its context in the record and holds
        // the turn, so it must pass it on. One destroyed by another thread finds a null or newer
        // context: the destroyer holds the turn, and signalling again would let two threads run at
        // once. During shutdown `shut_down_guest_threads` wakes everyone itself.
        if (!g_shutting_down.load() && thread_context(rdram, thread) == context) {
            store_context(rdram, thread, nullptr);
            pass_turn_on_end(rdram);
        }
    } catch (const std::exception& e) {
        detail::report(std::string("Guest thread failed: ") + e.what());
        GUESTOS_FATAL("guest_thread_body", 1);
    }
    // Queued before it counts as finished: shutdown frees what it finds queued once every thread it
    // waits for has finished, and nothing global may be touched after that (the queue itself dies
    // with the process's static objects).
    g_cleanup_queue.enqueue(context);
    context->finished.store(true);
}

GuestThreadContext* own_context(uint8_t* rdram) {
    return thread_context(rdram, tl_current_thread);
}

} // namespace

GuestThreadContext* thread_context(uint8_t* rdram, uint32_t thread) {
    return reinterpret_cast<GuestThreadContext*>(
        std::atomic_ref<uint64_t>(*context_word(rdram, thread)).load(std::memory_order_acquire));
}

// Fills the record and returns once the new host thread has started up. The thread is in no queue
// and does not run guest code until `start_thread`.
void create_thread(uint8_t* rdram, uint32_t thread, int32_t id, uint32_t entry, uint32_t arg,
                   uint32_t stack_top, int32_t prio) {
    auto word = [&](uint32_t offset, uint32_t value) {
        recomp::store_u32(rdram, recomp::sign_extend32(thread + offset), value);
    };
    word(kThreadNext, 0);
    word(kThreadQueue, 0);
    word(kThreadPriority, static_cast<uint32_t>(prio));
    word(kThreadId, static_cast<uint32_t>(id));
    set_state(rdram, thread, 0);
    // The stored stack pointer starts 16 bytes below the given top: 0x80100000 becomes 0x800FFFF0.
    word(kThreadStack, stack_top - 16);

    auto* context = new GuestThreadContext();
    // Stored before the host thread exists, because `wait_for_turn` compares this word with the
    // thread's own context and would unwind a thread that found it empty.
    store_context(rdram, thread, context);
    {
        std::lock_guard lock(g_registry_mutex);
        g_registry.push_back(context);
    }
    try {
        context->host_thread = std::thread(guest_thread_body, rdram, thread, entry, arg, context);
    } catch (...) {
        // No host thread started, so nobody will queue this context; record and registry are
        // undone here before the delete, and the caller gets the exception.
        store_context(rdram, thread, nullptr);
        {
            std::lock_guard lock(g_registry_mutex);
            std::erase(g_registry, context);
        }
        delete context;
        throw;
    }
    context->ready.wait();
}

// On a guest thread the caller keeps the turn unless the started thread has strictly higher
// priority: a caller at 10 goes on after starting a 10, but gives way to an 11.
void start_thread(uint8_t* rdram, uint32_t thread) {
    if (tl_current_thread != 0) {
        make_runnable(rdram, thread);
        check_run_queue(rdram);
        return;
    }
    // Boot code on the Game Start Thread: the started thread runs at once, beside the caller.
    set_state(rdram, thread, 1);
    if (GuestThreadContext* context = thread_context(rdram, thread)) {
        context->turn.signal();
    }
}

void stop_thread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || (tl_current_thread != 0 && thread == tl_current_thread)) {
        stop_self(rdram);
    }
}

// Gives the turn to the head of the run queue without queuing the caller, which therefore sleeps
// until another thread makes it runnable and it is signalled.
void stop_self(uint8_t* rdram) {
    GuestThreadContext* own = own_context(rdram);
    if (own == nullptr) {
        detail::report("A thread that runs no guest thread cannot stop itself");
        return;
    }
    if (thread_queue_empty(rdram, kRunQueue)) {
        no_threads_left();
    }
    uint32_t next = thread_queue_pop(rdram, kRunQueue);
    if (GuestThreadContext* target = thread_context(rdram, next)) {
        target->turn.signal();
    }
    wait_for_turn(rdram, own);
}

// Destroying oneself (0 or the own address) only throws; `guest_thread_body` then clears the
// record and passes the turn on. Destroying another thread leaves the turn with the caller.
void destroy_thread(uint8_t* rdram, uint32_t thread) {
    if (thread == 0 || thread == tl_current_thread) {
        throw thread_terminated();
    }
    if (state(rdram, thread) != 0) {
        thread_queue_remove(rdram, recomp::load_u32(rdram, recomp::sign_extend32(thread + kThreadQueue)),
                            thread);
    }
    if (GuestThreadContext* context = thread_context(rdram, thread)) {
        // Cleared before the signal: the woken thread finds that the record no longer holds its
        // context and unwinds. In the other order it could take the signal for a real turn.
        store_context(rdram, thread, nullptr);
        context->turn.signal();
    }
}

void set_thread_priority(uint8_t* rdram, uint32_t thread, int32_t prio) {
    if (thread == 0) {
        thread = tl_current_thread;
    }
    if (thread == 0 || priority(rdram, thread) == prio) {
        return;
    }
    recomp::store_u32(rdram, recomp::sign_extend32(thread + kThreadPriority), static_cast<uint32_t>(prio));
    uint32_t queue = recomp::load_u32(rdram, recomp::sign_extend32(thread + kThreadQueue));
    // Insertion reads the priority from the record, so the queued thread is taken out and put back
    // only after the new value is stored; otherwise the list would lose its order. The running
    // thread is in no queue and needs no move.
    if (thread != tl_current_thread && state(rdram, thread) != 0 && queue != 0) {
        thread_queue_remove(rdram, queue, thread);
        thread_queue_insert(rdram, queue, thread);
    }
    // Either change can call for a switch: a caller that drops from 10 to 5 gives way to a ready
    // thread at 8.
    check_run_queue(rdram);
}

int32_t get_thread_priority(uint8_t* rdram, uint32_t thread) {
    if (thread == 0) {
        thread = tl_current_thread;
    }
    return thread == 0 ? 0 : priority(rdram, thread);
}

int32_t get_thread_id(uint8_t* rdram, uint32_t thread) {
    if (thread == 0) {
        thread = tl_current_thread;
    }
    return thread == 0
               ? 0
               : static_cast<int32_t>(recomp::load_u32(rdram, recomp::sign_extend32(thread + kThreadId)));
}

void make_runnable(uint8_t* rdram, uint32_t thread) {
    thread_queue_insert(rdram, kRunQueue, thread);
    set_state(rdram, thread, 1);
}

void check_run_queue(uint8_t* rdram) {
    // Only a guest thread can give its turn away; other host threads just return.
    if (tl_current_thread == 0 || thread_queue_empty(rdram, kRunQueue)) {
        return;
    }
    uint32_t head = thread_queue_peek(rdram, kRunQueue);
    if (priority(rdram, head) <= priority(rdram, tl_current_thread)) {
        return;
    }
    thread_queue_pop(rdram, kRunQueue);
    // The caller must be queued before the hand-over, since the target may use the run queue as
    // soon as it is signalled.
    make_runnable(rdram, tl_current_thread);
    hand_turn_to(rdram, head);
}

void hand_turn_to(uint8_t* rdram, uint32_t target) {
    GuestThreadContext* own = own_context(rdram);
    GuestThreadContext* next = thread_context(rdram, target);
    if (own == nullptr || next == nullptr) {
        detail::report("Turn handed to or from a thread without a context");
        return;
    }
    // The semaphore counts, so if the target returns the turn before this thread reaches its wait,
    // that signal is kept and the wait returns at once.
    next->turn.signal();
    wait_for_turn(rdram, own);
}

// Parks until signalled, then decides whether the signal was a turn or an order to unwind.
// Returning means the caller holds the turn; a shutdown or a record that no longer holds this
// context ends in `thread_terminated`.
void wait_for_turn(uint8_t* rdram, GuestThreadContext* context) {
    context->turn.wait();
    // Tested before the record, so a thread woken by the shutdown unwinds without reading console
    // memory here.
    if (g_shutting_down.load()) {
        throw thread_terminated();
    }
    if (own_context(rdram) == context) {
        resume_yield_check(rdram);
        return;
    }
    throw thread_terminated();
}

// Gives the turn to ready threads of strictly higher priority and queues itself each time, so it
// gets the turn back later. The loop has no normal exit; it is left by an exception such as
// `thread_terminated`.
void idle_thread_loop(uint8_t* rdram) {
    for (;;) {
        idle_wait_for_messages(rdram);
        throw_if_shutting_down();
        if (!thread_queue_empty(rdram, kRunQueue) &&
            priority(rdram, thread_queue_peek(rdram, kRunQueue)) > priority(rdram, tl_current_thread)) {
            uint32_t head = thread_queue_pop(rdram, kRunQueue);
            make_runnable(rdram, tl_current_thread);
            hand_turn_to(rdram, head);
        }
    }
}

uint32_t current_guest_thread() {
    return tl_current_thread;
}
void mark_game_thread() {
    tl_game_thread = true;
}
bool on_game_thread() {
    return tl_game_thread;
}

// The callback is loaded once, so the pointer tested is the one called even if it is replaced
// meanwhile. Without one, id 3 gives "Game Thread 3".
std::string get_thread_name(const uint8_t* rec) {
    if (ThreadNameCallback callback = g_name_callback.load()) {
        return callback(rec);
    }
    int32_t id;
    std::memcpy(&id, rec + kThreadId, sizeof id);
    return "Game Thread " + std::to_string(id);
}

void name_host_thread(const std::string& name) {
    platform::set_current_thread_name(name);
}

std::string host_thread_name() {
    return platform::current_thread_name();
}

void set_native_priority_level(int level) {
    if (level < 0 || level > 4) {
        throw std::runtime_error("Invalid thread priority!");
    }
}

void set_thread_name_callback(ThreadNameCallback callback) {
    g_name_callback.store(callback);
}

void start_thread_cleanup() {
    g_cleanup_stop.store(false);
    g_cleanup_thread = std::thread([] {
        name_host_thread("Thread Cleanup");
        while (!g_cleanup_stop.load()) {
            GuestThreadContext* context = nullptr;
            // The wait is limited to 10 ms so that an idle cleanup thread sees the stop flag soon.
            if (g_cleanup_queue.wait_dequeue_timed(context, std::chrono::milliseconds(10))) {
                free_context(context);
            }
        }
    });
}

// Contexts still queued when the thread stops are not lost: `shut_down_guest_threads` frees them.
// Does nothing more than set the flag if no cleanup thread was started.
void join_thread_cleanup() {
    g_cleanup_stop.store(true);
    if (g_cleanup_thread.joinable()) {
        g_cleanup_thread.join();
    }
}

bool guest_shutdown_requested() {
    return g_shutting_down.load(std::memory_order_relaxed);
}

// Host threads not marked as game threads pass through, so shared code may call this from either
// kind.
void throw_if_shutting_down() {
    if (tl_game_thread && g_shutting_down.load(std::memory_order_relaxed)) {
        throw thread_terminated();
    }
}

// Call after `join_thread_cleanup`: the loops below use a copy of the raw context pointers, and a
// running cleanup thread could free one while it is being polled.
bool shut_down_guest_threads(int timeout_ms) {
    // Set before the threads are woken, so that each finds it true in `wait_for_turn` and does not
    // take the signal for a turn.
    g_shutting_down.store(true);
    bump_yield_generation(); // running threads notice at their next yield check
    std::vector<GuestThreadContext*> contexts;
    {
        std::lock_guard lock(g_registry_mutex);
        contexts = g_registry;
    }
    for (GuestThreadContext* context : contexts) {
        context->turn.signal();
    }
    // One deadline for all threads together: with 1000 ms, if the first takes 900, the rest have
    // 100 left.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    bool all_ended = true;
    for (GuestThreadContext* context : contexts) {
        while (!context->finished.load() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (!context->finished.load()) {
            all_ended = false;
            continue; // stays registered (and reachable); its host thread keeps the memory alive
        }
    }
    // The ended threads pushed themselves into the cleanup queue; free them here.
    GuestThreadContext* context = nullptr;
    while (g_cleanup_queue.try_dequeue(context)) {
        free_context(context);
    }
    return all_ended;
}

// Call only when the last run's threads have ended; with the flag cleared, a thread still waking
// up would pass the shutdown test in `wait_for_turn`.
void reset_scheduler() {
    reset_run_queue();
    g_shutting_down.store(false);
}

} // namespace guestos
