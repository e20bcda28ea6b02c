#include "renderer/workload/interpolation/transform_pair.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

namespace {

float length3(const Float4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Float4 cross3(const Float4& a, const Float4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}

float dot3(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Hamilton product a ⊗ b, quaternions as (x, y, z, w).
Float4 quaternionProduct(const Float4& a, const Float4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float dot4(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Two decompositions that resolved the basis's sign differently describe their matrices with rotations
// half a turn apart; the previous one takes the half turn (and the scale signs) that brings it closest.
void alignHalfTurn(DecomposedTransform& previous, const DecomposedTransform& current) {
    if (previous.flipped == current.flipped) {
        return;
    }
    const Float4 halfTurns[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    const Float4 scale = previous.scale;
    const Float4 scales[3] = {{scale.x, -scale.y, -scale.z, scale.w},
                              {-scale.x, scale.y, -scale.z, scale.w},
                              {-scale.x, -scale.y, scale.z, scale.w}};
    float best = std::fabs(dot4(previous.rotation, current.rotation));
    int winner = -1;
    Float4 rotation = previous.rotation;
    for (int i = 0; i < 3; i++) {
        const Float4 candidate = quaternionProduct(previous.rotation, halfTurns[i]);
        const float score = std::fabs(dot4(candidate, current.rotation));
        if (score > best) {
            best = score;
            winner = i;
            rotation = candidate;
        }
    }
    if (winner >= 0) {
        previous.rotation = rotation;
        previous.scale = scales[winner];
    }
}

} // namespace

void init_transform_pair_state(TransformPairState& state) {
    const uint32_t previousIndex = state.previousIndex;
    const uint8_t paired = state.paired;
    state = TransformPairState();
    state.previousIndex = previousIndex;
    state.paired = paired;
}

void carry_transform_pair_state(TransformPairState& state, const TransformPairState& previous) {
    const uint32_t previousIndex = state.previousIndex;
    const uint8_t paired = state.paired;
    state = previous;
    state.previousIndex = previousIndex;
    state.paired = paired;
}

Float4 classify_translation_change(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                                   uint8_t posMode) {
    if (posMode != kModeAutomatic) {
        state.lerpTranslation = state.translationSteady = posMode == kModeOn ? 1 : 0;
        state.lastTranslationDelta = Float4();
        return Float4();
    }
    const Float4 c{current.m[3][0] - previous.m[3][0], current.m[3][1] - previous.m[3][1],
                   current.m[3][2] - previous.m[3][2], current.m[3][3] - previous.m[3][3]};
    const float d = length3(c);
    const Float4& last = state.lastTranslationDelta;
    const float e = std::max(1e-6f, length3(last));
    const float du = std::max(1e-6f, d);
    const Float4 u{c.x / du, c.y / du, c.z / du, c.w / du};
    const Float4 v{last.x / e, last.y / e, last.z / e, last.w / e};
    const float g = v.x * u.x + v.y * u.y + v.z * u.z;
    const float turned = std::max(1e-6f, g);
    state.translationSteady = (d / e < 10.0f) || (d < 5.0f) ? 1 : 0;
    state.lerpTranslation = (d / turned < 5.0f) || ((d / turned) / e < 10.0f) ? 1 : 0;
    state.lastTranslationDelta = c;
    return c;
}

void measure_rotation_change(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                             uint8_t rotMode, uint8_t scaMode, uint8_t skewMode) {
    state.lerpScale = scaMode == kModeOn ? 1 : 0;
    state.lerpSkew = skewMode == kModeOn ? 1 : 0;
    if (rotMode != kModeAutomatic) {
        state.lerpRotation = rotMode == kModeOn ? 1 : 0;
        state.rotationAngle = 0;
        return;
    }
    const Rows3 p = normalizeRows3x3(extractLinear3x3(previous));
    const Rows3 c = normalizeRows3x3(extractLinear3x3(current));
    // The inverse of P has the cross products of its rows, over their triple product, as columns; the
    // trace of inverse(P) x C is then the sum of C's rows dotted with those columns. No test for a zero
    // determinant: a degenerate previous matrix gives a NaN angle, which decides nothing.
    const Float4 columns[3] = {cross3(p.row[1], p.row[2]), cross3(p.row[2], p.row[0]),
                               cross3(p.row[0], p.row[1])};
    const float inverseDeterminant = 1.0f / dot3(p.row[0], columns[0]);
    // Only the diagonal of inverse(P) x C: (inverse(P) x C)[i][i] = sum over k of inverse(P)[i][k] C[k][i],
    // with inverse(P)[i][k] = columns[k][i].
    float diagonal[3];
    for (int i = 0; i < 3; i++) {
        float s = 0;
        for (int k = 0; k < 3; k++) {
            s = s + columns[k][i] * inverseDeterminant * c.row[k][i];
        }
        diagonal[i] = s;
    }
    state.rotationAngle = std::acos((diagonal[0] + diagonal[1] + diagonal[2] - 1.0f) * 0.5f);
    state.lerpRotation = 1;
    if (scaMode == kModeAutomatic) {
        state.lerpScale = 1;
    }
    if (skewMode == kModeAutomatic) {
        state.lerpSkew = 1;
    }
}

void apply_perspective_mode(TransformPairState& state, const Matrix4&, const Matrix4&, uint8_t perspMode) {
    state.lerpPerspective = perspMode == kModeOn ? 1 : 0;
}

void store_decomposition(TransformPairState& state, const Matrix4& current, uint8_t decomposeSwitch) {
    const uint8_t slot = state.currentSlot ^ 1;
    DecomposedTransform& after = state.decomposed[slot];
    after = decomposeSwitch != 0 ? DecomposedTransform(current) : DecomposedTransform();
    state.currentSlot = slot;
    state.decompose = decomposeSwitch;
    // The older decomposition is read only as the start of this pair's blends (and replaced by the next
    // store), so it takes its half turn here, once, rather than in every frame between the two.
    DecomposedTransform& before = state.decomposed[slot ^ 1];
    if (before.valid && after.valid) {
        alignHalfTurn(before, after);
        state.blend = prepareDecomposedBlend(before, after);
    }
}

Matrix4& interpolate_transform_pair(const TransformPairState& state, Matrix4& output, float t,
                                    const Matrix4& previous, const Matrix4& current, uint8_t spherical) {
    if (!blends_decompositions(state)) {
        output = interpolateMatrixPair(previous, current, state.lerpTranslation != 0, state.lerpRotation != 0,
                                       state.lerpPerspective != 0, t);
        return output;
    }
    output = blendDecomposed(state.decomposed[state.currentSlot ^ 1], state.decomposed[state.currentSlot],
                             state.blend, t, state.lerpTranslation != 0, state.lerpRotation != 0,
                             state.lerpScale != 0, state.lerpSkew != 0, state.lerpPerspective != 0,
                             spherical != 0);
    return output;
}

} // namespace RO64
