/*
 * Matches draw calls against presets and converts preset libraries to and from JSON text and
 * files. A `DrawCallKey` condenses a call's state; `DrawCallPresetLibrary::find` tests it against
 * the enabled presets once and caches indices into its own material copies, which stay valid until
 * `forgetResolutions`. On the document side, file reading parses into JSON, `readPresets` fills
 * copies of the three maps through each preset's `fromJson`, and only a complete success is moved
 * into the library and drops the cache. Writing runs the same path backwards through `toJson`.
 */
#include "renderer/state_hub/presets.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include <nlohmann/json.hpp>
#include <xxhash.h>

#include "platform/process.h"
#include "renderer/display_list/workload.h"
#include "renderer/state_hub/full_sync.h"
#include "renderer/workload/preset_json.h"

namespace RO64 {

using nlohmann::json;

DrawCallKey::DrawCallKey(const DrawCall& call, const Workload& workload) {
    combineL = call.colorCombiner[0];
    combineH = call.colorCombiner[1];
    otherModeL = call.otherMode[0];
    otherModeH = call.otherMode[1];
    geometryMode = call.geometryMode;
    // The key has eight slots, so further tiles are ignored. A call with `tileIndex` 10 and
    // `tileCount` 2 puts the hashes of tiles 10 and 11 in slots 0 and 1; the loop also stops at
    // the end of the workload's tile list.
    const uint32_t count = std::min<uint32_t>(call.tileCount, 8);
    for (uint32_t i = 0; i < count && call.tileIndex + i < workload.drawCallTiles.size(); i++) {
        const DrawCallTile& tile = workload.drawCallTiles[call.tileIndex + i];
        if (tile.textureHash != 0 && !tile.fromTileCopy) {
            tmemHashes[i] = tile.textureHash;
        }
    }
}

uint64_t DrawCallKey::hash() const {
    // Hashing raw bytes needs a struct without padding: 8 hashes of 8 bytes and 6 words of 4 make
    // exactly 88, with `reserved` filling what would otherwise be indeterminate tail bytes. A new
    // field must keep that true, or equal keys could hash differently.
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

// Each attribute bit set in the mask adds a test that can only reject, so a mask whose `attribute`
// is 0 matches any key. Testing the texture hashes in both directions compares them as sets: {5,
// 7} matches {7, 5}, but not {5}.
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
    // XOR leaves the bits that differ and the mask keeps those that matter: 0x0C against 0x0D
    // differs in bit 0, which a mask of 0x0E ignores, so the two match.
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
    // The empty list is inserted before the search, so a key that matches nothing is remembered
    // too and is not searched again. Later insertions into an `unordered_map` do not move its
    // elements, so a returned reference holds until the resolutions are forgotten.
    auto [it, fresh] = resolved_.try_emplace(h);
    if (!fresh) {
        return it->second;
    }
    for (const auto& [name, preset] : presets) {
        if (!preset.enabled || !preset.matches(key)) {
            continue;
        }
        auto material = materialPresets.find(preset.materialPresetName);
        // A preset naming an unknown material contributes nothing. That outcome is cached with the
        // rest, so adding the material later takes effect for this key only after
        // `forgetResolutions`.
        if (material == materialPresets.end()) {
            continue;
        }
        // The index offered is the current size of `materials_`, which is where the `push_back`
        // below then puts the copy: with two materials held, a new one gets index 2. A name
        // already present keeps its first index and is not copied again.
        auto [index, added] =
            materialIndices_.try_emplace(preset.materialPresetName, uint32_t(materials_.size()));
        if (added) {
            materials_.push_back(material->second);
        }
        it->second.push_back(index->second);
    }
    return it->second;
}

// The three containers go together: the cached lists hold indices into `materials_`, and
// `materialIndices_` hands out the same numbers. This also invalidates references that `find`
// returned earlier.
void DrawCallPresetLibrary::forgetResolutions() {
    materials_.clear();
    materialIndices_.clear();
    resolved_.clear();
}

// JSON forms.
using namespace presetJson;

namespace {

// The material words by key, in the order they are read.
struct MaterialField {
    const char* key;
    // Index of the first 32-bit word in `DrawCallMaterial::words`, not a byte offset.
    uint32_t word;
    // Consecutive words taken; at most 4, the size of the float buffers in the read and write
    // loops.
    uint32_t count;
    // False for bit masks, which are kept as integers so that no bit is lost in a float
    // conversion.
    bool isFloat;
    // Used for each component when the key is absent; it has to agree with the initialiser of the
    // same `MaterialRecord` field.
    float fallback;
};
// Both reading and writing walk this table, so one row is enough to carry a word in both
// directions. The rows cover 26 of the 27 words; the one left out is `unnamed`.
constexpr MaterialField kMaterialFields[] = {
    {"rspLightDiffuseMix", MaterialWord::RSPLightDiffuseMix, 1, true, 0},
    {"ignoreNormalFactor", MaterialWord::IgnoreNormalFactor, 1, true, 0},
    {"uvDetailScale", MaterialWord::UVDetailScale, 1, true, 0},
    {"reflectionFactor", MaterialWord::ReflectionFactor, 1, true, 0},
    {"reflectionFresnelFactor", MaterialWord::ReflectionFresnelFactor, 1, true, 0},
    {"roughnessFactor", MaterialWord::RoughnessFactor, 1, true, 0},
    {"refractionFactor", MaterialWord::RefractionFactor, 1, true, 0},
    {"shadowCatcherFactor", MaterialWord::ShadowCatcherFactor, 1, true, 0},
    {"specularColor", MaterialWord::SpecularColor, 3, true, 1},
    {"specularExponent", MaterialWord::SpecularExponent, 1, true, 1},
    {"solidAlphaMultiplier", MaterialWord::SolidAlphaMultiplier, 1, true, 1},
    {"shadowAlphaMultiplier", MaterialWord::ShadowAlphaMultiplier, 1, true, 1},
    {"depthOrderBias", MaterialWord::DepthOrderBias, 1, true, 0},
    {"depthDecalBias", MaterialWord::DepthDecalBias, 1, true, 0},
    {"shadowRayBias", MaterialWord::ShadowRayBias, 1, true, 0},
    {"selfLight", MaterialWord::SelfLight, 3, true, 0},
    {"lightGroupMaskBits", MaterialWord::LightGroupMaskBits, 1, false, 0},
    {"diffuseColorMix", MaterialWord::DiffuseColorMix, 4, true, 0},
    {"enabledAttributes", MaterialWord::EnabledAttributes, 1, false, 0},
};

} // namespace

// These tie the named fields to the word indices, where 4 is the size of a word.
// `ignoreNormalFactor` follows two 4-byte fields and so sits at byte 8, which forces its index to
// be 2. The fields checked lie at or after the places where an unnamed word or a vector could
// shift the layout.
static_assert(offsetof(MaterialRecord, ignoreNormalFactor) == 4 * MaterialWord::IgnoreNormalFactor);
static_assert(offsetof(MaterialRecord, specularColor) == 4 * MaterialWord::SpecularColor);
static_assert(offsetof(MaterialRecord, selfLight) == 4 * MaterialWord::SelfLight);
static_assert(offsetof(MaterialRecord, lightGroupMaskBits) == 4 * MaterialWord::LightGroupMaskBits);
static_assert(offsetof(MaterialRecord, diffuseColorMix) == 4 * MaterialWord::DiffuseColorMix);
static_assert(offsetof(MaterialRecord, enabledAttributes) == 4 * MaterialWord::EnabledAttributes);

DrawCallMaterial MaterialRecord::words() const {
    // Copies the bits unchanged, `unnamed` included, so going to words and back gives the same
    // record. `bit_cast` compiles only while both types have the same size and are trivially
    // copyable.
    return std::bit_cast<DrawCallMaterial>(*this);
}

MaterialRecord MaterialRecord::fromWords(const DrawCallMaterial& words) {
    return std::bit_cast<MaterialRecord>(words);
}

// Fills a word array by table row and reinterprets it as a record at the end, so the fields need
// no code of their own here.
MaterialRecord readMaterialRecord(const json& object) {
    requireObject(object);
    DrawCallMaterial m; // all zero, the unnamed word included
    for (const MaterialField& f : kMaterialFields) {
        auto it = object.find(f.key);
        if (!f.isFloat) {
            m.words[f.word] = it == object.end() ? uint32_t(f.fallback) : toU32(*it);
            continue;
        }
        // Filling all four slots makes an absent vector key fall back in each component: without
        // "specularColor" the record gets 1, 1, 1.
        float values[4] = {f.fallback, f.fallback, f.fallback, f.fallback};
        if (it != object.end()) {
            if (f.count == 1) {
                values[0] = toFloat(*it);
            } else {
                toFloats(*it, values, f.count);
            }
        }
        // Copies only the words the row owns, 12 bytes for a three-component colour; copying the
        // whole buffer would overwrite the words after it.
        std::memcpy(&m.words[f.word], values, f.count * 4);
    }
    return MaterialRecord::fromWords(m);
}

// Writes each table row whether or not it holds its fallback, so the output does not depend on the
// read defaults staying as they are.
json writeMaterialRecord(const MaterialRecord& material) {
    const DrawCallMaterial m = material.words();
    json object = json::object();
    for (const MaterialField& f : kMaterialFields) {
        if (!f.isFloat) {
            object[f.key] = m.words[f.word];
            continue;
        }
        float values[4];
        std::memcpy(values, &m.words[f.word], f.count * 4);
        // One component is written as a bare number and several as an array, the two shapes that
        // `readMaterialRecord` tells apart by `count`.
        object[f.key] = f.count == 1 ? json(values[0]) : floatArray(values, f.count);
    }
    return object;
}

// The current member value serves as the fallback of each read, so an absent key keeps what
// `SceneLightRecord` is constructed with and the defaults are not repeated here.
SceneLightRecord readLightRecord(const json& o) {
    requireObject(o);
    SceneLightRecord l;
    auto floats3 = [&](const char* key, Float3& out) {
        auto it = o.find(key);
        if (it != o.end()) {
            // Writes through `x` into the following components, which relies on `Float3` being
            // three floats in a row.
            toFloats(*it, &out.x, 3);
        }
    };
    floats3("position", l.position);
    floats3("direction", l.direction);
    floats3("diffuseColor", l.diffuseColor);
    l.attenuationRadius = memberFloat(o, "attenuationRadius", l.attenuationRadius);
    l.pointRadius = memberFloat(o, "pointRadius", l.pointRadius);
    l.spotFalloffCosine = memberFloat(o, "spotFalloffCosine", l.spotFalloffCosine);
    l.spotMaxCosine = memberFloat(o, "spotMaxCosine", l.spotMaxCosine);
    floats3("specularColor", l.specularColor);
    l.shadowOffset = memberFloat(o, "shadowOffset", l.shadowOffset);
    l.attenuationExponent = memberFloat(o, "attenuationExponent", l.attenuationExponent);
    l.flickerIntensity = memberFloat(o, "flickerIntensity", l.flickerIntensity);
    l.groupBits = memberU32(o, "groupBits", l.groupBits);
    return l;
}

// The twelve keys are those `readLightRecord` looks up. A misspelt one would not fail on reading
// but would silently give the default, so the two lists must change together.
json writeLightRecord(const SceneLightRecord& l) {
    return json{{"position", floatArray(&l.position.x, 3)},
                {"direction", floatArray(&l.direction.x, 3)},
                {"diffuseColor", floatArray(&l.diffuseColor.x, 3)},
                {"attenuationRadius", l.attenuationRadius},
                {"pointRadius", l.pointRadius},
                {"spotFalloffCosine", l.spotFalloffCosine},
                {"spotMaxCosine", l.spotMaxCosine},
                {"specularColor", floatArray(&l.specularColor.x, 3)},
                {"shadowOffset", l.shadowOffset},
                {"attenuationExponent", l.attenuationExponent},
                {"flickerIntensity", l.flickerIntensity},
                {"groupBits", l.groupBits}};
}

bool PresetMaterial::fromJson(const json& document) {
    PresetBase::fromJson(document);
    auto description = document.find("description");
    if (description == document.end()) {
        return false;
    }
    // The record is read completely before the assignment, so a bad value inside "description"
    // leaves `material` as it was.
    material = readMaterialRecord(*description);
    lightPresetName = memberString(document, "lightPresetName");
    lightPrimColorTint = memberFloat(document, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = memberFloat(document, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = memberFloat(document, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = memberFloat(document, "lightEnvAlphaAttenuation", 0.0f);
    // The default here is 1, so that a document without the key leaves the lights at full scale,
    // while the tints and attenuations default to 0.
    lightScale = memberFloat(document, "lightScale", 1.0f);
    interpolationEnabled = memberBool(document, "interpolationEnabled", true);
    return true;
}

bool PresetMaterial::toJson(json& document) const {
    PresetBase::toJson(document);
    document["description"] = writeMaterialRecord(material);
    document["lightPresetName"] = lightPresetName;
    document["lightPrimColorTint"] = lightPrimColorTint;
    document["lightPrimAlphaAttenuation"] = lightPrimAlphaAttenuation;
    document["lightEnvColorTint"] = lightEnvColorTint;
    document["lightEnvAlphaAttenuation"] = lightEnvAlphaAttenuation;
    document["lightScale"] = lightScale;
    document["interpolationEnabled"] = interpolationEnabled;
    return true;
}

bool PresetLights::fromJson(const json& document) {
    PresetBase::fromJson(document);
    auto list = document.find("lights");
    if (list == document.end()) {
        return false;
    }
    // An array's elements, an object's values; null has none and any other value is one element.
    for (const json& element : *list) {
        const std::string name = element.at("name").get<std::string>();
        // Tested before the other members are looked at, so an unnamed light may lack
        // "description" and "enabled" without failing the preset.
        if (name.empty()) {
            continue;
        }
        const SceneLightRecord light = readLightRecord(element.at("description"));
        const bool on = element.at("enabled").get<bool>();
        // Assigned only once the whole element has been read. A name that occurs twice keeps the
        // later light, and one already in the map is replaced.
        lights[name] = LightEntry{light, on};
    }
    return true;
}

bool PresetLights::toJson(json& document) const {
    PresetBase::toJson(document);
    // Written even when empty: a lights preset without "lights" would not read back.
    json& list = document["lights"];
    // Indexing creates the member as null if it was absent. An array that is already there is kept
    // and extended, so writing into the same document twice lists the lights twice.
    if (list.is_null()) {
        list = json::array();
    }
    for (const auto& [name, entry] : lights) {
        list.push_back(
            {{"name", name}, {"description", writeLightRecord(entry.light)}, {"enabled", entry.enabled}});
    }
    return true;
}

namespace {

DrawCallKey readKey(const json& o) {
    requireObject(o);
    DrawCallKey key;
    if (o.contains("textureHashes")) {
        // The old form's hashes: no real hash equals these.
        std::fill(std::begin(key.tmemHashes), std::end(key.tmemHashes), ~uint64_t(0));
    } else if (auto hashes = o.find("tmemHashes"); hashes != o.end()) {
        // Entries past the eighth are dropped, and a shorter list leaves the remaining slots at 0,
        // which stands for no texture.
        const size_t count = hashes->is_array() ? std::min<size_t>(hashes->size(), 8) : 0;
        if (!hashes->is_array()) {
            (void)hashes->at(0); // the library's error for a value that is not an array
        }
        for (size_t i = 0; i < count; i++) {
            key.tmemHashes[i] = toU64(hashes->at(i));
        }
    }
    // The single 64-bit form wins over the separate words. Its low half is `combineL` and its high
    // half `combineH`: 0x0000000200000001 gives 1 and 2.
    if (auto combine = o.find("combine"); combine != o.end()) {
        const uint64_t words = toU64(*combine);
        key.combineL = uint32_t(words);
        key.combineH = uint32_t(words >> 32);
    } else {
        key.combineL = memberU32(o, "combineL", 0);
        key.combineH = memberU32(o, "combineH", 0);
    }
    key.otherModeL = memberU32(o, "otherModeL", 0);
    key.otherModeH = memberU32(o, "otherModeH", 0);
    key.geometryMode = memberU32(o, "geometryMode", 0);
    return key;
}

DrawCallMask readMask(const json& m) {
    DrawCallMask mask;
    mask.otherModeL = memberU32(m, "otherModeL", 0);
    mask.otherModeH = memberU32(m, "otherModeH", 0);
    mask.geometryMode = memberU32(m, "geometryMode", 0);
    // Without "attribute" nothing is compared, whatever the mode masks say, and the preset applies
    // to any call.
    mask.attribute = member(m, "attribute", uint64_t(0), toU64);
    return mask;
}

} // namespace

bool PresetDrawCall::fromJson(const json& document) {
    PresetBase::fromJson(document);
    if (auto filter = document.find("filter"); filter != document.end()) {
        // The older form: every mode bit compared, the attributes a signed word widened with its sign.
        key = readKey(*filter);
        // Only the mode words get full masks here; whether they are compared at all still depends
        // on the attribute bits read next.
        mask.otherModeL = mask.otherModeH = mask.geometryMode = 0xFFFFFFFFu;
        // A value of 384 is 128 + 256, which turns on `Combine` and `Texture`. A negative value
        // also sets the upper 32 bits, so -1 gives all 64.
        mask.attribute = uint64_t(int64_t(member(*filter, "enabledAttributes", int32_t(0), toI32)));
    } else {
        auto k = document.find("key");
        // An absent "key" or "mask" resets the member to its default instead of keeping the old
        // one, so reading into a used preset does not mix two documents.
        key = k == document.end() ? DrawCallKey() : readKey(*k);
        auto m = document.find("mask");
        mask = m == document.end() ? DrawCallMask() : readMask(*m);
    }
    materialPresetName = memberString(document, "materialPresetName");
    return true;
}

// Writes the current form only, so a preset read from a "filter" comes back out as "key" and
// "mask" with its widened mask values.
bool PresetDrawCall::toJson(json& document) const {
    PresetBase::toJson(document);
    json hashes = json::array();
    // Empty slots are written as 0 too, which keeps each hash at its tile position when the array
    // is read back.
    for (uint64_t h : key.tmemHashes) {
        hashes.push_back(h);
    }
    document["key"] = {{"tmemHashes", hashes},         {"combineL", key.combineL},
                       {"combineH", key.combineH},     {"otherModeL", key.otherModeL},
                       {"otherModeH", key.otherModeH}, {"geometryMode", key.geometryMode}};
    document["mask"] = {{"otherModeL", mask.otherModeL},
                        {"otherModeH", mask.otherModeH},
                        {"geometryMode", mask.geometryMode},
                        {"attribute", mask.attribute}};
    document["materialPresetName"] = materialPresetName;
    return true;
}

namespace {

// One map of the document, each preset read fresh; a preset that does not read names itself.
template <typename T>
void readMap(const json& document, const char* key, const char* missing, std::map<std::string, T>& into) {
    // A document may carry just some of the maps; an absent one leaves the entries in `into`
    // alone.
    auto object = document.find(key);
    if (object == document.end()) {
        return;
    }
    if (!object->is_object()) {
        throw std::runtime_error(std::string("\"") + key + "\" is not an object of presets by name");
    }
    for (const auto& [name, value] : object->items()) {
        // Constructed anew for each entry, so a member missing from one preset takes its default
        // and not the value of the preset before it.
        T preset;
        try {
            if (!preset.fromJson(value)) {
                // Thrown inside the `try` on purpose: the handler below adds the map and preset
                // names, giving a message such as "materials" preset "gold": it has no
                // "description".
                throw std::runtime_error(std::string("it has no \"") + missing + "\"");
            }
        } catch (const std::exception& e) {
            throw std::runtime_error(std::string("\"") + key + "\" preset \"" + name + "\": " + e.what());
        }
        // Replaces a preset of the same name whole. Since the lights came from a fresh object,
        // lights of the old preset do not survive into the new one.
        into[name] = std::move(preset);
    }
}

} // namespace

bool readPresets(const json& document, PresetLibrary& library, std::string& error) {
    if (!document.is_object()) {
        error = "the preset document is not an object";
        return false;
    }
    // Read into copies: a document that fails half-way changes nothing.
    auto drawCalls = library.drawCalls.presets;
    // Copies of the present maps, not empty ones, because a document adds to the library: presets
    // it does not name must still be there after the moves below.
    auto materials = library.materials;
    auto lights = library.lights;
    try {
        readMap(document, "drawCalls", "", drawCalls);
        readMap(document, "materials", "description", materials);
        readMap(document, "lights", "lights", lights);
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
    // Nothing below this point reports failure, so the three maps change together. Only `presets`
    // is assigned within `drawCalls`; its cached resolutions are dealt with separately.
    library.drawCalls.presets = std::move(drawCalls);
    library.materials = std::move(materials);
    library.lights = std::move(lights);
    // Cached lists were resolved against the old maps and would go on giving the old materials for
    // keys already seen.
    library.drawCalls.forgetResolutions();
    return true;
}

json writePresets(const PresetLibrary& library) {
    json document = json::object();
    auto writeMap = [&](const char* key, const auto& map) {
        json object = json::object();
        for (const auto& [name, preset] : map) {
            // `object[name]` starts as null and becomes an object when `toJson` writes its first
            // member. A map without presets is still written, as an empty object.
            preset.toJson(object[name]);
        }
        document[key] = object;
    };
    writeMap("drawCalls", library.drawCalls.presets);
    writeMap("materials", library.materials);
    writeMap("lights", library.lights);
    return document;
}

std::string presetFileText(const PresetLibrary& library) {
    return writePresets(library).dump(4) + "\n";
}

bool readPresetFile(const std::filesystem::path& path, PresetLibrary& library, std::string& error) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::ostringstream text;
    text << file.rdbuf();
    // Tells a failed read from an empty file. An empty file passes here with no text and is then
    // rejected by the parser as a syntax error.
    if (file.bad()) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    json document;
    try {
        document = json::parse(text.str());
    } catch (const json::exception& e) {
        error = path.string() + ": " + e.what(); // the library's message names the place
        return false;
    }
    if (!readPresets(document, library, error)) {
        // Puts the path before the message already set, so the result reads from file to map to
        // preset to cause. `library` is still unchanged, as `readPresets` commits only on success.
        error = path.string() + ": " + error;
        return false;
    }
    return true;
}

bool writePresetFile(const std::filesystem::path& path, const PresetLibrary& library, std::string& error) {
    // The full text is built before the call starts, so an exception while serialising leaves the
    // existing file untouched.
    if (!platform::replace_file_atomically(path, presetFileText(library))) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace RO64
