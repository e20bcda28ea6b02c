/*
 * Each probe first checks its switches, then compares the call with what it remembers and prints
 * only if the call is new, due or odd. The two input probes remember the last line printed and the
 * time of it, so a held input repeats at intervals. The math and demo-path probes count calls
 * instead, printing the early ones and then a regular sample. Every line is flushed at once, so it
 * is already out if the process dies soon after.
 */
#include "game/diagnostics/trace_writers.h"

#include <bit>
#include <cmath>

#include "game/diagnostics/diagnostics.h"

namespace velto_diag {

// Takes a snapshot: a writer set built from it does not see flags that turn on later. The first
// is_on call also runs the environment parse if nothing has yet.
TraceSwitches read_trace_switches() {
    TraceSwitches switches;
    switches.input = is_on(Switch::Input);
    switches.direction = is_on(Switch::Direction);
    switches.movement = is_on(Switch::Movement);
    switches.demo_path = is_on(Switch::DemoPath);
    switches.forced_facing = is_on(Switch::ForcedFacing);
    return switches;
}

void TraceWriters::host_input(int port, float x, float y, uint16_t buttons, int64_t now_ns) {
    if (!switches_.input && !switches_.direction) {
        return;
    }
    // Measured against the last line, not the last poll: a slowly creeping stick is logged again once
    // it has moved far enough.
    const bool unchanged =
        std::fabs(x - host_x_) <= 0.02f && std::fabs(y - host_y_) <= 0.02f && buttons == host_buttons_;
    // A neutral pad is logged once, when it comes to rest, and then stays silent. The starting
    // values lie out of reach, so even a neutral first call gets its line.
    if (unchanged && (x == 0.0f && y == 0.0f && buttons == 0)) {
        return;
    }
    // A held, non-neutral input is repeated once 250 ms have passed since its last line.
    if (unchanged && host_logged_ && now_ns - host_logged_ns_ < kRepeatNs) {
        return;
    }
    host_x_ = x, host_y_ = y, host_buttons_ = buttons;
    host_logged_ns_ = now_ns, host_logged_ = true;
    std::fprintf(out_, "[velto-input] host ctrl=%d host=(%.3f,%.3f) buttons=%04x\n", port, x, y, buttons);
    std::fflush(out_);
}

void TraceWriters::input_remap(int8_t pad_x, int8_t pad_y, uint16_t buttons, uint32_t scale, float remap_x,
                               float remap_y, int64_t now_ns, float stick_x, float stick_y) {
    if (!switches_.input) {
        return;
    }
    // The stick bytes are integers, so they are compared exactly, without the tolerance host_input
    // needs. A new scale word alone gets a line, even with the pad at rest.
    const bool unchanged = pad_x == pad_x_ && pad_y == pad_y_ && buttons == pad_buttons_ && scale == scale_;
    if (unchanged && pad_x == 0 && pad_y == 0 && buttons == 0) {
        return;
    }
    if (unchanged && remap_logged_ && now_ns - remap_logged_ns_ < kRepeatNs) {
        return;
    }
    pad_x_ = pad_x, pad_y_ = pad_y, pad_buttons_ = buttons, scale_ = scale;
    remap_logged_ns_ = now_ns, remap_logged_ = true;
    // The float the game derives from the scale word.
    const float derived = std::bit_cast<float>(0xE955CCDDu - scale);
    std::fprintf(out_,
                 "[velto-input] host=(%.3f,%.3f) pad=(%d,%d) buttons=%04x scale=%08x derived=%.6f "
                 "remap=(%.3f,%.3f)\n",
                 stick_x, stick_y, pad_x, pad_y, buttons, scale, derived, remap_x, remap_y);
    std::fflush(out_);
}

void TraceWriters::move_math(const char* name, float input, float result, uint64_t gfx) {
    // An empty name must be turned away here because it marks a free slot in math_ and would match
    // one.
    if (!switches_.movement || name == nullptr || name[0] == '\0') {
        return;
    }
    MathSlot* slot = nullptr;
    // Slots fill from the front and are never released, so the first free one proves the name is
    // new.
    for (MathSlot& candidate : math_) {
        if (candidate.name == name) {
            slot = &candidate;
            break;
        }
        if (candidate.name.empty()) {
            candidate.name = name;
            slot = &candidate;
            break;
        }
    }
    if (slot == nullptr) {
        return;
    }
    const uint32_t n = ++slot->count;
    // The finite tests are needed besides the limit, since a NaN compares false with 1e6.
    const bool bad = !std::isfinite(input) || !std::isfinite(result) || std::fabs(result) > 1e6f;
    // Plain difference, with no wrapping: 170 followed by -170 differs by 340 and is marked JUMP.
    // After a non-finite result the next call has nothing to compare with and is not marked.
    const bool jump = slot->has_last && std::isfinite(result) && std::isfinite(slot->last) &&
                      std::fabs(result - slot->last) > 180.0f;
    slot->last = result;
    slot->has_last = true;
    if (n <= 16 || n % 64 == 0 || bad || jump) {
        std::fprintf(out_, "[velto-move] math name=%s n=%u in=%g out=%g%s%s gfx=%llu\n", name, n,
                     static_cast<double>(input), static_cast<double>(result), bad ? " BAD" : "",
                     jump ? " JUMP" : "", static_cast<unsigned long long>(gfx));
        std::fflush(out_);
    }
}

const char* TraceWriters::demo_path_caller(uint32_t return_address) {
    if (return_address == 0x80016AD8) {
        return "func_80016A74";
    }
    if (return_address == 0x800F195C) {
        return "func_800F18FC";
    }
    // Matches on the upper half alone, so 0x80801234 and every other address in that 64 KB block
    // get this name.
    if ((return_address >> 16) == 0x8080) {
        return "overlay8080";
    }
    if (return_address >= 0x8009EFF8 && return_address < 0x8009F18C) {
        return "postick_update";
    }
    return "other";
}

void TraceWriters::demo_path_angle(uint32_t return_address, float x, float y, float magnitude, float angle,
                                   uint64_t gfx) {
    if (!switches_.demo_path && !switches_.forced_facing) {
        return;
    }
    demo_calls_++;
    const bool nonzero = std::fabs(y) > 0.000001f || std::fabs(x) > 0.000001f;
    if (nonzero) {
        demo_nonzero_++;
    }
    // Prints the first 48 calls, every 16th after that, and the first 80 non-zero vectors whenever
    // they come. Call 100 is not a multiple of 16, so it prints only if its vector is non-zero and
    // at most the 80th such.
    if (demo_calls_ > 48 && demo_calls_ % 16 != 0 && !(nonzero && demo_nonzero_ < 81)) {
        return;
    }
    std::fprintf(
        out_, "[velto-demopath] 13b70 n=%u nz=%u ra=%08x who=%s y=%.5f x=%.5f mag=%.5f ang=%.3f gfx=%llu\n",
        demo_calls_, demo_nonzero_, return_address, demo_path_caller(return_address), static_cast<double>(y),
        static_cast<double>(x), static_cast<double>(magnitude), static_cast<double>(angle),
        static_cast<unsigned long long>(gfx));
    std::fflush(out_);
}

} // namespace velto_diag
