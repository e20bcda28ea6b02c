// What full sync does to a finished workload before anything is uploaded: tile validation (the texels
// a tile-copy or raw texture-memory tile really reaches) and draw-call finalisation (face-index starts,
// every call's shader description and render flags, the per-call record arrays the GPU reads).
//
// Pure functions of the workload and the settings below; no device, no console memory. The device side
// of full sync (load replay, uploads, rendering and read-back) is `StateHubDevice`.
#pragma once

#include <cstdint>

#include "renderer/display_list/workload.h"

namespace RO64 {

class RasterShaderCache;
struct PresetLibrary;

struct FinalizeSettings {
    bool developerMode = false;      // write inspector messages for doubtful tiles and blenders
    bool threePointFiltering = true; // off: every call filters linearly
    uint32_t upscale2D = 1;          // rectangles: 0 none, 1 the scaled ones, 2 all
    bool scaleLOD = false;           // enhancement "Scale LOD"
    bool hdr = false;                // colour targets are high dynamic range
    uint32_t msaaLog2 = 0;           // log2 of the sample count
    // Without a texture cache every textured call samples texture memory directly.
    bool sampleTMEMDirectly = false;
    RasterShaderCache* shaderCache = nullptr; // receives every non-fill description when set
};

// The texels a tile reaches on one axis, relative to its upper-left coordinate: [min, max).
struct TileReach {
    int32_t smin = 0;
    int32_t smax = 0;
    int32_t tmin = 0;
    int32_t tmax = 0;
};
TileReach measureTileReach(const DrawCallTile& tile);

// Validates every valid tile of the workload (in array order).
void validateTiles(Workload& workload, bool developerMode);

// The material words of a call (27 words: see `DrawCallMaterial`) by position.
namespace MaterialWord {
inline constexpr uint32_t RSPLightDiffuseMix = 0, IgnoreNormalFactor = 2, UVDetailScale = 3,
                          ReflectionFactor = 4, ReflectionFresnelFactor = 5, RoughnessFactor = 6,
                          RefractionFactor = 7, ShadowCatcherFactor = 8, SpecularColor = 9,
                          SpecularExponent = 12, SolidAlphaMultiplier = 13, ShadowAlphaMultiplier = 14,
                          DepthOrderBias = 15, DepthDecalBias = 16, ShadowRayBias = 17, SelfLight = 18,
                          LightGroupMaskBits = 21, DiffuseColorMix = 22, EnabledAttributes = 26;
} // namespace MaterialWord

// Every call's material in pair, projection and call order: the defaults, decal depth biases, and full
// self-light outside of any light group for calls that neither compare nor write depth (backgrounds and
// interface drawn over the scene). Appended to the workload's material array.
// With `presets`, first the lights of every enabled lights preset join the workload's scene lights; then
// each call takes the fields of every material its draw-call presets name that the material's
// enabled-attribute word selects, that material's interpolation switch, and the lights of the material's
// lights preset, placed at the call's world translation and tinted by the call's colours. Run once the
// loads are replayed: presets match tiles by their texture hashes.
// `matchedCalls`, when given, gets the index of every call a draw-call preset matched.
void applyMaterials(Workload& workload, PresetLibrary* presets = nullptr,
                    std::vector<uint32_t>* matchedCalls = nullptr);

// Finalises every draw call of every pair: description, flags, face-index start; appends the calls'
// shader descriptions to `renderParams` (and their parameters to `rdpParams` when the recorder did not)
// and sizes the GPU-tile array to the tile count.
void finalizeDrawCalls(Workload& workload, const FinalizeSettings& settings);

} // namespace RO64
