// The attract demo's game words the demo traces read, and the gate that says whether a call made while
// demo 5 plays is one they trace. The words sit at fixed addresses in console memory and are read
// without following a pointer.
#pragma once

#include <cstdint>

namespace velto_diag {

inline constexpr uint32_t kDemoStageByte = 0x80135470;    // 0 in every traced demo window
inline constexpr uint32_t kDemoSubByte = 0x80135471;      // the attract demo's number
inline constexpr uint32_t kDemoPositionWord = 0x8012D5B8; // playback position of the demo input

struct DemoWords {
    int32_t mode = 0;
    int32_t map = 0;
    uint32_t stage = 0;
    uint32_t sub = 0;
    int32_t position = 0;
    // The trace index of a position: the record the demo input last played.
    int32_t glidx() const { return (position > 1 ? position : 1) - 1; }
};
DemoWords read_demo_words(const uint8_t* rdram);

// The attract gate: the attract switch on, game mode 5 and demo 5 up to trace index 35. On a pass the
// trace index goes to `glidx`; otherwise `glidx` keeps what the caller set.
bool diag_attract_gate(const uint8_t* rdram, int32_t& glidx);

} // namespace velto_diag
