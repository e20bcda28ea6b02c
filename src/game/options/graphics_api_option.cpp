/*
 * Builds the API and GPU choices from what the machine can offer, and later prefixes their
 * descriptions with what is running. Registration has to come first, since the second function
 * only edits options by id. The GPU option exists only with two or more adapters, so the later
 * step checks for that before touching it.
 */
#include "game/options/graphics_api_option.h"

#include <cstdlib>

#include "game/failover/graphics_api.h"
#include "game/failover/state_files.h"

namespace velto_options {

void add_graphics_api_option(recomp::config::Config& graphics) {
    using namespace velto_failover;
    // The API a worker was started for is always offered, even when its probe said no.
    const char* requested = std::getenv("VX64_GRAPHICS_API");
    // getenv returns null for an unset variable, so the null test has to come before the lookup
    // and before a std::string is built from the pointer.
    const std::string forced = requested != nullptr && is_known_graphics_api(requested) ? requested : "";
    const NameList offered = offered_graphics_apis(forced, probe_graphics_api);
    recomp::config::EnumValues choices;
    for (const std::string& name : offered) {
        // Values come from graphics_api_index, not from the loop position, so a choice keeps its
        // number when another API is left out of the list.
        choices.emplace_back(graphics_api_index(name), name, graphics_api_option_label(name));
    }
    const std::string chosen = select_offered_graphics_api(read_graphics_preference(), offered);
    graphics.add_enum_option("graphics_backend", "Graphics API", graphics_api_option_description(), choices,
                             graphics_api_index(chosen));

    const NameList adapters = enumerate_graphics_adapters();
    if (adapters.size() < 2) {
        return;
    }
    recomp::config::EnumValues devices{{0, "auto", "Auto"}};
    uint32_t default_value = 0;
    const std::string selected = read_selected_graphics_device(adapters);
    // Value 0 is Auto, so adapters count from 1: with adapters A and B and B selected, i = 1 gives
    // the default 2. No match leaves Auto, and of equal names the first wins.
    for (size_t i = 0; i < adapters.size(); i++) {
        devices.emplace_back(static_cast<uint32_t>(i + 1), adapters[i], strip_trademark_marks(adapters[i]));
        if (adapters[i] == selected && default_value == 0) {
            default_value = static_cast<uint32_t>(i + 1);
        }
    }
    graphics.add_enum_option("graphics_device", "GPU", gpu_option_description(), devices, default_value);
}

void describe_graphics_in_use(recomp::config::Config& graphics, const std::string& api,
                              const std::string& device) {
    using namespace velto_failover;
    // Rebuilt from the base text, so a repeated call replaces the earlier prefix.
    graphics.set_option_description("graphics_backend", "Using " + graphics_api_display_name(api) + ". " +
                                                            graphics_api_option_description());
    if (has_several_graphics_adapters()) {
        graphics.set_option_description("graphics_device",
                                        "Using " + device + ". " + gpu_option_description());
    }
}

} // namespace velto_options
