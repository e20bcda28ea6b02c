#include "renderer/workload/interpolation/tile_pairs.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

namespace {

long wrap(long v, uint32_t mask) {
    if (mask == 0) {
        return v;
    }
    const long period = 4 * long(mask);
    const long r = v % period;
    return r < 0 ? r + period : r;
}

} // namespace

bool tilesMayPair(const RDPTile& a, const RDPTile& b) {
    return a.fmt == b.fmt && a.siz == b.siz && a.stride == b.stride && a.masks == b.masks &&
           a.maskt == b.maskt && a.cms == b.cms && a.cmt == b.cmt && a.shifts == b.shifts &&
           a.shiftt == b.shiftt;
}

bool pair_tile(TileScrollState& e, const TileScrollState* carried, const RDPTile& a, const RDPTile& b,
               bool& previousTaken, bool& tileDeltas) {
    if (e.valid || previousTaken || !tilesMayPair(a, b)) {
        return false;
    }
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
        const bool steady = clamps[i] == 0 && wrap(now, masks[i]) == wrap(then, masks[i]);
        const float d = current[i] - before[i];
        e.scrollOrigin[i] = current[i] - o[i];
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

bool pair_group_tiles(const FrameTiles& current, const FrameTiles& previous,
                      const std::vector<TileScrollState>* carried, std::vector<TileScrollState>& states,
                      std::vector<uint8_t>& taken) {
    const std::vector<RDPTile>& a = *current.tiles;
    const std::vector<RDPTile>& b = *previous.tiles;
    thread_local IndexPairSet candidates;
    candidates.clear();
    const auto& now = current.signatures->entries();
    const auto& then = previous.signatures->entries();
    auto tileRange = [](const FrameTiles& frame, uint64_t ref, uint32_t& first, uint32_t& count) {
        uint32_t draw = DrawRef::draw(ref);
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
        return first <= frame.tiles->size() && count <= frame.tiles->size() - first;
    };
    // Both lists are sorted by signature, equal signatures in draw order.
    size_t i = 0, j = 0;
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
        for (size_t k = 0; iEnd - i == jEnd - j && k < iEnd - i; k++) {
            uint32_t c = 0, cn = 0, p = 0, pn = 0;
            if (tileRange(current, now[i + k].ref, c, cn) && tileRange(previous, then[j + k].ref, p, pn)) {
                for (uint32_t t = 0; t < std::min(cn, pn); t++) {
                    candidates.emplace_back(c + t, p + t);
                }
            }
        }
        i = iEnd;
        j = jEnd;
    }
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
