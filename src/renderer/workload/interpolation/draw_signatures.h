// Draw signatures: a 64-bit key per draw call that two frames' draws of the same object share, so that the
// world matrices of equal-signature draws can be paired by the order in which the draws appear.
//
// The key is XXH3-64 (seed 0) of a 28-byte little-endian record: the colour-combiner words, the other-mode
// words, the geometry mode, the triangle count and a hash of the group ids of the draw's world matrices
// (hash = id ^ (hash * 33) over the matrices from the draw's first to its last, in 32-bit arithmetic). A
// `DrawRef` names the draw (its projection's position in its group and the draw's index there) and carries
// three flags of its matrices' groups. A `DrawSignatureMap` keeps equal keys in insertion order.
//
// Ranges of equal signatures pair in order (`pair_ranges_by_signature`): for a signature with as many draws
// in both frames, the i-th draw's matrices pair with the i-th previous draw's, one by one, when both draws
// are ordered and span as many matrices. Indices are checked against the frame's lists: a draw whose
// matrix range runs backwards or past the frame's matrices has the group hash 0 and no flags.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/draw_data.h"

namespace RO64 {

struct DrawRef {
    static constexpr uint64_t kOrdered = 1ull << 30; // some matrix is paired by order (id ~0 or ORDER 1)
    static constexpr uint64_t kTiled = 1ull << 31;   // some matrix's group tracks tiles (TILE not 0)
    static constexpr uint64_t kHashed = 1ull << 32;  // some matrix's group tracks tiles by hash (TILE 2)

    static uint64_t pack(uint32_t position, uint32_t draw, uint64_t flags) {
        return uint64_t(position % 1024) | uint64_t(draw % (1u << 20)) << 10 |
               (flags & (kOrdered | kTiled | kHashed));
    }
    static uint32_t position(uint64_t ref) { return uint32_t(ref & 1023); }
    static uint32_t draw(uint64_t ref) { return uint32_t(ref >> 10) & ((1u << 20) - 1); }
};

// An ordered multimap from signature to DrawRef, kept as a list sorted by signature with equal signatures in
// the order they were added. Reused from frame to frame it allocates nothing once warm (a tree of nodes
// cost the matching most of its time). The list sorted before the last `clear` is kept: a frame that adds
// the signatures that frame added, in the same order, takes its order instead of sorting.
class DrawSignatureMap {
public:
    struct Entry {
        uint64_t signature = 0;
        uint64_t ref = 0;
        uint32_t sequence = 0; // order of insertion
        // The draw's first and last world matrix, read when it was signed, so that its range needs no
        // second visit to the (large) draw record.
        uint16_t firstMatrix = 0, lastMatrix = 0;
    };
    void clear() {
        last_.swap(entries_);
        lastSorted_ = sorted_;
        entries_.clear();
        sorted_ = false;
    }
    size_t size() const { return entries_.size(); }
    size_t max_size() const { return std::min<size_t>(entries_.max_size(), UINT32_MAX); }
    // Adds unsorted; `sort` puts the list in order.
    void add(uint64_t signature, uint64_t ref, uint16_t firstMatrix = 0, uint16_t lastMatrix = 0) {
        entries_.push_back({signature, ref, uint32_t(entries_.size()), firstMatrix, lastMatrix});
        sorted_ = false;
    }
    // `n` entries more, unsorted, for the caller to fill (each entry's `sequence` its place in the list).
    Entry* extend(size_t n) {
        const size_t at = entries_.size();
        entries_.resize(at + n);
        sorted_ = sorted_ && n == 0;
        return entries_.data() + at;
    }
    void sort();
    const std::vector<Entry>& entries() const { return entries_; }

private:
    // Puts the entries in the order of `last_` when it holds their signatures in insertion order.
    bool takeLastOrder(std::vector<Entry>& scratch);

    std::vector<Entry> entries_;
    std::vector<Entry> last_; // the list before the last `clear`
    bool sorted_ = false, lastSorted_ = false;
};

// (current, previous) pairs in ascending order, each once.
using IndexPairSet = std::vector<std::pair<uint32_t, uint32_t>>;

// The group-id hash and the DrawRef flags of a draw's world matrices in `dd`.
uint32_t group_id_hash(const DrawData& dd, const DrawCall& call, uint64_t* flags = nullptr);
uint64_t draw_signature(const DrawData& dd, const DrawCall& call);
// The 28 bytes the signature hashes.
void draw_signature_record(const DrawData& dd, const DrawCall& call, uint8_t record[28]);

// One entry of a map seen as a matrix range.
struct GroupRange {
    uint64_t signature = 0;
    uint32_t first = 0; // the draw's first world matrix
    uint32_t count = 0; // its number of matrices
    uint8_t ordered = 0;
};

// Adds one entry per draw of `calls`, in order, at projection position `position`, and sorts the map
// unless `sort` is false (a caller adding several projections sorts once, with `DrawSignatureMap::sort`).
// Throws the standard length error when the map holds as many entries as it can.
void add_draw_signatures(uint32_t position, const DrawData& dd, const DrawCall* calls, uint32_t count,
                         DrawSignatureMap& map, bool sort = true);
// The draws of one projection of a group, at its position.
struct CallSpan {
    const DrawCall* calls = nullptr;
    uint32_t count = 0;
};
// Every entry of `map` (as `add_draw_signatures` made them), in map order, as the matrix range its draw had
// when signed; entries whose DrawRef names no draw of the projections `spans` (by its position, then its
// draw) are left out.
void collect_group_ranges(const DrawSignatureMap& map, const CallSpan* spans, uint32_t spanCount,
                          std::vector<GroupRange>& ranges);
// The same for a map of one projection's draws.
void collect_group_ranges(const DrawSignatureMap& map, const DrawCall* calls, uint32_t count,
                          std::vector<GroupRange>& ranges);
// Whether both lists hold the same signatures in the same ascending order.
bool ranges_aligned(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous);
// Clears `pairs` and pairs the matrices of equal-signature ranges in order; `aligned`, when given, says
// whether the lists were `ranges_aligned`.
void pair_ranges_by_signature(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous,
                              IndexPairSet& pairs, bool* aligned = nullptr);

} // namespace RO64
