// The front-end input sequencer: drives the opening screens without a person at the controller.
//
// It works on controller 0's pad as the input poll is about to hand it to the game. Until the title
// screen's overlay (208) is seen it pulses START to skip the intro; on the title it presses START; once
// the file select's overlay (205) is seen it walks the cursor left and right, confirms with A, waits,
// and then walks the stick through centre, right, left, up, down and centre for good. Detections happen
// once per process and stay in force whatever overlay follows; the file select wins over the title.
//
// The phases are a table (number, name, injection). Injecting a button ORs its bit into what the
// player pressed; injecting a stick coordinate replaces the player's. A phase line is printed whenever
// the phase number changes.
//
// The sequencer takes its clock and the current overlay from sources handed in, so tests drive it; the
// process's one reads the monotonic clock and the overlay the dispatcher last entered.
//
// Threads: `step` runs on the input poll's thread; `state_change` on the game thread. What both read
// (activation) is atomic; the rest has one writer.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace velto_diag {

struct FrontendSources {
    uint64_t (*now_ns)() = nullptr;  // monotonic nanoseconds
    uint32_t (*overlay)() = nullptr; // the overlay the dispatcher entered last (0: none)
};

struct FrontendPhase {
    int number;
    const char* name;
    uint16_t buttons; // ORed in
    bool sets_x, sets_y;
    float x, y;
};

// The phase for the sequencer's time `t` (seconds since activation), given the seconds since the title
// was seen (`title_s`, negative: not seen) and since the file select was seen (`select_s`, negative:
// not seen). Phase 0 is named after the screen it waits on.
const FrontendPhase& frontend_phase(double t, double title_s, double select_s);

class FrontendSequencer {
public:
    FrontendSequencer(FrontendSources sources, std::FILE* out) : sources_(sources), out_(out) {}

    // One poll of controller 0 with the front-end switch on; each value may be null.
    void step(uint16_t* buttons, float* x, float* y);
    // A dispatch seen by the overlay dispatcher (front-end switch on).
    void state_change(int32_t overlay, int32_t entry, int32_t mode, int32_t map, uint32_t warp);

private:
    double seconds_since(uint64_t then_ns, uint64_t now_ns) const;
    double t_now() const;
    void say(const char* text, int length);

    FrontendSources sources_;
    std::FILE* out_;
    std::atomic<bool> activated_{false};
    std::atomic<uint64_t> activated_ns_{0};
    bool title_seen_ = false, select_seen_ = false;
    uint64_t title_ns_ = 0, select_ns_ = 0;
    int last_phase_ = -1;
    // The last state printed by `state_change`.
    int32_t last_overlay_ = -1, last_mode_ = -999, last_map_ = -999;
    uint32_t last_warp_ = 0xFFFFFFFFu;
};

// The overlay's name in the state-change lines.
const char* frontend_overlay_name(int32_t overlay);

// The process's sequencer and the stick override, under the names the input poll and the dispatcher
// call: the override applies to controller 0 whenever both stick values are given, the sequencer only
// with the front-end switch on.
void frontend_input_sequencer(int controller, uint16_t* buttons, float* x, float* y);
void diag_frontend_state_change(int32_t overlay, int32_t entry, int32_t mode, int32_t map, uint32_t warp);

} // namespace velto_diag
