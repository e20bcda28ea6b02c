// The file side of a configuration: its JSON document, loading with the backup fallback, and writing.
//
// Document of a program configuration: one object, a member per option keyed by the option id. A mod
// configuration wraps that object as "storage" beside "mod_id", "mod_version" and "recomp_version".
// Encoding by kind: an enumeration stores its choice's key (left out when no choice has the number), a number
// with precision 0 a 32-bit integer (truncated toward zero, saturated), other numbers a float, strings and
// switches themselves. A registered writer or reader replaces the encoding of its option.
#include "config/config.h"

#include "config/backup_files.h"
#include "config/config_location.h"
#include "config/json_files.h"

#include <cstdio>
#include <functional>
#include <mutex>

namespace recomp::config {

namespace {

void report(const std::string& file, const std::string& text) {
    std::fprintf(stderr, "[velto] %s: %s\n", file.c_str(), text.c_str());
}

const char* kind_name(ConfigOptionType type) {
    switch (type) {
    case ConfigOptionType::Enum:
        return "a choice key";
    case ConfigOptionType::Number:
        return "a number";
    case ConfigOptionType::String:
        return "a string";
    case ConfigOptionType::Bool:
        return "true or false";
    }
    return "nothing";
}

std::mutex& write_failure_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::function<void(const std::string&)>& write_failure_reporter() {
    static std::function<void(const std::string&)> reporter;
    return reporter;
}

// Whether a parsed document can be read as this configuration's file.
bool readable(const nlohmann::json& document) {
    return document.is_object();
}

} // namespace

void set_write_failure_reporter(std::function<void(const std::string& text)> reporter) {
    std::lock_guard lock(write_failure_mutex());
    write_failure_reporter() = std::move(reporter);
}

std::filesystem::path Config::get_file_path() const {
    if (!is_safe_file_id(id_)) {
        return {};
    }
    return get_config_folder(is_mod_config_) / file_name_;
}

void Config::set_value_json_reader(const std::string& id, ValueJsonReader reader) {
    value_json_readers_[id] = std::move(reader);
}

void Config::set_value_json_writer(const std::string& id, ValueJsonWriter writer) {
    value_json_writers_[id] = std::move(writer);
}

nlohmann::json Config::make_values_json() const {
    nlohmann::json values = nlohmann::json::object();
    for (const ConfigOption& option : schema_.options) {
        const ConfigValueVariant value = get_option_value(option.id);
        auto writer = value_json_writers_.find(option.id);
        if (writer != value_json_writers_.end()) {
            try {
                values[option.id] = writer->second(value);
            } catch (const std::exception& error) {
                report(file_name_,
                       "option \"" + option.id + "\" could not be written (" + error.what() + ")");
            }
            continue;
        }
        switch (option.type) {
        case ConfigOptionType::Enum:
            if (const uint32_t* number = std::get_if<uint32_t>(&value)) {
                const auto& choices = std::get<ConfigOptionEnumData>(option.kind_data).values;
                auto choice = find_enum_value_by_value(choices, *number);
                if (choice != choices.end()) {
                    values[option.id] = choice->key;
                }
                continue;
            }
            break;
        case ConfigOptionType::Number:
            if (const double* number = std::get_if<double>(&value)) {
                if (std::get<ConfigOptionNumberData>(option.kind_data).precision == 0) {
                    values[option.id] = saturate_to_i32(*number);
                } else {
                    values[option.id] = *number;
                }
                continue;
            }
            break;
        case ConfigOptionType::String:
            if (const std::string* text = std::get_if<std::string>(&value)) {
                values[option.id] = *text;
                continue;
            }
            break;
        case ConfigOptionType::Bool:
            if (const bool* flag = std::get_if<bool>(&value)) {
                values[option.id] = *flag;
                continue;
            }
            break;
        }
        // Only a caller that stored a value of another kind gets here; the option is left out rather than
        // losing the whole file.
        report(file_name_, "option \"" + option.id + "\" holds a value of the wrong kind; it is not written");
    }
    return values;
}

nlohmann::json Config::make_json() const {
    if (!is_mod_config_) {
        return make_values_json();
    }
    return nlohmann::json{{"mod_id", id_},
                          {"mod_version", mod_version_},
                          {"recomp_version", get_recomp_version_text()},
                          {"storage", make_values_json()}};
}

bool Config::write_file(const nlohmann::json& document) {
    const std::filesystem::path path = get_file_path();
    bool written = false;
    if (path.empty()) {
        report(file_name_, "the id \"" + id_ + "\" cannot name a file in its folder; nothing is written");
    } else {
        std::error_code cause;
        written = write_file_with_backup(path, json_text(document), std::ios_base::openmode{}, cause);
        if (!written) {
            const std::string text = path.string() + " could not be written (" + cause.message() +
                                     "); the change is not saved and the previous file is kept.";
            std::lock_guard lock(write_failure_mutex());
            if (write_failure_reporter()) {
                write_failure_reporter()(text);
            } else {
                report(path.string(),
                       "could not be written (" + cause.message() + "); the previous file is kept");
            }
        }
    }
    if (save_callback) {
        save_callback();
    }
    return written;
}

ConfigValueVariant Config::json_to_option_value(const nlohmann::json& element,
                                                const ConfigOption& option) const {
    auto reader = value_json_readers_.find(option.id);
    if (reader != value_json_readers_.end()) {
        try {
            return reader->second(element);
        } catch (const std::exception& error) {
            if (!element.is_null()) { // an absent member quietly takes the default
                report(file_name_, "option \"" + option.id + "\" could not be read (" + error.what() +
                                       "); using the default");
            }
            return default_value_of(option);
        }
    }
    const bool present = !element.is_null();
    switch (option.type) {
    case ConfigOptionType::Enum: {
        const auto& data = std::get<ConfigOptionEnumData>(option.kind_data);
        if (element.is_string()) {
            auto choice = find_enum_value_by_key(data.values, element.get_ref<const std::string&>());
            if (choice != data.values.end()) {
                return choice->value;
            }
            report(file_name_, "option \"" + option.id + "\" has no choice \"" + element.get<std::string>() +
                                   "\"; using the default");
            return data.default_value;
        }
        break;
    }
    case ConfigOptionType::Number:
        if (element.is_number()) {
            const auto& data = std::get<ConfigOptionNumberData>(option.kind_data);
            const double number = element.get<double>();
            if (data.min <= data.max && (number < data.min || number > data.max)) {
                const double clamped = number < data.min ? data.min : data.max;
                report(file_name_, "option \"" + option.id + "\" value " + element.dump() +
                                       " is out of range; using " + nlohmann::json(clamped).dump());
                return clamped;
            }
            return number;
        }
        break;
    case ConfigOptionType::String:
        if (element.is_string()) {
            return element.get<std::string>();
        }
        break;
    case ConfigOptionType::Bool:
        if (element.is_boolean()) {
            return element.get<bool>();
        }
        break;
    default:
        return std::monostate{};
    }
    if (present) {
        report(file_name_, "option \"" + option.id + "\" should be " + kind_name(option.type) + " but is " +
                               element.type_name() + "; using the default");
    }
    return default_value_of(option);
}

bool Config::load(const ValidateFunction& validate) {
    const std::filesystem::path path = get_file_path();
    nlohmann::json document;
    bool have_document = false;
    if (path.empty()) {
        report(file_name_, "the id \"" + id_ + "\" cannot name a file in its folder; using the defaults");
    } else {
        have_document = read_json_stream(std::ifstream{path}, document) && readable(document);
        if (!have_document) {
            have_document = read_json_stream(open_backup_input(path), document) && readable(document);
        }
        if (!have_document) {
            std::error_code ignored;
            if (std::filesystem::exists(path, ignored) ||
                std::filesystem::exists(backup_path_of(path), ignored)) {
                report(path.string(),
                       "neither the file nor its backup holds a settings object; using the defaults");
            }
        }
    }

    if (!have_document) {
        load_defaults();
        return true;
    }

    if (validate && !validate(document)) {
        return false;
    }

    const nlohmann::json empty = nlohmann::json::object();
    const nlohmann::json* values = &document;
    if (is_mod_config_) {
        auto storage = document.find("storage");
        values = &empty;
        if (storage != document.end()) {
            if (storage->is_object()) {
                values = &*storage;
            } else {
                report(path.string(), "\"storage\" is not an object; using the defaults");
            }
        }
    }

    static const nlohmann::json null_element;
    for (size_t index = 0; index < schema_.options.size(); index++) {
        const ConfigOption& option = schema_.options[index];
        auto element = values->find(option.id);
        const ConfigValueVariant value =
            json_to_option_value(element == values->end() ? null_element : *element, option);
        store_loaded_value(schema_.options_by_id.at(option.id), value);
        call_option_change_callback(option.id, value, value, OptionChangeContext::Load);
    }
    settle_option_dependencies();
    if (load_callback) {
        load_callback();
    }
    return true;
}

void Config::load_defaults() {
    revert_pending_changes();
    if (!is_mod_config_ && !get_file_path().empty()) {
        save();
    }
    settle_option_dependencies();
}

} // namespace recomp::config
