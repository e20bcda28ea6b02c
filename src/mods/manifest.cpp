/*
 * Turns the JSON text of a mod manifest into a `ModManifest` and, when a `Config` is given,
 * appends the options of its schema to it. `parse_manifest` looks up the known keys in one pass,
 * then hands each value to a small reader in a fixed order. The first reader that fails ends the
 * work, and its code and parameter are what the caller gets. Values are stored as they are read,
 * so after a failure the manifest and the configuration can be partly filled. Schema options take
 * two passes, one to add them and one to link them, because an option may depend on one listed
 * after it.
 */
#include "mods/manifest.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "mods/manifest_json.h"

namespace recomp::mods {

namespace {

using config::ConfigOption;
using config::ConfigOptionType;

// Each reader takes the member the key names (nothing when it is absent), stores into its target as soon
// as it is read and answers Good or the failure (with the parameter set to the key or the text).
enum class Need { Required, Optional };

// The two failure codes come from the caller, so the same reader serves manifest keys and schema
// keys, which report different codes. An absent optional key leaves `out` as it was.
ModOpenError read_string(JsonRef value, std::string_view key, Need need, std::string& out, std::string& param,
                         ModOpenError missing, ModOpenError wrong) {
    if (!value) {
        if (need == Need::Required) {
            param = key;
            return missing;
        }
        return ModOpenError::Good;
    }
    if (!value.is_string()) {
        param = key;
        return wrong;
    }
    out = value.text();
    return ModOpenError::Good;
}

// All or nothing: `out` is emptied first and again when an element is not a string, so a failed
// list leaves no leading part behind. An empty array succeeds with an empty list.
bool string_list(JsonRef value, std::vector<std::string>& out) {
    out.clear();
    if (!value.is_array()) {
        return false;
    }
    for (JsonRef element : value) {
        if (!element.is_string()) {
            out.clear();
            return false;
        }
        out.emplace_back(element.text());
    }
    return true;
}

// An absent key counts as success and leaves `out` alone, so the caller must store the default
// before calling.
ModOpenError read_bool(JsonRef value, std::string_view key, bool& out, std::string& param,
                       ModOpenError wrong) {
    if (!value) {
        return ModOpenError::Good;
    }
    if (!value.is_bool()) {
        param = key;
        return wrong;
    }
    out = value.boolean();
    return ModOpenError::Good;
}

// The parameter tells the two kinds of failure apart: a missing or non-string member reports the
// key, while a string that does not parse reports the string itself, with the caller's `grammar`
// code.
ModOpenError read_version(JsonRef value, std::string_view key, Version& out, std::string& param,
                          ModOpenError grammar) {
    std::string text;
    ModOpenError error = read_string(value, key, Need::Required, text, param, ModOpenError::FieldMissing,
                                     ModOpenError::FieldWrongType);
    if (error != ModOpenError::Good) {
        return error;
    }
    if (!Version::parse(text, out)) {
        param = text;
        return grammar;
    }
    return ModOpenError::Good;
}

// Accepts "*" and "." as whole names; otherwise an ASCII letter or underscore followed by letters,
// digits or underscores. So "mod_2" passes, while "2mod", "a-b" and the empty string fail. The
// explicit ranges keep the answer independent of the locale.
bool is_identifier(const std::string& id) {
    if (id == "*" || id == ".") {
        return true;
    }
    auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    if (id.empty() || !letter(id.front())) {
        return false;
    }
    for (char c : id) {
        if (!letter(c) && !(c >= '0' && c <= '9')) {
            return false;
        }
    }
    return true;
}

// Called once for required and once for optional dependencies, both appending to the same list;
// `optional` is the only mark that tells them apart afterwards.
ModOpenError read_dependencies(JsonRef value, std::string_view key, bool optional, ModManifest& manifest,
                               std::string& param) {
    if (!value) {
        return ModOpenError::Good;
    }
    std::vector<std::string> texts;
    if (!string_list(value, texts)) {
        param = key;
        return ModOpenError::FieldWrongType;
    }
    for (const std::string& text : texts) {
        Dependency dependency;
        if (!parse_dependency(text, dependency)) {
            param = text;
            return ModOpenError::DependencyInvalid;
        }
        dependency.optional = optional;
        // The size before the push is the index the new entry will get: after two required
        // dependencies, the first optional one is stored under index 2. This line must stay ahead
        // of the push, which moves `mod_id` out of `dependency`.
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

// Each member maps a library name to an array of export names. Whichever library is malformed, the
// reported parameter is "native_libraries", not the library's name.
ModOpenError read_native_libraries(JsonRef value, ModManifest& manifest, std::string& param) {
    if (!value) {
        return ModOpenError::Good;
    }
    if (!value.is_object()) {
        param = "native_libraries";
        return ModOpenError::FieldWrongType;
    }
    // Libraries in byte order of their names.
    for (const auto& [name, exports] : value.members_by_name()) {
        NativeLibraryManifest library{std::string(name), {}};
        if (!string_list(exports, library.exports)) {
            param = "native_libraries";
            return ModOpenError::FieldWrongType;
        }
        manifest.native_libraries.push_back(std::move(library));
    }
    return ModOpenError::Good;
}

// Sets the parameter and passes the code through, so a failure can be reported in a single return
// statement.
ModOpenError schema_fail(std::string& param, std::string_view key, ModOpenError code) {
    param = key;
    return code;
}

// Reads an optional schema key of one JSON kind into `out` with `get`.
template <typename T, typename Test, typename Get>
ModOpenError read_schema_value(JsonRef value, std::string_view key, Test is_kind, Get get, T& out,
                               std::string& param) {
    // An absent key keeps whatever `out` already holds; for the option data below, that is the
    // initial value of the struct's field.
    if (!value) {
        return ModOpenError::Good;
    }
    if (!is_kind(value)) {
        return schema_fail(param, key, ModOpenError::SchemaFieldWrongType);
    }
    out = get(value);
    return ModOpenError::Good;
}

ModOpenError read_number(JsonRef value, std::string_view key, double& out, std::string& param) {
    return read_schema_value(
        value, key, [](JsonRef v) { return v.is_number(); }, [](JsonRef v) { return v.number(); }, out,
        param);
}

// The keys of an option, looked up in one pass over its members.
enum OptionKey : size_t {
    kId,
    kName,
    kDescription,
    kType,
    kOptions,
    kDefault,
    kMin,
    kMax,
    kStep,
    kPrecision,
    kPercent
};
// Must stay in the order of `OptionKey`, whose values index both this table and the results:
// `kDefault` is 5, and entry 5 is "default". A key inserted in only one of the two shifts all
// lookups after it.
constexpr std::array<std::string_view, 11> kOptionKeys = {
    "id", "name", "description", "type", "options", "default", "min", "max", "step", "precision", "percent"};

// Checks the keys shared by all options first, then just those its type uses. A "min" on a String
// option, for example, is never looked at and cannot fail.
ModOpenError read_option(JsonRef element, ConfigOption& option, std::string& param) {
    // An element that is not an object reads as an empty one: its "id" is missing.
    std::array<JsonRef, kOptionKeys.size()> m;
    element.find_all(kOptionKeys.data(), m.size(), m.data());
    ModOpenError e;
    if ((e = read_string(m[kId], "id", Need::Required, option.id, param, ModOpenError::SchemaFieldMissing,
                         ModOpenError::SchemaFieldWrongType)) != ModOpenError::Good ||
        (e = read_string(m[kName], "name", Need::Required, option.name, param,
                         ModOpenError::SchemaFieldMissing, ModOpenError::SchemaFieldWrongType)) !=
            ModOpenError::Good ||
        (e = read_string(m[kDescription], "description", Need::Optional, option.description, param,
                         ModOpenError::SchemaFieldMissing, ModOpenError::SchemaFieldWrongType)) !=
            ModOpenError::Good) {
        return e;
    }
    const JsonRef type = m[kType];
    if (!type) {
        return schema_fail(param, "type", ModOpenError::SchemaFieldMissing);
    }
    static constexpr std::pair<std::string_view, ConfigOptionType> kTypes[] = {
        {"Enum", ConfigOptionType::Enum},
        {"Number", ConfigOptionType::Number},
        {"String", ConfigOptionType::String},
        {"Bool", ConfigOptionType::Bool},
    };
    // Starting at the end makes a "type" that is not a string and a string outside the table fail
    // through the same test below. The comparison is exact, so "bool" is not accepted for "Bool".
    const auto* kind = std::end(kTypes);
    if (type.is_string()) {
        kind = std::find_if(std::begin(kTypes), std::end(kTypes),
                            [&](const auto& entry) { return entry.first == type.text(); });
    }
    if (kind == std::end(kTypes)) {
        return schema_fail(param, "type", ModOpenError::SchemaFieldWrongType);
    }
    option.type = kind->second;
    option.hidden = false;

    switch (option.type) {
    case ConfigOptionType::Enum: {
        config::ConfigOptionEnumData data;
        const JsonRef options = m[kOptions];
        if (options) {
            if (!options.is_array()) {
                return schema_fail(param, "options", ModOpenError::SchemaFieldWrongType);
            }
            // This pass checks the kind of all elements before any is stored, so a wrong kind is
            // reported ahead of a duplicate: ["A", "A", 3] fails as a wrong type without the
            // second "A" being tested. The count also lets the list be reserved once.
            size_t count = 0;
            for (JsonRef key : options) {
                if (!key.is_string()) {
                    return schema_fail(param, "options", ModOpenError::SchemaFieldWrongType);
                }
                count++;
            }
            data.values.reserve(count);
            for (JsonRef key : options) {
                // An enum value is the key's position in the array: ["Low", "High"] gives Low 0
                // and High 1. Reordering the keys in a manifest therefore changes their numbers.
                const auto value = static_cast<uint32_t>(data.values.size());
                if (!config::enum_value_is_free(data.values, key.text(), value)) {
                    return schema_fail(param, "options", ModOpenError::DuplicateEnumKeys);
                }
                data.values.emplace_back(value, key.string());
            }
        }
        const JsonRef fallback = m[kDefault];
        if (fallback) {
            if (!fallback.is_string()) {
                return schema_fail(param, "default", ModOpenError::SchemaFieldWrongType);
            }
            // The default is written as a key and stored as its number, so it can be resolved only
            // after the list is filled. With "High" as the default of ["Low", "High"], 1 is
            // stored. A default given without any "options" has nothing to match and fails.
            auto found = config::find_enum_value(data.values, fallback.text());
            if (!found) {
                return schema_fail(param, "default", ModOpenError::SchemaDefaultInvalid);
            }
            data.default_value = found->value;
        }
        option.kind_data = std::move(data);
        break;
    }
    case ConfigOptionType::Number: {
        config::ConfigOptionNumberData data;
        if ((e = read_number(m[kMin], "min", data.min, param)) != ModOpenError::Good ||
            (e = read_number(m[kMax], "max", data.max, param)) != ModOpenError::Good ||
            (e = read_number(m[kStep], "step", data.step, param)) != ModOpenError::Good) {
            return e;
        }
        const JsonRef precision = m[kPrecision];
        if (precision) {
            // A fractional number is refused here, unlike for "min", "max" and "step", which
            // accept any JSON number.
            if (!precision.is_integer()) {
                return schema_fail(param, "precision", ModOpenError::SchemaFieldWrongType);
            }
            // Unsigned and signed integers are read through their own getters, then reduced to the
            // low 32 bits: 2 stays 2, -1 stays -1, and 4294967297 becomes 1.
            data.precision = precision.is_unsigned()
                                 ? static_cast<int32_t>(static_cast<uint32_t>(precision.unsigned_value()))
                                 : static_cast<int32_t>(static_cast<uint32_t>(precision.integer_value()));
        }
        if ((e = read_schema_value(
                 m[kPercent], "percent", [](JsonRef v) { return v.is_bool(); },
                 [](JsonRef v) { return v.boolean(); }, data.percent, param)) != ModOpenError::Good ||
            (e = read_number(m[kDefault], "default", data.default_value, param)) != ModOpenError::Good) {
            return e;
        }
        option.kind_data = data;
        break;
    }
    // Only "default" is read for this type; without it the data keeps its initial value, and
    // `kind_data` is still set so that it matches `type`.
    case ConfigOptionType::String: {
        config::ConfigOptionStringData data;
        if ((e = read_schema_value(
                 m[kDefault], "default", [](JsonRef v) { return v.is_string(); },
                 [](JsonRef v) { return v.string(); }, data.default_value, param)) != ModOpenError::Good) {
            return e;
        }
        option.kind_data = std::move(data);
        break;
    }
    case ConfigOptionType::Bool: {
        config::ConfigOptionBoolData data;
        if ((e = read_schema_value(
                 m[kDefault], "default", [](JsonRef v) { return v.is_bool(); },
                 [](JsonRef v) { return v.boolean(); }, data.default_value, param)) != ModOpenError::Good) {
            return e;
        }
        option.kind_data = data;
        break;
    }
    }
    return ModOpenError::Good;
}

// Resolves "disabled_from" or "hidden_from" of one option. False when the member is present but does not
// name an option of the configuration with at least one match value.
bool resolve_dependency(JsonRef element, std::string_view key, const std::string& dependent,
                        config::Config& config, bool disable) {
    const JsonRef member = element.find(key); // nothing for an element that is not an object
    if (!member) {
        // Having no dependency is the normal case and counts as success; only a member that is
        // present can fail.
        return true;
    }
    if (!member.is_object()) {
        return false;
    }
    const JsonRef id = member.find("id");
    const JsonRef matches = member.find("matches");
    if (!id || !id.is_string() || !matches) {
        return false;
    }
    const std::string controlling = id.string();
    // The controlling option may come from this schema, at any place in its list, or may have been
    // in the configuration beforehand. It is tested before `find_option` is asked for it.
    if (!config.has_option(controlling)) {
        return false;
    }
    const ConfigOption& option = config.find_option(controlling);
    std::vector<config::ConfigValueVariant> values;
    // A Bool option takes a single boolean as "matches", an Enum option an array of its keys. Any
    // other pairing, including a controlling Number or String option, leaves `values` empty and
    // fails below.
    if (option.type == ConfigOptionType::Bool) {
        if (matches.is_bool()) {
            values.emplace_back(matches.boolean());
        }
    } else if (option.type == ConfigOptionType::Enum && matches.is_array()) {
        const auto& data = std::get<config::ConfigOptionEnumData>(option.kind_data);
        for (JsonRef match : matches) {
            auto found =
                match.is_string() ? config::find_enum_value(data.values, match.text()) : std::nullopt;
            // The first element that is no key of the enum ends the list, and the matches before
            // it are kept. With keys Low and High, ["Low", "x", "High"] yields Low alone, while
            // ["x", "Low"] yields nothing and fails the test below.
            if (!found) {
                break;
            }
            values.emplace_back(found->value);
        }
    }
    if (values.empty()) {
        return false;
    }
    // Both kinds of dependency share the same form and checks; they differ only in where the
    // result is registered.
    if (disable) {
        config.add_disable_dependency(dependent, controlling, std::move(values));
    } else {
        config.add_hide_dependency(dependent, controlling, std::move(values));
    }
    return true;
}

// `config` may be null: the options are then still read and checked, with the same failures, but
// nothing is stored and the dependencies are not resolved. An absent schema is valid.
ModOpenError read_config_schema(JsonRef schema, config::Config* config, std::string& param) {
    if (!schema) {
        return ModOpenError::Good;
    }
    if (!schema.is_object()) {
        return schema_fail(param, "config_schema", ModOpenError::FieldWrongType);
    }
    const JsonRef options = schema.find("options");
    if (!options) {
        return schema_fail(param, "options", ModOpenError::SchemaFieldMissing);
    }
    if (!options.is_array()) {
        return schema_fail(param, "options", ModOpenError::FieldWrongType);
    }
    // Options are only ever appended: the ones read here sit from `first` on.
    const size_t first = config != nullptr ? config->get_schema().options.size() : 0;
    // Room is made once for the old and new options together: with 3 already present and 4 in the
    // schema, `first` is 3, space for 7 is reserved, and the new ones take indices 3 to 6.
    if (config != nullptr) {
        size_t count = 0;
        for (auto it = options.begin(); it != options.end(); ++it) {
            count++;
        }
        config->reserve_options(first + count);
    }
    for (JsonRef element : options) {
        ConfigOption option;
        const ModOpenError error = read_option(element, option, param);
        if (error != ModOpenError::Good) {
            return error;
        }
        if (config != nullptr) {
            config->add_option(std::move(option));
        }
    }
    // Dependencies are looked up among the options of a configuration, so without one the work
    // ends here.
    if (config == nullptr) {
        return ModOpenError::Good;
    }
    // Walks the elements again in step with the options they produced, element i belonging to
    // option `first` + i. This holds only while the first pass adds one option per element, in
    // order; skipping an element there would tie dependencies to the wrong option.
    size_t index = first;
    for (JsonRef element : options) {
        const std::string& id = config->get_option(index).id;
        if (!resolve_dependency(element, "disabled_from", id, *config, true)) {
            return schema_fail(param, "disabled_from", ModOpenError::DisableDependencyInvalid);
        }
        if (!resolve_dependency(element, "hidden_from", id, *config, false)) {
            return schema_fail(param, "hidden_from", ModOpenError::HiddenDependencyInvalid);
        }
        index++;
    }
    return ModOpenError::Good;
}

// The manifest's keys, looked up in one pass over the top-level object.
enum ManifestKey : size_t {
    kGameId,
    kModId,
    kDisplayName,
    kModDescription,
    kShortDescription,
    kVersion,
    kAuthors,
    kMinimumVersion,
    kEnabledByDefault,
    kCustomGamemode,
    kDependencies,
    kOptionalDependencies,
    kNativeLibraries,
    kConfigSchema,
};
// Must keep the order of `ManifestKey`, since the enumerators index both this table and the
// looked-up values. The text here is also what `req` and `opt` report as the parameter: a missing
// `kModId` is reported as "id".
constexpr std::array<std::string_view, 14> kManifestKeys = {"game_id",
                                                            "id",
                                                            "display_name",
                                                            "description",
                                                            "short_description",
                                                            "version",
                                                            "authors",
                                                            "minimum_recomp_version",
                                                            "enabled_by_default",
                                                            "custom_gamemode",
                                                            "dependencies",
                                                            "optional_dependencies",
                                                            "native_libraries",
                                                            "config_schema"};

} // namespace

// Splits at the first colon: "lib:1.2.0" asks for version 1.2.0, and a plain "lib" gets 0.0.0.
// Only the id has to pass `is_identifier`; the rest goes to `Version::parse`. `out` is written on
// success alone.
bool parse_dependency(const std::string& text, Dependency& out) {
    const size_t colon = text.find(':');
    Dependency dependency;
    // Without a colon `find` gives `npos`, and `substr` then takes the whole text as the id.
    dependency.mod_id = text.substr(0, colon);
    dependency.version = Version{0, 0, 0, {}};
    if (!is_identifier(dependency.mod_id)) {
        return false;
    }
    if (colon != std::string::npos && !Version::parse(text.substr(colon + 1), dependency.version)) {
        return false;
    }
    out = std::move(dependency);
    return true;
}

// The manifest should come in empty, because dependencies and native libraries are appended to
// what it holds. `error_param` is written only when a reader fails: success, unparsable text and a
// root that is not an object all leave it untouched.
ModOpenError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                            config::Config* config) {
    // No comments; numbers beyond a double's range fail like any other syntax error.
    JsonDocument parsed;
    if (!parsed.parse(std::string_view(bytes.data(), bytes.size()))) {
        return ModOpenError::ManifestUnparsable;
    }
    const JsonRef document = parsed.root();
    if (!document.is_object()) {
        return ModOpenError::ManifestNotObject;
    }
    std::array<JsonRef, kManifestKeys.size()> m;
    document.find_all(kManifestKeys.data(), m.size(), m.data());
    std::string param;
    ModOpenError e = ModOpenError::Good;
    std::string game_id;
    // `req` and `opt` take both the value and the reported name from one enumerator, so the two
    // cannot drift apart.
    const auto req = [&](ManifestKey key, std::string& out) {
        return read_string(m[key], kManifestKeys[key], Need::Required, out, param, ModOpenError::FieldMissing,
                           ModOpenError::FieldWrongType);
    };
    const auto opt = [&](ManifestKey key, std::string& out) {
        return read_string(m[key], kManifestKeys[key], Need::Optional, out, param, ModOpenError::FieldMissing,
                           ModOpenError::FieldWrongType);
    };
    // The loop runs once and exists for `break`: every failure leaves to the same place, where the
    // parameter is handed out. Within a condition, `||` stops at the first failure, so the order
    // of the calls decides which of several errors is reported.
    do {
        if ((e = req(kGameId, game_id)) != ModOpenError::Good) {
            break;
        }
        manifest.game_ids = {game_id};
        if ((e = req(kModId, manifest.mod_id)) != ModOpenError::Good ||
            (e = req(kDisplayName, manifest.display_name)) != ModOpenError::Good ||
            (e = opt(kModDescription, manifest.description)) != ModOpenError::Good ||
            (e = opt(kShortDescription, manifest.short_description)) != ModOpenError::Good ||
            (e = read_version(m[kVersion], "version", manifest.version, param,
                              ModOpenError::VersionInvalid)) != ModOpenError::Good) {
            break;
        }
        const JsonRef authors = m[kAuthors];
        // Tested separately because `string_list` answers only true or false and could not tell a
        // missing list from a malformed one.
        if (!authors) {
            param = "authors";
            e = ModOpenError::FieldMissing;
            break;
        }
        if (!string_list(authors, manifest.authors)) {
            param = "authors";
            e = ModOpenError::FieldWrongType;
            break;
        }
        // These must be set before the reads below, which leave them alone when the key is absent:
        // a manifest without "enabled_by_default" gives an enabled mod.
        manifest.enabled_by_default = true;
        manifest.custom_gamemode = false;
        // The schema is read last, so the configuration is not touched unless everything else in
        // the manifest was accepted. A new check on the manifest belongs before it to keep that
        // so.
        if ((e = read_version(m[kMinimumVersion], "minimum_recomp_version", manifest.minimum_recomp_version,
                              param, ModOpenError::MinimumVersionInvalid)) != ModOpenError::Good ||
            (e = read_bool(m[kEnabledByDefault], "enabled_by_default", manifest.enabled_by_default, param,
                           ModOpenError::FieldWrongType)) != ModOpenError::Good ||
            (e = read_bool(m[kCustomGamemode], "custom_gamemode", manifest.custom_gamemode, param,
                           ModOpenError::FieldWrongType)) != ModOpenError::Good ||
            (e = read_dependencies(m[kDependencies], "dependencies", false, manifest, param)) !=
                ModOpenError::Good ||
            (e = read_dependencies(m[kOptionalDependencies], "optional_dependencies", true, manifest,
                                   param)) != ModOpenError::Good ||
            (e = read_native_libraries(m[kNativeLibraries], manifest, param)) != ModOpenError::Good ||
            (e = read_config_schema(m[kConfigSchema], config, param)) != ModOpenError::Good) {
            break;
        }
    } while (false);
    if (e != ModOpenError::Good) {
        error_param = param;
    }
    return e;
}

} // namespace recomp::mods
