/*
 * Moves tasks, screen updates and settings from the game to the host threads that serve them, and
 * posts completions to the queues registered for them. submit_rsp_task picks the path by task
 * type; handle and task_thread_func do the work and report back through post_registered.
 * Registrations are shared under the events mutex, while the renderer's register copy is written
 * without it. The graphics loop ends on the exit request, but the task thread ends only on a null
 * task, so shutdown has to go through stop_task_thread.
 */
#include "guestos/events.h"

#include <atomic>

#include <chrono>
#include <concurrentqueue/blockingconcurrentqueue.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include "guestos/action_queue.h"
#include "guestos/interrupts.h"
#include "guestos/message_queue.h"
#include "guestos/peripherals.h"
#include "guestos/report.h"
#include "guestos/run_state.h"
#include "guestos/threads.h"
#include "guestos/video_interface.h"
#include "runtime/guest_context.h"

namespace guestos {
namespace {

// State shared by the event threads and their callers. The mutex covers the four registrations;
// the two queues and the flag synchronise themselves.
struct EventsContext {
    uint8_t* rdram = nullptr;
    ActionQueue actions;
    moodycamel::BlockingConcurrentQueue<uint8_t*> tasks{192};
    // A settings change to apply, taken up before the next action.
    std::atomic<bool> config_pending{false};
    std::mutex mutex;
    EventRegistration sp, si, ai, dp;
    std::thread gfx_thread, task_thread, vi_thread;
};

EventsContext g_events;
EventCallbacks g_callbacks;
ViRegisters g_renderer_vi_regs{};
uint64_t g_renderer_vi_retraces = 0;

// Queue address 0 means that nothing is registered, and the completion is dropped. Otherwise the
// record asks to be requeued when the game's queue is full, so a slow receiver does not lose it.
// Callers hold the events mutex.
void post_registered(const EventRegistration& reg, InterruptKind kind) {
    if (reg.queue != 0) {
        enqueue_external_message(reg.queue, reg.message, false, true, static_cast<uint8_t>(kind));
    }
}

// `applied` advances only when the context reports success. After a refusal the next update still
// compares against the configuration that is really in force.
void apply_config(renderer::RendererContext& context, renderer::GraphicsConfig& applied) {
    renderer::GraphicsConfig current = renderer::get_graphics_config();
    if (context.apply_graphics_config(applied, current)) {
        applied = current;
    }
}

void handle(renderer::RendererContext& context, renderer::GraphicsConfig& applied, Action& action) {
    if (auto* task = std::get_if<SpTaskAction>(&action)) {
        // The signal-processor completion goes out before the display list is processed and the
        // display-processor one after it, so the game can go on from the first without waiting for
        // the drawing.
        post_sp_message();
        context.process_display_list(task->task.data());
        post_dp_message();
    } else if (auto* update = std::get_if<ScreenUpdateAction>(&action)) {
        // The copies are filled before the refresh, so that a renderer reading them during the
        // call sees this update and not the previous one.
        g_renderer_vi_regs = update->registers;
        g_renderer_vi_retraces = update->retraces;
        context.refresh_screen();
        renderer::record_screen_values(context.display_refresh_rate(), context.render_scale());
    } else if (std::holds_alternative<UpdateConfigAction>(action)) {
        apply_config(context, applied);
    } else if (auto* dummy = std::get_if<DummyWorkloadAction>(&action)) {
        context.present_placeholder_frame(dummy->framebuffer);
    }
}

void gfx_thread(uint8_t* rdram, std::binary_semaphore* ready, WindowHandle window) {
    name_host_thread("Gfx Thread");
    set_native_priority_level(1);
    renderer::GraphicsConfig applied = renderer::get_graphics_config();
    std::unique_ptr<renderer::RendererContext> context =
        renderer::create_render_context(rdram, window, applied.developer_mode);
    renderer::record_chosen_api(context->active_graphics_api());
    if (!context->is_usable()) {
        // The status must be recorded before the release, because init_events reads it as soon as
        // it has acquired both semaphores.
        renderer::record_setup_status(context->setup_status());
        ready->release();
        context.reset();
        return;
    }
    if (g_callbacks.gfx_init_callback != nullptr) {
        g_callbacks.gfx_init_callback();
    }
    rsp_init();
    // The semaphore is a local of init_events, which can return from here on, so `ready` must not
    // be used again.
    ready->release();
    while (!exit_requested()) {
        // The flag is cleared before the configuration is read: a change queued during the update
        // sets it again and is applied on the next pass. Several requests made before this point
        // become one update.
        if (g_events.config_pending.exchange(false)) {
            apply_config(*context, applied);
        }
        Action action;
        // The 1 ms limit bounds how long an exit request or a settings change goes unnoticed while
        // no action arrives.
        if (g_events.actions.wait_dequeue_timed(action, std::chrono::milliseconds(1))) {
            handle(*context, applied, action);
        }
    }
    // The context outlives the exit request until the exit is confirmed, and is destroyed on the
    // thread that created it.
    wait_for_exit_confirmation();
    context->stop_rendering();
    context.reset();
}

void task_thread_func(uint8_t* rdram, std::binary_semaphore* ready) {
    name_host_thread("SP Task Thread");
    set_native_priority_level(1);
    ready->release();
    for (;;) {
        uint8_t* task = nullptr;
        g_events.tasks.wait_dequeue(task);
        // The wait has no timeout and the loop does not look at the exit request, so this null is
        // what ends the thread.
        if (task == nullptr) {
            return;
        }
        if (run_rsp_task(rdram, task)) {
            post_sp_message();
            continue;
        }
        uint32_t type;
        std::memcpy(&type, task, sizeof type);
        std::fprintf(stderr, "Failed to execute task type: %u\n", type);
        GUESTOS_FATAL("task_thread_func", 1);
    }
}

void stop_task_thread() {
    // The join leaves the thread non-joinable, so a second call, such as join_event_threads after
    // a failed start, does nothing.
    if (g_events.task_thread.joinable()) {
        g_events.tasks.enqueue(nullptr);
        g_events.task_thread.join();
    }
}

} // namespace

void set_event_callbacks(const EventCallbacks& callbacks) {
    g_callbacks = callbacks;
}
const EventCallbacks& event_callbacks() {
    return g_callbacks;
}

std::string startup_error_text(uint32_t status, const std::string& api_name) {
    const std::string hint = "\nPlease make sure your GPU drivers and your OS are up to date.";
    switch (static_cast<renderer::RendererSetupStatus>(status)) {
    case renderer::RendererSetupStatus::LibraryLoadFailed:
        return "Failed to load dynamic libraries. Make sure the DLLs are next to the recomp executable.";
    case renderer::RendererSetupStatus::ApiUnsupported:
        return api_name + " is not supported on this platform. Please select a different graphics API.";
    case renderer::RendererSetupStatus::ApiInitFailed:
        return "Unable to initialize " + api_name + "." + hint;
    case renderer::RendererSetupStatus::NoCompatibleDevice:
        return "Unable to find compatible graphics device." + hint;
    // With an empty text init_events reports nothing, but it still raises its runtime error.
    default:
        return {};
    }
}

void init_events(uint8_t* rdram, WindowHandle window) {
    std::binary_semaphore gfx_ready{0};
    std::binary_semaphore task_ready{0};
    g_events.rdram = rdram;
    g_events.gfx_thread = std::thread(gfx_thread, rdram, &gfx_ready, window);
    g_events.task_thread = std::thread(task_thread_func, rdram, &task_ready);
    // Both waits come before the status is read and before any return: the threads hold pointers
    // to these local semaphores.
    gfx_ready.acquire();
    task_ready.acquire();
    uint32_t status = renderer::setup_status();
    if (status == 0) {
        g_events.vi_thread = std::thread(vi_thread);
        return;
    }
    // The renderer did not come up: the graphics thread has ended; stop the task thread too, so that the
    // failure leaves no thread behind.
    g_events.gfx_thread.join();
    stop_task_thread();
    if (std::getenv("VELTO_GRAPHICS_STRICT") != nullptr) {
        std::fprintf(stderr, "Graphics worker initialization failed: %d\n", static_cast<int>(status));
        // _Exit runs no destructors or exit handlers and need not flush streams, so the message is
        // flushed first.
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::string text =
        startup_error_text(status, renderer::get_graphics_api_name(renderer::chosen_graphics_api()));
    if (!text.empty()) {
        detail::report("An error has been encountered on startup: " + text);
    }
    throw std::runtime_error("Failed to initialize the renderer");
}

void join_event_threads() {
    // This join also waits for the exit confirmation, since the graphics thread does not finish
    // before it.
    if (g_events.gfx_thread.joinable()) {
        g_events.gfx_thread.join();
    }
    if (g_events.vi_thread.joinable()) {
        g_events.vi_thread.join();
    }
    stop_task_thread();
}

void submit_rsp_task(uint8_t* rdram, uint32_t task_address) {
    uint8_t* task = recomp::host_pointer(rdram, recomp::sign_extend32(task_address));
    uint32_t type;
    std::memcpy(&type, task, sizeof type);
    if (type == kTaskTypeGraphics) {
        SpTaskAction action;
        // The copy lets the game reuse its record once this call returns. A task sent by pointer
        // below is read later from guest memory, so its record must stay intact until the task
        // thread has run it.
        std::memcpy(action.task.data(), task, kTaskSize);
        g_events.actions.enqueue(action);
        return;
    }
    g_events.tasks.enqueue(task);
}

void post_sp_message() {
    std::lock_guard lock(g_events.mutex);
    post_registered(g_events.sp, InterruptKind::SignalProcessor);
}

void post_si_message() {
    std::lock_guard lock(g_events.mutex);
    post_registered(g_events.si, InterruptKind::SerialInterface);
}

void post_dp_message() {
    std::lock_guard lock(g_events.mutex);
    post_registered(g_events.dp, InterruptKind::DisplayProcessor);
}

void queue_config_update() {
    g_events.config_pending.store(true);
}

void queue_action(Action action) {
    g_events.actions.enqueue(std::move(action));
}

bool try_take_action(Action& action) {
    return g_events.actions.try_dequeue(action);
}

// With an original rate of 30, a 144 Hz display and a manual value of 90, option 1 gives 144,
// option 2 gives 90 and any other option 30.
int32_t get_target_framerate(int32_t original) {
    renderer::GraphicsConfig config = renderer::get_graphics_config();
    switch (config.rr_option) {
    case 1:
        return static_cast<int32_t>(renderer::display_refresh_rate());
    case 2:
        return config.rr_manual_value;
    default:
        return original;
    }
}

std::mutex& events_mutex() {
    return g_events.mutex;
}

// A later registration replaces the earlier one for the same event, and queue 0 turns its messages
// off.
void set_event_message(uint32_t event, uint32_t queue, uint32_t message) {
    std::lock_guard lock(g_events.mutex);
    EventRegistration reg{queue, message};
    switch (static_cast<EventNumber>(event)) {
    case EventNumber::SignalProcessor:
        g_events.sp = reg;
        break;
    case EventNumber::SerialInterface:
        g_events.si = reg;
        break;
    case EventNumber::AudioInterface:
        g_events.ai = reg;
        break;
    case EventNumber::DisplayProcessor:
        g_events.dp = reg;
        break;
    default:
        break; // other events are not raised here
    }
}

EventRegistration event_registration(EventNumber event) {
    switch (event) {
    case EventNumber::SignalProcessor:
        return g_events.sp;
    case EventNumber::SerialInterface:
        return g_events.si;
    case EventNumber::AudioInterface:
        return g_events.ai;
    case EventNumber::DisplayProcessor:
        return g_events.dp;
    }
    return {};
}

const uint64_t* get_vi_retraces() {
    return &g_renderer_vi_retraces;
}

ViRegisters* get_vi_regs() {
    return &g_renderer_vi_regs;
}

void reset_events() {
    {
        // The lock covers the registrations only. The renderer copies below are cleared without
        // it, so the graphics thread must have ended before a reset.
        std::lock_guard lock(g_events.mutex);
        g_events.sp = g_events.si = g_events.ai = g_events.dp = {};
    }
    g_events.config_pending.store(false);
    g_events.actions.clear();
    uint8_t* task;
    while (g_events.tasks.try_dequeue(task)) {
    }
    g_renderer_vi_regs = {};
    g_renderer_vi_retraces = 0;
    renderer::reset_renderer_values();
}

} // namespace guestos
