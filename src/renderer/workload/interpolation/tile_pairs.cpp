/*
 * Finds which tile of the previous frame a current tile continues and records how far its corners
 * moved, so that an in-between frame can draw it partly scrolled. pairFrameTiles resets the states
 * and calls pair_group_tiles, which collects candidates from draws with equal signatures and
 * offers them in sorted order to pair_tile. The first acceptable candidate wins, and neither tile
 * is then paired again. interpolateTiles later applies the recorded offsets.
 */
#include "renderer/workload/interpolation/tile_pairs.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "renderer/workload/interpolation/dropped_indices.h"

namespace RO64 {

namespace {

// Reduces a coordinate to one period of 4 * mask, so that positions a whole period apart compare
// equal; with mask 0 it stays as it is. The remainder in C++ takes the sign of v, hence the
// correction: -5 with mask 32 gives -5 % 128 = -5, then 123.
long wrap(long v, uint32_t mask) {
    if (mask == 0) {
        return v;
    }
    const long period = 4 * long(mask);
    const long r = v % period;
    return r < 0 ? r + period : r;
}

// One tile of a draw whose matrices' groups track tiles: its draw's tile count, its place among them, and
// under TILE 2 its texture's hash.
struct TileKey {
    uint32_t count = 0;
    uint32_t slot = 0;
    uint8_t hashed = 0;
    uint64_t hash = 0;
    uint32_t index = 0; // in the frame's tile list
    // The index comes last, so different tiles with the same place and hash remain separate keys,
    // and only true repeats are removed.
    auto key() const { return std::tie(count, slot, hashed, hash, index); }
};

// Compares the first two parts of key() only. A list sorted by the full key is therefore also
// sorted for this test, which equal_range relies on.
bool sameSlot(const TileKey& a, const TileKey& b) {
    return a.count != b.count ? a.count < b.count : a.slot < b.slot;
}

// The tile ranges of a draw the frame's lists hold.
bool tileRange(const FrameTiles& frame, uint64_t ref, uint32_t& first, uint32_t& count) {
    uint32_t draw = DrawRef::draw(ref);
    // With firstCalls, the draw number in the ref counts from the first call at its position;
    // without it, the number indexes the calls directly.
    if (frame.firstCalls != nullptr) {
        const uint32_t position = DrawRef::position(ref);
        if (position >= frame.positions) {
            return false;
        }
        draw += frame.firstCalls[position];
    }
    if (draw >= frame.calls->size()) {
        return false;
    }
    const DrawCall& call = (*frame.calls)[draw];
    first = call.tileIndex;
    count = call.tileCount;
    // Compares count with the room left after first, because first + count could wrap around in 32
    // bits and seem to fit.
    if (first <= frame.tiles->size() && count <= frame.tiles->size() - first) {
        return true;
    }
    note_dropped_index(DroppedIndex::tileRange);
    return false;
}

// The keys of the tiled draws among one signature's entries, sorted, each once.
void collectTileKeys(const FrameTiles& frame, const DrawSignatureMap::Entry* from,
                     const DrawSignatureMap::Entry* to, std::vector<TileKey>& keys) {
    keys.clear();
    for (const DrawSignatureMap::Entry* e = from; e != to; e++) {
        uint32_t first = 0, count = 0;
        if ((e->ref & DrawRef::kTiled) == 0 || !tileRange(frame, e->ref, first, count)) {
            continue;
        }
        const bool hashed = (e->ref & DrawRef::kHashed) != 0;
        for (uint32_t k = 0; k < count; k++) {
            const uint32_t t = first + k;
            const bool known = frame.textures != nullptr && t < frame.textures->size();
            keys.push_back({count, k, uint8_t(hashed ? 1 : 0),
                            hashed && known ? (*frame.textures)[t].textureHash : 0, t});
        }
    }
    // Several draws can use the same tile range and yield identical keys. Sorting puts them side
    // by side for unique and gives the order the later search needs.
    std::sort(keys.begin(), keys.end(), [](const TileKey& a, const TileKey& b) { return a.key() < b.key(); });
    keys.erase(std::unique(keys.begin(), keys.end(),
                           [](const TileKey& a, const TileKey& b) { return a.key() == b.key(); }),
               keys.end());
}

} // namespace

// The corner coordinates are not compared, since they are what a scroll changes.
bool tilesMayPair(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks &&
           a.maskt == b.maskt && a.cms == b.cms && a.cmt == b.cmt && a.shifts == b.shifts &&
           a.shiftt == b.shiftt;
}

// Returns false and leaves everything unchanged if either tile is already paired or the two do not
// fit together. tileDeltas is only ever raised, so one flag can gather the result of many calls.
bool pair_tile(TileScrollState& e, const TileScrollState* carried, const RDPTile& a, const RDPTile& b,
               bool& previousTaken, bool& tileDeltas) {
    if (e.valid || previousTaken || !tilesMayPair(a, b)) {
        return false;
    }
    // The carried state supplies the earlier offset, which remains in force on the lanes that this
    // pair does not replace.
    if (carried != nullptr) {
        e = *carried;
    }
    const Float4 o = e.scrollOffset;
    const float current[4] = {a.uls, a.ult, a.lrs, a.lrt};
    const float before[4] = {b.uls, b.ult, b.lrs, b.lrt};
    // s for lanes 0 and 2, t for 1 and 3.
    const uint32_t masks[4] = {a.masks, a.maskt, a.masks, a.maskt};
    const uint32_t clamps[4] = {a.cms, a.cmt, a.cms, a.cmt};
    Float4 offset = o;
    for (int i = 0; i < 4; i++) {
        const long now = std::lround(current[i]);
        const long then = std::lround(before[i] + o[i]);
        // A lane is steady when the old offset, added to the previous corner, predicts the current
        // one up to a whole period. With mask 32 and offset 4, a corner going from 126 to 2
        // qualifies, since 130 wraps to 2, and the offset stays 4.
        const bool steady = clamps[i] == 0 && wrap(now, masks[i]) == wrap(then, masks[i]);
        const float d = current[i] - before[i];
        e.scrollOrigin[i] = current[i] - o[i];
        // Half a period is the limit for a new offset. With mask 32 a move of 10 is taken over,
        // while a jump of 70 is not and the lane keeps its old offset. With mask 0 the limit is 0,
        // so the old offset stays too.
        if (!steady && std::fabs(d) < 2.0f * float(masks[i])) {
            offset[i] = d;
        }
        tileDeltas = tileDeltas || d != 0;
    }
    e.scrollOffset = offset;
    e.valid = 1;
    previousTaken = true;
    return true;
}

// Adds to states and taken without resetting them, so pairs already recorded there hold. Returns
// whether a corner moved in any pair made by this call.
bool pair_group_tiles(const FrameTiles& current, const FrameTiles& previous,
                      const std::vector<TileScrollState>* carried, std::vector<TileScrollState>& states,
                      std::vector<uint8_t>& taken) {
    const std::vector<RDPTile>& a = *current.tiles;
    const std::vector<RDPTile>& b = *previous.tiles;
    // Kept per thread to reuse their memory, so they still hold the previous call's contents until
    // cleared.
    thread_local IndexPairSet candidates;
    thread_local std::vector<TileKey> nowKeys, thenKeys;
    candidates.clear();
    const auto& now = current.signatures->entries();
    const auto& then = previous.signatures->entries();
    // Both lists are sorted by signature, equal signatures in draw order.
    size_t i = 0, j = 0;
    // Walks both lists together: the side with the smaller signature steps on, and equal
    // signatures are handled as one run from each list.
    while (i < now.size() && j < then.size()) {
        if (now[i].signature != then[j].signature) {
            (now[i].signature < then[j].signature ? i : j)++;
            continue;
        }
        size_t iEnd = i, jEnd = j;
        while (iEnd < now.size() && now[iEnd].signature == now[i].signature) {
            iEnd++;
        }
        while (jEnd < then.size() && then[jEnd].signature == then[j].signature) {
            jEnd++;
        }
        collectTileKeys(current, now.data() + i, now.data() + iEnd, nowKeys);
        collectTileKeys(previous, then.data() + j, then.data() + jEnd, thenKeys);
        for (const TileKey& k : nowKeys) {
            const auto [from, to] = std::equal_range(thenKeys.begin(), thenKeys.end(), k, sameSlot);
            for (auto q = from; q != to; ++q) {
                // The hash decides only when both tiles carry one; otherwise the same tile count
                // and slot are enough.
                if (!k.hashed || !q->hashed || q->hash == k.hash) {
                    candidates.emplace_back(k.index, q->index);
                }
            }
        }
        i = iEnd;
        j = jEnd;
    }
    // Sorting makes the outcome independent of signature order. With fitting candidates (3,5),
    // (3,7) and (4,5), tile 3 takes 5, its second candidate is refused, and tile 4 finds 5 already
    // used.
    std::sort(candidates.begin(), candidates.end());
    bool tileDeltas = false;
    for (const auto& [c, p] : candidates) {
        if (c >= states.size() || p >= taken.size() || p >= b.size()) {
            continue;
        }
        const TileScrollState* before = carried != nullptr && p < carried->size() ? &(*carried)[p] : nullptr;
        bool previousTaken = taken[p] != 0;
        pair_tile(states[c], before, a[c], b[p], previousTaken, tileDeltas);
        taken[p] = previousTaken ? 1 : 0;
    }
    return tileDeltas;
}

bool pairFrameTiles(const FrameTiles& current, const FrameTiles& previous,
                    const std::vector<TileScrollState>* carried, std::vector<TileScrollState>& states) {
    thread_local std::vector<uint8_t> taken;
    states.assign(current.tiles->size(), TileScrollState{});
    taken.assign(previous.tiles->size(), 0);
    return pair_group_tiles(current, previous, carried, states, taken);
}

void interpolateTiles(const std::vector<RDPTile>& current, const std::vector<TileScrollState>& states,
                      float weight, std::vector<RDPTile>& out) {
    out.assign(current.begin(), current.end());
    const float back = 1.0f - weight;
    for (size_t i = 0; i < out.size() && i < states.size(); i++) {
        const TileScrollState& e = states[i];
        if (e.valid) {
            out[i].uls -= e.scrollOffset[0] * back;
            out[i].ult -= e.scrollOffset[1] * back;
            out[i].lrs -= e.scrollOffset[2] * back;
            out[i].lrt -= e.scrollOffset[3] * back;
        }
    }
}

} // namespace RO64
