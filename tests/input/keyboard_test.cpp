// The real keyboard: an SDL window on a private X display, keys typed with xdotool and read back through
// the event pump and the keyboard snapshot. No window manager runs, so the window is focused by hand.
#include "input_test_support.h"

#include "platform/display_connection.h"
#include "support/virtual_display.h"

#include <SDL2/SDL_syswm.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace recompinput::test {
namespace {

using G = GameInput;

// Types on a private X server with xdotool and checks what arrives as N64 button bits, as key
// events left for the menus and as window toggles. The display and the window are made once for
// the suite and shared through static members, while SetUp gives each test the focus, an empty
// queue, a zero toggle count and default bindings. A keystroke has to be followed by settle()
// before its effect is read, because the X server delivers it asynchronously.
class KeyboardTest : public InputTest {
protected:
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        // An early return leaves window_id at 0, which the assertion in SetUp reports as a failure
        // of the test.
        if (!display->start()) {
            return;
        }
        // SDL reads this variable when its video subsystem starts, so it has to be set first; the
        // 1 overrides a value already in the environment.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        if (platform::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            return;
        }
        window = SDL_CreateWindow("keys", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
        SDL_SysWMinfo info;
        // SDL_GetWindowWMInfo checks the version the caller filled in, so this must come before
        // the call.
        SDL_VERSION(&info.version);
        if (window != nullptr && SDL_GetWindowWMInfo(window, &info)) {
            // xdotool addresses windows by their X11 id, which is not the id SDL_GetWindowID
            // returns.
            window_id = static_cast<unsigned long>(info.info.x11.window);
        }
    }
    static void TearDownTestSuite() {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
            window = nullptr;
        }
        // SDL quits while the display object still exists, so it can close its X connection in an
        // orderly way.
        SDL_Quit();
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        InputTest::SetUp();
        ASSERT_NE(window_id, 0u) << "no X display or window: " << SDL_GetError();
        ASSERT_TRUE(xdotool("windowfocus --sync " + std::to_string(window_id)));
        // Events caused by the focus change are pumped now, so that the clearing below also
        // removes them.
        settle();
        host.take_queued();
        host.window_toggles = 0;
        load_defaults();
    }
    void TearDown() override {
        // The X server keeps a key pressed from one test to the next, so every key the tests use
        // is released even when an assertion ended the test early.
        xdotool("keyup Return alt space F11 k");
        settle();
        InputTest::TearDown();
    }

    static bool xdotool(const std::string& args) { return std::system(("xdotool " + args).c_str()) == 0; }
    // Lets the X server deliver what was typed and drains it, as the main thread does every tick.
    void settle(int ms = 150) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            poll_events();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A single poll after the last pump, so that buttons() sees what was delivered during the
        // whole wait.
        poll_input();
    }
    uint16_t buttons() {
        uint16_t value = 0;
        float x = 0, y = 0;
        get_n64_input(0, &value, &x, &y, false);
        return value;
    }
    int queued_keys(SDL_Scancode scancode) {
        int count = 0;
        for (const SDL_Event& event : host.take_queued()) {
            count += event.type == SDL_KEYDOWN && event.key.keysym.scancode == scancode ? 1 : 0;
        }
        return count;
    }

    static velto_test::VirtualDisplay* display;
    static SDL_Window* window;
    static unsigned long window_id;
};

velto_test::VirtualDisplay* KeyboardTest::display = nullptr;
SDL_Window* KeyboardTest::window = nullptr;
unsigned long KeyboardTest::window_id = 0;

TEST_F(KeyboardTest, SpaceSetsA) {
    EXPECT_EQ(buttons(), 0);
    ASSERT_TRUE(xdotool("keydown space"));
    settle();
    // 0x8000 is the A bit, and comparing the whole word also shows that no other button is set.
    EXPECT_EQ(buttons(), 0x8000);
    EXPECT_LT(get_time_since_keyboard_input(), INT64_MAX);
    ASSERT_TRUE(xdotool("keyup space"));
    settle();
    EXPECT_EQ(buttons(), 0);
}

TEST_F(KeyboardTest, AltReturnIsNeitherStartNorForMenus) {
    ASSERT_TRUE(xdotool("keydown alt+Return"));
    settle();
    EXPECT_EQ(buttons() & 0x1000, 0) << "Return with Alt held is not START";
    EXPECT_EQ(host.window_toggles, 1);
    EXPECT_EQ(queued_keys(SDL_SCANCODE_RETURN), 0);
    ASSERT_TRUE(xdotool("keyup alt+Return"));
    settle();
    ASSERT_TRUE(xdotool("keydown Return"));
    settle();
    EXPECT_EQ(buttons() & 0x1000, 0x1000);
    EXPECT_EQ(queued_keys(SDL_SCANCODE_RETURN), 1);
    EXPECT_EQ(host.window_toggles, 1);
}

// While the renderer's overlay wants the keyboard, a key held is not played; once it lets go, it is.
TEST_F(KeyboardTest, KeysTheOverlayTakesDoNotReachTheGame) {
    host.overlay_takes_keyboard = true;
    ASSERT_TRUE(xdotool("keydown space"));
    settle();
    EXPECT_EQ(buttons(), 0);
    host.overlay_takes_keyboard = false;
    // No new keydown is sent: space is still held, and that alone must now set A.
    settle();
    EXPECT_EQ(buttons(), 0x8000);
    ASSERT_TRUE(xdotool("keyup space"));
    settle();
}

TEST_F(KeyboardTest, F11TogglesOncePerPress) {
    ASSERT_TRUE(xdotool("keydown F11"));
    settle(900); // long enough for the key to repeat
    ASSERT_TRUE(xdotool("keyup F11"));
    settle();
    EXPECT_EQ(host.window_toggles, 1);
    // Held for 900 ms, the key repeats, yet both counts stay at 1.
    EXPECT_EQ(queued_keys(SDL_SCANCODE_F11), 1);
    ASSERT_TRUE(xdotool("key F11"));
    settle();
    EXPECT_EQ(host.window_toggles, 2);
}

TEST_F(KeyboardTest, KeyboardScanBindsTheTypedKey) {
    start_binding_scan(0, G::A, 1, InputDevice::Keyboard);
    ASSERT_TRUE(xdotool("key k"));
    settle();
    EXPECT_FALSE(is_binding_scan_active());
    EXPECT_EQ(get_input_binding(get_sp_keyboard_profile(), G::A, 1), (InputField{1, SDL_SCANCODE_K}));
    EXPECT_EQ(queued_keys(SDL_SCANCODE_K), 0) << "the scanned key does not reach the menus";
}

} // namespace
} // namespace recompinput::test
