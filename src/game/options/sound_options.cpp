// The Sound page's music volume and the program's default bindings and input descriptions.
#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "game/options/port_options.h"
#include "input/input.h"

namespace {

using recompinput::GameInput;

// Tags for the first member of a binding pair; they say whether the second is a key, a button or
// an axis.
constexpr uint32_t kKey = 1;
constexpr uint32_t kButton = 3;
constexpr uint32_t kAxis = 4;

} // namespace

// Registers the option and keeps the player's volume in step with it. The callback first runs when
// `init_port_options` finalizes the pages, so a stored value then replaces the 100 set here.
void add_sound_options(recomp::config::Config& sound) {
    using namespace velto_options;
    option_services().set_music_volume(100.0); // also when the page has no file to load
    sound.add_percent_option(kBgmVolume, "Background Music Volume",
                             "Controls the overall volume of background music.", 100, false);
    // The previous value and the context are ignored: loading and later changes are applied in the
    // same way.
    sound.add_option_change_callback(kBgmVolume, [](recomp::config::ConfigValueVariant value,
                                                    recomp::config::ConfigValueVariant,
                                                    recomp::config::OptionChangeContext) {
        // A value of another kind yields null and leaves the volume as it was, where std::get
        // would throw.
        if (const double* percent = std::get_if<double>(&value)) {
            // Passes the full double: 55.5 arrives as 55.5 here, although `get_bgm_volume_option`
            // reports 55.
            option_services().set_music_volume(*percent);
        }
    });
}

// Supplies default bindings and help texts, and runs before the Controls tab is created. Bindings
// are set only for the inputs listed; the code sets none for A, B or the D-Pad, for example,
// though those do get descriptions.
void add_input_defaults() {
    // Opposite directions share an axis number and differ in its sign: C_DOWN has 4 and C_UP −4,
    // C_RIGHT 3 and C_LEFT −3. Each also gets a button, so either control works. Changing one sign
    // alone would put both directions on the same side of the axis.
    recompinput::set_default_controller_mapping(GameInput::C_DOWN, {{kAxis, 4}, {kButton, 9}});
    recompinput::set_default_controller_mapping(GameInput::C_UP, {{kAxis, -4}, {kButton, 10}});
    recompinput::set_default_controller_mapping(GameInput::C_LEFT, {{kAxis, -3}, {kButton, 3}});
    recompinput::set_default_controller_mapping(GameInput::C_RIGHT, {{kAxis, 3}, {kButton, 1}});
    recompinput::set_default_controller_mapping(GameInput::L, {{kButton, 8}});
    // The same button as L, so by default one press counts for both inputs; rebinding one leaves
    // the other where it is.
    recompinput::set_default_controller_mapping(GameInput::DEBUG, {{kButton, 8}});
    // DEBUG is the one input given a keyboard default here.
    recompinput::set_default_keyboard_mapping(GameInput::DEBUG, {{kKey, 23}});

    // Shared by the four stick directions, so an edit changes all of them at once.
    const char* movement =
        "Used to move and for steering while flying and swimming. Axis inversion for flying and "
        "swimming can be configured in the General tab.";
    const char* unused = "Unused. Mods may use it for additional features.";
    // One row per input. The order has no effect on the result, as each row sets the text of a
    // different input.
    const std::pair<GameInput, const char*> descriptions[] = {
        {GameInput::Y_AXIS_POS, movement},
        {GameInput::Y_AXIS_NEG, movement},
        {GameInput::X_AXIS_NEG, movement},
        {GameInput::X_AXIS_POS, movement},
        {GameInput::A, "Used to jump and select options in menus. Also used for flying upwards."},
        {GameInput::B,
         "Used for attacks, which change depending on whether you are stationary, moving, in the air, "
         "or crouching."},
        {GameInput::Z, "Used to crouch, which enables A, B and the C-Buttons to perform different actions."},
        {GameInput::L,
         "Used to skip dialogue boxes during game replays (press L + R + B simultaneously). Mods may "
         "also use it separately for additional features."},
        {GameInput::R,
         "Used to center the camera behind Pomki on the ground, and to perform tighter turns while "
         "flying or swimming."},
        {GameInput::START, "Used for pausing and for skipping certain cutscenes."},
        {GameInput::C_UP, "Used to enter first-person mode, and to shoot eggs while holding Z."},
        {GameInput::C_DOWN,
         "Used to toggle between the different camera zoom levels, and to shoot eggs backwards "
         "while holding Z."},
        {GameInput::C_LEFT,
         "Used to rotate the camera sideways. Axis inversion can be configured in the General tab. "
         "Also used to enter Devid Iviv while holding Z."},
        {GameInput::C_RIGHT,
         "Used to rotate the camera sideways. Axis inversion can be configured in the General "
         "tab). Also used to enter Ziruvivide while holding Z."},
        {GameInput::DPAD_UP, unused},
        {GameInput::DPAD_DOWN, unused},
        {GameInput::DPAD_LEFT, unused},
        {GameInput::DPAD_RIGHT, unused},
        {GameInput::DEBUG,
         "Hold it and press a D-Pad direction to use a Dev Mode cheat. Each cheat's direction is set "
         "in the Dev Mode tab, which must be unlocked first."},
    };
    for (const auto& [input, text] : descriptions) {
        // The texts are string literals, so their pointers stay valid after the local table is
        // gone.
        recompinput::set_input_description(input, text);
    }
}
