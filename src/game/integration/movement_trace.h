// Overlay-call movement traces: a developer diagnostic that samples the player, the controls, nearby
// actors, the camera and the viewport from guest memory around overlay calls and writes them as lines,
// rate-limited per game state. It never writes guest memory; every pointer it follows passes the guest
// record check first.
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/guest_memory.h"

namespace velto {

struct MovementTraceSwitches {
    bool movement = false;      // VELTO_DIAG_MOVEMENT: samples and actor lines
    bool input = false;         // VELTO_DIAG_INPUT
    bool forced_facing = false; // VELTO_DIAG_FORCED_FACING
    bool demo_path = false;     // VELTO_DIAG_DEMO_PATH
    bool direction = false;     // VELTO_DIAG_DIRECTION
    bool expanded_memory = false;
    bool any() const { return movement || input || forced_facing; }
};

struct MovementSample {
    const char* label = "enter"; // "enter" or "leave"
    uint32_t overlay = 0;
    uint32_t entry = 0;
    int64_t now_ns = 0;
    uint64_t graphics_tasks = 0;
    float host_stick_x = 0, host_stick_y = 0;
};

// The kept state of one trace (the program keeps one for the process).
class MovementTracer {
public:
    explicit MovementTracer(MovementTraceSwitches switches) : switches_(switches) {}
    // False when the rate limit skipped the sample.
    bool trace(const recomp::GuestMemory& memory, const MovementSample& sample, std::FILE* out);
    // Expanded memory widens the guest record check; it can change between samples.
    void set_expanded_memory(bool on) { switches_.expanded_memory = on; }

private:
    struct Facing {
        uint32_t actor = 0;
        float x = 0, z = 0, yaw = 0;
        uint64_t updated = 0;
        bool valid = false;
    };
    bool record_ok(uint32_t address) const;
    void actors(const recomp::GuestMemory& m, const MovementSample& s, int mode, int map, std::FILE* out);

    MovementTraceSwitches switches_;
    bool sampled_ = false;
    int64_t last_time_ = 0;
    int last_mode_ = 0, last_map_ = 0;
    bool demo_sample_ = false;
    float demo_x_ = 0, demo_z_ = 0;
    Facing facing_[32];
};

// The dispatcher's call: with any of the three switches on, samples through the process's tracer to
// standard error. The host stick and the graphics-task count come from the diagnostics counters.
void trace_movement(uint8_t* rdram, const char* label, uint32_t overlay, uint32_t entry);

} // namespace velto
