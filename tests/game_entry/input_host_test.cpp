// The program's answers to the input mapping: general-page options with their fallbacks, and the menu
// actions that the menus register once they exist.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/controller/program_input_host.h"
#include "game/options/option_keys.h"
#include "game/options/option_services.h"
#include "support/fake_option_services.h"

namespace {

using velto_controller::ProgramInputHost;

// The services and menu actions are global, while each test has its own fake services and host.
// SetUp registers the services by pointer, and TearDown must clear that pointer before the
// fixture's members are destroyed.
class ProgramInputHostTest : public ::testing::Test {
protected:
    void SetUp() override { velto_options::set_option_services(&services_); }
    void TearDown() override {
        // The actions a test registers hold references to its local variables, so they must not
        // stay registered for the next test.
        velto_controller::set_menu_actions({});
        velto_options::set_option_services(nullptr);
    }

    velto_test::FakeOptionServices services_;
    ProgramInputHost host_;
};

// No general page is created here, so the answers are the host's own fallbacks.
TEST_F(ProgramInputHostTest, WithoutTheGeneralPageOptionsFallBack) {
    EXPECT_DOUBLE_EQ(host_.get_joystick_deadzone(), 5.0);
    EXPECT_DOUBLE_EQ(host_.get_rumble_strength(), 25.0);
    EXPECT_DOUBLE_EQ(host_.get_mouse_sensitivity(), 0.0);
    EXPECT_FALSE(host_.has_rumble_strength_option());
    EXPECT_FALSE(host_.has_mouse_sensitivity_option());
}

TEST_F(ProgramInputHostTest, OptionsFollowTheCommittedValues) {
    recomp::config::Config& general = services_.create_general_tab(true, false, false, "General");
    EXPECT_TRUE(host_.has_rumble_strength_option());
    EXPECT_FALSE(host_.has_mouse_sensitivity_option()); // the page was made without it
    // The page exists, but nothing has been set on it yet.
    EXPECT_DOUBLE_EQ(host_.get_joystick_deadzone(), 5.0);
    general.set_option_value(velto_options::kJoystickDeadzone, 40.0);
    general.set_option_value("rumble_strength", 80.0);
    EXPECT_DOUBLE_EQ(host_.get_joystick_deadzone(), 40.0);
    EXPECT_DOUBLE_EQ(host_.get_rumble_strength(), 80.0);
    // A text in place of a number makes the host answer the fallback 5.0; it neither throws nor
    // keeps the earlier 40.0.
    general.set_option_value(velto_options::kJoystickDeadzone, std::string("wrong kind"));
    EXPECT_DOUBLE_EQ(host_.get_joystick_deadzone(), 5.0);
}

TEST_F(ProgramInputHostTest, MenuRequestsReachTheRegisteredActions) {
    host_.refresh_controls_page(); // nothing registered: nothing happens
    std::vector<std::string> calls;
    velto_controller::MenuActions actions;
    actions.refresh_controls_page = [&] { calls.push_back("controls"); };
    actions.refresh_mod_menu = [&] { calls.push_back("mods"); };
    actions.drop_files = [&](const std::vector<std::wstring>& paths) {
        calls.push_back("drop " + std::to_string(paths.size()));
    };
    velto_controller::set_menu_actions(actions);
    host_.refresh_controls_page();
    host_.refresh_mod_menu();
    host_.drop_files({L"a.zip", L"b.nrm"});
    // This action was left empty in the registered set, so the request must pass without a call.
    // The exact list below shows that nothing else ran and that the order was kept.
    host_.close_assign_players_modal(); // not registered
    EXPECT_EQ(calls, (std::vector<std::string>{"controls", "mods", "drop 2"}));
}

TEST_F(ProgramInputHostTest, WindowModeToggleUsesTheRegisteredToggle) {
    int toggles = 0;
    velto_controller::set_window_mode_toggle([&] { ++toggles; });
    host_.toggle_window_mode();
    host_.toggle_window_mode();
    // TearDown does not clear this toggle, and the registered one refers to the local counter, so
    // it is removed here. The third request then leaves the count at 2.
    velto_controller::set_window_mode_toggle(nullptr);
    host_.toggle_window_mode(); // no game window: the default toggle does nothing
    EXPECT_EQ(toggles, 2);
}

} // namespace
