// Presets: the draw-call matching rule, the library's once-per-key resolution, what full sync applies
// (scene lights, material fields by their enabled attributes, material lights placed and tinted per call)
// and the JSON documents presets are read from.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include <nlohmann/json.hpp>

#include "renderer/state_hub/full_sync.h"
#include "renderer/state_hub/preset_use_log.h"
#include "renderer/state_hub/presets.h"

namespace RO64::test {
namespace {

using nlohmann::json;

// Zero ends the hash list of a key, so the texture hashes used here are distinct and non-zero.
constexpr uint64_t A = 0xA1, B = 0xB2, C = 0xC3;

// Fills the slots of tmemHashes from the front and leaves the rest at the key's default. There is
// no bounds check, so the list must not be longer than the array.
DrawCallKey keyWithHashes(std::initializer_list<uint64_t> hashes) {
    DrawCallKey key;
    std::copy(hashes.begin(), hashes.end(), key.tmemHashes);
    return key;
}

// One row of the matching table. The braces of `mask` give, in order, the bits compared in the low
// other mode word, the high one and the geometry mode, then the attribute flags that choose what
// is compared at all.
struct MatchCase {
    const char* name;
    DrawCallKey preset;
    DrawCallMask mask;
    DrawCallKey call;
    bool matches;
};

DrawCallKey combine(uint32_t low, uint32_t high) {
    DrawCallKey key;
    key.combineL = low;
    key.combineH = high;
    return key;
}

DrawCallKey modes(uint32_t otherModeL, uint32_t otherModeH, uint32_t geometryMode) {
    DrawCallKey key;
    key.otherModeL = otherModeL;
    key.otherModeH = otherModeH;
    key.geometryMode = geometryMode;
    return key;
}

TEST(DrawCallPresets, MatchOnTheAttributesTheirMaskCompares) {
    const uint64_t texture = DrawCallMask::Texture, combiner = DrawCallMask::Combine;
    const uint64_t otherMode = DrawCallMask::OtherMode, geometry = DrawCallMask::GeometryMode;
    // Masked words are compared after masking the call's value: 0x3F & 0x30 gives 0x30 and matches
    // a preset of 0x30, while 0x20 & 0x30 gives 0x20 and does not. Hashes compare as a whole set
    // in whatever order, so {A, C} fails against a preset of {C} alone. The combiner is looser: 2
    // agreeing with 2 is enough although 9 differs from 1.
    const MatchCase cases[] = {
        {"no attribute matches anything", keyWithHashes({A}), {}, combine(1, 2), true},
        {"same hashes", keyWithHashes({C}), {0, 0, 0, texture}, keyWithHashes({C}), true},
        {"hashes in another order", keyWithHashes({A, C}), {0, 0, 0, texture}, keyWithHashes({C, A}), true},
        // The scan of the call's hashes stops at its first empty slot.
        {"hash after an empty slot", keyWithHashes({C}), {0, 0, 0, texture}, keyWithHashes({A, 0, C}), false},
        {"call has a hash more", keyWithHashes({C}), {0, 0, 0, texture}, keyWithHashes({A, C}), false},
        {"hashes not compared", keyWithHashes({C}), {0, 0, 0, combiner}, keyWithHashes({A}), true},
        {"one combiner word suffices", combine(1, 2), {0, 0, 0, combiner}, combine(9, 2), true},
        {"neither combiner word", combine(1, 2), {0, 0, 0, combiner}, combine(9, 9), false},
        {"other mode under its masks",
         modes(0x30, 0x100, 0),
         {0x30, 0x100, 0, otherMode},
         modes(0x3F, 0x1FF, 0),
         true},
        {"other mode differs in a masked bit",
         modes(0x30, 0, 0),
         {0x30, 0, 0, otherMode},
         modes(0x20, 0, 0),
         false},
        {"high other mode differs in a masked bit",
         modes(0, 0x100, 0),
         {0, 0x100, 0, otherMode},
         modes(0, 0, 0),
         false},
        {"geometry mode under its mask", modes(0, 0, 0x4), {0, 0, 0x4, geometry}, modes(0, 0, 0x6), true},
        {"geometry mode differs", modes(0, 0, 0x4), {0, 0, 0x4, geometry}, modes(0, 0, 0x2), false},
    };
    for (const MatchCase& c : cases) {
        PresetDrawCall preset;
        preset.key = c.preset;
        preset.mask = c.mask;
        EXPECT_EQ(preset.matches(c.call), c.matches) << c.name;
    }
}

TEST(DrawCallPresets, TheLibraryResolvesAKeyOnceAndCopiesEachMaterialOnce) {
    std::map<std::string, PresetMaterial> materials;
    // Different scales tell the two copies apart once they are reached only by index.
    materials["shiny"].lightScale = 2.0f;
    materials["dull"].lightScale = 3.0f;
    DrawCallPresetLibrary library;
    // None of these presets sets a mask, so they compare no attribute and match whichever key is
    // looked up; only the material name and the enabled flag decide what each adds.
    library.presets["a"].materialPresetName = "shiny";
    library.presets["b"].materialPresetName = "dull";
    library.presets["c"].materialPresetName = "shiny";
    library.presets["d"].materialPresetName = "missing";
    library.presets["e"].materialPresetName = "dull";
    library.presets["e"].enabled = false;

    const DrawCallKey key = combine(1, 2);
    // The result holds indices into library.materials(), not into the map passed in: "a" copies
    // "shiny" to 0, "b" copies "dull" to 1, and "c" finds "shiny" at 0 again.
    const std::vector<uint32_t> found = library.find(key, materials);
    // Name order; a material named twice is listed twice but copied once; absent and disabled add nothing.
    ASSERT_EQ(found, (std::vector<uint32_t>{0, 1, 0}));
    ASSERT_EQ(library.materials().size(), 2u);
    EXPECT_EQ(library.materials()[0].lightScale, 2.0f);
    EXPECT_EQ(library.materials()[1].lightScale, 3.0f);

    // A key is resolved once: later preset changes reach it only once resolutions are forgotten.
    library.presets.erase("a");
    EXPECT_EQ(library.find(key, materials), found);
    EXPECT_EQ(library.resolvedKeys(), 1u);
    library.forgetResolutions();
    // Forgetting also restarts the copied materials. With "a" gone, "b" comes first and puts
    // "dull" at 0, then "c" puts "shiny" at 1; had the old copies stayed, this would read {1, 0}.
    EXPECT_EQ(library.find(key, materials), (std::vector<uint32_t>{0, 1}));
}

// Reads a material word's four bytes as a float, bit for bit. A cast of the value would convert
// the number, and a pointer cast would break the aliasing rules.
float word(const DrawCallMaterial& m, uint32_t index) {
    float f;
    std::memcpy(&f, &m.words[index], 4);
    return f;
}

// A workload of two textured calls (tile hashes A and B) with a world transform translated to (10, 20, 30).
class PresetsAtFullSync : public ::testing::Test {
protected:
    void SetUp() override {
        w.begin(1);
        w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        w.addProjection(0, ProjectionType::Triangles);
        Matrix4 world = Matrix4::identity();
        // The translation sits in the fourth row, so points are row vectors multiplied from the
        // left.
        world.m[3][0] = 10.0f;
        world.m[3][1] = 20.0f;
        world.m[3][2] = 30.0f;
        w.worldTransforms.push_back(world);
        for (uint64_t hash : {A, B}) {
            DrawCall call;
            call.triangleCount = 1;
            call.otherMode[0] = 0x30; // depth compared and written: no self light
            // Taken before the tile is pushed below, so it is the index that tile is about to get.
            // Pushing first would point the call one past its own tile.
            call.tileIndex = uint32_t(w.drawCallTiles.size());
            call.tileCount = 1;
            // The components differ so that a swapped channel shows in the tinted light; the alpha
            // of 0.5 halves the light's radius.
            call.rdpParams.primColor = {0.5f, 1.0f, 0.25f, 0.5f};
            DrawCallTile tile;
            tile.valid = 1;
            tile.textureHash = hash;
            w.drawCallTiles.push_back(tile);
            w.addDrawCall(call);
        }
        // Call B's material: specular colour (bit 7), decal bias (bit 18), bit 12 (copies nothing).
        PresetMaterial& material = presets.materials["metal"];
        // A field is applied only when its bit is set here, whatever value it holds. The two
        // biases set below without their bits must therefore leave the call's defaults alone.
        material.material.enabledAttributes = (1u << 7) | (1u << 18) | (1u << 12);
        material.material.specularColor = {0.9f, 0.9f, 0.9f};
        material.material.depthDecalBias = 0.5f;
        material.material.depthOrderBias = 0.7f; // bit 11 not enabled
        material.material.shadowRayBias = 0.3f;  // bit 13 not enabled
        // Not governed by an attribute bit: it reaches the call through the preset match alone.
        material.interpolationEnabled = false;
        material.lightPresetName = "lamp";
        // Scales both the light's offset from the call and its radius, before the world
        // translation is added.
        material.lightScale = 2.0f;
        material.lightPrimColorTint = 1.0f;
        material.lightPrimAlphaAttenuation = 1.0f;
        PresetDrawCall& preset = presets.drawCalls.presets["textured B"];
        // Only the second call has a tile with hash B, so the first call stays as the unmatched
        // control.
        preset.key = keyWithHashes({B});
        preset.mask.attribute = DrawCallMask::Texture;
        preset.materialPresetName = "metal";

        // "lamp" is off as a scene preset: its lights come only with the material.
        PresetLights& lamp = presets.lights["lamp"];
        lamp.enabled = false;
        lamp.lights["bulb"].light.position = {1.0f, 2.0f, 3.0f};
        lamp.lights["bulb"].light.diffuseColor = {1.0f, 1.0f, 1.0f};
        lamp.lights["bulb"].light.attenuationRadius = 100.0f;
        // Disabled lights inside a preset are left out one by one, here and in "sun" below; each
        // would otherwise raise the light count the tests expect.
        lamp.lights["spare"].enabled = false;
        PresetLights& sun = presets.lights["sun"];
        sun.lights["key"].light.direction = {0.0f, -1.0f, 0.0f};
        sun.lights["fill"].enabled = false;
    }

    Workload w;
    PresetLibrary presets;
};

TEST_F(PresetsAtFullSync, MaterialsAndLightsReachTheCallsTheirPresetsMatch) {
    applyMaterials(w, &presets);
    // One material per draw call, in call order, including calls that no preset matched.
    ASSERT_EQ(w.materials.size(), 2u);
    const DrawCallMaterial& plain = w.materials[0];
    const DrawCallMaterial& metal = w.materials[1];
    // The default specular colour, since no preset matches hash A.
    EXPECT_EQ(word(plain, MaterialWord::SpecularColor), 0.5f);
    EXPECT_TRUE(w.drawCalls[0].interpolationEnabled);
    for (uint32_t c = 0; c < 3; c++) {
        EXPECT_EQ(word(metal, MaterialWord::SpecularColor + c), 0.9f);
    }
    EXPECT_EQ(word(metal, MaterialWord::DepthDecalBias), 0.5f);
    // The defaults 0 and 1 survive, not the preset's 0.7 and 0.3, because bits 11 and 13 are
    // clear.
    EXPECT_EQ(word(metal, MaterialWord::DepthOrderBias), 0.0f);
    EXPECT_EQ(word(metal, MaterialWord::ShadowRayBias), 1.0f);
    EXPECT_EQ(metal, w.drawCalls[1].material);
    EXPECT_FALSE(w.drawCalls[1].interpolationEnabled);

    // The enabled scene preset's enabled light first, then the material's light for call B.
    ASSERT_EQ(w.lights.size(), 2u);
    EXPECT_EQ(w.lights[0].direction.y, -1.0f);
    const SceneLightRecord& bulb = w.lights[1];
    // The bulb's (1, 2, 3) doubled by lightScale, then moved by the world translation. Scaling
    // after the move would give 22 here instead of 12.
    EXPECT_EQ(bulb.position.x, 2.0f + 10.0f);
    EXPECT_EQ(bulb.position.y, 4.0f + 20.0f);
    EXPECT_EQ(bulb.position.z, 6.0f + 30.0f);
    // Tinted by the primitive colour, the radius scaled and attenuated by its alpha.
    EXPECT_EQ(bulb.diffuseColor.x, 0.5f);
    EXPECT_EQ(bulb.diffuseColor.y, 1.0f);
    EXPECT_EQ(bulb.diffuseColor.z, 0.25f);
    // The setup gives the bulb no specular colour, so this is the light's default after the tint.
    EXPECT_EQ(bulb.specularColor.x, 0.25f);
    // 100 doubled by lightScale and halved by the primitive alpha of 0.5 comes back to 100.
    EXPECT_EQ(bulb.attenuationRadius, 100.0f);
}

// A game drawing frames in turn, one the presets match and two they do not, says each matching once,
// not once a frame; a new matching is said when it comes, and one said long ago is said again.
TEST_F(PresetsAtFullSync, EachMatchingIsSaidOnceWhileFramesTakeTurns) {
    // Holds no draw calls and no lights, so its line is the "none take effect" one.
    Workload plain;
    plain.begin(2);
    PresetUseLog log;
    std::vector<uint32_t> matched;
    // The optional third argument receives the indices of the draw calls a preset matched, which
    // the log takes next to the workload.
    applyMaterials(w, &presets, &matched);
    ASSERT_EQ(matched, (std::vector<uint32_t>{1}));
    std::vector<std::string> said;
    for (int frame = 0; frame < 90; frame++) {
        const bool matching = frame % 3 == 0;
        if (auto line = log.line(matching ? w : plain, matching ? matched : std::vector<uint32_t>{})) {
            said.push_back(*line);
        }
    }
    // Frame 0 says the matching and frame 1 says that none take effect; the other 88 frames repeat
    // one of the two and return nothing.
    ASSERT_EQ(said.size(), 2u);
    // rfind with position 0 can only find the text at the very start, so it tests for a prefix.
    EXPECT_EQ(said[0].rfind("[RO64] Presets: draw call 1 material ", 0), 0u) << said[0];
    EXPECT_NE(said[0].find("; light at "), std::string::npos) << said[0];
    EXPECT_EQ(said[1], "[RO64] Presets: none take effect");

    // The sun's colour changed: a new matching, said at once.
    presets.lights["sun"].lights["key"].light.diffuseColor = {0.2f, 0.3f, 0.4f};
    Workload changed;
    changed.begin(3);
    // Without draw calls only the scene light "key" is applied, so the new colour is what the log
    // has to notice.
    applyMaterials(changed, &presets, nullptr);
    EXPECT_TRUE(log.line(changed, {}).has_value());
    EXPECT_FALSE(log.line(plain, {}).has_value());
    // As many other matchings as are remembered push the first out: it is said again when it comes back.
    for (size_t i = 0; i < PresetUseLog::kRemembered; i++) {
        Workload other;
        other.lights.push_back(SceneLightRecord{});
        // A position of its own makes each workload a different matching; equal ones would be
        // remembered as one and push nothing out.
        other.lights.back().position.x = float(i + 100);
        EXPECT_TRUE(log.line(other, {}).has_value());
    }
    EXPECT_TRUE(log.line(w, matched).has_value());
}

TEST_F(PresetsAtFullSync, ACallBeyondTheWorldTransformsPlacesItsLightsAtTheOrigin) {
    // The workload has a single world transform, so index 7 names none. The light keeps its scaled
    // offset, 1 * 2 and 3 * 2, with no translation added.
    w.drawCalls[1].maxTransformIndex = 7;
    applyMaterials(w, &presets);
    ASSERT_EQ(w.lights.size(), 2u);
    EXPECT_EQ(w.lights[1].position.x, 2.0f);
    EXPECT_EQ(w.lights[1].position.z, 6.0f);
}

TEST_F(PresetsAtFullSync, TilesSamplingAFramebufferCopyCarryNoHashInTheKey) {
    // Without hash B in its key the second call no longer matches: it keeps the default specular
    // colour, and only the light of "sun" remains.
    w.drawCallTiles[1].fromTileCopy = 1;
    applyMaterials(w, &presets);
    EXPECT_EQ(word(w.materials[1], MaterialWord::SpecularColor), 0.5f);
    EXPECT_EQ(w.lights.size(), 1u);
}

TEST_F(PresetsAtFullSync, ADocumentWrittenReadsBackTheSame) {
    PresetLibrary read;
    std::string error;
    // Going through text, not just the JSON object, checks that the numbers survive being printed
    // and parsed.
    ASSERT_TRUE(readPresets(json::parse(writePresets(presets).dump()), read, error)) << error;
    EXPECT_EQ(writePresets(read), writePresets(presets));
    applyMaterials(w, &read);
    EXPECT_EQ(word(w.materials[1], MaterialWord::DepthDecalBias), 0.5f);
    EXPECT_EQ(w.lights.size(), 2u);
}

TEST(PresetDocuments, OlderFormsAndDefaults) {
    PresetLibrary library;
    std::string error;
    // "old" uses the earlier layout, with one "filter" object and both combiner words packed in a
    // number: 8589934593 is 2 * 2^32 + 1, so the low word is 1 and the high word 2. The attributes
    // of -1 become all 64 bits set.
    const json document = json::parse(R"({
        "drawCalls": {
            "old": {"enabled": true, "filter": {"enabledAttributes": -1, "combine": 8589934593,
                                                "textureHashes": []},
                    "materialPresetName": "m"},
            "short": {"key": {"tmemHashes": [5, 6, 7]}}
        },
        "materials": {"m": {"description": {}}},
        "lights": {"l": {"lights": [{"name": "", "description": 3, "enabled": "no"},
                                    {"name": "a", "description": {}, "enabled": true}]}}
    })");
    ASSERT_TRUE(readPresets(document, library, error)) << error;
    const PresetDrawCall& old = library.drawCalls.presets.at("old");
    EXPECT_EQ(old.mask.attribute, ~uint64_t(0));
    // The document gives no other mode mask, and the result compares the whole word.
    EXPECT_EQ(old.mask.otherModeL, 0xFFFFFFFFu);
    EXPECT_EQ(old.key.combineL, 1u);
    EXPECT_EQ(old.key.combineH, 2u);
    // The two layouts fill unused hash slots differently: all ones for the earlier one, zero for
    // "short" below.
    EXPECT_EQ(old.key.tmemHashes[7], ~uint64_t(0));
    const PresetDrawCall& shortKey = library.drawCalls.presets.at("short");
    EXPECT_FALSE(shortKey.enabled);
    EXPECT_EQ(shortKey.key.tmemHashes[2], 7u);
    EXPECT_EQ(shortKey.key.tmemHashes[3], 0u);

    const PresetMaterial& m = library.materials.at("m");
    // An empty description is accepted and leaves the fields at their defaults, whereas one that
    // is absent is refused, as the bad documents below show.
    EXPECT_EQ(m.material.specularColor.z, 1.0f);
    EXPECT_EQ(m.material.specularExponent, 1.0f);
    EXPECT_EQ(m.material.uvDetailScale, 0.0f);
    EXPECT_EQ(m.lightScale, 1.0f);
    EXPECT_TRUE(m.interpolationEnabled);
    EXPECT_FALSE(m.enabled);

    // The unnamed light is skipped without its other members being looked at.
    const PresetLights& lights = library.lights.at("l");
    ASSERT_EQ(lights.lights.size(), 1u);
    EXPECT_EQ(lights.lights.at("a").light.direction.y, -10.0f);
    EXPECT_EQ(lights.lights.at("a").light.groupBits, 1u);
}

TEST(PresetDocuments, ABadDocumentChangesNothing) {
    // Valid JSON throughout, so what is refused is the shape: a wrong type at some level, a
    // missing "description" or "lights", a colour mix of three numbers. The light named "a" lacks
    // only "enabled", which a light must have although a material or a draw call preset may leave
    // it out.
    const char* bad[] = {
        R"([1, 2])",
        R"({"materials": {"m": {"enabled": true}}})",
        R"({"materials": {"m": {"description": {"diffuseColorMix": [1, 2, 3]}}}})",
        R"({"materials": {"m": {"description": 5}}})",
        R"({"lights": {"l": {"enabled": true}}})",
        R"({"lights": {"l": {"lights": [{"name": "a", "description": {}}]}}})",
        R"({"drawCalls": {"d": {"key": {"combineL": "x"}}}})",
        R"({"drawCalls": []})",
    };
    for (const char* text : bad) {
        PresetLibrary library;
        // Present before the read, so that both a library cleared too early and an "m" added
        // before the failure would show.
        library.materials["kept"].lightScale = 4.0f;
        std::string error;
        // A refusal is reported by the return value together with a message, not by an exception.
        EXPECT_FALSE(readPresets(json::parse(text), library, error)) << text;
        EXPECT_FALSE(error.empty()) << text;
        ASSERT_EQ(library.materials.size(), 1u) << text;
        EXPECT_EQ(library.materials.at("kept").lightScale, 4.0f) << text;
    }
}

} // namespace
} // namespace RO64::test
