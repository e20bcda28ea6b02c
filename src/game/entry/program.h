// Room entry/ owns the program's entry: start-up, registration, menus and the renderer hand-over.
// It sits on top: it may include any other room of src/game.
//
// What the entry hands the runtime: the host callback tables, the renderer factory and the launcher's
// part of the start (readiness, automatic start) for the program's game.
#pragma once

#include <string>

#include "guestos/start.h"

namespace velto_entry {

struct ProgramCallbacks {
    guestos::RspMicrocodeLookup microcode = nullptr;
    guestos::renderer::RendererCallbacks renderer;
    guestos::AudioCallbacks audio;
    guestos::InputCallbacks input;
    guestos::GfxCallbacks gfx;
    guestos::EventCallbacks events;
    guestos::ErrorCallback error;
    guestos::ThreadNameCallback thread_names = nullptr;
};

// Registers every game of the game list.
void register_program_game();
ProgramCallbacks program_callbacks();
// After the runtime returned: what the game reported and how many frames were presented.
void print_game_summary();
// With VELTO_AUTO_START=exit and no game that can start: says why on the standard error stream and
// ends the program with kNothingToStartStatus (true). Does nothing for other runs (false: the
// launcher stays). Not 3, which the graphics failover takes for an abort and answers by trying the
// next API.
inline constexpr int kNothingToStartStatus = 4;
bool end_automatic_run_with_nothing_to_start(const std::string& why);
// The program's exit status: 1 when an automatic start that ends the program (VELTO_AUTO_START=exit)
// could not start the game, kNothingToStartStatus after the call above, else 0.
int program_exit_status();

// Whether an environment switch is on: present, not empty, not beginning with '0'.
bool env_switch(const char* name);

} // namespace velto_entry
