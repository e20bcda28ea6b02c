#include "renderer/workload/interpolation/tile_pairs.h"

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

} // namespace RO64
