// The event pump with an injected clock: stick and button key injection with auto-repeat, the input
// mode, the menu-opening keys, the debugger toggle, the launcher on an empty screen, and buttons
// from an SDL virtual joystick of controller type.
#include "ui/core/event_pump.h"
#include "ui/framework/framework_fixture.h"
#include <chrono>
#include <future>
#include <mutex>

namespace {

using namespace recompui;
using framework_test::FrameworkTest;
using framework_test::Recorder;

constexpr int64_t kSecond = 10'000'000;

class PumpTest : public FrameworkTest {
protected:
    void SetUp() override {
        FrameworkTest::SetUp();
        set_ui_clock([this] { return now; });
        ctx = create_context();
        ctx.open();
        target = ctx.create_element<Recorder>(ctx.get_root_element(), event_bit(EventType::Navigate) |
                                                                          event_bit(EventType::MenuAction));
        target->set_height(20, Unit::Px);
        target->enable_focus();
        ctx.close();
        show_context(ctx);
        frame_pass();
        ctx.open();
        target->focus();
        ctx.close();
        target->events.clear();
    }
    static SDL_Event axis(int which_axis, float value) {
        SDL_Event e{};
        e.type = SDL_CONTROLLERAXISMOTION;
        e.caxis.axis = uint8_t(which_axis);
        e.caxis.value = int16_t(value * 32767);
        return e;
    }
    static SDL_Event button(bool down, int b, int32_t which = 0) {
        SDL_Event e{};
        e.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
        e.cbutton.button = uint8_t(b);
        e.cbutton.which = which;
        return e;
    }
    static SDL_Event key(SDL_Scancode sc, SDL_Keycode kc) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.scancode = sc;
        e.key.keysym.sym = kc;
        return e;
    }
    static SDL_Event motion(int x, int y) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        return e;
    }
    int navigates() const { return target->count(EventType::Navigate); }

    int64_t now = 1000 * kSecond;
    ContextId ctx;
    Recorder* target = nullptr;
};

TEST_F(PumpTest, StickRepeatsAfterHalfASecondThenEvery50ms) {
    queue_event(axis(SDL_CONTROLLER_AXIS_LEFTY, 0.8f));
    frame_pass();
    EXPECT_EQ(navigates(), 1) << "one press at once";
    struct Step {
        int64_t advance;
        int expected;
    } steps[] = {
        {kSecond * 49 / 100, 1}, // 0.49 s: not yet
        {kSecond / 100, 2},      // 0.5 s: first repeat
        {kSecond / 100, 2},
        {kSecond * 4 / 100, 3}, // 50 ms later
        {kSecond, 4},           // a long frame still repeats once
    };
    for (const Step& s : steps) {
        now += s.advance;
        frame_pass();
        EXPECT_EQ(navigates(), s.expected) << "after " << s.advance;
    }
    queue_event(axis(SDL_CONTROLLER_AXIS_LEFTY, 0.3f)); // between the thresholds: still held
    now += kSecond;
    frame_pass();
    EXPECT_EQ(navigates(), 5);
    queue_event(axis(SDL_CONTROLLER_AXIS_LEFTY, 0.1f)); // back in the dead zone: released
    now += kSecond;
    frame_pass();
    EXPECT_EQ(navigates(), 5);
}

TEST_F(PumpTest, LatchedAxisInjectsNothing) {
    SDL_Event scan{};
    scan.type = SDL_USEREVENT;
    scan.user.code = 0;
    queue_event(scan);
    queue_event(axis(SDL_CONTROLLER_AXIS_LEFTX, -0.9f));
    frame_pass();
    EXPECT_EQ(navigates(), 0);
}

TEST_F(PumpTest, MouseModeNeedsAHundredPixels) {
    ASSERT_FALSE(ui_state()->mouse_mode);
    queue_event(motion(99, 0));
    frame_pass();
    EXPECT_FALSE(ui_state()->mouse_mode) << "99 px does not count";
    queue_event(motion(100, 0));
    frame_pass();
    EXPECT_TRUE(ui_state()->mouse_mode);
    EXPECT_TRUE(is_mouse_input_active());
}

// The top context's "window" element carries "mouse-active" while the mouse drives the menus, also
// when another context comes on top in that mode.
TEST_F(PumpTest, TheTopWindowIsMarkedWhileTheMouseDrives) {
    auto add_window = [](ContextId c) {
        c.open();
        Element* window = c.create_element<Element>(c.get_root_element(), 0u, "div", false);
        window->set_id("window");
        c.close();
        return window->get_base();
    };
    Rml::Element* first = add_window(ctx);
    frame_pass();
    EXPECT_FALSE(first->HasAttribute("mouse-active"));
    queue_event(motion(100, 0));
    frame_pass();
    EXPECT_TRUE(first->HasAttribute("mouse-active"));

    ContextId second = create_context();
    Rml::Element* top = add_window(second);
    show_context(second);
    frame_pass();
    EXPECT_TRUE(top->HasAttribute("mouse-active")) << "the new top context, in the mode already on";

    queue_event(key(SDL_SCANCODE_A, SDLK_a));
    frame_pass();
    EXPECT_FALSE(top->HasAttribute("mouse-active"));
    hide_context(second);
}

TEST_F(PumpTest, ControllerInputKeepsMotionFromCounting) {
    queue_event(button(true, SDL_CONTROLLER_BUTTON_X));
    frame_pass();
    queue_event(motion(400, 400));
    frame_pass();
    EXPECT_FALSE(ui_state()->mouse_mode);
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    queue_event(click);
    frame_pass();
    EXPECT_TRUE(ui_state()->mouse_mode) << "a click always switches";
}

TEST_F(PumpTest, KeyboardBeatsMouseInOneFrame) {
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.button = SDL_BUTTON_LEFT;
    queue_event(click);
    queue_event(key(SDL_SCANCODE_A, SDLK_a));
    frame_pass();
    EXPECT_FALSE(ui_state()->mouse_mode);
    EXPECT_FALSE(is_mouse_input_active());
}

// A tab whose click builds its page at the next update, as the settings' tabs do: the page takes the
// focus there.
class TabWithAPage : public Element {
public:
    TabWithAPage(ResourceId id, Element* parent)
        : Element(id, parent, event_bit(EventType::Click) | event_bit(EventType::Update), "div", false) {}
    void process_event(const Event& e) override {
        if (e.type == EventType::Click) {
            chosen = true;
            queue_update();
        } else if (e.type == EventType::Update && chosen && page == nullptr) {
            ContextId context = get_current_context();
            page =
                context.create_element<Recorder>(context.get_root_element(), event_bit(EventType::Navigate));
            page->set_height(20, Unit::Px);
            page->enable_focus();
            page->focus();
        }
    }
    bool chosen = false;
    Recorder* page = nullptr;
};

// Keys that come faster than the frames (a loaded machine, a quick player) are each taken against what
// the key before them built: Return chooses the tab, and the Down behind it in the same frame's queue
// reaches the page, not the tab bar it was pressed on.
TEST_F(PumpTest, AKeyQueuedBehindAnotherFindsWhatThatOneBuilt) {
    ctx.open();
    auto* tab = ctx.create_element<TabWithAPage>(ctx.get_root_element());
    tab->set_height(20, Unit::Px);
    tab->enable_focus();
    tab->focus();
    ctx.close();
    frame_pass();
    queue_event(key(SDL_SCANCODE_RETURN, SDLK_RETURN));
    queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    for (int pass = 0; pass < 4; ++pass) {
        frame_pass();
    }
    ASSERT_NE(tab->page, nullptr) << "Return did not reach the tab";
    EXPECT_EQ(tab->page->count(EventType::Navigate), 2);
    EXPECT_EQ(navigates(), 0) << "a key went to the element focused before the page was built";
}

// Every key press acts in the pass that reads it, however many came since the last frame: a burst of
// thirty Downs moves the focus down a column of forty rows as far as thirty Downs a frame apart do.
TEST_F(PumpTest, ABurstOfKeysActsInOnePassAsFarAsKeysAFrameApart) {
    ctx.open();
    std::vector<Element*> rows;
    for (int i = 0; i < 40; ++i) {
        Element* row = ctx.create_element<Element>(ctx.get_root_element(), 0u, "div", false);
        row->set_height(10, Unit::Px);
        row->enable_focus();
        rows.push_back(row);
    }
    ctx.close();
    const auto focused_row = [&] {
        ctx.open();
        const auto row = std::find(rows.begin(), rows.end(), ctx.get_focused_element()) - rows.begin();
        ctx.close();
        return row;
    };
    const auto start_on_the_first_row = [&] {
        ctx.open();
        rows.front()->focus();
        ctx.close();
        frame_pass();
        ASSERT_EQ(focused_row(), 0);
    };
    start_on_the_first_row();
    for (int i = 0; i < 30; ++i) {
        queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
        frame_pass();
    }
    EXPECT_EQ(focused_row(), 30);
    start_on_the_first_row();
    for (int i = 0; i < 30; ++i) {
        queue_event(key(SDL_SCANCODE_DOWN, SDLK_DOWN));
    }
    frame_pass();
    EXPECT_EQ(focused_row(), 30) << "the burst's keys waited for frames of their own";
}

TEST_F(PumpTest, EscapeOpensTheConfigModalOnlyAfterStart) {
    int opened = 0;
    bool started = false;
    ContextId modal = create_context();
    MenuServices services;
    services.is_game_started = [&] { return started; };
    services.config_modal_context = [&] { return modal; };
    services.open_config_modal = [&] { ++opened; };
    set_menu_services(services);

    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame_pass();
    EXPECT_EQ(opened, 0);
    started = true;
    ctx.set_captures_input(false);
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame_pass();
    EXPECT_EQ(opened, 2) << "two Escapes in one frame, even with no capturing context";
    show_context(modal);
    queue_event(key(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE));
    frame_pass();
    EXPECT_EQ(opened, 2) << "not while the modal is shown";
}

TEST_F(PumpTest, F8TogglesTheDebuggerOnlyInDebugMode) {
    bool debug = false;
    MenuServices services;
    services.debug_mode = [&] { return debug; };
    set_menu_services(services);
    queue_event(key(SDL_SCANCODE_F8, SDLK_F8));
    frame_pass();
    EXPECT_FALSE(is_debugger_visible());
    debug = true;
    queue_event(key(SDL_SCANCODE_F8, SDLK_F8));
    frame_pass();
    EXPECT_TRUE(is_debugger_visible());
    // The overlay lists the shown menus' trees: the recorder element by its tag and id.
    const std::string dump = debug_overlay_text();
    EXPECT_NE(dump.find("div#Element-" + std::to_string(target->get_resource_id().slot_id)),
              std::string::npos)
        << dump;
    queue_event(key(SDL_SCANCODE_F8, SDLK_F8));
    frame_pass();
    EXPECT_FALSE(is_debugger_visible());
    EXPECT_EQ(debug_overlay_text(), "");
}

TEST_F(PumpTest, LauncherShownOnAnEmptyScreenBeforeStart) {
    hide_context(ctx);
    ContextId launcher = create_context();
    int updates = 0;
    MenuServices services;
    services.launcher_context = [&] { return launcher; };
    services.update_launcher_menu = [&] { ++updates; };
    set_menu_services(services);
    frame_pass();
    EXPECT_TRUE(is_context_shown(launcher));
    EXPECT_EQ(updates, 1);
}

TEST_F(PumpTest, NothingDrawnWithoutShownContextsUnlessAsked) {
    hide_context(ctx);
    int before = frame->frames;
    frame_pass();
    EXPECT_EQ(frame->frames, before);
    int asked = 0;
    set_render_predicate([&](bool ending) {
        asked += !ending;
        return true;
    });
    frame_pass();
    EXPECT_EQ(frame->frames, before + 1);
    EXPECT_EQ(asked, 1);
    // The predicate refers to this test's locals; the teardown's last frame must not call it.
    set_render_predicate(nullptr);
}

// A controller profile in which button A is bound to Accept (slot 1) and B to Toggle.
MenuServices bound_services() {
    MenuServices s;
    s.player_profile = [](int player, int kind) { return player == 0 && kind == 0 ? 4 : -1; };
    s.input_binding = [](int profile, MenuAction action, int slot) {
        if (profile != 4 || slot != 1)
            return InputBinding{};
        if (action == MenuAction::Accept)
            return InputBinding{kBindingControllerButton, SDL_CONTROLLER_BUTTON_A};
        if (action == MenuAction::Toggle)
            return InputBinding{kBindingControllerButton, SDL_CONTROLLER_BUTTON_B};
        return InputBinding{};
    };
    return s;
}

TEST_F(PumpTest, VirtualControllerButtonsInjectBoundKeys) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                          SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_GameController* pad = SDL_GameControllerOpen(index);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_Joystick* joystick = SDL_GameControllerGetJoystick(pad);
    set_menu_services(bound_services());

    // Presses go through SDL's own event path, as the input layer would hand them over.
    auto press = [&](int b, bool down) {
        SDL_JoystickSetVirtualButton(joystick, b, down ? 1 : 0);
        SDL_JoystickUpdate();
        SDL_GameControllerUpdate();
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_CONTROLLERBUTTONDOWN || e.type == SDL_CONTROLLERBUTTONUP)
                queue_event(e);
    };
    press(SDL_CONTROLLER_BUTTON_A, true);
    frame_pass();
    ASSERT_EQ(target->count(EventType::MenuAction), 1);
    EXPECT_EQ(std::get<EventMenuAction>(target->events.back().variant).action, MenuAction::Accept);
    press(SDL_CONTROLLER_BUTTON_A, false);
    now += kSecond;
    frame_pass();
    EXPECT_EQ(target->count(EventType::MenuAction), 1) << "released: no repeat";

    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, true);
    frame_pass();
    EXPECT_EQ(navigates(), 1) << "an unbound D-pad button stands for its arrow";
    press(SDL_CONTROLLER_BUTTON_DPAD_DOWN, false);
    frame_pass();
    EXPECT_TRUE(ui_state()->last_input_controller);

    SDL_GameControllerClose(pad);
    SDL_JoystickDetachVirtual(index);
    SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

TEST_F(PumpTest, ButtonsInjectNothingWithoutACapturingContext) {
    set_menu_services(bound_services());
    ctx.set_captures_input(false);
    queue_event(button(true, SDL_CONTROLLER_BUTTON_A));
    frame_pass();
    EXPECT_EQ(target->count(EventType::MenuAction), 0);
    EXPECT_TRUE(ui_state()->last_input_controller) << "still counts as controller input";
}

TEST_F(PumpTest, InputModeIsAnsweredWithAContextOpenWhileTheUiLockIsHeld) {
    // Modal prompts ask for the input mode with a context open (document lock held); the pump holds
    // the UI lock and then waits for the document lock, so the question must not wait for the UI lock.
    std::unique_lock ui(ui_lock());
    auto asked = std::async(std::launch::async, [&] {
        ctx.open();
        bool controller = is_last_input_controller();
        ctx.close();
        return controller;
    });
    bool answered = asked.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ui.unlock();
    EXPECT_TRUE(answered) << "the two locks were taken in opposite orders";
    EXPECT_FALSE(asked.get());
}

} // namespace
