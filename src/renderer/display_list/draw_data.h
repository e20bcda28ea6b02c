// The workload's draw data: growable arrays the display-list interpreter fills while a frame is
// recorded and the workload processor uploads afterwards. `reset` empties every array and seeds the
// ones that always hold a default entry (world transform 0, projection 0, transform group 0).
//
// Per-vertex arrays all have the same length; rectangles and raw triangles append their positions as
// four floats to `rectPositions` and their colours as four floats to `rectColors`.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

// 48 bytes, as the GPU reads it.
struct LightRecord {
    Float3 position; // direction for directional lights
    uint32_t kc = 0;
    Float3 color;
    uint32_t kl = 0;
    Float3 colorCopy;
    uint32_t kq = 0;
};
static_assert(sizeof(LightRecord) == 48);

// A scene light of the workload: what lights presets add to a frame for the renderer's own lighting (it
// is not one of the game's lights, which are `LightRecord`s).
struct SceneLightRecord {
    Float3 position = {0.0f, 0.0f, 0.0f};
    Float3 direction = {0.0f, -10.0f, 0.0f};
    Float3 diffuseColor = {1.0f, 1.0f, 1.0f};
    float attenuationRadius = 500.0f;
    float pointRadius = 5.0f;
    float spotFalloffCosine = 1.0f;
    float spotMaxCosine = 1.0f;
    Float3 specularColor = {0.5f, 0.5f, 0.5f};
    float shadowOffset = 5.0f;
    float attenuationExponent = 1.0f;
    float flickerIntensity = 0.0f;
    uint32_t groupBits = 1;
};

struct FogRecord {
    float multiplier = 0;
    float offset = 0;
    bool operator==(const FogRecord&) const = default;
};

struct LookAtRecord {
    Float4 x;
    Float4 y;
};

struct ViewportRecord {
    float scale[4] = {};
    float translate[4] = {};
    bool operator==(const ViewportRecord&) const = default;
};

// Attached by the renderer's own command set to world transforms and projections; read by frame
// interpolation.
struct TransformGroup {
    uint32_t groupId = 0xFFFFFFFF;
    uint8_t settings[12] = {1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0};
    uint8_t editable = 0;
    uint8_t padding[3] = {};
    bool operator==(const TransformGroup&) const = default;

    // The last setting (ASPECT) says whether a projection of the group is drawn at the game's aspect on
    // a wider output: 0 decides from the viewport's shape, 2 always corrects, any other value never does.
    enum class Aspect : uint8_t { Automatic, Corrected, Stretched };
    Aspect aspect() const {
        return settings[11] == 0   ? Aspect::Automatic
               : settings[11] == 2 ? Aspect::Corrected
                                   : Aspect::Stretched;
    }
};
static_assert(sizeof(TransformGroup) == 20);

struct DrawData {
    // One entry per workload vertex.
    std::vector<Float3> positions;
    std::vector<Float3> positionDeltas;
    std::vector<Float2> texcoords;
    std::vector<Float2> texcoordDeltas;
    std::vector<uint32_t> colors; // RGBA8, red in the low byte
    std::vector<uint16_t> projectionIndices;
    std::vector<uint16_t> transformIndices;
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> texGenWords;
    // CPU side only: read by the triangle emitter and branch tests.
    std::vector<Float4> clipPositions;
    std::vector<Float4> screenPositions;

    // Rectangles and raw triangles.
    std::vector<Float4> rectPositions;
    std::vector<Float4> rectTexcoords;
    std::vector<Float4> rectColors;

    std::vector<uint32_t> faceIndices;         // three per triangle
    std::vector<uint32_t> screenPositionEdits; // pairs: component (2n x/y, 2n + 1 z), raw value

    // One entry per world transform (entry 0 is the default).
    std::vector<Matrix4> worldTransforms;
    std::vector<uint32_t> transformGroupIndices;
    std::vector<uint32_t> transformSegmentedAddresses;
    std::vector<uint32_t> transformAddresses;
    std::vector<uint32_t> transformFirstVertices;

    // One entry per projection (entry 0 is the default).
    std::vector<Matrix4> viewMatrices;
    std::vector<Matrix4> projectionMatrices;
    std::vector<Matrix4> viewProjectionMatrices;
    std::vector<uint32_t> projectionGroupIndices;
    std::vector<ViewportRecord> viewports;
    std::vector<uint16_t> viewportOrigins;
    struct ClipRatios {
        int16_t v[4] = {};
        bool operator==(const ClipRatios&) const = default;
    };
    std::vector<ClipRatios> clipRatios;

    std::vector<LightRecord> lightRecords;
    std::vector<FogRecord> fogRecords;
    std::vector<LookAtRecord> lookAtRecords;
    std::vector<TransformGroup> transformGroups;
    // The period texture coordinates wrap with (s, t), for their deltas between frames; 0: they do not.
    Float2 texcoordPeriod;

    // Set only while a frame between two game frames is drawn with its vertices placed by the vertex pass:
    // the frame's view-projections, one per projection, then one word per world transform and per
    // projection, 1 where the frame moves it, sixteen words to a matrix (the vertex pass reads one buffer
    // for both: a device may offer it no more); its own world matrices stand in `worldTransforms`
    // meanwhile; and the frame's weight. The world pass places the vertices in world space first: it
    // reads the inverse-transposes of the frame's world matrices (for the normals), each world matrix at
    // the weight of the frame shown before, and that weight (for the motion since then).
    std::vector<Matrix4> frameViewProjections;
    uint32_t frameMoveWords = 0;
    float frameWeight = 1.0f;
    std::vector<Matrix4> frameNormalTransforms;
    std::vector<Matrix4> framePreviousWorlds;
    float framePreviousWeight = 1.0f;

    // Physical matrix address -> index into transformGroupIndices (model-view) or
    // projectionGroupIndices (projections).
    std::multimap<uint32_t, uint32_t> matrixAddressMap;

    size_t vertexCount() const { return positions.size(); }
    // A point light measures its distance from each vertex's position (directional lights have kc 0).
    bool hasPointLights() const {
        return std::any_of(lightRecords.begin(), lightRecords.end(),
                           [](const LightRecord& l) { return l.kc != 0; });
    }

    // Empties every array, keeping its storage for the next workload, and seeds the defaults.
    void reset() {
        auto clear = [](auto&... arrays) { (arrays.clear(), ...); };
        clear(positions, positionDeltas, texcoords, texcoordDeltas, colors, projectionIndices,
              transformIndices, fogIndices, lightIndices, lightCounts, texGenWords, clipPositions,
              screenPositions, rectPositions, rectTexcoords, rectColors, faceIndices, screenPositionEdits,
              worldTransforms, transformGroupIndices, transformSegmentedAddresses, transformAddresses,
              transformFirstVertices, viewMatrices, projectionMatrices, viewProjectionMatrices,
              projectionGroupIndices, viewports, viewportOrigins, clipRatios, lightRecords, fogRecords,
              lookAtRecords, transformGroups, frameViewProjections, frameNormalTransforms,
              framePreviousWorlds, matrixAddressMap);
        frameMoveWords = 0;
        frameWeight = 1.0f;
        texcoordPeriod = Float2{};
        framePreviousWeight = 1.0f;
        worldTransforms.push_back(Matrix4::identity());
        transformGroupIndices.push_back(0);
        transformSegmentedAddresses.push_back(0);
        transformAddresses.push_back(0);
        transformFirstVertices.push_back(0);
        viewMatrices.push_back(Matrix4::identity());
        projectionMatrices.push_back(Matrix4::identity());
        viewProjectionMatrices.push_back(Matrix4::identity());
        projectionGroupIndices.push_back(0);
        viewports.push_back(ViewportRecord{{1, 1, 1, 1}, {0, 0, 0, 0}});
        viewportOrigins.push_back(0x800);
        clipRatios.push_back(ClipRatios{{1, 1, -1, -1}});
        transformGroups.push_back(TransformGroup{});
    }

    // Hands a frame between two game frames to the world and vertex passes: its view-projections, one word
    // per world transform and then per projection (1 where the frame moves it), its weight, the
    // inverse-transpose of each of its world matrices, and the world matrices and weight of the frame
    // shown before. An empty `viewProjections` ends it.
    void setFrameTransforms(const std::vector<Matrix4>& viewProjections, const std::vector<uint32_t>& moves,
                            float weight, const std::vector<Matrix4>& normalTransforms,
                            const std::vector<Matrix4>& previousWorlds, float previousWeight) {
        const bool ends = viewProjections.empty();
        frameViewProjections.assign(viewProjections.begin(), viewProjections.end());
        frameMoveWords = ends ? 0 : uint32_t(moves.size());
        frameWeight = ends ? 1.0f : weight;
        framePreviousWeight = ends ? 1.0f : previousWeight;
        frameNormalTransforms.clear();
        framePreviousWorlds.clear();
        if (ends) {
            return;
        }
        // One of each per world matrix, so the world pass never reads past either list: a world without
        // its own keeps its matrix before and an unturned normal.
        const size_t worlds = worldTransforms.size();
        frameNormalTransforms.assign(normalTransforms.begin(),
                                     normalTransforms.begin() + std::min(worlds, normalTransforms.size()));
        frameNormalTransforms.resize(worlds, Matrix4::identity());
        framePreviousWorlds.assign(previousWorlds.begin(),
                                   previousWorlds.begin() + std::min(worlds, previousWorlds.size()));
        for (size_t w = framePreviousWorlds.size(); w < worlds; w++) {
            framePreviousWorlds.push_back(worldTransforms[w]);
        }
        const size_t first = frameViewProjections.size();
        frameViewProjections.resize(first + (moves.size() + 15) / 16);
        for (size_t k = 0; k < moves.size(); k++) {
            std::memcpy(&frameViewProjections[first + k / 16].m[(k / 4) % 4][k % 4], &moves[k], 4);
        }
    }

    // Grows every per-vertex array to `count` entries (new ones zeroed).
    void resizeVertices(size_t count) {
        positions.resize(count);
        positionDeltas.resize(count);
        texcoords.resize(count);
        texcoordDeltas.resize(count);
        colors.resize(count);
        projectionIndices.resize(count);
        transformIndices.resize(count);
        fogIndices.resize(count);
        lightIndices.resize(count);
        lightCounts.resize(count);
        texGenWords.resize(count);
        clipPositions.resize(count);
        screenPositions.resize(count);
    }
};

} // namespace RO64
