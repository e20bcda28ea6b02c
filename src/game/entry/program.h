// What the entry hands the runtime: the host callback tables, the renderer factory and the launcher's
// part of the start (readiness, automatic start) for the program's game.
#pragma once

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
// The program's exit status: 1 when an automatic start that ends the program (VELTO_AUTO_START=exit)
// could not start the game, else 0.
int program_exit_status();

// Whether an environment switch is on: present, not empty, not beginning with '0'.
bool env_switch(const char* name);

} // namespace velto_entry
