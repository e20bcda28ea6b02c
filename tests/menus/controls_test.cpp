// The controls page: the rows of every game input, the controller/keyboard switch, recording a
// binding through the input mapping's scan, clearing, resetting and the refresh counter.
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "menus/controls_page.h"
#include "menus/menus_fixture.h"

namespace {

using namespace recompui;
using recompinput::GameInput;
using recompinput::InputDevice;
using recompinput::InputField;

class ControlsTest : public menus_test::MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        build_settings();
        config::set_config_tab("controls");
        config::open_config_modal();
        ctx = config::get_config_modal_context();
        update(ctx, 2);
        page = ConfigPageControls::live_page;
        ASSERT_NE(page, nullptr);
    }
    GameInputRow* row_for(GameInput input) {
        for (GameInputRow* row : page->get_input_rows())
            if (row->get_input() == input)
                return row;
        return nullptr;
    }
    std::string button_text(GameInput input, int slot) {
        update(ctx);
        return row_for(input)->get_binding_buttons()[size_t(slot)]->get_binding_text();
    }
    std::string icon_of(GameInput input) {
        return row_for(input)->get_action_button()->get_icon()->get_base()->GetAttribute("src");
    }
    ContextId ctx;
    ConfigPageControls* page = nullptr;
};

TEST_F(ControlsTest, SinglePlayerShowsEveryInputInTwoGroups) {
    EXPECT_EQ(page->get_input_rows().size(), 25u);
    ASSERT_EQ(page->get_row_wrappers().size(), 2u);
    EXPECT_TRUE(page->get_row_wrappers()[1]->is_menu_group);
    EXPECT_EQ(page->header->get_display(), Display::None);
    EXPECT_EQ(page->get_input_rows()[18]->get_input(), GameInput::DEBUG) << "DEBUG closes the game group";
    ASSERT_NE(page->get_device_toggle(), nullptr);
    EXPECT_FALSE(page->get_device_toggle()->is_checked());
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_sp_controller_profile());
    struct {
        GameInput input;
        const char* icon;
    } cases[] = {{GameInput::TOGGLE_MENU, "icons/Reset.svg"},
                 {GameInput::ACCEPT_MENU, "icons/Reset.svg"},
                 {GameInput::BACK_MENU, "icons/Trash.svg"},
                 {GameInput::DEBUG, "icons/Trash.svg"},
                 {GameInput::A, "icons/Trash.svg"}};
    for (auto& c : cases)
        EXPECT_EQ(icon_of(c.input), c.icon) << int(c.input);
}

TEST_F(ControlsTest, KeyboardSwitchEditsTheKeyboardProfileWithoutMenuInputs) {
    send(ctx, page->get_device_toggle(), Event::click(0, 0));
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_sp_keyboard_profile());
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None);
    InputField key = recompinput::get_input_binding(recompinput::get_sp_keyboard_profile(), GameInput::A, 0);
    EXPECT_EQ(button_text(GameInput::A, 0), key.to_string());
    send(ctx, page->get_device_toggle(), Event::click(0, 0));
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);
}

TEST_F(ControlsTest, RecordingABindingWritesTheSlotAndRefreshesTheRow) {
    send(ctx, page->get_device_toggle(), Event::click(0, 0)); // keyboard
    BindingButton* button = row_for(GameInput::B)->get_binding_buttons()[1];
    click(ctx, button);
    EXPECT_TRUE(recompinput::is_binding_scan_active());
    EXPECT_TRUE(button->is_recording());
    InputField key{1, 22}; // S
    recompinput::finish_binding_scan(key);
    update(ctx);
    EXPECT_FALSE(button->is_recording()) << "the refresh ends the recording look";
    EXPECT_EQ(recompinput::get_input_binding(recompinput::get_sp_keyboard_profile(), GameInput::B, 1), key);
    EXPECT_EQ(button->get_binding_text(), key.to_string());

    config::set_config_tab("general"); // leaving the tab writes the file
    std::ifstream in(dir / "app" / "controls.json");
    EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {}).find("22"), std::string::npos);
}

TEST_F(ControlsTest, ClearEmptiesBothSlotsAndResetsRestoreDefaults) {
    int profile = recompinput::get_sp_controller_profile();
    InputField a0 = recompinput::get_input_binding(profile, GameInput::A, 0);
    ASSERT_NE(a0.input_type, 0u) << "the test needs a default binding";
    click(ctx, row_for(GameInput::A)->get_action_button());
    EXPECT_EQ(recompinput::get_input_binding(profile, GameInput::A, 0), InputField{});
    EXPECT_EQ(button_text(GameInput::A, 0), "");

    InputField toggle0 = recompinput::get_input_binding(profile, GameInput::TOGGLE_MENU, 0);
    recompinput::clear_input_bindings(profile, GameInput::TOGGLE_MENU);
    click(ctx, row_for(GameInput::TOGGLE_MENU)->get_action_button());
    EXPECT_EQ(recompinput::get_input_binding(profile, GameInput::TOGGLE_MENU, 0), toggle0);

    click(ctx, page->get_reset_button());
    EXPECT_EQ(recompinput::get_input_binding(profile, GameInput::A, 0), a0);
    EXPECT_EQ(button_text(GameInput::A, 0), a0.to_string());
}

TEST_F(ControlsTest, BindingButtonShowsAQuestionMarkOnlyForExactlyUnknown) {
    BindingButton* button = row_for(GameInput::A)->get_binding_buttons()[0];
    struct {
        const char* text;
        bool question;
    } cases[] = {{"UNKNOWN", true}, {"unknown", false}, {"UNKNOWN ", false}, {"", false}};
    for (auto& c : cases) {
        ctx.open();
        button->set_binding(c.text);
        ctx.close();
        update(ctx);
        EXPECT_EQ(button->get_children()[1]->get_display() != Display::None, c.question) << c.text;
        EXPECT_EQ(button->get_children()[0]->get_display() == Display::None, c.question) << c.text;
    }
    ctx.open();
    button->set_enabled(false);
    ctx.close();
    click(ctx, button);
    EXPECT_FALSE(button->is_recording()) << "a disabled button ignores clicks";
    EXPECT_FALSE(recompinput::is_binding_scan_active());
}

TEST_F(ControlsTest, RefreshRequestRebuildsThePageOnItsNextUpdate) {
    GameInputRow* before = page->get_input_rows().front();
    update(ctx);
    EXPECT_EQ(page->get_input_rows().front(), before);
    std::thread([] { ConfigPageControls::request_refresh(); }).join(); // as the input thread does
    update(ctx);
    EXPECT_NE(page->get_input_rows().front(), before);
    config::set_config_tab("general");
    update(ctx, 2);
    EXPECT_EQ(ConfigPageControls::live_page, nullptr) << "leaving the tab destroys the page";
}

} // namespace
