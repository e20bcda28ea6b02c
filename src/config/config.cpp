// Values, changes and states of a configuration. The file side is in config_file.cpp.
#include "config/config.h"

#include <algorithm>
#include <stdexcept>

namespace recomp::config {

// Indexed like the options. An id's value is the one at the index its id maps to, so an option whose id a
// later option took over keeps an unused entry.
struct Config::Values {
    // A std::mutex cannot be moved, so it sits with the values behind `values_`, and moving a
    // Config hands over only the pointer. A moved-from Config has a null `values_` and may only be
    // destroyed or assigned to.
    mutable std::mutex mutex;
    std::vector<ConfigValueVariant> committed;
    std::vector<ConfigValueVariant> pending; // only with requires_confirmation
};

Config::Config(std::string name, std::string id, bool requires_confirmation)
    : name_(std::move(name)), requires_confirmation_(requires_confirmation),
      values_(std::make_unique<Values>()) {
    // Goes through `set_id` so that the file name is derived from the id in one place.
    set_id(std::move(id));
}

// `requires_confirmation_` stays false here, so a mod configuration has no pending values and its
// changes commit at once. The id and the file name are empty until `set_id` is called.
Config::Config() : name_("Mod Config"), is_mod_config_(true), values_(std::make_unique<Values>()) {}

// Defaulted here and not in the class, because destroying the `std::unique_ptr<Values>` needs the
// complete `Values`, which only this file defines.
Config::Config(Config&&) noexcept = default;
Config& Config::operator=(Config&&) noexcept = default;
Config::~Config() = default;

void Config::set_id(std::string id) {
    id_ = std::move(id);
    // An id of "sound" gives "sound.json". The two change together, so `id_` must not be assigned
    // anywhere else.
    file_name_ = id_ + ".json";
}

void Config::set_mod_version(std::string text) {
    mod_version_ = std::move(text);
}

// ---- options ----

void Config::reserve_options(size_t count) {
    schema_.options.reserve(count);
    std::lock_guard lock{values_->mutex};
    // Value getters search this map under the lock, so a rehash has to happen under it too.
    schema_.options_by_id.reserve(count);
    values_->committed.reserve(count);
    if (requires_confirmation_) {
        values_->pending.reserve(count);
    }
}

void Config::add_option(ConfigOption option) {
    ConfigValueVariant default_value = default_value_of(option); // throws on mismatched kind data first
    const size_t index = schema_.options.size();
    // The id's index changes with the values under their lock: readers of values look the id up there.
    // Room for the values first, so a failure below leaves every mapped index with a value.
    std::lock_guard lock{values_->mutex};
    // With three options present the new index is 3 and the vector grows to 4 entries. If a later
    // step throws, the extra entry stays; the next attempt gets index 3 again, and the maximum
    // leaves the size at 4.
    values_->committed.resize(std::max(values_->committed.size(), index + 1));
    if (requires_confirmation_) {
        values_->pending.resize(std::max(values_->pending.size(), index + 1));
    }
    schema_.options.push_back(std::move(option));
    // `option` was moved from just above, so the id is read back from the stored copy. Assigning
    // through the subscript lets a repeated id point at the newer option, while the older one
    // stays in `options` under its own index.
    schema_.options_by_id[schema_.options[index].id] = index;
    if (requires_confirmation_) {
        // Copied before the move below, which empties `default_value`. Both vectors start equal,
        // so a new option does not count as changed.
        values_->pending[index] = default_value;
    }
    values_->committed[index] = std::move(default_value);
}

void Config::add_enum_option(const std::string& id, const std::string& name, const std::string& description,
                             const EnumValues& values, uint32_t default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Enum,
                            ConfigOptionEnumData{values, default_value}});
}

void Config::add_number_option(const std::string& id, const std::string& name, const std::string& description,
                               double min, double max, double step, int32_t precision, bool percent,
                               double default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Number,
                            ConfigOptionNumberData{min, max, step, precision, percent, default_value}});
}

void Config::add_percent_option(const std::string& id, const std::string& name,
                                const std::string& description, double default_value, bool hidden) {
    // The arguments after the description are minimum, maximum, step, precision and the percent
    // flag. Values are on the 0 to 100 scale, so a half is passed as 50.0 and not 0.5.
    add_number_option(id, name, description, 0.0, 100.0, 1.0, 0, true, default_value, hidden);
}

void Config::add_bool_option(const std::string& id, const std::string& name, const std::string& description,
                             bool default_value, bool hidden) {
    add_option(ConfigOption{id, name, description, hidden, ConfigOptionType::Bool,
                            ConfigOptionBoolData{default_value}});
}

const ConfigOption& Config::get_option(size_t index) const {
    if (index >= schema_.options.size()) {
        throw std::out_of_range("Option index out of range: " + std::to_string(index));
    }
    return schema_.options[index];
}

const ConfigOption& Config::find_option(const std::string& id) const {
    auto found = schema_.options_by_id.find(id);
    if (found == schema_.options_by_id.end()) {
        throw std::out_of_range("Option ID not found: " + id);
    }
    return schema_.options[found->second];
}

bool Config::has_option(const std::string& id) const {
    return schema_.options_by_id.contains(id);
}

// Takes no lock itself. The value getters call it with the mutex already held, and std::mutex is
// not recursive, so locking here would deadlock them.
std::optional<size_t> Config::index_of(const std::string& id) const {
    auto found = schema_.options_by_id.find(id);
    if (found == schema_.options_by_id.end()) {
        return std::nullopt;
    }
    return found->second;
}

// ---- values ----

ConfigValueVariant Config::get_option_value(const std::string& id) const {
    // Locked before the lookup, so that the index and the value it selects come from the same
    // state even while `add_option` runs on another thread.
    std::lock_guard lock{values_->mutex};
    const auto index = index_of(id);
    // An unknown id gives a default-constructed variant, not an exception as in `find_option`.
    return index ? values_->committed[*index] : ConfigValueVariant{};
}

ConfigValueVariant Config::get_temp_option_value(const std::string& id) const {
    if (!requires_confirmation_) {
        // This is the default and not the committed value. A caller that wants the current value
        // must choose the getter by `requires_confirmation_`, as `update_option_dependencies`
        // does.
        return get_option_default_value(id); // no pending values
    }
    std::lock_guard lock{values_->mutex};
    const auto index = index_of(id);
    return index ? values_->pending[*index] : ConfigValueVariant{};
}

ConfigValueVariant Config::get_option_default_value(const std::string& id) const {
    auto index = index_of(id);
    if (!index) {
        return std::monostate{};
    }
    return default_value_of(schema_.options[*index]);
}

// Writes both copies so that a loaded value is not pending. It runs no callback, leaves
// `changed_option_indices_` alone and does not check the index; those are up to the caller.
void Config::store_loaded_value(size_t index, const ConfigValueVariant& value) {
    std::lock_guard lock{values_->mutex};
    values_->committed[index] = value;
    if (requires_confirmation_) {
        values_->pending[index] = value;
    }
}

// ---- changes ----

void Config::set_option_value(const std::string& id, ConfigValueVariant value) {
    // An unknown id is ignored. The value is stored as given, without a check against the option's
    // type or range, so the caller must pass the right kind.
    const auto found = index_of(id);
    if (!found) {
        return;
    }
    const size_t index = *found;
    ConfigValueVariant old_value;
    {
        // The lock ends with this block, before the callback runs: a callback that reads a value
        // would otherwise wait for a mutex its own thread holds.
        std::lock_guard lock{values_->mutex};
        auto& values = requires_confirmation_ ? values_->pending : values_->committed;
        // `value` is copied in, not moved, because the callback below still needs it.
        old_value = std::exchange(values[index], value);
    }
    if (requires_confirmation_) {
        update_pending_state(index);
        call_option_change_callback(id, value, old_value, OptionChangeContext::Temporary);
    } else {
        call_option_change_callback(id, value, old_value, OptionChangeContext::Permanent);
    }
    // Runs after the callback and reads the stored value again, so if the callback set this option
    // to something else, the dependents follow that newer value.
    update_option_dependencies(index);
}

// Compares with the committed value and not with the previous pending one. With 3 committed,
// setting 5 adds the index, and setting 3 again removes it, so `has_pending_changes` turns false
// without a save.
void Config::update_pending_state(size_t index) {
    bool differs;
    {
        std::lock_guard lock{values_->mutex};
        differs = values_->pending[index] != values_->committed[index];
    }
    if (differs) {
        changed_option_indices_.insert(index);
    } else {
        changed_option_indices_.erase(index);
    }
}

void Config::call_option_change_callback(const std::string& id, const ConfigValueVariant& new_value,
                                         const ConfigValueVariant& old_value, OptionChangeContext context) {
    auto index = index_of(id);
    if (!index) {
        return;
    }
    auto found = option_change_callbacks_.find(*index);
    if (found == option_change_callbacks_.end() || !found->second) {
        return;
    }
    // A load always reports, so a listener receives its starting value even when that equals the
    // default. Other contexts report real changes only: setting 50.0 over 50.0 calls nothing.
    if (context == OptionChangeContext::Load || new_value != old_value) {
        // A copy: the callback may replace itself.
        OptionChangeCallback callback = found->second;
        callback(new_value, old_value, context);
    }
}

void Config::apply_option_value(const std::string& id) {
    ConfigValueVariant old_value;
    ConfigValueVariant new_value;
    {
        // `at` throws for an unknown id, so callers pass ids known to exist. They also call this
        // only with `requires_confirmation_`, since `pending` is empty otherwise.
        const size_t index = schema_.options_by_id.at(id);
        std::lock_guard lock{values_->mutex};
        new_value = values_->pending[index];
        // Reading the pending value and replacing the committed one happen under one lock, so no
        // other thread can change either in between. `pending` keeps its value and the two are
        // then equal.
        old_value = std::exchange(values_->committed[index], new_value);
    }
    call_option_change_callback(id, new_value, old_value, OptionChangeContext::Permanent);
}

void Config::apply_option(const std::string& id) {
    auto index = index_of(id);
    if (!index || !requires_confirmation_) {
        return;
    }
    // Dependencies are not evaluated again, because with confirmation they follow the pending
    // value, which committing does not change. Nothing is written to the file either; that is left
    // to `save`.
    apply_option_value(id);
    changed_option_indices_.erase(*index);
}

void Config::revert_pending_changes() {
    if (!requires_confirmation_) {
        return;
    }
    changed_option_indices_.clear();
    // Callbacks run inside this loop, so they must not add options: growing the vector would
    // invalidate the iteration. A callback also sees the options after its own with their pending
    // values not yet reverted.
    for (const ConfigOption& option : schema_.options) {
        ConfigValueVariant old_value;
        ConfigValueVariant new_value;
        {
            // Looked up by id and not counted, so that an option whose id was taken over uses the
            // same value entry as its successor.
            const size_t index = schema_.options_by_id.at(option.id);
            std::lock_guard lock{values_->mutex};
            new_value = values_->committed[index];
            old_value = std::exchange(values_->pending[index], new_value);
        }
        call_option_change_callback(option.id, new_value, old_value, OptionChangeContext::Temporary);
    }
    for (size_t index = 0; index < schema_.options.size(); index++) {
        // Queued for every option, changed or not, so the page redraws all values.
        queue_option_update(index, ConfigOptionUpdateType::Value);
    }
    // A separate pass after all values are back, so that each dependent is judged by reverted
    // values only.
    for (size_t index = 0; index < schema_.options.size(); index++) {
        update_option_dependencies(index);
    }
}

bool Config::save() {
    if (requires_confirmation_) {
        for (size_t index = 0; index < schema_.options.size(); index++) {
            // Options whose pending value equals the committed one pass through without a
            // callback, because the change callback is skipped for equal values.
            apply_option_value(schema_.options[index].id);
        }
        changed_option_indices_.clear();
    }
    // The commit comes first and is not undone when writing fails: the new values stay in effect
    // in memory, and false tells the caller that the file does not hold them.
    return write_file(make_json());
}

void Config::add_option_change_callback(const std::string& id, OptionChangeCallback callback) {
    auto index = index_of(id);
    if (index) {
        // One callback per option: a second registration replaces the first, and an empty function
        // turns it off. The option must have been added before, as an unknown id is ignored.
        option_change_callbacks_[*index] = std::move(callback);
    }
}

// ---- states and dependencies ----

void Config::add_disable_dependency(const std::string& dependent_id, const std::string& controlling_id,
                                    std::vector<ConfigValueVariant> values) {
    auto dependent = index_of(dependent_id);
    auto controlling = index_of(controlling_id);
    // Both options must already exist, otherwise the dependency is dropped without a report. Add
    // the options first, then their dependencies.
    if (dependent && controlling) {
        ConfigSchema::add_dependency(schema_.disable_dependencies, schema_.disable_dependency_values,
                                     *dependent, *controlling, std::move(values));
    }
}

void Config::add_hide_dependency(const std::string& dependent_id, const std::string& controlling_id,
                                 std::vector<ConfigValueVariant> values) {
    auto dependent = index_of(dependent_id);
    auto controlling = index_of(controlling_id);
    if (dependent && controlling) {
        ConfigSchema::add_dependency(schema_.hide_dependencies, schema_.hide_dependency_values, *dependent,
                                     *controlling, std::move(values));
    }
}

void Config::update_option_dependencies(size_t index) {
    const std::string& id = schema_.options[index].id;
    // With confirmation the dependents follow the pending value, so the page reacts while the
    // player is still editing and before anything is committed.
    const ConfigValueVariant value =
        requires_confirmation_ ? get_temp_option_value(id) : get_option_value(id);

    for (auto [dependent, disabled] : ConfigSchema::evaluate_dependencies(
             schema_.disable_dependencies, schema_.disable_dependency_values, index, value)) {
        // Only a real transition is stored and queued. The set is shared with
        // `set_option_disabled`, so a state set by hand lasts until a controlling option is
        // evaluated again.
        if (disabled != is_option_disabled(dependent)) {
            if (disabled) {
                disabled_options_.insert(dependent);
            } else {
                disabled_options_.erase(dependent);
            }
            queue_option_update(dependent, ConfigOptionUpdateType::Disabled);
        }
    }
    for (auto [dependent, hidden] : ConfigSchema::evaluate_dependencies(
             schema_.hide_dependencies, schema_.hide_dependency_values, index, value)) {
        if (schema_.options[dependent].hidden) {
            continue; // statically hidden options never change state
        }
        if (hidden != hidden_options_.contains(dependent)) {
            if (hidden) {
                hidden_options_.insert(dependent);
            } else {
                hidden_options_.erase(dependent);
            }
            queue_option_update(dependent, ConfigOptionUpdateType::Hidden);
        }
    }
}

void Config::settle_option_dependencies() {
    // The value list is found by the dependent alone, and a dependent without a list never
    // matches, which leaves it enabled and visible.
    const auto matches = [](const DependencyValueMap& values, size_t dependent,
                            const ConfigValueVariant& value) {
        auto found = values.find(dependent);
        return found != values.end() &&
               std::find(found->second.begin(), found->second.end(), value) != found->second.end();
    };
    for (size_t index = 0; index < schema_.options.size(); index++) {
        const auto disables = schema_.disable_dependencies.find(index);
        const auto hides = schema_.hide_dependencies.find(index);
        const bool controls_disable = disables != schema_.disable_dependencies.end();
        const bool controls_hide = hides != schema_.hide_dependencies.end();
        // Skips options that control nothing before their value is copied under the lock.
        if (!controls_disable && !controls_hide) {
            continue;
        }
        const std::string& id = schema_.options[index].id;
        const ConfigValueVariant value =
            requires_confirmation_ ? get_temp_option_value(id) : get_option_value(id);
        // Each dependent takes its state from this option alone, so the order within one option does not
        // matter; a dependent of several options ends with the last one's verdict, as option by option.
        if (controls_disable) {
            // If options 0 and 1 both control option 5, and 0 asks to disable it while 1 does not,
            // option 5 is inserted and then erased, and ends enabled.
            for (size_t dependent : disables->second) {
                if (matches(schema_.disable_dependency_values, dependent, value)) {
                    disabled_options_.insert(dependent);
                } else {
                    disabled_options_.erase(dependent);
                }
            }
        }
        if (controls_hide) {
            for (size_t dependent : hides->second) {
                if (schema_.options[dependent].hidden) {
                    continue; // statically hidden options never change state
                }
                if (matches(schema_.hide_dependency_values, dependent, value)) {
                    hidden_options_.insert(dependent);
                } else {
                    hidden_options_.erase(dependent);
                }
            }
        }
    }
    // Empties the whole queue, including entries queued before this call, so call it only when the
    // page is going to read all states afresh.
    update_queue.clear();
}

// Queuing Value for option 4, Hidden for option 2 and then Disabled for option 4 leaves two
// entries: option 4 with Value and Disabled, then option 2 with Hidden.
void Config::queue_option_update(size_t index, ConfigOptionUpdateType type) {
    for (ConfigOptionUpdate& entry : update_queue) {
        if (entry.option_index == index) {
            entry.updates.push_back(type);
            return;
        }
    }
    update_queue.push_back(ConfigOptionUpdate{index, {type}});
}

bool Config::is_option_disabled(size_t index) const {
    return disabled_options_.contains(index);
}

void Config::set_option_disabled(const std::string& id, bool disabled) {
    auto index = index_of(id);
    // An unchanged state returns early, so repeated calls add nothing to the queue.
    if (!index || is_option_disabled(*index) == disabled) {
        return;
    }
    if (disabled) {
        disabled_options_.insert(*index);
    } else {
        disabled_options_.erase(*index);
    }
    queue_option_update(*index, ConfigOptionUpdateType::Disabled);
}

bool Config::is_option_hidden(size_t index) const {
    // The static flag wins over the run-time set. The range check guards only the vector access;
    // an index past the end is simply looked up in the set.
    return (index < schema_.options.size() && schema_.options[index].hidden) ||
           hidden_options_.contains(index);
}

void Config::set_option_value_override_text(const std::string& id, std::string text) {
    auto index = index_of(id);
    if (!index) {
        return;
    }
    // An empty text is stored like any other, but the getter also returns an empty string when
    // none was set, so readers cannot tell the two apart.
    option_value_override_texts_[*index] = std::move(text);
    queue_option_update(*index, ConfigOptionUpdateType::OverrideText);
}

std::string Config::get_option_value_override_text(size_t index) const {
    auto found = option_value_override_texts_.find(index);
    return found == option_value_override_texts_.end() ? std::string{} : found->second;
}

void Config::set_option_description(const std::string& id, std::string text) {
    auto index = index_of(id);
    if (!index) {
        return;
    }
    // Replaces the text in the schema itself, so `get_option` and `get_schema` show the new one
    // and the earlier text is gone.
    schema_.options[*index].description = std::move(text);
    queue_option_update(*index, ConfigOptionUpdateType::Description);
}

void Config::set_enum_value_disabled(const std::string& id, uint32_t value, bool disabled) {
    auto index = index_of(id);
    if (!index) {
        return;
    }
    // The subscript creates the option's set on first use. The option's current value is left
    // alone even when it is the choice being disabled, and the update is queued even if nothing
    // changed.
    auto& values = disabled_enum_values_[*index];
    if (disabled) {
        values.insert(value);
    } else {
        values.erase(value);
    }
    queue_option_update(*index, ConfigOptionUpdateType::EnumValueDisabled);
}

bool Config::is_enum_value_disabled(size_t index, uint32_t value) const {
    auto found = disabled_enum_values_.find(index);
    return found != disabled_enum_values_.end() && found->second.contains(value);
}

void Config::set_option_value_and_notify(const std::string& id, ConfigValueVariant value) {
    // The callback and the dependencies run first, so the dependents' updates are queued ahead of
    // a new entry for this option. The Value update is queued even when the new value equals the
    // old one.
    set_option_value(id, std::move(value));
    if (auto index = index_of(id)) {
        queue_option_update(*index, ConfigOptionUpdateType::Value);
    }
}

} // namespace recomp::config
