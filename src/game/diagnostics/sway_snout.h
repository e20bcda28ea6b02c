// The secondary-sway snout report: the snout node of the player model (type 2, bone index 11, anim id 42,
// 0x11CB8 from the start of a registered player-model bin) followed through the node draw at 0x800E2AA4
// and the node matrix at 0x800E2180 it calls, and the snout's matrix pointer after 0x800ADE2C while the
// feather capture is armed. Rows go to "velto-secondary-sway-e2aa4-tuples.csv" (every node draw's tuple,
// 24 rows and then only new nodes, 32 at most) and "velto-secondary-sway-snout.csv" (its previous and
// current matrices as the game holds them). The model-draw stack, the list scans and the tree file are
// sway_tree.h's.
//
// Game memory is read with the guarded guest read (unreadable words are 0); nothing is written to it.
//
// Threads: the snout-in-progress flag is the calling thread's; the counters, the remembered nodes and the
// files are guarded by the secondary-sway lock shared with the model reports, whose registry this uses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/guest_context.h"

namespace velto_diag {

class SwayModelReport;
struct FeatherCaptureState;

class SwaySnoutReport {
public:
    static constexpr const char* kTupleName = "velto-secondary-sway-e2aa4-tuples.csv";
    static constexpr const char* kSnoutName = "velto-secondary-sway-snout.csv";
    static const char* const kTupleHeader;
    static const char* const kSnoutHeader;
    static constexpr uint64_t kFirstRows = 24;
    static constexpr size_t kRemembered = 32;

    struct Counts {
        uint64_t e2aa4_raw = 0, with_registered = 0, reject_no_registered = 0, in_range = 0,
                 reject_outside = 0;
        uint64_t type2 = 0, reject_type = 0, index11 = 0, reject_index = 0, bone42 = 0, reject_bone = 0;
        uint64_t rel_11cb8 = 0, reject_offset = 0, reject_other = 0, tuple_rows = 0, snout_accept = 0;
        uint64_t snout_matrix_entry = 0, e2180_associated = 0, snout_rows = 0, ade2c_rows = 0, dcf48_raw = 0;
    };

    SwaySnoutReport(std::mutex& lock, SwayModelReport& registry, std::string tuple_path,
                    std::string snout_path);
    SwaySnoutReport(const SwaySnoutReport&) = delete;
    SwaySnoutReport& operator=(const SwaySnoutReport&) = delete;

    void note_e2aa4_entry();
    // Before 0x800E2AA4: the tuple row and the snout test; true (and the flag set) for a snout node.
    bool record_e2aa4_tuple(bool& snout_flag, const uint8_t* rdram, const GuestCpuContext* ctx,
                            uint64_t frame, uint64_t gfx);
    void note_snout_matrix_entry();
    // Before 0x800E2180 while the flag is set.
    void associate_e2180(const uint8_t* rdram, const GuestCpuContext* ctx, uint64_t frame, uint64_t gfx);
    // After 0x800ADE2C while the feather capture is armed.
    void write_ade2c_snout_row(const FeatherCaptureState& armed, const uint8_t* rdram,
                               const GuestCpuContext* ctx, uint64_t frame, uint64_t gfx);
    void note_dcf48_entry();
    void close_files();

    // The caller holds the lock.
    const Counts& counts_locked() const { return n_; }

private:
    struct Match {
        bool matched = false;
        uint32_t model_bin = 0, resource = 0, player = 0, offset = 0;
    };
    Match match_snout_node(const uint8_t* rdram, uint32_t node);
    void write_snout_row_locked(const uint8_t* rdram, const char* seam, const Match& m, uint32_t node,
                                const GuestCpuContext* ctx, uint64_t frame, uint64_t gfx);

    std::mutex& lock_;
    SwayModelReport& registry_;
    std::string tuple_path_, snout_path_;
    std::FILE* tuples_ = nullptr;
    std::FILE* snout_ = nullptr;
    std::array<uint32_t, kRemembered> remembered_{};
    size_t remembered_count_ = 0;
    Counts n_{};
};

// The process's report (the secondary-sway lock, the model reports' registry); never destroyed.
SwaySnoutReport& sway_snout_report();

// The probes under the names the wrappers call; each returns at once unless VELTO_DIAG_SECONDARY_SWAY is
// on. The snout flag is the calling thread's.
void diag_sway_note_e2aa4_entry();
bool diag_sway_record_e2aa4_tuple(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_sway_clear_snout_flag();
bool diag_sway_snout_flag();
void diag_sway_note_snout_matrix_entry();
void diag_sway_associate_e2180(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_sway_write_ade2c_snout_row(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_sway_note_dcf48_entry();

} // namespace velto_diag
