/*
 * Blends several matched worlds in step, one per vector lane. The older and newer decompositions
 * are gathered so that a register holds one component of each world, blended part by part,
 * composed into matrices and scattered to the worlds' outputs. One template serves both widths,
 * and the two functions at the end choose its lane type. Choices that differ between worlds become
 * masks, since all lanes run the same instructions.
 */
#include "renderer/workload/interpolation/world_blend_lanes.h"

#include "renderer/display_list/float_lanes_wide.h"
#include "renderer/display_list/matrix_kernels.h"

namespace RO64 {

namespace {

// The lanes' own values and flags, one per world.
template <class L> [[gnu::always_inline]] inline typename L::F valuesOf(const float v[]) {
    typename L::F f{};
    for (int lane = 0; lane < L::kWidth; lane++) {
        f[lane] = v[lane];
    }
    return f;
}
// The integers go in as given, so a caller passes 0 for false and -1, all bits set, for true.
template <class L> [[gnu::always_inline]] inline typename L::M maskOf(const int32_t v[]) {
    typename L::M m{};
    for (int lane = 0; lane < L::kWidth; lane++) {
        m[lane] = v[lane];
    }
    return m;
}

// The entries of a matrix in lanes, written out as one matrix per lane.
template <class L>
[[gnu::always_inline]] inline void scatterMatrix(const typename L::F* m, Matrix4* const out[]) {
    // `m` holds the sixteen entries row by row, so row 2 starts at m[8]. No pointer in `out` may
    // be null.
    for (int row = 0; row < 4; row++) {
        float* rows[L::kWidth];
        for (int lane = 0; lane < L::kWidth; lane++) {
            rows[lane] = out[lane]->m[row];
        }
        L::scatter(m + 4 * row, rows);
    }
}

// One part of the older and the newer decompositions.
template <class L> struct Ends { typename L::F from[4], to[4]; };

template <class L, Float4 DecomposedTransform::*Part>
[[gnu::always_inline]] inline Ends<L> endsOf(const DecomposedTransform* const older[],
                                             const DecomposedTransform* const newer[]) {
    const float* from[L::kWidth];
    const float* to[L::kWidth];
    for (int lane = 0; lane < L::kWidth; lane++) {
        // The gather starts at the part's x and fills four components, also for scale, skew and
        // translation, of which three are blended later.
        from[lane] = &(older[lane]->*Part).x;
        to[lane] = &(newer[lane]->*Part).x;
    }
    Ends<L> ends;
    L::gather(from, ends.from);
    L::gather(to, ends.to);
    return ends;
}

template <class L>
[[gnu::always_inline]] inline typename L::M flagLanes(const WorldPair* const pairs[],
                                                      uint8_t WorldPair::*flag) {
    int32_t v[L::kWidth];
    for (int lane = 0; lane < L::kWidth; lane++) {
        // Any non-zero flag compares to 1 and negates to -1, which has all 32 bits set; zero stays
        // 0.
        v[lane] = -int32_t(pairs[lane]->*flag != 0);
    }
    return maskOf<L>(v);
}

// a + (b - a) * t per component where `blend`, else b; `count` components.
template <class L>
[[gnu::always_inline]] inline void lerpLanes(const Ends<L>& ends, typename L::F t, typename L::M blend,
                                             int count, typename L::F* out) {
    for (int i = 0; i < count; i++) {
        // Both sides are worked out for all lanes and the mask chooses: from 2 to 6 at t = 0.25, a
        // blending lane gets 3 and another gets 6. The latter is `to` itself, without the rounding
        // of the sum.
        out[i] = pick(blend, ends.from[i] + (ends.to[i] - ends.from[i]) * t, ends.to[i]);
    }
}

// The blend of `L::kWidth` worlds, one per lane.
template <class L>
[[gnu::always_inline]] inline void blendWorlds(const WorldPair* const pairs[], float wp, float wc,
                                               const WorldBlendOutput outputs[]) {
    using F = typename L::F;
    using M = typename L::M;
    constexpr int width = L::kWidth;
    const DecomposedTransform* older[width];
    const DecomposedTransform* newer[width];
    const float* targets[width];
    float thetas[width], sines[width];
    for (int lane = 0; lane < width; lane++) {
        const WorldPair& p = *pairs[lane];
        // The slots are 0 and 1, so the exclusive or gives the other one: with currentSlot 1, the
        // older is slot 0.
        older[lane] = &p.decomposed[p.currentSlot ^ 1];
        newer[lane] = &p.decomposed[p.currentSlot];
        // The rotation blends towards this stored target, not towards the newer rotation; theta
        // and sine come from the same record.
        targets[lane] = &p.blend.rotationTarget.x;
        thetas[lane] = p.blend.theta;
        sines[lane] = p.blend.sine;
    }
    const Ends<L> rotation = endsOf<L, &DecomposedTransform::rotation>(older, newer);
    const Ends<L> scale = endsOf<L, &DecomposedTransform::scale>(older, newer);
    const Ends<L> skew = endsOf<L, &DecomposedTransform::skew>(older, newer);
    const Ends<L> translation = endsOf<L, &DecomposedTransform::translation>(older, newer);
    const Ends<L> perspective = endsOf<L, &DecomposedTransform::perspective>(older, newer);
    F target[4];
    L::gather(targets, target);
    const F theta = valuesOf<L>(thetas);
    const F sine = valuesOf<L>(sines);
    const M lerpTranslation = flagLanes<L>(pairs, &WorldPair::lerpTranslation);
    const M lerpRotation = flagLanes<L>(pairs, &WorldPair::lerpRotation);
    const M lerpScale = flagLanes<L>(pairs, &WorldPair::lerpScale);
    const M lerpSkew = flagLanes<L>(pairs, &WorldPair::lerpSkew);
    const M lerpPerspective = flagLanes<L>(pairs, &WorldPair::lerpPerspective);
    // Zero equals zero in each lane, so this mask is set throughout.
    const M spherical = M{} == M{};

    // Inlined at both weights, so that what the two share (the parts' spans among them) is worked out once:
    // a display frame took 5 % longer with it called.
    const auto composeAt = [&](float weight, F* m) __attribute__((always_inline)) {
        const F t = L::splatOf(weight);
        F q[4], s[3], k[3], d[3], p[4];
        blend_rotation(rotation.from, target, theta, sine, t, spherical, q);
        // Worlds that don't blend their rotation take the newer one itself, not `target`.
        for (int i = 0; i < 4; i++) {
            q[i] = pick(lerpRotation, q[i], rotation.to[i]);
        }
        lerpLanes<L>(scale, t, lerpScale, 3, s);
        lerpLanes<L>(skew, t, lerpSkew, 3, k);
        lerpLanes<L>(translation, t, lerpTranslation, 3, d);
        lerpLanes<L>(perspective, t, lerpPerspective, 4, p);
        compose_entries(q, s, k, d, p, m);
    };
    F m[16], inverse[16];
    Matrix4* atPrevious[width];
    Matrix4* atWeight[width];
    Matrix4* inverses[width];
    for (int lane = 0; lane < width; lane++) {
        atPrevious[lane] = outputs[lane].atPreviousWeight;
        atWeight[lane] = outputs[lane].atWeight;
        inverses[lane] = outputs[lane].inverse;
    }
    // `m` serves both weights, so the matrices at `wp` must be scattered before the second
    // composition overwrites it. The inverse comes last, from the entries at `wc`.
    composeAt(wp, m);
    scatterMatrix<L>(m, atPrevious);
    composeAt(wc, m);
    scatterMatrix<L>(m, atWeight);
    inverse_entries(m, inverse);
    scatterMatrix<L>(inverse, inverses);
}

} // namespace

void blend_four_worlds(const WorldPair* const pairs[4], float wp, float wc,
                       const WorldBlendOutput outputs[4]) {
    blendWorlds<FourLanes>(pairs, wp, wc, outputs);
}

// The templates are forced inline, so their code is built for AVX here as well, while the
// four-lane function keeps the build's own target.
[[gnu::target("avx")]] void blend_eight_worlds(const WorldPair* const pairs[8], float wp, float wc,
                                               const WorldBlendOutput outputs[8]) {
    blendWorlds<EightLanes>(pairs, wp, wc, outputs);
}

} // namespace RO64
