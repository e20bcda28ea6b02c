// Several players: the pill button and the input-activity indicator, the controls page's players view
// (player cards, connected devices, editing one player's mapping) and the assign-players modal driven
// through the input mapping's own event handling, with SDL virtual controllers.
#include <SDL2/SDL.h>

#include <limits>
#include <thread>

#include "input/input_test_support.h"
#include "menus/assign_players_modal.h"
#include "menus/controls_page.h"
#include "menus/menus_fixture.h"
#include "ui/widgets/pulse.h"

namespace {

using namespace recompui;
using recompinput::test::VirtualPad;

// Reads the property set on the element itself, without inheritance. A missing property comes back
// as transparent black, so a colour check alone can't tell an unset colour from an explicit 0, 0,
// 0, 0.
Rml::Colourb colour(Element* e, Rml::PropertyId id) {
    const Rml::Property* p = e->get_base()->GetLocalProperty(id);
    return p != nullptr ? p->Get<Rml::Colourb>() : Rml::Colourb(0, 0, 0, 0);
}
// Builds the expected colour in RmlUi's type so that EXPECT_EQ compares all four channels. The
// default alpha of -1 is handed on unchanged; the tests that want a given opacity pass 0 to 255.
Rml::Colourb theme(ThemeColor c, int alpha = -1) {
    Color t = theme_color_with_alpha(c, alpha);
    return Rml::Colourb(t.r, t.g, t.b, t.a);
}
// Returns the bare number without its unit, so 16px and 16% would look the same here. A missing
// property gives -1, which keeps "not set" apart from a length of 0.
float length(Element* e, Rml::PropertyId id) {
    const Rml::Property* p = e->get_base()->GetLocalProperty(id);
    return p != nullptr ? p->Get<float>() : -1.0f;
}

// ---- the small widgets, built in a context of their own

class SmallWidgetsTest : public framework_test::OpenContextTest {};

// Each expected height is the nominal size less 2.2, for example 20 gives 17.8 and 72 gives 69.8.
// Padding and icon size follow no such formula: size 32 has a smaller icon (12) than size 20 (16),
// so each size needs its own row.
TEST_F(SmallWidgetsTest, PillButtonSizesItsHeightPaddingAndIcon) {
    struct {
        int size;
        float h, padding, icon;
    } cases[] = {{20, 17.8f, 2, 16}, {32, 29.8f, 6, 12}, {56, 53.8f, 16, 32}, {72, 69.8f, 16, 40}};
    for (auto& c : cases) {
        auto* pill =
            ctx.create_element<PillButton>(root, "", "icons/Keyboard.svg", ButtonStyle::Primary, c.size);
        // Heights such as 17.8 have no exact float form, hence the tolerance. The radius is half
        // the height, 8.9 for the smallest pill, which gives fully round ends. Padding and icon
        // sizes are whole numbers and are compared exactly.
        EXPECT_NEAR(length(pill, Rml::PropertyId::Height), c.h, 1e-4) << c.size;
        EXPECT_NEAR(length(pill, Rml::PropertyId::BorderTopLeftRadius), c.h / 2, 1e-4) << c.size;
        EXPECT_EQ(length(pill, Rml::PropertyId::PaddingLeft), c.padding) << c.size;
        EXPECT_EQ(length(pill->get_icon(), Rml::PropertyId::Height), c.icon) << c.size;
        EXPECT_EQ(pill->get_children().size(), 2u) << "focus border and icon, no label";
        EXPECT_EQ(pill->get_label(), nullptr);
    }
    // The label's left margin is the gap to the icon, so it is 8 here and must not be set at all
    // on the text-only pill below. That check reads the property pointer itself, because absence
    // is what it is about.
    auto* both = ctx.create_element<PillButton>(root, "Add", "icons/Keyboard.svg", ButtonStyle::Primary, 32);
    ASSERT_NE(both->get_label(), nullptr);
    EXPECT_EQ(length(both->get_label(), Rml::PropertyId::MarginLeft), 8.0f);
    auto* text_only = ctx.create_element<PillButton>(root, "Add", "", ButtonStyle::Primary, 32);
    EXPECT_EQ(text_only->get_icon(), nullptr);
    EXPECT_EQ(text_only->get_label()->get_base()->GetLocalProperty(Rml::PropertyId::MarginLeft), nullptr);
}

// Border and background share one theme colour and differ in alpha: 204 of 255 is 80 percent and
// 13 is about 5 percent. Basic uses alpha 0 for both, so neither is visible.
TEST_F(SmallWidgetsTest, PillButtonStylesColourBorderAndBackground) {
    struct {
        ButtonStyle style;
        ThemeColor colour;
        int border, background;
    } cases[] = {{ButtonStyle::Primary, ThemeColor::Primary, 204, 13},
                 {ButtonStyle::Tertiary, ThemeColor::Text, 204, 13},
                 {ButtonStyle::Danger, ThemeColor::Danger, 204, 13},
                 {ButtonStyle::Basic, ThemeColor::Text, 0, 0}};
    for (auto& c : cases) {
        auto* pill = ctx.create_element<PillButton>(root, "x", "", c.style, 56);
        EXPECT_EQ(colour(pill, Rml::PropertyId::BorderTopColor), theme(c.colour, c.border)) << int(c.style);
        EXPECT_EQ(colour(pill, Rml::PropertyId::BackgroundColor), theme(c.colour, c.background))
            << int(c.style);
        // 9 stands for a style without colours of its own. The setter keeps the value but leaves
        // the properties alone, so the border and background still match the style the pill was
        // created with.
        pill->set_button_style(ButtonStyle(9));
        EXPECT_EQ(pill->get_button_style(), ButtonStyle(9)) << "stored";
        EXPECT_EQ(colour(pill, Rml::PropertyId::BorderTopColor), theme(c.colour, c.border))
            << "but no colour";
    }
}

// Events go straight into handle_event, past any filtering by the context, so the checks cover the
// widget's own handling of a disabled state.
TEST_F(SmallWidgetsTest, DisabledPillIgnoresClicksAndHoverAndDimsItsIcon) {
    auto* pill = ctx.create_element<PillButton>(root, "", "icons/Keyboard.svg", ButtonStyle::Tertiary, 32);
    std::vector<int> calls;
    pill->add_pressed_callback([&] { calls.push_back(1); });
    pill->add_pressed_callback([&] { calls.push_back(2); });
    pill->handle_event(Event::focus(true));
    EXPECT_EQ(colour(pill->get_icon(), Rml::PropertyId::ImageColor), theme(ThemeColor::Text));
    pill->handle_event(Event::click(0, 0));
    EXPECT_EQ(calls, (std::vector<int>{1, 2})) << "in the order added";

    pill->set_enabled(false);
    // Nothing in this test runs the context's updates, so the enable event is delivered by hand
    // before the icon colour is read.
    pill->handle_event(Event::enable(false));
    EXPECT_EQ(colour(pill->get_icon(), Rml::PropertyId::ImageColor), theme(ThemeColor::TextDim));
    pill->handle_event(Event::click(0, 0));
    pill->handle_event(Event::hover(true));
    // The two calls come from the click made while the pill was enabled. A third entry would mean
    // that the disabled pill still ran its callbacks.
    EXPECT_EQ(calls.size(), 2u);
    EXPECT_FALSE(pill->is_style_enabled(hover_state));
    EXPECT_EQ(colour(pill->get_icon(), Rml::PropertyId::ImageColor), theme(ThemeColor::TextDim));
}

// The first argument of update is the age of the last input in nanoseconds. The limit is
// exclusive: 249,999,999 is active and 250,000,000 is idle. The largest int64 guards against
// overflow in the comparison, and the last row checks that the widget wakes up again after being
// idle.
TEST_F(SmallWidgetsTest, InputActivityIsActiveBelowAQuarterSecond) {
    auto* activity = ctx.create_element<InputActivity>(root);
    EXPECT_EQ(activity->get_shown_text(), "Input: Idle");
    struct {
        int64_t ns;
        bool active;
    } cases[] = {{0, true},
                 {249'000'000, true},
                 {250'000'000, false},
                 {std::numeric_limits<int64_t>::max(), false},
                 {249'999'999, true}};
    for (auto& c : cases) {
        activity->update(c.ns, "Controller 2");
        // Runs the context's updates before the label and the colours are read back from the
        // document.
        ctx.process_updates();
        EXPECT_EQ(activity->is_active(), c.active) << c.ns;
        EXPECT_EQ(activity->get_shown_text(), c.active ? "Input: Controller 2" : "Input: Idle") << c.ns;
        // The text the widget reports and the text in the document are held separately, so both
        // are compared.
        EXPECT_EQ(activity->get_label()->get_base()->GetInnerRML(), activity->get_shown_text());
        EXPECT_EQ(colour(activity->get_dot(), Rml::PropertyId::BackgroundColor),
                  theme(c.active ? ThemeColor::Success : ThemeColor::TextInactive))
            << c.ns;
        EXPECT_EQ(colour(activity->get_label(), Rml::PropertyId::Color),
                  theme(c.active ? ThemeColor::SuccessL : ThemeColor::TextDim))
            << c.ns;
    }
}

// ---- the players view and the assign-players modal

// Hands the input mapping's requests to the menus, as the program's host does.
class MenusHost : public recompinput::InputHost {
public:
    // Counts the request before passing it on. The modal stays visible until its own update, so
    // the counter is how a test sees that the input mapping has asked for the close.
    void close_assign_players_modal() override {
        closes++;
        recompui::close_assign_players_modal();
    }
    // This is only a request, which is why the tests run update(ctx) after a change in the input
    // mapping before they read cards or rows.
    void refresh_controls_page() override { ConfigPageControls::request_refresh(); }
    int closes = 0;
};

// Joins the real input mapping to the real menus. Tests feed SDL events or click elements, run
// update on the context concerned, and then read the result from either side. The config modal and
// the assign-players modal have separate contexts, and updating one doesn't update the other.
class PlayersTest : public menus_test::MenusTest {
protected:
    void SetUp() override {
        MenusTest::SetUp();
        // A fatal assertion in SetUp skips the test body, but googletest still runs TearDown, so
        // the cleanup there has to cope with a fixture that is only partly set up.
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
        recompinput::set_input_host(&host);
        recompinput::set_single_player(false);
        build_settings();
        init_assign_players_modal();
        modal_ctx = get_assign_players_modal_context();
        // The tab is chosen before the modal opens. live_page is read only after the updates
        // below, once the controls page exists.
        config::set_config_tab("controls");
        config::open_config_modal();
        ctx = config::get_config_modal_context();
        update(ctx, 2);
        page = ConfigPageControls::live_page;
        ASSERT_NE(page, nullptr);
    }
    // The order matters. Pads leave through the input mapping while they still exist, and the host
    // is unregistered before the member it points to is destroyed. The pulse clock is reset
    // because a test may have installed a lambda that refers to one of its local variables, which
    // is gone by now. SDL is shut down last.
    void TearDown() override {
        for (auto& pad : pads) {
            disconnect(*pad);
        }
        pads.clear();
        recompinput::reset_input_state_for_tests();
        recompinput::set_input_host(nullptr);
        set_pulse_clock(nullptr);
        reset_assign_players_modal_for_tests();
        MenusTest::TearDown();
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS);
    }

    // A virtual controller plugged in and seen by the input mapping's hot-plug handling.
    VirtualPad& connect(bool rumble = true) {
        // Pads are held by unique_ptr so that the returned reference stays valid when a later
        // connect makes the vector grow.
        pads.push_back(std::make_unique<VirtualPad>(0x045e, 0x028e, rumble));
        VirtualPad& pad = *pads.back();
        EXPECT_TRUE(pad.attached()) << SDL_GetError();
        SDL_Event added{};
        added.type = SDL_CONTROLLERDEVICEADDED;
        // SDL's "added" event carries a device index, while the "removed" and button events carry
        // an instance id. The loop finds the index that belongs to this pad's instance id.
        for (int i = 0; i < SDL_NumJoysticks(); ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == pad.instance_id) {
                added.cdevice.which = i;
            }
        }
        recompinput::handle_sdl_event(added);
        EXPECT_NE(pad.controller(), nullptr);
        return pad;
    }
    void disconnect(VirtualPad& pad) {
        // No controller means that the pad was already removed. TearDown can therefore call this
        // for each pad, including one the test has disconnected itself.
        if (pad.controller() == nullptr) {
            return;
        }
        SDL_Event removed{};
        removed.type = SDL_CONTROLLERDEVICEREMOVED;
        removed.cdevice.which = pad.instance_id;
        // The mapping handles the removal before the virtual device is detached, so it lets go of
        // the controller while the device still exists.
        recompinput::handle_sdl_event(removed);
        pad.detach();
    }
    // Sends the press alone, with no release after it, directly to the input mapping instead of
    // through SDL's event queue.
    void press(VirtualPad& pad, SDL_GameControllerButton button = SDL_CONTROLLER_BUTTON_A) {
        SDL_Event down{};
        down.type = SDL_CONTROLLERBUTTONDOWN;
        down.cbutton.which = pad.instance_id;
        down.cbutton.button = uint8_t(button);
        down.cbutton.state = SDL_PRESSED;
        recompinput::handle_sdl_event(down);
    }
    void key(SDL_Scancode scancode) { recompinput::handle_sdl_event(recompinput::test::key_event(scancode)); }

    std::string text(Element* e) { return e->get_base()->GetInnerRML(); }
    // Opens and closes the context around the query, so the tests call it outside their own open
    // and close pairs.
    Element* focused(ContextId c) {
        c.open();
        Element* e = c.get_focused_element();
        c.close();
        return e;
    }
    // Looks the card up afresh on each call, so a rebuilt list doesn't leave a test with an old
    // pointer. The index is zero-based, card(1) being "Player 2", and at() throws if the card
    // doesn't exist.
    PlayerCard* card(size_t player) { return page->get_player_cards().at(player); }
    AssignPlayersModal* modal() { return get_assign_players_modal(); }

    MenusHost host;
    std::vector<std::unique_ptr<VirtualPad>> pads;
    ContextId ctx, modal_ctx;
    // Taken from live_page in SetUp. A test that makes the page be built again has to read
    // live_page again.
    ConfigPageControls* page = nullptr;
};

TEST_F(PlayersTest, PlayersViewShowsTwoCardsARowAndTheKeyboardRow) {
    EXPECT_FALSE(page->is_editing_mapping());
    ASSERT_EQ(page->get_player_cards().size(), 4u);
    // Cards of one row share a parent element, so comparing parents shows where the rows break: 0
    // and 1 together, 2 in the next one.
    EXPECT_EQ(card(0)->get_parent(), card(1)->get_parent());
    EXPECT_NE(card(1)->get_parent(), card(2)->get_parent());
    EXPECT_EQ(page->footer->get_display(), Display::None);
    ASSERT_NE(page->get_assign_players_button(), nullptr);
    EXPECT_EQ(page->get_assign_players_button()->get_id(), "AssignPlayersButton");
    EXPECT_EQ(page->body->right_column->get_display(), Display::None);

    ASSERT_EQ(page->get_device_rows().size(), 1u) << "no controller: the keyboard row only";
    EXPECT_EQ(text(page->get_device_rows()[0]->get_player_label()), "Not assigned");
    recompinput::set_player_keyboard(0, true);
    update(ctx);
    EXPECT_EQ(text(page->get_device_rows()[0]->get_player_label()), "Player 1");

    // No controller: only "None", no rumble, and "Edit mapping" follows the keyboard switch.
    EXPECT_EQ(card(1)->get_device_select()->get_option_elements().size(), 1u);
    EXPECT_FALSE(card(1)->get_rumble_button()->is_enabled());
    EXPECT_EQ(card(1)->get_rumble_status_text(), "No rumble");
    EXPECT_FALSE(card(1)->get_edit_button()->is_enabled());
    EXPECT_TRUE(card(0)->get_edit_button()->is_enabled());
    EXPECT_TRUE(card(0)->get_keyboard_toggle()->is_checked());

    // Three players: the second row holds one card.
    recompinput::set_player_limits(1, 3);
    // Leaving the tab and coming back builds the page anew with the limit of three. The old page
    // pointer is then out of date and is replaced before any card is read.
    config::set_config_tab("general");
    update(ctx, 2);
    config::set_config_tab("controls");
    update(ctx, 2);
    page = ConfigPageControls::live_page;
    ASSERT_EQ(page->get_player_cards().size(), 3u);
    EXPECT_EQ(card(2)->get_parent()->get_children().size(), 1u);
}

TEST_F(PlayersTest, DeviceRowsFollowConnectedControllersAndTheirInput) {
    VirtualPad& first = connect();
    VirtualPad& second = connect();
    update(ctx);
    std::vector<recompinput::ConnectedController> connected = recompinput::get_connected_controllers();
    ASSERT_EQ(connected.size(), 2u);
    // Row 0 is the keyboard and the controllers follow in connection order, so two controllers
    // give three rows. The card's select also has three options: "None" and the two controllers.
    ASSERT_EQ(page->get_device_rows().size(), 3u);
    EXPECT_EQ(card(0)->get_device_select()->get_option_elements().size(), 3u);
    // The number comes from the input mapping instead of being assumed from the row's position.
    const std::string second_label = "Controller " + std::to_string(connected[1].number);

    press(second);
    update(ctx);
    InputActivity* activity = page->get_device_rows()[2]->get_activity();
    EXPECT_EQ(activity->get_shown_text(), "Input: " + second_label);
    EXPECT_EQ(page->get_device_rows()[1]->get_activity()->get_shown_text(), "Input: Idle");
    // Real time has to pass here: 260 ms takes the press beyond the 250 ms activity limit. For the
    // same reason the first update must follow the press within that limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(260));
    update(ctx);
    EXPECT_EQ(activity->get_shown_text(), "Input: Idle");

    // Choosing the second controller for player 2 through the card's select.
    ctx.open();
    // The select's value is the controller's instance id as decimal text, so an instance id of 3
    // is sent as "3".
    card(1)->get_device_select()->handle_event(Event::text(std::to_string(second.instance_id)));
    ctx.close();
    // The assignment takes effect at once in the input mapping. The page's labels and buttons
    // follow at the update after it.
    EXPECT_EQ(recompinput::get_player_controller(1), second.controller());
    update(ctx);
    EXPECT_EQ(text(page->get_device_rows()[2]->get_player_label()), "Player 2");
    EXPECT_TRUE(card(1)->get_rumble_button()->is_enabled());
    EXPECT_TRUE(card(1)->get_edit_button()->is_enabled());

    // The focused controller row goes: the rebuilt list focuses the keyboard row.
    ctx.open();
    // Focus goes to the row that is about to vanish, so the check below shows that the rebuilt
    // list moves the focus to a row that exists.
    page->get_device_rows()[2]->focus();
    ctx.close();
    disconnect(second);
    update(ctx);
    ASSERT_EQ(page->get_device_rows().size(), 2u);
    EXPECT_EQ(focused(ctx), page->get_device_rows()[0]);
    EXPECT_FALSE(card(1)->get_rumble_button()->is_enabled()) << "player 2 lost its controller";
    (void)first;
}

TEST_F(PlayersTest, RumbleTestShowsEachStatusForThreeSeconds) {
    uint64_t now_ms = 1000;
    // The clock reads now_ms by reference, so raising the variable moves time forward without
    // sleeping.
    set_pulse_clock([&] { return now_ms; });
    VirtualPad& pad = connect();
    VirtualPad& silent = connect(false);
    ASSERT_TRUE(recompinput::assign_controller_to_player(0, pad.controller()));
    ASSERT_TRUE(recompinput::assign_controller_to_player(1, silent.controller()));
    update(ctx);
    EXPECT_FALSE(card(1)->get_rumble_button()->is_enabled()) << "a controller without rumble";
    EXPECT_EQ(card(1)->get_rumble_status_text(), "No rumble");
    ASSERT_TRUE(card(0)->get_rumble_button()->is_enabled());

    // Both rows fail with the same result, -1. The error text alone decides which message the
    // player sees.
    struct {
        int result;
        const char* error;
        const char* shown;
    } cases[] = {{-1, "rumble refused", "Rumble failed"},
                 {-1, "device not correlated yet", "Press a button on it first"}};
    for (auto& c : cases) {
        pad.rumble_result = c.result;
        pad.rumble_error = c.error;
        click(ctx, card(0)->get_rumble_button());
        update(ctx);
        EXPECT_EQ(card(0)->get_rumble_status_text(), c.shown);
        EXPECT_EQ(card(0)->get_rumble_status_label()->get_display(), Display::Block);
        // One millisecond more than three seconds, so the check doesn't depend on how the exact
        // limit is treated. The first status is shown at 1000 and gone at 4001; the second starts
        // at 4001 and is gone at 7002.
        now_ms += 3001;
        update(ctx);
        EXPECT_EQ(card(0)->get_rumble_status_text(), "") << "gone after three seconds";
        EXPECT_EQ(card(0)->get_rumble_status_label()->get_display(), Display::None);
    }
    pad.rumble_result = 0;
    click(ctx, card(0)->get_rumble_button());
    update(ctx);
    EXPECT_EQ(card(0)->get_rumble_status_text(), "Rumbling\xE2\x80\xA6");
    EXPECT_GT(pad.rumble_calls.load(), 0);

    // Another controller chosen: the pending status goes at the next refresh.
    pad.rumble_result = -1;
    // The clock stands still from here on, so the failure message can't time out. Only the change
    // of controller can replace it, and "No rumble" then describes the newly chosen pad.
    click(ctx, card(0)->get_rumble_button());
    ctx.open();
    card(0)->get_device_select()->handle_event(Event::text(std::to_string(silent.instance_id)));
    ctx.close();
    update(ctx);
    EXPECT_EQ(card(0)->get_rumble_status_text(), "No rumble");
}

TEST_F(PlayersTest, EditingAPlayersMappingAndGoingBack) {
    recompinput::set_player_keyboard(1, true);
    update(ctx);
    click(ctx, card(1)->get_edit_button());
    update(ctx);
    ASSERT_TRUE(page->is_editing_mapping());
    // Player indexes are zero-based: 1 is the player whose card was clicked, shown as "Player 2".
    EXPECT_EQ(page->get_edited_player(), 1);
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_player_keyboard_profile(1));
    EXPECT_EQ(page->get_device_toggle(), nullptr) << "keyboard only: no switch";
    EXPECT_EQ(page->get_row_wrappers()[1]->get_display(), Display::None) << "no menu inputs for a keyboard";
    EXPECT_EQ(text(page->get_editing_label()),
              "Editing: " + recompinput::get_profile_name(recompinput::get_player_keyboard_profile(1)));
    EXPECT_EQ(focused(ctx), page->get_input_rows().front()->get_binding_buttons().front());

    // Recording a key into player 2's keyboard profile.
    click(ctx, page->get_input_rows()[4]->get_binding_buttons()[0]);
    // The click above starts recording on the first binding of the fifth row, and the next key
    // event becomes that binding. The check reads it back from the input mapping, not from the
    // button's text.
    key(SDL_SCANCODE_K);
    update(ctx);
    EXPECT_EQ(recompinput::get_input_binding(recompinput::get_player_keyboard_profile(1),
                                             page->get_input_rows()[4]->get_input(), 0),
              (recompinput::InputField{1, SDL_SCANCODE_K}));

    click(ctx, page->get_go_back_button());
    update(ctx, 2);
    EXPECT_FALSE(page->is_editing_mapping());
    EXPECT_EQ(page->get_go_back_button()->get_display(), Display::None);
    EXPECT_EQ(focused(ctx), card(1)->get_edit_button()) << "the focus returns to the edited card";

    // Both devices: the switch shows, starts on the controller and renames the header.
    VirtualPad& pad = connect();
    // Player 2 still has the keyboard from the start of the test, so adding the controller gives
    // this player both devices.
    recompinput::assign_controller_to_player(1, pad.controller());
    update(ctx);
    click(ctx, card(1)->get_edit_button());
    update(ctx);
    ASSERT_NE(page->get_device_toggle(), nullptr);
    // Unchecked means controller and checked means keyboard. The click below changes the edited
    // profile at once, but the header text is read only after an update.
    EXPECT_FALSE(page->get_device_toggle()->is_checked());
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_player_controller_profile(1));
    send(ctx, page->get_device_toggle(), Event::click(0, 0));
    EXPECT_EQ(page->get_edited_profile(), recompinput::get_player_keyboard_profile(1));
    update(ctx);
    EXPECT_EQ(text(page->get_editing_label()),
              "Editing: " + recompinput::get_profile_name(recompinput::get_player_keyboard_profile(1)));

    // Losing both devices sends the page back to the players view.
    recompinput::set_player_keyboard(1, false);
    // Both devices go before the next update, so the page finds a player with nothing left to
    // edit.
    recompinput::assign_controller_to_player(1, nullptr);
    update(ctx, 2);
    EXPECT_FALSE(page->is_editing_mapping());
    EXPECT_EQ(page->get_player_cards().size(), 4u);
    EXPECT_FALSE(card(1)->get_edit_button()->is_enabled());
}

TEST_F(PlayersTest, AssigningPlayersThroughTheModal) {
    click(ctx, page->get_assign_players_button());
    ASSERT_TRUE(recompinput::is_player_assignment_active()) << "nobody had a device: an assignment starts";
    ASSERT_TRUE(is_context_shown(modal_ctx));
    update(modal_ctx);
    AssignPlayersModal* m = modal();
    ASSERT_EQ(m->get_cards().size(), 4u);
    // All four cards sit in a single row wrapper here, unlike the controls page with its two cards
    // a row.
    EXPECT_EQ(m->get_body()->get_children().size(), 1u);
    EXPECT_EQ(m->get_body()->get_children()[0]->get_id(), "PlayerCardRowWrapper0");
    EXPECT_EQ(m->get_keep_button()->get_display(), Display::None);
    EXPECT_FALSE(m->get_retry_button()->is_enabled());
    EXPECT_FALSE(m->get_confirm_button()->is_enabled());
    // The focus rests on an element that isn't a button. Otherwise the key or button press that
    // joins a player could also trigger Retry or Confirm.
    EXPECT_EQ(focused(modal_ctx), m->get_focus_holder()) << "joining presses activate nothing";
    EXPECT_EQ(m->get_cards()[0]->get_icon_state(), PlayerCard::NextUp);
    ASSERT_NE(m->get_cards()[0]->get_keyboard_pill(), nullptr);
    EXPECT_EQ(m->get_cards()[0]->get_keyboard_pill()->get_id(), "AddMultiplayerPill");
    EXPECT_EQ(m->get_cards()[1]->get_icon_state(), PlayerCard::Waiting);

    // A key joins player 1, a controller button player 2.
    key(SDL_SCANCODE_J);
    VirtualPad& pad = connect();
    press(pad);
    update(modal_ctx);
    EXPECT_EQ(m->get_cards()[0]->get_icon_state(), PlayerCard::KeyboardIcon);
    EXPECT_EQ(m->get_cards()[0]->get_keyboard_pill(), nullptr) << "the pill goes with the wait";
    EXPECT_EQ(m->get_cards()[1]->get_icon_state(), PlayerCard::ControllerIcon);
    EXPECT_EQ(m->get_cards()[2]->get_icon_state(), PlayerCard::NextUp);
    EXPECT_EQ(m->get_cards()[2]->get_keyboard_pill(), nullptr) << "the keyboard has joined already";
    // Two of the four slots are filled, so confirming doesn't need a full set of players.
    EXPECT_TRUE(m->get_confirm_button()->is_enabled());
    EXPECT_TRUE(m->get_retry_button()->is_enabled());

    // Confirming commits the players immediately, but the modal is still on screen. It closes in
    // two steps, checked below: the input mapping asks at its next event, and the modal acts on
    // that in its update.
    click(modal_ctx, m->get_confirm_button());
    EXPECT_FALSE(recompinput::is_player_assignment_active());
    EXPECT_TRUE(recompinput::get_player_uses_keyboard(0));
    EXPECT_EQ(recompinput::get_player_controller(1), pad.controller());
    // The input mapping closes the modal at its next event; the modal carries it out at its update.
    key(SDL_SCANCODE_DOWN);
    EXPECT_EQ(host.closes, 1);
    EXPECT_TRUE(is_context_shown(modal_ctx));
    update(modal_ctx);
    EXPECT_FALSE(is_context_shown(modal_ctx));
    EXPECT_FALSE(m->is_open());
    // The controls page lives in the other context and needs an update of its own before it shows
    // the new assignment.
    update(ctx);
    EXPECT_EQ(text(page->get_device_rows()[0]->get_player_label()), "Player 1");
    EXPECT_EQ(text(page->get_device_rows()[1]->get_player_label()), "Player 2");
}

TEST_F(PlayersTest, KeepingPlayersAndTheBackAction) {
    // One player with a device is already enough here, so opening the modal offers to keep the
    // players instead of starting an assignment.
    recompinput::set_player_keyboard(0, true);
    click(ctx, page->get_assign_players_button());
    EXPECT_FALSE(recompinput::is_player_assignment_active()) << "enough players: no new assignment";
    AssignPlayersModal* m = modal();
    EXPECT_EQ(m->get_keep_button()->get_display(), Display::Flex);
    EXPECT_TRUE(m->get_keep_button()->is_enabled());
    update(modal_ctx);
    EXPECT_EQ(text(m->get_retry_button()->get_label()), "Reassign");
    EXPECT_EQ(m->get_confirm_button()->get_display(), Display::None);
    EXPECT_EQ(focused(modal_ctx), m->get_keep_button());

    // "Reassign" restarts; the back action is ignored while too few have joined.
    click(modal_ctx, m->get_retry_button());
    EXPECT_TRUE(recompinput::is_player_assignment_active());
    update(modal_ctx);
    EXPECT_EQ(text(m->get_retry_button()->get_label()), "Retry");
    // Nobody has joined since the restart, so Back must neither cancel nor confirm the running
    // assignment.
    send(modal_ctx, m, Event::menu_action(MenuAction::Back));
    EXPECT_TRUE(recompinput::is_player_assignment_active());
    recompinput::cancel_player_assignment(); // Escape: the footer keeps its state until refreshed
    modal_ctx.open();
    // Brings "Keep players" back by hand, inside an open context, before Back is sent. The focus
    // then goes to the other button so that the first Back has somewhere to move from.
    m->update_buttons();
    m->get_retry_button()->focus();
    modal_ctx.close();

    // Back off "Keep players" only moves there; a second back keeps the players.
    send(modal_ctx, m, Event::menu_action(MenuAction::Back));
    EXPECT_EQ(focused(modal_ctx), m->get_keep_button());
    send(modal_ctx, m, Event::menu_action(MenuAction::Back));
    // The close request comes from another thread, while the modal is hidden by the update on the
    // test's own thread. Joining at once makes it safe to read the plain int counter on the next
    // line.
    std::thread([this] { key(SDL_SCANCODE_DOWN); }).join(); // the event thread closes
    EXPECT_EQ(host.closes, 1);
    update(modal_ctx);
    EXPECT_FALSE(is_context_shown(modal_ctx));
    // Player 1's keyboard was set before the modal opened. It survives both the restarted
    // assignment and its cancellation, because nothing was confirmed in between.
    EXPECT_TRUE(recompinput::get_player_uses_keyboard(0)) << "the committed players stay";
}

} // namespace
