// The backpack-flap witness: how the game animates the backpack. Inside a draw of one of the five
// backpack models (the asset resolver at 0x800D674C says which model bin belongs to which asset, the draw
// at 0x800DE448 names its bin in its fifth argument), every node the dual-matrix function 0x800E2180
// receives is sampled with its previous and current matrices as the game holds them just before it
// composes and submits them. Samples go to "velto-backpack-flap-witness.csv" (no row limit); a status
// file of counters and the first hit, and an anomalies file naming the oldest sample of the last 256
// whose matrices hold a value that is not finite, are rewritten whole at their moments.
//
// Game memory is read with the guarded guest read (unreadable words are 0); nothing is ever written.
//
// Threads: the draw contexts are a stack per thread (`DrawContextStack`), used only by its own thread and
// without a lock; everything else is under the witness's one lock, which no file write of the status or
// anomalies files holds. The files open at the first probe call (`start_on_first_call`), so a process
// whose game code never draws (velto's supervisor) neither truncates nor rewrites the game process's
// files. The program has one witness (backpack_witness()); tests make their own on files of their own.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "runtime/guest_context.h"

namespace velto_diag {

// The draw contexts of one thread: which backpack draw its node calls belong to.
struct DrawContextStack {
    static constexpr uint64_t kSize = 32;
    struct Entry {
        bool active = false;
        uint32_t resource = 0, model_bin = 0, position = 0, scale_word = 0, caller = 0;
    };
    std::array<Entry, kSize> entries{};
    uint64_t depth = 0;
    uint64_t overflow_depth = 0; // pushes beyond kSize not yet popped
    const Entry* top() const { return depth == 0 ? nullptr : &entries[depth - 1]; }
};

class BackpackFlapWitness {
public:
    static constexpr const char* kCsvName = "velto-backpack-flap-witness.csv";
    static constexpr const char* kStatusName = "velto-backpack-flap-status.txt";
    static constexpr const char* kAnomaliesName = "velto-backpack-flap-anomalies.txt";
    static const char* const kCsvHeader;
    static constexpr size_t kRingSize = 256;
    static constexpr size_t kOtherSlots = 32;
    static constexpr size_t kMaxUniqueNodes = 4096;

    struct Sample {
        uint64_t frame = 0, elapsed = 0;
        uint32_t resource = 0, model_bin = 0, node = 0, a2 = 0, caller = 0, a0 = 0, node_word0 = 0;
        uint8_t node_byte8 = 0, node_byte9 = 0;
        uint32_t previous_ptr = 0, current_ptr = 0;
        std::array<uint32_t, 16> previous{}, current{};
        float scale = 0;
        std::array<float, 3> position{};
        uint8_t submitted = 1;
    };
    static bool sample_is_anomalous(const Sample& sample);

    // Full paths of the three files; an empty one is never written.
    BackpackFlapWitness(std::string csv_path, std::string status_path, std::string anomalies_path);
    BackpackFlapWitness(const BackpackFlapWitness&) = delete;
    BackpackFlapWitness& operator=(const BackpackFlapWitness&) = delete;

    // The process identity the status prints (start in wall-clock milliseconds since 1970, process id),
    // and the start step deferred to the first probe: the CSV truncated with its header, status "INIT".
    void start_on_first_call(int64_t start_ms, long pid);

    void note_entry3_hit();
    void note_asset_resolve(uint32_t asset, uint32_t model_bin);
    // The resource id of a known backpack asset whose last model bin is `model_bin`; 0 when none.
    uint32_t match_model_bin(uint32_t model_bin);
    void note_de448(uint32_t model_bin, uint32_t resource);
    void push_draw_context(DrawContextStack& stack, const GuestCpuContext* ctx, uint32_t resource,
                           uint32_t model_bin);
    static void pop_draw_context(DrawContextStack& stack);
    void note_de498(const DrawContextStack& stack);
    void note_e2aa4(const DrawContextStack& stack);
    // Before 0x800E2180; `frame` is the logic tick, `now_ms` the wall clock in milliseconds since 1970.
    void sample_e2180(const DrawContextStack& stack, const uint8_t* rdram, const GuestCpuContext* ctx,
                      uint64_t frame, int64_t now_ms);
    // Rewrite the status or anomalies file; reason null: "flush". "shutdown" also closes the CSV.
    void write_status(const char* reason);
    void write_anomalies(const char* reason);
    // The exit's writes, only in a process that reached a probe.
    void shutdown();

    // The texts the writers would write (tests read them without files).
    std::string status_text(const char* reason);
    std::string anomalies_text(const char* reason);

private:
    enum Reject : uint8_t { NoActiveModelContext, ModelIdMismatch, NoNodeContext, UnexpectedNodeType, Other };
    static constexpr size_t kRejectCount = 5;
    static constexpr size_t kKnownAssets = 5;

    struct OtherAsset {
        uint32_t asset = 0;
        uint64_t hits = 0;
        uint32_t model_bin = 0;
    };
    struct Counters {
        uint64_t entry3 = 0, resolves = 0, tracked_resolves = 0, other_resolves = 0, evictions = 0;
        uint64_t de448 = 0, de448_filtered = 0, de498 = 0, de498_filtered = 0, e2aa4 = 0, e2aa4_filtered = 0;
        uint64_t e2180 = 0, e2180_filtered = 0, samples = 0, rows = 0, anomalies = 0;
        std::array<uint64_t, kRejectCount> rejects{};
        uint64_t overflow_events = 0, max_depth = 0, unique_overflow = 0;
        std::array<uint64_t, kKnownAssets> asset_hits{};
        std::array<uint32_t, kKnownAssets> asset_bins{};
    };
    struct FirstHit {
        bool taken = false;
        uint64_t frame = 0;
        uint32_t caller = 0, resource = 0, model_bin = 0, node = 0;
    };
    struct NodeHash {
        size_t operator()(uint32_t node) const;
    };

    bool begin();
    void begin_locked();
    // A count inside draws: the total, and the filtered count when the top draw is a backpack's.
    void note_filtered(const DrawContextStack& stack, uint64_t& total, uint64_t& filtered,
                       const char* first_reason);
    void write_row_locked(const Sample& sample, bool flush);
    void reject(Reject reason, bool first_filtered);
    std::string status_locked(const char* reason) const;

    std::mutex lock_; // backpack_diag_lock
    std::string csv_path_, status_path_, anomalies_path_;
    bool waiting_ = false, started_ = false;
    int64_t start_ms_ = 0;
    long pid_ = 0;
    std::FILE* csv_ = nullptr;
    bool header_written_ = false;
    Counters n_{};
    std::vector<OtherAsset> others_;
    std::unordered_set<uint32_t, NodeHash> unique_nodes_;
    FirstHit first_{};
    uint64_t last_frame_ = 0;
    bool anomaly_seen_ = false;
    std::array<Sample, kRingSize> ring_{};
    size_t ring_next_ = 0, ring_fill_ = 0;
};

// The process's witness, its files in the diagnostic folder; never destroyed (probes may run at exit).
BackpackFlapWitness& backpack_witness();

// The probes under the names the wrappers call; each returns at once unless VELTO_DIAG_BACKPACK_FLAP is
// on. The draw contexts are the calling thread's.
void diag_flap_note_entry3_hit();
void diag_flap_note_asset_resolve(uint32_t asset, uint32_t model_bin);
// Before the model draw at 0x800DE448: matches its bin, counts it and pushes its draw context; true when
// it pushed one, which `diag_flap_pop_draw_context` pops after the draw.
bool diag_flap_enter_de448(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_flap_pop_draw_context();
void diag_flap_note_de498();
void diag_flap_note_e2aa4();
void diag_flap_sample_e2180(const uint8_t* rdram, const GuestCpuContext* ctx);
// The switchboard's start step and the exit handler it registers.
void diag_backpack_start();
void diag_backpack_shutdown();

} // namespace velto_diag
