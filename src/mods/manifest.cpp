#include "mods/manifest.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "config/config.h"
#include "mods/manifest_json.h"

namespace recomp::mods {

namespace {

using config::ConfigOption;
using config::ConfigOptionType;

// Each reader stores into its target as soon as the key is read and answers Good or the failure
// (with the parameter set).
enum class Need { Required, Optional };

ModOpenError read_string(JsonRef object, const char* key, Need need, std::string& out, std::string& param,
                         ModOpenError missing, ModOpenError wrong) {
    const JsonRef value = object.find(key);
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

ModOpenError read_bool(JsonRef object, const char* key, bool& out, std::string& param, ModOpenError wrong) {
    const JsonRef value = object.find(key);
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

ModOpenError read_version(JsonRef object, const char* key, Version& out, std::string& param,
                          ModOpenError grammar) {
    std::string text;
    ModOpenError error = read_string(object, key, Need::Required, text, param, ModOpenError::FieldMissing,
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

ModOpenError read_dependencies(JsonRef object, const char* key, bool optional, ModManifest& manifest,
                               std::string& param) {
    const JsonRef value = object.find(key);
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
        manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
        manifest.dependencies.push_back(std::move(dependency));
    }
    return ModOpenError::Good;
}

ModOpenError read_native_libraries(JsonRef object, ModManifest& manifest, std::string& param) {
    const JsonRef value = object.find("native_libraries");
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

ModOpenError schema_fail(std::string& param, const char* key, ModOpenError code) {
    param = key;
    return code;
}

// Reads an optional schema key of one JSON kind into `out` with `get`.
template <typename T, typename Test, typename Get>
ModOpenError read_schema_value(JsonRef option, const char* key, Test is_kind, Get get, T& out,
                               std::string& param) {
    const JsonRef value = option.find(key);
    if (!value) {
        return ModOpenError::Good;
    }
    if (!is_kind(value)) {
        return schema_fail(param, key, ModOpenError::SchemaFieldWrongType);
    }
    out = get(value);
    return ModOpenError::Good;
}

ModOpenError read_number(JsonRef option, const char* key, double& out, std::string& param) {
    return read_schema_value(
        option, key, [](JsonRef v) { return v.is_number(); }, [](JsonRef v) { return v.number(); }, out,
        param);
}

ModOpenError read_option(JsonRef element, ConfigOption& option, std::string& param) {
    // An element that is not an object reads as an empty one: its "id" is missing.
    const JsonRef object = element.is_object() ? element : JsonRef{};
    ModOpenError e;
    if ((e = read_string(object, "id", Need::Required, option.id, param, ModOpenError::SchemaFieldMissing,
                         ModOpenError::SchemaFieldWrongType)) != ModOpenError::Good ||
        (e = read_string(object, "name", Need::Required, option.name, param, ModOpenError::SchemaFieldMissing,
                         ModOpenError::SchemaFieldWrongType)) != ModOpenError::Good ||
        (e = read_string(object, "description", Need::Optional, option.description, param,
                         ModOpenError::SchemaFieldMissing, ModOpenError::SchemaFieldWrongType)) !=
            ModOpenError::Good) {
        return e;
    }
    const JsonRef type = object.find("type");
    if (!type) {
        return schema_fail(param, "type", ModOpenError::SchemaFieldMissing);
    }
    static constexpr std::pair<std::string_view, ConfigOptionType> kTypes[] = {
        {"Enum", ConfigOptionType::Enum},
        {"Number", ConfigOptionType::Number},
        {"String", ConfigOptionType::String},
        {"Bool", ConfigOptionType::Bool},
    };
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
        const JsonRef options = object.find("options");
        if (options) {
            if (!options.is_array()) {
                return schema_fail(param, "options", ModOpenError::SchemaFieldWrongType);
            }
            size_t count = 0;
            for (JsonRef key : options) {
                if (!key.is_string()) {
                    return schema_fail(param, "options", ModOpenError::SchemaFieldWrongType);
                }
                count++;
            }
            data.values.reserve(count);
            for (JsonRef key : options) {
                const auto value = static_cast<uint32_t>(data.values.size());
                if (!config::enum_value_is_free(data.values, key.text(), value)) {
                    return schema_fail(param, "options", ModOpenError::DuplicateEnumKeys);
                }
                data.values.emplace_back(value, key.string());
            }
        }
        const JsonRef fallback = object.find("default");
        if (fallback) {
            if (!fallback.is_string()) {
                return schema_fail(param, "default", ModOpenError::SchemaFieldWrongType);
            }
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
        if ((e = read_number(object, "min", data.min, param)) != ModOpenError::Good ||
            (e = read_number(object, "max", data.max, param)) != ModOpenError::Good ||
            (e = read_number(object, "step", data.step, param)) != ModOpenError::Good) {
            return e;
        }
        const JsonRef precision = object.find("precision");
        if (precision) {
            if (!precision.is_integer()) {
                return schema_fail(param, "precision", ModOpenError::SchemaFieldWrongType);
            }
            data.precision = precision.is_unsigned()
                                 ? static_cast<int32_t>(static_cast<uint32_t>(precision.unsigned_value()))
                                 : static_cast<int32_t>(static_cast<uint32_t>(precision.integer_value()));
        }
        if ((e = read_schema_value(
                 object, "percent", [](JsonRef v) { return v.is_bool(); },
                 [](JsonRef v) { return v.boolean(); }, data.percent, param)) != ModOpenError::Good ||
            (e = read_number(object, "default", data.default_value, param)) != ModOpenError::Good) {
            return e;
        }
        option.kind_data = data;
        break;
    }
    case ConfigOptionType::String: {
        config::ConfigOptionStringData data;
        if ((e = read_schema_value(
                 object, "default", [](JsonRef v) { return v.is_string(); },
                 [](JsonRef v) { return v.string(); }, data.default_value, param)) != ModOpenError::Good) {
            return e;
        }
        option.kind_data = std::move(data);
        break;
    }
    case ConfigOptionType::Bool: {
        config::ConfigOptionBoolData data;
        if ((e = read_schema_value(
                 object, "default", [](JsonRef v) { return v.is_bool(); },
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
bool resolve_dependency(JsonRef element, const char* key, const std::string& dependent,
                        config::Config& config, bool disable) {
    const JsonRef member = element.find(key); // nothing for an element that is not an object
    if (!member) {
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
    if (!config.has_option(controlling)) {
        return false;
    }
    const ConfigOption& option = config.find_option(controlling);
    std::vector<config::ConfigValueVariant> values;
    if (option.type == ConfigOptionType::Bool) {
        if (matches.is_bool()) {
            values.emplace_back(matches.boolean());
        }
    } else if (option.type == ConfigOptionType::Enum && matches.is_array()) {
        const auto& data = std::get<config::ConfigOptionEnumData>(option.kind_data);
        for (JsonRef match : matches) {
            auto found =
                match.is_string() ? config::find_enum_value(data.values, match.text()) : std::nullopt;
            if (!found) {
                break;
            }
            values.emplace_back(found->value);
        }
    }
    if (values.empty()) {
        return false;
    }
    if (disable) {
        config.add_disable_dependency(dependent, controlling, std::move(values));
    } else {
        config.add_hide_dependency(dependent, controlling, std::move(values));
    }
    return true;
}

ModOpenError read_config_schema(JsonRef object, config::Config* config, std::string& param) {
    const JsonRef schema = object.find("config_schema");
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
    if (config == nullptr) {
        return ModOpenError::Good;
    }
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

} // namespace

bool parse_dependency(const std::string& text, Dependency& out) {
    const size_t colon = text.find(':');
    Dependency dependency;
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
    std::string param;
    ModOpenError e = ModOpenError::Good;
    std::string game_id;
    const auto req = [&](const char* key, std::string& out) {
        return read_string(document, key, Need::Required, out, param, ModOpenError::FieldMissing,
                           ModOpenError::FieldWrongType);
    };
    const auto opt = [&](const char* key, std::string& out) {
        return read_string(document, key, Need::Optional, out, param, ModOpenError::FieldMissing,
                           ModOpenError::FieldWrongType);
    };
    do {
        if ((e = req("game_id", game_id)) != ModOpenError::Good) {
            break;
        }
        manifest.game_ids = {game_id};
        if ((e = req("id", manifest.mod_id)) != ModOpenError::Good ||
            (e = req("display_name", manifest.display_name)) != ModOpenError::Good ||
            (e = opt("description", manifest.description)) != ModOpenError::Good ||
            (e = opt("short_description", manifest.short_description)) != ModOpenError::Good ||
            (e = read_version(document, "version", manifest.version, param, ModOpenError::VersionInvalid)) !=
                ModOpenError::Good) {
            break;
        }
        const JsonRef authors = document.find("authors");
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
        manifest.enabled_by_default = true;
        manifest.custom_gamemode = false;
        if ((e = read_version(document, "minimum_recomp_version", manifest.minimum_recomp_version, param,
                              ModOpenError::MinimumVersionInvalid)) != ModOpenError::Good ||
            (e = read_bool(document, "enabled_by_default", manifest.enabled_by_default, param,
                           ModOpenError::FieldWrongType)) != ModOpenError::Good ||
            (e = read_bool(document, "custom_gamemode", manifest.custom_gamemode, param,
                           ModOpenError::FieldWrongType)) != ModOpenError::Good ||
            (e = read_dependencies(document, "dependencies", false, manifest, param)) != ModOpenError::Good ||
            (e = read_dependencies(document, "optional_dependencies", true, manifest, param)) !=
                ModOpenError::Good ||
            (e = read_native_libraries(document, manifest, param)) != ModOpenError::Good ||
            (e = read_config_schema(document, config, param)) != ModOpenError::Good) {
            break;
        }
    } while (false);
    if (e != ModOpenError::Good) {
        error_param = param;
    }
    return e;
}

} // namespace recomp::mods
