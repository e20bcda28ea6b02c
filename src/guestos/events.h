// The event threads: the graphics thread, the task thread and (see video_interface.h) the VI thread.
//
// The graphics thread owns the renderer context and serves an action queue (graphics tasks, screen
// updates, configuration updates, placeholder frames) in the order the actions were queued, a screen
// update replacing one queued just before it (action_queue.h). The task thread runs every other
// signal-processor task through the microcode callback, from a lock-free queue. Completions reach the
// game as external messages of the events the game registered.
//
// Lifecycle: `init_events` starts both threads, waits for them, then starts the VI thread or reports
// a renderer failure (strict mode ends the process; otherwise the failure is shown and a runtime error
// raised). `join_event_threads` stops all three once the runtime's exit is confirmed.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <variant>

#include "guestos/renderer_context.h"

namespace guestos {

inline constexpr uint32_t kTaskTypeGraphics = 1;
inline constexpr size_t kTaskSize = 64;
inline constexpr size_t kViRegisterCount = 14;
using ViRegisters = std::array<uint32_t, kViRegisterCount>;

struct SpTaskAction {
    std::array<uint8_t, kTaskSize> task;
};
struct ScreenUpdateAction {
    ViRegisters registers;
    // The retraces the VI thread ran, this one included: an update that replaced others still queued
    // (action_queue.h) stands for theirs too, which a graphics thread behind on a busy machine counts.
    uint64_t retraces = 0;
};
struct UpdateConfigAction {};
struct DummyWorkloadAction {
    uint32_t framebuffer;
};
using Action = std::variant<SpTaskAction, ScreenUpdateAction, UpdateConfigAction, DummyWorkloadAction>;

struct EventCallbacks {
    void (*vi_callback)() = nullptr;       // after every retrace
    void (*gfx_init_callback)() = nullptr; // once, when the renderer came up
};

// Event numbers of `set_event_message`.
enum class EventNumber : uint32_t {
    SignalProcessor = 4,
    SerialInterface = 5,
    AudioInterface = 6,
    DisplayProcessor = 9
};

struct EventRegistration {
    uint32_t queue = 0;
    uint32_t message = 0;
};

void set_event_callbacks(const EventCallbacks& callbacks);
const EventCallbacks& event_callbacks();

void init_events(uint8_t* rdram, WindowHandle window);
void join_event_threads();

// Routes one task: graphics tasks are copied to the graphics thread, others go by pointer to the task
// thread. Never blocks.
void submit_rsp_task(uint8_t* rdram, uint32_t task_address);

void post_sp_message();
void post_si_message();
void post_dp_message();
void queue_config_update();
void queue_action(Action action);
// Takes one queued action without waiting: the graphics thread's side, used directly by tests.
bool try_take_action(Action& action);

int32_t get_target_framerate(int32_t original);

// Registrations guarded by the events mutex (which also guards the video-interface state).
std::mutex& events_mutex();
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);
EventRegistration event_registration(EventNumber event); // caller holds the events mutex

// The renderer's copy of the video-interface registers, filled by the graphics thread.
ViRegisters* get_vi_regs();
// The retraces run up to the screen update in the renderer's register block, written with the block.
const uint64_t* get_vi_retraces();

// Error text shown for a renderer set-up status (empty: nothing is shown).
std::string startup_error_text(uint32_t status, const std::string& api_name);

// Clears registrations, queues and renderer values for a new run.
void reset_events();

} // namespace guestos
