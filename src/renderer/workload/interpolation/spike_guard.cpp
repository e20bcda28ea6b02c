// The spike guard, the last world-lerp guard: a face whose interpolated edges come out far longer than
// in the current frame shows as a polygon across the screen for one frame. Worlds joined by faces or
// moving rigidly together form bodies; a body with a spiking face falls back to element-wise blending,
// or to its current matrices when that still spikes or the fallback is switched off.
#include <cmath>

#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/origin_grid.h"
#include "renderer/workload/interpolation/world_lerp.h"

namespace RO64 {

namespace {

// Reads the vertex and world numbers of the face that starts at index t, and fails at the first
// one outside its list. The face loops call it first because faceSpikes and the set functions
// receive these numbers as plain indices.
bool checkedTriangle(const DrawData& d, size_t t, size_t n, uint32_t v[3], uint32_t w[3]) {
    const size_t vertices = uint32_t(d.transformIndices.size());
    for (int c = 0; c < 3; c++) {
        v[c] = d.faceIndices[t + c];
        if (v[c] >= vertices) {
            return false;
        }
        w[c] = d.transformIndices[v[c]];
        if (w[c] >= n) {
            return false;
        }
    }
    return true;
}

// Both tests must hold. An edge going from 1 to 4 quadruples but grows by only 3, and one going
// from 10 to 19 is not doubled, so neither spikes; 10 to 21 does. With the 0.001 floor, an edge of
// length zero spikes once it exceeds about 4 units.
bool edgeSpikes(float interpolated, float current) {
    const float c = std::max(current, 0.001f);
    return interpolated > 2.0f * c && interpolated - c > 4.0f;
}

// Whether a face spikes with `matrices` as the interpolated worlds.
bool faceSpikes(const DrawData& d, const uint32_t v[3], const uint32_t w[3],
                const std::vector<Matrix4>& matrices, float wc) {
    const bool deltas = d.positionDeltas.size() >= d.transformIndices.size();
    Float3 current[3], moved[3];
    for (int c = 0; c < 3; c++) {
        const Float3& l = d.positions[v[c]];
        const Float3 delta = deltas ? d.positionDeltas[v[c]] : Float3{};
        // The share of the vertex delta not yet reached. At wc 0.25 three quarters are taken back,
        // which puts the local vertex a quarter of the way from its previous place to its current
        // one.
        const float back = 1.0f - wc;
        current[c] = affinePoint(l, d.worldTransforms[w[c]]);
        moved[c] = affinePoint(Float3{l.x - back * delta.x, l.y - back * delta.y, l.z - back * delta.z},
                               matrices[w[c]]);
    }
    static const int sides[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& s : sides) {
        if (edgeSpikes(distance3(moved[s[0]], moved[s[1]]), distance3(current[s[0]], current[s[1]]))) {
            return true;
        }
    }
    return false;
}

} // namespace

// Adds unions to the sets already in parent and keeps those it finds, so callers can join worlds
// by faces first. parent must hold valid sets on entry, at the least each world as its own root.
// The audit calls this as well, so both use one rule for attachment.
void group_rigid_attachments(const WorldLerpWorkload& w, const WorldPairTable& t,
                             const DrawData* previousFrame, std::vector<uint32_t>& parent) {
    const DrawData& d = *w.data;
    const size_t n = std::min(d.worldTransforms.size(), parent.size());
    const DrawData* previous = previousFrameOf(t, previousFrame);
    std::vector<uint8_t> valid(n, 0);
    std::vector<Matrix4> inverseC(n), inverseR(n);
    for (size_t j = 0; j < n; j++) {
        if (!pairMatched(t, previous, j)) {
            continue;
        }
        const Matrix4& c = d.worldTransforms[j];
        const Matrix4& r = previous->worldTransforms[(*t.pairs)[j].previousIndex];
        // Positions relative to a world need its inverse in both frames, so a world with a nearly
        // singular matrix is left unattached.
        if (std::fabs(determinant4(c)) > 1e-9f && std::fabs(determinant4(r)) > 1e-9f) {
            inverseC[j] = invert_matrix(c);
            inverseR[j] = invert_matrix(r);
            valid[j] = 1;
        }
    }
    std::vector<Float3> origins(n);
    for (size_t j = 0; j < n; j++) {
        origins[j] = originOf(d.worldTransforms[j]);
    }
    // The grid narrows the candidates; the distance test on the current origins below still
    // decides.
    OriginGrid grid(origins, 25.0f);
    for (size_t j = 0; j < n; j++) {
        if (!valid[j]) {
            continue;
        }
        const Float3 tc = origins[j];
        const Float3 tp = originOf(previous->worldTransforms[(*t.pairs)[j].previousIndex]);
        for (const uint32_t k : grid.near(uint32_t(j), false)) {
            if (k == j || !valid[k] || distance3(tc, origins[k]) > 25.0f) {
                continue;
            }
            // Compares where the origin of j lies as seen from k in both frames. If k swings round
            // and carries j along, the two local points agree and the worlds join, however far
            // both moved. Only the origin counts, so a world turning about its own origin stays
            // attached.
            if (distance3(affinePoint(tc, inverseC[k]), affinePoint(tp, inverseR[k])) < 0.5f) {
                unite_sets(parent, uint32_t(j), uint32_t(k));
            }
        }
    }
}

// Returns how many worlds were rewritten; with 0 the output arrays are untouched. It forms the
// bodies, marks those with a spiking face, tries the element-wise blend on a copy, and writes only
// after that. The choice is made per body because changing one world alone would pull it away from
// the neighbours it shares faces with.
uint32_t apply_spike_guard(WorldLerpWorkload& w, const WorldPairTable& t, const DrawData* previousFrame,
                           float wp, float wc, const WorldLerpContext& context) {
    const WorldLerpSwitches& sw = context.switches != nullptr ? *context.switches : worldLerpSwitches();
    if (wc >= 1.0f || !sw.spikeGuard || context.endpointCurrent) {
        return 0;
    }
    const DrawData& d = *w.data;
    WorldLerpArrays& out = *w.arrays;
    const size_t n = d.worldTransforms.size();
    // These checks let the loops below index every array by world number.
    if (n < 1 || out.interpolatedWorldTransforms.size() != n ||
        out.previousInterpolatedWorldTransforms.size() != n || out.interpolatedWorldInverses.size() != n ||
        t.pairs == nullptr || t.pairs->size() < n || d.positions.size() < d.transformIndices.size()) {
        return 0;
    }
    const DrawData* previous = previousFrameOf(t, previousFrame);
    std::vector<uint32_t> parent(n);
    for (uint32_t k = 0; k < n; k++) {
        parent[k] = k;
    }
    for (size_t f = 0; f + 3 <= d.faceIndices.size(); f += 3) {
        uint32_t v[3], wd[3];
        // Faces join worlds whether matched or not. An unmatched world can therefore belong to a
        // spiking body, but its own matrix is not replaced.
        if (checkedTriangle(d, f, n, v, wd)) {
            unite_sets(parent, wd[0], wd[1]);
            unite_sets(parent, wd[1], wd[2]);
        }
    }
    group_rigid_attachments(w, t, previous, parent);
    std::vector<uint8_t> matched(n, 0), spiked(n, 0), failed(n, 0);
    for (size_t k = 0; k < n; k++) {
        matched[k] = pairMatched(t, previous, k);
    }
    bool anySpiked = false;
    for (size_t f = 0; f + 3 <= d.faceIndices.size(); f += 3) {
        uint32_t v[3], wd[3];
        // With no matched corner the guard could change nothing about the face, so it is not
        // tested.
        if (!checkedTriangle(d, f, n, v, wd) || !(matched[wd[0]] || matched[wd[1]] || matched[wd[2]])) {
            continue;
        }
        // The marks are stored per root. That works because no sets are united after this point,
        // so a body's root stays the same through the remaining loops.
        const uint32_t root = find_set(parent, wd[0]);
        if (!spiked[root] && faceSpikes(d, v, wd, out.interpolatedWorldTransforms, wc)) {
            spiked[root] = 1;
            anySpiked = true;
        }
    }
    if (!anySpiked) {
        return 0;
    }
    std::vector<Matrix4> elementWise;
    if (sw.spikeElementwise) {
        // A copy keeps the output intact while the blend is tested. It also supplies the existing
        // matrices for unmatched worlds, so the second test sees each face as it would be drawn.
        elementWise = out.interpolatedWorldTransforms;
        for (size_t k = 0; k < n; k++) {
            if (spiked[find_set(parent, uint32_t(k))] && matched[k]) {
                elementWise[k] = lerpMatrix(previous->worldTransforms[(*t.pairs)[k].previousIndex],
                                            d.worldTransforms[k], wc);
            }
        }
        for (size_t f = 0; f + 3 <= d.faceIndices.size(); f += 3) {
            uint32_t v[3], wd[3];
            if (!checkedTriangle(d, f, n, v, wd) || !(matched[wd[0]] || matched[wd[1]] || matched[wd[2]])) {
                continue;
            }
            const uint32_t root = find_set(parent, wd[0]);
            // One face that still spikes fails the whole body, so its matched worlds all fall back
            // together.
            if (spiked[root] && !failed[root] && faceSpikes(d, v, wd, elementWise, wc)) {
                failed[root] = 1;
            }
        }
    }
    uint32_t count = 0;
    for (size_t k = 0; k < n; k++) {
        const uint32_t root = find_set(parent, uint32_t(k));
        if (!matched[k] || !spiked[root]) {
            continue;
        }
        if (sw.spikeElementwise && !failed[root]) {
            out.interpolatedWorldTransforms[k] = elementWise[k];
            // The matrices for weight wp must switch to the same blend as those for wc, and the
            // inverse is recomputed to fit the new matrix.
            out.previousInterpolatedWorldTransforms[k] =
                lerpMatrix(previous->worldTransforms[(*t.pairs)[k].previousIndex], d.worldTransforms[k], wp);
            out.interpolatedWorldInverses[k] = invert_matrix(elementWise[k]);
        } else {
            // Both weights get the current matrix, so the matched worlds of this body do not move
            // between them.
            out.interpolatedWorldTransforms[k] = d.worldTransforms[k];
            out.previousInterpolatedWorldTransforms[k] = d.worldTransforms[k];
            out.interpolatedWorldInverses[k] = invert_matrix(d.worldTransforms[k]);
        }
        count++;
    }
    return count;
}

} // namespace RO64
