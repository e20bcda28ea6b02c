// The renderer's own command set, usable with every microcode family. A display list enables it with
// a control command hidden in the microcode's no-op (low 24 bits of w0 = 0x525464) that names an
// opcode byte; from then on every command with that opcode byte is one of ours, and the low 24 bits of
// its w0 select the entry: rectangles, viewports and scissors aligned to the edges of a wider screen,
// push and pop of most signal- and display-processor state, transform groups for frame
// interpolation, vertices with a previous position, and per-frame values. Every full sync turns it
// off again and restores the per-frame values below.
//
// Multi-command entries consume the commands after them; one whose followers would leave console
// memory ends the walk. Runs on the graphics thread only.
#pragma once

#include <cstdint>

#include "renderer/display_list/gbi.h"

namespace RO64 {

// Per-frame values our commands set; the full sync reads them into the workload and restores the
// defaults.
struct ExtendedGBIValues {
    uint16_t workloadValueOverride = 0xFFFF; // display rate; 0xFFFF: the detected one
    uint8_t configFlagOverride = 0xFF;       // render to console memory; 0xFF: the user's option
    float workloadScale = 1.0f;
    float workloadPair[2] = {8092.0f, 8092.0f};

    bool operator==(const ExtendedGBIValues&) const = default;
};

namespace ExtendedGBI {

inline constexpr uint32_t kMagic = 0x525464;
inline constexpr uint32_t kCommandCount = 52;

// Control command, installed at each family's no-op opcode. Ops: 0 writes 1 to a word (so a game can
// detect us), 1 enables our opcode, 2 disables it, 3 calls a list, 4 branches to one.
void control(StateHub* hub, const DisplayListCommand** cmd);
// Runs one of our commands (indices above 51 are skipped).
void dispatch(StateHub* hub, const DisplayListCommand** cmd);
// The end of a frame: per-frame values and extended addressing back to their defaults.
void resetFrameValues(StateHub* hub);

} // namespace ExtendedGBI

} // namespace RO64
