// The state of one paired transform (a world matrix or a camera's view) between two game frames, and
// the matrix of a frame between them.
//
// The matching updates a state once per pair of game frames, in this order: it copies the partner's state
// of the frame before (but its pairing and its older decomposition), then `classify_translation_change`,
// `measure_rotation_change`, `apply_perspective_mode` (world matrices only) and `store_decomposition`
// decide part by part what moves, from the group's mode bytes: 0 off (the current value), 1 interpolate,
// 2 automatic (decided from the motion). `interpolate_transform_pair` then gives the matrix at weight t
// (0 the previous frame, 1 the current one) for every frame rendered in between.
//
// The state keeps the decompositions of its last two matrices in a two-slot ring (`currentSlot` the
// newest), so a transform that keeps its partner frame after frame interpolates rotation, scale and skew
// separately; a state with fewer than two valid decompositions, or with decomposition off, blends the
// matrices' parts instead. Everything a blend of the two decompositions needs besides the weight is found
// when the newer one is stored, once per pair of game frames, so each frame between them only blends.
// Matrices are row-vector: rows 0-2 the linear part, row 3 the translation, the fourth column the projective
// part.
//
// Plain record, copied by value; nothing here allocates or locks.
#pragma once

#include <cstdint>

#include "renderer/display_list/matrix_math.h"

namespace RO64 {

struct TransformPairState {
    DecomposedTransform decomposed[2]; // the older one brought half a turn to the newer when stored
    DecomposedBlend blend;             // the rotation blend between the two, once both are valid
    Float4 lastTranslationDelta;       // current translation row minus the previous one, under POS 2
    float rotationAngle = 0;           // radians, under ROT 2
    uint8_t currentSlot = 0;
    uint8_t lerpTranslation = 0;
    uint8_t translationSteady = 0; // the translation verdict without the direction test
    uint8_t lerpRotation = 0;
    uint8_t lerpScale = 0;
    uint8_t lerpSkew = 0;
    uint8_t lerpPerspective = 0;
    uint8_t decompose = 1;
    uint32_t previousIndex = 0; // the partner in the previous frame's list
    uint8_t paired = 0;
};
// What the world matching decides for one world matrix: whether it paired, and with which previous
// matrix. The matching keeps these apart from the states (8 bytes a matrix instead of the state's 228),
// which are written once the pairs are known: at 10k worlds, resetting and reading the states' pairing in
// place visited each state's record twice more.
struct WorldMatch {
    uint32_t previousIndex = 0;
    uint8_t paired = 0;
};
// The world-matrix pass calls a pair's record a world pair: `paired` says it matched, `lerpTranslation`
// and `translationSteady` are its translation and speed verdicts, `decompose` its decomposition switch.
using WorldPair = TransformPairState;

// Mode bytes of a transform group.
enum TransformMode : uint8_t { kModeOff = 0, kModeOn = 1, kModeAutomatic = 2 };

// A transform group's bytes, in the order of `TransformGroup::settings`.
enum GroupSetting : uint8_t {
    kGroupDecompose = 0,
    kGroupPos,
    kGroupRot,
    kGroupSca,
    kGroupSkew,
    kGroupPersp,
    kGroupVert,
    kGroupTc,
    kGroupTile,
    kGroupLookAt,
    kGroupOrder,
    kGroupAspect,
};
static_assert(kGroupAspect == 11, "TransformGroup::aspect reads the last setting");
constexpr uint32_t kGroupUngrouped = 0;         // never paired
constexpr uint32_t kGroupByOrder = 0xFFFFFFFFu; // paired by position

// Everything before `previousIndex` back to its start values.
void init_transform_pair_state(TransformPairState& state);
// Copies everything but `previousIndex`, `paired` and the older decomposition, which the store that
// follows every carry replaces.
void carry_transform_pair_state(TransformPairState& state, const TransformPairState& previous);

Float4 classify_translation_change(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                                   uint8_t posMode);
void measure_rotation_change(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                             uint8_t rotMode, uint8_t scaMode, uint8_t skewMode);
void apply_perspective_mode(TransformPairState& state, const Matrix4& previous, const Matrix4& current,
                            uint8_t perspMode);
void store_decomposition(TransformPairState& state, const Matrix4& current, uint8_t decomposeSwitch);
// The same with the current matrix's decomposition already made (`decomposed`, not read when the switch is
// 0): the matching decomposes its matrices four at a time.
void store_decomposed(TransformPairState& state, const DecomposedTransform& decomposed,
                      uint8_t decomposeSwitch);

// Whether the pair's frames between blend its two decompositions (else they blend the matrices' parts).
inline bool blends_decompositions(const TransformPairState& state) {
    return state.decompose == 1 && state.decomposed[0].valid && state.decomposed[1].valid;
}

// The matrix at weight t, into `output` (also returned).
Matrix4& interpolate_transform_pair(const TransformPairState& state, Matrix4& output, float t,
                                    const Matrix4& previous, const Matrix4& current, uint8_t spherical);
inline Matrix4& interpolate_world_pair(const WorldPair& pair, Matrix4& output, float t,
                                       const Matrix4& previous, const Matrix4& current, uint8_t spherical) {
    return interpolate_transform_pair(pair, output, t, previous, current, spherical);
}

} // namespace RO64
