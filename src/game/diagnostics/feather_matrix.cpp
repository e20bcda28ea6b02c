/*
 * Records the matrices the game builds for certain bones of the player model and later ties them
 * to transform indexes. arm checks the node about to be processed, capture_compose copies the
 * parent, local and composed matrices, and record_fixed_matrix writes a CSV row and puts a token
 * in a ring. bind_world_matrices then matches tokens to a workload's operands, and
 * copy_local_pair_snapshot hands out the matches. The capture state belongs to one thread, so the
 * first three steps must run on the same thread in that order; ring, counters and file are guarded
 * by the shared lock.
 */
#include "game/diagnostics/feather_matrix.h"

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#include "game/diagnostics/diag_folder.h"
#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/guest_reads.h"
#include "game/diagnostics/sway_model.h"
#include "game/diagnostics/sway_tree.h"
#include "game/diagnostics/switchboard.h"

namespace velto_diag {

namespace {

// The guest word here is read as a pointer to the composed matrix, not as the matrix itself.
constexpr uint32_t kMatrixCursor = 0x8007BCB0;
constexpr uint32_t kPlayerResource = 0x62B;
constexpr uint32_t kSnoutOffset = 0x11CB8;
constexpr int kA1 = 5;

struct TupleClass {
    uint32_t offset, bone_index;
    int32_t anim_id;
    int kind;
};
// Offset, bone and animation must all match: animation 69 stands in two rows, told apart by the
// other two. Kinds 1 and 4 use the animations tracked_feather_bone accepts; kinds 2 and 3 do not,
// which is why arm treats them differently.
constexpr TupleClass kClasses[] = {
    {0x124A0, 30, 103, 1}, {0xF558, 11, 69, 2},   {0xD408, 8, 69, 3},    {0x12368, 27, 79, 4},
    {0x124B0, 31, 104, 4}, {0x124C0, 32, 105, 4}, {0x12590, 33, 100, 4}, {0x125A0, 34, 101, 4},
    {0x125B0, 35, 102, 4}, {0x12320, 25, 107, 4}, {0x12330, 26, 108, 4},
};

bool tracked_feather_bone(int32_t anim_id) {
    return anim_id == 79 || (anim_id >= 100 && anim_id <= 105) || anim_id == 107 || anim_id == 108;
}

// The token kind of a local-pair tuple on the player model: 1 the snout, 2 a feather, 0 neither.
int local_pair_kind(uint32_t offset, uint32_t bone_index, int32_t anim_id, uint32_t resource) {
    if (resource != kPlayerResource) {
        return 0;
    }
    if (offset == kSnoutOffset && bone_index == 11 && anim_id == 42) {
        return 1;
    }
    // Bone and animation are tested as separate ranges, so bone 30 with animation 100 counts here
    // although kClasses pairs bone 30 with 103.
    const bool feather = (bone_index == 26 && anim_id == 108) ||
                         (bone_index >= 30 && bone_index <= 35 && anim_id >= 100 && anim_id <= 105);
    return feather ? 2 : 0;
}

uint32_t guest_word(const uint8_t* rdram, uint32_t address, uint32_t offset = 0) {
    return diag_read_guest_word(rdram, address, offset);
}

void read_words(const uint8_t* rdram, uint32_t address, std::array<uint32_t, 16>& words) {
    for (uint32_t i = 0; i < 16; ++i) {
        words[i] = guest_word(rdram, address, 4 * i);
    }
}

void append_words(std::string& text, const std::array<uint32_t, 16>& words) {
    char piece[16];
    for (size_t i = 0; i < words.size(); ++i) {
        // Semicolons keep the 16 words inside one CSV field.
        std::snprintf(piece, sizeof piece, i == 0 ? "%08X" : ";%08X", words[i]);
        text += piece;
    }
}

void append_floats(std::string& text, const std::array<float, 16>& values) {
    char piece[40];
    for (size_t i = 0; i < values.size(); ++i) {
        // Nine significant digits are enough to read the same float back.
        std::snprintf(piece, sizeof piece, i == 0 ? "%.9g" : ";%.9g", static_cast<double>(values[i]));
        text += piece;
    }
}

} // namespace

int diag_feather_classify_tuple(uint32_t offset, uint32_t type, uint32_t bone_index, int32_t anim_id) {
    if (type != 2) {
        return 0;
    }
    // Bits above the low 16 are dropped, so 0x10067 compares as 0x67, which is 103.
    const auto anim = static_cast<int16_t>(anim_id); // compared as 16 bits
    for (const TupleClass& c : kClasses) {
        if (c.offset == offset && c.bone_index == bone_index && c.anim_id == anim) {
            return c.kind;
        }
    }
    return 0;
}

// The column order must match the order in which record_fixed_matrix builds its row.
const char* const FeatherMatrixCapture::kCsvHeader =
    "FRAME,MODEL_BIN,NODE_PTR,NODE_REL,BONE_INDEX,BONE_ANIM_ID,PARENT_PTR,LOCAL_PTR,COMPOSED_PTR,F2L_SOURCE,"
    "F2L_DEST,PARENT_WORDS16,LOCAL_WORDS16,COMPOSED_FLOAT16,FIXED_WORDS16,SOURCE_MATCHES_COMPOSED,"
    "GFX_MATRIX_PTR,GFX_MATRIX_EQUALS_F2L_DEST\n";

FeatherMatrixCapture::FeatherMatrixCapture(std::mutex& lock, SwayModelReport& registry, std::string csv_path)
    : lock_(lock), registry_(registry), csv_path_(std::move(csv_path)) {}

// Sway and pair tracing can each arm the node on their own grounds. The early return leaves the
// state as it was, so a capture is ended by disarm or by a later call that gets past it.
bool FeatherMatrixCapture::arm(FeatherCaptureState& state, const uint8_t* rdram, const GuestCpuContext* ctx,
                               Switches on) {
    if (rdram == nullptr || ctx == nullptr || !(on.sway || on.pair)) {
        return false;
    }
    const auto node = static_cast<uint32_t>(ctx->gpr[kA1]);
    // Has to stay ahead of the lock_guard below: the mutex is not recursive, and taking it twice
    // on one thread would hang.
    const SwayModelReport::Found found = registry_.look_up(node); // takes the shared lock itself
    uint32_t bone_index = 0, type = 0;
    int32_t anim_id = 0;
    // A null or unaligned node is not read. Its fields stay 0, which matches no tuple, so it
    // cannot arm.
    if (node != 0 && (node & 3) == 0) {
        // The bone index is in bits 16 to 23 and the signed animation in the low half: 0x001E0067
        // gives bone 30 and animation 103, which at offset 0x124A0 is kind 1.
        const uint32_t w = guest_word(rdram, node, 8);
        bone_index = (w >> 16) & 0xFF;
        anim_id = static_cast<int16_t>(w & 0xFFFF);
        type = on.sway ? guest_word(rdram, node, 0) : 0;
    }
    bool accepted = false;
    if (on.sway) {
        std::lock_guard guard(lock_);
        int kind = 0;
        if (found.found) {
            n_.in_true_62b++;
            if (found.offset == kSnoutOffset) {
                n_.rel_11cb8++;
            }
            kind = diag_feather_classify_tuple(found.offset, type, bone_index, anim_id);
            // Called with the lock held, so the callback must not take it again.
            if (tree_row_ != nullptr) {
                tree_row_(rdram, node, found.offset);
            }
        }
        const bool feather_bone = found.resource == kPlayerResource && tracked_feather_bone(anim_id);
        auto count_guest = [&] {
            // The animation comes from guest memory and is used as an array index, so negative and
            // large values are left out.
            if (anim_id >= 0 && anim_id < 128) {
                n_.guest[static_cast<size_t>(anim_id)]++;
            }
        };
        // A kind 4 tuple is counted as a sibling even when it is not accepted. Kinds 1 and 4 also
        // need a tracked animation on the player's resource; kinds 2 and 3 pass on the tuple
        // alone, since their animation 69 would fail that test.
        if (kind == 4) {
            n_.sibling++;
            if (feather_bone) {
                accepted = true;
                n_.accepted++, n_.primary_83a++;
                count_guest();
            }
        } else if ((kind == 1 && feather_bone) || kind == 2 || kind == 3) {
            accepted = true;
            n_.accepted++;
            (kind == 1 ? n_.primary_62b : kind == 2 ? n_.primary_61c : n_.primary_83a)++;
            if (kind == 1) {
                count_guest();
            }
        }
    }
    // A node armed only by this test does not raise the accepted counters, which belong to sway
    // tracing.
    const bool pair_tuple =
        found.found && on.pair && local_pair_kind(found.offset, bone_index, anim_id, found.resource) != 0;
    state.armed = pair_tuple || accepted;
    if (!state.armed) {
        return false;
    }
    state.context = {found.model_bin, node, found.offset, bone_index, anim_id, found.resource};
    return true;
}

void FeatherMatrixCapture::disarm(FeatherCaptureState& state) {
    // The copied matrices stay in the state, but record_fixed_matrix ignores them while it is not
    // armed.
    state.armed = false;
    state.context = {};
}

void FeatherMatrixCapture::capture_compose(FeatherCaptureState& state, const uint8_t* rdram, uint32_t a0,
                                           uint32_t a1, uint64_t tick) {
    if (rdram == nullptr || !state.armed) {
        return;
    }
    // Cleared first, so that a null cursor leaves no matrix from an earlier compose behind;
    // record_fixed_matrix then makes no token.
    state.composed = 0;
    state.composed_matrix = {};
    // Spent by the next record_fixed_matrix, so one compose yields at most one token.
    state.fresh = true;
    state.tick = tick;
    // A copy, so that the row and token name the node of this compose even if another node is
    // armed before the conversion.
    state.captured = state.context;
    state.parent = a0, state.local = a1;
    read_words(rdram, a0, state.parent_words);
    read_words(rdram, a1, state.local_words);
    // Read at the moment of the call, so the call must come while the cursor still points at the
    // matrix just composed.
    state.composed = guest_word(rdram, kMatrixCursor);
    if (state.composed != 0) {
        for (uint32_t i = 0; i < 16; ++i) {
            state.composed_matrix[i] = std::bit_cast<float>(guest_word(rdram, state.composed, 4 * i));
        }
    }
}

void FeatherMatrixCapture::record_fixed_matrix(FeatherCaptureState& state, const uint8_t* rdram,
                                               uint32_t destination, uint32_t source, Switches on) {
    if (rdram == nullptr || !(on.sway || on.pair) || !state.armed) {
        return;
    }
    // The row is put together before the lock is taken, which keeps formatting out of the locked
    // part.
    std::array<uint32_t, 16> fixed{};
    read_words(rdram, destination, fixed);
    const FeatherCaptureState::Context& c = state.captured;
    std::string row;
    row.reserve(1400);
    char head[200];
    // The animation is printed unsigned, so -1 appears as 4294967295.
    std::snprintf(head, sizeof head, "%llu,0x%08X,0x%08X,0x%X,%u,%u,0x%08X,0x%08X,0x%08X,0x%08X,0x%08X,",
                  static_cast<unsigned long long>(state.tick), c.model_bin, c.node, c.offset, c.bone_index,
                  static_cast<uint32_t>(c.anim_id), state.parent, state.local, state.composed, source,
                  destination);
    row += head;
    append_words(row, state.parent_words);
    row += ',';
    append_words(row, state.local_words);
    row += ',';
    append_floats(row, state.composed_matrix);
    row += ',';
    append_words(row, fixed);
    // The first YES or NO tells whether the conversion read from the very address the compose left
    // in the cursor.
    std::snprintf(head, sizeof head, ",%s,0x%08X,YES\n", source == state.composed ? "YES" : "NO",
                  destination);
    row += head;

    std::lock_guard guard(lock_);
    // The limit counts rows that were written and stops only the file; tokens are still made after
    // it. A file that could not be opened is tried again at the next row.
    if (on.sway && n_.rows < kMaxRows) {
        if (csv_ == nullptr && !csv_path_.empty()) {
            csv_ = open_no_follow(csv_path_, "a");
            if (csv_ != nullptr) {
                std::fputs(kCsvHeader, csv_);
            }
        }
        if (csv_ != nullptr) {
            std::fwrite(row.data(), 1, row.size(), csv_);
            std::fflush(csv_);
            n_.rows++;
        }
    }
    n_.candidates++;
    // Each candidate ends as either enqueued or other_reject. A second conversion of the same
    // compose still writes a row, but is rejected here because fresh is already false.
    if (state.fresh && state.composed != 0 && destination != 0 && source != 0) {
        const uint64_t sequence = next_sequence_++;
        // A new token takes the slot of the one kRingSize before it. If that one is still occupied
        // it counts as expired, whether or not it was bound.
        Token& token = ring_[sequence % kRingSize];
        if (token.occupied) {
            n_.expired++;
        }
        token = {};
        token.occupied = true;
        token.sequence = sequence;
        token.tick = state.tick;
        token.context = c;
        token.local = state.local, token.parent = state.parent, token.composed = state.composed;
        token.source = source, token.destination = destination;
        token.local_words = state.local_words, token.parent_words = state.parent_words;
        token.composed_matrix = state.composed_matrix;
        token.fixed_words = fixed;
        n_.enqueued++;
        // Type 2 is passed as a constant because the context does not keep the type; the tuple
        // alone decides here.
        const int kind = diag_feather_classify_tuple(c.offset, 2, c.bone_index, c.anim_id);
        // Same kinds, resource and animations as the guest counts in arm, so the two counts can be
        // compared per animation.
        if (on.sway && c.model_bin != 0 && c.resource == kPlayerResource && tracked_feather_bone(c.anim_id) &&
            (kind == 1 || kind == 4) && c.anim_id < 128) {
            n_.matrix[static_cast<size_t>(c.anim_id)]++;
        }
    } else {
        n_.other_reject++;
    }
    state.fresh = false;
}

void FeatherMatrixCapture::bind_world_matrices(uint64_t key, std::span<const uint32_t> operands) {
    std::lock_guard guard(lock_);
    // Only tokens made since the last call are looked at: with bound_through_ at 40 and
    // next_sequence_ at 46, those are 45 down to 41. The mark moves even for key 0, so tokens of a
    // workload without a key are not bound to a later one.
    const uint64_t newest = next_sequence_ - 1, since = bound_through_;
    bound_through_ = newest;
    if (key == 0) {
        return;
    }
    // Newest first, so that a destination the game converted into twice binds its last matrix.
    std::vector<size_t> taken;
    // The second condition stops the walk where older tokens have already been overwritten in the
    // ring.
    for (uint64_t s = newest; s > since && newest - s < kRingSize; --s) {
        Token& token = ring_[s % kRingSize];
        if (token.sequence != s || token.bound) {
            continue;
        }
        // The search skips operand 0, and min keeps the start inside an empty span. The index
        // still counts from the beginning, so a match at operands[3] gives 3.
        const auto world = std::find(operands.begin() + std::min<size_t>(1, operands.size()), operands.end(),
                                     token.destination);
        const auto index = static_cast<size_t>(world - operands.begin());
        // An operand goes to one token. An older token with the same destination finds the same
        // index, already taken, and stays unbound.
        if (world == operands.end() || std::find(taken.begin(), taken.end(), index) != taken.end()) {
            continue;
        }
        taken.push_back(index);
        token.bound = true, token.binding_key = key, token.bound_transform = static_cast<uint32_t>(index);
    }
}

// A bound token is copied with its transform index first; an unbound one of the key makes the answer -1,
// and more bound ones than fit capacity + 1.
int FeatherMatrixCapture::copy_local_pair_snapshot(uint64_t key, int32_t* transforms, int32_t* resources,
                                                   int32_t* offsets, int32_t* bone_indexes, int32_t* anim_ids,
                                                   uint8_t* kinds, uint32_t capacity) {
    if (transforms == nullptr || resources == nullptr || offsets == nullptr || bone_indexes == nullptr ||
        anim_ids == nullptr || kinds == nullptr || key == 0) {
        return 0;
    }
    struct Entry {
        bool bound;
        uint32_t transform;
        FeatherCaptureState::Context context;
        int kind;
    };
    // Matches are gathered under the lock and written to the caller's arrays after it is released.
    // They come in ring slot order, not by age.
    std::vector<Entry> found;
    {
        std::lock_guard guard(lock_);
        for (const Token& token : ring_) {
            if (token.sequence == 0 || token.binding_key != key) {
                continue;
            }
            const FeatherCaptureState::Context& c = token.context;
            const int kind = local_pair_kind(c.offset, c.bone_index, c.anim_id, c.resource);
            // Tokens armed for sway tracing alone have no pair kind and are dropped.
            if (kind != 0) {
                found.push_back({token.bound, token.bound_transform, c, kind});
            }
        }
    }
    uint32_t copied = 0;
    bool unbound = false;
    for (const Entry& e : found) {
        if (!e.bound) {
            unbound = true;
            continue;
        }
        // With capacity 2 and three bound tokens, two entries are filled and the answer is 3. This
        // return comes before the -1 answer, so too many bound tokens hide an unbound one.
        if (copied == capacity) {
            return static_cast<int>(capacity) + 1;
        }
        transforms[copied] = static_cast<int32_t>(e.transform);
        resources[copied] = static_cast<int32_t>(e.context.resource);
        offsets[copied] = static_cast<int32_t>(e.context.offset);
        bone_indexes[copied] = static_cast<int32_t>(e.context.bone_index);
        anim_ids[copied] = e.context.anim_id;
        kinds[copied] = static_cast<uint8_t>(e.kind);
        copied++;
    }
    return unbound ? -1 : static_cast<int>(copied);
}

void FeatherMatrixCapture::shutdown() {
    std::lock_guard guard(lock_);
    if (csv_ != nullptr) {
        std::fflush(csv_);
        std::fclose(csv_);
        csv_ = nullptr;
    }
    csv_path_.clear(); // nothing opens it after the exit
    for (Token& token : ring_) {
        // Clearing the mark keeps a second shutdown from counting the same token as expired again.
        if (token.occupied) {
            token.occupied = false;
            n_.expired++;
        }
    }
}

FeatherMatrixCapture& feather_matrix_capture() {
    // Made once, at first use, and not destroyed. The CSV path is settled at that moment, and an
    // empty one means no file while tokens are still kept. The lock is the one the sway
    // diagnostics use.
    static FeatherMatrixCapture* capture = [] {
        auto* made = new FeatherMatrixCapture(sway_diag_lock(), sway_model_report(),
                                              diag_output_path(FeatherMatrixCapture::kCsvName));
        made->set_tree_row(diag_sway_tree_row_of_armed_node_locked);
        return made;
    }();
    return *capture;
}

namespace {

// One state per thread, so captures on different threads do not mix and need no lock.
thread_local FeatherCaptureState t_capture;

FeatherMatrixCapture::Switches switches() {
    return {diag_secondary_sway_enabled(), diag_local_pair_snapshot_enabled()};
}

} // namespace

void diag_feather_register_getter_bin(const uint8_t* rdram, uint32_t a0, uint32_t a1, uint32_t v0) {
    // Goes on only for calls whose second argument is 1 and whose result is not null. What is
    // registered here is what arm later looks nodes up in.
    if (!process_board().feather_chain() || rdram == nullptr || a0 == 0 || a1 != 1 || v0 == 0) {
        return;
    }
    const uint32_t record = guest_word(rdram, v0, 0x50);
    if (record == 0) {
        return;
    }
    // The resource number is the upper half of the word: 0x062B0000 gives 0x62B, the player's.
    const uint32_t resource = guest_word(rdram, record, 0x0C) >> 16;
    if (resource != 0) {
        sway_model_report().register_model_bin(rdram, v0, resource, a0);
    }
}

bool diag_feather_arm_capture(const uint8_t* rdram, const GuestCpuContext* ctx) {
    return feather_matrix_capture().arm(t_capture, rdram, ctx, switches());
}

void diag_feather_disarm_capture() {
    FeatherMatrixCapture::disarm(t_capture);
}

bool diag_feather_capture_armed() {
    return t_capture.armed;
}

const FeatherCaptureState& diag_feather_capture_state() {
    return t_capture;
}

void diag_feather_capture_compose(const uint8_t* rdram, uint32_t a0, uint32_t a1) {
    const FeatherMatrixCapture::Switches on = switches();
    if (on.sway || on.pair) {
        FeatherMatrixCapture::capture_compose(t_capture, rdram, a0, a1, process_board().logic_tick());
    }
}

void diag_feather_record_fixed_matrix(const uint8_t* rdram, uint32_t destination, uint32_t source) {
    feather_matrix_capture().record_fixed_matrix(t_capture, rdram, destination, source, switches());
}

void diag_bind_local_pair_tokens(uint64_t workload, std::span<const uint32_t> matrix_operands) {
    // With sway tracing alone, tokens are still made but stay unbound until the ring overwrites
    // them.
    if (diag_local_pair_snapshot_enabled()) {
        feather_matrix_capture().bind_world_matrices(workload, matrix_operands);
    }
}

int diag_copy_local_pair_snapshot(uint64_t key, int32_t* transforms, int32_t* resources, int32_t* offsets,
                                  int32_t* bone_indexes, int32_t* anim_ids, uint8_t* kinds,
                                  uint32_t capacity) {
    if (!diag_local_pair_snapshot_enabled()) {
        return 0;
    }
    return feather_matrix_capture().copy_local_pair_snapshot(key, transforms, resources, offsets,
                                                             bone_indexes, anim_ids, kinds, capacity);
}

} // namespace velto_diag
