// Presets: what full sync puts into a finished workload besides what the game drew.
//
// - A lights preset is a named set of scene lights, each with its own switch. Every enabled light of
//   every enabled lights preset goes into each workload's scene-light list as it is.
// - A material preset is a set of surface attributes (a call's 27-word material, whose enabled-attribute
//   word says which of them it sets), the lights preset it brings along and how the call's colours tint
//   those lights.
// - A draw-call preset describes a pattern of draw-call state (the texture-memory hashes of its tiles,
//   its combiner, other-mode and geometry-mode words), which of these must match, and names a material
//   preset. The library resolves each draw call's key once: the materials of the enabled presets that
//   match, visited in name order, are copied at their first use and remembered per key, so a key seen
//   before costs one hash and a look-up.
//
// Every kind derives from `PresetBase` and reads and writes its own JSON object (the read defaults, the
// library's errors and the partial update on a failed member are the base's, see preset_scene.h).
// Preset documents enter through `readPresets`, which reads into copies so that a bad document changes
// nothing; `readPresetFile`/`writePresetFile` keep a whole library in one file. Changing a map after keys
// were resolved needs `DrawCallPresetLibrary::forgetResolutions`. Used on the graphics thread (full sync)
// and by the inspector on the same thread only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/draw_data.h"
#include "renderer/workload/preset_scene.h"

namespace RO64 {

struct Workload;

// The surface attributes of a material preset: the 27 words of a call's `DrawCallMaterial`, by name.
// Construction gives the read defaults.
struct MaterialRecord {
    float rspLightDiffuseMix = 0.0f;
    uint32_t unnamed = 0; // not carried by the JSON form: 0 after every read
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 0.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 0.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    Float3 specularColor = {1.0f, 1.0f, 1.0f};
    float specularExponent = 1.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 0.0f;
    Float3 selfLight;
    uint32_t lightGroupMaskBits = 0;
    Float4 diffuseColorMix;
    uint32_t enabledAttributes = 0; // which of the fields a match copies

    DrawCallMaterial words() const;
    static MaterialRecord fromWords(const DrawCallMaterial& words);
    bool operator==(const MaterialRecord&) const = default;
};
static_assert(sizeof(MaterialRecord) == sizeof(DrawCallMaterial));

// The JSON objects of the two record kinds (every key optional; errors as the presets').
MaterialRecord readMaterialRecord(const nlohmann::json& object);
nlohmann::json writeMaterialRecord(const MaterialRecord& material);
SceneLightRecord readLightRecord(const nlohmann::json& object);
nlohmann::json writeLightRecord(const SceneLightRecord& light);

class PresetMaterial : public PresetBase {
public:
    MaterialRecord material; // JSON "description"
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;

    // False, with only `enabled` read, when the document has no "description".
    bool fromJson(const nlohmann::json& document) override;
    bool toJson(nlohmann::json& document) const override;
};

struct LightEntry {
    SceneLightRecord light;
    bool enabled = true;
};

class PresetLights : public PresetBase {
public:
    std::map<std::string, LightEntry> lights;

    // Merges the document's lights into the map (unnamed ones are skipped; every named one needs its
    // "description" and "enabled"); false when the document has no "lights".
    bool fromJson(const nlohmann::json& document) override;
    // Appends the lights to the document's "lights" array, which is written even when empty.
    bool toJson(nlohmann::json& document) const override;
};

// The state of one draw call as presets look at it; hashed as its 88 bytes.
struct DrawCallKey {
    uint64_t tmemHashes[8] = {}; // by tile position; 0: none
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint32_t reserved = 0;

    DrawCallKey() = default;
    // Tiles sampling a framebuffer copy, and tiles without a hash, leave their slot 0.
    DrawCallKey(const DrawCall& call, const Workload& workload);
    uint64_t hash() const;
};
static_assert(sizeof(DrawCallKey) == 88);

struct DrawCallMask {
    // Attributes compared (bits of the draw attributes): the others are ignored.
    static constexpr uint64_t Combine = 1u << 7, Texture = 1u << 8, OtherMode = 1u << 9,
                              GeometryMode = 1u << 11;
    uint32_t otherModeL = 0; // bits that must match
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;
};

class PresetDrawCall : public PresetBase {
public:
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    bool matches(const DrawCallKey& other) const;
    // The current form {"enabled", "key", "mask", "materialPresetName"}, or the older one whose "filter"
    // holds the key and a signed "enabledAttributes" (every mode bit then compared).
    bool fromJson(const nlohmann::json& document) override;
    bool toJson(nlohmann::json& document) const override;
};

class DrawCallPresetLibrary {
public:
    std::map<std::string, PresetDrawCall> presets;

    // Indices into `materials()` of the material presets that apply to a call with this key, in the order
    // of the matching presets' names (a material matched twice is listed twice). Resolved once per key.
    const std::vector<uint32_t>& find(const DrawCallKey& key,
                                      const std::map<std::string, PresetMaterial>& materialPresets);
    const std::vector<PresetMaterial>& materials() const { return materials_; }
    // Forgets every resolution and copied material (after presets or materials changed).
    void forgetResolutions();
    size_t resolvedKeys() const { return resolved_.size(); }

private:
    std::vector<PresetMaterial> materials_;
    std::unordered_map<std::string, uint32_t> materialIndices_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> resolved_;
};

// Everything full sync applies.
struct PresetLibrary {
    DrawCallPresetLibrary drawCalls;
    std::map<std::string, PresetMaterial> materials;
    std::map<std::string, PresetLights> lights;

    bool empty() const { return drawCalls.presets.empty() && lights.empty(); }
};

// Reads presets from a JSON document {"drawCalls": {name: preset}, "materials": {name: preset},
// "lights": {name: preset}} into `library` (each preset read fresh; entries of the same name are
// replaced; resolutions are forgotten). False with `error` set (naming the map and preset) when any of it
// fails to read; nothing is changed then.
bool readPresets(const nlohmann::json& document, PresetLibrary& library, std::string& error);
// The document `readPresets` reads.
nlohmann::json writePresets(const PresetLibrary& library);

// A library file: the document above, indented by four, keys sorted. Reading fails with `error` (the
// path and what went wrong: cannot open, syntax, shape) and leaves `library` as it was. Writing replaces
// the file whole or leaves the old one.
bool readPresetFile(const std::filesystem::path& path, PresetLibrary& library, std::string& error);
bool writePresetFile(const std::filesystem::path& path, const PresetLibrary& library, std::string& error);
std::string presetFileText(const PresetLibrary& library);

} // namespace RO64
