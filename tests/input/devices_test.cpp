// Real controllers: SDL virtual game controllers plugged in and out under the event pump, read through
// the bindings, rumbled, captured and assigned to players.
#include "input_test_support.h"

#include <cmath>
#include <fstream>
#include <memory>
#include <sstream>

namespace recompinput::test {
namespace {

using G = GameInput;

// Registered while globals are initialised, which is before the tests run. GoogleTest takes
// ownership of the environment, so it must not be deleted here.
const auto sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

// Virtual pads stand in for real hardware. A test changes a pad's buttons or axes, calls pump() to
// let the input code see it, and then reads through the same functions the game uses.
class DevicesTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        // SDL has one event queue for the whole process; events left by an earlier test would
        // otherwise be handled in this one.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        // Without a dead zone the expected stick values are plain fractions of the axis range:
        // 16384 of 32768 is 0.5.
        host.deadzone = 0.0;
    }
    void TearDown() override {
        // The pads go first and the pump then handles their removal events, so the input code
        // drops the controllers before the base class tears down.
        pads.clear();
        pump();
        InputTest::TearDown();
    }
    // Drains the event queue and takes the snapshot the game would take.
    void pump() {
        // Events come before the snapshot: they register new controllers and remove lost ones, and
        // the snapshot then reads those that are left.
        poll_events();
        poll_input();
    }
    // Returns a pad owned by the list. The reference survives further calls, because the list
    // holds pointers, but it dangles once that pad is erased.
    VirtualPad& plug(uint16_t vendor, uint16_t product, bool rumble = true) {
        pads.push_back(std::make_unique<VirtualPad>(vendor, product, rumble));
        EXPECT_TRUE(pads.back()->attached()) << SDL_GetError();
        pump();
        return *pads.back();
    }
    uint16_t read_buttons(int player, bool camera = false) {
        // The odd start values show that the call writes its outputs: a neutral answer must be
        // stored as zero, not left as it was.
        uint16_t buttons = 0xFFFF;
        float x = 9, y = 9;
        EXPECT_TRUE(get_n64_input(player, &buttons, &x, &y, camera));
        return buttons;
    }
    // Returns both axes after the bindings and the dead zone are applied, not the raw positions of
    // the pad.
    std::pair<float, float> read_stick(int player) {
        uint16_t buttons = 0;
        float x = 9, y = 9;
        get_n64_input(player, &buttons, &x, &y, false);
        return {x, y};
    }

    // In the order of plugging in, so erasing the first element unplugs the oldest pad.
    std::vector<std::unique_ptr<VirtualPad>> pads;
};

TEST_F(DevicesTest, HotPlugNumbersAndLines) {
    load_defaults();
    ::testing::internal::CaptureStdout();
    VirtualPad& first = plug(0x045E, 0x028E);
    const std::string added = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(added,
              "Controller added: 0\n  Instance ID: " + std::to_string(first.instance_id) + "\n  Path: \n");
    VirtualPad& second = plug(0x054C, 0x09CC);
    auto connected = get_connected_controllers();
    ASSERT_EQ(connected.size(), 2u);
    // Controller numbers start at 1, unlike the device index 0 in the printed line above.
    EXPECT_EQ(connected[0].number, 1);
    EXPECT_EQ(connected[1].number, 2);
    EXPECT_EQ(connected[1].instance_id, second.instance_id);
    EXPECT_EQ(connected[0].name, "Virtual Pad");

    ::testing::internal::CaptureStdout();
    // Copied first, because erasing the pad leaves its reference dangling.
    const SDL_JoystickID gone = first.instance_id;
    pads.erase(pads.begin());
    pump();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Controller removed: " + std::to_string(gone) + "\n");
    EXPECT_EQ(get_controller_by_instance_id(gone), nullptr);
    plug(0x045E, 0x028E);
    connected = get_connected_controllers();
    ASSERT_EQ(connected.size(), 2u);
    // Numbers are not given out again: the second pad stays 2 after the first has gone, and the
    // newcomer gets 3.
    EXPECT_EQ(connected[0].number, 2);
    EXPECT_EQ(connected[1].number, 3);
}

TEST_F(DevicesTest, PendingDeviceProfilesWhenSinglePlayerIsLeft) {
    load_defaults();
    VirtualPad& pad = plug(0x045E, 0x028E);
    const DeviceIdentity identity = get_device_identity(pad.controller());
    EXPECT_EQ(identity.vendor, 0x045Eu);
    EXPECT_EQ(identity.product, 0x028Eu);
    EXPECT_TRUE(identity.serial.empty()) << "virtual controllers have no serial";
    // In single-player mode a new controller gets no profile of its own; it is only noted as
    // pending.
    EXPECT_EQ(get_profile_for_device(pad.controller()), -1);
    ASSERT_EQ(get_pending_devices().size(), 1u);
    // Leaving single-player mode turns each pending device into a device with a profile and
    // empties the list.
    set_single_player(false);
    EXPECT_TRUE(get_pending_devices().empty());
    const int profile = get_profile_for_device(pad.controller());
    ASSERT_GE(profile, 0);
    EXPECT_EQ(find_input_profile(make_device_key(identity)), profile);
    // The ids stand in the key in decimal, 0x045E as 1118 and 0x028E as 654, and the empty serial
    // leaves two underscores in a row. rfind from position 0 tests for a prefix.
    EXPECT_EQ(make_device_key(identity).rfind("SERIAL__VID_1118_PID_654_", 0), 0u);
    EXPECT_EQ(get_profile_name(profile), "Controller");
    EXPECT_EQ(get_input_binding(profile, G::A, 0), (InputField{3, 0}));
    // In multiplayer mode a new controller gets its profile at once.
    VirtualPad& other = plug(0x054C, 0x09CC);
    EXPECT_GE(get_profile_for_device(other.controller()), 0);
    EXPECT_TRUE(get_pending_devices().empty());
}

TEST_F(DevicesTest, UnpluggedPlayerComesBackAndTheFileIsSaved) {
    load_defaults();
    set_single_player(false);
    plug(0x1111, 0x0001);
    VirtualPad& second = plug(0x2222, 0x0002);
    ASSERT_TRUE(assign_controller_to_player(1, second.controller()));
    EXPECT_EQ(get_controller_player(second.controller()), 1);
    // Assigning the controller creates the player's profile. Players count from 0 in the calls and
    // from 1 in the keys.
    EXPECT_GE(find_input_profile("mp_player_2_controller"), 0);
    // Assigning has saved the file. It is removed so that its return below can only come from a
    // later save.
    std::filesystem::remove(folder / "controls.json");

    pads.pop_back();
    pump();
    // The slot loses its controller but keeps the identity, which is what lets the same device
    // find its place again.
    const PlayerSlot unplugged = get_player_slot(1, false);
    EXPECT_EQ(unplugged.controller, nullptr);
    ASSERT_TRUE(unplugged.device.has_value());
    EXPECT_FALSE(std::filesystem::exists(folder / "controls.json"));

    // A new virtual pad with the same ids counts as the same device, so it goes back to player 1
    // rather than to the first free slot, and this is saved.
    VirtualPad& again = plug(0x2222, 0x0002);
    EXPECT_EQ(get_player_controller(1), again.controller());
    EXPECT_EQ(get_player_controller(0), nullptr);
    ASSERT_TRUE(std::filesystem::exists(folder / "controls.json"));
    std::ifstream saved(folder / "controls.json");
    std::stringstream text;
    text << saved.rdbuf();
    // JSON holds the vendor id in decimal: 0x2222 is 8738.
    EXPECT_NE(text.str().find("\"vendor\": 8738"), std::string::npos);
}

TEST_F(DevicesTest, ButtonsAndSticksOfTwoPadsMergeInSinglePlayer) {
    load_defaults();
    VirtualPad& one = plug(0x1111, 0x0001);
    VirtualPad& two = plug(0x2222, 0x0002);
    EXPECT_EQ(read_buttons(0), 0);
    one.set_button(SDL_CONTROLLER_BUTTON_A, true);
    two.set_button(SDL_CONTROLLER_BUTTON_X, true); // B on the console
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -32768);
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // up
    pump();
    EXPECT_EQ(read_buttons(0), 0x8000 | 0x4000);
    auto [x, y] = read_stick(0);
    // The positions of both pads are added: -1 from the first and 0.5 from the second. SDL gives
    // up as negative while the console expects it positive, hence 1.0 for the vertical axis.
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(y, 1.0f);
    // Any port reads every controller in single-player mode.
    EXPECT_EQ(read_buttons(3), 0x8000 | 0x4000);
    one.set_button(SDL_CONTROLLER_BUTTON_A, false);
    two.set_button(SDL_CONTROLLER_BUTTON_X, false);
    two.set_button(SDL_CONTROLLER_BUTTON_START, true);
    two.set_button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
    two.set_axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    pump();
    // A trigger is an axis in SDL, but bound to a button it counts as pressed once it is far
    // enough down.
    EXPECT_EQ(read_buttons(0), 0x1000 | 0x0200 | 0x0010);

    // The dead zone of the general page applies to the controller's stick only.
    host.deadzone = 5.0;
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 16384);
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
    pump();
    std::tie(x, y) = read_stick(0);
    // The range outside the dead zone is stretched back to the full one: (0.5 - 0.05) / 0.95 =
    // 0.47368.
    EXPECT_NEAR(x, 0.47368f, 1e-5f);
    EXPECT_EQ(y, 0.0f);
}

// A button or stick half bound to several inputs presses each of them, whichever pad moves it, and
// the two halves of one axis stay apart when two pads push it opposite ways.
TEST_F(DevicesTest, OneButtonOrStickHalfBoundToSeveralInputs) {
    load_defaults();
    const int profile = get_sp_controller_profile();
    set_input_binding(profile, G::Z, 1, {3, SDL_CONTROLLER_BUTTON_A});
    // The id is the axis index plus one, with the sign for the half, so 1 and -1 are the two
    // halves of axis 0.
    set_input_binding(profile, G::C_RIGHT, 1, {4, 1}); // left stick right
    set_input_binding(profile, G::C_LEFT, 1, {4, -1}); // left stick left
    VirtualPad& one = plug(0x1111, 0x0001);
    VirtualPad& two = plug(0x2222, 0x0002);
    two.set_button(SDL_CONTROLLER_BUTTON_A, true);
    one.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -16384);
    pump();
    // Pad two's -16384 is exactly half of its range and counts as pressed, so both C buttons are
    // down at once. For the stick the same two positions are added instead: about 1 - 0.5.
    EXPECT_EQ(read_buttons(0), 0x8000 | 0x2000 | 0x0001 | 0x0002);
    auto [x, y] = read_stick(0);
    EXPECT_NEAR(x, 0.5f, 1e-4f);
    EXPECT_EQ(y, 0.0f);
    two.set_axis(SDL_CONTROLLER_AXIS_LEFTX, -8192);
    pump();
    EXPECT_EQ(read_buttons(0), 0x8000 | 0x2000 | 0x0001) << "a quarter of the left half is not halfway";
}

TEST_F(DevicesTest, PlayersReadTheirOwnControllers) {
    load_defaults();
    set_single_player(false);
    VirtualPad& one = plug(0x1111, 0x0001);
    VirtualPad& two = plug(0x2222, 0x0002);
    ASSERT_TRUE(assign_controller_to_player(0, one.controller()));
    ASSERT_TRUE(assign_controller_to_player(1, two.controller()));
    two.set_button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    EXPECT_EQ(read_buttons(0), 0);
    EXPECT_EQ(read_buttons(1), 0x8000);
    // Player 2 has no controller. The call still succeeds and reports no buttons.
    EXPECT_EQ(read_buttons(2), 0);
    EXPECT_TRUE(is_game_input_pressed(1, G::A));
    EXPECT_FALSE(is_game_input_pressed(0, G::A));
    uint16_t buttons = 0;
    float x = 0, y = 0;
    EXPECT_TRUE(get_n64_input_single(&buttons, &x, &y, false));
    EXPECT_EQ(buttons, 0x8000) << "the single-player form reads every controller";
    // Out-of-range players: neutral answers.
    for (int player : {-1, 7, 9}) {
        EXPECT_EQ(read_buttons(player), 0) << player;
        EXPECT_FALSE(is_game_input_pressed(player, G::A)) << player;
        // For this function -1 is a valid argument meaning any controller, so the loop puts 7 in
        // its place.
        EXPECT_FALSE(get_controller_button(player == -1 ? 7 : player, 0));
        EXPECT_EQ(get_player_controller(player), nullptr);
        // A refused assignment must leave the controller with the player who has it.
        EXPECT_FALSE(assign_controller_to_player(player, one.controller()));
    }
    EXPECT_TRUE(get_controller_button(-1, SDL_CONTROLLER_BUTTON_A)) << "-1 reads any controller";
    // While the menus capture input the game reads nothing.
    host.capturing = true;
    EXPECT_EQ(read_buttons(1), 0);
    EXPECT_FALSE(is_game_input_pressed(1, G::A));
}

TEST_F(DevicesTest, AnalogCameraTakesRightStickCButtonsUnlessZIsHeld) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, -32768); // C up through the right stick
    pump();
    EXPECT_EQ(read_buttons(0, false), 0x0008);
    // With the analog camera on, the right stick steers the camera, so it must not press C buttons
    // as well.
    EXPECT_EQ(read_buttons(0, true), 0);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767); // Z
    pump();
    // Holding Z gives the right stick back to the C buttons even with the camera on.
    EXPECT_EQ(read_buttons(0, true), 0x2000 | 0x0008);
    pad.set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 0);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
    pad.set_button(SDL_CONTROLLER_BUTTON_RIGHTSTICK, true); // C up's button binding counts in both cases
    pump();
    EXPECT_EQ(read_buttons(0, true), 0x0008);
    float rx = 0, ry = 0;
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    pump();
    get_right_analog_raw(0, rx, ry);
    EXPECT_FLOAT_EQ(rx, 0.5f);
    // A dead zone of 100 percent leaves no range to stretch, and the scaling would divide by 1 - 1
    // = 0. The result must be 0 and not NaN.
    host.deadzone = 100.0;
    get_right_analog(0, rx, ry);
    EXPECT_EQ(rx, 0.0f);
    EXPECT_FALSE(std::isnan(ry));
}

TEST_F(DevicesTest, ControllerQueriesWaitForThePoll) {
    load_defaults();
    // Made without plug(), which would take the snapshot at once; here events and snapshot have to
    // be separate steps.
    auto pad = std::make_unique<VirtualPad>(0x1111, 0x0001);
    poll_events(); // registered, but the game has not polled yet
    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    poll_events();
    // The event has been handled, but queries read the last snapshot, and that one was taken
    // before the press.
    EXPECT_FALSE(get_controller_button(-1, SDL_CONTROLLER_BUTTON_A));
    poll_input();
    EXPECT_TRUE(get_controller_button(-1, SDL_CONTROLLER_BUTTON_A));
    // Only the held button 0 reads as pressed. Button ids end at 20, so 21 and -1 are out of
    // range. Axis id 0 names no axis, because ids start at 1, and 7 and -7 lie beyond the six
    // axes. -5 is a valid half that is not moved.
    const struct {
        InputField field;
        bool pressed;
    } cases[] = {{{3, 0}, true},   {{3, 21}, false}, {{3, -1}, false}, {{4, 0}, false}, {{4, 7}, false},
                 {{4, -7}, false}, {{4, -5}, false}, {{2, 0}, false},  {{0, 0}, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(is_input_pressed(-1, c.field), c.pressed) << c.field.input_type << "/" << c.field.input_id;
    }
    // Handed to the fixture so that TearDown unplugs it and handles the removal.
    pads.push_back(std::move(pad));
}

// Rumble from the game: the ramp, each new amplitude reaching the controller, and no request after one
// failed until the controller is plugged in again.
TEST_F(DevicesTest, RumbleRampReachesTheController) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    set_rumble(0, true);
    // Each update adds 0.17. Six steps would give 1.02, so the last one is capped at 1.
    const float rise[] = {0.17f, 0.34f, 0.51f, 0.68f, 0.85f, 1.0f};
    for (float level : rise) {
        update_rumble();
        EXPECT_NEAR(get_rumble_level(0), level, 1e-5f);
    }
    // The strength used here is 25 percent: 65535 * 0.25 = 16383.75, cut to 16383.
    EXPECT_EQ(pad.rumbles().back(), 16383);
    set_rumble(0, false);
    int ticks = 0;
    // The limit of 100 only stops the loop if the level never reaches 0.
    while (get_rumble_level(0) > 0.0f && ticks < 100) {
        update_rumble();
        ticks++;
    }
    EXPECT_EQ(ticks, 27);
    std::vector<uint16_t> expected;
    float level = 0.0f;
    // Six updates rising and 27 falling. On the way down the level is multiplied by 0.92 and loses
    // 0.01 more, so it reaches 0 instead of only approaching it.
    for (int tick = 0; tick < 33; tick++) {
        level = tick < 6 ? std::min(level + 0.17f, 1.0f) : std::max(level * 0.92f - 0.01f, 0.0f);
        // An S-shaped curve that keeps 0 and 1 in place. The first level, 0.17, gives about
        // 0.0769, which makes an amplitude of 1259.
        const double intensity = static_cast<double>(level) * level * (3.0 - 2.0 * level);
        const auto amplitude = static_cast<uint16_t>(25.0 * 65535.0 / 100.0 * intensity);
        if (expected.empty() || expected.back() != amplitude) {
            expected.push_back(amplitude);
        }
    }
    std::vector<uint16_t> received = pad.rumbles();
    // Equal neighbours are merged on both sides, so the check does not depend on whether an
    // unchanged amplitude is sent again.
    received.erase(std::unique(received.begin(), received.end()), received.end());
    EXPECT_EQ(received, expected);

    // Port 9 comes from console memory: ignored.
    set_rumble(9, true);
    set_rumble(-1, true);
    update_rumble();
    EXPECT_EQ(get_rumble_level(0), 0.0f);

    pad.rumble_result = -1;
    set_rumble(0, true);
    update_rumble();
    // Taken after the first refused request, so this number must not grow from here on.
    const int calls = pad.rumble_calls;
    update_rumble();
    update_rumble();
    EXPECT_EQ(pad.rumble_calls, calls) << "no request after a failed one";
    pads.clear();
    pump();
    VirtualPad& again = plug(0x1111, 0x0001);
    // The rumble for port 0 was never switched off, so the new controller is reached by the next
    // update.
    update_rumble();
    EXPECT_GT(again.rumble_calls, 0);
}

TEST_F(DevicesTest, RumbleStrengthAndMissingOption) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    host.rumble_strength = 100.0;
    set_rumble(0, true);
    // Six updates take the level to 1, where the strength setting alone decides the amplitude.
    for (int i = 0; i < 6; i++) {
        update_rumble();
    }
    EXPECT_EQ(pad.rumbles().back(), 65535);
    host.has_rumble = false;
    set_rumble(0, false);
    update_rumble();
    // The level is frozen rather than reset: switching rumble off does not lower it either.
    EXPECT_EQ(get_rumble_level(0), 1.0f) << "nothing moves without the option";
}

TEST_F(DevicesTest, MultiplayerRumbleSkipsPortsWithoutDevice) {
    load_defaults();
    set_single_player(false);
    VirtualPad& pad = plug(0x1111, 0x0001);
    ASSERT_TRUE(assign_controller_to_player(1, pad.controller()));
    set_rumble(0, true);
    set_rumble(1, true);
    update_rumble();
    // In multiplayer a port without a controller does not even build up a level, so a pad assigned
    // later would not start in the middle of a ramp.
    EXPECT_EQ(get_rumble_level(0), 0.0f);
    EXPECT_NEAR(get_rumble_level(1), 0.17f, 1e-6f);
    EXPECT_EQ(pad.rumble_calls, 1);
}

TEST_F(DevicesTest, RumbleTestStatuses) {
    load_defaults();
    VirtualPad& good = plug(0x1111, 0x0001);
    VirtualPad& none = plug(0x2222, 0x0002, false);
    VirtualPad& correlated = plug(0x3333, 0x0003);
    correlated.rumble_result = -1;
    // Both failing pads return -1. The error text is what separates status 2 from the general
    // failure, status 3.
    correlated.rumble_error = "Couldn't send rumble: device not correlated yet";
    VirtualPad& refusing = plug(0x4444, 0x0004);
    refusing.rumble_result = -1;
    const struct {
        VirtualPad* pad;
        int status;
    } cases[] = {{&good, 0}, {&none, 1}, {&correlated, 2}, {&refusing, 3}};
    for (const auto& c : cases) {
        int status = -1;
        // True goes with status 0 only; for the others the status says why the test failed.
        EXPECT_EQ(test_controller_rumble(c.pad->controller(), 1000, &status), c.status == 0);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_TRUE(controller_has_rumble(good.controller()));
    EXPECT_FALSE(controller_has_rumble(none.controller()));
    // The test runs at full amplitude, whatever strength the player has set.
    EXPECT_EQ(good.rumbles().back(), 0xFFFF);
    // While the test runs, the game's rumble leaves this controller alone.
    EXPECT_TRUE(is_rumble_test_running(good.controller()));
    EXPECT_FALSE(is_rumble_test_running(refusing.controller()));
    const int calls = good.rumble_calls;
    // The game's request reports success although nothing is sent, so its caller does not take the
    // controller for a failing one.
    EXPECT_EQ(set_controller_rumble(good.controller(), 100, 1000), 0);
    EXPECT_EQ(good.rumble_calls, calls);
    // An unplugged controller.
    SDL_GameController* stale = good.controller();
    pads.erase(pads.begin());
    pump();
    int status = -1;
    EXPECT_FALSE(test_controller_rumble(stale, 1000, &status));
    EXPECT_EQ(status, 3);
    // Both the controller and the place for the status may be null.
    EXPECT_FALSE(test_controller_rumble(nullptr, 1000, nullptr));
}

// Binding capture through the event pump.
TEST_F(DevicesTest, CaptureOfAButtonAndOfAStickHalf) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    const int profile = get_sp_controller_profile();
    // The scan is for slot 1 of the input, so the binding in slot 0 stays as it is.
    start_binding_scan(0, G::B, 1, InputDevice::Controller);
    pad.set_button(SDL_CONTROLLER_BUTTON_Y, true);
    pump();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::B, 1), (InputField{3, 3}));

    // Drops what the first capture queued, so that the first event checked below belongs to the
    // stick.
    host.take_queued();
    start_binding_scan(0, G::C_UP, 0, InputDevice::Controller);
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, static_cast<int16_t>(-32768 * 0.4));
    pump();
    EXPECT_TRUE(is_binding_scan_active()) << "40 % binds nothing";
    // About 92 percent of the range, which is enough to bind. The result -4 is the negative half
    // of axis 3.
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, -30000);
    pad.set_button(SDL_CONTROLLER_BUTTON_A, true); // later in the same drain: not forwarded
    pump();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::C_UP, 0), (InputField{4, -4}));
    const auto queued = host.take_queued();
    ASSERT_FALSE(queued.empty());
    // The captured movement is not passed on as itself: the menus get a user event that carries
    // the axis in its code.
    EXPECT_EQ(queued[0].type, SDL_USEREVENT);
    EXPECT_EQ(queued[0].user.code, SDL_CONTROLLER_AXIS_RIGHTY);
    for (const SDL_Event& event : queued) {
        EXPECT_NE(event.type, SDL_CONTROLLERBUTTONDOWN) << "nothing forwarded for the rest of the drain";
    }
    // The next drain forwards again.
    pad.set_button(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    bool forwarded = false;
    for (const SDL_Event& event : host.take_queued()) {
        forwarded |= event.type == SDL_CONTROLLERBUTTONDOWN;
    }
    EXPECT_TRUE(forwarded);
}

TEST_F(DevicesTest, CaptureRefusesDpadForMenuInputsAndCancels) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    const int profile = get_sp_controller_profile();
    const InputField before = get_input_binding(profile, G::ACCEPT_MENU, 0);
    host.take_queued();
    start_binding_scan(0, G::ACCEPT_MENU, 0, InputDevice::Controller);
    // Neither the D-pad press nor a stick pushed all the way is accepted for this input, so the
    // scan goes on waiting.
    pad.set_button(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    pad.set_axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    pump();
    EXPECT_TRUE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::ACCEPT_MENU, 0), before);
    EXPECT_TRUE(host.take_queued().empty()) << "a running scan keeps input from the menus";

    // Escape cancels a controller scan too, and does not reach the menus.
    SDL_Event escape = key_event(SDL_SCANCODE_ESCAPE);
    SDL_PushEvent(&escape);
    pump();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::ACCEPT_MENU, 0), before);
    EXPECT_TRUE(host.take_queued().empty());

    // Unplugging the scanned controller cancels.
    start_binding_scan(0, G::A, 0, InputDevice::Controller);
    pads.clear();
    pump();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(profile, G::A, 0), (InputField{3, 0}));
}

TEST_F(DevicesTest, MultiplayerScanListensToThePlayersControllerOnly) {
    load_defaults();
    set_single_player(false);
    VirtualPad& one = plug(0x1111, 0x0001);
    VirtualPad& two = plug(0x2222, 0x0002);
    assign_controller_to_player(0, one.controller());
    assign_controller_to_player(1, two.controller());
    start_binding_scan(1, G::L, 0, InputDevice::Controller);
    // In multiplayer only the scanned player's controller may answer, so that another player's
    // press does not end up in the wrong profile.
    EXPECT_FALSE(binding_scan_accepts_controller(one.instance_id));
    EXPECT_TRUE(binding_scan_accepts_controller(two.instance_id));
    one.set_button(SDL_CONTROLLER_BUTTON_B, true);
    pump();
    EXPECT_TRUE(is_binding_scan_active());
    two.set_button(SDL_CONTROLLER_BUTTON_X, true);
    pump();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(find_input_profile("mp_player_2_controller"), G::L, 0), (InputField{3, 2}));
    // A scan whose player no longer has a profile (the mode changed meanwhile) writes nothing.
    start_binding_scan(1, G::L, 0, InputDevice::Controller);
    set_single_player(true);
    // The count shows that finishing the scan did not create a profile just to have somewhere to
    // write.
    const size_t profiles = get_profile_count();
    finish_binding_scan({3, 9});
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_profile_count(), profiles);
    // Player numbers outside the valid range must neither write to the shared keyboard profile nor
    // disturb later scans.
    start_binding_scan(-1, G::L, 0, InputDevice::Keyboard);
    finish_binding_scan({1, 4});
    start_binding_scan(7, G::L, 0, InputDevice::Keyboard);
    finish_binding_scan({1, 4});
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::L, 0), (InputField{1, 8}));
}

// Player assignment from pushed events carrying the virtual controllers' instance ids.
TEST_F(DevicesTest, AssignmentFromEvents) {
    load_defaults();
    set_single_player(false);
    // At least one and at most two players. The second value is why the third slot below is never
    // offered.
    set_player_limits(1, 2);
    VirtualPad& one = plug(0x1111, 0x0001);
    VirtualPad& two = plug(0x2222, 0x0002);
    start_player_assignment();
    EXPECT_TRUE(is_assignment_blocking_input());
    EXPECT_TRUE(is_player_awaiting_assignment(0));
    // The first press takes place 0 and the second one from the same pad takes nothing. The
    // unknown instance id is ignored. The keyboard takes place 1 once, whatever further keys are
    // pressed, and the last pad finds both places taken.
    const SDL_Event events[] = {button_event(two.instance_id, 0), button_event(two.instance_id, 1),
                                button_event(12345, 0),           key_event(SDL_SCANCODE_LEFT),
                                key_event(SDL_SCANCODE_SPACE),    key_event(SDL_SCANCODE_K),
                                button_event(one.instance_id, 0)};
    for (SDL_Event event : events) {
        SDL_PushEvent(&event);
    }
    pump();
    // The second argument selects the assignment in progress; the real slots change only when it
    // is confirmed.
    EXPECT_EQ(get_player_slot(0, true).controller, two.controller());
    EXPECT_TRUE(get_player_slot(1, true).keyboard);
    EXPECT_EQ(get_player_slot(2, true).controller, nullptr) << "only two places are offered";
    EXPECT_FALSE(is_player_awaiting_assignment(2));
    EXPECT_TRUE(has_enough_players_in_assignment());
    EXPECT_FALSE(is_assignment_blocking_input());
    // An invalid player gives 0 rather than a time.
    EXPECT_EQ(get_time_since_player_assigned(9), 0);
    EXPECT_GT(get_time_since_player_assigned(0), 0);
    confirm_player_assignment();
    EXPECT_EQ(get_player_controller(0), two.controller());
    EXPECT_EQ(get_keyboard_player(), 1);
    EXPECT_EQ(count_assigned_players(), 2);
    EXPECT_GE(find_input_profile("mp_player_2_keyboard"), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "controls.json"));
    // The next event closes the modal and refreshes the controls page.
    SDL_Event any = button_event(one.instance_id, 0, false);
    SDL_PushEvent(&any);
    pump();
    EXPECT_EQ(host.modal_closes, 1);
    EXPECT_EQ(host.page_refreshes, 1);

    // Escape stops an assignment and commits nothing.
    start_player_assignment();
    // This press does take a place in the running assignment, so the cancel has something to throw
    // away.
    SDL_Event press = button_event(one.instance_id, 0);
    SDL_PushEvent(&press);
    SDL_Event escape = key_event(SDL_SCANCODE_ESCAPE);
    SDL_PushEvent(&escape);
    pump();
    EXPECT_FALSE(is_player_assignment_active());
    EXPECT_EQ(get_player_controller(0), two.controller());
    EXPECT_EQ(host.modal_closes, 1);

    // Swapping: giving player 1 the controller of player 0 exchanges them.
    assign_controller_to_player(1, one.controller());
    assign_controller_to_player(0, one.controller());
    EXPECT_EQ(get_player_controller(0), one.controller());
    EXPECT_EQ(get_player_controller(1), two.controller());
    EXPECT_EQ(get_keyboard_player(), 1);
}

TEST_F(DevicesTest, ActivityTimesAndEventRouting) {
    load_defaults();
    VirtualPad& pad = plug(0x1111, 0x0001);
    // The largest value stands for "no input yet", so comparing times needs no special case. An
    // unknown device gives the same answer.
    EXPECT_EQ(get_time_since_keyboard_input(), INT64_MAX);
    EXPECT_EQ(get_time_since_device_input(pad.instance_id), INT64_MAX);
    EXPECT_EQ(get_time_since_device_input(424242), INT64_MAX);
    // Movement counts as activity only beyond half of the range, so 16384 is ignored and 16385
    // counts. This keeps a drifting stick from looking like a player.
    SDL_Event small = axis_event(pad.instance_id, 0, 16384);
    SDL_PushEvent(&small);
    pump();
    EXPECT_EQ(get_time_since_device_input(pad.instance_id), INT64_MAX);
    SDL_Event large = axis_event(pad.instance_id, 0, 16385);
    SDL_PushEvent(&large);
    pump();
    EXPECT_LT(get_time_since_device_input(pad.instance_id), INT64_MAX);

    host.take_queued();
    const SDL_Event keys[] = {key_event(SDL_SCANCODE_F11), key_event(SDL_SCANCODE_F11, 0, true),
                              key_event(SDL_SCANCODE_RETURN, KMOD_LALT), key_event(SDL_SCANCODE_RETURN)};
    for (SDL_Event event : keys) {
        SDL_PushEvent(&event);
    }
    pump();
    EXPECT_EQ(host.window_toggles, 2) << "F11 once (its repeat dropped), Alt+Return once";
    auto queued = host.take_queued();
    ASSERT_EQ(queued.size(), 2u) << "F11 and plain Return reach the menus; Alt+Return does not";
    EXPECT_EQ(queued[0].key.keysym.scancode, SDL_SCANCODE_F11);
    EXPECT_EQ(queued[1].key.keysym.scancode, SDL_SCANCODE_RETURN);
    EXPECT_LT(get_time_since_keyboard_input(), INT64_MAX);

    // A button release reaches the menus even while a scan runs.
    start_binding_scan(0, G::A, 0, InputDevice::Keyboard);
    // Releases must get through, or the menus would go on treating a button pressed before the
    // scan as held.
    SDL_Event release = button_event(pad.instance_id, 0, false);
    SDL_PushEvent(&release);
    pump();
    queued = host.take_queued();
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(queued[0].type, SDL_CONTROLLERBUTTONUP);
    // Ends the scan here, since nothing in this test will answer it.
    cancel_binding_scan();
}

TEST_F(DevicesTest, QuitBeforeAndDuringPlay) {
    host.game_started = true;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    // False means that the program goes on: during play the player is asked first.
    EXPECT_FALSE(handle_sdl_event(quit));
    EXPECT_EQ(host.quit_prompts, 1);
    EXPECT_EQ(host.exit_requests, 0);
    host.game_started = false;
    SDL_PushEvent(&quit);
    // Queued behind the quit event, to show that the pump stops there instead of emptying the
    // queue.
    SDL_Event late = key_event(SDL_SCANCODE_A);
    SDL_PushEvent(&late);
    pump();
    EXPECT_EQ(host.exit_requests, 1);
    EXPECT_TRUE(host.take_queued().empty()) << "nothing is handled after the exit request";
}

TEST_F(DevicesTest, DroppedFilesReachTheMenus) {
    const char* names[] = {"/tmp/a.nrm", "/tmp/\xc3\xa9t\xc3\xa9.zip"};
    SDL_Event begin{};
    begin.type = SDL_DROPBEGIN;
    SDL_PushEvent(&begin);
    for (const char* name : names) {
        SDL_Event drop{};
        drop.type = SDL_DROPFILE;
        // SDL hands over dropped names as memory to be released with SDL_free, so a string literal
        // must not be passed directly.
        drop.drop.file = SDL_strdup(name);
        SDL_PushEvent(&drop);
    }
    SDL_Event complete{};
    complete.type = SDL_DROPCOMPLETE;
    SDL_PushEvent(&complete);
    pump();
    // Both files arrive as one list in the order they were dropped. The names are decoded from
    // UTF-8, so the two bytes C3 A9 become one character.
    EXPECT_EQ(host.dropped, (std::vector<std::wstring>{L"/tmp/a.nrm", L"/tmp/\u00e9t\u00e9.zip"}));
}

} // namespace
} // namespace recompinput::test
