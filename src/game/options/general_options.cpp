// The program's options on the General page.
#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/options/port_features.h"
#include "game/options/port_options.h"

namespace {

using recomp::config::EnumValues;

// The list is static because callers get a reference to it; the other choice lists work the same
// way.
const EnumValues& multiplayer_choices() {
    static const EnumValues choices{{0, "Off", "Off"}, {1, "On", "On"}};
    return choices;
}

const EnumValues& language_choices() {
    static const EnumValues choices{{0, "English", "ENGLISH"},  {1, "PortugueseBrazil", "PORTUGUÊS (BRASIL)"},
                                    {2, "French", "FRANÇAIS"},  {3, "German", "DEUTSCH"},
                                    {4, "Spanish", "ESPAÑOL"},  {5, "Italian", "ITALIANO (BOZZA)"},
                                    {6, "Japanese", "JAPANESE"}};
    return choices;
}

// Display order differs from the numbers: "Off" first.
const EnumValues& note_saving_choices() {
    // The numbers are the option's values, so a default must be given as the number and not as the
    // position: "Off" is 3 although it is listed first.
    static const EnumValues choices{
        {3, "Off", "Off"}, {2, "Notes", "Only Notes"}, {1, "Jinjos", "Only Jinjos"}, {0, "On", "Both"}};
    return choices;
}

// 0 means on: every reader treats the analog camera as enabled exactly when the value is 0.
const EnumValues& analog_cam_choices() {
    static const EnumValues choices{{1, "Off", "Off"}, {0, "On", "On"}};
    return choices;
}

// Bit 0 inverts the horizontal axis, bit 1 the vertical one.
const EnumValues& invert_choices() {
    // 3 is both bits together (1 + 2).
    static const EnumValues choices{{0, "InvertNone", "None"},
                                    {1, "InvertX", "Invert X"},
                                    {2, "InvertY", "Invert Y"},
                                    {3, "InvertBoth", "Invert Both"}};
    return choices;
}

constexpr const char kUnavailable[] = "Currently unavailable in Pomki-Velto.";

} // namespace

// Adds the options in order, then attaches whatever depends on them. A callback, a disabled mark
// or the camera set-up names an option by its key, so each comes after the call that adds that
// option.
void add_general_options(recomp::config::Config& general) {
    using namespace velto_options;
    general.add_enum_option(
        kMultiplayerMode, "Multiplayer (up to 4 players)",
        "Enables per-player controller assignment in Controls. Takes effect after restarting the "
        "game.",
        multiplayer_choices(), 0, false);

    general.add_enum_option(kLanguage, "Game Language",
                            "Language of the in-game text. Português (Brasil), Français, Deutsch, Español, "
                            "Italiano and Japanese use "
                            "local language files; only the USA ROM is required to play. Italiano includes a "
                            "supplemental draft awaiting "
                            "editorial review. Applies when the game starts; if already running, restart it.",
                            language_choices(), 0, false);
    // The services are looked up when the language changes, not when the callback is registered,
    // so the callback holds no reference of its own.
    general.add_option_change_callback(kLanguage, [](recomp::config::ConfigValueVariant new_value,
                                                     recomp::config::ConfigValueVariant old_value,
                                                     recomp::config::OptionChangeContext context) {
        option_services().on_language_option_changed(std::move(new_value), std::move(old_value), context);
    });

    // The default 3 is "Off" in note_saving_choices.
    general.add_enum_option(kNoteSavingMode, "Note & Jinjo Saving", kUnavailable, note_saving_choices(), 3,
                            true);

    // The default 1 means "Off" here, because this list numbers its choices the other way round
    // from the multiplayer one.
    general.add_enum_option(
        kAnalogCamMode, "Analog Camera",
        "Uses the right stick for smooth third-person camera movement in normal story gameplay. Hold Z (LT "
        "by "
        "default) to use the stick as the original C buttons. Special modes retain native controls. Applies "
        "separately to each player's camera, including split screen.",
        analog_cam_choices(), 1, false);

    // Whole steps from 1 to 10, starting at 3.
    general.add_number_option(
        kAnalogCameraSensitivity, "Analog Camera Sensitivity",
        "Maximum analog camera speed. Partial stick deflection moves the camera more slowly.", 1, 10, 1, 0,
        false, 3, false);

    // Starts at 1, which inverts only the horizontal axis; the two options after it start at 2,
    // which inverts only the vertical one.
    general.add_enum_option(
        kThirdPersonCameraInvertMode, "Invert Camera",
        "Inverts the horizontal and/or vertical right-stick camera axis. Z + C and special modes "
        "keep their original controls.",
        invert_choices(), 1, false);
    general.add_enum_option(kFirstPersonInvertMode, "Invert First Person View", kUnavailable,
                            invert_choices(), 2, false);
    general.add_enum_option(kFlyingAndSwimmingInvertMode, "Invert Flying & Swimming", kUnavailable,
                            invert_choices(), 2, false);
    // Disabling leaves both options registered with their values, so code that reads these keys
    // still finds them.
    general.set_option_disabled(kFirstPersonInvertMode, true);
    general.set_option_disabled(kFlyingAndSwimmingInvertMode, true);

    // Must follow the camera options above, because the installed function reads them from this
    // page and follows their changes.
    option_services().install_analog_camera_config(general);
    // Passes a getter as well as the page: the lambda captures nothing and asks the services for
    // the General page each time it is called, so it does not keep a reference to the `general`
    // parameter.
    velto_memory::add_config(
        general, []() -> recomp::config::Config& { return option_services().get_general_config(); });
}
