// Presets: small records of renderer settings, each switched on or off as a whole and stored as a JSON
// object. `PresetBase` holds the switch and the two JSON operations every kind overrides; `PresetScene`
// is the scene-wide lighting and tone-mapping kind that every framebuffer's draw parameters carry.
//
// Reading takes every member as optional: a missing one stores its read default, which for most scene
// values differs from the construction default. A member of the wrong type throws the JSON library's
// error; the members read before it keep their new values, the failing one and all later ones their
// old values. Writing replaces the members of the same name and leaves the document's others alone.
// The JSON library keeps members sorted, so documents list their keys alphabetically.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

class PresetBase {
public:
    bool enabled = true;

    PresetBase() = default;
    PresetBase(const PresetBase&) = default;
    PresetBase& operator=(const PresetBase&) = default;
    virtual ~PresetBase() = default;

    // "enabled" (a boolean; absent: false). The document must be an object.
    virtual bool fromJson(const nlohmann::json& document);
    // Sets "enabled"; `document` is an object, or null, which becomes one.
    virtual bool toJson(nlohmann::json& document) const;
};

// Colours are four floats whose fourth lane is 0 and never written.
class PresetScene : public PresetBase {
public:
    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    Float4 ambientBaseColor = {0.03f, 0.03f, 0.03f, 0.0f};
    Float4 ambientNoGIColor = {0.03f, 0.03f, 0.03f, 0.0f};
    Float4 eyeLightDiffuseColor = {0.008f, 0.008f, 0.008f, 0.0f};
    Float4 eyeLightSpecularColor = {0.004f, 0.004f, 0.004f, 0.0f};
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;

    bool fromJson(const nlohmann::json& document) override;
    bool toJson(nlohmann::json& document) const override;
};

} // namespace RO64
