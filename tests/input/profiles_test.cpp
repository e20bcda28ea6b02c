// Input profiles, the players' profiles and device identities.
#include "input_test_support.h"

#include <cstdio>
#include <fstream>
#include <stdexcept>

namespace recompinput::test {
namespace {

using G = GameInput;

// Checks the list of input profiles, the bindings stored in them and the way from players and
// devices to a profile. Profiles are addressed by their index in the order of adding, so several
// expectations are exact numbers that count on load_defaults() having made the first two. A player
// or profile that does not exist is answered with -1, an empty text or an empty binding, while a
// game input out of range throws. The device hash is compared with the output of the xxhsum tool.
class ProfilesTest : public InputTest {};

// Flattens all 25 inputs with both slots into one text, in which a key binding reads like "1:44 ",
// so that one assertion compares two whole profiles and a mismatch prints both.
std::string table_text(int profile) {
    std::string text;
    for (int i = 0; i < 25; i++) {
        for (size_t slot = 0; slot < 2; slot++) {
            const InputField& f = get_input_binding(profile, static_cast<G>(i), slot);
            text += std::to_string(f.input_type) + ":" + std::to_string(f.input_id) + " ";
        }
    }
    return text;
}

TEST_F(ProfilesTest, AddingFindsTheFirstAndKeepsCustomLists) {
    load_defaults();
    EXPECT_EQ(get_sp_keyboard_profile(), 0);
    EXPECT_EQ(get_sp_controller_profile(), 1);
    // The key exists already, so its index comes back and the other arguments are dropped: the
    // name stays, and profile 0 appears in neither custom list below.
    EXPECT_EQ(add_input_profile("keyboard_sp", "Other", InputDevice::Controller, true), 0);
    EXPECT_EQ(get_profile_name(0), "Keyboard (SP)");
    EXPECT_TRUE(get_profiles_of_kind(InputDevice::Keyboard).empty());
    const int pad = add_input_profile("mine", "Mine", InputDevice::Controller, true);
    const int keys = add_input_profile("keys", "Keys", InputDevice::Keyboard, true);
    add_input_profile("plain", "Plain", InputDevice::Controller, false);
    // Only profiles added with true as the last argument are listed. "plain" is a controller
    // profile too, but it was added with false and is found only by its key, at index 4 after the
    // two defaults, "mine" and "keys".
    EXPECT_EQ(get_profiles_of_kind(InputDevice::Controller), std::vector{pad});
    EXPECT_EQ(get_profiles_of_kind(InputDevice::Keyboard), std::vector{keys});
    EXPECT_TRUE(get_profiles_of_kind(static_cast<InputDevice>(2)).empty());
    EXPECT_EQ(find_input_profile("plain"), 4);
    EXPECT_EQ(find_input_profile("nothing"), -1);
}

TEST_F(ProfilesTest, BindingsSlotsAndBounds) {
    load_defaults();
    const int p = get_sp_keyboard_profile();
    EXPECT_EQ(get_input_binding(p, G::A, 0), (InputField{1, 44}));
    set_input_binding(p, G::A, 1, {1, 4});
    set_input_binding(p, G::A, 2, {1, 5}); // ignored
    EXPECT_EQ(get_input_binding(p, G::A, 1), (InputField{1, 4}));
    // There are only slots 0 and 1. Any other slot gives a reference to one shared empty binding,
    // which the equal addresses for two different inputs and slots show.
    const InputField& shared = get_input_binding(p, G::DEBUG, 2);
    EXPECT_EQ(shared, InputField{});
    EXPECT_EQ(&shared, &get_input_binding(p, G::A, 7));
    // Inputs run from 0 to 24, so 25 is the first one out of range; unlike a bad slot, it throws.
    EXPECT_THROW(get_input_binding(p, static_cast<G>(25), 0), std::out_of_range);
    EXPECT_THROW(set_input_binding(p, static_cast<G>(25), 0, {}), std::out_of_range);
    EXPECT_THROW(clear_input_bindings(p, static_cast<G>(25)), std::out_of_range);
    EXPECT_THROW(reset_input_to_default(p, InputDevice::Keyboard, static_cast<G>(-1)), std::out_of_range);
    clear_input_bindings(p, G::A);
    EXPECT_EQ(get_input_binding(p, G::A, 0), InputField{});
    // A default list of one binding resets slot 0 and clears slot 1.
    set_input_binding(p, G::A, 1, {1, 4});
    reset_input_to_default(p, InputDevice::Keyboard, G::A);
    EXPECT_EQ(get_input_binding(p, G::A, 0), (InputField{1, 44}));
    EXPECT_EQ(get_input_binding(p, G::A, 1), InputField{});
    // An index that names no profile is answered neutrally and changes nothing.
    set_input_binding(99, G::A, 0, {1, 4});
    EXPECT_EQ(get_input_binding(99, G::A, 0), InputField{});
    EXPECT_EQ(get_profile_name(-1), "");
}

TEST_F(ProfilesTest, PerPlayerProfilesStartFromTheRightTable) {
    load_defaults();
    // Moves A away from its default {3, 0}, so that the two possible sources differ: player 1 has
    // to copy this {3, 5}, while player 3 has to start with {3, 0}.
    set_input_binding(get_sp_controller_profile(), G::A, 0, {3, 5});
    const int first = get_or_create_player_profile(0, false);
    EXPECT_EQ(get_profile_name(first), "Controller (Player 1)");
    EXPECT_EQ(find_input_profile("mp_player_1_controller"), first);
    EXPECT_EQ(table_text(first), table_text(get_sp_controller_profile()));
    // Players count from 0 in calls but from 1 in keys and names, so player 2 gets
    // "mp_player_3_controller".
    const int third = get_or_create_player_profile(2, false);
    EXPECT_EQ(find_input_profile("mp_player_3_controller"), third);
    EXPECT_EQ(get_input_binding(third, G::A, 0), (InputField{3, 0}));
    // Asking again returns the existing profile and does not add a second one.
    EXPECT_EQ(get_or_create_player_profile(2, false), third);
    EXPECT_EQ(get_profile_name(get_player_keyboard_profile(1)), "Keyboard (Player 2)");
    for (int bad : {4, 7, -1}) {
        EXPECT_EQ(get_or_create_player_profile(bad, true), -1) << bad;
        EXPECT_EQ(get_player_profile(bad, InputDevice::Keyboard), -1) << bad;
    }
}

TEST_F(ProfilesTest, PlayerProfileByMode) {
    load_defaults();
    // In single player mode player 0 uses the shared single player profiles, and player 1 has
    // none.
    EXPECT_EQ(get_player_profile(0, InputDevice::Keyboard), get_sp_keyboard_profile());
    EXPECT_EQ(get_player_profile(1, InputDevice::Controller), -1);
    EXPECT_EQ(get_player_profile(0, static_cast<InputDevice>(2)), -1);
    set_single_player(false);
    EXPECT_EQ(get_player_profile(0, static_cast<InputDevice>(2)), -1);
    const int custom = add_input_profile("custom_keys", "Custom", InputDevice::Keyboard, true);
    set_input_binding(custom, G::B, 0, {1, 9});
    // The bindings are copied into a profile of the player's own, and from then on
    // get_player_profile() returns that copy and not the custom profile.
    set_player_profile(1, custom, InputDevice::Keyboard);
    const int own = find_input_profile("mp_player_2_keyboard");
    ASSERT_GE(own, 0);
    EXPECT_EQ(get_player_profile(1, InputDevice::Keyboard), own);
    EXPECT_EQ(get_input_binding(own, G::B, 0), (InputField{1, 9}));
    set_input_binding(own, G::B, 0, {1, 10});
    EXPECT_EQ(get_input_binding(custom, G::B, 0), (InputField{1, 9})) << "a player edits a private copy";
    set_player_profile(-1, custom, InputDevice::Keyboard);
    set_player_profile(7, custom, InputDevice::Keyboard);
    // The two defaults, the custom profile and player 2's copy make 4; the calls for players -1
    // and 7 added nothing.
    EXPECT_EQ(get_profile_count(), 4u);
}

TEST_F(ProfilesTest, DeviceKeysAndHashes) {
    DeviceIdentity with_serial{0, "ABC", 1118, 2835, 1, 0};
    DeviceIdentity without_serial{0, "", 1118, 2835, 1, 0};
    EXPECT_EQ(make_device_key(with_serial), "SERIAL_ABC_VID_1118_PID_2835_VERSION_1_CRC16_0");
    EXPECT_EQ(make_device_key(without_serial), "SERIAL__VID_1118_PID_2835_VERSION_1_CRC16_0");
    // The serial is part of the key but not of the hash, so two devices of the same model hash
    // alike.
    EXPECT_EQ(hash_device_identity(with_serial), hash_device_identity(without_serial));

    // The same 16 little-endian bytes through the reference tool.
    const struct {
        uint32_t vendor, product, version, crc16;
    } cases[] = {{1118, 2835, 1, 0}, {0x054C, 0x0CE6, 0x8111, 0xBEEF}, {0xFFFFFFFF, 0, 0x12345678, 7}};
    const std::filesystem::path bytes = folder / "identity.bin";
    for (const auto& c : cases) {
        std::ofstream out(bytes, std::ios::binary);
        for (uint32_t n : {c.vendor, c.product, c.version, c.crc16}) {
            for (int b = 0; b < 4; b++) {
                // Writes the low byte first on any host: 1118 is 0x45E and becomes 5E 04 00 00.
                out.put(static_cast<char>(n >> (8 * b)));
            }
        }
        // Closing flushes the buffered bytes, which have to be in the file before xxhsum reads it.
        out.close();
        FILE* pipe = popen(("xxhsum -H3 '" + bytes.string() + "'").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        char line[256] = {};
        ASSERT_NE(fgets(line, sizeof(line), pipe), nullptr);
        pclose(pipe);
        const std::string text = line;
        // The digest is expected at the end of the line, after the last space; its 16 hex digits
        // are the full 64 bits that stoull then parses.
        const std::string hex = text.substr(text.rfind(' ') + 1, 16);
        DeviceIdentity identity{0, "", c.vendor, c.product, c.version, c.crc16};
        EXPECT_EQ(hash_device_identity(identity), std::stoull(hex, nullptr, 16)) << text;
    }
}

TEST_F(ProfilesTest, DeviceEntriesKeepTheFirstIdentity) {
    load_defaults();
    DeviceIdentity first{0, "ONE", 1, 2, 3, 4};
    first.hash = hash_device_identity(first);
    DeviceIdentity same_model = first;
    same_model.serial = "TWO";
    EXPECT_EQ(find_device_profile_entry(first), -1);
    EXPECT_EQ(set_profile_for_device(first, 0), 0);
    // The other serial does not make a new entry: entry 0 is found again and its profile changes
    // from 0 to 1, while the identity stored first, with serial "ONE", stays.
    EXPECT_EQ(set_profile_for_device(same_model, 1), 0);
    const auto entries = get_device_profiles();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].identity.serial, "ONE");
    EXPECT_EQ(entries[0].profile, 1);
    EXPECT_EQ(get_profile_for_device(nullptr), -1);
    EXPECT_EQ(get_device_identity(nullptr), DeviceIdentity{});
}

} // namespace
} // namespace recompinput::test
