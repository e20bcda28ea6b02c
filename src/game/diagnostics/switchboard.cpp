/*
 * Turns environment variables into diagnostic switches once per board, then counts events under
 * those switches and prints the counts as text lines. The thread that wins the parse reads the
 * variables, applies what one switch implies for others, starts the reports that need it and may
 * start a background thread. Probes on different threads add to relaxed atomic counters, so
 * counting takes no lock. Both the frame tick and the background thread call the same report
 * method, which turns the totals into lines and, for timing, into rates since the previous timing
 * line. The free functions at the end forward to one process-wide board, whose thread is joined at
 * exit.
 */
#include "game/diagnostics/switchboard.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "game/diagnostics/backpack_flap.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/feather_sample.h"
#include "platform/clock.h"

namespace velto_diag {

namespace {

// The order must follow the values of Switch, because switch_name indexes this table with them; a
// name out of place would make one switch read another's variable.
constexpr std::array<const char*, kSwitchCount> kNames = {
    "VELTO_DIAG",
    "VELTO_DIAG_TIMING",
    "VELTO_DIAG_MOVEMENT",
    "VELTO_DIAG_INPUT",
    "VELTO_DIAG_FRONTEND",
    "VELTO_DIAG_DIRECTION",
    "VELTO_DIAG_DEMO_PATH",
    "VELTO_DIAG_DEMO_SYNC",
    "VELTO_DIAG_DEMO7_DRIFT",
    "VELTO_DIAG_DEMO1_PARITY",
    "VELTO_DIAG_DEMO1_PROJECTILE",
    "VELTO_DIAG_DEMO1_TARGET",
    "VELTO_DIAG_SHOT",
    "VELTO_DIAG_ATTRACT",
    "VELTO_DIAG_BACKPACK_FLAP",
    "VELTO_DIAG_SECONDARY_SWAY",
    "VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT",
    "VELTO_DIAG_FEATHER_INTERP_SIMPLE",
    "VELTO_DIAG_FEATHER_NO_INTERP",
    "VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME",
    "VELTO_DIAG_FORCED_FACING",
};

// A stick position under two accepted spellings. Up is positive y, and the diagonals are (1, 1)
// and its mirror images, not scaled to length 1.
struct StickToken {
    const char* a;
    const char* b;
    float x, y;
};
constexpr StickToken kStickTokens[] = {
    {"center", "0", 0, 0},    {"right", "+x", 1, 0},       {"left", "-x", -1, 0},
    {"up", "+y", 0, 1},       {"down", "-y", 0, -1},       {"up-right", "ur", 1, 1},
    {"up-left", "ul", -1, 1}, {"down-right", "dr", 1, -1}, {"down-left", "dl", -1, -1},
};

// The seam-edge variable accepts only these words, in any letter case.
bool is_affirmative_word(const char* value) {
    if (value == nullptr) {
        return false;
    }
    // Stricter than value_is_on: "2" or "enabled" is off here, though value_is_on takes both as
    // on.
    for (const char* word : {"1", "true", "yes", "on"}) {
        if (::strcasecmp(value, word) == 0) {
            return true;
        }
    }
    return false;
}

// snprintf returns the length the full text would have had, which can exceed what was stored. The
// result is capped at size - 1, so 600 characters formatted into 512 bytes give 511 and the later
// write stays inside the buffer. A formatting error gives 0.
template <typename... Args> int format_into(char* buffer, size_t size, const char* format, Args... args) {
    const int n = std::snprintf(buffer, size, format, args...);
    return n < 0 ? 0 : std::min(n, static_cast<int>(size) - 1);
}

void copy_text(char* to, size_t size, const char* from) {
    if (from == nullptr) {
        return; // keeps the previous text
    }
    std::snprintf(to, size, "%s", from);
}

const char* or_unknown(const char* text) {
    return text[0] != '\0' ? text : "?";
}

} // namespace

const char* switch_name(Switch which) {
    return kNames[static_cast<size_t>(which)];
}

// Only the first character decides: "0" and "01" are off, while "1" and "no" are on. Unset and
// empty are off.
bool value_is_on(const char* value) {
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// Returns a copy, so the text stays valid if the environment changes later. An unset variable and
// an empty one give the same result.
std::string environment_text(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

StickVector stick_vector_token(const char* text) {
    if (text != nullptr) {
        for (const StickToken& token : kStickTokens) {
            // The match is exact, letter case included: "up" and "+y" are known, "UP" is not.
            if (std::strcmp(text, token.a) == 0 || std::strcmp(text, token.b) == 0) {
                return {true, token.x, token.y};
            }
        }
    }
    return {};
}

int32_t interval_value(const char* text) {
    if (text == nullptr) {
        return 0;
    }
    errno = 0;
    // Reads leading digits and ignores the rest: "250ms" gives 250 and "abc" gives 0. Too large a
    // number is held at the limit, so "3000000000" becomes 2147483647 instead of wrapping to a
    // negative interval.
    const long value = std::strtol(text, nullptr, 10);
    return static_cast<int32_t>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

Board::Board(BoardHooks hooks) : hooks_(hooks), out_(hooks.out != nullptr ? hooks.out : stderr) {}

// The background thread uses this object, and destroying a std::thread that is still joinable ends
// the process, so it is joined first.
Board::~Board() {
    stop_report_thread();
}

// The hooks stand in for the real environment and, in now(), for the real clock; a null hook falls
// back to the system's.
const char* Board::env(const char* name) const {
    return hooks_.getenv != nullptr ? hooks_.getenv(name) : std::getenv(name);
}

uint64_t Board::now() const {
    return hooks_.now_ns != nullptr ? hooks_.now_ns() : platform::monotonic_ns();
}

void Board::write_line(const char* text, size_t length) {
    // One write per line: two threads' lines never interleave within a line.
    std::fwrite(text, 1, length, out_);
    // Flushed at each line, so the last line is out of the process's buffer even if the program
    // hangs or dies right after.
    std::fflush(out_);
}

// Sets a switch but does not clear one, so a switch already implied by another stays on when its
// own variable is "0". The return value tells about the variable alone, not about the switch's
// state.
bool Board::read_switch(Switch which) {
    const bool value = value_is_on(env(switch_name(which)));
    if (value) {
        set(which);
    }
    return value;
}

void Board::begin_parse() {
    uint8_t expected = kUnparsed;
    // The exchange lets exactly one caller go from unparsed to parsing. A caller that arrives
    // meanwhile goes on with whatever switches are set by then, and a call made from inside
    // parse() returns here instead of starting it again.
    if (!parse_state_.compare_exchange_strong(expected, kParsing, std::memory_order_acq_rel)) {
        return; // another thread parses or has parsed; nobody waits for it
    }
    parse();
    // The release store makes the parsed values visible to a thread that reads this state with
    // acquire order.
    parse_state_.store(kParsed, std::memory_order_release);
}

// The steps build on each other: switches first, then the feather chain and the settings, then the
// starting times, and last the enabled lines and the thread, which use all of these.
void Board::parse() {
    read_switch(Switch::Diag);
    if (read_switch(Switch::Timing)) {
        // Only a default: VELTO_DIAG_INTERVAL_MS is read further down and can replace it.
        interval_ms_.store(1000, std::memory_order_relaxed);
    }
    read_switch(Switch::Movement);
    read_switch(Switch::Input);
    read_switch(Switch::Frontend);
    if (read_switch(Switch::Direction)) {
        set(Switch::Frontend), set(Switch::Movement), set(Switch::Input);
    }
    if (read_switch(Switch::DemoPath)) {
        set(Switch::Movement);
    }
    if (read_switch(Switch::DemoSync)) {
        set(Switch::Movement);
    }
    read_switch(Switch::Demo7Drift);
    read_switch(Switch::Demo1Parity);
    read_switch(Switch::Demo1Projectile);
    read_switch(Switch::Demo1Target);
    read_switch(Switch::Shot);
    // Setting DemoSync here does not run the DemoSync branch above, which looks at its own
    // variable, so Movement has to be set here too.
    if (read_switch(Switch::Attract)) {
        set(Switch::Shot), set(Switch::DemoSync), set(Switch::Movement);
    }
    if (read_switch(Switch::BackpackFlap)) {
        start_report(Switch::BackpackFlap);
    }
    read_switch(Switch::SecondarySway);
    read_switch(Switch::LocalPairSnapshot);
    read_switch(Switch::FeatherInterpSimple);
    read_switch(Switch::FeatherNoInterp);

    // The feather chain: any of these, in this order.
    const char* temporal = env("VELTO_DIAG_FEATHER_TEMPORAL_COHERENCY");
    // The second temporal-coherency name is consulted whenever the first is not on, so "0" in the
    // first does not cancel "1" in the second.
    const bool chain = on(Switch::SecondarySway) || value_is_on(env("VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT")) ||
                       value_is_on(env("VELTO_DIAG_FEATHER_HANDOFF_V7")) ||
                       value_is_on(env("VELTO_DIAG_FEATHER_POSTPROCESS_Q")) || value_is_on(temporal) ||
                       (!value_is_on(temporal) && value_is_on(env("RO64_DIAG_FEATHER_TEMPORAL_COHERENCY"))) ||
                       value_is_on(env("VELTO_DIAG_RSP_ENDPOINT_BINDING")) ||
                       is_affirmative_word(env("VELTO_DIAG_P09_SEAM_EDGE_PATHOLOGY_CORRELATION"));
    // Stored before the secondary-sway start step runs, so that step already finds the chain
    // decided.
    feather_chain_.store(chain, std::memory_order_relaxed);
    if (on(Switch::SecondarySway)) {
        start_report(Switch::SecondarySway);
    }

    if (read_switch(Switch::FeatherAnimSampleTime)) {
        start_report(Switch::FeatherAnimSampleTime);
    }
    read_switch(Switch::ForcedFacing);

    const char* vector = env("VELTO_DIAG_INPUT_VECTOR");
    if (vector != nullptr && vector[0] != '\0') {
        const StickVector stick = stick_vector_token(vector);
        // An unknown word is reported and leaves the override as it was; it does not fall back to
        // the centre.
        if (stick.known) {
            override_x_.store(stick.x, std::memory_order_relaxed);
            override_y_.store(stick.y, std::memory_order_relaxed);
            override_active_.store(true, std::memory_order_relaxed);
        } else {
            char line[512];
            const int n = format_into(line, sizeof line,
                                      "[velto-input] unknown VELTO_DIAG_INPUT_VECTOR='%s'\n", vector);
            write_line(line, static_cast<size_t>(n));
        }
    }
    const char* interval = env("VELTO_DIAG_INTERVAL_MS");
    if (interval != nullptr && interval[0] != '\0') {
        const int32_t value = interval_value(interval);
        // Shorter intervals, and text that reads as 0, are ignored rather than raised to 200: with
        // timing on, "150" leaves the interval at 1000.
        if (value >= 200) {
            interval_ms_.store(value, std::memory_order_relaxed);
        }
    }

    // One clock reading starts all three times. The first tick report is therefore due a full
    // interval after the parse, and the first rates cover the time since the parse instead of
    // since zero.
    const uint64_t start = now();
    start_ns_.store(start, std::memory_order_relaxed);
    tick_report_ns_.store(start, std::memory_order_relaxed);
    {
        // last_timing_ns_ is a plain integer that report() reads and writes under this lock.
        std::lock_guard lock(timing_lock_);
        last_timing_ns_ = start;
    }

    char line[512];
    if (reporting()) {
        const int n = format_into(
            line, sizeof line,
            "[velto-diag] enabled interval=%dms (syscall/rsp/queue/sched counters + hang stack; timing=%s)\n",
            interval_ms(), on(Switch::Timing) ? "on" : "off");
        write_line(line, static_cast<size_t>(n));
        // Started only now, because the loop uses the interval and the times set above as soon as
        // it runs.
        if (hooks_.start_thread) {
            start_report_thread();
        }
    }
    auto say = [&](const char* text) { write_line(text, std::strlen(text)); };
    if (on(Switch::Movement)) {
        say("[velto-move] enabled (independent of VELTO_DIAG) probe=D_80127630/D_80127760/D_80135470 "
            "player=D_80135490[0]\n");
    }
    // stick_override leaves these alone when it returns false, so the line then shows
    // host=(0.000,0.000).
    float x = 0.0f, y = 0.0f;
    const bool override = stick_override(x, y);
    if (override || on(Switch::Input)) {
        const int n =
            format_into(line, sizeof line, "[velto-input] enabled log=%d override=%s host=(%.3f,%.3f)\n",
                        on(Switch::Input) ? 1 : 0, override ? vector : "off", static_cast<double>(x),
                        static_cast<double>(y));
        write_line(line, static_cast<size_t>(n));
    }
    if (on(Switch::Frontend)) {
        say("[velto-fe] enabled (title & file select synthetic sequencer active)\n");
    }
    if (on(Switch::DemoPath)) {
        say("[velto-demopath] enabled (implies movement; 13B70 RA + physics/goto)\n");
    }
    if (on(Switch::ForcedFacing)) {
        say("[facing] enabled (filtered scripted-actor heading vs yaw)\n");
    }
    if (on(Switch::Attract)) {
        say("[attract] enabled (implies SHOT+DEMO_SYNC; table dump + user-demo ordinals + egg/camera "
            "fields)\n");
    }
}

void Board::start_report(Switch which) {
    // A board without this hook still parses its switches but starts no model reports.
    if (hooks_.start_report != nullptr) {
        hooks_.start_report(which);
    }
}

// Writes x and y only when it returns true, so callers can keep their own values otherwise.
bool Board::stick_override(float& x, float& y) const {
    if (!override_active_.load(std::memory_order_relaxed)) {
        return false;
    }
    x = override_x_.load(std::memory_order_relaxed);
    y = override_y_.load(std::memory_order_relaxed);
    return true;
}

void Board::start_report_thread() {
    try {
        // The new thread's first act is to take this same lock, so it cannot look at stopping_
        // before the setup here is finished. If the system refuses a thread, the exception is
        // turned into a line and the frame ticks go on reporting.
        std::lock_guard lock(thread_lock_);
        stopping_ = false;
        thread_ = std::thread([this] { report_loop(); });
        thread_started_.store(true, std::memory_order_relaxed);
    } catch (const std::system_error& e) {
        char line[256];
        const int n = format_into(
            line, sizeof line,
            "[velto-diag] report thread not started (%s); reports follow the frames only\n", e.what());
        write_line(line, static_cast<size_t>(n));
    }
}

void Board::report_loop() {
    std::unique_lock lock(thread_lock_);
    while (!stopping_) {
        // Measured from the end of the previous report, so the real period is the interval plus
        // the time a report takes. The interval is read again each round, and the minimum of 1 ms
        // keeps a zero or negative value from making the loop spin.
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(interval_ms(), 1));
        // A wake-up before the deadline resumes the wait; only a stop ends it early.
        if (wake_.wait_until(lock, deadline, [this] { return stopping_; })) {
            break;
        }
        // The lock is released while reporting so that a stop can set its flag without waiting for
        // the output; the flag is then seen at the top of the loop.
        lock.unlock();
        if (reporting()) {
            report("bg");
        }
        lock.lock();
    }
}

// Can be called more than once, as from the exit handler and the destructor: the first call moves
// the thread out and a later one finds nothing to join.
void Board::stop_report_thread() {
    std::thread joining;
    {
        std::lock_guard lock(thread_lock_);
        stopping_ = true;
        joining = std::move(thread_);
    }
    wake_.notify_all();
    if (joining.joinable()) {
        // Joined outside the lock, because the loop has to take it again before it can see
        // stopping_; joining while holding it would deadlock.
        joining.join();
    }
    thread_started_.store(false, std::memory_order_relaxed);
}

void Board::note_syscall_enter(uint32_t overlay, uint32_t entry) {
    if (!is_on(Switch::Diag)) {
        return;
    }
    dispatches_.fetch_add(1, std::memory_order_relaxed);
    last_overlay_.store(overlay, std::memory_order_relaxed);
    last_entry_.store(entry, std::memory_order_relaxed);
    // The value before the addition is this call's slot, so the outermost call uses slot 0.
    const uint32_t old = depth_.fetch_add(1, std::memory_order_relaxed);
    // Calls deeper than the table still count in the depth but leave no entry in the stack text.
    if (old < kNesting) {
        // Overlay and entry share one word so that a reader cannot see halves of two different
        // calls: overlay 3, entry 18 is stored as 0x00030012.
        nesting_[old].store((overlay << 16) | (entry & 0xFFFF), std::memory_order_relaxed);
    }
    uint32_t seen = max_depth_.load(std::memory_order_relaxed);
    // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends once
    // another thread has stored a value at least as high.
    while (seen < old + 1 && !max_depth_.compare_exchange_weak(seen, old + 1, std::memory_order_relaxed)) {
    }
}

void Board::note_syscall_return() {
    if (!is_on(Switch::Diag)) {
        return;
    }
    returns_.fetch_add(1, std::memory_order_relaxed);
    uint32_t seen = depth_.load(std::memory_order_relaxed);
    // Lowers the depth by one but not below 0, so a return whose entry was not counted cannot wrap
    // it to a huge number.
    while (seen > 0 && !depth_.compare_exchange_weak(seen, seen - 1, std::memory_order_relaxed)) {
    }
}

void Board::note_sched_ack() {
    if (is_on(Switch::Diag)) {
        sched_acks_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::note_rsp_audio_task() {
    if (is_on(Switch::Diag)) {
        rsp_audio_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::set_audio_device(uint32_t id, const char* driver, const char* name) {
    if (!is_on(Switch::Diag)) {
        return;
    }
    audio_id_.store(id, std::memory_order_relaxed);
    // Guards the two text buffers, which report() copies from under the same lock; the id is
    // atomic and needs no guard.
    std::lock_guard lock(audio_device_lock_);
    copy_text(audio_driver_, sizeof audio_driver_, driver);
    copy_text(audio_name_, sizeof audio_name_, name);
    char line[320];
    const int n = format_into(line, sizeof line, "[velto-diag] audio device id=%u driver=%s name=\"%s\"\n",
                              id, or_unknown(audio_driver_), or_unknown(audio_name_));
    write_line(line, static_cast<size_t>(n));
}

void Board::count_vi() {
    if (is_on(Switch::Timing)) {
        vi_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::count_logic_tick(int32_t divisor) {
    if (!is_on(Switch::Timing)) {
        return;
    }
    logic_.fetch_add(1, std::memory_order_relaxed);
    // A divisor of 0 or less keeps the last good one for the timing line; the tick itself is
    // counted either way.
    if (divisor > 0) {
        divisor_.store(divisor, std::memory_order_relaxed);
    }
}

void Board::count_game_frame() {
    if (is_on(Switch::Timing)) {
        game_frames_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::count_anim_update() {
    if (is_on(Switch::Timing)) {
        anim_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::count_host_gfx() {
    if (is_on(Switch::Timing)) {
        host_gfx_.fetch_add(1, std::memory_order_relaxed);
    }
}

void Board::count_input_poll() {
    if (is_on(Switch::Timing)) {
        input_polls_.fetch_add(1, std::memory_order_relaxed);
    }
}

// The host frame count moves only while one of these five switches is on; Diag or Timing alone
// leaves it still.
bool Board::counts_frames() const {
    return on(Switch::Movement) || on(Switch::ForcedFacing) || on(Switch::SecondarySway) ||
           on(Switch::BackpackFlap) || on(Switch::FeatherAnimSampleTime);
}

void Board::frame_tick() {
    init();
    if (counts_frames()) {
        host_frames_.fetch_add(1, std::memory_order_relaxed);
    }
    if (!reporting()) {
        return;
    }
    const uint64_t t = now();
    const uint64_t since = t - tick_report_ns_.load(std::memory_order_relaxed);
    // Whole milliseconds are compared, so 999.9 ms is not yet 1000. The maximum with 0 keeps a
    // negative interval from turning into a huge unsigned number that would silence the ticks.
    if (since / 1'000'000 >= static_cast<uint64_t>(std::max(interval_ms(), 0))) {
        // The next interval counts from now, not from when this report was due, so a long stall
        // brings one report and not a burst.
        tick_report_ns_.store(t, std::memory_order_relaxed);
        report("tick");
    }
}

// Lists the open calls from the outermost inwards, for example "3:18>5:2", cut to 159 characters.
// The depth can change while the slots are read, so the text is a snapshot and not an exact state.
std::string Board::nesting_text() const {
    const uint32_t depth = depth_.load(std::memory_order_relaxed);
    if (depth == 0) {
        return "(idle)";
    }
    std::string text;
    char pair[24];
    for (uint32_t i = 0; i < std::min<uint32_t>(depth, kNesting) && text.size() < 159; i++) {
        const uint32_t word = nesting_[i].load(std::memory_order_relaxed);
        std::snprintf(pair, sizeof pair, "%s%u:%u", i == 0 ? "" : ">", word >> 16, word & 0xFFFF);
        text += pair;
    }
    text.resize(std::min<size_t>(text.size(), 159));
    return text;
}

// The values are given by position and must follow the order of the fields in Totals. Each is
// loaded on its own, so counts made in between may show in one and not in another.
Board::Totals Board::totals() const {
    return {vi_.load(std::memory_order_relaxed),          logic_.load(std::memory_order_relaxed),
            game_frames_.load(std::memory_order_relaxed), anim_.load(std::memory_order_relaxed),
            host_gfx_.load(std::memory_order_relaxed),    input_polls_.load(std::memory_order_relaxed)};
}

void Board::report(const char* label) {
    init();
    if (!reporting()) {
        return;
    }
    char line[768];
    if (on(Switch::Diag)) {
        const std::string stack = nesting_text();
        char driver[64], name[128];
        {
            // The names are copied out so that the device lock is not held while the line is
            // formatted and written.
            std::lock_guard lock(audio_device_lock_);
            std::snprintf(driver, sizeof driver, "%s", or_unknown(audio_driver_));
            std::snprintf(name, sizeof name, "%s", or_unknown(audio_name_));
        }
        // The two counters are read one after the other, so returns may be ahead by then. The
        // signed print shows that as a small negative number: d=10 and r=11 give inflight=-1.
        const uint64_t d = dispatches_.load(std::memory_order_relaxed);
        const uint64_t r = returns_.load(std::memory_order_relaxed);
        const int n =
            format_into(line, sizeof line,
                        "[velto-diag] %s syscall d=%llu r=%llu inflight=%lld sched_ack=%llu rsp_aud=%llu "
                        "audio_dev=%u/%s/\"%s\" "
                        "last_ovl=%u:%u depth=%u max_depth=%u stack=%s\n",
                        label != nullptr ? label : "report", static_cast<unsigned long long>(d),
                        static_cast<unsigned long long>(r), static_cast<long long>(d - r),
                        static_cast<unsigned long long>(sched_acks_.load(std::memory_order_relaxed)),
                        static_cast<unsigned long long>(rsp_audio_.load(std::memory_order_relaxed)),
                        audio_id_.load(std::memory_order_relaxed), driver, name,
                        last_overlay_.load(std::memory_order_relaxed),
                        last_entry_.load(std::memory_order_relaxed), depth_.load(std::memory_order_relaxed),
                        max_depth_.load(std::memory_order_relaxed), stack.c_str());
        write_line(line, static_cast<size_t>(n));
    }
    if (!on(Switch::Timing)) {
        return;
    }
    // Frame ticks and the background thread can arrive together. The lock gives each its own
    // stretch of time, and reading the clock after taking it keeps a waiting thread from using a
    // time older than last_timing_ns_.
    std::lock_guard lock(timing_lock_);
    const uint64_t t = now();
    const double wall = static_cast<double>(t - start_ns_.load(std::memory_order_relaxed)) / 1e9;
    const double dt = static_cast<double>(t - last_timing_ns_) / 1e9;
    const Totals total = totals();
    auto rate = [dt](uint64_t now_total, uint64_t before) {
        // A stretch of 1 ms or less gives 0, which avoids dividing by zero and wild rates.
        // Otherwise 120 growing to 180 over 2 seconds gives 30 per second.
        return dt > 0.001 ? static_cast<double>(now_total - before) / dt : 0.0;
    };
    const int n = format_into(
        line, sizeof line,
        "[velto-timing] pid=%ld wall=%.3fs vi_hz=%.2f (total=%llu) logic_hz=%.2f (total=%llu) "
        "game_frame_hz=%.2f "
        "(total=%llu) anim_hz=%.2f (total=%llu) host_gfx_hz=%.2f (total=%llu) divisor=%d inp_hz=%.2f\n",
        static_cast<long>(::getpid()), wall, rate(total.vi, previous_.vi),
        static_cast<unsigned long long>(total.vi), rate(total.logic, previous_.logic),
        static_cast<unsigned long long>(total.logic), rate(total.game_frame, previous_.game_frame),
        static_cast<unsigned long long>(total.game_frame), rate(total.anim, previous_.anim),
        static_cast<unsigned long long>(total.anim), rate(total.host_gfx, previous_.host_gfx),
        static_cast<unsigned long long>(total.host_gfx), divisor_.load(std::memory_order_relaxed),
        rate(total.input, previous_.input));
    // The next rates start here whichever caller comes next, so "tick" and "bg" lines each cover
    // the time since the last timing line of either kind.
    last_timing_ns_ = t;
    previous_ = total;
    write_line(line, static_cast<size_t>(n));
}

namespace {

// The model reports' start steps: files opened, first status written, exit handler registered.
void start_model_report(Switch which) {
    // Called through the board's hook in the middle of the parse, before the starting times and
    // the enabled lines.
    if (which == Switch::FeatherAnimSampleTime) {
        diag_feather_anim_start();
        return;
    }
    if (which == Switch::SecondarySway) {
        diag_sway_start();
        return;
    }
    if (which == Switch::BackpackFlap) {
        diag_backpack_start();
        return;
    }
    // Their reports are not part of this build yet: the switch is taken, and said to do nothing.
    char line[192];
    const int n =
        format_into(line, sizeof line, "[velto-diag] %s is on, but its model report is not built; no files\n",
                    switch_name(which));
    // Goes to stderr directly, since this hook is given only the switch and not the board with its
    // output.
    std::fwrite(line, 1, static_cast<size_t>(n), stderr);
    std::fflush(stderr);
}

} // namespace

Board* make_process_board() {
    // Never destroyed: hooks on other threads may still count while the process exits. Its report thread
    // is joined at exit instead.
    BoardHooks hooks;
    hooks.start_report = start_model_report;
    Board* made = new Board(hooks);
    // atexit takes a plain function without data, so the handler reaches the board through
    // process_board().
    std::atexit([] { process_board().stop_report_thread(); });
    return made;
}

void init_diagnostics() {
    process_board().init();
}

uint64_t diag_next_sequence() {
    return process_board().next_sequence();
}

uint64_t diag_gfx_tick() {
    return process_board().gfx_tick();
}

void diag_note_syscall_enter(uint32_t overlay, uint32_t entry) {
    process_board().note_syscall_enter(overlay, entry);
}

// The arguments are not used: returns are matched to entries by count alone, so each counted entry
// needs its return for the depth to come back to 0.
void diag_note_syscall_return(uint32_t, uint32_t) {
    process_board().note_syscall_return();
}

void diag_note_sched_ack() {
    process_board().note_sched_ack();
}

void diag_note_rsp_audio_task() {
    process_board().note_rsp_audio_task();
}

void diag_set_audio_device(uint32_t id, const char* driver, const char* name) {
    process_board().set_audio_device(id, driver, name);
}

void diag_count_vi() {
    process_board().count_vi();
}

void diag_count_logic_tick(int32_t divisor) {
    process_board().count_logic_tick(divisor);
}

void diag_count_game_frame() {
    process_board().count_game_frame();
}

void diag_count_anim_update() {
    process_board().count_anim_update();
}

void diag_count_host_gfx() {
    process_board().count_host_gfx();
}

void diag_frame_tick() {
    process_board().frame_tick();
}

// A null label prints as "report".
void diag_report(const char* label) {
    process_board().report(label);
}

} // namespace velto_diag
