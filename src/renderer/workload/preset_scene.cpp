/*
 * Reads and writes presets through one table that ties a JSON key to a pointer to member and a
 * read default. `PresetScene` lets `PresetBase` handle the switch first, then both directions walk
 * the same table and branch on whichever pointer is set, so a new setting needs one table row and
 * no new code.
 */
#include "renderer/workload/preset_scene.h"

#include <nlohmann/json.hpp>

#include "renderer/workload/preset_json.h"

namespace RO64 {

using nlohmann::json;
using namespace presetJson;

bool PresetBase::fromJson(const json& document) {
    enabled = memberBool(document, "enabled", false);
    return true;
}

bool PresetBase::toJson(json& document) const {
    document["enabled"] = enabled;
    return true;
}

namespace {

// The scene's members in the order they are read and written: exactly one of the three fields is set.
struct SceneMember {
    const char* key;
    bool PresetScene::*flag;
    float PresetScene::*value;
    Float4 PresetScene::*color;
    // Flags share this float as 1 or 0; the colour branch of the reader does not use it.
    float readDefault;
};
constexpr SceneMember flag(const char* key, bool PresetScene::*f, bool fallback) {
    return {key, f, nullptr, nullptr, fallback ? 1.0f : 0.0f};
}
constexpr SceneMember value(const char* key, float PresetScene::*v, float fallback) {
    return {key, nullptr, v, nullptr, fallback};
}
constexpr SceneMember color(const char* key, Float4 PresetScene::*c) {
    return {key, nullptr, nullptr, c, 0.0f};
}
const SceneMember kSceneMembers[] = {
    flag("estimateAmbientLight", &PresetScene::estimateAmbientLight, true),
    value("ambientLightIntensity", &PresetScene::ambientLightIntensity, 0.03f),
    color("ambientBaseColor", &PresetScene::ambientBaseColor),
    color("ambientNoGIColor", &PresetScene::ambientNoGIColor),
    color("eyeLightDiffuseColor", &PresetScene::eyeLightDiffuseColor),
    color("eyeLightSpecularColor", &PresetScene::eyeLightSpecularColor),
    value("giDiffuseStrength", &PresetScene::giDiffuseStrength, 0.0f),
    value("giBackgroundStrength", &PresetScene::giBackgroundStrength, 0.0f),
    value("tonemapExposure", &PresetScene::tonemapExposure, 0.0f),
    value("tonemapWhite", &PresetScene::tonemapWhite, 0.0f),
    value("tonemapBlack", &PresetScene::tonemapBlack, 0.0f),
    value("minLuminance", &PresetScene::minLuminance, 0.0f),
    value("luminanceRange", &PresetScene::luminanceRange, 0.0f),
    value("lumaUpdateTime", &PresetScene::lumaUpdateTime, 0.0f),
};

} // namespace

bool PresetScene::fromJson(const json& document) {
    // The base goes first because it throws on a document that is not an object. The `find` calls
    // below would not: on an array they find nothing, and every member would silently take its
    // default.
    if (!PresetBase::fromJson(document)) {
        return false;
    }
    for (const SceneMember& m : kSceneMembers) {
        auto it = document.find(m.key);
        const bool present = it != document.end();
        if (m.flag != nullptr) {
            this->*m.flag = present ? it->get<bool>() : m.readDefault != 0.0f;
        } else if (m.value != nullptr) {
            // An absent `giDiffuseStrength` stores 0 here, although a newly constructed scene
            // holds 1.5.
            this->*m.value = present ? toFloat(*it) : m.readDefault;
        } else {
            // The colour is assigned whole from this local, so an absent key replaces the old
            // colour too instead of leaving it in place.
            Float4 read;
            if (present) {
                // Writes three floats starting at x, which relies on the lanes of `Float4` lying
                // next to each other in that order.
                toFloats(*it, &read.x, 3);
            }
            this->*m.color = read;
        }
    }
    return true;
}

bool PresetScene::toJson(json& document) const {
    // Must run before the loop for the same order of work as in reading; it also turns a null
    // document into an object.
    if (!PresetBase::toJson(document)) {
        return false;
    }
    for (const SceneMember& m : kSceneMembers) {
        if (m.flag != nullptr) {
            document[m.key] = this->*m.flag;
        } else if (m.value != nullptr) {
            document[m.key] = this->*m.value;
        } else {
            document[m.key] = floatArray(&(this->*m.color).x, 3);
        }
    }
    return true;
}

} // namespace RO64
