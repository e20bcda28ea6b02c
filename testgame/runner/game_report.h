// Reading the test game's results area and printing the game's report.
//
// The game writes 32-bit words only (see testgame/results.h), so a report is read with the ordinary
// word accessors. The main thread polls while guest threads write, hence the atomic word reads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testgame {

struct SceneReport {
    std::string name;
    uint32_t status = 0;       // TG_STATUS_*
    uint32_t failed_check = 0; // source line of the game's first failed check
    std::vector<uint32_t> values;
};

struct GameReport {
    uint32_t magic = 0;
    uint32_t state = 0;
    uint32_t frames = 0;
    std::vector<SceneReport> scenes;

    bool finished() const;
    size_t passed() const;
};

// Reads one word of the results area (offset from its start).
uint32_t read_results_word(const uint8_t* rdram, uint32_t offset);
void write_results_word(uint8_t* rdram, uint32_t offset, uint32_t value);

GameReport read_game_report(const uint8_t* rdram);

// One line per scene: "scene NAME: pass|FAIL at line N|not run, values 0x... 0x...".
std::string format_game_report(const GameReport& report);

} // namespace testgame
