// Game inputs, their texts, the binding texts in the icon font, and the default binding tables.
#include "input/input_state.h"

#include <array>
#include <stdexcept>
#include <unordered_map>

#include <SDL2/SDL.h>

#include "guestos/run_state.h"

namespace recompinput {

namespace detail {

// Turns an input into an array index, or throws for a value outside the tables. The comparison is
// made on a signed int, so that negative values are caught too.
size_t checked_input(GameInput input) {
    const int value = static_cast<int>(input);
    if (value < 0 || value >= static_cast<int>(kGameInputCount)) {
        throw std::out_of_range(std::string("game input ") + std::to_string(value) + " is out of range");
    }
    return static_cast<size_t>(value);
}

} // namespace detail

namespace {

struct InputTexts {
    const char* name;
    const char* display_name;
    const char* description;
};

// Rows are looked up by the numeric value of GameInput, so their order must follow the enum. A
// missing row would leave null pointers at the end, from which InputTables cannot build strings.
constexpr std::array<InputTexts, kGameInputCount> kInputTexts = {{
    {"Y_AXIS_POS", "Up", ""},
    {"Y_AXIS_NEG", "Down", ""},
    {"X_AXIS_NEG", "Left", ""},
    {"X_AXIS_POS", "Right", ""},
    {"A", "A", ""},
    {"B", "B", ""},
    {"Z", "Z", ""},
    {"L", "L", ""},
    {"R", "R", ""},
    {"START", "Start", ""},
    {"C_UP", "C Up", ""},
    {"C_DOWN", "C Down", ""},
    {"C_LEFT", "C Left", ""},
    {"C_RIGHT", "C Right", ""},
    {"DPAD_UP", "D-Pad Up", ""},
    {"DPAD_DOWN", "D-Pad Down", ""},
    {"DPAD_LEFT", "D-Pad Left", ""},
    {"DPAD_RIGHT", "D-Pad Right", ""},
    {"TOGGLE_MENU", "Toggle Menu", "Open or close this configuration menu from in game."},
    {"ACCEPT_MENU", "Accept (Menu)",
     "In the recomp interface, performs the action for the currently highlighted item. Like pressing a "
     "button, or toggling a switch."},
    {"BACK_MENU", "Back (Menu)",
     "In the recomp interface, returns to the header or backs out to a previous menu."},
    {"APPLY_MENU", "Apply (Menu)",
     "In the recomp interface, if changes are made to a configuration that requires applying your settings, "
     "this will apply the current changes."},
    {"TAB_LEFT_MENU", "Tab Left (Menu)",
     "In the recomp interface, switches the active tab to the one on the left of the current tab."},
    {"TAB_RIGHT_MENU", "Tab Right (Menu)",
     "In the recomp interface, switches the active tab to the one on the right of the current tab."},
    {"DEBUG", "Debug Button", ""},
}};

// Owns string copies of kInputTexts, so the getters can return references and
// set_input_description can replace a text at run time.
struct InputTables {
    std::array<std::string, kGameInputCount> names;
    std::array<std::string, kGameInputCount> display_names;
    std::array<std::string, kGameInputCount> descriptions;
    InputTables() {
        for (size_t i = 0; i < kGameInputCount; i++) {
            names[i] = kInputTexts[i].name;
            display_names[i] = kInputTexts[i].display_name;
            descriptions[i] = kInputTexts[i].description;
        }
    }
};

// Built on first use, which keeps it independent of the order in which static objects of other
// files are initialised.
InputTables& input_tables() {
    static InputTables tables;
    return tables;
}

// UTF-8 form of one code point of the Basic Multilingual Plane.
std::string utf8(char32_t code) {
    // One byte below 0x80, two below 0x800, otherwise three. For 0x242E the parts are 2, 0x10 and
    // 0x2E, giving E2 90 AE.
    std::string out;
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

// Maps scancodes to characters that the icon font draws as keys. The loops rely on SDL numbering
// the letters, the digits 1 to 9, F1 to F12 and F13 to F24 in unbroken runs.
std::unordered_map<int, std::string> build_scancode_names() {
    std::unordered_map<int, std::string> names;
    for (int i = 0; i < 26; i++) {
        names[SDL_SCANCODE_A + i] = utf8(0xFF21 + i);
    }
    for (int i = 0; i < 9; i++) {
        names[SDL_SCANCODE_1 + i] = utf8(0xFF11 + i);
    }
    // Set apart from the loop because SDL places the scancode of 0 after that of 9, while the
    // character for 0 comes before the one for 1.
    names[SDL_SCANCODE_0] = utf8(0xFF10);
    for (int i = 0; i < 12; i++) {
        // F1 to F12 get single characters, 0x2460 to 0x246B; F13 to F24 are spelled out as plain
        // text, such as F13 for i = 0.
        names[SDL_SCANCODE_F1 + i] = utf8(0x2460 + i);
        names[SDL_SCANCODE_F13 + i] = std::string("F") + std::to_string(13 + i);
    }
    const std::pair<int, char32_t> keys[] = {
        {SDL_SCANCODE_RETURN, 0x242E},      {SDL_SCANCODE_ESCAPE, 0x242F},
        {SDL_SCANCODE_BACKSPACE, 0x242D},   {SDL_SCANCODE_TAB, 0x242B},
        {SDL_SCANCODE_SPACE, 0x243A},       {SDL_SCANCODE_CAPSLOCK, 0x242C},
        {SDL_SCANCODE_PRINTSCREEN, 0x2430}, {SDL_SCANCODE_SCROLLLOCK, 0x2431},
        {SDL_SCANCODE_PAUSE, 0x2432},       {SDL_SCANCODE_INSERT, 0x2434},
        {SDL_SCANCODE_HOME, 0x2435},        {SDL_SCANCODE_PAGEUP, 0x2436},
        {SDL_SCANCODE_DELETE, 0x2437},      {SDL_SCANCODE_END, 0x2438},
        {SDL_SCANCODE_PAGEDOWN, 0x2439},    {SDL_SCANCODE_RIGHT, 0x23F5},
        {SDL_SCANCODE_LEFT, 0x23F4},        {SDL_SCANCODE_DOWN, 0x23F7},
        {SDL_SCANCODE_UP, 0x23F6},          {SDL_SCANCODE_NUMLOCKCLEAR, 0x2433},
    };
    for (const auto& [scancode, code] : keys) {
        names[scancode] = utf8(code);
    }
    // Both shift keys share one character, so a letter in front tells left from right.
    names[SDL_SCANCODE_LSHIFT] = std::string("L") + utf8(0x2429);
    names[SDL_SCANCODE_RSHIFT] = std::string("R") + utf8(0x2429);
    return names;
}

// The map is built once and never changed afterwards, so later lookups only read it.
const std::unordered_map<int, std::string>& scancode_display_names() {
    static const std::unordered_map<int, std::string> names = build_scancode_names();
    return names;
}

// Indexed by the SDL controller button number, so the order matters: button 0,
// SDL_CONTROLLER_BUTTON_A, gives 0x21A7. The array's size is also the upper limit that to_string
// checks.
constexpr char32_t kButtonCodes[] = {0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB,
                                     0x21BA, 0x21BB, 0x2198, 0x2199, 0x219F, 0x21A1, 0x219E,
                                     0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7};
// Axis 1 to 6: positive half, negative half.
constexpr char32_t kAxisCodes[6][2] = {{0x21C0, 0x21BC}, {0x21C2, 0x21BE}, {0x21C1, 0x21BD},
                                       {0x21C3, 0x21BF}, {0x2196, 0x21DC}, {0x2197, 0x21DD}};

// Shown for a binding that has no text: an unmapped scancode, or a button or axis out of range.
const char kUnknown[] = "UNKNOWN";

// ---- default bindings

using DefaultTable = std::map<int, std::vector<InputField>>;

InputField key(int scancode) {
    return {static_cast<uint32_t>(InputType::Keyboard), scancode};
}
InputField button(int b) {
    return {static_cast<uint32_t>(InputType::ControllerDigital), b};
}
// Axis ids are the SDL axis number plus one, and the sign picks the direction. Counting from one
// is needed because zero could not carry a sign. SDL axis 1, the left stick's vertical, pushed up
// is -2.
InputField axis(int a) {
    return {static_cast<uint32_t>(InputType::ControllerAnalog), a};
}

// The list is positional in GameInput order: W at index 0 belongs to Y_AXIS_POS. One key may serve
// two inputs, as Return does for START and ACCEPT_MENU.
DefaultTable builtin_keyboard_defaults() {
    const int keys[kGameInputCount] = {
        SDL_SCANCODE_W,      SDL_SCANCODE_S,    SDL_SCANCODE_A,    SDL_SCANCODE_D,      SDL_SCANCODE_SPACE,
        SDL_SCANCODE_LSHIFT, SDL_SCANCODE_Q,    SDL_SCANCODE_E,    SDL_SCANCODE_R,      SDL_SCANCODE_RETURN,
        SDL_SCANCODE_UP,     SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,  SDL_SCANCODE_I,
        SDL_SCANCODE_K,      SDL_SCANCODE_J,    SDL_SCANCODE_L,    SDL_SCANCODE_ESCAPE, SDL_SCANCODE_RETURN,
        SDL_SCANCODE_F15,    SDL_SCANCODE_F,    SDL_SCANCODE_F16,  SDL_SCANCODE_F17,    0};
    DefaultTable table;
    for (size_t i = 0; i < kGameInputCount; i++) {
        // A zero means no default key. The input is then left out of the table, and
        // get_default_mapping answers with an empty list.
        if (keys[i] != 0) {
            table[static_cast<int>(i)] = {key(keys[i])};
        }
    }
    return table;
}

// An input may have several bindings: C_UP takes the right stick pushed up, axis -4, or a click of
// that stick. DEBUG is not set and so has no default.
DefaultTable builtin_controller_defaults() {
    using G = GameInput;
    DefaultTable table;
    // Assigns the whole list, so a second call for the same input would replace the first.
    auto set = [&](G input, std::vector<InputField> list) {
        table[static_cast<int>(input)] = std::move(list);
    };
    set(G::Y_AXIS_POS, {axis(-2)});
    set(G::Y_AXIS_NEG, {axis(+2)});
    set(G::X_AXIS_NEG, {axis(-1)});
    set(G::X_AXIS_POS, {axis(+1)});
    set(G::A, {button(SDL_CONTROLLER_BUTTON_A)});
    set(G::B, {button(SDL_CONTROLLER_BUTTON_X)});
    set(G::Z, {axis(+5)});
    set(G::L, {button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)});
    set(G::R, {axis(+6)});
    set(G::START, {button(SDL_CONTROLLER_BUTTON_START)});
    set(G::C_UP, {axis(-4), button(SDL_CONTROLLER_BUTTON_RIGHTSTICK)});
    set(G::C_DOWN, {axis(+4), button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    set(G::C_LEFT, {axis(-3), button(SDL_CONTROLLER_BUTTON_Y)});
    set(G::C_RIGHT, {axis(+3), button(SDL_CONTROLLER_BUTTON_B)});
    set(G::DPAD_UP, {button(SDL_CONTROLLER_BUTTON_DPAD_UP)});
    set(G::DPAD_DOWN, {button(SDL_CONTROLLER_BUTTON_DPAD_DOWN)});
    set(G::DPAD_LEFT, {button(SDL_CONTROLLER_BUTTON_DPAD_LEFT)});
    set(G::DPAD_RIGHT, {button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT)});
    set(G::TOGGLE_MENU, {button(SDL_CONTROLLER_BUTTON_BACK)});
    set(G::ACCEPT_MENU, {button(SDL_CONTROLLER_BUTTON_A)});
    set(G::BACK_MENU, {button(SDL_CONTROLLER_BUTTON_X)});
    set(G::APPLY_MENU, {button(SDL_CONTROLLER_BUTTON_Y), button(SDL_CONTROLLER_BUTTON_START)});
    set(G::TAB_LEFT_MENU, {button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER)});
    set(G::TAB_RIGHT_MENU, {button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER)});
    return table;
}

// Both tables start with the built-in bindings and may be changed until the first read.
struct DefaultMappings {
    DefaultTable keyboard = builtin_keyboard_defaults();
    DefaultTable controller = builtin_controller_defaults();
    // Set by the first get_default_mapping and cleared only by the test reset.
    std::atomic<bool> used{false};
};

DefaultMappings& default_mappings() {
    static DefaultMappings mappings;
    return mappings;
}

// Replaces the input's whole list. A change after the first read is refused with an exception,
// because bindings already taken from the old defaults would no longer agree with the table.
void set_default_mapping(DefaultTable& table, GameInput input, const std::vector<InputField>& bindings) {
    const size_t index = detail::checked_input(input);
    if (default_mappings().used.load()) {
        throw std::runtime_error("Cannot set default mapping after it has been used.");
    }
    table[static_cast<int>(index)] = bindings;
}

// Adds nothing to InputHost, so it behaves as the base class does. It lets callers of input_host
// go without a null check.
class NeutralHost final : public InputHost {};

// Not owned: nothing here deletes the host, so it must stay alive for as long as it is installed.
std::atomic<InputHost*> installed_host{nullptr};

} // namespace

// ---- texts

const std::string& get_input_name(GameInput input) {
    return input_tables().names[detail::checked_input(input)];
}
const std::string& get_input_display_name(GameInput input) {
    return input_tables().display_names[detail::checked_input(input)];
}
const std::string& get_input_description(GameInput input) {
    return input_tables().descriptions[detail::checked_input(input)];
}
// Writes into the string that get_input_description returns by reference, so a reference obtained
// earlier shows the new text.
void set_input_description(GameInput input, const std::string& description) {
    input_tables().descriptions[detail::checked_input(input)] = description;
}
bool is_input_hidden(GameInput) {
    return false;
}
// These two must keep a binding, as without them the user could neither open the menu nor confirm
// anything in it to set one again.
bool is_input_clearable(GameInput input) {
    return input != GameInput::TOGGLE_MENU && input != GameInput::ACCEPT_MENU;
}
// A range test on the enum values: the menu inputs have to stay together, with TOGGLE_MENU first
// and TAB_RIGHT_MENU last.
bool is_menu_input(GameInput input) {
    return input >= GameInput::TOGGLE_MENU && input <= GameInput::TAB_RIGHT_MENU;
}

// Gives the text for one binding: empty for an unbound field, UNKNOWN for an id without a
// character.
std::string InputField::to_string() const {
    switch (static_cast<InputType>(input_type)) {
    case InputType::None:
        return {};
    case InputType::Keyboard: {
        const auto& names = scancode_display_names();
        const auto found = names.find(input_id);
        return found == names.end() ? kUnknown : found->second;
    }
    case InputType::ControllerDigital:
        // The id is checked at both ends before it is used as an index, since a stored field may
        // hold any number.
        if (input_id >= 0 && input_id < static_cast<int32_t>(std::size(kButtonCodes))) {
            return utf8(kButtonCodes[input_id]);
        }
        return kUnknown;
    case InputType::ControllerAnalog:
        if (input_id >= 1 && input_id <= 6) {
            return utf8(kAxisCodes[input_id - 1][0]);
        }
        // The sign chooses the column and the size the row: -3 becomes row 2, column 1, which is
        // 0x21BD. Zero passes neither test and gives UNKNOWN.
        if (input_id <= -1 && input_id >= -6) {
            return utf8(kAxisCodes[-input_id - 1][1]);
        }
        return kUnknown;
    }
    // Reached when input_type holds a number that matches none of the cases.
    return kUnknown;
}

// ---- defaults

void set_default_controller_mapping(GameInput input, const std::vector<InputField>& bindings) {
    set_default_mapping(default_mappings().controller, input, bindings);
}

void set_default_keyboard_mapping(GameInput input, const std::vector<InputField>& bindings) {
    set_default_mapping(default_mappings().keyboard, input, bindings);
}

// Returns a reference into the table, which stays valid because the setters refuse changes from
// here on. An input without an entry gives the shared empty list; unlike the setters, this does
// not throw for one out of range.
const std::vector<InputField>& get_default_mapping(InputDevice device, GameInput input) {
    static const std::vector<InputField> empty;
    DefaultMappings& mappings = default_mappings();
    // Set before the lookup and for any device, so even a call that finds nothing closes the
    // tables to further changes.
    mappings.used.store(true);
    const DefaultTable* table = device == InputDevice::Keyboard     ? &mappings.keyboard
                                : device == InputDevice::Controller ? &mappings.controller
                                                                    : nullptr;
    if (table == nullptr) {
        return empty;
    }
    const auto found = table->find(static_cast<int>(input));
    return found == table->end() ? empty : found->second;
}

void detail::reset_defaults_for_tests() {
    DefaultMappings& mappings = default_mappings();
    mappings.keyboard = builtin_keyboard_defaults();
    mappings.controller = builtin_controller_defaults();
    mappings.used.store(false);
    // Only the descriptions are put back, as the names and display names have no setter.
    for (size_t i = 0; i < kGameInputCount; i++) {
        input_tables().descriptions[i] = kInputTexts[i].description;
    }
}

// ---- host

bool InputHost::is_game_started() {
    return recomp::is_game_started();
}
void InputHost::request_exit() {
    recomp::request_exit();
}

// Passing null removes the current host, after which input_host falls back to the neutral one.
void set_input_host(InputHost* host) {
    installed_host.store(host);
}

// The pointer is read once into a local, so the null check and the returned reference concern the
// same host even if another is installed meanwhile.
InputHost& input_host() {
    static NeutralHost neutral;
    InputHost* host = installed_host.load();
    return host != nullptr ? *host : neutral;
}

} // namespace recompinput
