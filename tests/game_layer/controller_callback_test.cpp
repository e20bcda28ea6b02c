// The controller callback's two-player and camera steps on SDL virtual controllers: the camera flag
// takes the right stick from the C buttons, the stick reaches the analog camera, and a bound port is
// handed to the developer menu only after it rests at neutral.
#include <optional>

#include "../input/input_test_support.h"
#include "game/analog_camera/analog_camera.h"
#include "game/controller/controller_callbacks.h"
#include "game/coop/pairing.h"
#include "game/dev_mode/character_menu.h"
#include "game/dev_mode/cheat_settings.h"

namespace {

using namespace recompinput;
using namespace recompinput::test;

const auto sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

class ControllerCallbackTest : public InputTest {
protected:
    void SetUp() override {
        InputTest::SetUp();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        host.deadzone = 10.0;
        load_defaults();
        pad = std::make_unique<VirtualPad>(0x045E, 0x028E);
        ASSERT_TRUE(pad->attached()) << SDL_GetError();
        pump();
        velto_dev_cheats::set_unlocked(true);
        velto_dev_cheats::set_settings(velto_dev_cheats::Settings{});
        velto_dev_cheats::character_menu_state().reset(false);
        velto_analog_camera::set_enabled(true);
    }
    void TearDown() override {
        velto_analog_camera::set_enabled(false);
        velto_dev_cheats::set_unlocked(false);
        velto_dev_cheats::character_menu_state().reset(false);
        {
            const std::lock_guard lock(velto_coop::state_mutex());
            velto_coop::reset();
        }
        pad.reset();
        pump();
        InputTest::TearDown();
    }
    void pump() {
        poll_events();
        poll_input();
    }
    uint16_t read(int port = 0) {
        uint16_t buttons = 0;
        float x = 0.0f;
        float y = 0.0f;
        present = velto_controller::read_controller(port, &buttons, &x, &y);
        return buttons;
    }

    std::unique_ptr<VirtualPad> pad;
    bool present = false;
};

TEST_F(ControllerCallbackTest, CameraTakesTheRightStickFromTheCButtons) {
    pad->set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pump();
    const uint16_t without_camera = read();
    EXPECT_NE(without_camera & 0x000F, 0) << "the right stick presses a C button";
    EXPECT_FALSE(velto_analog_camera::player_stick(0).has_input);

    velto_analog_camera::set_player_active(0, true);
    const uint16_t with_camera = read();
    EXPECT_EQ(with_camera & 0x000F, 0);
    const velto_analog_camera::Stick stick = velto_analog_camera::player_stick(0);
    EXPECT_TRUE(stick.has_input);
    EXPECT_NEAR(stick.x, 1.0f, 1e-3);

    // Holding Z gives the stick back to the C buttons for that poll and the camera nothing.
    pad->set_button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    pad->set_axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    pump();
    read();
    EXPECT_FALSE(velto_analog_camera::player_stick(0).has_input);
}

TEST_F(ControllerCallbackTest, PortReachesTheMenuAfterANeutralPose) {
    // A confirmed pairing whose player 1 was bound to port 0 by the player frame.
    velto_coop::CoopState& state = velto_coop::state();
    state.port_assignment[0] = state.generation * 4 + 1;
    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    read();
    EXPECT_EQ(velto_coop::bound_player(0), -1) << "bound while A was held";
    pad->set_button(SDL_CONTROLLER_BUTTON_A, false);
    pump();
    read();
    EXPECT_EQ(velto_coop::bound_player(0), 0);

    // An open character menu takes the input: the game sees nothing and the camera a zeroed stick.
    velto_analog_camera::set_player_active(0, true);
    velto_dev_cheats::CharacterMenuState& menu = velto_dev_cheats::character_menu_state();
    const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    menu.request_open(0);
    menu.update_player(0, true, whole, 1, false);
    ASSERT_TRUE(menu.snapshot()[0].open);
    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    pad->set_axis(SDL_CONTROLLER_AXIS_RIGHTX, 32767);
    pump();
    EXPECT_EQ(read(), 0);
    EXPECT_TRUE(present);
    EXPECT_FALSE(velto_analog_camera::player_stick(0).has_input);
}

TEST_F(ControllerCallbackTest, TheModifierAndTheDpadOfTheReadArmTheShortcuts) {
    // Fly on D-pad Up, the blaster on D-pad Left; the Debug binding on the pad's Back button. The read
    // answers R3, the D-pad and the Debug binding in its own reading of the pad.
    velto_dev_cheats::Settings settings;
    settings.cheats[0] = {true, velto_dev_cheats::Direction::up};
    settings.cheats[1] = {true, velto_dev_cheats::Direction::left};
    velto_dev_cheats::set_settings(settings);
    set_input_binding(get_sp_controller_profile(), GameInput::DEBUG, 0,
                      {uint32_t(InputType::ControllerDigital), SDL_CONTROLLER_BUTTON_BACK});
    const struct {
        SDL_GameControllerButton modifier, direction;
        bool menu_holds_input, fly, blaster;
    } cases[] = {
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_DPAD_UP, false, true, false},
        {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_DPAD_LEFT, false, false, true},
        {SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_BUTTON_DPAD_UP, false, false, false},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, false, false, false},
        // A player walking a menu with the D-pad while holding R3 arms nothing.
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_DPAD_UP, true, false, false},
        {SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_DPAD_LEFT, true, false, false},
    };
    for (const auto& c : cases) {
        host.capturing = false;
        read(); // nothing held: the next press is new
        host.capturing = c.menu_holds_input;
        if (c.modifier != SDL_CONTROLLER_BUTTON_INVALID) {
            pad->set_button(c.modifier, true);
        }
        pad->set_button(c.direction, true);
        pump();
        read();
        EXPECT_EQ(velto_dev_cheats::take_trigger(0, velto_dev_cheats::Cheat::fly), c.fly) << c.direction;
        EXPECT_EQ(velto_dev_cheats::take_trigger(0, velto_dev_cheats::Cheat::blaster), c.blaster)
            << c.direction;
        if (c.modifier != SDL_CONTROLLER_BUTTON_INVALID) {
            pad->set_button(c.modifier, false);
        }
        pad->set_button(c.direction, false);
        pump();
    }
}

// The binding sees the controller's own D-pad, bound to nothing of the game here: a player holding it is
// not at rest, although the game's buttons word is empty.
TEST_F(ControllerCallbackTest, TheUnboundDpadKeepsAPortFromItsNeutralPose) {
    clear_input_bindings(get_sp_controller_profile(), GameInput::DPAD_UP);
    velto_coop::CoopState& state = velto_coop::state();
    state.port_assignment[0] = state.generation * 4 + 1;
    pad->set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
    pump();
    EXPECT_EQ(read() & 0x0800, 0) << "the D-pad reached the game although it is bound to nothing";
    EXPECT_EQ(velto_coop::bound_player(0), -1) << "bound while the D-pad was held";
    pad->set_button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);
    pump();
    read();
    EXPECT_EQ(velto_coop::bound_player(0), 0);
}

// Which ports the game finds connected and what they read, with A held on the one pad: in single-player
// mode every port; in multiplayer mode a port once its player has a device, and port 0 reading every
// device while nobody has one, so the first player can play before the assignment.
TEST_F(ControllerCallbackTest, PortsAnswerByThePlayersAssigned) {
    const struct {
        bool single;
        int assigned_player; // given the pad (and kept for the cases after); -1 for nobody
        int port;
        bool connected, reads_a;
    } cases[] = {
        {true, -1, 0, true, true},    {true, -1, 3, true, true},    {false, -1, 0, true, true},
        {false, -1, 1, false, false}, {false, -1, 3, false, false}, {false, 2, 2, true, true},
        {false, 2, 1, false, false},  {false, 2, 4, false, false},
    };
    pad->set_button(SDL_CONTROLLER_BUTTON_A, true);
    pump();
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "single " << c.single << ", player " << c.assigned_player
                                          << " assigned, port " << c.port);
        set_single_player(c.single);
        if (c.assigned_player >= 0) {
            ASSERT_TRUE(assign_controller_to_player(c.assigned_player, pad->controller()));
        }
        EXPECT_EQ(velto_controller::controller_presence(c.port), c.connected ? (uint64_t{1} << 32) | 1 : 0);
        const uint16_t buttons = read(c.port);
        EXPECT_EQ(present, c.connected);
        EXPECT_EQ((buttons & 0x8000) != 0, c.reads_a);
    }
    set_single_player(true);
}

TEST_F(ControllerCallbackTest, AbsentPortsClearTheirStick) {
    velto_analog_camera::set_player_active(0, true);
    EXPECT_EQ(read(7), 0);
    EXPECT_FALSE(present);
}

} // namespace
