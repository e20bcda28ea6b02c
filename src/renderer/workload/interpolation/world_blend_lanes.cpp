#include "renderer/workload/interpolation/world_blend_lanes.h"

#include "renderer/display_list/matrix_kernels.h"

namespace RO64 {

namespace {

// One part of four decompositions, as lanes per component.
template <Float4 DecomposedTransform::*Part> Float4Lanes partLanes(const DecomposedTransform* const d[4]) {
    return gather_lanes(d[0]->*Part, d[1]->*Part, d[2]->*Part, d[3]->*Part);
}

MaskLanes flagLanes(const WorldPair* const pairs[4], uint8_t WorldPair::*flag) {
    return mask_of(pairs[0]->*flag != 0, pairs[1]->*flag != 0, pairs[2]->*flag != 0, pairs[3]->*flag != 0);
}

// The entries of a matrix in lanes, written out as four matrices.
void scatterMatrix(const FloatLanes* m, Matrix4* const out[4]) {
    for (int row = 0; row < 4; row++) {
        scatter_lanes(m[4 * row], m[4 * row + 1], m[4 * row + 2], m[4 * row + 3], out[0]->m[row],
                      out[1]->m[row], out[2]->m[row], out[3]->m[row]);
    }
}

// One part of the older and the newer decompositions.
struct Ends {
    Float4Lanes from, to;
};

template <Float4 DecomposedTransform::*Part>
Ends endsOf(const DecomposedTransform* const older[4], const DecomposedTransform* const newer[4]) {
    return {partLanes<Part>(older), partLanes<Part>(newer)};
}

// a + (b - a) * t per component where `blend`, else b; `count` components.
void lerpLanes(const Ends& ends, FloatLanes t, MaskLanes blend, int count, FloatLanes* out) {
    const FloatLanes a[4] = {ends.from.x, ends.from.y, ends.from.z, ends.from.w};
    const FloatLanes b[4] = {ends.to.x, ends.to.y, ends.to.z, ends.to.w};
    for (int i = 0; i < count; i++) {
        out[i] = pick(blend, a[i] + (b[i] - a[i]) * t, b[i]);
    }
}

} // namespace

void blend_four_worlds(const WorldPair* const pairs[4], float wp, float wc,
                       const WorldBlendOutput outputs[4]) {
    const DecomposedTransform* older[4];
    const DecomposedTransform* newer[4];
    for (int lane = 0; lane < 4; lane++) {
        const WorldPair& p = *pairs[lane];
        older[lane] = &p.decomposed[p.currentSlot ^ 1];
        newer[lane] = &p.decomposed[p.currentSlot];
    }
    const Ends rotation = endsOf<&DecomposedTransform::rotation>(older, newer);
    const Ends scale = endsOf<&DecomposedTransform::scale>(older, newer);
    const Ends skew = endsOf<&DecomposedTransform::skew>(older, newer);
    const Ends translation = endsOf<&DecomposedTransform::translation>(older, newer);
    const Ends perspective = endsOf<&DecomposedTransform::perspective>(older, newer);
    const auto blendOf = [&](int lane) -> const DecomposedBlend& { return pairs[lane]->blend; };
    const Float4Lanes target = gather_lanes(blendOf(0).rotationTarget, blendOf(1).rotationTarget,
                                            blendOf(2).rotationTarget, blendOf(3).rotationTarget);
    const FloatLanes theta =
        _mm_setr_ps(blendOf(0).theta, blendOf(1).theta, blendOf(2).theta, blendOf(3).theta);
    const FloatLanes sine = _mm_setr_ps(blendOf(0).sine, blendOf(1).sine, blendOf(2).sine, blendOf(3).sine);
    const MaskLanes lerpTranslation = flagLanes(pairs, &WorldPair::lerpTranslation);
    const MaskLanes lerpRotation = flagLanes(pairs, &WorldPair::lerpRotation);
    const MaskLanes lerpScale = flagLanes(pairs, &WorldPair::lerpScale);
    const MaskLanes lerpSkew = flagLanes(pairs, &WorldPair::lerpSkew);
    const MaskLanes lerpPerspective = flagLanes(pairs, &WorldPair::lerpPerspective);
    const MaskLanes spherical = mask_of(true, true, true, true);
    const FloatLanes from[4] = {rotation.from.x, rotation.from.y, rotation.from.z, rotation.from.w};
    const FloatLanes to[4] = {target.x, target.y, target.z, target.w};
    const FloatLanes current[4] = {rotation.to.x, rotation.to.y, rotation.to.z, rotation.to.w};

    // Inlined at both weights, so that what the two share (the parts' spans among them) is worked out once:
    // a display frame took 5 % longer with it called.
    const auto composeAt = [&](float weight, FloatLanes* m) __attribute__((always_inline)) {
        const FloatLanes t = splat(weight);
        FloatLanes q[4], s[3], k[3], d[3], p[4];
        blend_rotation(from, to, theta, sine, t, spherical, q);
        for (int i = 0; i < 4; i++) {
            q[i] = pick(lerpRotation, q[i], current[i]);
        }
        lerpLanes(scale, t, lerpScale, 3, s);
        lerpLanes(skew, t, lerpSkew, 3, k);
        lerpLanes(translation, t, lerpTranslation, 3, d);
        lerpLanes(perspective, t, lerpPerspective, 4, p);
        compose_entries(q, s, k, d, p, m);
    };
    FloatLanes m[16], inverse[16];
    Matrix4* const atPrevious[4] = {outputs[0].atPreviousWeight, outputs[1].atPreviousWeight,
                                    outputs[2].atPreviousWeight, outputs[3].atPreviousWeight};
    Matrix4* const atWeight[4] = {outputs[0].atWeight, outputs[1].atWeight, outputs[2].atWeight,
                                  outputs[3].atWeight};
    Matrix4* const inverses[4] = {outputs[0].inverse, outputs[1].inverse, outputs[2].inverse,
                                  outputs[3].inverse};
    composeAt(wp, m);
    scatterMatrix(m, atPrevious);
    composeAt(wc, m);
    scatterMatrix(m, atWeight);
    inverse_entries(m, inverse);
    scatterMatrix(inverse, inverses);
}

} // namespace RO64
