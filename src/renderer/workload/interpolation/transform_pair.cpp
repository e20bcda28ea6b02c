#include "renderer/workload/interpolation/transform_pair.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "renderer/display_list/float_lanes.h"

namespace RO64 {

namespace {

float length3(const Float4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Hamilton product a ⊗ b, quaternions as (x, y, z, w).
Float4 quaternionProduct(const Float4& a, const Float4& b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

float dot4(const Float4& a, const Float4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The matching measures every paired matrix once per game frame, so its divisions run a row (or a step) to
// a register: each lane is divided as it would be alone, so the verdicts and the angle stay bit for bit
// those of the scalar form, in a fraction of its time (a division waits on the one before).
float lane(FloatLanes v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i];
}

// The linear part's rows of `m` (x, y, z), each divided by its length; the fourth lane is not read.
void unitRows(const Matrix4& m, FloatLanes rows[3]) {
    for (int i = 0; i < 3; i++) {
        const float* r = m.m[i];
        const float length = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
        rows[i] = _mm_div_ps(_mm_loadu_ps(r), _mm_set1_ps(length));
    }
}

// a x b in the first three lanes.
FloatLanes crossLanes(FloatLanes a, FloatLanes b) {
    const FloatLanes aYzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1));
    const FloatLanes bZxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
    const FloatLanes aZxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
    const FloatLanes bYzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1));
    return _mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx));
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
    // The newest decomposition and everything after the ring up to the pairing; the older slot is left,
    // since the store that follows replaces it unread. At 10k worlds the pair records no longer fit a
    // core's cache, and the older slot was a third of what the carry read.
    static_assert(offsetof(TransformPairState, decomposed) == 0 &&
                      offsetof(TransformPairState, blend) == sizeof(TransformPairState::decomposed) &&
                      offsetof(TransformPairState, paired) > offsetof(TransformPairState, previousIndex),
                  "the carry copies the ring's newest slot, then everything from `blend` to `previousIndex`");
    const uint8_t newest = previous.currentSlot;
    state.decomposed[newest] = previous.decomposed[newest];
    std::memcpy(static_cast<void*>(&state.blend), &previous.blend,
                offsetof(TransformPairState, previousIndex) - offsetof(TransformPairState, blend));
}

Float4 classify_translation_change(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                                   uint8_t posMode) {
    if (posMode != kModeAutomatic) {
        state.lerpTranslation = state.translationSteady = posMode == kModeOn ? 1 : 0;
        state.lastTranslationDelta = Float4();
        return Float4();
    }
    const FloatLanes step = _mm_sub_ps(_mm_loadu_ps(current.m[3]), _mm_loadu_ps(previous.m[3]));
    Float4 c;
    _mm_storeu_ps(&c.x, step);
    const float d = length3(c);
    const Float4& last = state.lastTranslationDelta;
    const float e = std::max(1e-6f, length3(last));
    const float du = std::max(1e-6f, d);
    const FloatLanes u = _mm_div_ps(step, _mm_set1_ps(du));
    const FloatLanes v = _mm_div_ps(_mm_loadu_ps(&last.x), _mm_set1_ps(e));
    const FloatLanes uv = _mm_mul_ps(v, u);
    const float g = lane(uv, 0) + lane(uv, 1) + lane(uv, 2);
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
    // P and C: the rows of the two linear parts, normalised.
    FloatLanes p[3], c[3];
    unitRows(previous, p);
    unitRows(current, c);
    // The inverse of P has the cross products of its rows, over their triple product, as columns; the
    // trace of inverse(P) x C is then the sum of C's rows dotted with those columns. No test for a zero
    // determinant: a degenerate previous matrix gives a NaN angle, which decides nothing.
    const FloatLanes columns[3] = {crossLanes(p[1], p[2]), crossLanes(p[2], p[0]), crossLanes(p[0], p[1])};
    const FloatLanes triple = _mm_mul_ps(p[0], columns[0]);
    const float inverseDeterminant = 1.0f / (lane(triple, 0) + lane(triple, 1) + lane(triple, 2));
    // Only the diagonal of inverse(P) x C: (inverse(P) x C)[i][i] = sum over k of inverse(P)[i][k] C[k][i],
    // with inverse(P)[i][k] = columns[k][i]; lane i holds entry i.
    const FloatLanes scale = _mm_set1_ps(inverseDeterminant);
    FloatLanes diagonal = _mm_setzero_ps();
    for (int k = 0; k < 3; k++) {
        diagonal = _mm_add_ps(diagonal, _mm_mul_ps(_mm_mul_ps(columns[k], scale), c[k]));
    }
    state.rotationAngle =
        std::acos((lane(diagonal, 0) + lane(diagonal, 1) + lane(diagonal, 2) - 1.0f) * 0.5f);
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
    store_decomposed(state, decomposeSwitch != 0 ? DecomposedTransform(current) : DecomposedTransform(),
                     decomposeSwitch);
}

void store_decomposed(TransformPairState& state, const DecomposedTransform& decomposed,
                      uint8_t decomposeSwitch) {
    const uint8_t slot = state.currentSlot ^ 1;
    DecomposedTransform& after = state.decomposed[slot];
    after = decomposeSwitch != 0 ? decomposed : DecomposedTransform();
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
