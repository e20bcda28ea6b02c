#include "renderer/workload/interpolation/world_blend_lanes.h"

#include "renderer/display_list/float_lanes_wide.h"
#include "renderer/display_list/matrix_kernels.h"

namespace RO64 {

namespace {

// Four worlds to a register.
struct FourLanes {
    static constexpr int kWidth = 4;
    using F = FloatLanes;
    using M = MaskLanes;

    [[gnu::always_inline]] static F splatOf(float x) { return splat(x); }
    // One part of the decompositions, as lanes per component.
    [[gnu::always_inline]] static void gather(const Float4* const parts[4], F out[4]) {
        const Float4Lanes l = gather_lanes(*parts[0], *parts[1], *parts[2], *parts[3]);
        out[0] = l.x;
        out[1] = l.y;
        out[2] = l.z;
        out[3] = l.w;
    }
    [[gnu::always_inline]] static F valuesOf(const float v[4]) { return _mm_loadu_ps(v); }
    [[gnu::always_inline]] static M maskOf(const int32_t v[4]) { return M{v[0], v[1], v[2], v[3]}; }
    // The entries of a matrix in lanes, written out as four matrices.
    [[gnu::always_inline]] static void scatter(const F* m, Matrix4* const out[4]) {
        for (int row = 0; row < 4; row++) {
            scatter_lanes(m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3], out[0]->m[row],
                          out[1]->m[row], out[2]->m[row], out[3]->m[row]);
        }
    }
};

// Eight worlds to a register: each half gathered and scattered as four.
struct EightLanes {
    static constexpr int kWidth = 8;
    using F = WideFloatLanes;
    using M = WideMaskLanes;

    [[gnu::always_inline]] static F splatOf(float x) { return wide_splat(x); }
    [[gnu::always_inline]] static void gather(const Float4* const parts[8], F out[4]) {
        FloatLanes low[4], high[4];
        FourLanes::gather(parts, low);
        FourLanes::gather(parts + 4, high);
        for (int i = 0; i < 4; i++) {
            out[i] = join_lanes(low[i], high[i]);
        }
    }
    [[gnu::always_inline]] static F valuesOf(const float v[8]) {
        return join_lanes(_mm_loadu_ps(v), _mm_loadu_ps(v + 4));
    }
    [[gnu::always_inline]] static M maskOf(const int32_t v[8]) {
        return M{v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
    }
    [[gnu::always_inline]] static void scatter(const F* m, Matrix4* const out[8]) {
        FloatLanes low[16], high[16];
        for (int i = 0; i < 16; i++) {
            low[i] = low_lanes(m[i]);
            high[i] = high_lanes(m[i]);
        }
        FourLanes::scatter(low, out);
        FourLanes::scatter(high, out + 4);
    }
};

// One part of the older and the newer decompositions.
template <class L> struct Ends { typename L::F from[4], to[4]; };

template <class L, Float4 DecomposedTransform::*Part>
[[gnu::always_inline]] inline Ends<L> endsOf(const DecomposedTransform* const older[],
                                             const DecomposedTransform* const newer[]) {
    const Float4* from[L::kWidth];
    const Float4* to[L::kWidth];
    for (int lane = 0; lane < L::kWidth; lane++) {
        from[lane] = &(older[lane]->*Part);
        to[lane] = &(newer[lane]->*Part);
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
        v[lane] = -int32_t(pairs[lane]->*flag != 0);
    }
    return L::maskOf(v);
}

// a + (b - a) * t per component where `blend`, else b; `count` components.
template <class L>
[[gnu::always_inline]] inline void lerpLanes(const Ends<L>& ends, typename L::F t, typename L::M blend,
                                             int count, typename L::F* out) {
    for (int i = 0; i < count; i++) {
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
    const Float4* targets[width];
    float thetas[width], sines[width];
    for (int lane = 0; lane < width; lane++) {
        const WorldPair& p = *pairs[lane];
        older[lane] = &p.decomposed[p.currentSlot ^ 1];
        newer[lane] = &p.decomposed[p.currentSlot];
        targets[lane] = &p.blend.rotationTarget;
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
    const F theta = L::valuesOf(thetas);
    const F sine = L::valuesOf(sines);
    const M lerpTranslation = flagLanes<L>(pairs, &WorldPair::lerpTranslation);
    const M lerpRotation = flagLanes<L>(pairs, &WorldPair::lerpRotation);
    const M lerpScale = flagLanes<L>(pairs, &WorldPair::lerpScale);
    const M lerpSkew = flagLanes<L>(pairs, &WorldPair::lerpSkew);
    const M lerpPerspective = flagLanes<L>(pairs, &WorldPair::lerpPerspective);
    const M spherical = M{} == M{};

    // Inlined at both weights, so that what the two share (the parts' spans among them) is worked out once:
    // a display frame took 5 % longer with it called.
    const auto composeAt = [&](float weight, F* m) __attribute__((always_inline)) {
        const F t = L::splatOf(weight);
        F q[4], s[3], k[3], d[3], p[4];
        blend_rotation(rotation.from, target, theta, sine, t, spherical, q);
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
    composeAt(wp, m);
    L::scatter(m, atPrevious);
    composeAt(wc, m);
    L::scatter(m, atWeight);
    inverse_entries(m, inverse);
    L::scatter(inverse, inverses);
}

} // namespace

void blend_four_worlds(const WorldPair* const pairs[4], float wp, float wc,
                       const WorldBlendOutput outputs[4]) {
    blendWorlds<FourLanes>(pairs, wp, wc, outputs);
}

bool wide_blend_available() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}

[[gnu::target("avx")]] void blend_eight_worlds(const WorldPair* const pairs[8], float wp, float wc,
                                               const WorldBlendOutput outputs[8]) {
    blendWorlds<EightLanes>(pairs, wp, wc, outputs);
}

} // namespace RO64
