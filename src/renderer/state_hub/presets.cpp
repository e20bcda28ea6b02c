#include "renderer/state_hub/presets.h"

#include <algorithm>
#include <cstring>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "renderer/workload/workload.h"

namespace RO64 {

using nlohmann::json;

DrawCallKey::DrawCallKey(const DrawCall& call, const Workload& workload) {
    combineL = call.colorCombiner[0];
    combineH = call.colorCombiner[1];
    otherModeL = call.otherMode[0];
    otherModeH = call.otherMode[1];
    geometryMode = call.geometryMode;
    const uint32_t count = std::min<uint32_t>(call.tileCount, 8);
    for (uint32_t i = 0; i < count && call.tileIndex + i < workload.drawCallTiles.size(); i++) {
        const DrawCallTile& tile = workload.drawCallTiles[call.tileIndex + i];
        if (tile.textureHash != 0 && !tile.fromTileCopy) {
            tmemHashes[i] = tile.textureHash;
        }
    }
}

uint64_t DrawCallKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

namespace {

// Every non-zero hash of `a` is found in `b` before `b`'s first zero slot.
bool containedIn(const uint64_t (&a)[8], const uint64_t (&b)[8]) {
    for (uint64_t hash : a) {
        if (hash == 0) {
            continue;
        }
        bool found = false;
        for (uint64_t other : b) {
            if (other == 0) {
                break;
            }
            if (other == hash) {
                found = true;
                break;
            }
        }
        if (!found) {
            return false;
        }
    }
    return true;
}

} // namespace

bool PresetDrawCall::matches(const DrawCallKey& k) const {
    const uint64_t a = mask.attribute;
    if ((a & DrawCallMask::Texture) &&
        !(containedIn(key.tmemHashes, k.tmemHashes) && containedIn(k.tmemHashes, key.tmemHashes))) {
        return false;
    }
    // Either combiner word suffices.
    if ((a & DrawCallMask::Combine) && key.combineL != k.combineL && key.combineH != k.combineH) {
        return false;
    }
    if ((a & DrawCallMask::OtherMode) && (((k.otherModeL ^ key.otherModeL) & mask.otherModeL) != 0 ||
                                          ((k.otherModeH ^ key.otherModeH) & mask.otherModeH) != 0)) {
        return false;
    }
    if ((a & DrawCallMask::GeometryMode) && ((k.geometryMode ^ key.geometryMode) & mask.geometryMode) != 0) {
        return false;
    }
    return true;
}

const std::vector<uint32_t>&
DrawCallPresetLibrary::find(const DrawCallKey& key,
                            const std::map<std::string, PresetMaterial>& materialPresets) {
    const uint64_t h = key.hash();
    auto [it, fresh] = resolved_.try_emplace(h);
    if (!fresh) {
        return it->second;
    }
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || !preset.matches(key)) {
            continue;
        }
        auto material = materialPresets.find(preset.materialPresetName);
        if (material == materialPresets.end()) {
            continue;
        }
        auto [index, added] =
            materialIndices_.try_emplace(preset.materialPresetName, uint32_t(materials_.size()));
        if (added) {
            materials_.push_back(material->second);
        }
        it->second.push_back(index->second);
    }
    return it->second;
}

void DrawCallPresetLibrary::forgetResolutions() {
    materials_.clear();
    materialIndices_.clear();
    resolved_.clear();
}

// JSON forms. Reading starts from the read defaults; a value of the wrong type throws the JSON library's
// error, which `readPresets` turns into its message.
namespace {

void readFloats(const json& object, const char* key, float* out, size_t count) {
    if (!object.contains(key)) {
        return;
    }
    const json& value = object.at(key);
    for (size_t i = 0; i < count; i++) {
        out[i] = value.at(i).get<float>();
    }
}

json floats(const float* values, size_t count) {
    json array = json::array();
    for (size_t i = 0; i < count; i++) {
        array.push_back(values[i]);
    }
    return array;
}

// The material words by key, in the order they are written.
struct MaterialField {
    const char* key;
    uint32_t word;
    uint32_t count;
    bool isFloat;
    float fallback;
};
constexpr MaterialField kMaterialFields[] = {
    {"ignoreNormalFactor", 2, 1, true, 0},
    {"uvDetailScale", 3, 1, true, 0},
    {"reflectionFactor", 4, 1, true, 0},
    {"reflectionFresnelFactor", 5, 1, true, 0},
    {"roughnessFactor", 6, 1, true, 0},
    {"refractionFactor", 7, 1, true, 0},
    {"shadowCatcherFactor", 8, 1, true, 0},
    {"specularColor", 9, 3, true, 1},
    {"specularExponent", 12, 1, true, 1},
    {"solidAlphaMultiplier", 13, 1, true, 1},
    {"shadowAlphaMultiplier", 14, 1, true, 1},
    {"depthOrderBias", 15, 1, true, 0},
    {"depthDecalBias", 16, 1, true, 0},
    {"shadowRayBias", 17, 1, true, 0},
    {"selfLight", 18, 3, true, 0},
    {"lightGroupMaskBits", 21, 1, false, 0},
    {"diffuseColorMix", 22, 4, true, 0},
    {"rspLightDiffuseMix", 0, 1, true, 0},
    {"enabledAttributes", 26, 1, false, 0},
};

DrawCallMaterial readMaterial(const json& object) {
    if (!object.is_object()) {
        throw std::runtime_error("a material's \"description\" is not an object");
    }
    DrawCallMaterial m;
    for (const MaterialField& f : kMaterialFields) {
        if (!f.isFloat) {
            m.words[f.word] = object.value(f.key, uint32_t(0));
            continue;
        }
        float values[4] = {f.fallback, f.fallback, f.fallback, f.fallback};
        if (f.count == 1) {
            values[0] = object.value(f.key, f.fallback);
        } else {
            readFloats(object, f.key, values, f.count);
        }
        std::memcpy(&m.words[f.word], values, f.count * 4);
    }
    return m;
}

json writeMaterial(const DrawCallMaterial& m) {
    json object = json::object();
    for (const MaterialField& f : kMaterialFields) {
        if (!f.isFloat) {
            object[f.key] = m.words[f.word];
            continue;
        }
        float values[4];
        std::memcpy(values, &m.words[f.word], f.count * 4);
        object[f.key] = f.count == 1 ? json(values[0]) : floats(values, f.count);
    }
    return object;
}

SceneLightRecord readLight(const json& o) {
    SceneLightRecord l;
    readFloats(o, "position", &l.position.x, 3);
    readFloats(o, "direction", &l.direction.x, 3);
    readFloats(o, "diffuseColor", &l.diffuseColor.x, 3);
    l.attenuationRadius = o.value("attenuationRadius", l.attenuationRadius);
    l.pointRadius = o.value("pointRadius", l.pointRadius);
    l.spotFalloffCosine = o.value("spotFalloffCosine", l.spotFalloffCosine);
    l.spotMaxCosine = o.value("spotMaxCosine", l.spotMaxCosine);
    readFloats(o, "specularColor", &l.specularColor.x, 3);
    l.shadowOffset = o.value("shadowOffset", l.shadowOffset);
    l.attenuationExponent = o.value("attenuationExponent", l.attenuationExponent);
    l.flickerIntensity = o.value("flickerIntensity", l.flickerIntensity);
    l.groupBits = o.value("groupBits", l.groupBits);
    return l;
}

json writeLight(const SceneLightRecord& l) {
    return json{{"position", floats(&l.position.x, 3)},
                {"direction", floats(&l.direction.x, 3)},
                {"diffuseColor", floats(&l.diffuseColor.x, 3)},
                {"attenuationRadius", l.attenuationRadius},
                {"pointRadius", l.pointRadius},
                {"spotFalloffCosine", l.spotFalloffCosine},
                {"spotMaxCosine", l.spotMaxCosine},
                {"specularColor", floats(&l.specularColor.x, 3)},
                {"shadowOffset", l.shadowOffset},
                {"attenuationExponent", l.attenuationExponent},
                {"flickerIntensity", l.flickerIntensity},
                {"groupBits", l.groupBits}};
}

DrawCallKey readKey(const json& o) {
    DrawCallKey key;
    if (o.contains("textureHashes")) {
        // The old form's hashes: no real hash equals these.
        std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~uint64_t(0));
    } else if (o.contains("tmemHashes")) {
        const json& hashes = o.at("tmemHashes");
        for (size_t i = 0; i < std::min<size_t>(hashes.size(), 8); i++) {
            key.tmemHashes[i] = hashes.at(i).get<uint64_t>();
        }
    }
    if (o.contains("combine")) {
        const uint64_t combine = o.at("combine").get<uint64_t>();
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    } else {
        key.combineL = o.value("combineL", uint32_t(0));
        key.combineH = o.value("combineH", uint32_t(0));
    }
    key.otherModeL = o.value("otherModeL", uint32_t(0));
    key.otherModeH = o.value("otherModeH", uint32_t(0));
    key.geometryMode = o.value("geometryMode", uint32_t(0));
    return key;
}

PresetDrawCall readDrawCall(const json& o) {
    PresetDrawCall p;
    p.enabled = o.value("enabled", false);
    if (o.contains("filter")) {
        // The older form: a key whose attributes are a signed word, every mask bit set.
        const json& filter = o.at("filter");
        p.key = readKey(filter);
        p.mask.otherModeL = p.mask.otherModeH = p.mask.geometryMode = 0xFFFFFFFFu;
        p.mask.attribute = uint64_t(int64_t(filter.value("enabledAttributes", int32_t(0))));
    } else {
        if (o.contains("key")) {
            p.key = readKey(o.at("key"));
        }
        if (o.contains("mask")) {
            const json& m = o.at("mask");
            p.mask.otherModeL = m.value("otherModeL", uint32_t(0));
            p.mask.otherModeH = m.value("otherModeH", uint32_t(0));
            p.mask.geometryMode = m.value("geometryMode", uint32_t(0));
            p.mask.attribute = m.value("attribute", uint64_t(0));
        }
    }
    p.materialPresetName = o.value("materialPresetName", std::string());
    return p;
}

json writeDrawCall(const PresetDrawCall& p) {
    json hashes = json::array();
    for (uint64_t h : p.key.tmemHashes) {
        hashes.push_back(h);
    }
    return json{{"enabled", p.enabled},
                {"key",
                 {{"tmemHashes", hashes},
                  {"combineL", p.key.combineL},
                  {"combineH", p.key.combineH},
                  {"otherModeL", p.key.otherModeL},
                  {"otherModeH", p.key.otherModeH},
                  {"geometryMode", p.key.geometryMode}}},
                {"mask",
                 {{"otherModeL", p.mask.otherModeL},
                  {"otherModeH", p.mask.otherModeH},
                  {"geometryMode", p.mask.geometryMode},
                  {"attribute", p.mask.attribute}}},
                {"materialPresetName", p.materialPresetName}};
}

PresetMaterial readMaterialPreset(const json& o) {
    if (!o.contains("description")) {
        throw std::runtime_error("a material preset has no \"description\"");
    }
    PresetMaterial p;
    p.enabled = o.value("enabled", false);
    p.material = readMaterial(o.at("description"));
    p.lightPresetName = o.value("lightPresetName", std::string());
    p.lightPrimColorTint = o.value("lightPrimColorTint", 0.0f);
    p.lightPrimAlphaAttenuation = o.value("lightPrimAlphaAttenuation", 0.0f);
    p.lightEnvColorTint = o.value("lightEnvColorTint", 0.0f);
    p.lightEnvAlphaAttenuation = o.value("lightEnvAlphaAttenuation", 0.0f);
    p.lightScale = o.value("lightScale", 1.0f);
    p.interpolationEnabled = o.value("interpolationEnabled", true);
    return p;
}

json writeMaterialPreset(const PresetMaterial& p) {
    return json{{"enabled", p.enabled},
                {"description", writeMaterial(p.material)},
                {"lightPresetName", p.lightPresetName},
                {"lightPrimColorTint", p.lightPrimColorTint},
                {"lightPrimAlphaAttenuation", p.lightPrimAlphaAttenuation},
                {"lightEnvColorTint", p.lightEnvColorTint},
                {"lightEnvAlphaAttenuation", p.lightEnvAlphaAttenuation},
                {"lightScale", p.lightScale},
                {"interpolationEnabled", p.interpolationEnabled}};
}

PresetLights readLightsPreset(const json& o) {
    if (!o.contains("lights")) {
        throw std::runtime_error("a lights preset has no \"lights\"");
    }
    PresetLights p;
    p.enabled = o.value("enabled", false);
    for (const json& element : o.at("lights")) {
        const std::string name = element.at("name").get<std::string>();
        if (name.empty()) {
            continue;
        }
        PresetLights::Entry& entry = p.lights[name];
        entry.light = readLight(element.at("description"));
        entry.enabled = element.at("enabled").get<bool>();
    }
    return p;
}

json writeLightsPreset(const PresetLights& p) {
    json lights = json::array();
    for (const auto& [name, entry] : p.lights) {
        lights.push_back(
            {{"name", name}, {"description", writeLight(entry.light)}, {"enabled", entry.enabled}});
    }
    return json{{"enabled", p.enabled}, {"lights", lights}};
}

template <typename T, typename Read>
void readMap(const json& document, const char* key, std::map<std::string, T>& into, Read read) {
    if (!document.contains(key)) {
        return;
    }
    const json& object = document.at(key);
    if (!object.is_object()) {
        throw std::runtime_error(std::string("\"") + key + "\" is not an object of presets by name");
    }
    for (const auto& [name, value] : object.items()) {
        into[name] = read(value);
    }
}

} // namespace

bool readPresets(const json& document, PresetLibrary& library, std::string& error) {
    if (!document.is_object()) {
        error = "the preset document is not an object";
        return false;
    }
    // Read into copies: a document that fails half-way changes nothing.
    PresetLibrary read;
    read.drawCalls.presets = library.drawCalls.presets;
    read.materials = library.materials;
    read.lights = library.lights;
    try {
        readMap(document, "drawCalls", read.drawCalls.presets, readDrawCall);
        readMap(document, "materials", read.materials, readMaterialPreset);
        readMap(document, "lights", read.lights, readLightsPreset);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    library.drawCalls.presets = std::move(read.drawCalls.presets);
    library.materials = std::move(read.materials);
    library.lights = std::move(read.lights);
    library.drawCalls.forgetResolutions();
    return true;
}

json writePresets(const PresetLibrary& library) {
    json document = json::object();
    auto writeMap = [&](const char* key, const auto& map, auto write) {
        json object = json::object();
        for (const auto& [name, preset] : map) {
            object[name] = write(preset);
        }
        document[key] = object;
    };
    writeMap("drawCalls", library.drawCalls.presets, writeDrawCall);
    writeMap("materials", library.materials, writeMaterialPreset);
    writeMap("lights", library.lights, writeLightsPreset);
    return document;
}

} // namespace RO64
