/*
 * Carries texture-pack changes from any thread to the graphics thread through a lock-free queue.
 * Producers only push small actions holding a mod id; `apply_texture_pack_actions` drains them
 * into the caller's two sets and then rebuilds the whole pack list once. A pack is on when its id
 * is in the enabled set and not in the secondarily disabled one. The mod lookups can be replaced
 * under their own mutex, separate from the queue.
 */
#include "ui/renderer/texture_packs.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <concurrentqueue/concurrentqueue.h>

#include "mods/mod_api.h"
#include "mods/mod_context.h"
#include "ui/core/program.h"
#include "ui/renderer/texture_replacements.h"

namespace recompui::renderer {

namespace {

using recomp::config::ConfigOption;
using recomp::config::ConfigOptionType;
using recomp::config::ConfigValueVariant;

// Built on first use, so producers need no set-up call. The 1024 is room reserved in advance, not
// a limit: `enqueue` allocates more when it needs to.
moodycamel::ConcurrentQueue<TexturePackAction>& queue() {
    static moodycamel::ConcurrentQueue<TexturePackAction> actions(1024);
    return actions;
}

// A producer that cannot get memory for the action drops it.
void push(TexturePackAction action) {
    // `enqueue` can also report failure by returning false, which is ignored just like the
    // exception.
    try {
        (void)queue().enqueue(std::move(action));
    } catch (const std::bad_alloc&) {
    }
}

std::mutex queries_mutex;
TexturePackModQueries mod_queries;

// Returns a copy with each unset function filled in by itself, so one query can be replaced alone.
// The copy lets the lookups run without holding the lock.
TexturePackModQueries current_queries() {
    std::lock_guard lock(queries_mutex);
    TexturePackModQueries queries = mod_queries;
    if (!queries.find_mod_index) {
        queries.find_mod_index = [](const std::string& id) { return recomp::mods::find_mod_index(id); };
    }
    if (!queries.get_mod_filename) {
        queries.get_mod_filename = [](const std::string& id) { return recomp::mods::get_mod_filename(id); };
    }
    if (!queries.get_mod_content_root) {
        queries.get_mod_content_root = [](const std::string& id) {
            return recomp::mods::get_mod_content_root(id);
        };
    }
    return queries;
}

size_t enum_value_count(const ConfigOption& option) {
    // An option without enumeration data counts as 0 values and so fails the callers' test for
    // exactly 2.
    const auto* data = std::get_if<recomp::config::ConfigOptionEnumData>(&option.kind_data);
    return data != nullptr ? data->values.size() : 0;
}

void report_bad_option(const ConfigOption& option, const char* why) {
    message_box("Mod has the special config option id for enabling an HD texture pack (\"" + option.id +
                "\"), but the config option " + why);
}

} // namespace

void enable_texture_pack(const std::string& mod_id, const recomp::config::ConfigSchema& schema,
                         const std::function<ConfigValueVariant(const std::string&)>& value_of) {
    // Queued before the switch is looked at, so a mod without a usable switch is still enabled.
    // The early returns below leave its secondary state as it was.
    push(TexturePackEnableAction{mod_id});
    const auto found = schema.options_by_id.find(kTexturePackEnableOption);
    // The index is checked against the option list as well, so a map entry pointing past the end
    // is treated as no switch.
    if (found == schema.options_by_id.end() || found->second >= schema.options.size()) {
        return;
    }
    const ConfigOption& option = schema.options[found->second];
    bool on = false;
    if (option.type == ConfigOptionType::Enum) {
        if (enum_value_count(option) != 2) {
            return;
        }
        const ConfigValueVariant value = value_of(option.id);
        const uint32_t* number = std::get_if<uint32_t>(&value);
        // Value 0 is off and anything else on. A value of another type counts as off.
        on = number != nullptr && *number != 0;
    } else if (option.type == ConfigOptionType::Bool) {
        const ConfigValueVariant value = value_of(option.id);
        const bool* flag = std::get_if<bool>(&value);
        on = flag != nullptr && *flag;
    } else {
        return;
    }
    // One of the two is queued either way, so the current switch value overrides an earlier
    // opposite one.
    if (on) {
        secondary_enable_texture_pack(mod_id);
    } else {
        secondary_disable_texture_pack(mod_id);
    }
}

void enable_texture_pack(recomp::mods::ModContext& context, const recomp::mods::ModHandle& mod) {
    const std::string& mod_id = mod.manifest.mod_id;
    // The lambda captures by reference, which holds because the other overload calls it only
    // before returning.
    enable_texture_pack(mod_id, mod.config.get_schema(), [&](const std::string& option_id) {
        return context.get_mod_config_value_by_id(mod_id, option_id);
    });
}

void disable_texture_pack(const recomp::mods::ModHandle& mod) {
    disable_texture_pack(mod.manifest.mod_id);
}

void disable_texture_pack(const std::string& mod_id) {
    // Leaves the secondary state alone, so a pack switched off by its own option stays so when the
    // mod is enabled again.
    push(TexturePackDisableAction{mod_id});
}

void trigger_texture_pack_update() {
    // Changes neither set but still counts as a taken action, which forces a reload, for instance
    // after the mods' order changed.
    push(TexturePackUpdateAction{});
}

void secondary_enable_texture_pack(const std::string& mod_id) {
    // Only lifts the secondary block; the pack loads only if the mod is enabled too.
    push(TexturePackSecondaryEnableAction{mod_id});
}

void secondary_disable_texture_pack(const std::string& mod_id) {
    push(TexturePackSecondaryDisableAction{mod_id});
}

bool is_texture_pack_enable_option(const ConfigOption& option, bool report_errors) {
    // Other options return before any reporting, so a message can appear only for the special id.
    if (option.id != kTexturePackEnableOption) {
        return false;
    }
    if (option.type == ConfigOptionType::Bool) {
        return true;
    }
    if (option.type == ConfigOptionType::Enum) {
        if (enum_value_count(option) == 2) {
            return true;
        }
        if (report_errors) {
            report_bad_option(option, "doesn't have exactly 2 values.");
        }
        return false;
    }
    if (report_errors) {
        report_bad_option(option, "is not an enum.");
    }
    return false;
}

void set_texture_pack_mod_queries(TexturePackModQueries queries) {
    std::lock_guard lock(queries_mutex);
    // Replaces all three functions together; those left empty fall back to the mod system's.
    mod_queries = std::move(queries);
}

bool apply_texture_pack_actions(TexturePackState& state, TextureReplacements* replacements) {
    bool taken = false;
    TexturePackAction action;
    // Drains everything before loading, so a burst costs one reload. Enable followed by disable of
    // the same mod from one thread ends with it off.
    while (queue().try_dequeue(action)) {
        taken = true;
        std::visit(
            [&state](auto& a) {
                using A = std::decay_t<decltype(a)>;
                // Sets make repeated actions harmless: inserting an id twice or erasing a missing
                // one changes nothing. The update action matches no branch.
                if constexpr (std::is_same_v<A, TexturePackEnableAction>) {
                    state.enabled.insert(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackDisableAction>) {
                    state.enabled.erase(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackSecondaryEnableAction>) {
                    state.secondarily_disabled.erase(a.mod_id);
                } else if constexpr (std::is_same_v<A, TexturePackSecondaryDisableAction>) {
                    state.secondarily_disabled.insert(a.mod_id);
                }
            },
            action);
    }
    // With no texture cache the sets are already up to date, but nothing is loaded.
    if (!taken || replacements == nullptr) {
        return taken;
    }

    const TexturePackModQueries queries = current_queries();
    // Pairs of mod index and id. With b at 0, a at 2 and c unknown, the load order becomes b, a,
    // c.
    std::vector<std::pair<uint64_t, std::string>> active;
    for (const std::string& id : state.enabled) {
        if (!state.secondarily_disabled.contains(id)) {
            // An id the mod system no longer knows (-1) sorts last.
            active.emplace_back(static_cast<uint64_t>(queries.find_mod_index(id)), id);
        }
    }
    // Ids with equal indices, such as several unknown ones, keep the set's alphabetical order, so
    // the result is repeatable.
    std::stable_sort(active.begin(), active.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ReplacementSource> sources;
    sources.reserve(active.size());
    for (const auto& [index, id] : active) {
        sources.emplace_back(queries.get_mod_filename(id), queries.get_mod_content_root(id));
    }
    // Reached after the last pack goes off, so the packs loaded earlier are removed.
    if (sources.empty()) {
        replacements->clear_replacements();
    } else {
        replacements->load_replacements(sources);
    }
    return taken;
}

} // namespace recompui::renderer
