// The feather animation sample-time report: whether the animation time the game samples for the player
// steps smoothly from one logic tick to the next, and whether the feather family's bones (anim ids 79,
// 100-105, 107, 108 and the body-control bone, the parent of 107) jump between consecutive samples.
//
// Two probes feed it: `sample_animation_state` after the game's animation update of a player, and
// `write_bone_samples` before the function that receives the player's animation list and skeleton. The
// first keeps the last sample (one for all players); the second compares the selected bones with the
// cache of their previous values and writes CSV rows, at most kMaxRows a run, and only the first eight
// quiet (control) samples. A status file of KEY=value lines says what was seen and why calls were
// turned away; it is rewritten whole, through a temporary file, so a reader never sees half of one.
//
// Game memory is read with the guarded guest read (unreadable values are 0); nothing is ever written.
//
// Threads: every operation takes the report's one lock, so the probes (game thread), the status writer
// and the shutdown (exit handlers) never see the file half closed: after `shutdown` the CSV is gone and
// later bone samples are turned away as "csv_null". The program has one report (feather_report());
// tests make their own on files of their choosing.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace velto_diag {

enum class FeatherReject : uint8_t {
    None,
    NotPlayerTable,
    StateZero,
    AnctrlZero,
    BadSkeleton,
    NoPlumeFamily,
    AnimBaseZero,
    CsvOpenFailed,
    MaxRows,
    Count,
};

enum class TimeClass : uint8_t { None, Forward, Same, Backward, WrapExpected, UnexpectedJump };
const char* time_class_name(TimeClass kind);

// The time class of a step from `prev` to `cur`, bumping the counters it names; `header_valid` with
// `frame_start`/`frame_end` is the clip file's frame range.
struct TimeStep {
    float prev, cur;
    unsigned playback;
    bool header_valid;
    int frame_start, frame_end;
};
struct TimeCounts {
    uint64_t forward = 0, same = 0, backward = 0, expected_wrap = 0, unexpected_jump = 0;
};
TimeClass classify_time_step(const TimeStep& step, TimeCounts& counts);

class FeatherSampleReport {
public:
    static constexpr size_t kMaxRows = 384;
    static constexpr const char* kCsvName = "velto-feather-anim-sample-time.csv";
    static constexpr const char* kStatusName = "velto-feather-anim-sample-time-status.txt";
    static const char* const kCsvHeader;

    // `status_path` is the full path of the status file; empty: none is written.
    explicit FeatherSampleReport(std::string status_path) : status_path_(std::move(status_path)) {}
    FeatherSampleReport(const FeatherSampleReport&) = delete;
    FeatherSampleReport& operator=(const FeatherSampleReport&) = delete;

    // Takes an opened CSV (null: the open failed, recorded as reason 7) and writes its header. The report
    // closes it in `shutdown` and nowhere else.
    void start(std::FILE* csv);
    // The same at the first probe call, with the CSV `open` gives, and the status with "INIT" then. A
    // process whose game code never reaches a probe (velto's supervisor, a worker that failed over)
    // writes neither file, so it cannot truncate or overwrite the report of the one that runs the game.
    using CsvOpener = std::FILE* (*)();
    void start_on_first_call(CsvOpener open);
    // After the game's animation update of `player`; `logic` is the current logic tick.
    void sample_animation_state(const uint8_t* rdram, uint32_t player, uint64_t logic);
    // Before the game receives the animation list and skeleton; `gfx` is the host frame count.
    void write_bone_samples(const uint8_t* rdram, uint32_t list, uint32_t skeleton, uint64_t logic,
                            uint64_t gfx);
    // Rewrites the status file; reason null: "status".
    void write_status(const char* reason);
    // Flushes and closes the CSV, then writes the status with "shutdown" (nothing when never started).
    void shutdown();

    // The status text write_status would write (tests read it without a file).
    std::string status_text(const char* reason);

private:
    struct Sample {
        bool taken = false;
        uint64_t tick = 0;
        uint32_t player = 0, slot = 0, locomotion = 0, mode = 0, anctrl = 0, clip_ptr = 0;
        int32_t clip_id = 0, anctrl_index = 0;
        uint32_t flags = 0, playback = 0;
        int32_t direction = 0;
        float time = 0, prev_time = 0, delta = 0, duration = 0, speed = 0, vx = 0, vy = 0, vz = 0;
        uint32_t apply_fn = 0, file_ptr = 0;
        int32_t frame_start = 0, frame_end = 0, elements = 0;
        bool header_valid = false;
        TimeClass time_class = TimeClass::None;
        bool clip_changed = false;
    };
    struct BoneCache {
        bool valid = false;
        uint64_t tick = 0;
        int32_t clip_id = 0;
        std::array<float, 10> values{}; // QX..QW, SX..SZ, TX..TZ
    };
    struct ClipSlot {
        bool used = false;
        int16_t clip_id = 0;
        uint64_t count = 0;
    };
    struct Counters {
        uint64_t raw_poanim = 0, poanim_accepted = 0, ae8a8_raw = 0, ae8a8_accepted = 0;
        uint64_t target_rows = 0, rows_written = 0, control_ticks = 0, join_ok = 0, join_mismatch = 0;
        TimeCounts time;
        uint64_t clip_change = 0, clip_unexpected = 0;
        uint64_t b107_rot = 0, b107_scale = 0, b107_trans = 0, b107_authored = 0, b107_unexplained = 0;
        uint64_t prop_left = 0, prop_right = 0, b108 = 0, b79 = 0, body_large = 0, body_same = 0;
        std::array<uint64_t, static_cast<size_t>(FeatherReject::Count)> rejects{};
    };

    void start_locked(std::FILE* csv);
    void begin_if_waiting();
    void reject(FeatherReject reason, const char* detail);
    void count_clip_id(int32_t clip_id);
    std::string status_locked(const char* reason) const;

    std::mutex lock_;
    std::string status_path_;
    std::FILE* csv_ = nullptr;
    CsvOpener opener_ = nullptr;
    bool started_ = false;
    Sample last_;
    bool has_previous_ = false;
    float previous_time_ = 0;
    int32_t previous_clip_ = 0, clip_left_at_change_ = 0;
    uint32_t body_bone_ = 0, body_index_ = 0;
    std::array<BoneCache, 256> cache_{};
    std::array<ClipSlot, 16> clips_{};
    FeatherReject last_reject_ = FeatherReject::None;
    const char* last_detail_ = "NONE";
    Counters n_{};
};

// The process's report, its files in the diagnostic folder; never destroyed (probes may run at exit).
FeatherSampleReport& feather_report();

// The probes and the switchboard's start and exit steps, under the names their callers use. The probes
// return at once unless VELTO_DIAG_FEATHER_ANIM_SAMPLE_TIME is on.
void diag_feather_sample_animation_state(const uint8_t* rdram, uint32_t player);
void diag_feather_write_bone_samples(const uint8_t* rdram, uint32_t list, uint32_t skeleton);
void diag_feather_write_status(const char* reason);
void diag_feather_anim_start();
void diag_feather_anim_shutdown();

} // namespace velto_diag
