// Keys typed on a real keyboard of a private X display, read by SDL from its window and handed to the
// event pump as the main thread hands them: F17, the key through which a controller's next-tab button
// reaches the menus, must turn a tabbed modal's page. Xvfb's keyboard has no key for F13 to F24, so the
// test gives spare key codes the F16 and F17 symbols before SDL reads the keyboard, then presses them
// through the XTEST extension.
#include "platform/display_connection.h"
#include "support/virtual_display.h"
#include "ui/framework/framework_fixture.h"
#include "ui/framework/x_keyboard.h"
#include "ui/widgets/modal.h"

#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <thread>

namespace {

using namespace recompui;

class WindowKeysTest : public framework_test::FrameworkTest {
protected:
    void SetUp() override {
        if (!display.start("640x480x24"))
            GTEST_SKIP() << "Xvfb is not available";
        const std::string failure = keyboard.open(display.name());
        ASSERT_EQ(failure, "");
        f17 = keyboard.map_spare_key("F17");
        f16 = keyboard.map_spare_key("F16");
        ASSERT_NE(f17, 0u) << "no spare key code for F17";
        ASSERT_NE(f16, 0u) << "no spare key code for F16";

        // SDL reads the key codes' symbols when its video starts, so the mapping comes first.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(platform::init_sdl_subsystems(SDL_INIT_VIDEO), 0) << SDL_GetError();
        video = true;
        window = SDL_CreateWindow("menus", 0, 0, 320, 240, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_TRUE(SDL_GetWindowWMInfo(window, &info)) << SDL_GetError();
        ASSERT_TRUE(keyboard.focus_window(info.info.x11.window)) << "the window was never mapped";
        drain_sdl();

        FrameworkTest::SetUp(); // its dummy video driver choice comes after video started on X11
        started = true;
    }
    void TearDown() override {
        if (started)
            FrameworkTest::TearDown();
        if (window != nullptr)
            SDL_DestroyWindow(window);
        if (video)
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
        keyboard.close();
        display.stop();
    }

    // Reads the window's events for a while, as the main thread does each tick, and hands key events
    // to the pump; returns the key-down events seen.
    std::vector<SDL_KeyboardEvent> drain_sdl(int ms = 0) {
        std::vector<SDL_KeyboardEvent> downs;
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                    if (started)
                        queue_event(e);
                    if (e.type == SDL_KEYDOWN)
                        downs.push_back(e.key);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (std::chrono::steady_clock::now() < until);
        return downs;
    }
    // Presses and releases the key through the X server; returns the key-down events SDL reported.
    std::vector<SDL_KeyboardEvent> press(unsigned code) {
        keyboard.tap(code);
        std::vector<SDL_KeyboardEvent> downs;
        for (int i = 0; i < 40 && downs.empty(); ++i)
            downs = drain_sdl(50);
        const std::vector<SDL_KeyboardEvent> more = drain_sdl(50); // the release
        downs.insert(downs.end(), more.begin(), more.end());
        return downs;
    }

    velto_test::VirtualDisplay display;
    framework_test::XKeyboard keyboard;
    unsigned f17 = 0;
    unsigned f16 = 0;
    bool video = false;
    bool started = false;
    SDL_Window* window = nullptr;
};

TEST_F(WindowKeysTest, F17AndF16FromTheKeyboardTurnTheTabbedModalsPages) {
    TabbedModal* modal = TabbedModal::create();
    modal->get_context().open();
    for (const char* id : {"general", "graphics", "sound"})
        modal->add_tab(id, id, [](ContextId, Element*) {});
    modal->get_context().close();
    modal->open();
    frame_pass();
    ASSERT_EQ(modal->get_current_tab(), 0);

    std::vector<SDL_KeyboardEvent> downs = press(f17);
    ASSERT_EQ(downs.size(), 1u) << "one key press through the window";
    EXPECT_EQ(downs[0].keysym.scancode, SDL_SCANCODE_F17);
    EXPECT_EQ(downs[0].keysym.sym, SDLK_F17);
    frame_pass();
    EXPECT_EQ(modal->get_current_tab(), 1) << "F17 is the next-tab key";
    EXPECT_FALSE(is_mouse_input_active()) << "a key press puts the menus in keyboard mode";

    downs = press(f16);
    ASSERT_EQ(downs.size(), 1u);
    EXPECT_EQ(downs[0].keysym.sym, SDLK_F16);
    frame_pass();
    EXPECT_EQ(modal->get_current_tab(), 0) << "F16, its neighbour, is the previous-tab key";
}

} // namespace
