/*
 * Keeps one atomic start state that leaves Idle for Started or Exiting, plus a separate exit flag.
 * The game thread sleeps on the start state while other threads change it through start_game and
 * request_exit. The chosen game and mode are strings, so a mutex guards them, and a semaphore
 * carries the main thread's exit confirmation.
 */
#include "guestos/run_state.h"

#include <atomic>
#include <mutex>
#include <semaphore>

namespace guestos {
namespace {
std::atomic<uint32_t> g_start_state{0};
std::atomic<bool> g_exit_flag{false};
std::counting_semaphore<> g_exit_confirmation{0};
std::mutex g_current_game_mutex;
std::optional<std::string> g_current_game;
std::string g_current_mode;
std::atomic<void (*)(const std::string&)> g_mode_listener{nullptr};
} // namespace

StartState start_state() {
    return static_cast<StartState>(g_start_state.load());
}

StartState wait_for_start() {
    g_start_state.wait(static_cast<uint32_t>(StartState::Idle));
    return start_state();
}

void return_to_idle() {
    g_start_state.store(static_cast<uint32_t>(StartState::Idle));
    g_start_state.notify_all();
}

bool exit_requested() {
    return g_exit_flag.load(std::memory_order_acquire);
}

void confirm_exit() {
    g_exit_confirmation.release();
}
void wait_for_exit_confirmation() {
    g_exit_confirmation.acquire();
}

std::optional<std::string> current_game_id() {
    std::lock_guard lock(g_current_game_mutex);
    return g_current_game;
}

std::string current_game_mode() {
    std::lock_guard lock(g_current_game_mutex);
    return g_current_mode;
}

void set_game_mode_listener(void (*listener)(const std::string&)) {
    g_mode_listener.store(listener);
}

void reset_run_state() {
    g_start_state.store(0);
    g_exit_flag.store(false);
    // Drains leftover confirmations; otherwise wait_for_exit_confirmation would return at once in
    // the next run.
    while (g_exit_confirmation.try_acquire()) {
    }
    std::lock_guard lock(g_current_game_mutex);
    g_current_game.reset();
    g_current_mode.clear();
}

} // namespace guestos

namespace recomp {

void start_game(const std::string& game_id, const std::string& game_mode_id) {
    std::lock_guard lock(guestos::g_current_game_mutex);
    // The mode and id are stored before the state changes, so a thread woken by the change finds
    // them in place.
    guestos::g_current_mode = game_mode_id;
    guestos::g_current_game = game_id;
    // An exit that came first stays final.
    uint32_t idle = static_cast<uint32_t>(guestos::StartState::Idle);
    guestos::g_start_state.compare_exchange_strong(idle, static_cast<uint32_t>(guestos::StartState::Started));
    guestos::g_start_state.notify_all();
    // The listener runs with the game mutex held, so it must not call current_game_id or
    // current_game_mode.
    if (auto listener = guestos::g_mode_listener.load()) {
        listener(game_mode_id);
    }
}

void request_exit() {
    guestos::g_exit_flag.store(true, std::memory_order_release);
    uint32_t idle = static_cast<uint32_t>(guestos::StartState::Idle);
    // The exchange succeeds only from Idle. With a game already started the state stays Started,
    // and only the exit flag tells of the request.
    guestos::g_start_state.compare_exchange_strong(idle, static_cast<uint32_t>(guestos::StartState::Exiting));
    guestos::g_start_state.notify_all();
    std::lock_guard lock(guestos::g_current_game_mutex);
    guestos::g_current_game.reset();
}

bool is_game_started() {
    return guestos::start_state() != guestos::StartState::Idle;
}

} // namespace recomp
