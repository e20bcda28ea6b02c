/*
 * Registers the options for object distance, distant detail, texture streaming and expanded
 * memory, and turns changes into calls on the option services or a supplied sink. The three
 * graphics callbacks ignore temporary edits. Expanded memory works differently: whether it is
 * active is decided once and kept in an atomic, and the text function compares that decision with
 * the saved option. Applying a higher object distance asks for the option to be on. The general
 * getter must be set before the decision for the saved value to count.
 */
#include "game/options/port_features.h"

#include "game/options/option_keys.h"
#include "game/options/option_services.h"

#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace {

using recomp::config::Config;
using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;

bool acts_on(OptionChangeContext context) {
    return context != OptionChangeContext::Temporary;
}

const recomp::config::EnumValues& off_on_choices() {
    static const recomp::config::EnumValues choices{{0, "Off", "Off"}, {1, "On", "On"}};
    return choices;
}

} // namespace

namespace velto_object_distance {

void add_config(Config& graphics) {
    static const recomp::config::EnumValues choices{{0, "Original", "Original"},
                                                    {1, "Double", "2x"},
                                                    {2, "Quadruple", "4x"},
                                                    {3, "Unlimited", "Unlimited"}};
    graphics.add_enum_option(velto_options::kObjectDistance, "Object Distance",
                             "Extends object visibility, update and resource retention distances in story "
                             "mode. Story split-screen co-op "
                             "always uses Original. Original keeps native distances. Higher settings require "
                             "active Expanded Memory; "
                             "selecting them enables it for the next restart. Unlimited removes the covered "
                             "distance limits in the "
                             "current map; camera, sectors and game states still apply. <recomp-color "
                             "warning>Experimental.</recomp-color>",
                             choices, 0, false);
    graphics.add_option_change_callback(
        velto_options::kObjectDistance,
        [](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            if (!acts_on(context)) {
                return;
            }
            const uint32_t mode = std::get<uint32_t>(value);
            // The mode is handed over before the text update, which reads it back through
            // get_object_distance_mode to decide on the fallback notice.
            velto_options::option_services().set_object_distance_mode(mode);
            // Loading a saved mode of 2 sets the distance but leaves the Expanded Memory option
            // alone; applying 2 also asks for that option to be on.
            if (context == OptionChangeContext::Permanent && mode != 0) {
                velto_memory::ensure_expanded_memory_on();
            }
            velto_memory::update_expanded_memory_text();
        });
}

} // namespace velto_object_distance

namespace velto_distant_detail {

namespace {
std::atomic<bool> diagnostics{false};

// Before the program's entry, like the hooks' own counters.
const bool initialised = [] {
    init_diagnostics();
    return true;
}();
} // namespace

// Looks at the first character alone, so "1" and "10" both enable it, while "true" or an unset
// variable does not.
void init_diagnostics() {
    const char* text = std::getenv("VELTO_DIAG_DISTANT_DETAIL");
    diagnostics = text != nullptr && text[0] == '1';
}

bool diagnostics_enabled() {
    return initialised && diagnostics.load();
}

void add_config(Config& graphics) {
    graphics.add_enum_option(velto_options::kDistantDetail, "Distant Detail",
                             "Keeps characters and objects in full detail far from the camera, instead of "
                             "switching to their simplified "
                             "models. Does not change how far objects are drawn (see Object Distance). May "
                             "cost some performance in large "
                             "areas. <recomp-color warning>Experimental.</recomp-color>",
                             off_on_choices(), 0, false);
    graphics.add_option_change_callback(
        velto_options::kDistantDetail,
        [](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            if (acts_on(context)) {
                velto_options::option_services().set_distant_detail_enabled(std::get<uint32_t>(value) == 1);
            }
        });
}

} // namespace velto_distant_detail

namespace velto_texture_streaming {

namespace {
std::array<std::atomic<uint64_t>, 3> stream_events{};
} // namespace

// at() throws std::out_of_range for an index of 3 or more, before anything is counted. Relaxed
// order is enough for a tally that orders no other data.
uint32_t count_texture_stream_event(uint32_t index) {
    stream_events.at(index).fetch_add(1, std::memory_order_relaxed);
    return index;
}

// The exchange reads and zeroes in one step, so an event counted at the same moment lands either
// in this result or in the next.
uint64_t take_texture_stream_events(uint32_t index) {
    return stream_events.at(index).exchange(0);
}

void add_config(Config& graphics, LevelSink sink) {
    static const recomp::config::EnumValues choices{{0, "Off"},    {1, "Minimum"}, {2, "Low"},
                                                    {3, "Medium"}, {4, "High"},    {5, "Maximum"}};
    graphics.add_enum_option(
        velto_options::kTextureStreaming, "Texture Streaming",
        "Keeps each texture pack image in video memory only at the detail its distance needs, and loads more "
        "when "
        "the camera gets closer. Lets large texture packs fit in less video memory. Off loads every image "
        "whole, as "
        "before. Maximum keeps all the detail the screen shows; lower levels save more memory and may look "
        "softer up "
        "close. Only with Direct3D 12 or Vulkan, and only for texture packs. <recomp-color "
        "warning>Experimental.</recomp-color>",
        choices, 0, false);
    // Copies of the callback share this one sink, which stays alive as long as any of them does.
    auto holder = std::make_shared<LevelSink>(std::move(sink));
    graphics.add_option_change_callback(
        velto_options::kTextureStreaming,
        [holder](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            if (!acts_on(context) || !*holder) {
                return;
            }
            // A value of another type falls back to 0, which is Off, and a level above the list is
            // capped: 9 becomes 5.
            const uint32_t* level = std::get_if<uint32_t>(&value);
            (*holder)(level != nullptr ? std::min<uint32_t>(*level, 5) : 0);
        });
}

} // namespace velto_texture_streaming

namespace velto_memory {

// -1 means undecided, 0 inactive and 1 active. Test for 1 to learn whether it is active, because
// -1 is non-zero too.
std::atomic<int32_t> expanded_memory_state{-1};

namespace {

constexpr uint32_t kOverlayTopLimit = 0x8080C001u;
constexpr size_t kPatchDataLimit = 45056;

// Set while the pages are built, read while they change: both on the same thread.
ConfigGetter general_getter;
ConfigGetter graphics_getter;

} // namespace

void add_config(Config& general, ConfigGetter getter) {
    general_getter = std::move(getter);
    general.add_enum_option(velto_options::kExpandedMemory, "Expanded Memory (experimental)",
                            kBaseDescription, off_on_choices(), 0, false);
    general.add_option_change_callback(
        velto_options::kExpandedMemory,
        [](ConfigValueVariant, ConfigValueVariant, OptionChangeContext) { update_expanded_memory_text(); });
}

void set_graphics_config_getter(ConfigGetter getter) {
    graphics_getter = std::move(getter);
}

void apply_env_override() {
    auto& services = velto_options::option_services();
    bool allowed = false;
    const char* env = std::getenv("VELTO_TEST_EXPANDED_HEAP");
    if (env == nullptr || std::string(env) != "0") {
        // Both limits must hold: a top of 0x8080C000 passes and 0x8080C001 fails, while a patch
        // data size of exactly 45056 still passes. The 0xFFFFFFFF that marks an overflowing
        // section fails as well.
        allowed = services.overlay_top() < kOverlayTopLimit && services.patch_data_size() <= kPatchDataLimit;
    }
    // The getter is tested first, so without a general page the answer is no, and nothing is
    // called through an unset getter.
    const bool wanted =
        general_getter &&
        std::get<uint32_t>(general_getter().get_option_value(velto_options::kExpandedMemory)) == 1;
    // The exchange succeeds only from -1, so the first decision stands until reset_for_testing:
    // with the state at 1 and the option since set to Off, a second call leaves it at 1.
    int32_t undecided = -1;
    expanded_memory_state.compare_exchange_strong(undecided, allowed && wanted ? 1 : 0);
    update_expanded_memory_text();
}

void update_expanded_memory_text() {
    if (!general_getter) {
        return;
    }
    Config& general = general_getter();
    const uint32_t value = std::get<uint32_t>(general.get_option_value(velto_options::kExpandedMemory));
    const int32_t state = expanded_memory_state.load();
    // On with state 0, or Off with state 1, asks for a restart; an undecided -1 does not, as there
    // is nothing to compare with yet.
    const bool restart_needed = state >= 0 && (value == 1) != (state == 1);
    general.set_option_description(velto_options::kExpandedMemory,
                                   std::string(kBaseDescription) +
                                       (restart_needed ? "<br /><br />Restart the game to apply." : ""));
    general.set_option_value_override_text(velto_options::kExpandedMemory,
                                           restart_needed ? "Restart the game to apply" : "");
    // Skipped while no graphics getter is set. Unlike in the restart test above, an undecided
    // state counts here: distance mode 2 with state -1 shows the notice.
    if (graphics_getter) {
        const bool falls_back =
            state != 1 && velto_options::option_services().get_object_distance_mode() != 0;
        graphics_getter().set_option_value_override_text(
            velto_options::kObjectDistance, falls_back ? "Restart the game to apply (using Original)" : "");
    }
}

void ensure_expanded_memory_on() {
    if (!general_getter || expanded_memory_state.load() == 1) {
        return;
    }
    Config& general = general_getter();
    if (std::get<uint32_t>(general.get_option_value(velto_options::kExpandedMemory)) == 1) {
        return;
    }
    // The value has to be a uint32_t, because the readers use std::get for that type, which throws
    // on any other. Saving at once puts the choice in place for the next start.
    general.set_option_value(velto_options::kExpandedMemory, 1u);
    general.save();
    update_expanded_memory_text();
}

// Returning the state to -1 lets apply_env_override decide again, and without a general getter the
// text function returns early.
void reset_for_testing() {
    general_getter = nullptr;
    graphics_getter = nullptr;
    expanded_memory_state = -1;
}

} // namespace velto_memory
