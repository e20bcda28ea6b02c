/*
 * Turns elapsed time and the current overlay into scripted controller input. Each poll of
 * controller 0 first applies the stick override, then, with the switch on, lets the sequencer note
 * newly seen overlays, pick the phase from three clocks (activation, title, file select) and write
 * its buttons and stick into the caller's values. Overlay dispatches take a separate path that
 * only logs state changes; it shares the activation time with the polls, so its lines show 0.00
 * until the first poll has published that time.
 */
#include "game/diagnostics/frontend.h"

#include <algorithm>
#include <cmath>

#include "game/diagnostics/switchboard.h"
#include "platform/clock.h"

namespace velto_diag {

namespace {

constexpr uint16_t kStart = 0x1000;
constexpr uint16_t kA = 0x8000;

// Rows are fetched by index, so each row's number must equal its position. A row that sets an axis
// to 0 holds it centred against the player; a row that does not set it leaves the player's value.
constexpr FrontendPhase kPhases[] = {
    {0, "INTRO_WAIT", 0, false, false, 0, 0},
    {1, "INTRO_SKIP_START", kStart, false, false, 0, 0},
    {2, "TITLE_PRESS_START", kStart, false, false, 0, 0},
    {3, "GAMESELECT_INIT", 0, false, false, 0, 0},
    {4, "GAMESELECT_STICK_LEFT", 0, true, false, -1, 0},
    {5, "GAMESELECT_SETTLE_LEFT", 0, false, false, 0, 0},
    {6, "GAMESELECT_STICK_RIGHT", 0, true, false, 1, 0},
    {7, "GAMESELECT_SETTLE_RIGHT", 0, false, false, 0, 0},
    {8, "GAMESELECT_CONFIRM_A", kA, false, false, 0, 0},
    {9, "GAMESELECT_WAIT_START", 0, false, false, 0, 0},
    {10, "DIR_CENTER", 0, true, true, 0, 0},
    {11, "DIR_RIGHT", 0, true, true, 1, 0},
    {12, "DIR_LEFT", 0, true, true, -1, 0},
    {13, "DIR_UP", 0, true, true, 0, 1},
    {14, "DIR_DOWN", 0, true, true, 0, -1},
    {15, "DIR_CENTER_END", 0, true, true, 0, 0},
};
// Shares number 0 with INTRO_WAIT, so going straight from one to the other prints no phase line.
constexpr FrontendPhase kTitleWait = {0, "TITLE_WAIT", 0, false, false, 0, 0};

// The file select's schedule: the upper bound (seconds since it was seen) of each phase from 3 on.
struct Span {
    double until;
    int phase;
};
// Bounds are exclusive: 1.2 s falls in {1.5, 4}, and exactly 1.5 s already belongs to phase 5.
constexpr Span kSelectSpans[] = {{1, 3}, {1.5, 4}, {2.5, 5}, {3, 6}, {4, 7}, {5, 8}, {12, 9}};
// The direction walk on the sequencer's own clock (seconds after t = 20).
constexpr Span kWalkSpans[] = {{0, 9}, {2, 10}, {4, 11}, {6, 12}, {8, 13}, {10, 14}};

// Returns the first span whose bound lies above `at`, so the bounds must ascend; a time past the
// last one gives `after`.
int span_phase(const Span* spans, size_t count, double at, int after) {
    for (size_t i = 0; i < count; i++) {
        if (at < spans[i].until) {
            return spans[i].phase;
        }
    }
    return after;
}

} // namespace

const FrontendPhase& frontend_phase(double t, double title_s, double select_s) {
    if (select_s >= 0) {
        if (select_s < 12) {
            return kPhases[span_phase(kSelectSpans, std::size(kSelectSpans), select_s, 9)];
        }
        // The walk follows activation time, not the file select's. Seen at t = 5, the select
        // schedule ends at t = 17, where t - 20 = -3 keeps phase 9 until t = 20. Seen at t = 15,
        // it ends at t = 27 and the walk is joined at phase 13.
        return kPhases[span_phase(kWalkSpans, std::size(kWalkSpans), t - 20, 15)];
    }
    if (title_s >= 0) {
        // START is held for a single two-second press; from 2.5 s on the title only waits for the
        // file select to appear.
        return title_s >= 0.5 && title_s < 2.5 ? kPhases[2] : kTitleWait;
    }
    // START for half a second every second and a half once the first second is over.
    const bool pulse = t > 1 && static_cast<int64_t>(std::floor(2 * t)) % 3 == 0;
    // Time is cut into half-second slots and every third one presses: t = 1.7 is slot 3 and
    // presses, t = 2.1 is slot 4 and releases, and slot 6 presses again from t = 3.0. The t > 1
    // test rules out slot 0.
    return kPhases[pulse ? 1 : 0];
}

const char* frontend_overlay_name(int32_t overlay) {
    switch (overlay) {
    case 205:
        return "chgameselect (205)";
    case 208:
        return "chattract (208)";
    case 419:
        return "chintroticker (419)";
    case 440:
        return "chintrochar (440)";
    case 441:
        return "chintrocam (441)";
    default:
        return "other";
    }
}

double FrontendSequencer::seconds_since(uint64_t then_ns, uint64_t now_ns) const {
    // The signed cast turns a `then` later than `now` into a small negative time instead of a huge
    // positive one.
    return static_cast<double>(static_cast<int64_t>(now_ns - then_ns)) / 1e9;
}

double FrontendSequencer::t_now() const {
    // Pairs with the release store in `step`: once the flag reads true here, the activation time
    // written before it is visible too.
    if (!activated_.load(std::memory_order_acquire)) {
        return 0.0;
    }
    return seconds_since(activated_ns_.load(std::memory_order_relaxed), sources_.now_ns());
}

// A negative length, as snprintf returns on failure, writes nothing. Otherwise `text` must hold
// `length` bytes; snprintf reports the untruncated length, so a formatted line has to fit its
// buffer.
void FrontendSequencer::say(const char* text, int length) {
    // Each line leaves in one write.
    std::fwrite(text, 1, static_cast<size_t>(std::max(length, 0)), out_);
    std::fflush(out_);
}

void FrontendSequencer::step(uint16_t* buttons, float* x, float* y) {
    const uint64_t now = sources_.now_ns();
    char line[256];
    if (!activated_.load(std::memory_order_relaxed)) {
        // The time goes in before the flag, since the game thread may read it as soon as the flag
        // is true.
        activated_ns_.store(now, std::memory_order_relaxed);
        activated_.store(true, std::memory_order_release);
        constexpr char kActivated[] = "[velto-fe] synthetic input sequencer activated at t=0.00s\n";
        say(kActivated, static_cast<int>(sizeof kActivated - 1));
    }
    const double t = seconds_since(activated_ns_.load(std::memory_order_relaxed), now);
    const uint32_t overlay = sources_.overlay();
    // Uses the same `now` as the phase lookup below, so the detecting poll itself gets 0 s since
    // the select and enters phase 3 at once.
    if (overlay == 205 && !select_seen_) {
        select_seen_ = true;
        select_ns_ = now;
        say(line,
            std::snprintf(line, sizeof line,
                          "[velto-fe] t=%.2fs detected chgameselect (overlay 205, File Selection)\n", t));
    }
    if (overlay == 208 && !title_seen_) {
        title_seen_ = true;
        title_ns_ = now;
        say(line,
            std::snprintf(line, sizeof line,
                          "[velto-fe] t=%.2fs detected chattract (overlay 208, Title Screen / PRESS START)\n",
                          t));
    }
    const FrontendPhase& phase = frontend_phase(t, title_seen_ ? seconds_since(title_ns_, now) : -1.0,
                                                select_seen_ ? seconds_since(select_ns_, now) : -1.0);
    if (buttons != nullptr) {
        *buttons |= phase.buttons;
    }
    // An axis the phase does not set keeps what the caller passed in, be it the player's value or
    // the override.
    if (x != nullptr && phase.sets_x) {
        *x = phase.x;
    }
    if (y != nullptr && phase.sets_y) {
        *y = phase.y;
    }
    // Starts at -1, so the first poll prints its phase. The line is written after injection, so
    // its button and stick values include the player's own input.
    if (phase.number != last_phase_) {
        last_phase_ = phase.number;
        say(line,
            std::snprintf(line, sizeof line,
                          "[velto-fe] t=%.2fs phase=%d (%s) ovl=%u injecting btn=%04x stick=(%.1f,%.1f)\n", t,
                          phase.number, phase.name, overlay, buttons != nullptr ? *buttons : 0,
                          x != nullptr ? static_cast<double>(*x) : 0.0,
                          y != nullptr ? static_cast<double>(*y) : 0.0));
    }
}

void FrontendSequencer::state_change(int32_t overlay, int32_t entry, int32_t mode, int32_t map,
                                     uint32_t warp) {
    // The entry is printed but not compared, so a dispatch that differs only in its entry writes
    // no line.
    if (overlay == last_overlay_ && mode == last_mode_ && map == last_map_ && warp == last_warp_) {
        return;
    }
    last_overlay_ = overlay, last_mode_ = mode, last_map_ = map, last_warp_ = warp;
    char line[256];
    say(line, std::snprintf(line, sizeof line,
                            "[velto-fe] t=%.2fs state_change ovl=%s ep=%u mode=%d map=%d warp=%u\n", t_now(),
                            frontend_overlay_name(overlay), static_cast<uint32_t>(entry), mode, map, warp));
}

namespace {

uint64_t process_now() {
    return platform::monotonic_ns();
}

uint32_t process_overlay() {
    return process_board().current_overlay();
}

// The input poll and the game thread may both arrive here first; C++ initialises a local static
// once, so they share one sequencer.
FrontendSequencer& process_sequencer() {
    // Never destroyed: the input poll may run while the process exits.
    static FrontendSequencer* sequencer = new FrontendSequencer({process_now, process_overlay}, stderr);
    return *sequencer;
}

} // namespace

void frontend_input_sequencer(int controller, uint16_t* buttons, float* x, float* y) {
    if (controller != 0) {
        return;
    }
    Board& board = process_board();
    board.init();
    float override_x = 0.0f, override_y = 0.0f;
    // Applied before the sequencer, so a phase that sets an axis wins over the override. With an
    // override of (0.5, 0.5), DIR_RIGHT leaves (1, 0), while GAMESELECT_STICK_LEFT leaves (-1,
    // 0.5).
    if (x != nullptr && y != nullptr && board.stick_override(override_x, override_y)) {
        *x = override_x;
        *y = override_y;
    }
    if (!board.is_on(Switch::Frontend)) {
        return;
    }
    process_sequencer().step(buttons, x, y);
}

void diag_frontend_state_change(int32_t overlay, int32_t entry, int32_t mode, int32_t map, uint32_t warp) {
    if (!process_board().is_on(Switch::Frontend)) {
        return;
    }
    process_sequencer().state_change(overlay, entry, mode, map, warp);
}

} // namespace velto_diag
