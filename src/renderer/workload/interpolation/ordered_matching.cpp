/*
 * Pairs the world matrices of two frames by matching ranges of draws that share a signature, then
 * corrects the pairs by position. Signature pairing gives the first set; runs of unequal length
 * are then aligned in order by matrix translation, and runs of equal length have far-off partners
 * exchanged by centroid distance. Both corrections edit the same sorted pair set, and each has its
 * own switch. The centroid caches are keyed by matrix index alone, so each frame needs its own and
 * both are cleared at the start of a pass.
 */
#include "renderer/workload/interpolation/ordered_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "renderer/workload/interpolation/switches.h"

namespace RO64 {

// Empties the cache without touching its entries: raising the run number makes every older stamp
// stale. When the counter wraps to 0, the stamps are reset and the run restarts at 1, because 0
// marks a slot never stored and old stamps could otherwise match again.
void CentroidCache::clear() {
    if (++run_ == 0) {
        std::fill(stamps_.begin(), stamps_.end(), 0);
        run_ = 1;
    }
}

bool CentroidCache::find(uint32_t index, Float4& point) const {
    if (index < stamps_.size() && stamps_[index] == run_) {
        point = points_[index];
        return true;
    }
    return false;
}

void CentroidCache::store(uint32_t index, const Float4& point) {
    if (index >= stamps_.size()) {
        // New slots get stamp 0, which no run uses once clear has been called, so the gaps below
        // index still read as missing.
        stamps_.resize(size_t(index) + 1, 0);
        points_.resize(size_t(index) + 1);
    }
    stamps_[index] = run_;
    points_[index] = point;
}

// Gives the position of a matrix's geometry: the mean of its first vertices, at most 64, put
// through the matrix. Without usable vertices the mean stays zero and the result is the matrix's
// translation. An index past the frame's matrices gives a zero point, which is not cached.
Float4 world_matrix_centroid(const DrawData& dd, uint32_t a, CentroidCache& cache) {
    Float4 point;
    if (cache.find(a, point)) {
        return point;
    }
    if (a >= dd.worldTransforms.size()) {
        return Float4{};
    }
    const Matrix4& m = dd.worldTransforms[a];
    const std::vector<uint32_t>& firsts = dd.transformFirstVertices;
    Float3 mean{};
    if (a < firsts.size()) {
        const size_t first = firsts[a];
        // A matrix's vertices run up to the next matrix's first vertex, and the last matrix's up
        // to the end of the list. With firsts 0, 100 and 130, matrix 0 averages vertices 0 to 63
        // and matrix 1 all 30 of its own.
        const size_t end = a + 1 < firsts.size() ? firsts[a + 1] : dd.transformIndices.size();
        const size_t n = end > first ? std::min<size_t>(end - first, 64) : 0;
        if (n > 0 && dd.positions.size() >= first + n) {
            for (size_t v = first; v < first + n; v++) {
                mean.x += dd.positions[v].x;
                mean.y += dd.positions[v].y;
                mean.z += dd.positions[v].z;
            }
            const float k = 1.0f / float(n);
            mean = {mean.x * k, mean.y * k, mean.z * k};
        }
    }
    for (int c = 0; c < 4; c++) {
        // Row-vector convention: row 3 holds the translation, and rows 0 to 2 are scaled by the
        // mean's x, y and z.
        point[c] = m.m[3][c] + m.m[0][c] * mean.x + m.m[1][c] * mean.y + m.m[2][c] * mean.z;
    }
    cache.store(a, point);
    return point;
}

namespace {

// Keeps the set sorted and free of duplicates, which the binary searches here and in erasePair
// depend on; adding a pair already present changes nothing.
void insertPair(IndexPairSet& pairs, uint32_t c, uint32_t p) {
    const std::pair<uint32_t, uint32_t> v(c, p);
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), v);
    if (at == pairs.end() || *at != v) {
        pairs.insert(at, v);
    }
}

void erasePair(IndexPairSet& pairs, uint32_t c, uint32_t p) {
    const std::pair<uint32_t, uint32_t> v(c, p);
    const auto at = std::lower_bound(pairs.begin(), pairs.end(), v);
    if (at != pairs.end() && *at == v) {
        pairs.erase(at);
    }
}

// Ranges are paired matrix by matrix, first + k with first + k, so both need the same count as
// well as being ordered.
bool comparable(const GroupRange& c, const GroupRange& p) {
    return c.ordered && p.ordered && c.count == p.count;
}

float distance(const Float4& a, const Float4& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Between the translations of two first matrices; -1 when either lies past its frame's list.
float translationDistance(const DrawData& cw, uint32_t c, const DrawData& pw, uint32_t p) {
    if (c >= cw.worldTransforms.size() || p >= pw.worldTransforms.size()) {
        return -1.0f;
    }
    const Matrix4& a = cw.worldTransforms[c];
    const Matrix4& b = pw.worldTransforms[p];
    return distance(Float4{a.m[3][0], a.m[3][1], a.m[3][2], 0}, Float4{b.m[3][0], b.m[3][1], b.m[3][2], 0});
}

} // namespace

// Aligns two runs of different length without crossing pairs, by dynamic programming over
// prefixes: score[i * w + j] is the best total for the first i current and j previous ranges.
// Walking the directions back from the far corner then adds the chosen pairs. Pairs already in the
// set are left alone.
void align_ranges(const GroupRange* c, size_t n, const GroupRange* p, size_t m, const DrawData& cw,
                  const DrawData& pw, IndexPairSet& pairs) {
    const size_t cells = (n + 1) * (m + 1);
    // Bounds the table at 262144 cells: 511 by 511 ranges still fit, 511 by 512 do not and get no
    // alignment.
    if (n == 0 || m == 0 || cells > 0x40000) {
        return;
    }
    thread_local std::vector<double> score;
    thread_local std::vector<uint8_t> direction;
    score.assign(cells, 0.0);
    direction.assign(cells, 0);
    const size_t w = m + 1;
    for (size_t i = 1; i <= n; i++) {
        direction[i * w] = 1;
    }
    for (size_t j = 1; j <= m; j++) {
        direction[j] = 2;
    }
    // The bonus outweighs the distances of a whole alignment, so more matches always beat closer
    // ones. With 3 and 2 ranges it is 193: two matches at distance 96 score 386 - 192 = 194, above
    // one perfect match at 193.
    const double bonus = double(std::min(n, m)) * 96.0 + 1.0;
    for (size_t i = 1; i <= n; i++) {
        for (size_t j = 1; j <= m; j++) {
            const double up = score[(i - 1) * w + j], left = score[i * w + j - 1];
            // Scores never fall below 0, so this value cannot win and an unusable pair is never
            // chosen.
            double diag = -1e300;
            if (comparable(c[i - 1], p[j - 1])) {
                const float d = translationDistance(cw, c[i - 1].first, pw, p[j - 1].first);
                // The lower bound also rejects the -1 given for a matrix outside its list.
                if (d >= 0.0f && d <= 96.0f) {
                    diag = score[(i - 1) * w + j - 1] + bonus - double(d);
                }
            }
            const double best = std::max(up, left);
            if (diag > best) {
                score[i * w + j] = diag;
                direction[i * w + j] = 3;
            } else {
                score[i * w + j] = best;
                direction[i * w + j] = left > up ? 2 : 1;
            }
        }
    }
    for (size_t i = n, j = m; i > 0 && j > 0;) {
        const uint8_t d = direction[i * w + j];
        if (d == 1) {
            i--;
        } else if (d == 3) {
            for (uint32_t k = 0; k < c[i - 1].count; k++) {
                insertPair(pairs, c[i - 1].first + k, p[j - 1].first + k);
            }
            i--;
            j--;
        } else {
            j--;
        }
    }
}

// Repairs partners within a run of equal length, where draws may have changed places in the list.
// Ranges far from their same-rank partner but much nearer to another become suspects, and partners
// are then redistributed among the suspects only. Expects the same-rank pairs to be in the set
// already, since it only edits the difference.
void reorder_ranges(const GroupRange* c, const GroupRange* p, size_t n, const DrawData& cw,
                    const DrawData& pw, CentroidCache& currentCache, CentroidCache& previousCache,
                    IndexPairSet& pairs) {
    thread_local std::vector<float> dist;
    thread_local std::vector<uint32_t> suspects;
    struct RangeCandidate {
        float distance;
        uint32_t current, previous;
    };
    thread_local std::vector<RangeCandidate> candidates;
    thread_local std::vector<int32_t> assigned;
    thread_local std::vector<float> assignedDist;
    thread_local std::vector<uint8_t> taken;
    auto centroidDistance = [&](size_t i, size_t j) {
        if (!comparable(c[i], p[j])) {
            return -1.0f;
        }
        return distance(world_matrix_centroid(cw, c[i].first, currentCache),
                        world_matrix_centroid(pw, p[j].first, previousCache));
    };
    dist.resize(n);
    for (size_t i = 0; i < n; i++) {
        dist[i] = centroidDistance(i, i);
    }
    suspects.clear();
    for (size_t i = 0; i < n; i++) {
        // Written as a negation so that -1, for ranges that cannot be compared, and NaN are passed
        // over too.
        if (!(dist[i] > 16.0f)) {
            continue;
        }
        for (size_t j = 0; j < n; j++) {
            if (j == i) {
                continue;
            }
            const float e = centroidDistance(i, j);
            // Another partner must be over four times nearer: a range 40 units from its own needs
            // one closer than 10.
            if (e >= 0.0f && 4.0f * e < dist[i]) {
                suspects.push_back(uint32_t(i));
                break;
            }
        }
    }
    // A lone suspect has nobody to exchange with.
    if (suspects.size() < 2) {
        return;
    }
    candidates.clear();
    for (const uint32_t o : suspects) {
        for (const uint32_t u : suspects) {
            const float v = u == o ? dist[o] : centroidDistance(o, u);
            if (v >= 0.0f) {
                candidates.push_back({v, o, u});
            }
        }
    }
    // By distance, ties in the order made (suspect o, then suspect u; suspects ascend).
    std::sort(candidates.begin(), candidates.end(), [](const RangeCandidate& a, const RangeCandidate& b) {
        return a.distance != b.distance
                   ? a.distance < b.distance
                   : (a.current != b.current ? a.current < b.current : a.previous < b.previous);
    });
    assigned.assign(n, -1);
    assignedDist.assign(n, -1.0f);
    taken.assign(n, 0);
    // The nearest candidates choose first, and each side is used once. If two draws at x = 0 and x
    // = 100 swapped ranks, each is 100 from its own rank and 0 from the other, so rank 0 takes 1
    // and rank 1 takes 0.
    for (const RangeCandidate& k : candidates) {
        if (assigned[k.current] == -1 && !taken[k.previous]) {
            assigned[k.current] = int32_t(k.previous);
            assignedDist[k.current] = k.distance;
            taken[k.previous] = 1;
        }
    }
    for (const uint32_t fi : suspects) {
        const int32_t u = assigned[fi];
        if (u == int32_t(fi)) {
            continue;
        }
        // The old same-rank pairs go even when no new partner was found (u is -1), which leaves
        // the range unpaired rather than joined to a distant one.
        if (comparable(c[fi], p[fi]) && c[fi].count != 0) {
            for (uint32_t k = 0; k < c[fi].count; k++) {
                erasePair(pairs, c[fi].first + k, p[fi].first + k);
            }
        }
        if (u != -1 && c[fi].count != 0) {
            for (uint32_t k = 0; k < c[fi].count; k++) {
                insertPair(pairs, c[fi].first + k, p[u].first + k);
            }
        }
        if (interpolationSwitches().reorderLines) {
            std::fprintf(stderr,
                         "[velto-interp] reorder hash=%016llx n=%zu rank=%zu -> %d world=%u d=%.1f -> %.1f\n",
                         static_cast<unsigned long long>(c[fi].signature), n, size_t(fi), int(u), c[fi].first,
                         double(dist[fi]), double(assignedDist[fi]));
        }
    }
}

// Rebuilds the pair set from scratch, so with ordered matching switched off it comes back empty.
// With both corrections off, the signature pairs stand as they are.
void pair_ordered_ranges(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous,
                         const DrawData& cw, const DrawData& pw, IndexPairSet& pairs) {
    pairs.clear();
    const InterpolationSwitches& switches = interpolationSwitches();
    if (!switches.orderedMatch) {
        return;
    }
    bool aligned = false;
    pair_ranges_by_signature(current, previous, pairs, &aligned);
    if (!switches.alignMatch && !switches.reorderMatch) {
        return;
    }
    // Thread-local to keep their storage between calls; the clearing is essential, as the same
    // indices mean other matrices in the next pair of frames.
    thread_local CentroidCache currentCache, previousCache;
    currentCache.clear();
    previousCache.clear();
    if (aligned) {
        // Every signature has as many draws on both sides, at the same places: nothing to align, and only
        // runs of 2 to 256 draws to reorder.
        for (size_t i = 0; switches.reorderMatch && i < current.size();) {
            size_t end = i + 1;
            while (end < current.size() && current[end].signature == current[i].signature) {
                end++;
            }
            if (end - i >= 2 && end - i <= 256) {
                reorder_ranges(current.data() + i, previous.data() + i, end - i, cw, pw, currentCache,
                               previousCache, pairs);
            }
            i = end;
        }
        return;
    }
    // Each side's ranges of one signature, in list order: the lists come in map order, but a list that
    // does not is put in that order (stable).
    thread_local std::vector<GroupRange> now, before;
    auto bySignature = [](const std::vector<GroupRange>& ranges, std::vector<GroupRange>& out) {
        out.assign(ranges.begin(), ranges.end());
        // Stability matters: a range's place within its signature is the rank that alignment and
        // reordering work with.
        std::stable_sort(out.begin(), out.end(),
                         [](const GroupRange& a, const GroupRange& b) { return a.signature < b.signature; });
    };
    const auto bySig = [](const GroupRange& a, const GroupRange& b) { return a.signature < b.signature; };
    const std::vector<GroupRange>* c = &current;
    const std::vector<GroupRange>* p = &previous;
    if (!std::is_sorted(current.begin(), current.end(), bySig)) {
        bySignature(current, now);
        c = &now;
    }
    if (!std::is_sorted(previous.begin(), previous.end(), bySig)) {
        bySignature(previous, before);
        p = &before;
    }
    size_t i = 0, j = 0;
    while (i < c->size() && j < p->size()) {
        const uint64_t a = (*c)[i].signature, b = (*p)[j].signature;
        // Merges the two sorted lists; a signature missing from one side gets no correction.
        if (a != b) {
            (a < b ? i : j)++;
            continue;
        }
        size_t iEnd = i, jEnd = j;
        while (iEnd < c->size() && (*c)[iEnd].signature == a) {
            iEnd++;
        }
        while (jEnd < p->size() && (*p)[jEnd].signature == a) {
            jEnd++;
        }
        const size_t n = iEnd - i, m = jEnd - j;
        if (n != m && switches.alignMatch) {
            // Only runs whose lengths differ are aligned; equal ones already match rank for rank
            // and can only need an exchange.
            align_ranges(c->data() + i, n, p->data() + j, m, cw, pw, pairs);
        } else if (n == m && switches.reorderMatch && n >= 2 && n <= 256) {
            // The limit of 256 bounds the work, since the search for suspects can compare every
            // range with every other: up to 65536 distances.
            reorder_ranges(c->data() + i, p->data() + j, n, cw, pw, currentCache, previousCache, pairs);
        }
        i = iEnd;
        j = jEnd;
    }
}

} // namespace RO64
