// The graphics tab: the renderer's output options, their hand-off to the runtime after every load
// and save, and the entry points of the graphics thread (MSAA support, refresh rate) and the main
// thread (window-mode toggle). Each entry point takes the settings lock.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "menus/config_modal.h"
#include "menus/options_page.h"
#include "menus/settings_tabs.h"

namespace recompui::config {

using recomp::config::Config;
using recomp::config::ConfigValueVariant;
using recomp::config::OptionChangeContext;

namespace {

// Atomic because the entry points that check it run on the graphics thread as well as the main
// thread.
std::atomic<bool> graphics_created{false};

// Both hooks are optional. An empty max_msaa_level means no limit is known, and an empty sink
// sends the config to guestos::renderer instead.
struct GraphicsHooks {
    std::function<int()> max_msaa_level;
    std::function<void(const guestos::renderer::GraphicsConfig&)> sink;
};

// A function-local static is built on first use, so a setter can be called during start-up without
// depending on the order in which globals are constructed.
GraphicsHooks& hooks() {
    static GraphicsHooks installed;
    return installed;
}

// Every function here that needs the config goes through this check, so a call made before
// create_graphics_tab() ends in an exception that names the missing step, not in a lookup of an
// unregistered id.
Config& graphics_or_throw() {
    if (!graphics_created) {
        throw std::runtime_error(
            "Graphics config has not been created yet. Call create_graphics_tab() first.");
    }
    return find_config("graphics");
}

// With pending set, this reads the value being edited on the page and not yet applied; otherwise
// it reads the applied one. The change callbacks derive the flag from
// OptionChangeContext::Temporary, so the text they build matches the values the player is looking
// at.
ConfigValueVariant graphics_option_value(Config& graphics, const char* id, bool pending) {
    return pending ? graphics.get_temp_option_value(id) : graphics.get_option_value(id);
}

// The downsampling factor as stored: 0, 2 or 4. Anything else (negative, huge, not a number) reads
// as 0 with a report; a fraction truncates first, so 2.7 is 2. A file without it (null here) takes 0
// quietly, as every option takes its default.
ConfigValueVariant read_downsampling(const nlohmann::json& element) {
    if (element.is_null()) {
        return ConfigValueVariant{uint32_t{0}};
    }
    if (element.is_number()) {
        double value = element.get<double>();
        if (std::isfinite(value)) {
            // Truncation and comparison happen on the double, and only a match is cast. Casting
            // first would be undefined for values outside the uint32_t range, such as 1e300. As
            // examples, 4.9 becomes 4 and is accepted, while 3.0 matches nothing and falls through
            // to the report.
            double whole = std::trunc(value);
            if (whole == 0.0 || whole == 2.0 || whole == 4.0) {
                return ConfigValueVariant{uint32_t(whole)};
            }
        }
    }
    std::fprintf(stderr, "graphics.json: \"ds_option\" holds %s, which is not 0, 2 or 4; using 0\n",
                 element.dump().c_str());
    return ConfigValueVariant{uint32_t{0}};
}

} // namespace

Config& create_graphics_tab(const std::string& name) {
    // Raised before anything is registered, because the callbacks installed below reach the config
    // through graphics_or_throw(), which throws while this is false.
    graphics_created = true;
    Config& graphics = create_config_tab(name, "graphics", true);
    // Saving and loading share one path: each builds a fresh GraphicsConfig from the applied
    // values and hands it over, so the renderer's copy follows the file in both directions.
    graphics.save_callback = [] { apply_graphics_config(); };
    graphics.load_callback = [] { apply_graphics_config(); };
    graphics.add_bool_option("developer_mode", "Dev Mode", "Enables developer features.", false, true);
    graphics.add_enum_option(
        "res_option", "Resolution",
        "Sets the output resolution of the game. <recomp-color primary>Original</recomp-color> matches the "
        "game's "
        "original 240p resolution. <recomp-color primary>Original 2x</recomp-color>, <recomp-color "
        "primary>3x</recomp-color> and <recomp-color primary>4x</recomp-color> render at 480p, 720p and "
        "960p. "
        "<recomp-color primary>Auto</recomp-color> will scale based on the game window's resolution.",
        {{0, "Original", "Original"},
         {1, "Original2x", "Original 2x"},
         {3, "Original3x", "Original 3x"},
         {4, "Original4x", "Original 4x"},
         {2, "Auto", "Auto"}},
        2);
    // The downsampling text names the output height, so it has to be rebuilt when the resolution
    // changes, not only when the factor does.
    graphics.add_option_change_callback(
        "res_option", [](ConfigValueVariant value, ConfigValueVariant, OptionChangeContext context) {
            update_downsampling_text(std::get<uint32_t>(value), context);
        });
    graphics.add_enum_option(
        "ds_option", "Downsampling Quality",
        "Renders at a higher resolution and scales it down to the output resolution for increased quality. "
        "Not "
        "available in <recomp-color primary>Auto</recomp-color> resolution. It multiplies the selected "
        "Original "
        "resolution.<br /><br />Note: high downsampling quality combined with high Original resolutions may "
        "cause "
        "performance issues on low end devices, as the internal resolution is the product of both.",
        {{0, "Off"}, {2, "2x"}, {4, "4x"}}, 0);
    // The new factor is not taken from the callback's argument: update_downsampling_text() reads
    // it back from the config. This relies on the config holding the new value before its change
    // callbacks run.
    graphics.add_option_change_callback(
        "ds_option", [](ConfigValueVariant, ConfigValueVariant, OptionChangeContext context) {
            Config& config = graphics_or_throw();
            bool pending = context == OptionChangeContext::Temporary;
            update_downsampling_text(std::get<uint32_t>(graphics_option_value(config, "res_option", pending)),
                                     context);
        });
    // Value 2 is Auto, although it is listed last on the page. The stored numbers do not follow
    // the display order (3x is 3 and 4x is 4), so this dependency and the switch in
    // update_downsampling_text() must use the numbers, not the positions.
    graphics.add_disable_dependency("ds_option", "res_option", {ConfigValueVariant{uint32_t{2}}});
    graphics.set_option_json_reader("ds_option", read_downsampling);
    // Saves the bare number, the form read_downsampling() takes back. Reader and writer must
    // change together, or a saved factor would be reported as invalid and reset to 0 at the next
    // load.
    graphics.set_option_json_writer("ds_option", [](const ConfigValueVariant& value) {
        return nlohmann::json(std::get<uint32_t>(value));
    });
    graphics.add_enum_option("ar_option", "Aspect Ratio",
                             "Sets the horizontal aspect ratio. <recomp-color "
                             "primary>Original</recomp-color> uses the game's original "
                             "4:3 aspect ratio. <recomp-color primary>Expand</recomp-color> will adjust to "
                             "match the game window's "
                             "aspect ratio.",
                             {{0, "Original"}, {1, "Expand"}}, 1);
    graphics.add_enum_option(
        "wm_option", "Window Mode",
        "Sets whether the game should display <recomp-color primary>Windowed</recomp-color> or <recomp-color "
        "primary>Fullscreen</recomp-color>. You can also use <recomp-color primary>F11</recomp-color> or "
        "<recomp-color primary>Alt + Enter</recomp-color> to toggle this option.",
        {{0, "Windowed"}, {1, "Fullscreen"}}, 0);
    // The 60 here and in the next option is a placeholder until set_refresh_rate_text() supplies
    // the detected rate.
    graphics.add_enum_option("rr_option", "Framerate", make_refresh_rate_description(60),
                             {{0, "Original"}, {1, "Display"}, {2, "Manual"}}, 1);
    graphics.add_number_option("rr_manual_value", "", make_refresh_rate_description(60), 20, 240, 1, 0, false,
                               60);
    // Hidden for Original (0) and Display (1), which leaves the manual rate visible only with
    // Manual (2).
    graphics.add_hide_dependency("rr_manual_value", "rr_option",
                                 {ConfigValueVariant{uint32_t{0}}, ConfigValueVariant{uint32_t{1}}});
    graphics.add_enum_option(
        "msaa_option", "MS Anti-Aliasing",
        "Sets the multisample anti-aliasing (MSAA) quality level. This reduces jagged edges in the final "
        "image at "
        "the expense of rendering performance.<br /><br /><recomp-color primary>Note: This option won't be "
        "available if your GPU does not support programmable MSAA sample positions, as it is currently "
        "required "
        "to avoid rendering glitches.</recomp-color>",
        {{0, "None", "None"}, {1, "MSAA2X", "2X"}, {2, "MSAA4X", "4X"}}, 1);
    graphics.add_enum_option(
        "hr_option", "HUD Placement",
        "Adjusts the placement of HUD elements to fit the selected aspect ratio. <recomp-color "
        "primary>Expand</recomp-color> will use the aspect ratio of the game's output window.",
        {{0, "Original", "Original"}, {1, "Clamp16x9", "16:9"}, {2, "Expand", "Expand"}}, 1);
    graphics.add_enum_option("api_option", "Graphics API", "Selects the graphics API to use.",
                             {{0, "Auto"}, {1, "D3D12"}, {2, "Vulkan"}}, 0, true);
    graphics.add_enum_option("hpfb_option", "High Precision Framebuffer",
                             "Sets whether to use a high precision framebuffer.",
                             {{0, "Auto"}, {1, "On"}, {2, "Off"}}, 2, true);
    return graphics;
}

Config& get_graphics_config() {
    return graphics_or_throw();
}

// Copies the applied values, never the pending ones, into the renderer's struct. The std::get
// types must match how each option was added: bool for developer_mode, double for the number
// option and uint32_t for the enums. A mismatch throws std::bad_variant_access.
guestos::renderer::GraphicsConfig make_graphics_config() {
    Config& graphics = graphics_or_throw();
    // Held across all the reads, so the struct cannot mix values from before and after a change
    // made under the same lock on another thread.
    std::lock_guard lock(settings_mutex());
    auto choice = [&](const char* id) { return std::get<uint32_t>(graphics.get_option_value(id)); };
    guestos::renderer::GraphicsConfig out;
    out.developer_mode = std::get<bool>(graphics.get_option_value("developer_mode"));
    out.res_option = choice("res_option");
    out.wm_option = choice("wm_option");
    out.hr_option = choice("hr_option");
    out.api_option = choice("api_option");
    out.ar_option = choice("ar_option");
    out.msaa_option = choice("msaa_option");
    out.rr_option = choice("rr_option");
    out.hpfb_option = choice("hpfb_option");
    // A number option holds a double while the renderer's field is an integer, so the conversion
    // goes through a saturating helper instead of a plain cast.
    out.rr_manual_value =
        recomp::config::saturate_to_i32(std::get<double>(graphics.get_option_value("rr_manual_value")));
    out.ds_option = choice("ds_option");
    return out;
}

void apply_graphics_config() {
    // The settings lock is taken and released inside this call, so this function does not itself
    // hold it while the sink or the renderer runs.
    guestos::renderer::GraphicsConfig config = make_graphics_config();
    if (hooks().sink) {
        hooks().sink(config);
    } else {
        guestos::renderer::set_graphics_config(config);
    }
}

std::string make_refresh_rate_description(uint32_t rate) {
    std::string text = "Sets the game's output framerate. This option does not affect gameplay.<br /><br "
                       "/>Note: If you have "
                       "issues with <recomp-color primary>Display</recomp-color> mode while using an "
                       "external frame limiter, use "
                       "<recomp-color primary>Manual</recomp-color> mode instead and configure it to that "
                       "same frame limit.<br "
                       "/><br /><recomp-color primary>Detected display refresh rate: ";
    text += std::to_string(rate);
    text += "hz</recomp-color>";
    return text;
}

// Rebuilds the line shown for the downsampling option. The caller passes the resolution, while the
// factor is read here, pending or applied according to the context. With resolution 1 and factor 4
// the text is "Rendered in 1920p and scaled to 480p".
void update_downsampling_text(uint32_t resolution, OptionChangeContext context) {
    Config& graphics = graphics_or_throw();
    std::lock_guard lock(settings_mutex());
    bool pending = context == OptionChangeContext::Temporary;
    uint32_t factor = std::get<uint32_t>(graphics_option_value(graphics, "ds_option", pending));
    // Zero marks a resolution without a fixed height. Auto (2) and any unknown number stay at 0
    // and get the "not available" text.
    uint32_t base = 0;
    switch (resolution) {
    case 0:
        base = 240;
        break;
    case 1:
        base = 480;
        break;
    case 3:
        base = 720;
        break;
    case 4:
        base = 960;
        break;
    default:
        break;
    }
    std::string text;
    // With a fixed resolution and factor 0 neither branch runs, so the override is set to an empty
    // text. That replaces whatever an earlier call left there.
    if (base == 0) {
        text = "Downsampling is not available at auto resolution";
    } else if (factor > 1) {
        text = "Rendered in ";
        // Widened before multiplying, so the product cannot wrap for any 32-bit factor.
        text += std::to_string(uint64_t(base) * factor);
        text += "p and scaled to ";
        text += std::to_string(base);
        text += "p";
    }
    graphics.set_option_value_override_text("ds_option", text);
}

void update_msaa_availability(bool sample_positions_supported) {
    Config& graphics = graphics_or_throw();
    std::lock_guard lock(settings_mutex());
    // Without sample positions the whole option is disabled with its reason as the text, and the
    // level query is not asked.
    if (!sample_positions_supported) {
        graphics.set_option_value_override_text("msaa_option",
                                                "Not available (missing sample positions support)");
        graphics.set_option_disabled("msaa_option", true);
        return;
    }
    // Level 1 allows 2X but not 4X, and level 2 or more allows both. The fallback of 3 therefore
    // disables nothing when no query is installed. At 0 or below only None is left.
    int level = hooks().max_msaa_level ? hooks().max_msaa_level() : 3;
    if (level <= 0) {
        graphics.set_enum_value_disabled("msaa_option", 1, true);
        graphics.set_enum_value_disabled("msaa_option", 2, true);
    } else if (level == 1) {
        graphics.set_enum_value_disabled("msaa_option", 2, true);
    }
}

// Both framerate options carry the same description, so both are rewritten; otherwise one would go
// on showing the old rate.
void set_refresh_rate_text(uint32_t rate) {
    Config& graphics = graphics_or_throw();
    std::lock_guard lock(settings_mutex());
    std::string text = make_refresh_rate_description(rate);
    graphics.set_option_description("rr_option", text);
    graphics.set_option_description("rr_manual_value", text);
}

void toggle_window_mode() {
    Config& graphics = graphics_or_throw();
    std::lock_guard lock(settings_mutex());
    // Starts from the pending value, so a toggle made while the page holds an unapplied choice
    // flips what the page shows. Any mode other than 0 turns into 0.
    uint32_t mode = std::get<uint32_t>(graphics.get_temp_option_value("wm_option"));
    // Notified, so an open page shows the mode the window really has.
    graphics.set_option_value_and_notify("wm_option",
                                         ConfigValueVariant{mode == 0 ? uint32_t{1} : uint32_t{0}});
    // Applied before the JSON is built, so that the toggled mode is the current value when the
    // file is written. Only this option is named, which leaves other edits on the page for the
    // player to apply.
    graphics.apply_option("wm_option");
    graphics.write_file(graphics.make_json());
}

void set_max_msaa_level_query(std::function<int()> query) {
    hooks().max_msaa_level = std::move(query);
}

void set_graphics_config_sink(std::function<void(const guestos::renderer::GraphicsConfig&)> sink) {
    hooks().sink = std::move(sink);
}

// Lowers the flag only. Installed hooks stay in place, so a test that set them must clear them
// itself.
void reset_graphics_tab_for_tests() {
    graphics_created = false;
}

} // namespace recompui::config
