/*
 * Runs a guest function on the calling host thread: it fills a fresh register record, lets the
 * hook adjust it, publishes its status word for the thread and calls the function.
 */
#include "guestos/guest_entry.h"

#include <memory>
#include <mutex>

#include "guestos/interrupts.h"
#include "guestos/yield.h"
#include "runtime/function_map.h"

namespace guestos {
namespace {
std::mutex g_hook_mutex;
ThreadStartHook g_thread_start_hook;
} // namespace

void set_thread_start_hook(ThreadStartHook hook) {
    std::lock_guard lock(g_hook_mutex);
    g_thread_start_hook = std::move(hook);
}

void run_guest_entry(uint8_t* rdram, uint32_t entry, uint32_t stack_pointer, uint32_t argument) {
    // The record lives as long as the thread's code runs; the thread-local status pointer points into it.
    auto ctx = std::make_unique<GuestCpuContext>();
    ctx->gpr[29] = recomp::sign_extend32(stack_pointer);
    ctx->gpr[4] = recomp::sign_extend32(argument);
    recomp::reset_fpr_mode(*ctx);
    ctx->status = default_status_register();
    ThreadStartHook hook;
    {
        std::lock_guard lock(g_hook_mutex);
        // The hook is copied and called outside the lock, so a hook may set another one without a
        // deadlock.
        hook = g_thread_start_hook;
    }
    if (hook) {
        hook(rdram, ctx.get());
    }
    set_thread_guest_state(rdram, &ctx->status);
    // Declared after the record and so destroyed before it: the published pointer is cleared
    // before the record is freed, also when an exception ends the guest code.
    struct ClearState {
        ~ClearState() { set_thread_guest_state(nullptr, nullptr); }
    } clear;
    resume_yield_check(rdram);
    GuestFunction* function = get_function(entry);
    function(rdram, ctx.get());
}

} // namespace guestos
