// velto-testgame --scenario model: the model road (testgame/model_road.h) after the scenes, for a number
// of model frames, then its ledger to a file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "testgame/model_road.h"

namespace testgame {

// The ledger and the matrices of the last frame as text:
//   "frames N" and "calls N", then "fixed W0 .. W15" and "composed W0 .. W15" (float bits), then one line
//   "ADDRESS A0 A1 RESULT" per recorded call, all in 8-digit hexadecimal.
std::string model_road_ledger(const uint8_t* rdram);

// The console memory's first 8 MiB in the console's byte order (the first byte is 0x80000000's).
std::string console_memory(const uint8_t* rdram);

// The road's variant word for a scenario name: "model", or "backpack", "sway", "enable" and "tree" joined by
// '+'; false for any other name. (Also read by the game list velto links, hence inline.)
inline bool road_scenario_variant(std::string_view name, uint32_t& variant) {
    variant = 0;
    if (name == "model") {
        return true;
    }
    while (!name.empty()) {
        const size_t plus = name.find('+');
        const std::string_view part = name.substr(0, plus);
        if (part == "backpack") {
            variant |= TG_ROAD_BACKPACK;
        } else if (part == "sway") {
            variant |= TG_ROAD_SWAY;
        } else if (part == "enable") {
            variant |= TG_ROAD_ENABLE;
        } else if (part == "demo") {
            variant |= TG_ROAD_DEMO;
        } else if (part == "tree") {
            variant |= TG_ROAD_TREE;
        } else {
            return false;
        }
        name = plus == std::string_view::npos ? std::string_view() : name.substr(plus + 1);
    }
    return variant != 0;
}

} // namespace testgame
