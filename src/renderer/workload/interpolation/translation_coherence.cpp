// Translation coherence and the closure guard: the first of the world-lerp guards. A world whose
// translation the matching holds (a wrong or uncertain pair) while a world it shares faces with slides
// would tear the faces between them; such held worlds are forced to interpolate their translation too,
// held worlds joined only to other held worlds snap to an endpoint, and the optional closure guard falls
// back to element-wise blending where the coherent result would stretch an edge between two worlds.
#include <chrono>
#include <cmath>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/world_lerp.h"
#include "renderer/workload/interpolation/world_lerp_audit.h"

namespace RO64 {

namespace {

// Working arrays of one call.
struct Closure {
    // World count of the frame; the vectors below hold one entry per world once they are filled.
    size_t n = 0;
    // An unpaired world keeps its current matrix in all five lists, so a face edge that reaches it
    // is measured against a world standing still.
    std::vector<Matrix4> current, previous, pairLerp, coherent, elementWise;
    // `joined`, `forced` and `guardElementWise` stay empty when the step that fills them does not
    // run, so the later passes read them through `flag`.
    std::vector<uint8_t> mapped, translating, gated, joined, forced, guardElementWise;
    bool coherenceActive = false;
    const std::vector<TransformPairState>* pairs = nullptr;

    // An entry beyond the end of the list reads as 0, which lets a list that was never filled
    // stand for "no world flagged".
    static bool flag(const std::vector<uint8_t>& f, size_t k) { return k < f.size() && f[k] != 0; }

    // A paired, held world that shares a face with another world, though no world it is linked to
    // translates: a translating one would have set `forced`. With coherence off nothing is
    // isolated.
    bool heldIsolated(size_t k) const {
        return coherenceActive && mapped[k] && !translating[k] && flag(joined, k) && !flag(forced, k);
    }

    // The world's matrix under the coherence verdict. An isolated held world does not blend: a
    // weight of 0 or less gives the previous matrix and anything above gives the current one, so
    // 0.25 and 1 give the same result. `joined` and `forced` must be final before this is called.
    Matrix4 forClosure(size_t k, float weight) const {
        if (heldIsolated(k)) {
            return weight <= 0.0f ? previous[k] : current[k];
        }
        // The pair is copied because the forced translation holds for this call alone; the
        // matching's own record keeps its verdict.
        TransformPairState copy = (*pairs)[k];
        if (flag(forced, k)) {
            copy.lerpTranslation = 1;
        }
        Matrix4 out;
        interpolate_transform_pair(copy, out, weight, previous[k], current[k], 1);
        return out;
    }
};

// Fills `w` with the worlds of the three corners starting at `t`, where t + 3 must not exceed the
// face index count. On false, a vertex or world index was out of range and `w` may be only partly
// written.
bool triangleWorlds(const DrawData& d, size_t t, size_t n, uint32_t w[3]) {
    const size_t vertices = uint32_t(d.transformIndices.size());
    for (int c = 0; c < 3; c++) {
        const uint32_t v = d.faceIndices[t + c];
        if (v >= vertices) {
            return false;
        }
        w[c] = d.transformIndices[v];
        if (w[c] >= n) {
            return false;
        }
    }
    return true;
}

// Joins worlds into sets wherever a triangle spans them, then forces the held members of each set
// that has a translating member. The link is transitive: if world 0 translates, 1 is held and
// shares a face with 0, and 2 is held and shares a face only with 1, both 1 and 2 are forced and
// the result is 2.
uint32_t propagate_flag_through_face_groups(const DrawData& d, Closure& s) {
    const size_t n = s.n;
    s.forced.assign(n, 0);
    s.joined.assign(n, 0);
    if (n == 0 || d.faceIndices.empty() || d.transformIndices.empty()) {
        return 0;
    }
    bool anyHeld = false;
    for (size_t k = 0; k < n; k++) {
        anyHeld |= s.mapped[k] && !s.translating[k];
    }
    // With nothing held there is nothing to force or snap, so the face walk is skipped and both
    // lists stay zero.
    if (!anyHeld) {
        return 0;
    }
    std::vector<uint32_t> parent(n);
    for (uint32_t k = 0; k < n; k++) {
        parent[k] = k;
    }
    for (size_t t = 0; t + 3 <= d.faceIndices.size(); t += 3) {
        uint32_t w[3];
        if (!triangleWorlds(d, t, n, w) || (w[0] == w[1] && w[1] == w[2])) {
            continue;
        }
        // Two unions join three corners; the third side follows from them.
        unite_sets(parent, w[0], w[1]);
        unite_sets(parent, w[0], w[2]);
    }
    std::vector<uint32_t> size(n, 0);
    std::vector<uint8_t> moving(n, 0);
    // Size and movement are gathered at the set's root, and this pass has to finish before the
    // next one reads them, since a translating member may come after a held one.
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t r = find_set(parent, k);
        size[r]++;
        moving[r] |= s.mapped[k] && s.translating[k];
    }
    uint32_t count = 0;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t r = find_set(parent, k);
        // Unpaired worlds count towards the size, so a held world whose only neighbour is unpaired
        // is joined but not forced.
        s.joined[k] = size[r] > 1;
        if (s.mapped[k] && !s.translating[k] && moving[r]) {
            s.forced[k] = 1;
            count++;
        }
    }
    return count;
}

// Transforms a point and divides by w; a w within 1e-12 of zero is taken as 1, so the division
// cannot blow up.
Float3 projected(const Float3& p, const Matrix4& m) {
    const Float4 r = transformPoint(Float4{p.x, p.y, p.z, 1.0f}, m);
    const float w = std::fabs(r.w) > 1e-12f ? r.w : 1.0f;
    return Float3{r.x / w, r.y / w, r.z / w};
}

// Finds edges between two worlds that the coherent matrices stretch and switches their ends to
// element-wise blending. It needs `coherent` and `elementWise` complete, and returns how many
// worlds were switched.
uint32_t flag_stretched_world_edges(const DrawData& d, Closure& s) {
    const size_t n = s.n;
    s.guardElementWise.assign(n, 0);
    if (d.faceIndices.empty() || d.transformIndices.empty() || d.positions.empty() || n == 0) {
        return 0;
    }
    // The origin shows a difference in translation, the other three a difference in the linear
    // part: an x scale off by 0.02 moves the second probe by 1.28 and counts, one off by 0.01
    // moves it by 0.64 and does not.
    static const Float3 probes[4] = {{0, 0, 0}, {64, 0, 0}, {0, 64, 0}, {0, 0, 64}};
    std::vector<uint8_t> differs(n, 0);
    bool any = false;
    for (size_t k = 0; k < n; k++) {
        if (!s.mapped[k]) {
            continue;
        }
        for (const Float3& p : probes) {
            if (distance3(projected(p, s.coherent[k]), projected(p, s.elementWise[k])) > 1.0f) {
                differs[k] = 1;
            }
        }
        any |= differs[k] != 0;
    }
    if (!any) {
        return 0;
    }
    // Both possible places of each end are worked out once, so the passes below only choose
    // between them.
    struct Edge {
        uint32_t a, b;
        float rest;
        Float3 coherentA, coherentB, elementA, elementB;
    };
    std::vector<Edge> edges;
    const size_t vertices = d.transformIndices.size();
    if (d.faceIndices.size() >= 3) {
        for (size_t t = 0; t + 3 <= d.faceIndices.size(); t += 3) {
            uint32_t w[3];
            // A triangle with no differing corner would look the same under either blend, so its
            // edges are not collected.
            if (!triangleWorlds(d, t, n, w) || (w[0] == w[1] && w[1] == w[2]) ||
                !(differs[w[0]] || differs[w[1]] || differs[w[2]])) {
                continue;
            }
            Float3 pp[3], pc[3], pco[3], pe[3];
            bool positions = true;
            for (int c = 0; c < 3; c++) {
                const uint32_t v = d.faceIndices[t + c];
                if (v >= d.positions.size() || v >= vertices) {
                    positions = false;
                    break;
                }
                const Float3& l = d.positions[v];
                pp[c] = projected(l, s.previous[w[c]]);
                pc[c] = projected(l, s.current[w[c]]);
                pco[c] = projected(l, s.coherent[w[c]]);
                pe[c] = projected(l, s.elementWise[w[c]]);
            }
            if (!positions) {
                continue; // a short position list: the face cannot be measured
            }
            static const int sides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
            for (const auto& side : sides) {
                const int i = side[0], j = side[1];
                if (w[i] == w[j]) {
                    continue;
                }
                // The longer of the edge's lengths in the two game frames, so an edge that really
                // grows or shrinks between them is not taken for a stretched one.
                const float rest = std::max(distance3(pp[i], pp[j]), distance3(pc[i], pc[j]));
                edges.push_back(Edge{w[i], w[j], rest, pco[i], pco[j], pe[i], pe[j]});
            }
        }
    }
    uint32_t count = 0;
    // Switching a world moves its end of its other edges too, which may stretch them in turn,
    // hence the repeated passes. Flags are only ever set, so the loop settles; it stops at a pass
    // without change or after eight.
    for (int iteration = 0; iteration < 8; iteration++) {
        bool changed = false;
        for (const Edge& e : edges) {
            if (s.guardElementWise[e.a] && s.guardElementWise[e.b]) {
                continue;
            }
            const bool aFlagged = s.guardElementWise[e.a] != 0;
            const Float3 a = aFlagged ? e.elementA : e.coherentA;
            const Float3 b = s.guardElementWise[e.b] ? e.elementB : e.coherentB;
            const float r = std::max(e.rest, 0.001f);
            const float c = distance3(a, b);
            // Both limits must be passed. At rest 10 a length of 13 counts (over 12.5 and 3
            // longer); at rest 2 a length of 2.6 does not (only 0.6 longer), nor does 120 at rest
            // 100 (under 125).
            if (c > 1.25f * r && c - r > 1.0f) {
                if (!aFlagged && differs[e.a]) {
                    s.guardElementWise[e.a] = 1;
                    count++;
                    changed = true;
                }
                if (differs[e.b] && !s.guardElementWise[e.b]) {
                    s.guardElementWise[e.b] = 1;
                    count++;
                    changed = true;
                }
            }
        }
        if (!changed) {
            break;
        }
    }
    return count;
}

} // namespace

TranslationCoherenceCounters apply_translation_coherence(WorldLerpWorkload& w, const WorldPairTable& t,
                                                         const DrawData* previousFrame, float wp, float wc,
                                                         const WorldLerpContext& context) {
    // Returned with zero counts when the pass does not run.
    TranslationCoherenceCounters counters;
    const WorldLerpSwitches& sw = context.switches != nullptr ? *context.switches : worldLerpSwitches();
    WorldLerpAudit* audit = context.audit != nullptr && context.audit->open() ? context.audit : nullptr;
    const bool coherence = sw.translationCoherence && !context.endpointCurrent;
    const bool closure = sw.closureGuard && !context.endpointCurrent;
    // An open audit alone keeps the pass going: with both guards off no world is given a new
    // matrix, but the rows are still written.
    if ((audit == nullptr && !coherence && !closure) || sw.selectiveElementwise || sw.multiOnlyElementwise) {
        return counters;
    }
    const DrawData& d = *w.data;
    WorldLerpArrays& out = *w.arrays;
    const size_t n = d.worldTransforms.size();
    if (out.interpolatedWorldTransforms.size() != n || out.previousInterpolatedWorldTransforms.size() != n ||
        out.interpolatedWorldInverses.size() != n || t.pairs == nullptr || t.pairs->size() < n) {
        return counters;
    }
    const auto started = std::chrono::steady_clock::now();
    const bool shadow = audit != nullptr && sw.shadow;
    WorldLerpArrays kept;
    // Taken before the first write, so that a shadow run can audit the guarded matrices and then
    // put the old ones back.
    if (shadow) {
        kept = out;
    }
    const bool gate = coherence && sw.gateSpeedOnly;
    const DrawData* previous = previousFrameOf(t, previousFrame);
    Closure s;
    s.n = n;
    s.pairs = t.pairs;
    s.coherenceActive = coherence;
    s.current.assign(d.worldTransforms.begin(), d.worldTransforms.end());
    s.previous = s.current;
    s.pairLerp = s.current;
    s.elementWise = s.current;
    s.mapped.assign(n, 0);
    s.translating.assign(n, 0);
    s.gated.assign(n, 0);
    for (size_t k = 0; k < n; k++) {
        if (!pairMatched(t, previous, k)) {
            continue;
        }
        const TransformPairState& pair = (*t.pairs)[k];
        s.previous[k] = previous->worldTransforms[pair.previousIndex];
        interpolate_transform_pair(pair, s.pairLerp[k], wc, s.previous[k], s.current[k], 1);
        s.mapped[k] = 1;
        s.translating[k] = pair.lerpTranslation != 0;
        // Held by the direction test alone. A step of (-10, 0, 0) after (10, 0, 0) has a speed
        // ratio of 1, hence steady, but the reversal fails the direction test. Marking it as
        // translating before the propagation lets it also force the held worlds it shares faces
        // with.
        if (gate && pair.lerpTranslation == 0 && pair.translationSteady == 1) {
            s.translating[k] = 1;
            s.gated[k] = 1;
            counters.gateReleased++;
            TransformPairState copy = pair;
            copy.lerpTranslation = 1;
            interpolate_transform_pair(copy, s.pairLerp[k], wc, s.previous[k], s.current[k], 1);
        }
    }
    if (coherence) {
        counters.coherenceForced = propagate_flag_through_face_groups(d, s);
    }
    if (gate && n > 0) {
        // Gated worlds count as translating, so the propagation did not force them; they are added
        // afterwards, because it clears the list first. They are not part of `coherenceForced`.
        s.forced.resize(n, 0);
        for (size_t k = 0; k < n; k++) {
            s.forced[k] |= s.gated[k];
        }
    }
    s.coherent = s.pairLerp;
    for (size_t k = 0; k < n; k++) {
        if (s.mapped[k]) {
            s.coherent[k] = s.forClosure(k, wc);
            s.elementWise[k] = lerpMatrix(s.previous[k], s.current[k], wc);
        }
    }
    if (closure) {
        counters.guardElementwise = flag_stretched_world_edges(d, s);
    }
    for (size_t k = 0; k < n; k++) {
        if (!s.mapped[k]) {
            continue;
        }
        const bool f = Closure::flag(s.forced, k), g = Closure::flag(s.guardElementWise, k);
        int choice = 0; // 0 keep, 1 coherent, 2 element-wise
        if (s.heldIsolated(k)) {
            counters.heldIsolated++;
            choice = g ? 2 : 1;
        } else {
            if (!s.translating[k] && !f) {
                counters.heldToCurrent++;
            }
            // The guard outranks the forced translation, and a world with neither keeps the matrix
            // already in the arrays.
            choice = g ? 2 : f ? 1 : 0;
        }
        if (choice == 1) {
            out.interpolatedWorldTransforms[k] = s.coherent[k];
            // The same choice is made at both weights, so the two matrices of a world describe one
            // motion.
            out.previousInterpolatedWorldTransforms[k] = s.forClosure(k, wp);
        } else if (choice == 2) {
            out.interpolatedWorldTransforms[k] = s.elementWise[k];
            out.previousInterpolatedWorldTransforms[k] = lerpMatrix(s.previous[k], s.current[k], wp);
        }
        // The inverse belongs to the matrix at `wc`, so it is found again only where that matrix
        // was replaced.
        if (choice != 0) {
            out.interpolatedWorldInverses[k] = invert_matrix(out.interpolatedWorldTransforms[k]);
        }
    }
    if (audit != nullptr) {
        WorldLerpAuditFrame frame;
        frame.coherenceForced = counters.coherenceForced;
        frame.gateReleased = counters.gateReleased;
        frame.heldIsolated = counters.heldIsolated;
        frame.heldToCurrent = counters.heldToCurrent;
        frame.guardElementwise = counters.guardElementwise;
        // Read before the audit rows are written, so their cost is not in the figure.
        frame.guardMicros = uint32_t(
            std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started)
                .count());
        frame.worldState.assign(n, 0);
        for (size_t k = 0; k < n; k++) {
            if (!s.mapped[k]) {
                continue;
            }
            const bool f = Closure::flag(s.forced, k), g = Closure::flag(s.guardElementWise, k);
            uint8_t state = kStateMapped;
            state |= s.translating[k] || f ? kStateTranslating : 0;
            state |= f ? kStateForced | kStateTranslating : 0;
            state |= g ? kStateGuardElementwise : 0;
            state |= s.heldIsolated(k) ? kStateHeldIsolated : 0;
            frame.worldState[k] = state;
            // The row is given the pair as it was blended, with the forced translation switched
            // on.
            TransformPairState copy = (*t.pairs)[k];
            if (f) {
                copy.lerpTranslation = 1;
            }
            const uint32_t group = k < d.transformGroupIndices.size() ? d.transformGroupIndices[k] : 0;
            audit_world_row(*audit, frame, w.workloadId, uint32_t(k), copy.previousIndex, group, wp, wc,
                            s.previous[k], s.current[k], copy, out.interpolatedWorldTransforms[k], g);
        }
        if (audit_vertices_and_faces(*audit, frame, w.workloadId, wc, w) > 0) {
            write_world_dump(*audit, frame, w.workloadId, wc, w);
        }
        audit_frame_line(*audit, frame, w.workloadId, wp, wc, 1);
        // Comes last because the audit calls above read the guarded matrices through `w`. The
        // three lists restored are those this function writes; the counters still tell what the
        // guards would have changed.
        if (shadow) {
            out.interpolatedWorldTransforms = kept.interpolatedWorldTransforms;
            out.previousInterpolatedWorldTransforms = kept.previousInterpolatedWorldTransforms;
            out.interpolatedWorldInverses = kept.interpolatedWorldInverses;
        }
    }
    return counters;
}

} // namespace RO64
