// The controls page: the rows of every game input, the controller/keyboard switch, recording a
// binding through the input mapping's scan, clearing, resetting and the refresh counter.
#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>

#include "config/test_files.h"
#include "menus/controls_page.h"
#include "menus/menus_fixture.h"
#include "ui/widgets/prompt.h"

namespace {

using namespace recompui;
using recompinput::GameInput;
using recompinput::InputDevice;
using recompinput::InputField;

// Drives the controls page inside the real settings modal with clicks and focus changes, and
// compares what its rows show with the bindings the input mapping holds. SetUp opens the modal on
// the controls tab and keeps a raw pointer to the live page. Leaving the tab destroys that page,
// so nothing may go through the pointer afterwards. The page takes over changes when it updates,
// which is why a test updates the context between a change and a check of the display.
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
        // The helpers dereference page without a check; a fatal failure here keeps the test body
        // from running.
        ASSERT_NE(page, nullptr);
    }
    // Searches by input because the rows are not in enum order: DEBUG has the value 24 but stands
    // in row 18. Returns null when no row has the input, and the callers do not check for that.
    GameInputRow* row_for(GameInput input) {
        for (GameInputRow* row : page->get_input_rows())
            if (row->get_input() == input)
                return row;
        return nullptr;
    }
    std::string button_text(GameInput input, int slot) {
        // Brings the display up to date first, so that the text reflects a binding changed just
        // before the call.
        update(ctx);
        return row_for(input)->get_binding_buttons()[size_t(slot)]->get_binding_text();
    }
    // The icon's source path tells what the action button does: Reset.svg restores the default,
    // Trash.svg clears the bindings.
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
    // The 18 inputs before TOGGLE_MENU fill rows 0 to 17, so row 18 is the first one after them;
    // in enum order it would be TOGGLE_MENU.
    EXPECT_EQ(page->get_input_rows()[18]->get_input(), GameInput::DEBUG) << "DEBUG closes the game group";
    ASSERT_NE(page->get_device_toggle(), nullptr);
    EXPECT_FALSE(page->get_device_toggle()->is_checked());
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_sp_controller_profile());
    // Only TOGGLE_MENU and ACCEPT_MENU, which cannot be cleared, offer a reset. BACK_MENU is a
    // menu input as well but can be cleared, so it has the trash icon.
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

// The focus lands on a row's binding buttons, not on the row: the row still lights up and the page
// shows the input's description, and the row the focus left goes dark.
TEST_F(ControlsTest, AFocusedBindingLightsItsRowAndShowsItsDescription) {
    // A has no description, so the last round also shows that the text of BACK_MENU is taken away
    // and does not linger. Slot 1 covers the second button of a row.
    const struct {
        GameInput input;
        int slot;
    } cases[] = {{GameInput::TAB_RIGHT_MENU, 0}, {GameInput::BACK_MENU, 1}, {GameInput::A, 0}};
    GameInputRow* before = nullptr;
    for (const auto& c : cases) {
        GameInputRow* row = row_for(c.input);
        ctx.open();
        row->get_binding_buttons()[size_t(c.slot)]->focus();
        ctx.close();
        update(ctx);
        EXPECT_TRUE(row->is_style_enabled("cont_opt_active")) << int(c.input);
        EXPECT_EQ(text_of(page->get_description()), recompinput::get_input_description(c.input))
            << int(c.input);
        // The first round has no earlier row to check.
        if (before != nullptr) {
            EXPECT_FALSE(before->is_style_enabled("cont_opt_active")) << int(c.input);
        }
        before = row;
    }
}

TEST_F(ControlsTest, KeyboardSwitchEditsTheKeyboardProfileWithoutMenuInputs) {
    send(ctx, page->get_device_toggle(), Event::click(0, 0));
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_sp_keyboard_profile());
    // The menu group is still there at index 1 and is only not displayed; the second click on the
    // switch shows it again.
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None);
    InputField key = recompinput::get_input_binding(recompinput::get_sp_keyboard_profile(), GameInput::A, 0);
    EXPECT_EQ(button_text(GameInput::A, 0), key.to_string());
    send(ctx, page->get_device_toggle(), Event::click(0, 0));
    EXPECT_NE(page->get_row_wrappers()[1]->get_display(), Display::None);
}

// An unreadable controls file: one notice in the menus, the file kept aside, and opening and closing the
// controls tab writes nothing, so the player's bindings in the backup stay.
class DamagedControlsTest : public menus_test::MenusTest {};

TEST_F(DamagedControlsTest, IsToldOnceAndKeptAsideAndTheTabWritesNothing) {
    const menus_test::fs::path file = dir / "app" / "controls.json";
    // No file of this name exists, so this gives the default profiles, which the binding below
    // needs.
    recompinput::load_controls(dir / "none.json");
    const InputField key{1, 22};
    // The mark by which the backup is recognised: the state in memory is reset further down, so
    // this binding has to come back from the file.
    recompinput::set_input_binding(recompinput::get_sp_keyboard_profile(), GameInput::B, 1, key);
    ASSERT_TRUE(recompinput::save_controls(file));
    // The complete save becomes the backup, and a third of its text, which is no longer valid
    // JSON, then takes its place under the real name.
    menus_test::fs::rename(file, dir / "app" / "controls.json.bak");
    const std::string backup = velto_test::read_text(dir / "app" / "controls.json.bak");
    const std::string damaged = backup.substr(0, backup.size() / 3); // a write cut short
    velto_test::write_text(file, damaged);
    // Drops the profiles held in memory, so that build_settings() has to load them from the files.
    recompinput::reset_input_state_for_tests();

    // The capture has to begin before build_settings(), since the controls are loaded and the
    // damage is reported in there.
    testing::internal::CaptureStderr();
    build_settings();
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_EQ(recompinput::get_input_binding(recompinput::get_sp_keyboard_profile(), GameInput::B, 1), key);
    // The notice is only queued during loading; show_posted_notice() turns it into a prompt, whose
    // text is read after an update.
    ASSERT_EQ(posted_notices_waiting(), 1u);
    show_posted_notice();
    update(get_prompt_context());
    const auto [header, body] = get_prompt_text();
    EXPECT_EQ(header, "Controls File Damaged");
    EXPECT_NE(body.find("it was kept as " + file.string() + ".bad"), std::string::npos) << body;
    EXPECT_NE(messages.find(body), std::string::npos) << "once on the standard error stream too";
    close_prompt();

    // Nothing is edited on this visit, unlike in the recording test below, where leaving the tab
    // after a change writes the file.
    config::set_config_tab("controls");
    config::open_config_modal();
    update(config::get_config_modal_context(), 2);
    config::set_config_tab("general");
    config::close_config_modal();
    // The damaged file was moved aside and no new one took its place, so the backup remains the
    // only complete copy.
    EXPECT_FALSE(menus_test::fs::exists(file));
    EXPECT_EQ(velto_test::read_text(dir / "app" / "controls.json.bak"), backup);
    EXPECT_EQ(velto_test::read_text(dir / "app" / "controls.json.bad"), damaged);
}

TEST_F(ControlsTest, RecordingABindingWritesTheSlotAndRefreshesTheRow) {
    send(ctx, page->get_device_toggle(), Event::click(0, 0)); // keyboard
    // Button index 1 stands for binding slot 1, the slot read back from the profile further down.
    BindingButton* button = row_for(GameInput::B)->get_binding_buttons()[1];
    click(ctx, button);
    EXPECT_TRUE(recompinput::is_binding_scan_active());
    EXPECT_TRUE(button->is_recording());
    InputField key{1, 22}; // S
    // Ends the scan directly, in place of a key press; the binding goes to the input and slot the
    // click started the scan for.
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
    // If A had no default, clearing and resetting it would change nothing and the checks below
    // would pass without proving anything.
    ASSERT_NE(a0.input_type, 0u) << "the test needs a default binding";
    click(ctx, row_for(GameInput::A)->get_action_button());
    EXPECT_EQ(recompinput::get_input_binding(profile, GameInput::A, 0), InputField{});
    EXPECT_EQ(button_text(GameInput::A, 0), "");

    InputField toggle0 = recompinput::get_input_binding(profile, GameInput::TOGGLE_MENU, 0);
    // Cleared through the mapping itself, since the row of TOGGLE_MENU offers only a reset. The
    // click then has to bring back the value saved above.
    recompinput::clear_input_bindings(profile, GameInput::TOGGLE_MENU);
    click(ctx, row_for(GameInput::TOGGLE_MENU)->get_action_button());
    EXPECT_EQ(recompinput::get_input_binding(profile, GameInput::TOGGLE_MENU, 0), toggle0);

    // The page's reset covers the whole edited profile, so it also restores A, which was cleared
    // at the start.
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
        // Child 1 is the question mark and child 0 the text; exactly one of them is displayed, and
        // for an empty binding that is the text.
        EXPECT_EQ(button->get_children()[1]->get_display() != Display::None, c.question) << c.text;
        EXPECT_EQ(button->get_children()[0]->get_display() == Display::None, c.question) << c.text;
    }
    ctx.open();
    button->set_enabled(false);
    ctx.close();
    // The click is still sent to the disabled button, which must neither take on the recording
    // look nor start a scan.
    click(ctx, button);
    EXPECT_FALSE(button->is_recording()) << "a disabled button ignores clicks";
    EXPECT_FALSE(recompinput::is_binding_scan_active());
}

TEST_F(ControlsTest, RefreshRequestRebuildsThePageOnItsNextUpdate) {
    GameInputRow* before = page->get_input_rows().front();
    // An update without a request keeps the row objects, so the change of address below can be put
    // down to the request.
    update(ctx);
    EXPECT_EQ(page->get_input_rows().front(), before);
    // The thread only files the request, and the join makes sure it is there before the update
    // that acts on it.
    std::thread([] { ConfigPageControls::request_refresh(); }).join(); // as the input thread does
    update(ctx);
    // A different address shows that the rows were built anew. The old row is gone by now, so its
    // pointer may be compared but not dereferenced.
    EXPECT_NE(page->get_input_rows().front(), before);
    config::set_config_tab("general");
    update(ctx, 2);
    EXPECT_EQ(ConfigPageControls::live_page, nullptr) << "leaving the tab destroys the page";
}

} // namespace
