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
// Presets enter through `readPresetFile` (a JSON document of the three maps) or by code; changing a map
// after keys were resolved needs `DrawCallPresetLibrary::forgetResolutions`. Used on the graphics thread
// (full sync) only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "renderer/display_list/draw_call.h"
#include "renderer/draw/draw_data.h"

namespace RO64 {

struct Workload;

struct PresetLights {
    struct Entry {
        SceneLightRecord light;
        bool enabled = true;
    };
    bool enabled = true;
    std::map<std::string, Entry> lights;
};

struct PresetMaterial {
    bool enabled = true;
    DrawCallMaterial material; // its enabled-attribute word selects what a match copies
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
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

struct PresetDrawCall {
    bool enabled = true;
    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;

    bool matches(const DrawCallKey& other) const;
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
// "lights": {name: preset}} into `library` (entries of the same name are replaced; resolutions are
// forgotten). False with `error` set when the document is not of that shape; nothing is changed then.
bool readPresets(const nlohmann::json& document, PresetLibrary& library, std::string& error);
// The document `readPresets` reads.
nlohmann::json writePresets(const PresetLibrary& library);

} // namespace RO64
