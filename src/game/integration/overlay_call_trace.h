// Lines the overlay dispatcher writes around overlay calls: timed enter/leave lines for a few overlays
// and the opening sequence's overlays (VELTO_DIAG), a transition line whenever the game's state changes
// (always on), the attract table and camera-overlay names (VELTO_DIAG_ATTRACT), and a developer hook that
// spawns intro marker 419 once (VELTO_DIAG_SPAWN_MARKER419).
//
// Everything is read from guest memory at the fixed addresses of the game's variables. The tracer's state
// is one per process, used by guest threads, which run one at a time and hand the turn over through the
// scheduler's synchronisation, so it needs no lock of its own. With every switch off a call costs the
// transition check only: a handful of guest reads, no clock, no lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>

#include "runtime/guest_context.h"
#include "runtime/guest_memory.h"

namespace velto {

struct OverlayCallSwitches {
    bool diag = false;         // VELTO_DIAG
    bool attract = false;      // VELTO_DIAG_ATTRACT
    bool spawn_marker = false; // VELTO_DIAG_SPAWN_MARKER419
};
OverlayCallSwitches read_overlay_call_switches();
// The marker switch's rule: on for a non-empty value that is a non-zero integer, no integer at all, or an
// integer out of range.
bool spawn_marker_value_on(const char* value);

struct OverlayCall {
    uint32_t number = 0;
    uint32_t entry = 0;
    uint32_t a0 = 0, a1 = 0; // the argument registers (after the call, on the leave side)
    int64_t now_ns = 0;
};

class OverlayCallTracer {
public:
    explicit OverlayCallTracer(OverlayCallSwitches switches) : switches_(switches) {}
    const OverlayCallSwitches& switches() const { return switches_; }
    // Whether the leave side of a call of this overlay needs the time it was entered.
    bool times(uint32_t number) const;

    void enter(const recomp::GuestMemory& memory, const OverlayCall& call, std::FILE* out);
    void leave(const recomp::GuestMemory& memory, const OverlayCall& call, int64_t entered_ns,
               std::FILE* out);
    // After the call has returned: the marker spawn, once, on a copy of the caller's registers.
    void after_call(uint8_t* rdram, const GuestCpuContext& ctx, const OverlayCall& call, std::FILE* out);

private:
    struct StateKey {
        int16_t mode, map;
        uint8_t warp, stage, sub;
        bool operator==(const StateKey&) const = default;
    };
    struct DemoKey {
        uint8_t map_low, stage, sub;
        bool operator==(const DemoKey&) const = default;
    };
    void opening(const recomp::GuestMemory& memory, const char* label, const OverlayCall& call,
                 std::FILE* out);
    void transition(const recomp::GuestMemory& memory, const OverlayCall& call, std::FILE* out);
    void attract_table(const recomp::GuestMemory& memory, std::FILE* out);

    OverlayCallSwitches switches_;
    uint32_t opening_lines_ = 0;
    std::optional<StateKey> last_state_;
    std::optional<DemoKey> last_demo_;
    uint32_t user_demo_ = 0, intro_occ_ = 0;
    bool attract_table_done_ = false;
    std::optional<std::pair<uint32_t, uint32_t>> last_camera_;
    bool marker_spawned_ = false;
};

// The dispatcher's calls, on the process's tracer and the standard error stream.
// Answers the time of the call's start, for the leave side.
int64_t trace_overlay_enter(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry);
void trace_overlay_leave(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry,
                         int64_t entered_ns);
void trace_overlay_after_call(uint8_t* rdram, const GuestCpuContext* ctx, uint32_t number, uint32_t entry);

} // namespace velto
