// The diagnostic switchboard: the one place that reads the VELTO_DIAG* environment variables, the
// process-wide counters the hooks feed, and the periodic report on the standard error stream.
//
// Terms. A switch is on when its variable is set and its first character is neither the end of the
// string nor '0'. The parse (`init`) runs once per board, on whichever thread first asks; it never
// throws and never waits: a thread that loses the claim, or calls while the parse is running, reads the
// flags as they are (false until set). Implications only ever turn flags on.
//
// Lifecycle. With VELTO_DIAG or VELTO_DIAG_TIMING on, the parse starts a report thread that prints every
// interval. The thread is owned by the board and joined by `stop_report_thread` (the process's board
// registers that at exit), so an exit in the middle of a report waits for the line to finish instead
// of tearing down what the thread uses. A thread that cannot be started costs one warning line.
// A model report whose switch is on is started by the parse (`BoardHooks::start_report`): the process's
// board opens its files, writes its first status and registers its exit handler.
//
// Threads. Flags, interval, stick override and stamps are atomics; counters are atomic increments.
// The audio texts are guarded by `audio_device_lock`, the timing bookkeeping by `timing_lock`.
//
// The program uses one board (`process_board`, reached through the free functions below); tests make
// their own with an environment, a clock and an output stream of their choosing.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

namespace velto_diag {

// Switches in the order the parse reads them.
enum class Switch : uint8_t {
    Diag,                  // VELTO_DIAG
    Timing,                // VELTO_DIAG_TIMING
    Movement,              // VELTO_DIAG_MOVEMENT
    Input,                 // VELTO_DIAG_INPUT
    Frontend,              // VELTO_DIAG_FRONTEND
    Direction,             // VELTO_DIAG_DIRECTION: also FRONTEND, MOVEMENT, INPUT
    DemoPath,              // VELTO_DIAG_DEMO_PATH: also MOVEMENT
    DemoSync,              // VELTO_DIAG_DEMO_SYNC: also MOVEMENT
    Demo7Drift,            // VELTO_DIAG_DEMO7_DRIFT
    Demo1Parity,           // VELTO_DIAG_DEMO1_PARITY
    Demo1Projectile,       // VELTO_DIAG_DEMO1_PROJECTILE
    Demo1Target,           // VELTO_DIAG_DEMO1_TARGET
    Shot,                  // VELTO_DIAG_SHOT
    Attract,               // VELTO_DIAG_ATTRACT: also SHOT, DEMO_SYNC, MOVEMENT
    BackpackFlap,          // VELTO_DIAG_BACKPACK_FLAP
    SecondarySway,         // VELTO_DIAG_SECONDARY_SWAY
    LocalPairSnapshot,     // VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT
    FeatherInterpSimple,   // VELTO_DIAG_FEATHER_INTERP_SIMPLE
    FeatherNoInterp,       // VELTO_DIAG_FEATHER_NO_INTERP
    FeatherAnimSampleTime, // VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME
    ForcedFacing,          // VELTO_DIAG_FORCED_FACING
    Count,
};
inline constexpr size_t kSwitchCount = static_cast<size_t>(Switch::Count);

// The environment variable's name of a switch.
const char* switch_name(Switch which);
// The switch rule on a value (null: absent).
bool value_is_on(const char* value);
// The text of an environment variable, empty when absent (read every time).
std::string environment_text(const char* name);

// The stick position VELTO_DIAG_INPUT_VECTOR names; nullopt-like `known == false` for any other text.
struct StickVector {
    bool known = false;
    float x = 0.0f, y = 0.0f;
};
StickVector stick_vector_token(const char* text);

// VELTO_DIAG_INTERVAL_MS's leading decimal number, clamped to 32 bits (0 without digits).
int32_t interval_value(const char* text);

struct BoardHooks {
    const char* (*getenv)(const char* name) = nullptr; // null: the process environment
    uint64_t (*now_ns)() = nullptr;                    // null: the monotonic clock
    std::FILE* out = nullptr;                          // null: the standard error stream
    bool start_thread = true;                          // tests that drive reports by hand say false
    // The start step of a model report whose switch the parse found on (backpack flap, secondary sway,
    // feather sample time), run right after that switch is read; null: none.
    void (*start_report)(Switch which) = nullptr;
};

class Board {
public:
    explicit Board(BoardHooks hooks = {});
    ~Board();
    Board(const Board&) = delete;
    Board& operator=(const Board&) = delete;

    // The one-shot parse; see the design note. Once it has begun, a getter pays one load for it.
    void init() {
        if (parse_state_.load(std::memory_order_acquire) == kUnparsed) {
            begin_parse();
        }
    }
    bool is_on(Switch which) {
        init();
        return flags_[static_cast<size_t>(which)].load(std::memory_order_relaxed);
    }
    bool feather_chain() {
        init();
        return feather_chain_.load(std::memory_order_relaxed);
    }
    bool parsed() const { return parse_state_.load(std::memory_order_acquire) == kParsed; }
    int32_t interval_ms() const { return interval_ms_.load(std::memory_order_relaxed); }
    // The stick override, when one is active.
    bool stick_override(float& x, float& y) const;
    bool report_thread_running() const { return thread_started_.load(std::memory_order_relaxed); }

    // Counters.
    uint64_t next_sequence() { return logic_ticks_.fetch_add(1, std::memory_order_relaxed) + 1; }
    uint64_t gfx_tick() const { return host_frames_.load(std::memory_order_relaxed); }
    // The logic tick count: how many ticks `next_sequence` has given out.
    uint64_t logic_tick() const { return logic_ticks_.load(std::memory_order_relaxed); }
    void note_syscall_enter(uint32_t overlay, uint32_t entry);
    void note_syscall_return();
    // The overlay the last dispatch entered (recorded only with VELTO_DIAG on).
    uint32_t current_overlay() const { return last_overlay_.load(std::memory_order_relaxed); }
    uint32_t depth() const { return depth_.load(std::memory_order_relaxed); }
    uint32_t max_depth() const { return max_depth_.load(std::memory_order_relaxed); }
    void note_sched_ack();
    void note_rsp_audio_task();
    void set_audio_device(uint32_t id, const char* driver, const char* name);
    void count_vi();
    void count_logic_tick(int32_t divisor);
    void count_game_frame();
    void count_anim_update();
    void count_host_gfx();
    void count_input_poll();
    void frame_tick();
    void report(const char* label);
    // The nesting text of the report: "(idle)" or up to eight overlay:entry pairs joined by '>'.
    std::string nesting_text() const;

    // Stops and joins the report thread; later reports still print from the frame tick.
    void stop_report_thread();

private:
    void begin_parse();
    enum : uint8_t { kUnparsed, kParsing, kParsed };
    static constexpr size_t kNesting = 8;

    struct Totals {
        uint64_t vi = 0, logic = 0, game_frame = 0, anim = 0, host_gfx = 0, input = 0;
    };

    void parse();
    bool read_switch(Switch which);
    void set(Switch which) { flags_[static_cast<size_t>(which)].store(true, std::memory_order_relaxed); }
    bool on(Switch which) const { return flags_[static_cast<size_t>(which)].load(std::memory_order_relaxed); }
    bool reporting() const { return on(Switch::Diag) || on(Switch::Timing); }
    bool counts_frames() const;
    const char* env(const char* name) const;
    uint64_t now() const;
    void start_report(Switch which);
    void start_report_thread();
    void report_loop();
    void write_line(const char* text, size_t length);
    Totals totals() const;

    BoardHooks hooks_;
    std::FILE* out_;

    std::atomic<uint8_t> parse_state_{kUnparsed};
    std::array<std::atomic<bool>, kSwitchCount> flags_{};
    std::atomic<bool> feather_chain_{false};
    std::atomic<bool> override_active_{false};
    std::atomic<float> override_x_{0.0f}, override_y_{0.0f};
    std::atomic<int32_t> interval_ms_{2000};
    std::atomic<uint64_t> start_ns_{0}, tick_report_ns_{0};

    std::atomic<uint64_t> dispatches_{0}, returns_{0}, sched_acks_{0}, rsp_audio_{0};
    std::atomic<uint32_t> last_overlay_{0}, last_entry_{0}, depth_{0}, max_depth_{0};
    std::array<std::atomic<uint32_t>, kNesting> nesting_{};
    std::atomic<uint32_t> audio_id_{0};
    std::atomic<uint64_t> vi_{0}, logic_{0}, game_frames_{0}, anim_{0}, host_gfx_{0}, input_polls_{0};
    std::atomic<int32_t> divisor_{-1};
    std::atomic<uint64_t> logic_ticks_{0}, host_frames_{0};

    std::mutex audio_device_lock_;
    char audio_driver_[64] = {};
    char audio_name_[128] = {};
    std::mutex timing_lock_;
    uint64_t last_timing_ns_ = 0;
    Totals previous_{};

    std::mutex thread_lock_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
    std::atomic<bool> thread_started_{false};
};

// The process's board, reading the real environment and printing to stderr. It lives until the process
// ends; its report thread is joined at exit. Inline, so that a getter's call costs no more than the
// guard's load.
Board* make_process_board();
inline Board& process_board() {
    static Board* const board = make_process_board();
    return *board;
}

// The process's board under the names the hooks call.
void init_diagnostics();
inline bool is_on(Switch which) {
    return process_board().is_on(which);
}
inline bool diag_enabled() {
    return is_on(Switch::Diag);
}
inline bool diag_movement_enabled() {
    return is_on(Switch::Movement);
}
inline bool diag_input_enabled() {
    return is_on(Switch::Input);
}
inline bool diag_frontend_enabled() {
    return is_on(Switch::Frontend);
}
inline bool diag_direction_enabled() {
    return is_on(Switch::Direction);
}
inline bool diag_demo_path_enabled() {
    return is_on(Switch::DemoPath);
}
inline bool diag_demo_sync_enabled() {
    return is_on(Switch::DemoSync);
}
inline bool diag_demo7_drift_enabled() {
    return is_on(Switch::Demo7Drift);
}
inline bool diag_demo1_parity_enabled() {
    return is_on(Switch::Demo1Parity);
}
inline bool diag_demo1_projectile_enabled() {
    return is_on(Switch::Demo1Projectile);
}
inline bool diag_demo1_target_enabled() {
    return is_on(Switch::Demo1Target);
}
inline bool diag_shot_enabled() {
    return is_on(Switch::Shot);
}
inline bool diag_attract_enabled() {
    return is_on(Switch::Attract);
}
inline bool diag_forced_facing_enabled() {
    return is_on(Switch::ForcedFacing);
}
inline bool diag_backpack_flap_enabled() {
    return is_on(Switch::BackpackFlap);
}
inline bool diag_secondary_sway_enabled() {
    return is_on(Switch::SecondarySway);
}
inline bool diag_local_pair_snapshot_enabled() {
    return is_on(Switch::LocalPairSnapshot);
}
inline bool diag_feather_anim_sample_time_enabled() {
    return is_on(Switch::FeatherAnimSampleTime);
}

uint64_t diag_next_sequence();
uint64_t diag_gfx_tick();
void diag_note_syscall_enter(uint32_t overlay, uint32_t entry);
void diag_note_syscall_return(uint32_t overlay, uint32_t entry);
void diag_note_sched_ack();
void diag_note_rsp_audio_task();
void diag_set_audio_device(uint32_t id, const char* driver, const char* name);
void diag_count_vi();
void diag_count_logic_tick(int32_t divisor);
void diag_count_game_frame();
void diag_count_anim_update();
void diag_count_host_gfx();
void diag_frame_tick();
void diag_report(const char* label);

} // namespace velto_diag
