// Segment and joint coherence, the second and third world-lerp guards. Both work on world origins
// (row 3): a held segment among gliding neighbours is released to glide, and a world that rides on
// another (its origin fixed in that world's frame, as a limb on its joint) follows its parent's
// interpolated matrix.
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <optional>

#include "renderer/workload/interpolation/origin_grid.h"
#include "renderer/workload/interpolation/world_lerp.h"

namespace RO64 {

namespace {

// Both counters belong to the process, not to a frame or context; they are atomic so passes on
// several threads may add to them.
std::atomic<uint64_t> releasedTotal{0};
std::atomic<uint64_t> jointPasses{0};

// A context without switches of its own falls back to the process-wide ones, so one caller can
// override them without touching the rest.
const WorldLerpSwitches& switchesOf(const WorldLerpContext& context) {
    return context.switches != nullptr ? *context.switches : worldLerpSwitches();
}

// The guards index every array by world, so one of another size makes them do nothing. The pair
// table may be longer than the frame's world list but not shorter.
bool arraysFit(const WorldLerpWorkload& w, const WorldPairTable& t, size_t n) {
    const WorldLerpArrays& out = *w.arrays;
    return out.interpolatedWorldTransforms.size() == n &&
           out.previousInterpolatedWorldTransforms.size() == n && out.interpolatedWorldInverses.size() == n &&
           t.pairs != nullptr && t.pairs->size() >= n;
}

} // namespace

uint64_t segmentCoherenceReleasedTotal() {
    return releasedTotal.load();
}

// Releases held worlds in place and returns how many. At wc 1 or above, or with the endpoint at
// the current frame, the pass leaves the arrays as they are.
uint32_t apply_segment_coherence(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previousFrame,
                                 float wp, float wc, const WorldLerpContext& context) {
    if (wc >= 1.0f || !switchesOf(context).segmentCoherence || context.endpointCurrent) {
        return 0;
    }
    const DrawData& d = *w.data;
    const size_t n = d.worldTransforms.size();
    if (n < 1 || !arraysFit(w, t, n)) {
        return 0;
    }
    const DrawData* previous = previousFrameOf(t, previousFrame);
    WorldLerpArrays& out = *w.arrays;
    // Kind 0 is unpaired or moved by 0.01 at most, 1 glides, 2 is held. With wc 0.5 and a step of
    // 10, a gliding origin lies 5 from the current one (kind 1), while a held one already sits on
    // it (kind 2).
    std::vector<uint8_t> kind(n, 0);
    std::vector<Float3> tc(n), tp(n);
    for (size_t k = 0; k < n; k++) {
        // An unpaired world gets its current origin as the previous one too, so its step reads as
        // zero.
        tc[k] = tp[k] = originOf(d.worldTransforms[k]);
        if (!pairMatched(t, previous, k)) {
            continue;
        }
        tp[k] = originOf(previous->worldTransforms[(*t.pairs)[k].previousIndex]);
        if (distance3(tc[k], tp[k]) > 0.01f) {
            kind[k] = distance3(originOf(out.interpolatedWorldTransforms[k]), tc[k]) < 0.001f ? 2 : 1;
        }
    }
    uint32_t released = 0;
    OriginGrid grid(tc, 80.0f);
    for (size_t k = 0; k < n; k++) {
        // A held world that stepped more than 150 stays held, whatever its neighbours do.
        if (kind[k] != 2 || distance3(tc[k], tp[k]) > 150.0f) {
            continue;
        }
        // Counts the gliding (o) and held (m) worlds within 80 of k; worlds at rest have no vote.
        // The kinds are not updated after a release, so the outcome doesn't depend on the order of
        // the worlds.
        uint32_t o = 0, m = 0;
        for (const uint32_t l : grid.near(uint32_t(k), false)) {
            if (l != k && kind[l] != 0 && distance3(tc[l], tc[k]) <= 80.0f) {
                (kind[l] == 1 ? o : m)++;
            }
        }
        // At least one neighbour must glide, and the held ones may not outnumber the gliding: 2
        // against 2 releases, 2 against 3 does not.
        if (o >= 1 && o >= m) {
            // The translation flag is set on a copy, so the pair table keeps its own decision for
            // later readers.
            TransformPairState copy = (*t.pairs)[k];
            copy.lerpTranslation = 1;
            const Matrix4& r = previous->worldTransforms[copy.previousIndex];
            interpolate_transform_pair(copy, out.interpolatedWorldTransforms[k], wc, r, d.worldTransforms[k],
                                       1);
            interpolate_transform_pair(copy, out.previousInterpolatedWorldTransforms[k], wp, r,
                                       d.worldTransforms[k], 1);
            // The inverse must follow the matrix just rewritten, or the two would describe
            // different places.
            out.interpolatedWorldInverses[k] = invert_matrix(out.interpolatedWorldTransforms[k]);
            released++;
        }
    }
    if (released > 0) {
        const uint64_t before = releasedTotal.fetch_add(released);
        const uint64_t after = before + released;
        // Prints on the first release and then whenever the total crosses a multiple of 256: going
        // from 250 to 260 prints, from 260 to 270 does not.
        if (before == 0 || (before >> 8) != (after >> 8)) {
            std::fprintf(stderr, "[velto-interp] segment coherence released=%llu\n",
                         (unsigned long long)after);
        }
    }
    return released;
}

// Works in four steps: invert the paired worlds, choose a parent for each, break cycles, then move
// the children, parents first. Returns the number of worlds moved. Only origins change; the
// rotation rows keep what the interpolation gave them.
uint32_t apply_joint_coherence(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previousFrame,
                               float wp, float wc, const WorldLerpContext& context) {
    const WorldLerpSwitches& sw = switchesOf(context);
    if (wc >= 1.0f || !sw.jointCoherence || context.endpointCurrent) {
        return 0;
    }
    const DrawData& d = *w.data;
    const size_t n = d.worldTransforms.size();
    if (n < 2 || !arraysFit(w, t, n)) {
        return 0;
    }
    const DrawData* previous = previousFrameOf(t, previousFrame);
    WorldLerpArrays& out = *w.arrays;
    std::vector<uint8_t> valid(n, 0);
    std::vector<Matrix4> inverseC(n), inverseR(n);
    std::vector<Float3> tc(n), tp(n);
    for (size_t i = 0; i < n; i++) {
        tc[i] = tp[i] = originOf(d.worldTransforms[i]);
        if (!pairMatched(t, previous, i)) {
            continue;
        }
        const Matrix4& c = d.worldTransforms[i];
        const Matrix4& r = previous->worldTransforms[(*t.pairs)[i].previousIndex];
        tp[i] = originOf(r);
        // A near-singular matrix has no usable inverse, so such a world can be neither parent nor
        // child.
        if (std::fabs(determinant4(c)) > 1e-9f && std::fabs(determinant4(r)) > 1e-9f) {
            inverseC[i] = invert_matrix(c);
            inverseR[i] = invert_matrix(r);
            valid[i] = 1;
        }
    }
    constexpr uint32_t kNone = UINT32_MAX;
    std::vector<uint32_t> parent(n, kNone);
    std::vector<Float3> localCurrent(n), localPrevious(n);
    // The drift of i's origin in j's frame between the frames, or nothing when j is no candidate.
    auto drift = [&](size_t i, size_t j, Float3& u, Float3& v) -> std::optional<float> {
        if (j == i || !valid[j] || distance3(tc[j], tc[i]) > 25.0f) {
            return std::nullopt;
        }
        // Each origin is taken into j's frame of its own time. If j moves from x 0 to 10 and i
        // from 5 to 15 without turning, i is at 5 both times and the drift is 0.
        u = affinePoint(tc[i], inverseC[j]);
        v = affinePoint(tp[i], inverseR[j]);
        return distance3(u, v);
    };
    OriginGrid grid(tc, 25.0f);
    for (size_t i = 0; i < n; i++) {
        if (!valid[i]) {
            continue;
        }
        // The parent is the candidate of least drift, and it must be below 0.5. Among equal drifts
        // the first one found stays, as the test is strict.
        float best = 0.5f;
        for (const uint32_t j : grid.near(uint32_t(i))) {
            Float3 u, v;
            const std::optional<float> dist = drift(i, j, u, v);
            if (dist && *dist < best) {
                parent[i] = uint32_t(j);
                localCurrent[i] = u;
                localPrevious[i] = v;
                best = *dist;
            }
        }
    }
    // A cycle loses the parent of its smallest world.
    std::vector<uint8_t> visit(n, 0);
    std::vector<uint32_t> path;
    for (size_t j = 0; j < n; j++) {
        if (visit[j] != 0) {
            continue;
        }
        path.clear();
        uint32_t x = uint32_t(j);
        while (x != kNone && visit[x] == 0) {
            visit[x] = 1;
            path.push_back(x);
            x = parent[x];
        }
        // Meeting a 1 means the path has run into itself. With 3 and 5 as each other's parents, 3
        // loses its parent and 5 goes on following it. Meeting a 2 only joins a path already
        // checked.
        if (x != kNone && visit[x] == 1) {
            uint32_t smallest = x;
            for (uint32_t y = parent[x]; y != x; y = parent[y]) {
                smallest = std::min(smallest, y);
            }
            parent[smallest] = kNone;
        }
        for (uint32_t p : path) {
            visit[p] = 2;
        }
    }
    std::vector<uint8_t> done(n, 0);
    uint32_t attached = 0;
    std::vector<uint32_t> chain;
    for (size_t k = 0; k < n; k++) {
        if (done[k] || parent[k] == kNone) {
            continue;
        }
        chain.clear();
        // Collects k and its ancestors up to a world already placed or one without a parent. That
        // root isn't in the chain and keeps its interpolated matrix.
        for (uint32_t x = uint32_t(k); x != kNone && !done[x] && parent[x] != kNone; x = parent[x]) {
            chain.push_back(x);
        }
        // Runs from the ancestor end back to k, since each child reads its parent's interpolated
        // matrix, which must already be final.
        for (size_t e = chain.size(); e-- > 0;) {
            const uint32_t c = chain[e], p = parent[c];
            const Float3 u = localCurrent[c], v = localPrevious[c];
            // The offset in the parent's frame is blended from previous to current: 4 and 4.4 at
            // wc 0.5 give 4.2. The parent's interpolated matrix then carries it into the world, so
            // the joint stays closed while the parent turns.
            const Float3 at{v.x + wc * (u.x - v.x), v.y + wc * (u.y - v.y), v.z + wc * (u.z - v.z)};
            const Float3 atPrevious{v.x + wp * (u.x - v.x), v.y + wp * (u.y - v.y), v.z + wp * (u.z - v.z)};
            const Float3 origin = affinePoint(at, out.interpolatedWorldTransforms[p]);
            const Float3 originPrevious = affinePoint(atPrevious, out.previousInterpolatedWorldTransforms[p]);
            Matrix4& m = out.interpolatedWorldTransforms[c];
            m.m[3][0] = origin.x, m.m[3][1] = origin.y, m.m[3][2] = origin.z, m.m[3][3] = 1.0f;
            Matrix4& mp = out.previousInterpolatedWorldTransforms[c];
            mp.m[3][0] = originPrevious.x, mp.m[3][1] = originPrevious.y, mp.m[3][2] = originPrevious.z;
            mp.m[3][3] = 1.0f;
            // Taken after row 3 is written, so the inverse belongs to the moved matrix.
            out.interpolatedWorldInverses[c] = invert_matrix(m);
            done[c] = 1;
        }
        attached += uint32_t(chain.size());
    }
    // Every 200th pass with the lines on prints how near the worlds came to having a parent. Drift
    // is measured here without the 0.5 limit, and the counts are cumulative: a smallest drift of
    // 0.3 adds to all three. The figures change nothing in the result.
    if (sw.jointLines) {
        const uint64_t pass = jointPasses.fetch_add(1) + 1;
        if (pass % 200 == 0) {
            uint32_t withNeighbour = 0, below05 = 0, below2 = 0, below5 = 0;
            for (size_t i = 0; i < n; i++) {
                if (!valid[i]) {
                    continue;
                }
                std::optional<float> smallest;
                for (const uint32_t j : grid.near(uint32_t(i), false)) {
                    Float3 u, v;
                    const std::optional<float> dist = drift(i, j, u, v);
                    if (dist && (!smallest || *dist < *smallest)) {
                        smallest = dist;
                    }
                }
                if (smallest) {
                    withNeighbour++;
                    below05 += *smallest < 0.5f;
                    below2 += *smallest < 2.0f;
                    below5 += *smallest < 5.0f;
                }
            }
            std::fprintf(stderr,
                         "[p09-joint] worlds=%zu withNeighbour=%u drift<0.5=%u <2=%u <5=%u attached=%u\n", n,
                         withNeighbour, below05, below2, below5, attached);
        }
    }
    return attached;
}

} // namespace RO64
