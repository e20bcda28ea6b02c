// One named group of typed options: a settings page of the program, or one mod's configuration.
//
// Values. Every option has a committed value. A configuration that requires confirmation also keeps a
// pending value per option: `set_option_value` changes the pending value, and `save` or `apply_option`
// commit it (or `revert_pending_changes` drops it). Each change, and each load from the file, reaches the
// option's change callback with the `OptionChangeContext` that says which of these happened.
//
// States. Besides its value an option may be disabled, hidden at run time, shown with a text in place of its
// value, or have choices disabled; options follow one another through disable and hide dependencies. Every
// state change is recorded in `update_queue`, which the options page reads and empties.
//
// Files. `load` reads "<id>.json" (falling back to its ".bak"), `save` commits and writes it through the
// backup-file helpers. A document that is not an object, a member of the wrong JSON kind, an unknown choice
// key or a number outside the option's range never escapes as an exception: the option keeps its default (or
// the number is clamped) and the problem is reported on the standard error stream.
//
// Threads. The committed and pending values sit behind the configuration's own lock, so any thread may read
// them (mods read settings from guest threads while the menus change them). Everything else - the schema,
// the states, the queue, the callbacks - belongs to the thread that builds and changes the configuration
// (the main thread while the pages are built and loaded, the menus' thread afterwards). Change callbacks run
// on the changing thread, without the lock held, so they may call back into the configuration.
#pragma once

#include "config/config_schema.h"
#include "config/config_value.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

namespace recomp::config {

using OptionChangeCallback = std::function<void(ConfigValueVariant new_value, ConfigValueVariant old_value,
                                                OptionChangeContext context)>;
using ValueJsonReader = std::function<ConfigValueVariant(const nlohmann::json& element)>;
using ValueJsonWriter = std::function<nlohmann::json(const ConfigValueVariant& value)>;
using ValidateFunction = std::function<bool(nlohmann::json& document)>;

enum class ConfigOptionUpdateType : uint32_t {
    Disabled = 0,          // the disabled state changed
    Hidden = 1,            // the run-time hidden state changed
    OverrideText = 2,      // an override text was set
    EnumValueDisabled = 3, // a choice was disabled or enabled
    Value = 4,             // the value was set from outside the page, or reverted
    Description = 5,       // the description was replaced
};

// At most one entry per option, at the position of its first update since the queue was emptied.
struct ConfigOptionUpdate {
    uint64_t option_index = 0;
    std::vector<ConfigOptionUpdateType> updates; // in the order queued; repeats kept
};

class Config {
public:
    // A program configuration (a settings page): its file is "<id>.json" in the application folder.
    Config(std::string name, std::string id, bool requires_confirmation);
    // A mod configuration, named "Mod Config"; the mod system then sets its id and version.
    Config();
    static Config construct_mod_config() { return Config{}; }

    Config(Config&&) noexcept;
    Config& operator=(Config&&) noexcept;
    Config(const Config&) = delete;
    Config& operator=(const Config&) = delete;
    ~Config();

    void set_id(std::string id);
    void set_mod_version(std::string text);

    const std::string& get_name() const { return name_; }
    const std::string& get_id() const { return id_; }
    const std::string& get_file_name() const { return file_name_; }
    const std::string& get_mod_version() const { return mod_version_; }
    bool is_mod_config() const { return is_mod_config_; }
    bool requires_confirmation() const { return requires_confirmation_; }

    // ---- options ----
    // Room for `count` options, for a caller that knows how many it will add.
    void reserve_options(size_t count);
    // Throws std::bad_variant_access when the kind data does not match the type.
    void add_option(ConfigOption option);
    void add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                         const EnumValues& values, uint32_t default_value, bool hidden = false);
    void add_number_option(const std::string& id, const std::string& name, const std::string& description,
                           double min, double max, double step, int32_t precision, bool percent,
                           double default_value, bool hidden = false);
    // A number from 0 to 100 in steps of 1, shown as a percentage.
    void add_percent_option(const std::string& id, const std::string& name, const std::string& description,
                            double default_value, bool hidden = false);
    void add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                         bool default_value, bool hidden = false);

    const ConfigSchema& get_schema() const { return schema_; }
    // Throws std::out_of_range "Option index out of range: <index>".
    const ConfigOption& get_option(size_t index) const;
    // Throws std::out_of_range "Option ID not found: <id>".
    const ConfigOption& find_option(const std::string& id) const;
    bool has_option(const std::string& id) const;

    // ---- values (safe from any thread) ----
    ConfigValueVariant get_option_value(const std::string& id) const;      // committed
    ConfigValueVariant get_temp_option_value(const std::string& id) const; // pending
    ConfigValueVariant get_option_default_value(const std::string& id) const;
    bool has_pending_changes() const { return !changed_option_indices_.empty(); }
    const std::unordered_set<size_t>& get_changed_option_indices() const { return changed_option_indices_; }

    // ---- changes ----
    void set_option_value(const std::string& id, ConfigValueVariant value);
    void apply_option(const std::string& id);
    void revert_pending_changes();
    // Commits every pending value, then writes the file; returns whether the file was written.
    bool save();
    void add_option_change_callback(const std::string& id, OptionChangeCallback callback);

    // ---- states and dependencies ----
    void add_disable_dependency(const std::string& dependent_id, const std::string& controlling_id,
                                std::vector<ConfigValueVariant> values);
    void add_hide_dependency(const std::string& dependent_id, const std::string& controlling_id,
                             std::vector<ConfigValueVariant> values);
    bool is_option_disabled(size_t index) const;
    void set_option_disabled(const std::string& id, bool disabled);
    bool is_option_hidden(size_t index) const;
    void set_option_value_override_text(const std::string& id, std::string text);
    std::string get_option_value_override_text(size_t index) const;
    void set_option_description(const std::string& id, std::string text);
    void set_enum_value_disabled(const std::string& id, uint32_t value, bool disabled);
    bool is_enum_value_disabled(size_t index, uint32_t value) const;
    // `set_option_value`, then tells the page to redraw the value.
    void set_option_value_and_notify(const std::string& id, ConfigValueVariant value);

    // Filled by every state change; the options page reads the entries in order and empties it.
    std::vector<ConfigOptionUpdate> update_queue;

    // ---- files ----
    // Reads the file (or its backup). `validate` may refuse the parsed document (then nothing changes and
    // the result is false). Without a readable document the defaults stay (a program configuration writes
    // them) and the result is true.
    bool load(const ValidateFunction& validate = {});
    // What `load` does when neither the file nor its backup exists, without looking: for a caller that
    // listed the folder already and knows.
    void load_defaults();
    nlohmann::json make_json() const;
    nlohmann::json make_mod_config_json() const { return make_json(); }
    nlohmann::json make_values_json() const;
    // Writes through the temporary file and backup; reports a failure and keeps the previous file. Calls
    // `save_callback` whatever the result.
    bool write_file(const nlohmann::json& document);
    // The file's location; empty when the id cannot name a file inside its folder.
    std::filesystem::path get_file_path() const;

    void set_value_json_reader(const std::string& id, ValueJsonReader reader);
    void set_value_json_writer(const std::string& id, ValueJsonWriter writer);
    void set_option_json_reader(const std::string& id, ValueJsonReader reader) {
        set_value_json_reader(id, std::move(reader));
    }
    void set_option_json_writer(const std::string& id, ValueJsonWriter writer) {
        set_value_json_writer(id, std::move(writer));
    }

    std::function<void()> load_callback; // after every successful load of the file
    std::function<void()> save_callback; // after every attempt to write the file

private:
    struct Values; // committed and pending values behind their lock

    std::optional<size_t> index_of(const std::string& id) const;
    void call_option_change_callback(const std::string& id, const ConfigValueVariant& new_value,
                                     const ConfigValueVariant& old_value, OptionChangeContext context);
    void update_pending_state(size_t index);
    void apply_option_value(const std::string& id);
    void update_option_dependencies(size_t index);
    // What `update_option_dependencies` gives for every option in turn, with the update queue emptied
    // after: the states a load leaves.
    void settle_option_dependencies();
    void queue_option_update(size_t index, ConfigOptionUpdateType type);
    void store_loaded_value(size_t index, const ConfigValueVariant& value);
    ConfigValueVariant json_to_option_value(const nlohmann::json& element, const ConfigOption& option) const;

    std::string name_;
    std::string id_;
    bool requires_confirmation_ = false;
    std::unordered_set<size_t> changed_option_indices_;
    bool is_mod_config_ = false;
    std::string file_name_;
    std::string mod_version_;
    ConfigSchema schema_;
    std::unique_ptr<Values> values_;
    std::unordered_map<size_t, OptionChangeCallback> option_change_callbacks_;
    std::unordered_set<size_t> disabled_options_;
    std::unordered_set<size_t> hidden_options_;
    std::unordered_map<size_t, std::string> option_value_override_texts_;
    std::unordered_map<size_t, std::unordered_set<uint32_t>> disabled_enum_values_;
    std::unordered_map<std::string, ValueJsonReader> value_json_readers_;
    std::unordered_map<std::string, ValueJsonWriter> value_json_writers_;
};

// Where a failed settings write is told to the player: the menus show it as a notice. Unset, it goes
// to the standard error stream only. The text names the file and the system's reason.
void set_write_failure_reporter(std::function<void(const std::string& text)> reporter);

} // namespace recomp::config
