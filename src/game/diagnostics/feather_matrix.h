// The feather matrix capture: the snout and feather bones of the player model followed through the game's
// matrix code. A geometry node the game processes at 0x800DCF48 that lies in a registered player-model
// bin (the registry of the model reports) and is a tracked tuple arms the calling thread; while armed, the
// composition at 0x80019AA0 (parent and local matrix into the float matrix the matrix cursor points at)
// is captured, and the conversion at 0x80018C28 into the console's fixed-point matrix completes the
// capture: one row of "velto-skerrow-feather-matrix.csv" (with the secondary-sway switch, at most 512 a
// run) and one token in a ring of 256. When the renderer finishes a workload, the tokens traced since the
// one before bind to the worlds drawn under a matrix command whose operand is their fixed-point matrix,
// and the frame interpolation copies the bound tokens of its workload out.
//
// Game memory is read with the guarded guest read (unreadable words are 0); nothing is written to it.
//
// Threads: the capture state is the calling thread's (`FeatherCaptureState`), never locked; the ring, the
// counters and the file are guarded by the secondary-sway lock shared with the model reports.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

#include "runtime/guest_context.h"

namespace velto_diag {

class SwayModelReport;

// The feather tuple class of a geometry node (0: none), by its offset in the model bin, its type, bone
// index and bone anim id.
int diag_feather_classify_tuple(uint32_t offset, uint32_t type, uint32_t bone_index, int32_t anim_id);

struct FeatherCaptureState {
    struct Context {
        uint32_t model_bin = 0, node = 0, offset = 0, bone_index = 0;
        int32_t anim_id = 0;
        uint32_t resource = 0;
    };
    bool armed = false;
    Context context;
    // The capture of the last composition while armed.
    bool fresh = false;
    uint64_t tick = 0;
    Context captured;
    uint32_t parent = 0, local = 0, composed = 0;
    std::array<uint32_t, 16> parent_words{}, local_words{};
    std::array<float, 16> composed_matrix{};
};

class FeatherMatrixCapture {
public:
    static constexpr const char* kCsvName = "velto-skerrow-feather-matrix.csv";
    static const char* const kCsvHeader;
    static constexpr uint64_t kMaxRows = 512;
    static constexpr size_t kRingSize = 256;

    struct Counts {
        uint64_t in_true_62b = 0, rel_11cb8 = 0, sibling = 0, accepted = 0, primary_62b = 0, primary_61c = 0,
                 primary_83a = 0;
        uint64_t candidates = 0, enqueued = 0, other_reject = 0, expired = 0, rows = 0;
        std::array<uint64_t, 128> guest{}, matrix{}; // by bone anim id
    };
    struct Token {
        bool occupied = false, bound = false;
        uint64_t sequence = 0, tick = 0;
        FeatherCaptureState::Context context;
        uint32_t local = 0, parent = 0, composed = 0, source = 0, destination = 0;
        uint64_t binding_key = 0;
        uint32_t bound_transform = 0;
        std::array<uint32_t, 16> local_words{}, parent_words{};
        std::array<float, 16> composed_matrix{};
        std::array<uint32_t, 16> fixed_words{};
    };
    struct Switches {
        bool sway = false, pair = false;
    };

    // `lock` is the registry's lock too; `csv_path` empty: no file.
    FeatherMatrixCapture(std::mutex& lock, SwayModelReport& registry, std::string csv_path);
    FeatherMatrixCapture(const FeatherMatrixCapture&) = delete;
    FeatherMatrixCapture& operator=(const FeatherMatrixCapture&) = delete;

    // Before 0x800DCF48; true when it armed the thread (disarm after the call).
    bool arm(FeatherCaptureState& state, const uint8_t* rdram, const GuestCpuContext* ctx, Switches on);
    static void disarm(FeatherCaptureState& state);
    // After 0x80019AA0 with its entry a0 and a1, while armed; `tick` the logic tick.
    static void capture_compose(FeatherCaptureState& state, const uint8_t* rdram, uint32_t a0, uint32_t a1,
                                uint64_t tick);
    // After 0x80018C28 with its entry a0 and the matrix cursor from before the call, while armed.
    void record_fixed_matrix(FeatherCaptureState& state, const uint8_t* rdram, uint32_t destination,
                             uint32_t source, Switches on);
    // Binds the tokens traced since the last call to the workload `key`: each to the first world whose
    // matrix command's operand (`operands`, by world index) is the token's fixed-matrix destination. A
    // world takes one token, the newest of its destination; tokens traced before the last call never
    // bind.
    void bind_world_matrices(uint64_t key, std::span<const uint32_t> operands);
    // The bound tokens of `key`, as the frame interpolation asks (see the .cpp).
    int copy_local_pair_snapshot(uint64_t key, int32_t* transforms, int32_t* resources, int32_t* offsets,
                                 int32_t* bone_indexes, int32_t* anim_ids, uint8_t* kinds, uint32_t capacity);
    // Closes the file and frees the ring's occupied slots (counted as expired).
    void shutdown();
    // Where a registered node the sway probe looks at goes as a tree row (called with the lock held);
    // null: nowhere.
    using TreeRow = void (*)(const uint8_t* rdram, uint32_t node, uint32_t offset);
    void set_tree_row(TreeRow tree_row) { tree_row_ = tree_row; }

    // The caller holds the lock.
    const Counts& counts_locked() const { return n_; }
    const Token& token_locked(size_t slot) const { return ring_[slot]; }
    // Tests bind a token as a renderer-side binding would.
    void bind_locked(size_t slot, uint64_t key, uint32_t transform, bool bound = true) {
        ring_[slot].bound = bound, ring_[slot].binding_key = key, ring_[slot].bound_transform = transform;
    }

private:
    std::mutex& lock_;
    SwayModelReport& registry_;
    std::string csv_path_;
    TreeRow tree_row_ = nullptr;
    std::FILE* csv_ = nullptr;
    std::array<Token, kRingSize> ring_{};
    uint64_t next_sequence_ = 1;
    uint64_t bound_through_ = 0; // the last sequence a binding has looked at
    Counts n_{};
};

// The process's capture (the secondary-sway lock, the model reports' registry); never destroyed.
FeatherMatrixCapture& feather_matrix_capture();

// The probes under the names the wrappers call; each returns at once unless its switches are on. The
// capture state is the calling thread's.
void diag_feather_register_getter_bin(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t v0);
bool diag_feather_arm_capture(const uint8_t* rdram, const GuestCpuContext* ctx);
void diag_feather_disarm_capture();
bool diag_feather_capture_armed();
// The calling thread's capture state (its armed context is what the snout report's ADE2C row names).
const FeatherCaptureState& diag_feather_capture_state();
void diag_feather_capture_compose(const uint8_t* rdram, uint32_t a0, uint32_t a1);
void diag_feather_record_fixed_matrix(const uint8_t* rdram, uint32_t destination, uint32_t source);
// The renderer's finished workload: with the local-pair switch on, the tokens traced since the workload
// before bind to its worlds (`bind_world_matrices`).
void diag_bind_local_pair_tokens(uint64_t workload, std::span<const uint32_t> matrix_operands);
int diag_copy_local_pair_snapshot(uint64_t key, int32_t* transforms, int32_t* resources, int32_t* offsets,
                                  int32_t* bone_indexes, int32_t* anim_ids, uint8_t* kinds,
                                  uint32_t capacity);

} // namespace velto_diag
