// Game inputs, binding texts and the default tables.
#include "input_test_support.h"

#include <stdexcept>

namespace recompinput::test {
namespace {

using G = GameInput;

// Compares the fixed tables of the input mapping with values spelled out here: the text of every
// key, button and axis, the names and flags of the 25 game inputs, and the default bindings. The
// small helpers build a binding from its type number, 1 for a key, 3 for a button and 4 for an
// axis, and cp() builds the expected UTF-8 text. Default bindings can be registered only until the
// tables are first read, so the order of calls in the tests on them matters.
InputField key(int scancode) {
    return {1, scancode};
}
InputField button(int b) {
    return {3, b};
}
// The id is the axis number counted from 1, with the direction as its sign: 3 and -3 are the two
// halves of one axis, and 0 names none.
InputField axis(int a) {
    return {4, a};
}

// Encodes a code point as three UTF-8 bytes, which is right only from U+0800 to U+FFFF; the codes
// used here all lie in that range. For example, 0x243A becomes E2 90 BA.
std::string cp(char32_t code) {
    std::string out;
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
    return out;
}

class TablesTest : public InputTest {};

TEST_F(TablesTest, EveryKeyTextAndOnlyThose) {
    std::map<int, std::string> expected;
    // Scancodes 4 to 29 are the letters A to Z, shown as fullwidth capitals.
    for (int i = 0; i < 26; i++) {
        expected[4 + i] = cp(0xFF21 + i);
    }
    for (int i = 0; i < 9; i++) {
        expected[30 + i] = cp(0xFF11 + i);
    }
    // The scancode of 0 follows that of 9, whereas in Unicode the fullwidth 0 stands before the 1,
    // so it cannot be part of the loop.
    expected[39] = cp(0xFF10);
    for (int i = 0; i < 12; i++) {
        // F1 to F12 are shown as circled numbers, F13 to F24 as plain text.
        expected[58 + i] = cp(0x2460 + i);
        expected[104 + i] = "F" + std::to_string(13 + i);
    }
    const std::pair<int, char32_t> named[] = {
        {40, 0x242E}, {41, 0x242F}, {42, 0x242D}, {43, 0x242B}, {44, 0x243A}, {57, 0x242C}, {70, 0x2430},
        {71, 0x2431}, {72, 0x2432}, {73, 0x2434}, {74, 0x2435}, {75, 0x2436}, {76, 0x2437}, {77, 0x2438},
        {78, 0x2439}, {79, 0x23F5}, {80, 0x23F4}, {81, 0x23F7}, {82, 0x23F6}, {83, 0x2433}};
    for (const auto& [scancode, code] : named) {
        expected[scancode] = cp(code);
    }
    expected[225] = "L" + cp(0x2429);
    expected[229] = "R" + cp(0x2429);
    // 26 letters, 10 digits, 24 function keys, 20 named keys and 2 shift keys make 82. A lower
    // count would mean that two entries above share a scancode and one overwrote the other.
    ASSERT_EQ(expected.size(), 82u);
    // Runs past both ends of the table, so that ids without a text, negative ones among them, are
    // checked as well.
    for (int scancode = -2; scancode < 300; scancode++) {
        const auto found = expected.find(scancode);
        EXPECT_EQ(key(scancode).to_string(), found == expected.end() ? "UNKNOWN" : found->second)
            << "scancode " << scancode;
    }
}

TEST_F(TablesTest, ButtonAndAxisTexts) {
    const char32_t buttons[] = {0x21A7, 0x21A6, 0x21A4, 0x21A5, 0x21FA, 0x21F9, 0x21FB,
                                0x21BA, 0x21BB, 0x2198, 0x2199, 0x219F, 0x21A1, 0x219E,
                                0x21A0, 0x21E5, 0x2276, 0x2277, 0x2278, 0x2279, 0x21E7};
    for (int b = 0; b < 21; b++) {
        EXPECT_EQ(button(b).to_string(), cp(buttons[b])) << b;
    }
    const char32_t axes[6][2] = {{0x21C0, 0x21BC}, {0x21C2, 0x21BE}, {0x21C1, 0x21BD},
                                 {0x21C3, 0x21BF}, {0x2196, 0x21DC}, {0x2197, 0x21DD}};
    // Axis ids start at 1, hence a - 1; column 0 holds the positive direction and column 1 the
    // negative one.
    for (int a = 1; a <= 6; a++) {
        EXPECT_EQ(axis(a).to_string(), cp(axes[a - 1][0])) << a;
        EXPECT_EQ(axis(-a).to_string(), cp(axes[a - 1][1])) << -a;
    }
    // Type 0 means that nothing is bound and gives an empty text whatever the id is, as {0, 44}
    // shows. Any other type without an entry for its id gives "UNKNOWN".
    const struct {
        InputField field;
        const char* text;
    } unknown[] = {
        {button(21), "UNKNOWN"}, {button(-1), "UNKNOWN"}, {axis(0), "UNKNOWN"},
        {axis(7), "UNKNOWN"},    {axis(-7), "UNKNOWN"},   {{2, 4}, "UNKNOWN"},
        {{5, 1}, "UNKNOWN"},     {{0, 44}, ""},           {{}, ""},
        {key(224), "UNKNOWN"},   {key(88), "UNKNOWN"},    {key(54), "UNKNOWN"},
    };
    for (const auto& c : unknown) {
        EXPECT_EQ(c.field.to_string(), c.text) << c.field.input_type << "/" << c.field.input_id;
    }
}

TEST_F(TablesTest, NamesFlagsAndBounds) {
    const char* names[] = {"Y_AXIS_POS",
                           "Y_AXIS_NEG",
                           "X_AXIS_NEG",
                           "X_AXIS_POS",
                           "A",
                           "B",
                           "Z",
                           "L",
                           "R",
                           "START",
                           "C_UP",
                           "C_DOWN",
                           "C_LEFT",
                           "C_RIGHT",
                           "DPAD_UP",
                           "DPAD_DOWN",
                           "DPAD_LEFT",
                           "DPAD_RIGHT",
                           "TOGGLE_MENU",
                           "ACCEPT_MENU",
                           "BACK_MENU",
                           "APPLY_MENU",
                           "TAB_LEFT_MENU",
                           "TAB_RIGHT_MENU",
                           "DEBUG"};
    for (int i = 0; i < 25; i++) {
        const auto input = static_cast<G>(i);
        EXPECT_EQ(get_input_name(input), names[i]);
        EXPECT_FALSE(is_input_hidden(input));
        // 18 and 19 are TOGGLE_MENU and ACCEPT_MENU, the two inputs that must not be left without
        // a binding.
        EXPECT_EQ(is_input_clearable(input), i != 18 && i != 19) << i;
        // DEBUG, at 24, comes after the menu inputs but is not one of them.
        EXPECT_EQ(is_menu_input(input), i >= 18 && i <= 23) << i;
        EXPECT_EQ(get_input_description(input).empty(), i < 18 || i == 24) << i;
    }
    EXPECT_EQ(get_input_display_name(G::DPAD_LEFT), "D-Pad Left");
    EXPECT_EQ(get_input_display_name(G::ACCEPT_MENU), "Accept (Menu)");
    EXPECT_EQ(get_input_display_name(G::DEBUG), "Debug Button");
    for (int bad : {25, -1, 1000}) {
        const auto input = static_cast<G>(bad);
        EXPECT_THROW(get_input_name(input), std::out_of_range);
        EXPECT_THROW(get_input_display_name(input), std::out_of_range);
        EXPECT_THROW(get_input_description(input), std::out_of_range);
        EXPECT_THROW(set_input_description(input, "x"), std::out_of_range);
    }
    // The loop above found DEBUG without a description, so the text read back can only come from
    // this call.
    set_input_description(G::DEBUG, "Hold it for cheats.");
    EXPECT_EQ(get_input_description(G::DEBUG), "Hold it for cheats.");
}

TEST_F(TablesTest, DefaultsAndTheFreeze) {
    // The options layer registers its own choices before anything reads the tables.
    set_default_controller_mapping(G::C_DOWN, {axis(4), button(9)});
    set_default_keyboard_mapping(G::DEBUG, {key(23)});
    // This first read freezes the tables for both devices, so the two registrations have to stand
    // above it.
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::C_DOWN), (std::vector{axis(4), button(9)}));
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::DEBUG), std::vector{key(23)});
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::C_LEFT), (std::vector{axis(-3), button(3)}));
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::A), std::vector{button(0)});
    EXPECT_EQ(get_default_mapping(InputDevice::Controller, G::APPLY_MENU),
              (std::vector{button(3), button(6)}));
    EXPECT_TRUE(get_default_mapping(InputDevice::Controller, G::DEBUG).empty());
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::START), std::vector{key(40)});
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::TAB_RIGHT_MENU), std::vector{key(108)});
    // A device without a table gets an empty list, where an input out of range would throw in the
    // name lookups.
    EXPECT_TRUE(get_default_mapping(static_cast<InputDevice>(2), G::A).empty());
    try {
        set_default_keyboard_mapping(G::R, {key(4)});
        // Reached only when the call above did not throw.
        FAIL() << "no freeze";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Cannot set default mapping after it has been used.");
    }
    EXPECT_THROW(set_default_controller_mapping(G::R, {}), std::runtime_error);
    // The refused calls must have changed nothing: R still has key 21 and not key 4.
    EXPECT_EQ(get_default_mapping(InputDevice::Keyboard, G::R), std::vector{key(21)});
}

TEST_F(TablesTest, UnknownDeviceStillFreezes) {
    // The list is empty, but the read still counts as use of the tables, so the setter below has
    // to throw.
    EXPECT_TRUE(get_default_mapping(static_cast<InputDevice>(2), G::A).empty());
    EXPECT_THROW(set_default_keyboard_mapping(G::Z, {key(4)}), std::runtime_error);
}

} // namespace
} // namespace recompinput::test
