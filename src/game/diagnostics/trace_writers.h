// The trace writers behind the diagnostics switches: the input lines (what the host read, what the game
// made of it), the movement math probe of the wrapped angle helpers and the demo-path probe of the
// two-argument angle helper. Each keeps what it last wrote, so a steady input or a long run of calls
// prints a few lines rather than one per call.
//
// The program uses one writer set per process on the standard error stream (diagnostics.h); tests make
// their own with the switches and the stream they want and hand in the times.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

namespace velto_diag {

struct TraceSwitches {
    bool input = false;         // VELTO_DIAG_INPUT
    bool direction = false;     // VELTO_DIAG_DIRECTION (logs the host input too)
    bool movement = false;      // VELTO_DIAG_MOVEMENT
    bool demo_path = false;     // VELTO_DIAG_DEMO_PATH
    bool forced_facing = false; // VELTO_DIAG_FORCED_FACING (runs the demo-path probe too)
};
TraceSwitches read_trace_switches();

class TraceWriters {
public:
    TraceWriters(TraceSwitches switches, std::FILE* out) : switches_(switches), out_(out) {}

    // One controller as the host read it.
    void host_input(int port, float x, float y, uint16_t buttons, int64_t now_ns);
    // The game's view of pad 0 after its read: stick bytes, buttons, the scale word and the remap pair,
    // printed with the host stick (`stick_x`, `stick_y`) the controller callbacks last read.
    void input_remap(int8_t pad_x, int8_t pad_y, uint16_t buttons, uint32_t scale, float remap_x,
                     float remap_y, int64_t now_ns, float stick_x, float stick_y);
    // One call of a wrapped angle helper; `gfx` is the graphics-task count.
    void move_math(const char* name, float input, float result, uint64_t gfx);
    // One call of the two-argument angle helper, with the caller's return address.
    void demo_path_angle(uint32_t return_address, float x, float y, float magnitude, float angle,
                         uint64_t gfx);

    // The caller a return address names in the demo-path lines.
    static const char* demo_path_caller(uint32_t return_address);

private:
    static constexpr int64_t kRepeatNs = 250'000'000;

    struct MathSlot {
        std::string name; // empty: free
        uint32_t count = 0;
        float last = 0.0f;
        bool has_last = false;
    };

    TraceSwitches switches_;
    std::FILE* out_;
    // Host input: what was logged last (far away at the start, so the first call logs).
    float host_x_ = 1e9f, host_y_ = 1e9f;
    uint16_t host_buttons_ = 0xFFFF;
    int64_t host_logged_ns_ = 0;
    bool host_logged_ = false;
    // Game-side remap.
    int8_t pad_x_ = 127, pad_y_ = 127;
    uint16_t pad_buttons_ = 0xFFFF;
    uint32_t scale_ = 0;
    int64_t remap_logged_ns_ = 0;
    bool remap_logged_ = false;
    // Movement math: eight helpers are wrapped; a ninth name finds no slot.
    std::array<MathSlot, 8> math_{};
    // Demo path: calls and calls with a non-zero vector.
    uint32_t demo_calls_ = 0, demo_nonzero_ = 0;
};

} // namespace velto_diag
