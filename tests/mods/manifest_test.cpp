// Manifest parsing: every key's failure, the two grammars, and configuration schemas.
#include <gtest/gtest.h>

#include "config/config.h"
#include "mods/manifest.h"
#include "mods/mod_errors.h"
#include "mods/mod_fixtures.h"

namespace {

using mods_test::bytes_of;
using recomp::mods::Dependency;
using recomp::mods::ModManifest;
using recomp::mods::ModOpenError;
using recomp::mods::parse_manifest;

// The smallest set of keys that parses, as the "valid" row shows. It has no braces, so that with()
// can append further keys.
constexpr const char* kBase = R"("game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0",
    "authors": [], "minimum_recomp_version": "0.1.0")";

// The extra keys go after the base keys. As the later of two equal keys wins, extra can also
// override a base value, but it cannot remove one; rows that test a missing key write out their
// own object.
std::string with(const std::string& extra) {
    return std::string("{") + kBase + (extra.empty() ? "" : ", " + extra) + "}";
}

// One row of the table. The name becomes part of the test's name, so it must be unique and made of
// letters, digits and underscores. param is the text expected in parse_manifest's output argument:
// a key, the offending value, or "unchanged" where nothing is to be written.
struct KeyCase {
    const char* name;
    std::string text;
    ModOpenError error;
    std::string param;
};

class ManifestKeys : public testing::TestWithParam<KeyCase> {};

// Runs once for each row, with a new manifest and configuration each time, so no row sees what
// another one filled in.
TEST_P(ManifestKeys, ReportsTheFirstFailure) {
    const KeyCase& c = GetParam();
    ModManifest manifest;
    // A marker that tells "not written" from "written empty". Failures of the whole text and
    // success leave it alone, a missing or mistyped field writes the key, and a grammar failure
    // writes the value, such as "1.2" for a short version.
    std::string param = "unchanged";
    // The configuration has to be passed for the disabled_from and hidden_from rows: with a null
    // pointer those dependencies are not checked and the rows would give Good.
    recomp::config::Config config;
    EXPECT_EQ(parse_manifest(manifest, bytes_of(c.text), param, &config), c.error);
    EXPECT_EQ(param, c.param);
}

// Several rows lack more than one key and so fix the order of the checks. {"game_id": "g"} has no
// display name, version or authors either, yet "id" is reported; the "1.2" row has no authors, yet
// the version is reported. Reordering the checks in parse_manifest changes the expected results
// here. A precision of 2.0 is refused because its kind is Float, even though its value is whole.
INSTANTIATE_TEST_SUITE_P(
    Table, ManifestKeys,
    testing::Values(
        KeyCase{"empty_file", "", ModOpenError::ManifestUnparsable, "unchanged"},
        KeyCase{"array", "[]", ModOpenError::ManifestNotObject, "unchanged"},
        KeyCase{"comment", "{/* c */}", ModOpenError::ManifestUnparsable, "unchanged"},
        KeyCase{"huge_number", with(R"("x": 1e400)"), ModOpenError::ManifestUnparsable, "unchanged"},
        KeyCase{"empty_object", "{}", ModOpenError::FieldMissing, "game_id"},
        KeyCase{"game_id_array", R"({"game_id": ["g"]})", ModOpenError::FieldWrongType, "game_id"},
        KeyCase{"id_missing", R"({"game_id": "g"})", ModOpenError::FieldMissing, "id"},
        KeyCase{"id_number", R"({"game_id": "g", "id": 3})", ModOpenError::FieldWrongType, "id"},
        KeyCase{"description_type", with(R"("description": 1)"), ModOpenError::FieldWrongType, "description"},
        KeyCase{"version_short", R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.2"})",
                ModOpenError::VersionInvalid, "1.2"},
        KeyCase{"version_number", R"({"game_id": "g", "id": "m", "display_name": "M", "version": 1})",
                ModOpenError::FieldWrongType, "version"},
        KeyCase{"authors_missing", R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0"})",
                ModOpenError::FieldMissing, "authors"},
        KeyCase{"authors_number",
                R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0", "authors": [1]})",
                ModOpenError::FieldWrongType, "authors"},
        KeyCase{"minimum_missing",
                R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0", "authors": []})",
                ModOpenError::FieldMissing, "minimum_recomp_version"},
        KeyCase{"minimum_grammar",
                R"({"game_id": "g", "id": "m", "display_name": "M", "version": "1.0.0", "authors": [],
                    "minimum_recomp_version": "v1.0.0"})",
                ModOpenError::MinimumVersionInvalid, "v1.0.0"},
        KeyCase{"enabled_type", with(R"("enabled_by_default": "yes")"), ModOpenError::FieldWrongType,
                "enabled_by_default"},
        KeyCase{"gamemode_type", with(R"("custom_gamemode": 0)"), ModOpenError::FieldWrongType,
                "custom_gamemode"},
        KeyCase{"dependency_hyphen", with(R"("dependencies": ["core-lib"])"), ModOpenError::DependencyInvalid,
                "core-lib"},
        KeyCase{"dependencies_type", with(R"("dependencies": "a")"), ModOpenError::FieldWrongType,
                "dependencies"},
        KeyCase{"optional_grammar", with(R"("optional_dependencies": ["a:1"])"),
                ModOpenError::DependencyInvalid, "a:1"},
        KeyCase{"native_type", with(R"("native_libraries": [])"), ModOpenError::FieldWrongType,
                "native_libraries"},
        KeyCase{"native_member", with(R"("native_libraries": {"a": [1]})"), ModOpenError::FieldWrongType,
                "native_libraries"},
        KeyCase{"schema_type", with(R"("config_schema": [])"), ModOpenError::FieldWrongType, "config_schema"},
        KeyCase{"schema_no_options", with(R"("config_schema": {})"), ModOpenError::SchemaFieldMissing,
                "options"},
        KeyCase{"schema_options_type", with(R"("config_schema": {"options": {}})"),
                ModOpenError::FieldWrongType, "options"},
        KeyCase{"option_not_object", with(R"("config_schema": {"options": [1]})"),
                ModOpenError::SchemaFieldMissing, "id"},
        KeyCase{"option_type_case",
                with(R"("config_schema": {"options": [{"id": "a", "name": "A", "type": "enum"}]})"),
                ModOpenError::SchemaFieldWrongType, "type"},
        KeyCase{"enum_duplicates", with(R"("config_schema": {"options": [{"id": "a", "name": "A",
                    "type": "Enum", "options": ["Low", "LOW"]}]})"),
                ModOpenError::DuplicateEnumKeys, "options"},
        KeyCase{"enum_bad_default", with(R"("config_schema": {"options": [{"id": "a", "name": "A",
                    "type": "Enum", "options": ["Low", "High"], "default": "Mid"}]})"),
                ModOpenError::SchemaDefaultInvalid, "default"},
        KeyCase{"precision_fraction", with(R"("config_schema": {"options": [{"id": "a", "name": "A",
                    "type": "Number", "precision": 2.0}]})"),
                ModOpenError::SchemaFieldWrongType, "precision"},
        KeyCase{"disabled_from_unknown", with(R"("config_schema": {"options": [{"id": "a", "name": "A",
                    "type": "Bool", "disabled_from": {"id": "zz", "matches": true}}]})"),
                ModOpenError::DisableDependencyInvalid, "disabled_from"},
        KeyCase{"hidden_from_bool_array", with(R"("config_schema": {"options": [
                    {"id": "a", "name": "A", "type": "Bool"},
                    {"id": "b", "name": "B", "type": "Bool", "hidden_from": {"id": "a", "matches": [true]}}]})"),
                ModOpenError::HiddenDependencyInvalid, "hidden_from"},
        KeyCase{"valid", with(""), ModOpenError::Good, "unchanged"}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(Manifest, FillsEveryField) {
    ModManifest manifest;
    std::string param;
    // "version" is already in the base keys, so this text holds it twice, and "core_lib" is both a
    // required and an optional dependency. The native libraries are written with "zeta" before
    // "alpha" to show their order in the result.
    const std::string text = with(R"("version": "1.2.3-rc.1", "dependencies": ["core_lib", "b:2.0.0"],
        "optional_dependencies": ["core_lib:3.0.0"], "native_libraries": {"zeta": ["z"], "alpha": []},
        "custom_gamemode": true)");
    // A repeated key: the parser keeps the later "version" of the text above.
    ASSERT_EQ(parse_manifest(manifest, bytes_of(text), param, nullptr), ModOpenError::Good);
    // The single string "g" becomes a list of one.
    EXPECT_EQ(manifest.game_ids, std::vector<std::string>{"g"});
    // The suffix keeps its leading hyphen. It also proves that the later version was read, since
    // the base "1.0.0" has none.
    EXPECT_EQ(manifest.version.suffix, "-rc.1");
    // The key is absent from the text, so this is the default.
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_TRUE(manifest.custom_gamemode);
    // Required and optional dependencies share one list, the required ones first: core_lib, b,
    // then the optional core_lib at index 2.
    ASSERT_EQ(manifest.dependencies.size(), 3u);
    // A dependency without a version asks for 0.0.0.
    EXPECT_EQ(manifest.dependencies[0].version, (recomp::Version{0, 0, 0, {}}));
    EXPECT_EQ(manifest.dependencies[1].version, (recomp::Version{2, 0, 0, {}}));
    EXPECT_TRUE(manifest.dependencies[2].optional);
    EXPECT_EQ(manifest.dependencies_by_id.at("core_lib"), 0u); // the first occurrence
    ASSERT_EQ(manifest.native_libraries.size(), 2u);
    // The libraries come out by name and not in text order, so "alpha" precedes "zeta".
    EXPECT_EQ(manifest.native_libraries[0].name, "alpha");
    EXPECT_EQ(manifest.native_libraries[1].exports, std::vector<std::string>{"z"});
}

TEST(Manifest, DependencyGrammar) {
    // An id begins with a letter or underscore, with "*" and "." accepted as they are, and a
    // version may follow a colon. The split is at the first colon: "a:1.2.3+b:c" is the id "a"
    // with the version "1.2.3+b:c", whose suffix holds the second colon. A colon with nothing
    // after it is refused, and so is 70000, which is all digits but too large for a version part.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"core_lib", true},
        {"core_lib:1.2.0", true},
        {"*", true},
        {"*:1.0.0", true},
        {".", true},
        {"_x9", true},
        {"core-lib", false},
        {"9lives", false},
        {":1.0.0", false},
        {"core_lib:", false},
        {"", false},
        {"a:1.2.3beta", false},
        {"a:1.2.70000", false},
        {"a:1.2.3+b:c", true},
    };
    for (const auto& [text, valid] : cases) {
        // Made anew for each text, so nothing that a refused text may have left behind reaches the
        // next case.
        Dependency dependency;
        EXPECT_EQ(recomp::mods::parse_dependency(text, dependency), valid) << text;
    }
}

TEST(Manifest, SchemaBuildsOptionsAndDependencies) {
    // "speed" refers to "mode", and "b" to "b2", before those options appear, so references can be
    // resolved only once all options have been read.
    const std::string text = with(R"("config_schema": {"options": [
        {"id": "speed", "name": "Speed", "type": "Enum", "options": ["Slow", "Fast"], "default": "fast",
         "hidden_from": {"id": "mode", "matches": ["ON", "nope", "Off"]}},
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Off", "On"]},
        {"id": "n", "name": "N", "type": "Number", "min": -5, "step": 0.5, "precision": 2, "percent": true},
        {"id": "s", "name": "S", "type": "String", "default": "txt"},
        {"id": "b", "name": "B", "type": "Bool", "disabled_from": {"id": "b2", "matches": false}},
        {"id": "b2", "name": "B2", "type": "Bool", "default": true}]})");
    ModManifest manifest;
    std::string param;
    recomp::config::Config config;
    // On failure this prints the key or value that stopped the parse.
    ASSERT_EQ(parse_manifest(manifest, bytes_of(text), param, &config), ModOpenError::Good) << param;
    const auto& schema = config.get_schema();
    ASSERT_EQ(schema.options.size(), 6u);
    // The default "fast" finds "Fast" without regard to case and is stored as its index, 1.
    EXPECT_EQ(std::get<recomp::config::ConfigOptionEnumData>(schema.options[0].kind_data).default_value, 1u);
    const auto& number = std::get<recomp::config::ConfigOptionNumberData>(schema.options[2].kind_data);
    EXPECT_EQ(number.min, -5.0);
    // No "max" is given, so it stays 0.0 even though "min" is -5; the one does not follow from the
    // other.
    EXPECT_EQ(number.max, 0.0);
    EXPECT_EQ(number.precision, 2);
    EXPECT_TRUE(number.percent);
    // A Bool without a default is false.
    EXPECT_FALSE(std::get<recomp::config::ConfigOptionBoolData>(schema.options[4].kind_data).default_value);
    // Matches stop at the first unknown key: only "ON" (value 1) hides "speed".
    ASSERT_EQ(schema.hide_dependency_values.at(0).size(), 1u);
    // Enum matches are stored as indices like the values themselves: "ON" finds "On", which is
    // index 1 of ["Off", "On"]. The outer key 0 is the position of "speed", the option that gets
    // hidden.
    EXPECT_EQ(std::get<uint32_t>(schema.hide_dependency_values.at(0)[0]), 1u);
    // A single value under "matches" becomes a list of one, stored under the position of "b",
    // which is 4.
    EXPECT_EQ(schema.disable_dependency_values.at(4).size(), 1u);
}

// The same kind of schema as the "disabled_from_unknown" row, which fails with
// DisableDependencyInvalid when a configuration is passed. With a null pointer the unknown id
// "nowhere" goes unnoticed and the manifest is Good.
TEST(Manifest, WithoutConfigurationDependenciesAreNotChecked) {
    const std::string text = with(R"("config_schema": {"options": [{"id": "a", "name": "A", "type": "Bool",
        "disabled_from": {"id": "nowhere", "matches": true}}]})");
    ModManifest manifest;
    std::string param;
    EXPECT_EQ(parse_manifest(manifest, bytes_of(text), param, nullptr), ModOpenError::Good);
}

TEST(ErrorTexts, KnownAndUnknownCodes) {
    using namespace recomp::mods;
    EXPECT_EQ(open_error_text(ModOpenError::Good), "Good");
    EXPECT_EQ(open_error_text(ModOpenError::ContentRootInvalid), "Invalid texture pack root");
    // 23 must stay a number without a name; an error code added there changes the expected text.
    // The same goes for 8 and 24 below. Negative numbers are printed with their sign.
    EXPECT_EQ(open_error_text(static_cast<ModOpenError>(23)), "Unknown mod opening error: 23");
    EXPECT_EQ(open_error_text(static_cast<ModOpenError>(-1)), "Unknown mod opening error: -1");
    EXPECT_EQ(load_error_text(ModLoadError::RomPatchInvalid), "Invalid ROM patch");
    // This text has no colon before the number, unlike those for opening and code errors, so the
    // three formats can't be merged without changing what is printed.
    EXPECT_EQ(load_error_text(static_cast<ModLoadError>(8)), "Unknown mod loading error 8");
    EXPECT_EQ(code_load_error_text(CodeModLoadError::ApiVersionUnsupported),
              "Mod DLL has an unsupported API version");
    // An out-of-range value never reads as success.
    EXPECT_EQ(code_load_error_text(static_cast<CodeModLoadError>(24)), "Unknown code mod loading error: 24");
    EXPECT_EQ(code_load_error_text(static_cast<CodeModLoadError>(-3)), "Unknown code mod loading error: -3");
}

} // namespace
