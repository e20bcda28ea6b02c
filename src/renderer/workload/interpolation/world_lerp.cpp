/*
 * Turns a frame's world matrices and their matching into interpolated matrices, inverses and
 * normal matrices. `build_world_lerp_pairs` fills the arrays, in lanes where a run of worlds
 * allows it and one by one elsewhere, and then lets the guards change them.
 * `interpolate_display_transforms` runs afterwards and reads those arrays to make what a display
 * frame draws with. The sizes of the arrays carry state between the two: the interpolated ones are
 * empty when the pass had no pairs, and the readers compare sizes before relying on them. The
 * small matrix and union-find helpers are shared with the guards.
 */
#include "renderer/workload/interpolation/world_lerp.h"

#include <algorithm>
#include <cmath>

#include "renderer/display_list/float_lanes.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/workload/interpolation/local_pair_snapshot.h"
#include "renderer/workload/interpolation/rod_classify_audit.h"
#include "renderer/workload/interpolation/world_blend_lanes.h"

namespace RO64 {

// The tests run in the order the reads need them: the previous frame and the table first, then k,
// then the record. The partner index is checked too, so index 10 into a previous frame of 10
// worlds counts as unmatched.
bool pairMatched(const WorldPairTable& table, const DrawData* previous, size_t k) {
    const DrawData* p = previousFrameOf(table, previous);
    if (p == nullptr || table.pairs == nullptr || k >= table.pairs->size()) {
        return false;
    }
    const WorldPair& pair = (*table.pairs)[k];
    return pair.paired == 1 && pair.previousIndex < p->worldTransforms.size();
}

Matrix4 invert_matrix(const Matrix4& m) {
    return inverse(m);
}

// Expands along the upper two rows: s0 to s5 are their 2x2 minors, c0 to c5 those of the lower
// two, and each product joins minors of complementary columns. For a diagonal of 2, 3, 4, 5 just
// s0 = 6 and c5 = 20 are non-zero, which gives 120.
float determinant4(const Matrix4& m) {
    const auto& a = m.m;
    const float s0 = a[0][0] * a[1][1] - a[1][0] * a[0][1];
    const float s1 = a[0][0] * a[1][2] - a[1][0] * a[0][2];
    const float s2 = a[0][0] * a[1][3] - a[1][0] * a[0][3];
    const float s3 = a[0][1] * a[1][2] - a[1][1] * a[0][2];
    const float s4 = a[0][1] * a[1][3] - a[1][1] * a[0][3];
    const float s5 = a[0][2] * a[1][3] - a[1][2] * a[0][3];
    const float c5 = a[2][2] * a[3][3] - a[3][2] * a[2][3];
    const float c4 = a[2][1] * a[3][3] - a[3][1] * a[2][3];
    const float c3 = a[2][1] * a[3][2] - a[3][1] * a[2][2];
    const float c2 = a[2][0] * a[3][3] - a[3][0] * a[2][3];
    const float c1 = a[2][0] * a[3][2] - a[3][0] * a[2][2];
    const float c0 = a[2][0] * a[3][1] - a[3][0] * a[2][1];
    return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
}

Float3 originOf(const Matrix4& m) {
    return Float3{m.m[3][0], m.m[3][1], m.m[3][2]};
}

Float3 affinePoint(const Float3& p, const Matrix4& m) {
    const Float4 r = transformPoint(Float4{p.x, p.y, p.z, 1.0f}, m);
    return Float3{r.x, r.y, r.z};
}

float distance3(const Float3& a, const Float3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// A root is its own parent, so `parent` has to start with each index holding itself. Each step
// points x at its grandparent and moves there: in the chain 3, 2, 1, 0 a search from 3 links 3 to
// 1 and ends at 0.
uint32_t find_set(std::vector<uint32_t>& parent, uint32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// Linking roots instead of a and b keeps the other members of both sets together. The root of a
// stays the root, so the order of the arguments decides which index stands for the set.
void unite_sets(std::vector<uint32_t>& parent, uint32_t a, uint32_t b) {
    const uint32_t ra = find_set(parent, a), rb = find_set(parent, b);
    if (ra != rb) {
        parent[rb] = ra;
    }
}

void build_world_lerp_pairs(const WorldLerpPass& pass, const WorldLerpContext& context) {
    WorldLerpWorkload w = pass.workload;
    if (w.data == nullptr || w.arrays == nullptr) {
        return;
    }
    const DrawData& data = *w.data;
    WorldLerpArrays& out = *w.arrays;
    const size_t n = data.worldTransforms.size();
    const bool hasPairs = pass.previousValid && pass.table.valid && pass.table.pairs != nullptr;
    // Every entry is written below, so the arrays are only sized: no clearing pass, no growth checks.
    out.worldTransformPairs.resize(2 * n);
    out.interpolatedWorldInverses.resize(n);
    // Left empty without pairs, which tells the readers further down that there is nothing
    // interpolated to use.
    out.interpolatedWorldTransforms.resize(hasPairs ? n : 0);
    out.previousInterpolatedWorldTransforms.resize(hasPairs ? n : 0);
    // The attempt is opened and its input recorded before any world is interpolated, and closed
    // after the guards have run.
    const bool capture = context.snapshot != nullptr && begin_snapshot_attempt(*context.snapshot);
    if (capture) {
        record_workload_for_snapshot(*context.snapshot, pass);
    }
    // This can be null even with pairs, when the table's slot is out of range. No world is then
    // matched, and the interpolated arrays are filled with the current matrices.
    const DrawData* previous = hasPairs ? previousFrameOf(pass.table, pass.previous) : nullptr;
    const auto matched = [&](size_t k) { return hasPairs && pairMatched(pass.table, previous, k); };
    // A display frame after the first between the same game frames finds the pairs written: at 10k worlds
    // rewriting them moved a fifth of the frame's memory traffic.
    const WorldTransformPairsSource source{w.workloadId,     pass.previousWorkloadId, w.data, pass.previous,
                                           pass.table.pairs, pass.table.previousSlot, n,      hasPairs};
    // An unknown source forces a rewrite, since nothing then tells its frames apart. Where the
    // source is equal, its count is too, so the resize above has left the stored pairs in place.
    const bool writePairs = !source.known() || !(out.pairsSource == source);
    out.pairsSource = source;
    const auto one = [&](size_t k) {
        const Matrix4& c = data.worldTransforms[k];
        if (matched(k)) {
            const WorldPair& pair = (*pass.table.pairs)[k];
            const Matrix4& r = previous->worldTransforms[pair.previousIndex];
            if (writePairs) {
                out.worldTransformPairs[2 * k] = r;
                out.worldTransformPairs[2 * k + 1] = c;
            }
            Matrix4& a = out.interpolatedWorldTransforms[k];
            interpolate_world_pair(pair, out.previousInterpolatedWorldTransforms[k], pass.wp, r, c, 1);
            interpolate_world_pair(pair, a, pass.wc, r, c, 1);
            // Inverts the matrix just made at `wc`, so this line must follow the interpolation
            // into `a`.
            out.interpolatedWorldInverses[k] = invert_matrix(a);
        } else {
            if (writePairs) {
                out.worldTransformPairs[2 * k] = c;
                out.worldTransformPairs[2 * k + 1] = c;
            }
            out.interpolatedWorldInverses[k] = invert_matrix(c);
            // Without pairs these two arrays have no entries, so writing to them would run past
            // their end.
            if (hasPairs) {
                out.interpolatedWorldTransforms[k] = c;
                out.previousInterpolatedWorldTransforms[k] = c;
            }
        }
    };
    // Runs of eight (where the processor has AVX) or four matched worlds that blend their decompositions go
    // through the lanes, which give what `one` gives each of them; the rest one by one.
    const auto blendsTogether = [&](size_t first, size_t count, const WorldPair** lanes) {
        // `lanes` is filled along the way, so its contents count only when the answer is true.
        // After a failed try with eight, the try with four starts again from the first.
        for (size_t i = 0; i < count; i++) {
            lanes[i] = &(*pass.table.pairs)[first + i];
            if (!matched(first + i) || !blends_decompositions(*lanes[i])) {
                return false;
            }
        }
        return true;
    };
    // Call it after `blendsTogether` has said yes: that fills `lanes` and ensures `previous` is
    // not null. The pairs are written here because the lane functions write just the three
    // interpolated arrays.
    const auto outputsOf = [&](size_t first, size_t count, const WorldPair* const* lanes,
                               WorldBlendOutput* outputs) {
        for (size_t i = 0; i < count; i++) {
            if (writePairs) {
                out.worldTransformPairs[2 * (first + i)] = previous->worldTransforms[lanes[i]->previousIndex];
                out.worldTransformPairs[2 * (first + i) + 1] = data.worldTransforms[first + i];
            }
            outputs[i] = {&out.previousInterpolatedWorldTransforms[first + i],
                          &out.interpolatedWorldTransforms[first + i],
                          &out.interpolatedWorldInverses[first + i]};
        }
    };
    const bool wide = wide_lanes_available();
    size_t k = 0;
    // With AVX and 14 worlds that all blend, worlds 0 to 7 go as eight, 8 to 11 as four, and 12
    // and 13 are left to the loop below. If world 5 alone can't blend, 0 to 3 go as four, 4 to 7
    // one by one, and eight are tried again from 8.
    while (hasPairs && k + 4 <= n) {
        const WorldPair* lanes[8];
        WorldBlendOutput outputs[8];
        if (wide && k + 8 <= n && blendsTogether(k, 8, lanes)) {
            outputsOf(k, 8, lanes, outputs);
            blend_eight_worlds(lanes, pass.wp, pass.wc, outputs);
            k += 8;
        } else if (blendsTogether(k, 4, lanes)) {
            outputsOf(k, 4, lanes, outputs);
            blend_four_worlds(lanes, pass.wp, pass.wc, outputs);
            k += 4;
        } else {
            for (size_t i = 0; i < 4; i++) {
                one(k + i);
            }
            k += 4;
        }
    }
    // Takes the last worlds short of a group of four, and all of them when there are no pairs.
    for (; k < n; k++) {
        one(k);
    }
    // The guards start once every world is written, because they compare worlds with one another.
    // The audit follows them and so sees their result.
    if (hasPairs) {
        apply_translation_coherence(w, pass.table, previous, pass.wp, pass.wc, context);
        apply_segment_coherence(w, pass.table, previous, pass.wp, pass.wc, context);
        apply_joint_coherence(w, pass.table, previous, pass.wp, pass.wc, context);
        apply_spike_guard(w, pass.table, previous, pass.wp, pass.wc, context);
        if (context.rodAudit != nullptr) {
            audit_rod_classify(*context.rodAudit, w, pass.table, previous, pass.wc);
        }
    }
    if (capture) {
        finish_snapshot_attempt(*context.snapshot);
    }
}

void world_normal_transforms(const WorldLerpArrays& arrays, const std::vector<Matrix4>& worlds,
                             std::vector<Matrix4>& normals) {
    // With pairs, the frame's worlds are the pass's interpolated ones, whose inverses every guard keeps in
    // step; without, the frame may have interpolated its worlds itself.
    const std::vector<Matrix4>& inverted = arrays.interpolatedWorldInverses;
    const size_t n = worlds.size();
    normals.resize(n);
    // The inverses alone don't suffice: they exist without pairs too, when `worlds` may hold other
    // matrices. The interpolated array is empty then, its size differs, and each world is inverted
    // afresh.
    const bool reuse = inverted.size() == n && arrays.interpolatedWorldTransforms.size() == n;
    if (!reuse) {
        for (size_t w = 0; w < n; w++) {
            normals[w] = inverseTranspose(worlds[w]);
        }
        return;
    }
    for (size_t w = 0; w < n; w++) {
        // The transpose: the inverse's rows gathered as lanes are its columns.
        const auto& rows = inverted[w].m;
        // `columns.x` holds the first entry of each row, which makes it the first row of the
        // transpose.
        const Float4Lanes columns = gather_lanes(rows[0], rows[1], rows[2], rows[3]);
        float* out = &normals[w].m[0][0];
        _mm_storeu_ps(out, columns.x);
        _mm_storeu_ps(out + 4, columns.y);
        _mm_storeu_ps(out + 8, columns.z);
        _mm_storeu_ps(out + 12, columns.w);
    }
}

bool interpolate_display_transforms(const DrawData& current, const DrawData& previous,
                                    const WorkloadPairTables& pairs, const WorldLerpArrays& arrays,
                                    float weight, float previousWeight, FrameTransforms& out,
                                    std::vector<Matrix4>& normals, FrameTransforms& before) {
    const size_t worlds = current.worldTransforms.size();
    const size_t projections = current.viewProjectionMatrices.size();
    // Both weights must lie below 1 and all three arrays must match the world count; one miss
    // sends the whole frame through the separate calls.
    const bool together = weight < 1.0f && previousWeight < 1.0f &&
                          arrays.interpolatedWorldTransforms.size() == worlds &&
                          arrays.previousInterpolatedWorldTransforms.size() == worlds &&
                          arrays.interpolatedWorldInverses.size() == worlds;
    if (!together) {
        const bool moves =
            interpolateTransforms(current, previous, pairs, weight, out, &arrays.interpolatedWorldTransforms);
        // Reads `out.worlds`, so it must come after the call that fills them.
        world_normal_transforms(arrays, out.worlds, normals);
        interpolateTransforms(current, previous, pairs, previousWeight, before,
                              &arrays.previousInterpolatedWorldTransforms);
        return moves;
    }
    // A world moves when its pair matched a matrix of the previous frame, as `interpolateTransforms` reads
    // it; then both frames take the pass's matrices at their weights, else the current one. The normals
    // are the transposes of the pass's inverses whichever it is (as `world_normal_transforms` gives them).
    out.worlds.resize(worlds);
    before.worlds.resize(worlds);
    // One list of flags serves both kinds, worlds first: with 100 worlds and 2 projections, the
    // projections' flags are entries 100 and 101.
    out.moves.resize(worlds + projections);
    before.moves.resize(worlds + projections);
    normals.resize(worlds);
    // There may be fewer states than worlds; a world beyond them has no state and keeps its
    // current matrix.
    const size_t states = std::min(worlds, pairs.worldStates.size());
    const size_t previousWorlds = previous.worldTransforms.size();
    bool any = false;
    // All three matrices of a world are loaded before any is stored: the arrays are alike in size, so
    // their entries share the low address bits, and a load after a store to such an address waits on it.
    const auto rows = [](const Matrix4& m, FloatLanes* r) {
        for (int i = 0; i < 4; i++) {
            r[i] = _mm_loadu_ps(m.m[i]);
        }
    };
    const auto store = [](const FloatLanes* r, Matrix4& m) {
        for (int i = 0; i < 4; i++) {
            _mm_storeu_ps(m.m[i], r[i]);
        }
    };
    for (size_t a = 0; a < worlds; a++) {
        const TransformPairState* s = a < states ? &pairs.worldStates[a] : nullptr;
        const bool moves = s != nullptr && s->paired && s->previousIndex < previousWorlds;
        FloatLanes now[4], then[4], inverse[4];
        rows(moves ? arrays.interpolatedWorldTransforms[a] : current.worldTransforms[a], now);
        rows(moves ? arrays.previousInterpolatedWorldTransforms[a] : current.worldTransforms[a], then);
        rows(arrays.interpolatedWorldInverses[a], inverse);
        // Transposes in the registers, after the load and before the store, so the pass's own
        // inverses stay as they are.
        _MM_TRANSPOSE4_PS(inverse[0], inverse[1], inverse[2], inverse[3]);
        store(now, out.worlds[a]);
        store(then, before.worlds[a]);
        store(inverse, normals[a]);
        out.moves[a] = before.moves[a] = moves ? 1 : 0;
        any = any || moves;
    }
    // The current projections are copied in first, as the starting values handed on for
    // interpolation. The flags behind the worlds are cleared because `resize` keeps old values in
    // a reused buffer.
    const auto cameras = [&](FrameTransforms& frame, float at) {
        frame.viewProjections.assign(current.viewProjectionMatrices.begin(),
                                     current.viewProjectionMatrices.end());
        std::fill(frame.moves.begin() + ptrdiff_t(worlds), frame.moves.end(), 0u);
        return interpolate_projections(current, previous, pairs, at, frame.viewProjections,
                                       frame.moves.data() + worlds);
    };
    // Both frames' cameras are made before the return, so a moving world can't skip either by
    // short-circuit. The answer speaks for `out` alone; the result for `before` is dropped.
    const bool camerasMove = cameras(out, weight);
    cameras(before, previousWeight);
    return camerasMove || any;
}

} // namespace RO64
