// velto-testgame --scenario model: the model road (testgame/model_road.h) after the scenes, for a number
// of model frames, then its ledger to a file.
#pragma once

#include <cstdint>
#include <string>

namespace testgame {

// The ledger and the matrices of the last frame as text:
//   "frames N" and "calls N", then "fixed W0 .. W15" and "composed W0 .. W15" (float bits), then one line
//   "ADDRESS A0 A1 RESULT" per recorded call, all in 8-digit hexadecimal.
std::string model_road_ledger(const uint8_t* rdram);

} // namespace testgame
