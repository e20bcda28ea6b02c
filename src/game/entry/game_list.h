// The games this program was built with, as the game layer lists them. The program entry registers
// each one and drives the first; the game layer alone knows what a game needs from the host.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "guestos/peripherals.h"
#include "guestos/start.h"

namespace RO64 {
class MicrocodeDatabase;
}

namespace velto_entry {

struct ProgramGame {
    std::string game_id;
    std::string display_name;
    void (*register_game)() = nullptr; // registration record, sections, start services
    guestos::RspMicrocodeLookup audio_microcode = nullptr;
    void (*on_retrace)() = nullptr; // after every screen retrace (may be null)
    // Until the input layer provides the program's controller callbacks, the game's own neutral host.
    guestos::InputCallbacks input_stand_in;
    // With VELTO_SCRIPTED_INPUT=controller the game plays its scripted pad on a controller the program's
    // own controller callbacks read: this sets the controller to its next row, before each poll (may be
    // null: the game has no such controller).
    void (*next_scripted_row)() = nullptr;
    // A line-per-item summary of what the game reported so far, and whether it has finished; a game
    // without a report leaves both null.
    std::string (*report)() = nullptr;
    bool (*finished)() = nullptr;
    // Rows for the game's own graphics microcode, when it brings any the renderer cannot know (may be null).
    void (*register_microcode)(RO64::MicrocodeDatabase& database) = nullptr;
    // Gives the game the host's per-frame work, which it runs on its own thread once per game frame
    // with the registers of the call it runs it in (may be null: the game has no frame).
    void (*set_frame_hook)(GuestFunction* hook) = nullptr;
};

const std::vector<ProgramGame>& program_games();

} // namespace velto_entry
