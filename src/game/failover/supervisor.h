// Room failover/ owns the graphics failover: the supervisor, its state files, the graphics API list.
// It includes no other room of src/game.
//
// The graphics failover: the first process the user starts never runs the game. It starts the program
// again as a worker for one (graphics API, adapter) attempt after another, waits until a worker says it
// is up, judges how each attempt ended, records the outcome in "startup.json", and ends with the exit
// status of the first worker that came up. When none comes up it shows one dialog listing every
// attempt and why it failed, and ends with status 1.
//
// A worker is started as `/proc/self/exe --graphics-worker=API READY_FD STABLE_FD`: the two numbers
// are the write ends of two pipes, the only descriptors it inherits. It writes one byte to the first
// once its window and renderer work (ready), and one byte to the second once the game has run for a
// while (stable).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/failover/graphics_api.h"

namespace velto_failover {

// Continue: this process is an accepted worker (or runs without a supervisor) and runs the game.
// Otherwise the process ends with `code`.
struct FrontResult {
    bool proceed = false;
    uint32_t code = 0;
};

FrontResult run_graphics_supervisor(int argc, char** argv);

bool is_graphics_worker();
bool is_worker_ready();

struct GraphicsAttempt {
    std::string api;
    std::string device;
    bool operator==(const GraphicsAttempt&) const = default;
};

std::vector<GraphicsAttempt> build_graphics_attempt_list(const std::string& preference);
NameList order_graphics_apis_for_device(const std::string& preference, const std::string& device);

enum class FailureKind : uint32_t { LaunchFailed = 0, ExitedBeforeReady = 1, Crashed = 2, TimedOut = 3 };

struct GraphicsAttemptFailure {
    FailureKind kind;
    std::string api;
    std::string device;
    uint32_t code; // LaunchFailed: the errno value; otherwise the worker's exit code (128 + signal)
};

struct DialogText {
    std::string title;
    std::string message;
};

// Portuguese when the first of LC_ALL, LC_MESSAGES and LANG that is set and not empty begins with "pt".
bool dialog_language_is_portuguese();
DialogText failure_dialog_text(const std::vector<GraphicsAttemptFailure>& failures,
                               const std::string& available, bool portuguese);

// The wait for readiness is three minutes; tests shorten it.
void set_ready_timeout_for_tests(int64_t milliseconds);

// ---- the worker's side ----

// The API and device the worker's renderer brought up; read when readiness is signalled.
void set_active_graphics(const std::string& api, const std::string& device);

// Called on every launcher frame: ready once 60 frames and one second have passed (a process that is
// not a worker is ready on its first frame).
void count_worker_frames();
// Tells the graphics page which API and device are in use, records the API that came up, sets the ready
// flag and signals the ready pipe. Runs once.
void signal_worker_ready();
// Called when the game starts: signals the stable pipe 15 s later from a detached thread.
void start_stable_timer();

// What readiness tells the program (the graphics page's "Using ..." texts), with the API and device in
// use; called once, on the thread that counts the frames, before the ready flag is set.
using ReadyListener = void (*)(const std::string& api, const std::string& device);
void set_worker_ready_listener(ReadyListener listener);

// ---- for tests: the worker's state, its clock and the stable timer's wait ----

// Starts the worker state afresh: `worker` as if started with the worker switch, with the given pipe ends
// (-1 for none).
void reset_worker_state_for_tests(bool worker, int ready_pipe, int stable_pipe);
// The monotonic clock the warm-up reads (nanoseconds); null restores the steady clock.
void set_worker_clock_for_tests(int64_t (*now_ns)());
// How the stable timer waits; null restores sleeping.
void set_stable_wait_for_tests(void (*wait)(std::chrono::milliseconds));

// The internal worker test mode, driven by VELTO_WORKER_TEST: clauses separated by ";", each
// optionally prefixed "API:" to apply only to that API's worker; actions separated by ",":
// "ready", "stable", "exit=N", "segv", "hang", "sleep=MS", "throw=TEXT" (a std::runtime_error, as if
// it escaped the runtime). Answers the exit code when the variable
// asked for a test run (a clause applied), nothing otherwise.
std::optional<int> run_worker_test_mode();

} // namespace velto_failover
