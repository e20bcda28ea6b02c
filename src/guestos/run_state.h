// The run state shared by the menus, the main thread, the Game Start Thread and the service threads:
// start state, exit flag, exit confirmation and the game chosen to start.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace recomp {

// Requests the start of a registered game; from then on the game runs.
void start_game(const std::string& game_id, const std::string& game_mode_id);
// Requests the end of the runtime.
void request_exit();
bool is_game_started();

} // namespace recomp

namespace guestos {

enum class StartState : uint32_t { Idle = 0, Started = 1, Exiting = 2 };

StartState start_state();
// Waits while the start state is Idle and returns the state that ended the wait.
StartState wait_for_start();
// Back to Idle after a failed start (the player may start again).
void return_to_idle();

bool exit_requested();
// Released exactly once by the main thread after it left its loop; the graphics thread waits for it
// before it stops the renderer.
void confirm_exit();
void wait_for_exit_confirmation();

std::optional<std::string> current_game_id();
std::string current_game_mode();

// Called when a start is requested, with the game-mode id (the mod system's latest game mode).
void set_game_mode_listener(void (*listener)(const std::string& game_mode_id));

// Fresh state for a new run of the runtime.
void reset_run_state();

} // namespace guestos
