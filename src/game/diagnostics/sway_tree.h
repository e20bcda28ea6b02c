// The secondary-sway tree report: the node lists the game's model-tree walk visits inside a draw of a
// player model. The model draw at 0x800DE498 whose sixth (else fifth) argument is a player-model bin
// pushes that bin and its tree root on a stack of the calling thread (four deep); each node the tuple
// routine at 0x800DE2A4 receives inside a registered bin is a row of "velto-secondary-sway-de2a4-tuples.csv"
// (48 rows), and inside a draw its sibling list, followed through each node's CONTINUE word for at most
// 48 steps and only within the bin's 0x13178 bytes, is rows of "velto-secondary-sway-62b-tree.csv" (800
// rows in all, counting the feather capture's rows of the nodes it arms at 0x800DCF48).
//
// Game memory is read with the guarded guest read (unreadable words are 0); nothing is written to it.
//
// Threads: the model-draw stack is the calling thread's; the counters, the last values and the files
// are guarded by the secondary-sway lock shared with the model reports, whose registry this uses.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "runtime/guest_context.h"

namespace velto_diag {

class SwayModelReport;

// The player-model draws one thread is inside, innermost last.
struct ModelDrawStack {
    static constexpr uint32_t kSize = 4;
    struct Entry {
        uint32_t model_bin = 0, root = 0;
    };
    std::array<Entry, kSize> entries{};
    uint32_t depth = 0;
};

class SwayTreeReport {
public:
    static constexpr const char* kTupleName = "velto-secondary-sway-de2a4-tuples.csv";
    static constexpr const char* kTreeName = "velto-secondary-sway-62b-tree.csv";
    static const char* const kTupleHeader;
    static const char* const kTreeHeader;
    static constexpr uint64_t kTupleRows = 48;
    static constexpr uint64_t kTreeRows = 800;
    static constexpr uint32_t kScanSteps = 48;

    struct Counts {
        uint64_t draws_logged = 0, de2a4_raw = 0, de2a4_in_range = 0, de2a4_type2 = 0, de2a4_rel_11cb8 = 0;
        uint64_t list_contains_11cb8 = 0, tree_rows = 0, tuple_rows = 0;
        uint32_t last_type2_handler = 0, last_table = 0;
        int32_t last_mode = -1;
    };

    SwayTreeReport(std::mutex& lock, SwayModelReport& registry, std::string tuple_path,
                   std::string tree_path);
    SwayTreeReport(const SwayTreeReport&) = delete;
    SwayTreeReport& operator=(const SwayTreeReport&) = delete;

    // A player-model bin: magic 11, GTYPE bit 0x40 clear, a bone table within the asset with 66 bones.
    static bool is_player_model_bin(const uint8_t* rdram, uint32_t address);
    // Before 0x800DE498: true when it pushed the drawn bin (the pop is then due after the call).
    bool push_model_draw(ModelDrawStack& stack, const uint8_t* rdram, const GuestCpuContext* ctx);
    static void pop_model_draw(ModelDrawStack& stack);
    void note_de2a4_entry();
    // Before 0x800DE2A4: the counts, the sibling scan inside a draw and the tuple row.
    void record_de2a4_tuple(const ModelDrawStack& stack, const uint8_t* rdram, const GuestCpuContext* ctx,
                            uint64_t frame);
    // One tree row; the caller holds the lock. `seam` null prints "?".
    void write_tree_row_locked(const uint8_t* rdram, uint64_t frame, const char* seam, uint32_t model_bin,
                               uint32_t root, uint32_t list_head, uint32_t node, uint32_t offset,
                               bool is_head);
    void close_files();

    // The caller holds the lock.
    const Counts& counts_locked() const { return n_; }

private:
    std::mutex& lock_;
    SwayModelReport& registry_;
    std::string tuple_path_, tree_path_;
    std::FILE* tuples_ = nullptr;
    std::FILE* tree_ = nullptr;
    Counts n_{};
};

// The process's report (the secondary-sway lock, the model reports' registry); never destroyed.
SwayTreeReport& sway_tree_report();

// The probes under the names the wrappers call; each returns at once unless VELTO_DIAG_SECONDARY_SWAY is
// on. The model-draw stack is the calling thread's.
bool diag_sway_push_model_draw(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_sway_pop_model_draw();
void diag_sway_note_de2a4_entry();
void diag_sway_record_de2a4_tuple(const uint8_t* rdram, const GuestCpuContext* ctx);
// The feather capture's row of a node it looks at inside a draw (seam "DCF48"); the caller holds the
// secondary-sway lock.
void diag_sway_tree_row_of_armed_node_locked(const uint8_t* rdram, uint32_t node, uint32_t offset);

} // namespace velto_diag
