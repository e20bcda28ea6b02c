/*
 * The same executable plays two parts here, and run_graphics_supervisor picks one from the command
 * line. The supervisor builds a list of attempts, spawns a worker for one after another and turns
 * the pipe events and exit status it sees into a failure entry or the final result. The worker
 * checks its arguments, keeps the two pipe ends in file-level variables, and later gives them up
 * one at a time: signal_worker_ready takes the first, start_stable_timer the second. The parts
 * share no memory, only environment variables, the pipes, the state files and the exit status.
 */
#include "game/failover/supervisor.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "game/failover/state_files.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace velto_failover {

namespace {

constexpr std::string_view kWorkerSwitch = "--graphics-worker=";
constexpr int64_t kReadyTimeoutMs = 180000;
constexpr int64_t kTerminateWaitMs = 5000;
constexpr int kWarmupFrames = 60;
constexpr int64_t kWarmupNs = 1000000000;
constexpr int kStableDelayMs = 15000;

int64_t ready_timeout_ms = kReadyTimeoutMs;

bool worker_flag = false;
// Both descriptors are -1 when there is no pipe to signal. The code that signals one swaps in -1
// as it takes it, so a second call cannot write to a number that may since belong to another file.
int ready_fd = -1;
int stable_fd = -1;
// Atomic because is_worker_ready may be asked from other threads. The plain variables below it
// have no such protection and belong to the thread that counts frames.
std::atomic<bool> ready_flag{false};
bool signalled_once = false;
int frame_counter = 0;
int64_t warmup_start_ns = 0;

// Guards the two strings below as a pair, so a reader cannot see the API of one call combined with
// the device of another.
std::mutex active_mutex;
std::string active_api;
std::string active_device;

ReadyListener ready_listener = nullptr;
int64_t (*worker_clock)() = nullptr;
void (*stable_wait)(std::chrono::milliseconds) = nullptr;

std::string env_or_empty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

int64_t monotonic_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The process id in the name gives each running worker its own file beside the event log. With the
// log set to a bare file name the parent path is empty, and the file lands in the working folder.
void reopen_worker_output() {
    const std::string log = env_or_empty("VELTO_GRAPHICS_LOG");
    if (log.empty()) {
        return;
    }
    const std::filesystem::path name = "worker-" + std::to_string(::getpid()) + ".log";
    const std::filesystem::path folder = std::filesystem::path(log).parent_path();
    const std::filesystem::path path = folder.empty() ? name : folder / name;
    (void)!std::freopen(path.c_str(), "a", stderr);
    (void)!std::freopen(path.c_str(), "a", stdout);
    // A file is fully buffered by default: a worker that crashes or is ended would lose its last lines.
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}

// `position` is the index of the switch in argv; the ready and stable descriptors must be the two
// arguments right after it. With argc 4 and position 1, 4 - 1 - 1 = 2 arguments follow, which is
// just enough. A refusal returns code 1, which the supervisor sees as an exit before readiness.
FrontResult run_worker_switch(const std::string& api, int argc, char** argv, int position) {
    worker_flag = true;
    if (api == "auto" || !is_known_graphics_api(api)) {
        std::fprintf(stderr, "[velto] graphics worker: \"%s\" is not a graphics API that can be tried\n",
                     api.c_str());
        return {false, 1};
    }
    ::setenv("VX64_GRAPHICS_API", api.c_str(), 1);
    ::setenv("VELTO_GRAPHICS_STRICT", "1", 1);
    // Holds only for the API at the front of the base order under an "auto" preference; a worker
    // for a later API in that order, or for a fixed preference, does not get "1".
    const bool automatic = read_graphics_preference() == "auto" && graphics_api_base_order().front() == api;
    platform::set_or_unset_env("VELTO_GRAPHICS_AUTOMATIC", automatic ? "1" : "");
    if (argc - position - 1 < 2) {
        std::fprintf(stderr, "[velto] graphics worker: the ready and stable descriptors are missing\n");
        return {false, 1};
    }
    std::string error;
    const std::optional<int> ready = platform::parse_event_fd(argv[position + 1], error);
    // The second descriptor is parsed only when the first was accepted, so `error` still describes
    // the first problem found.
    const std::optional<int> stable =
        ready ? platform::parse_event_fd(argv[position + 2], error) : std::nullopt;
    if (!ready || !stable || *ready == *stable) {
        if (ready && stable) {
            error = "the ready and stable descriptors are the same";
        }
        std::fprintf(stderr, "[velto] graphics worker: %s\n", error.c_str());
        return {false, 1};
    }
    // Stored only after both have passed the checks, so a refused worker leaves the globals at -1.
    // Messages above this point go to the inherited standard error, later ones to the worker's own
    // log when there is one.
    ready_fd = *ready;
    stable_fd = *stable;
    reopen_worker_output();
    append_graphics_log_event("worker_start",
                              {{"candidate", api}, {"gpu", env_or_empty("VELTO_GRAPHICS_DEVICE")}});
    return {true, 0};
}

// Next moves on to the following attempt, Success ends the supervisor with the worker's code, and
// Stop ends it with 1 and no dialog. Next is the default, so `return {}` in run_attempt means "try
// the next one".
enum class AttemptEnd { Next, Success, Stop };

struct AttemptOutcome {
    AttemptEnd end = AttemptEnd::Next;
    uint32_t code = 1;
};

// The signal test is needed beside the high-bit test: a segmentation fault reported as 128 + 11 =
// 139 has no high bit set. An ordinary exit code such as 1 matches none of the three.
bool is_crash(const platform::ChildStatus& status) {
    return status.signalled || status.code == 3 || (status.code & 0x80000000u) != 0;
}

// Runs one worker from spawn to exit and returns only when it has ended or been killed, so
// attempts do not overlap. A failed attempt appends exactly one entry to `failures`; when the
// pipes cannot be created nothing is appended or recorded.
AttemptOutcome run_attempt(const GraphicsAttempt& attempt, int show_console_count,
                           std::vector<GraphicsAttemptFailure>& failures) {
    // Must be set before the spawn: the worker reads its adapter from this variable, not from its
    // arguments.
    platform::set_or_unset_env("VELTO_GRAPHICS_DEVICE", attempt.device);
    std::optional<platform::PipeEvent> ready = platform::PipeEvent::create();
    std::optional<platform::PipeEvent> stable = platform::PipeEvent::create();
    if (!ready || !stable) {
        return {AttemptEnd::Stop, 1};
    }
    platform::SpawnOptions options;
    options.args = {std::string(kWorkerSwitch) + attempt.api, std::to_string(ready->write_fd()),
                    std::to_string(stable->write_fd())};
    // Appended after the descriptors because the worker expects those directly behind the switch.
    // The option is repeated as often as the user gave it.
    for (int i = 0; i < show_console_count; i++) {
        options.args.emplace_back("--show-console");
    }
    options.keep_fds = {ready->write_fd(), stable->write_fd()};
    const nlohmann::json where = {{"api", attempt.api}, {"gpu", attempt.device}};
    append_graphics_log_event("attempt", where);

    int error_code = 0;
    std::optional<platform::ChildProcess> child = platform::ChildProcess::spawn_self(options, error_code);
    // The supervisor drops its own write ends, also when the spawn failed. A pipe reports end of
    // file only once no write end is left open, so a copy kept here would hide that the worker is
    // gone.
    ready->close_write_end();
    stable->close_write_end();
    if (!child) {
        nlohmann::json fields = where;
        fields["errno"] = error_code;
        append_graphics_log_event("launch_failed", fields);
        // A launch failure reaches the dialog but not the stored failed list, since it says
        // nothing about whether the API works on that adapter.
        failures.push_back(
            {FailureKind::LaunchFailed, attempt.api, attempt.device, static_cast<uint32_t>(error_code)});
        return {};
    }

    using Wait = platform::ChildProcess::WaitResult;
    const Wait first = child->wait_event_or_exit(&*ready, ready_timeout_ms);
    if (first == Wait::Event) {
        append_graphics_log_event("launcher_ready", {{"candidate", attempt.api}, {"gpu", attempt.device}});
        // The three-minute limit does not apply from here on: the worker is up, and the supervisor
        // stays for as long as the game runs.
        const Wait second = child->wait_event_or_exit(&*stable, -1);
        if (second == Wait::Event) {
            append_graphics_log_event("stable", where);
        }
        child->wait_exit(-1);
        const platform::ChildStatus status = child->status();
        // A crash counts against the API only between ready and stable. After the stable event the
        // same crash is a Success with its code passed on, so the game is not started again on
        // another API. Leaving without a crash before the stable event, as when the user quits
        // early, is a Success too.
        if (second != Wait::Event && is_crash(status)) {
            nlohmann::json fields = where;
            fields["code"] = status.code;
            append_graphics_log_event("crashed_after_ready", fields);
            record_graphics_attempt(attempt.api, attempt.device, true);
            failures.push_back({FailureKind::Crashed, attempt.api, attempt.device, status.code});
            return {};
        }
        record_graphics_attempt(attempt.api, attempt.device, false);
        append_graphics_log_event("exit", {{"code", status.code}});
        return {AttemptEnd::Success, status.code};
    }

    const bool timed_out = first == Wait::TimedOut;
    // Anything but an exit leaves the worker possibly still running. Its whole group is killed
    // before the next attempt starts, and the wait for its end is bounded so that a stuck process
    // cannot hold up the failover.
    if (first != Wait::Exited) {
        child->kill_group();
        child->wait_exit(kTerminateWaitMs);
    }
    const platform::ChildStatus status = child->status();
    nlohmann::json fields = where;
    fields["code"] = status.code;
    fields["timeout"] = timed_out;
    append_graphics_log_event("attempt_failed", fields);
    record_graphics_attempt(attempt.api, attempt.device, true);
    // The timeout is tested first because the kill above can itself make the status look like a
    // crash, and the dialog would then report the wrong reason.
    const FailureKind kind = timed_out          ? FailureKind::TimedOut
                             : is_crash(status) ? FailureKind::Crashed
                                                : FailureKind::ExitedBeforeReady;
    failures.push_back({kind, attempt.api, attempt.device, status.code});
    return {};
}

FrontResult run_supervisor(int argc, char** argv) {
    int show_console_count = 0;
    for (int i = 1; i < argc; i++) {
        show_console_count += std::strcmp(argv[i], "--show-console") == 0 ? 1 : 0;
    }
    const std::string preference = read_graphics_preference();
    const std::string available = available_graphics_api_list();
    const NameList adapters = enumerate_graphics_adapters();
    ::setenv("VELTO_GRAPHICS_AVAILABLE", available.c_str(), 1); // present even when empty: no re-probing
    ::setenv("VELTO_GRAPHICS_DEVICES", join_graphics_adapter_names(adapters).c_str(), 1);
    append_graphics_log_event("startup",
                              {{"preference", preference}, {"available", available}, {"gpus", adapters}});

    std::vector<GraphicsAttemptFailure> failures;
    // The list is built once, before the first attempt. Failures recorded during the loop
    // therefore do not reorder this run; they take effect at the next start.
    for (const GraphicsAttempt& attempt : build_graphics_attempt_list(preference)) {
        const AttemptOutcome outcome = run_attempt(attempt, show_console_count, failures);
        if (outcome.end == AttemptEnd::Success) {
            return {false, outcome.code};
        }
        if (outcome.end == AttemptEnd::Stop) {
            return {false, 1};
        }
    }
    const DialogText dialog = failure_dialog_text(failures, available, dialog_language_is_portuguese());
    append_graphics_log_event("all_failed", {{"title", dialog.title}, {"message", dialog.message}});
    platform::show_message_box(platform::MessageBoxKind::Error, dialog.title, dialog.message);
    return {false, 1};
}

} // namespace

// Arguments are scanned from left to right and the first match decides. "--graphics-worker=opengl"
// leaves "opengl" once the prefix is cut off. The two music switches end the process at once, so
// they cannot start a supervisor of their own.
FrontResult run_graphics_supervisor(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        const std::string_view arg = argv[i];
        if (arg.substr(0, kWorkerSwitch.size()) == kWorkerSwitch) {
            return run_worker_switch(std::string(arg.substr(kWorkerSwitch.size())), argc, argv, i);
        }
        if (arg == "--launcher-music-child" || arg == "--launcher-music-control") {
            return {false, 1};
        }
    }
    return run_supervisor(argc, argv);
}

bool is_graphics_worker() {
    return worker_flag;
}

bool is_worker_ready() {
    return ready_flag.load();
}

void set_ready_timeout_for_tests(int64_t milliseconds) {
    ready_timeout_ms = milliseconds;
}

// An unknown preference is treated as "auto". Only "auto" takes past failures into account: the
// stable partition moves APIs that failed on this device to the back and keeps the order within
// both groups, so A, B, C with A failed becomes B, C, A. Nothing is removed, so an API that failed
// once still gets its turn.
NameList order_graphics_apis_for_device(const std::string& preference, const std::string& device) {
    const std::string p = preference == "auto" || is_known_graphics_api(preference) ? preference : "auto";
    NameList order = graphics_api_attempt_order(p);
    if (p == "auto") {
        const NameList failed = read_failed_graphics_apis();
        std::stable_partition(order.begin(), order.end(), [&](const std::string& api) {
            // OpenGL attempts are made and recorded with an empty device, so their history has to
            // be looked up the same way.
            return api_not_failed_before(api, api == "opengl" ? "" : device, failed);
        });
    }
    return order;
}

// Goes adapter by adapter, trying the APIs of one before moving to the next. With adapters X and
// Y, Y selected and the order A, opengl for both, the list is (A, Y), (opengl, ""), (A, X).
// Without adapters a single empty device name stands in, so the APIs are still tried.
std::vector<GraphicsAttempt> build_graphics_attempt_list(const std::string& preference) {
    const NameList adapters = enumerate_graphics_adapters();
    NameList devices = adapters.empty() ? NameList{""} : adapters;
    if (!adapters.empty()) {
        const std::string chosen = read_selected_graphics_device(adapters);
        if (chosen != "auto") {
            std::stable_partition(devices.begin(), devices.end(),
                                  [&](const std::string& d) { return d == chosen; });
        }
    }
    std::vector<GraphicsAttempt> attempts;
    for (size_t i = 0; i < devices.size(); i++) {
        for (const std::string& api : order_graphics_apis_for_device(preference, devices[i])) {
            if (api == "opengl") {
                // An OpenGL attempt names no adapter, so repeating it for later devices would only
                // run the same attempt again.
                if (i == 0) {
                    attempts.push_back({api, ""});
                }
            } else {
                attempts.push_back({api, devices[i]});
            }
        }
    }
    return attempts;
}

bool dialog_language_is_portuguese() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string value = env_or_empty(name);
        if (!value.empty()) {
            // The first non-empty variable decides even when it is not Portuguese: LC_ALL=en_US
            // with LANG=pt_BR answers false. Searching backwards from position 0 matches only at
            // the start of the value.
            return value.rfind("pt", 0) == 0;
        }
    }
    return false;
}

DialogText failure_dialog_text(const std::vector<GraphicsAttemptFailure>& failures,
                               const std::string& available, bool pt) {
    DialogText text;
    text.title = pt ? "Pomki-Velto: erro gráfico" : "Pomki-Velto: Graphics Error";
    text.message =
        pt ? "O Pomki-Velto não pôde iniciar porque nenhuma API gráfica funcionou neste computador.\n\n"
             "APIs testadas:\n"
           : "Pomki-Velto could not start because no graphics API worked on this computer.\n\n"
             "APIs tried:\n";
    // Commas at both ends let whole names be matched: "a,b" becomes ",a,b,", where ",b," is found
    // but a mere part of a longer name is not.
    const std::string listed = "," + available + ",";
    for (const GraphicsAttemptFailure& failure : failures) {
        std::string line = "  \u2022 " + graphics_api_display_name(failure.api);
        if (!failure.device.empty()) {
            line += (pt ? " na " : " on ") + failure.device;
        }
        line += ": ";
        if (listed.find("," + failure.api + ",") == std::string::npos) {
            line += pt ? "não encontrada neste computador; " : "not found on this computer; ";
        }
        const std::string code = std::to_string(failure.code);
        switch (failure.kind) {
        case FailureKind::LaunchFailed:
            line +=
                (pt ? "o processo não pôde ser criado (erro " : "the process could not be created (error ") +
                code + ")";
            break;
        case FailureKind::ExitedBeforeReady:
            line += (pt ? "não iniciou (código " : "could not start (code ") + code + ")";
            break;
        case FailureKind::Crashed: {
            // "0x", eight digits and the terminator take 11 of the 16 bytes. The code is 32 bits
            // wide, so it cannot need more digits; 139 prints as 0x0000008B.
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%08lX", static_cast<unsigned long>(failure.code));
            line += (pt ? "fechou inesperadamente (" : "closed unexpectedly (") + std::string(hex) + ")";
            break;
        }
        case FailureKind::TimedOut:
            // The duration is fixed text in both languages and has to be changed together with
            // kReadyTimeoutMs.
            line += pt ? "não respondeu em 3 minutos" : "did not respond within 3 minutes";
            break;
        }
        text.message += line + "\n";
    }
    text.message +=
        pt ? "\nO driver de vídeo provavelmente não está instalado, está desatualizado ou parou de "
             "funcionar. "
             "Instale o driver mais recente do fabricante da placa de vídeo (NVIDIA, AMD ou Intel), reinicie "
             "o "
             "computador e tente de novo.\n\nO jogo precisa de uma destas: DirectX 12, Vulkan 1.2, DirectX "
             "11 "
             "(nível de recursos 11_0) ou OpenGL 4.3."
           : "\nThe video driver is probably not installed, out of date or no longer working. Install the "
             "latest "
             "driver from your graphics card maker (NVIDIA, AMD or Intel), restart the computer and try "
             "again.\n\n"
             "The game needs one of: DirectX 12, Vulkan 1.2, DirectX 11 (feature level 11_0) or OpenGL 4.3.";
    return text;
}

// ---- the worker's side ----

void set_active_graphics(const std::string& api, const std::string& device) {
    std::lock_guard lock(active_mutex);
    active_api = api;
    active_device = device;
}

// Both limits must be met. The clock starts at the first frame, so at 120 frames per second frame
// 60 comes after about 0.49 s and is too early; frame 121 reaches the full second. At 30 frames
// per second the second passes first, and frame 60 decides at about 1.97 s.
void count_worker_frames() {
    if (ready_flag.load()) {
        return;
    }
    if (!worker_flag) {
        signal_worker_ready();
        return;
    }
    const int64_t now = worker_clock != nullptr ? worker_clock() : monotonic_ns();
    if (++frame_counter == 1) {
        warmup_start_ns = now;
    }
    if (frame_counter < kWarmupFrames || now - warmup_start_ns < kWarmupNs) {
        return;
    }
    append_graphics_log_event("warmup_done", {{"frames", frame_counter}});
    signal_worker_ready();
}

// The order matters: the listener runs and the state file is written before the flag is raised,
// and the pipe comes last, so the supervisor learns of readiness only after the worker's own
// bookkeeping. The guard is a plain bool, so calls must come from one thread.
void signal_worker_ready() {
    if (signalled_once) {
        return;
    }
    signalled_once = true;
    std::string api;
    std::string device;
    {
        // The names are copied and the lock released before the listener and the file writes, so a
        // listener may call set_active_graphics without deadlocking. If no renderer reported an
        // API, the one this worker was asked to try is used.
        std::lock_guard lock(active_mutex);
        api = active_api.empty() ? env_or_empty("VX64_GRAPHICS_API") : active_api;
        device = active_device;
    }
    if (ready_listener != nullptr) {
        ready_listener(api, device);
    }
    const std::string preference = read_graphics_preference();
    append_graphics_log_event(
        "selected", {{"requested", preference}, {"api", api}, {"device", device}, {"guest_started", false}});
    record_ready_api(api);
    ready_flag.store(true);
    if (ready_fd >= 0) {
        platform::signal_pipe_event(std::exchange(ready_fd, -1));
    }
}

void start_stable_timer() {
    std::string api;
    std::string device;
    {
        std::lock_guard lock(active_mutex);
        api = active_api;
        device = active_device;
    }
    append_graphics_log_event("game_start", {{"api", api}, {"device", device}});
    if (stable_fd < 0) {
        return;
    }
    // The thread owns copies of the descriptor and the wait function and touches no shared state,
    // so it can be detached. The descriptor is taken before the thread starts, which makes a
    // second call only log. If the process ends during the delay the byte is never written, and
    // the supervisor judges the exit as one before stable.
    std::thread([fd = std::exchange(stable_fd, -1), wait = stable_wait] {
        const std::chrono::milliseconds delay(kStableDelayMs);
        if (wait != nullptr) {
            wait(delay);
        } else {
            std::this_thread::sleep_for(delay);
        }
        platform::signal_pipe_event(fd);
    }).detach();
}

void set_worker_ready_listener(ReadyListener listener) {
    ready_listener = listener;
}

// Does not close descriptors held from before, and leaves the listener, the clock, the stable wait
// and the ready timeout as they are; a test that changed those must restore them itself.
void reset_worker_state_for_tests(bool worker, int ready_pipe, int stable_pipe) {
    worker_flag = worker;
    ready_fd = ready_pipe;
    stable_fd = stable_pipe;
    ready_flag.store(false);
    signalled_once = false;
    frame_counter = 0;
    warmup_start_ns = 0;
    set_active_graphics("", "");
}

void set_worker_clock_for_tests(int64_t (*now_ns)()) {
    worker_clock = now_ns;
}

void set_stable_wait_for_tests(void (*wait)(std::chrono::milliseconds)) {
    stable_wait = wait;
}

std::optional<int> run_worker_test_mode() {
    const std::string spec = env_or_empty("VELTO_WORKER_TEST");
    if (spec.empty()) {
        return std::nullopt;
    }
    const std::string api = env_or_empty("VX64_GRAPHICS_API");
    std::string actions;
    bool applies = false;
    size_t start = 0;
    // The first clause that applies wins. "opengl:ready,exit=3;exit=1" gives the OpenGL worker
    // "ready,exit=3" and others "exit=1". The first colon in a clause ends the API name, so action
    // text containing a colon needs a prefix. The `<=` also visits an empty clause after a final
    // ";", which applies to whichever API gets that far.
    while (start <= spec.size() && !applies) {
        const size_t end = std::min(spec.find(';', start), spec.size());
        const std::string clause = spec.substr(start, end - start);
        const size_t colon = clause.find(':');
        if (colon == std::string::npos || clause.substr(0, colon) == api) {
            actions = colon == std::string::npos ? clause : clause.substr(colon + 1);
            applies = true;
        }
        start = end + 1;
    }
    if (!applies) {
        return std::nullopt;
    }
    set_active_graphics(api, env_or_empty("VELTO_GRAPHICS_DEVICE"));
    size_t at = 0;
    // Actions run in order; unknown ones are skipped, and running out of them answers 0.
    while (at <= actions.size()) {
        const size_t end = std::min(actions.find(',', at), actions.size());
        const std::string action = actions.substr(at, end - at);
        at = end + 1;
        if (action == "ready") {
            signal_worker_ready();
        } else if (action == "stable") {
            if (stable_fd >= 0) {
                platform::signal_pipe_event(std::exchange(stable_fd, -1));
            }
        } else if (action.rfind("exit=", 0) == 0) {
            std::fflush(nullptr);
            return std::atoi(action.c_str() + 5);
        } else if (action == "segv") {
            // Death by signal does not flush stdio buffers, so this is done first. The default
            // handler is restored so that the signal really ends the process, and the zero limit
            // avoids a core file.
            std::fflush(nullptr);
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::signal(SIGSEGV, SIG_DFL);
            ::raise(SIGSEGV);
        } else if (action == "hang") {
            for (;;) {
                ::pause();
            }
        } else if (action.rfind("throw=", 0) == 0) {
            throw std::runtime_error(action.substr(6));
        } else if (action.rfind("sleep=", 0) == 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(action.c_str() + 6)));
        }
    }
    return 0;
}

} // namespace velto_failover
