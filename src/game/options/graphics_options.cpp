// The program's options on the Graphics page, and the page's ties to the graphics features.
#include "game/options/interpolation_policy.h"
#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/options/port_features.h"
#include "game/options/port_options.h"
#include "game/options/program_values.h"

namespace {

using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;

constexpr const char kUnavailable[] = "Currently unavailable in Pomki-Velto.";
constexpr const char kLockedFramerateDescription[] =
    "Locked to 30 FPS while Interpolation is off.<br /><br />Sets the game's output framerate. This option "
    "does not "
    "affect gameplay.";

// A plain function, so it can be passed wherever a config getter is wanted; the page is looked up
// again at each call, through the services installed then.
recomp::config::Config& graphics_page() {
    return velto_options::option_services().get_graphics_config();
}

} // namespace

// Expects a page that already holds the framerate, aspect ratio and HUD options, because they are
// only referred to by id here and not added. The option services must be installed first, as
// option_services() throws otherwise.
void add_graphics_options(recomp::config::Config& graphics) {
    using namespace velto_options;
    auto& services = option_services();
    services.add_graphics_api_option(graphics);
    velto_object_distance::add_config(graphics);
    velto_distant_detail::add_config(graphics);
    velto_texture_streaming::add_config(
        graphics, [](uint32_t level) { option_services().set_texture_streaming_level(level); });
    // The memory feature shows its fallback notice on Object Distance, which lives on this page,
    // so it needs a way to reach the page later.
    velto_memory::set_graphics_config_getter(graphics_page);

    static const recomp::config::EnumValues cutscene_choices{
        {0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}};
    // The default value 1 selects 16:9, and the disabled state set next keeps the player from
    // changing it in the menu.
    graphics.add_enum_option(kCutsceneAspectRatioMode, "Cutscene Aspect Ratio", kUnavailable,
                             cutscene_choices, 1, false);
    graphics.set_option_disabled(kCutsceneAspectRatioMode, true);

    graphics.add_bool_option(
        kShowFpsCounter, "Show Present FPS",
        "Shows the rate of frames actually presented to the display in the top-left corner. This "
        "is not the game's simulation or animation rate.",
        false, false);
    graphics.add_option_change_callback(
        kShowFpsCounter, [](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext) {
            option_services().set_fps_overlay_enabled(
                std::get<bool>(value)); // on every context, pending edits too
        });

    graphics.add_option_change_callback(
        kAspectRatioOption, [](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            if (context != OptionChangeContext::Permanent) {
                return; // loading the page never resizes the window
            }
            // The callback only leaves a width-to-height ratio behind, 4/3 being about 1.33 and
            // 16/9 about 1.78; it touches no window itself.
            switch (std::get<uint32_t>(value)) {
            case 0:
                pending_window_aspect_ratio.store(4.0 / 3.0);
                break;
            case 1:
                pending_window_aspect_ratio.store(16.0 / 9.0);
                break;
            default:
                break; // Manual: the window keeps whatever shape the player gives it
            }
        });

    graphics.add_bool_option(
        kInterpolation, "Interpolation",
        "Generates intermediate frames between game updates (needs a refresh rate above 30 FPS; "
        "60 is selected when needed). Off keeps the original 30 FPS cadence. <recomp-color "
        "warning>Experimental: animated parts can show glitches.</recomp-color>",
        false, false);
    // Must follow the add_bool_option above, because the policy looks up all three ids at once and
    // throws when one is missing. The flag is inverted: interpolation on stores 0 and off stores
    // 1. Installing evaluates the policy once, so the flag is already set when this call returns.
    velto_menu::install_interpolation_policy(graphics_page, kRefreshRateOption, kRefreshRateManualValue,
                                             kInterpolation,
                                             [](bool on) { interpolation_disabled.store(on ? 0 : 1); });

    // Both framerate options share one text, set whatever the switch says, which is why it names
    // the condition for the lock.
    graphics.set_option_description(kRefreshRateOption, kLockedFramerateDescription);
    graphics.set_option_description(kRefreshRateManualValue, kLockedFramerateDescription);
    graphics.set_option_disabled(kHudRatioOption, true);
    graphics.set_option_description(kHudRatioOption, kUnavailable);
}
