// Preset records and their JSON objects: the read defaults (which differ from the construction
// defaults), what each kind writes, the library's error for each kind of bad member, and the state a
// failed read leaves (members before the failing one read, the rest as they were).
#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

#include "renderer/state_hub/presets.h"

namespace RO64::test {
namespace {

using nlohmann::json;

// Reads `text` into `preset`; the error's message, or "" when it read, or "false" when it answered false.
template <typename Preset> std::string readInto(Preset& preset, const char* text) {
    // Parse errors derive from json::exception as well, so a malformed document in a case would
    // show up as an unexpected message and not end the test run.
    try {
        return preset.fromJson(json::parse(text)) ? "" : "false";
    } catch (const json::exception& e) {
        // The preset is held by reference, so what was read before the exception stays in it for
        // the caller to look at.
        return e.what();
    }
}

// One document, the outcome expected from reading it, and a check of the state left behind.
template <typename Preset> struct ReadCase {
    const char* document;
    const char* outcome; // "" read, "false", or a stem of the library's message
    // Runs after failed reads as well, so it also describes what a failure leaves.
    std::function<void(const Preset&)> check;
};

template <typename Preset>
void runReadCases(const std::vector<ReadCase<Preset>>& cases, const std::function<void(Preset&)>& prepare) {
    for (const ReadCase<Preset>& c : cases) {
        // Each case gets a new preset, so nothing read by one case reaches the next.
        Preset preset;
        // Preparing sets members to values unlike their read defaults, which makes a member that
        // was left alone distinguishable from one that was reset.
        prepare(preset);
        const std::string outcome = readInto(preset, c.document);
        // These two outcomes are compared whole. Searching for an empty stem succeeds in any
        // string, so an unexpected error would otherwise pass as a good read.
        if (std::string(c.outcome).empty() || std::string(c.outcome) == "false") {
            EXPECT_EQ(outcome, c.outcome) << c.document;
        } else {
            EXPECT_NE(outcome.find(c.outcome), std::string::npos) << c.document << ": " << outcome;
        }
        c.check(preset);
    }
}

// No document here supplies this value and no default checked here equals it, so finding it means
// the member was not touched.
constexpr float kPrevious = 42.0f;

TEST(PresetScene, ReadsMembersWithTheirReadDefaultsAndStopsAtABadOne) {
    // The flags are set opposite to their read defaults, false for enabled and true for
    // estimateAmbientLight.
    auto prepare = [](PresetScene& scene) {
        scene.enabled = true;
        scene.estimateAmbientLight = false;
        scene.ambientLightIntensity = kPrevious;
        scene.ambientBaseColor = {kPrevious, kPrevious, kPrevious, 0.0f};
        scene.tonemapWhite = kPrevious;
        scene.lumaUpdateTime = kPrevious;
    };
    // The first case's check captures this by reference, which holds because the cases run before
    // the test returns.
    const Float4 zero;
    const std::vector<ReadCase<PresetScene>> cases = {
        {"{}", "",
         [&](const PresetScene& s) {
             // A missing member is overwritten with its read default; it does not keep the
             // prepared value.
             EXPECT_FALSE(s.enabled);
             EXPECT_TRUE(s.estimateAmbientLight);
             EXPECT_EQ(s.ambientLightIntensity, 0.03f);
             EXPECT_EQ(s.ambientBaseColor, zero);
             EXPECT_EQ(s.eyeLightSpecularColor, zero);
             EXPECT_EQ(s.giDiffuseStrength, 0.0f);
             EXPECT_EQ(s.tonemapWhite, 0.0f);
             EXPECT_EQ(s.lumaUpdateTime, 0.0f);
         }},
        {R"({"ambientBaseColor": [1, 2, 3, 4], "tonemapWhite": 2, "lumaUpdateTime": true})", "",
         [](const PresetScene& s) {
             // A colour takes the first three elements: the fourth, 4, is ignored and w is 0.
             EXPECT_EQ(s.ambientBaseColor, (Float4{1.0f, 2.0f, 3.0f, 0.0f}));
             EXPECT_EQ(s.tonemapWhite, 2.0f);
             // A number member accepts a boolean, so true reads as 1. The reverse fails, as the
             // case with estimateAmbientLight set to 1 shows.
             EXPECT_EQ(s.lumaUpdateTime, 1.0f);
         }},
        // Members 1 to 3 are read before the short colour; it and everything after keep their values.
        {R"({"enabled": true, "estimateAmbientLight": false, "ambientLightIntensity": 5,
             "ambientBaseColor": [1, 2], "tonemapWhite": 3})",
         "array index 2 is out of range",
         [](const PresetScene& s) {
             EXPECT_TRUE(s.enabled);
             EXPECT_EQ(s.ambientLightIntensity, 5.0f);
             // The two elements present are valid, yet x is unchanged: a colour is stored whole or
             // not at all.
             EXPECT_EQ(s.ambientBaseColor.x, kPrevious);
             EXPECT_EQ(s.tonemapWhite, kPrevious);
         }},
        {R"({"estimateAmbientLight": 1})", "type must be boolean, but is number",
         [](const PresetScene& s) {
             // enabled comes first and is missing from the document, so it already went from true
             // to false when the bad member stopped the read.
             EXPECT_FALSE(s.enabled);
             // Still the prepared false; the read default would have made it true.
             EXPECT_FALSE(s.estimateAmbientLight);
             EXPECT_EQ(s.ambientLightIntensity, kPrevious);
         }},
        {R"({"tonemapWhite": "bright"})", "type must be number, but is string",
         [](const PresetScene& s) {
             // The default was applied here because this member is read before tonemapWhite.
             EXPECT_EQ(s.ambientLightIntensity, 0.03f);
             EXPECT_EQ(s.tonemapWhite, kPrevious);
         }},
        {R"({"ambientNoGIColor": 5})", "cannot use at() with number",
         [](const PresetScene& s) { EXPECT_EQ(s.ambientBaseColor, Float4()); }},
        {R"({"tonemapWhite": 1e300})", "out of the float range",
         [](const PresetScene& s) { EXPECT_EQ(s.tonemapWhite, kPrevious); }},
        {"[1]", "cannot use value() with array", [](const PresetScene& s) { EXPECT_TRUE(s.enabled); }},
        {"null", "cannot use value() with null", [](const PresetScene& s) { EXPECT_TRUE(s.enabled); }},
    };
    // The preset type is spelled out because a lambda cannot be deduced against a std::function
    // parameter.
    runReadCases<PresetScene>(cases, prepare);
}

TEST(PresetScene, WritesFifteenMembersThatReadBackAsTheConstructionDefaults) {
    const PresetScene defaults;
    // An object that already has a member shows that toJson adds to the document and does not
    // replace it: 1 + 15 = 16.
    json document = {{"other", 1}};
    ASSERT_TRUE(defaults.toJson(document));
    EXPECT_EQ(document.size(), 16u); // the caller's member stays
    // The w component is not written, which matches a read that takes three elements.
    EXPECT_EQ(document["ambientBaseColor"].size(), 3u);
    // The float is widened to double without rounding to a short decimal, so a comparison with the
    // double 0.03 would fail.
    EXPECT_EQ(document["ambientLightIntensity"].get<double>(), double(0.03f));

    PresetScene read;
    // Reading an empty object first sets tonemapWhite to 0, so the 1.05 checked later can only
    // have come from the document.
    read.fromJson(json::object()); // far from the construction defaults
    ASSERT_TRUE(read.fromJson(document));
    json again;
    read.toJson(again);
    // The second document starts as null and gets only the preset's own members, so the foreign
    // one has to go before the two are compared.
    document.erase("other");
    EXPECT_EQ(again, document);
    EXPECT_EQ(read.tonemapWhite, 1.05f);
    EXPECT_EQ(read.eyeLightSpecularColor, defaults.eyeLightSpecularColor);

    json array = json::array();
    // Members are stored by string key, which the library refuses on an array; a null value would
    // turn into an object instead.
    EXPECT_THROW(defaults.toJson(array), json::type_error);
}

TEST(PresetMaterial, ReadsItsDescriptionAndStopsAtABadMember) {
    auto prepare = [](PresetMaterial& m) {
        m.lightScale = kPrevious;
        m.material.roughnessFactor = kPrevious;
        m.lightPresetName = "before";
    };
    const std::vector<ReadCase<PresetMaterial>> cases = {
        {R"({"enabled": true})", "false",
         [](const PresetMaterial& m) {
             // A missing description answers false without throwing and leaves the prepared values
             // alone, whereas the empty description in the next case resets them.
             EXPECT_TRUE(m.enabled);
             EXPECT_EQ(m.lightScale, kPrevious);
             EXPECT_EQ(m.material.roughnessFactor, kPrevious);
         }},
        {R"({"description": {}})", "",
         [](const PresetMaterial& m) {
             // For this record the read defaults equal the construction defaults, so the prepared
             // roughness of 42 must be back to 0.
             MaterialRecord defaults;
             EXPECT_EQ(m.material, defaults);
             EXPECT_EQ(m.material.specularColor, (Float3{1.0f, 1.0f, 1.0f}));
             EXPECT_EQ(m.material.shadowAlphaMultiplier, 1.0f);
             EXPECT_EQ(m.material.roughnessFactor, 0.0f);
             EXPECT_EQ(m.lightScale, 1.0f);
             EXPECT_TRUE(m.interpolationEnabled);
             EXPECT_EQ(m.lightPresetName, "");
             EXPECT_FALSE(m.enabled);
         }},
        // Masks: reals truncate toward zero, integers keep their low 32 bits, booleans are 0 or 1.
        {R"({"description": {"enabledAttributes": 3.9, "lightGroupMaskBits": -1, "unnamed": 7},
             "lightScale": 2})",
         "",
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.material.enabledAttributes, 3u);
             // -1 has all bits set, so its low 32 bits are 0xFFFFFFFF.
             EXPECT_EQ(m.material.lightGroupMaskBits, 0xFFFFFFFFu);
             // The document gives 7, but this member is neither read nor written.
             EXPECT_EQ(m.material.unnamed, 0u);
             EXPECT_EQ(m.lightScale, 2.0f);
         }},
        {R"({"description": {"enabledAttributes": true, "lightGroupMaskBits": 4294967297}})", "",
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.material.enabledAttributes, 1u);
             // 4294967297 is 2^32 + 1, which leaves 1 in the low 32 bits.
             EXPECT_EQ(m.material.lightGroupMaskBits, 1u);
         }},
        {R"({"description": {"diffuseColorMix": [1, 2, 3]}, "lightScale": 2})",
         "array index 3 is out of range",
         [](const PresetMaterial& m) {
             // This colour needs four elements. The read stops at it before reaching
             // roughnessFactor, and lightScale lies outside the description and comes later still.
             EXPECT_EQ(m.material.roughnessFactor, kPrevious);
             EXPECT_EQ(m.lightScale, kPrevious);
         }},
        {R"({"description": 5})", "cannot use value() with number", [](const PresetMaterial&) {}},
        {R"({"description": {}, "lightPresetName": 3, "lightScale": 2})",
         "type must be string, but is number",
         [](const PresetMaterial& m) {
             EXPECT_EQ(m.material.roughnessFactor, 0.0f); // read before the name
             EXPECT_EQ(m.lightPresetName, "before");
             // lightScale is read after the name, so the valid 2 in the document is not reached.
             EXPECT_EQ(m.lightScale, kPrevious);
         }},
        {R"({"description": {"enabledAttributes": "all"}})", "type must be number, but is string",
         [](const PresetMaterial&) {}},
    };
    runReadCases<PresetMaterial>(cases, prepare);
}

TEST(PresetMaterial, WritesNineMembersAndANineteenMemberDescription) {
    PresetMaterial material;
    // A value other than 0 makes it visible if the member reaches the document or survives the
    // round trip.
    material.material.unnamed = 9;
    material.material.diffuseColorMix = {0.1f, 0.2f, 0.3f, 0.4f};
    json document;
    ASSERT_TRUE(material.toJson(document));
    EXPECT_EQ(document.size(), 9u);
    EXPECT_EQ(document["description"].size(), 19u);
    EXPECT_FALSE(document["description"].contains("unnamed"));
    // All four components are written here, unlike the three of the scene's colours.
    EXPECT_EQ(document["description"]["diffuseColorMix"].size(), 4u);

    PresetMaterial read;
    ASSERT_TRUE(read.fromJson(document));
    // The record read back has 0 here because the document does not carry the member, so the
    // source is set to match before the whole records are compared.
    material.material.unnamed = 0;
    EXPECT_EQ(read.material, material.material);
    EXPECT_TRUE(read.enabled);
}

TEST(PresetLights, MergesNamedLightsAndStopsAtABadElement) {
    // One light exists before each read, which shows that reading merges into the map and does not
    // replace it.
    auto prepare = [](PresetLights& p) { p.lights["kept"].light.pointRadius = kPrevious; };
    const std::vector<ReadCase<PresetLights>> cases = {
        {R"({"enabled": true})", "false",
         [](const PresetLights& p) {
             EXPECT_TRUE(p.enabled);
             EXPECT_EQ(p.lights.size(), 1u);
         }},
        // An unnamed element is skipped without its other members being looked at.
        {R"({"lights": [{"name": "", "description": 3, "enabled": "no"},
                        {"name": "a", "description": {}, "enabled": true}]})",
         "",
         [](const PresetLights& p) {
             // The two are "kept" and "a". The unnamed element added nothing, and its wrongly
             // typed description and enabled raised no error.
             ASSERT_EQ(p.lights.size(), 2u);
             const SceneLightRecord& a = p.lights.at("a").light;
             // An empty description gives the light its read defaults, starting with this
             // direction.
             EXPECT_EQ(a.direction, (Float3{0.0f, -10.0f, 0.0f}));
             EXPECT_EQ(a.attenuationRadius, 500.0f);
             EXPECT_EQ(a.groupBits, 1u);
             EXPECT_EQ(p.lights.at("kept").light.pointRadius, kPrevious);
         }},
        {R"({"lights": [{"name": "a", "description": {"pointRadius": 1}, "enabled": true},
                        {"name": "a", "description": {"pointRadius": 2}, "enabled": false}]})",
         "",
         [](const PresetLights& p) {
             // With a repeated name the later element wins, in its description and its enabled
             // flag alike.
             EXPECT_EQ(p.lights.at("a").light.pointRadius, 2.0f);
             EXPECT_FALSE(p.lights.at("a").enabled);
         }},
        // An object's values are the elements, in key order; null has none.
        {R"({"lights": {"z": {"name": "b", "description": {}, "enabled": true}}})", "",
         [](const PresetLights& p) { EXPECT_EQ(p.lights.count("b"), 1u); }},
        {R"({"lights": null})", "", [](const PresetLights& p) { EXPECT_EQ(p.lights.size(), 1u); }},
        // Lights before the bad element stay.
        {R"({"lights": [{"name": "a", "description": {}, "enabled": true},
                        {"name": "b", "description": {}, "enabled": "yes"}]})",
         "type must be boolean, but is string",
         [](const PresetLights& p) {
             EXPECT_EQ(p.lights.count("a"), 1u);
             // enabled is read before the light is stored, so a bad flag leaves no half-read "b"
             // behind.
             EXPECT_EQ(p.lights.count("b"), 0u);
         }},
        {R"({"lights": [{"name": "a", "description": {}}]})", "key 'enabled' not found",
         [](const PresetLights& p) { EXPECT_EQ(p.lights.count("a"), 0u); }},
        {R"({"lights": [{"name": "a", "description": {"position": [1, 2]}, "enabled": true}]})",
         "array index 2 is out of range", [](const PresetLights&) {}},
        {R"({"lights": [7]})", "cannot use at() with number", [](const PresetLights&) {}},
    };
    runReadCases<PresetLights>(cases, prepare);
}

TEST(PresetLights, WritesLightsInNameOrderAndAnEmptyListThatReadsBack) {
    PresetLights empty;
    json document;
    ASSERT_TRUE(empty.toJson(document));
    // The empty list is written out because a document without a lights member makes the read
    // answer false.
    EXPECT_EQ(document["lights"], json::array());
    PresetLights read;
    EXPECT_TRUE(read.fromJson(document));

    PresetLights two;
    // Inserted in the order b, a, so the positions checked below come from the names.
    two.lights["b"].light.pointRadius = 2.0f;
    two.lights["a"].enabled = false;
    // The library turns a list of string-keyed pairs into an object; the extra pair of braces
    // around it makes lights an array with one element.
    json appended = {{"lights", {{{"name", "first"}, {"description", json::object()}, {"enabled", true}}}}};
    ASSERT_TRUE(two.toJson(appended));
    // toJson appends to a list that is already there: one light from the caller plus two of its
    // own.
    ASSERT_EQ(appended["lights"].size(), 3u);
    EXPECT_EQ(appended["lights"][0]["name"], "first");
    EXPECT_EQ(appended["lights"][1]["name"], "a");
    EXPECT_EQ(appended["lights"][2]["name"], "b");
    EXPECT_EQ(appended["lights"][2]["description"].size(), 12u);

    // A number cannot be appended to, so the library throws and the value is not replaced by a
    // list.
    json notAList = {{"lights", 5}};
    EXPECT_THROW(two.toJson(notAList), json::type_error);
}

TEST(PresetDrawCall, ReadsBothFormsAndWritesTheCurrentOne) {
    // Nothing is prepared here, so members missing from a document are checked against the state
    // of a new preset.
    auto prepare = [](PresetDrawCall&) {};
    const std::vector<ReadCase<PresetDrawCall>> cases = {
        {R"({"filter": {"enabledAttributes": 256, "combine": 8589934593}})", "",
         [](const PresetDrawCall& p) {
             EXPECT_EQ(p.mask.attribute, 256u);
             // The document gives no geometry mode mask, and it comes out with all bits set.
             EXPECT_EQ(p.mask.geometryMode, 0xFFFFFFFFu);
             // The single combine value is split into halves: 8589934593 is 2 * 2^32 + 1, so the
             // low word is 1 and the high word 2.
             EXPECT_EQ(p.key.combineL, 1u);
             EXPECT_EQ(p.key.combineH, 2u);
             EXPECT_FALSE(p.enabled);
         }},
        {R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}, "mask": {"attribute": 18446744073709551615}})",
         "",
         [](const PresetDrawCall& p) {
             // There are eight slots, so the ninth and tenth elements are ignored.
             EXPECT_EQ(p.key.tmemHashes[7], 8u);
             // 2^64 - 1 must arrive exact, which a detour through double would not allow.
             EXPECT_EQ(p.mask.attribute, ~uint64_t(0));
         }},
        {R"({"key": {"tmemHashes": [-1.5, 2.5]}})", "",
         [](const PresetDrawCall& p) {
             EXPECT_EQ(p.key.tmemHashes[0], ~uint64_t(0)); // truncated to -1, its low 64 bits
             // 2.5 truncates to 2. A list of two is accepted for the hashes, while a colour with
             // too few elements is an error.
             EXPECT_EQ(p.key.tmemHashes[1], 2u);
         }},
        {R"({"key": {"tmemHashes": {"a": 1}}})", "cannot use at() with object", [](const PresetDrawCall&) {}},
        {R"({"key": {"combineL": "x"}})", "type must be number, but is string", [](const PresetDrawCall&) {}},
        {R"({"key": [1]})", "cannot use value() with array", [](const PresetDrawCall&) {}},
    };
    runReadCases<PresetDrawCall>(cases, prepare);

    PresetDrawCall preset;
    preset.key.tmemHashes[0] = 0xFEDCBA9876543210u;
    preset.key.geometryMode = 4;
    // The mask names the attributes to compare, here the texture and the geometry mode, and the
    // key holds the values for them.
    preset.mask.attribute = DrawCallMask::Texture | DrawCallMask::GeometryMode;
    preset.mask.geometryMode = 4;
    preset.materialPresetName = "metal";
    json written;
    ASSERT_TRUE(preset.toJson(written));
    // All eight slots are written, including the seven that were never set.
    EXPECT_EQ(written["key"]["tmemHashes"].size(), 8u);
    PresetDrawCall read;
    ASSERT_TRUE(read.fromJson(written));
    // Writing the copy again compares every written member without needing equality on the preset
    // itself.
    json again;
    read.toJson(again);
    EXPECT_EQ(again, written);
    // Key and mask must both survive the trip for the copy to match the key it was written from.
    EXPECT_TRUE(read.matches(preset.key));
}

} // namespace
} // namespace RO64::test
