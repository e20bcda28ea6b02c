/*
 * Settles how the tiles and draw calls of a recorded workload are sampled, shaded and lit, working
 * in place on the workload's arrays, which are the state its functions share. Tile validation
 * first decides between a tile copy, raw texture memory and an ordinary texture; draw-call
 * finalisation then turns those decisions into render flags, so it has to run second. Materials
 * come after that, because finalisation resets the interpolation switch that a preset material may
 * change. Finalisation and materials both walk pairs, projections and calls in the same order, so
 * entry n of `renderParams` and of `materials` describes the same call.
 */
#include "renderer/state_hub/full_sync.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "renderer/display_list/blender_analysis.h"
#include "renderer/shaders/raster/raster_shader_cache.h"
#include "renderer/state_hub/presets.h"

namespace RO64 {

namespace {

// Shifts 0 to 10 divide the coordinate by a power of two and 11 to 15 multiply it: shift 2 gives
// 0.25, shift 11 gives 32 and shift 15 gives 2. Only the low four bits count.
float shiftScale(uint8_t shift) {
    shift &= 15;
    return shift <= 10 ? 1.0f / float(1u << shift) : float(1u << (16 - shift));
}

// One axis of `measureTileReach`: the sampled span [low, high] in texels, the axis's shift, its
// upper-left and lower-right coordinates (10.2), clamp bits and mask.
void measureAxis(int32_t low, int32_t high, uint8_t shift, uint16_t ul, uint16_t lr, uint8_t cm, uint8_t mask,
                 int32_t& minOut, int32_t& maxOut) {
    // An empty span (high below low) keeps these open limits. The maximum still ends up bounded,
    // since a zero mask takes the clamp step and a non-zero mask takes the wrap step; the minimum
    // can stay at INT_MIN when the tile wraps without clamping. The 64-bit type leaves room for a
    // span multiplied by up to 32.
    int64_t mn = INT_MIN, mx = INT_MAX;
    if (high >= low) {
        const float scale = shiftScale(shift);
        // The tile's origin has two fraction bits, so `ul >> 2` is its whole texel. With low 0,
        // high 100, shift 1 and ul 8, the span becomes 0 - 2 = -2 to 50 - 2 = 48.
        mn = int64_t(std::trunc(float(low) * scale)) - (ul >> 2);
        mx = int64_t(std::ceil(float(high) * scale)) - (ul >> 2);
    }
    // A tile without a mask cannot wrap, so it clamps even when its clamp bit is off.
    if ((cm & 2) || mask == 0) {
        mn = std::max<int64_t>(mn, 0);
        // Adding 3 before the shift rounds the quarter-texel distance up to whole texels: a
        // distance of 124 gives 31 and 125 gives 32.
        mx = std::min<int64_t>(mx, (int32_t(lr) - int32_t(ul) + 3) >> 2);
    }
    if (mask != 0) {
        // Mask 5 wraps every 32 texels. The cap of 15 bounds the size at 32768 and keeps the shift
        // valid for larger mask values.
        const int64_t size = int64_t(1) << std::min<uint8_t>(mask, 15);
        // A span that starts below zero wraps round to the far end of the tile, so the whole wrap
        // size counts as reached. Otherwise the reach ends at the span's end or the wrap size,
        // whichever is smaller.
        mx = mn < 0 ? size : std::min(size, mx);
    }
    // Both limits are brought back into 32 bits here, because a plain cast could turn a huge
    // scaled limit into an unrelated value.
    minOut = int32_t(std::clamp<int64_t>(mn, INT_MIN, INT_MAX));
    maxOut = int32_t(std::clamp<int64_t>(mx, INT_MIN, INT_MAX));
}

// Compares the bytes between the start of the first row and the end of the last one with the
// texture memory the tile may use. A reach of exactly the available space still fits.
bool reachesPastTMEM(const DrawCallTile& t, int64_t width, int64_t height) {
    const bool rgba32 = t.fmt == 0 && t.siz == 3;
    // Texture memory holds 4096 bytes. A palette takes the upper half, and 32-bit RGBA texels are
    // split across both halves, so either case leaves 2048 bytes for one run of rows.
    const int64_t space = (t.tlutMode != 0 || rgba32) ? 2048 : 4096;
    const int64_t reach =
        ((width << std::min<uint8_t>(t.siz, 2)) >> 1) + ((height - 1) * (int64_t(t.line) & 0x1FFFFFFF)) * 8;
    return reach > space;
}

// The three indices depend on the kind. Blender messages (kind 2) pass pair, projection and call,
// while tile messages (kind 1) pass the tile number as the first index and zero for the others.
void addMessage(Workload& w, uint32_t kind, uint32_t a, uint32_t b, uint32_t c, const char* text) {
    InspectorMessage m;
    m.kind = kind;
    m.text = text;
    m.pairIndex = a;
    m.projectionIndex = b;
    m.callIndex = c;
    w.inspectorMessages.push_back(std::move(m));
}

// Packs two bits for each clamp mode and four for the sampler. The caller chooses the shifts, so
// the same tile can fill the fields of slot 0, slot 1 or both.
uint32_t tileBits(const RDPTile& t, uint32_t cmsShift, uint32_t cmtShift, uint32_t samplerShift) {
    return ((t.cms & 3) << cmsShift) | ((t.cmt & 3) << cmtShift) | ((t.nativeSampler & 15) << samplerShift);
}

} // namespace

// The two axes are measured independently; each has its own shift, mask and clamp bits.
TileReach measureTileReach(const DrawCallTile& t) {
    TileReach r;
    measureAxis(t.sampledArea.left, t.sampledArea.right, t.shifts, t.uls, t.lrs, t.cms, t.masks, r.smin,
                r.smax);
    measureAxis(t.sampledArea.top, t.sampledArea.bottom, t.shiftt, t.ult, t.lrt, t.cmt, t.maskt, r.tmin,
                r.tmax);
    return r;
}

// Changes the tiles in place whether or not developer mode is on; that switch only controls the
// messages. Invalid tiles are left untouched.
void validateTiles(Workload& w, bool developerMode) {
    char text[256];
    for (uint32_t i = 0; i < w.drawCallTiles.size(); i++) {
        DrawCallTile& t = w.drawCallTiles[i];
        if (!t.valid) {
            continue;
        }
        if (developerMode) {
            // This is the same condition under which `measureAxis` clamps, so the warning concerns
            // only tiles whose corner coordinates really limit the sampling.
            if (((t.cms & 2) || t.masks == 0) && t.lrs < t.uls) {
                std::snprintf(
                    text, sizeof(text),
                    "Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a "
                    "higher value than the right coordinate. Only one column of pixels can be used.",
                    i);
                addMessage(w, 1, i, 0, 0, text);
            }
            if (((t.cmt & 2) || t.maskt == 0) && t.lrt < t.ult) {
                std::snprintf(text, sizeof(text),
                              "Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a "
                              "higher value than the bottom coordinate. Only one row of pixels can be used.",
                              i);
                addMessage(w, 1, i, 0, 0, text);
            }
        }
        if (t.fromTileCopy || t.rawTMEM) {
            const TileReach r = measureTileReach(t);
            if (t.fromTileCopy) {
                // A tile copy is usable only if it covers the whole reach. A copy 64 texels wide
                // serves smax 64 but is dropped at 65, and the tile then keeps whatever `rawTMEM`
                // setting it already had.
                if (int64_t(t.tileCopyWidth) < r.smax || int64_t(t.tileCopyHeight) < r.tmax) {
                    t.fromTileCopy = 0;
                } else {
                    // A sufficient tile copy replaces raw sampling, which also skips the size
                    // check below.
                    t.rawTMEM = 0;
                }
            }
            // Only oversized samples are measured again. Such a size may come from a large mask or
            // clamp range while the call touches a small part of it, so the real reach can bring
            // the tile back to an ordinary texture.
            if (t.rawTMEM && (t.sampleWidth > 4096 || t.sampleHeight > 4096)) {
                // Sample sizes never exceed 0xFFFF; the reach replaces them within that range.
                t.sampleWidth = uint16_t(std::clamp(r.smax, 0, 0xFFFF));
                t.sampleHeight = uint16_t(std::clamp(r.tmax, 0, 0xFFFF));
                // The decision uses the sizes just stored, so the flag and the sample size stay
                // consistent.
                t.rawTMEM = reachesPastTMEM(t, t.sampleWidth, t.sampleHeight) ? 1 : 0;
            }
        }
        // Reported after the decision above, so a tile that regained the fast path produces no
        // message.
        if (developerMode && t.rawTMEM) {
            std::snprintf(
                text, sizeof(text),
                "Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using "
                "a big mask or big clamp coordinates. Unable to provide a fast path for texture "
                "sampling.",
                i);
            addMessage(w, 1, i, 0, 0, text);
        }
    }
}

void finalizeDrawCalls(Workload& w, const FinalizeSettings& s) {
    // New face indices are placed after those the workload already holds. Triangles and all other
    // calls count in separate sequences, and the rectangle one converts bytes to 4-byte indices:
    // 48 bytes start it at 12.
    uint32_t triangleBase = w.triangleFaceIndexCount;
    uint32_t rectBase = w.rectIndexBytes / 4;
    // If the recorder's parameters do not match the calls one to one, the array is discarded and
    // rebuilt in the walk below, rather than mixing two partial lists.
    const bool gatherParams = w.rdpParams.size() != w.drawCalls.size();
    if (gatherParams) {
        w.rdpParams.clear();
    }
    w.renderParams.clear();
    w.renderParams.reserve(w.drawCalls.size());
    for (uint32_t p = 0; p < w.framebufferPairs.size(); p++) {
        FramebufferPair& pair = w.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projections.size(); j++) {
            const Projection& projection = pair.projections[j];
            const bool triangles = projection.isTriangles();
            const bool rectangle = projection.type == ProjectionType::Rectangle;
            for (uint32_t k = 0; k < projection.callCount; k++) {
                DrawCall& call = w.drawCalls[projection.firstCall + k];
                // `applyMaterials` may store a preset's own value here, which this reset would
                // undo if it ran afterwards.
                call.interpolationEnabled = true;
                call.highlightColor = 0;
                if (triangles) {
                    call.triangleFaceIndexStart = triangleBase;
                    // Each triangle uses three indices, so a call of 2 triangles moves the next
                    // start by 6.
                    triangleBase += 3 * call.triangleCount;
                } else {
                    call.rectFaceIndexStart = rectBase;
                    rectBase += 3 * call.triangleCount;
                }
                ShaderDescription& d = call.shaderDescription;
                d.ccL = call.colorCombiner[0];
                d.ccH = call.colorCombiner[1];
                d.omL = call.otherMode[0];
                d.omH = call.otherMode[1];
                uint32_t flags = 0;

                const uint64_t otherMode = call.otherMode64();
                const BlenderAnalysis blender(otherMode);
                if (s.developerMode && !blender.fastPath && blender.emulation == 0) {
                    addMessage(
                        w, 2, p, j, k,
                        "Unable to provide a fast rendering path for blender with non-standard behavior. "
                        "The render mode might not be intentional.");
                }
                const uint32_t filterMode = (call.extendedFlags >> 1) & 3;
                const uint32_t textureFilter = (call.otherMode[1] >> 12) & 3;
                // Filter mode 2 forces linear filtering, and mode 1 asks for it only where the
                // call's own texture filter is bilinear (value 2). With three-point filtering
                // switched off, neither matters.
                if (!s.threePointFiltering || filterMode == 2 || (filterMode == 1 && textureFilter == 2)) {
                    flags |= RenderFlag::LinearFiltering;
                }
                if (rectangle) {
                    flags |= RenderFlag::RectangleProjection;
                }
                const uint32_t cycle = otherModeCycleType(call.otherMode[1]);
                const bool oneCycle = cycle == CycleOne;
                if (combinerUsesTexture(call.colorCombiner[0], call.colorCombiner[1], otherMode, 0,
                                        oneCycle)) {
                    flags |= RenderFlag::UsesTexture0;
                }
                if (combinerUsesTexture(call.colorCombiner[0], call.colorCombiner[1], otherMode, 1,
                                        oneCycle)) {
                    flags |= RenderFlag::UsesTexture1;
                }
                flags |= (blender.emulation & 3) << RenderFlag::BlenderEmulationShift;
                if (s.hdr) {
                    flags |= RenderFlag::HDR;
                }
                // The field is two bits wide, so it can express up to 3, which is 8 samples.
                flags |= (s.msaaLog2 & 3) << RenderFlag::SampleCountShift;
                const bool lod = (call.otherMode[1] & OtherModeH::TextureLodBit) != 0;
                // The per-call bit can request scaling when the global setting is off, but neither
                // has an effect unless the call uses texture LOD.
                if (lod && (s.scaleLOD || (call.extendedFlags & 8) != 0)) {
                    flags |= RenderFlag::ScaleLOD;
                }
                // Calls other than rectangles always get the flag. A rectangle needs setting 2,
                // its own extended bit, or setting 1 together with a non-default scale.
                if (!rectangle || s.upscale2D == 2 || (call.extendedFlags & 1) != 0 ||
                    (s.upscale2D == 1 && !call.isDefaultScale())) {
                    flags |= RenderFlag::Upscale;
                }
                if (triangles) {
                    if (call.noN) {
                        flags |= RenderFlag::NoNearClip;
                    }
                    if (call.geometryMode & call.cullBothMask) {
                        flags |= RenderFlag::Culling;
                    }
                    if (call.geometryMode & call.shadingSmoothMask) {
                        flags |= RenderFlag::SmoothShading;
                    }
                } else {
                    flags |= RenderFlag::NoNearClip | RenderFlag::SmoothShading;
                }

                // Tiles.
                const uint32_t tileEnd =
                    std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
                // The end was limited to the tile array, so the start can lie beyond it. With 12
                // tiles, index 10 and count 4 leave 2 tiles, while index 13 gives 0 instead of an
                // unsigned wrap to a huge count.
                const uint32_t tiles = tileEnd > call.tileIndex ? tileEnd - call.tileIndex : 0;
                for (uint32_t t = call.tileIndex; t < tileEnd; t++) {
                    DrawCallTile& tile = w.drawCallTiles[t];
                    // Tiles with a tile copy are left out, since they read from the copy and not
                    // from texture memory.
                    if (s.sampleTMEMDirectly && tile.valid && !tile.fromTileCopy) {
                        tile.rawTMEM = 1;
                    }
                    if (tile.rawTMEM) {
                        // One raw tile is enough to set the flag for the whole call.
                        flags |= RenderFlag::RawTMEM;
                    }
                    if (tile.readsFramebuffer && !tile.fromTileCopy) {
                        // One such tile marks the entire pair, and nothing in this walk clears the
                        // mark again.
                        pair.needsSync = true;
                    }
                }
                // `rdpTiles` is a separate array that may be shorter than `drawCallTiles`, so it
                // needs its own bounds check. If it is too short, the tile fields of the flags
                // stay zero.
                if (tiles > 0 && call.tileIndex + tiles <= w.rdpTiles.size()) {
                    const RDPTile& t0 = w.rdpTiles[call.tileIndex];
                    // A call with a single tile uses it for both slots.
                    const RDPTile& t1 = tiles >= 2 ? w.rdpTiles[call.tileIndex + 1] : t0;
                    bool uniform = true;
                    for (uint32_t t = 1; t < tiles; t++) {
                        const RDPTile& o = w.rdpTiles[call.tileIndex + t];
                        uniform &= o.cms == t0.cms && o.cmt == t0.cmt && o.fmt == t0.fmt && o.siz == t0.siz;
                    }
                    // With LOD, the tile depends on the level being sampled. If the tiles differ
                    // in clamp, format or size, no fixed bits can describe them, so only the
                    // dynamic flag is set.
                    if (lod && tiles >= 2 && !uniform) {
                        flags |= RenderFlag::DynamicTiles;
                    } else if (lod && tiles >= 2) {
                        // Uniform LOD tiles share their clamp modes, so tile 0 stands for both
                        // slots.
                        flags |= tileBits(t0, RenderFlag::Tile0CmsShift, RenderFlag::Tile0CmtShift,
                                          RenderFlag::Tile0NativeSamplerShift);
                        flags |= tileBits(t0, RenderFlag::Tile1CmsShift, RenderFlag::Tile1CmtShift,
                                          RenderFlag::Tile1NativeSamplerShift);
                    } else {
                        flags |= tileBits(t0, RenderFlag::Tile0CmsShift, RenderFlag::Tile0CmtShift,
                                          RenderFlag::Tile0NativeSamplerShift);
                        flags |= tileBits(t1, RenderFlag::Tile1CmsShift, RenderFlag::Tile1CmtShift,
                                          RenderFlag::Tile1NativeSamplerShift);
                    }
                }
                d.flags = flags;
                // The description is submitted only now that its flags are complete. Fill-cycle
                // calls skip the cache but still get an entry in `renderParams`, which keeps that
                // array aligned with the calls.
                if (cycle != CycleFill && s.shaderCache != nullptr) {
                    s.shaderCache->submit(d);
                }
                if (gatherParams) {
                    w.rdpParams.push_back(call.rdpParams);
                }
                w.renderParams.push_back(d);
            }
        }
    }
    w.gpuTiles.resize(w.drawCallTiles.size());
}

namespace {

void putFloat(DrawCallMaterial& m, uint32_t word, float value) {
    std::memcpy(&m.words[word], &value, 4);
}

} // namespace

namespace {

// Material words a preset's enabled-attribute bit copies: bit, first word, words.
struct MaterialAttribute {
    uint32_t bit;
    uint32_t word;
    uint32_t count;
};
// Bit numbers and word positions are unrelated, so the table is the only link between them. Bit 7,
// for example, copies words 9 to 11, the three parts of the specular colour.
constexpr MaterialAttribute kMaterialAttributes[] = {
    {0, MaterialWord::IgnoreNormalFactor, 1},
    {1, MaterialWord::UVDetailScale, 1},
    {2, MaterialWord::ReflectionFactor, 1},
    {3, MaterialWord::ReflectionFresnelFactor, 1},
    {4, MaterialWord::RoughnessFactor, 1},
    {5, MaterialWord::RefractionFactor, 1},
    {6, MaterialWord::ShadowCatcherFactor, 1},
    {7, MaterialWord::SpecularColor, 3},
    {8, MaterialWord::SpecularExponent, 1},
    {9, MaterialWord::SolidAlphaMultiplier, 1},
    {10, MaterialWord::ShadowAlphaMultiplier, 1},
    {11, MaterialWord::DepthOrderBias, 1},
    {18, MaterialWord::DepthDecalBias, 1},
    {13, MaterialWord::ShadowRayBias, 1},
    {14, MaterialWord::SelfLight, 3},
    {15, MaterialWord::LightGroupMaskBits, 1},
    {16, MaterialWord::DiffuseColorMix, 4},
    {17, MaterialWord::RSPLightDiffuseMix, 1},
};

// Words whose bit is off keep what the defaults or an earlier material put there. The
// enabled-attribute word itself is not copied.
void copyEnabledAttributes(DrawCallMaterial& m, const DrawCallMaterial& preset) {
    const uint32_t enabled = preset.words[MaterialWord::EnabledAttributes];
    for (const MaterialAttribute& a : kMaterialAttributes) {
        if (enabled & (1u << a.bit)) {
            std::copy_n(preset.words + a.word, a.count, m.words + a.word);
        }
    }
}

// Blends between the plain value and value times channel. Value 2, amount 0.5 and channel 0.4 give
// 2 * (1 - 0.3) = 1.4. An amount of zero or less leaves the value alone.
float tint(float value, float amount, float channel) {
    return amount > 0.0f ? value * (1.0f + amount * (channel - 1.0f)) : value;
}

// The lights a material brings, for one call.
void addMaterialLights(Workload& w, const DrawCall& call, const PresetMaterial& material,
                       const std::map<std::string, PresetLights>& lightPresets) {
    // A material whose lights preset name is not found simply brings no lights.
    auto preset = lightPresets.find(material.lightPresetName);
    if (preset == lightPresets.end()) {
        return;
    }
    // Recording resets the call's transform index; one past the workload's transforms places the lights
    // at the origin rather than reading beyond them.
    Float3 translation;
    if (call.maxTransformIndex < w.worldTransforms.size()) {
        // The fourth row of the matrix holds the translation.
        const float* row = w.worldTransforms[call.maxTransformIndex].m[3];
        translation = {row[0], row[1], row[2]};
    }
    const Float4& prim = call.rdpParams.primColor;
    const Float4& env = call.rdpParams.envColor;
    for (const auto& [name, entry] : preset->second.lights) {
        if (!entry.enabled) {
            continue;
        }
        // Works on a copy, because the same preset light is placed anew for each call that
        // matches.
        SceneLightRecord light = entry.light;
        // The offset is scaled before the call's position is added: scale 2, offset 3 and
        // translation 10 give 16.
        light.position = {material.lightScale * light.position.x + translation.x,
                          material.lightScale * light.position.y + translation.y,
                          material.lightScale * light.position.z + translation.z};
        // The tints multiply, so a colour can be darkened by the primitive colour and again by the
        // environment colour.
        for (Float3* color : {&light.diffuseColor, &light.specularColor}) {
            *color = {tint(color->x, material.lightPrimColorTint, prim.x),
                      tint(color->y, material.lightPrimColorTint, prim.y),
                      tint(color->z, material.lightPrimColorTint, prim.z)};
            *color = {tint(color->x, material.lightEnvColorTint, env.x),
                      tint(color->y, material.lightEnvColorTint, env.y),
                      tint(color->z, material.lightEnvColorTint, env.z)};
        }
        // The radius is scaled like the position, so the light keeps its proportions. The two
        // alpha tints then act on the scaled radius.
        light.attenuationRadius *= material.lightScale;
        light.attenuationRadius = tint(light.attenuationRadius, material.lightPrimAlphaAttenuation, prim.w);
        light.attenuationRadius = tint(light.attenuationRadius, material.lightEnvAlphaAttenuation, env.w);
        w.lights.push_back(light);
    }
}

} // namespace

// Rebuilds the material array on each run but only adds to the lights, so a second run on the same
// workload would add the preset lights twice.
void applyMaterials(Workload& w, PresetLibrary* presets, std::vector<uint32_t>* matchedCalls) {
    DrawCallMaterial defaults;
    putFloat(defaults, MaterialWord::UVDetailScale, 1.0f);
    putFloat(defaults, MaterialWord::ReflectionFresnelFactor, 1.0f);
    for (uint32_t c = 0; c < 3; c++) {
        putFloat(defaults, MaterialWord::SpecularColor + c, 0.5f);
    }
    putFloat(defaults, MaterialWord::SpecularExponent, 5.0f);
    putFloat(defaults, MaterialWord::SolidAlphaMultiplier, 1.0f);
    putFloat(defaults, MaterialWord::ShadowAlphaMultiplier, 1.0f);
    putFloat(defaults, MaterialWord::ShadowRayBias, 1.0f);
    // All bits set puts a call in every light group unless something below narrows it.
    defaults.words[MaterialWord::LightGroupMaskBits] = 0xFFFFFFFFu;

    if (presets != nullptr) {
        for (const auto& [name, lights] : presets->lights) {
            if (!lights.enabled) {
                continue;
            }
            for (const auto& [lightName, entry] : lights.lights) {
                if (entry.enabled) {
                    w.lights.push_back(entry.light);
                }
            }
        }
    }
    // Without draw-call presets, the walk skips building a key and searching for each call.
    const bool matchCalls = presets != nullptr && !presets->drawCalls.presets.empty();
    w.materials.clear();
    w.materials.reserve(w.drawCalls.size());
    for (const FramebufferPair& pair : w.framebufferPairs) {
        for (const Projection& projection : pair.projections) {
            for (uint32_t k = 0; k < projection.callCount; k++) {
                DrawCall& call = w.drawCalls[projection.firstCall + k];
                DrawCallMaterial m = defaults;
                const uint32_t low = call.otherMode[0];
                // Depth mode 3 marks decals, which lie on another surface and need a bias to be
                // told apart from it. This test comes first, so a decal that neither compares nor
                // writes depth gets the bias and not the self-light.
                if (((low >> 10) & 3) == 3) {
                    putFloat(m, MaterialWord::DepthOrderBias, 0.02f);
                    putFloat(m, MaterialWord::DepthDecalBias, 0.02f);
                } else if ((low & 0x30) == 0) {
                    for (uint32_t c = 0; c < 3; c++) {
                        putFloat(m, MaterialWord::SelfLight + c, 1.0f);
                    }
                    m.words[MaterialWord::LightGroupMaskBits] = 0;
                }
                if (matchCalls) {
                    const std::vector<uint32_t>& found =
                        presets->drawCalls.find(DrawCallKey(call, w), presets->materials);
                    if (matchedCalls != nullptr && !found.empty()) {
                        matchedCalls->push_back(projection.firstCall + k);
                    }
                    // Materials apply in the order found. For words and the interpolation switch
                    // the last one wins, while the lights of all of them add up.
                    for (uint32_t index : found) {
                        const PresetMaterial& material = presets->drawCalls.materials()[index];
                        copyEnabledAttributes(m, material.material.words());
                        call.interpolationEnabled = material.interpolationEnabled;
                        addMaterialLights(w, call, material, presets->lights);
                    }
                }
                // Stored after the presets are applied, so the call and the array hold the same
                // final words.
                call.material = m;
                w.materials.push_back(m);
            }
        }
    }
}

} // namespace RO64
