// Shared pieces of the input tests: a recording host, a fixture that starts every test from a fresh input
// state, and SDL virtual game controllers with a rumble callback.
#pragma once

#include "input/input.h"
#include "input/input_host.h"
#include "support/virtual_controller.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace recompinput::test {

// Stands in for the application behind the input code: tests set the atomics to choose its answers
// and read the counters to see which calls came. Only the two vectors need the mutex.
class FakeHost : public InputHost {
public:
    bool is_context_capturing_input() override { return capturing.load(); }
    bool is_mouse_input_active() override { return mouse_active.load(); }
    void queue_event(const SDL_Event& event) override {
        std::lock_guard lock(mutex);
        queued.push_back(event);
    }
    void open_quit_game_prompt() override { quit_prompts++; }
    void drop_files(const std::vector<std::wstring>& files) override {
        std::lock_guard lock(mutex);
        // Replaces the previous list, so only the latest drop can be checked, whereas queued
        // events accumulate.
        dropped = files;
    }
    void close_assign_players_modal() override { modal_closes++; }
    void refresh_controls_page() override { page_refreshes++; }
    void refresh_mod_menu() override { mod_menu_refreshes++; }
    double get_joystick_deadzone() override { return deadzone.load(); }
    bool has_rumble_strength_option() override { return has_rumble.load(); }
    double get_rumble_strength() override { return rumble_strength.load(); }
    void toggle_window_mode() override { window_toggles++; }
    bool is_keyboard_for_overlay() override { return overlay_takes_keyboard.load(); }
    bool is_game_started() override { return game_started.load(); }
    void request_exit() override { exit_requests++; }

    std::vector<SDL_Event> take_queued() {
        std::lock_guard lock(mutex);
        // Empties the queue as it reads, so a second call returns only events queued since the
        // first.
        return std::exchange(queued, {});
    }

    std::atomic<bool> capturing{false};
    std::atomic<bool> mouse_active{false};
    std::atomic<bool> game_started{false};
    std::atomic<bool> overlay_takes_keyboard{false};
    std::atomic<bool> has_rumble{true};
    std::atomic<double> deadzone{5.0};
    std::atomic<double> rumble_strength{25.0};
    std::atomic<int> quit_prompts{0};
    std::atomic<int> modal_closes{0};
    std::atomic<int> page_refreshes{0};
    std::atomic<int> mod_menu_refreshes{0};
    std::atomic<int> window_toggles{0};
    std::atomic<int> exit_requests{0};
    std::mutex mutex;
    std::vector<SDL_Event> queued;
    std::vector<std::wstring> dropped;
};

// Every test starts from the state before start-up, with a fake host and a private folder.
class InputTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_input_state_for_tests();
        // Installed after the reset, so the fresh state begins with this test's host.
        set_input_host(&host);
        // Process id and test name keep parallel test processes apart: process 4242 running Foo
        // gets velto-input-4242-Foo. Removing the folder first clears what an aborted run with the
        // same id may have left.
        folder = std::filesystem::temp_directory_path() /
                 ("velto-input-" + std::to_string(getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
    }
    void TearDown() override {
        reset_input_state_for_tests();
        // The host is a member of this fixture and dies with it, so the pointer is withdrawn
        // before that.
        set_input_host(nullptr);
        std::filesystem::remove_all(folder);
    }
    // The single-player profiles with their defaults, as at start-up without a controls file.
    void load_defaults() { load_controls(folder / "controls.json"); }

    // GoogleTest builds a new fixture object for each test, so counters start at zero and flags at
    // their defaults.
    FakeHost host;
    std::filesystem::path folder;
};

// An SDL virtual game controller. Button and axis changes take effect at the next event pump.
class VirtualPad {
public:
    // If attaching fails, the joystick stays null and instance_id stays -1; check attached()
    // before driving the pad.
    explicit VirtualPad(uint16_t vendor, uint16_t product, bool rumble = true,
                        const char* name = "Virtual Pad") {
        SDL_VirtualJoystickDesc desc = velto_test::virtual_game_controller(vendor, product, name);
        // SDL hands this address back to on_rumble, so the object must stay where it is while
        // attached. That is one reason copying is deleted; the other is that two copies would
        // close the same handle.
        desc.userdata = this;
        desc.Rumble = rumble ? &VirtualPad::on_rumble : nullptr;
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            // A device index is only a position in SDL's current list and can shift when devices
            // come or go. The instance id stays with the device, and events and detaching use it.
            instance_id = SDL_JoystickGetDeviceInstanceID(index);
            // A handle of our own keeps the virtual device's state updated independent of the mapping.
            joystick = SDL_JoystickOpen(index);
        }
    }
    ~VirtualPad() { detach(); }
    VirtualPad(const VirtualPad&) = delete;
    VirtualPad& operator=(const VirtualPad&) = delete;

    bool attached() const { return joystick != nullptr; }
    void set_button(SDL_GameControllerButton button, bool down) {
        // The controller enum value serves directly as the joystick button index, so the virtual
        // device must number its buttons in that order.
        SDL_JoystickSetVirtualButton(joystick, button, down ? 1 : 0);
    }
    void set_axis(SDL_GameControllerAxis axis, int16_t value) {
        SDL_JoystickSetVirtualAxis(joystick, axis, value);
    }
    // Can be called repeatedly: the null handle makes the destructor do nothing after an explicit
    // detach. instance_id is kept, so a test can still match it afterwards.
    void detach() {
        if (joystick == nullptr) {
            return;
        }
        SDL_JoystickClose(joystick);
        joystick = nullptr;
        velto_test::detach_virtual_controller(instance_id);
    }
    // The controller handle the input mapping opened for this pad, once its hot-plug event was pumped.
    SDL_GameController* controller() const { return get_controller_by_instance_id(instance_id); }
    // Returns a copy taken under the lock, since the callback may append meanwhile.
    std::vector<uint16_t> rumbles() {
        std::lock_guard lock(mutex);
        return high_rumbles;
    }

    SDL_JoystickID instance_id = -1;
    // Any non-zero value makes on_rumble fail with rumble_error.
    std::atomic<int> rumble_result{0};
    std::atomic<int> rumble_calls{0};
    std::string rumble_error = "rumble refused";

private:
    // SDL takes a plain function pointer, hence static with the pad passed as userdata. A request
    // is counted and recorded before the result is checked, so refused ones show up too.
    // SDL_SetError returns -1, whatever non-zero value rumble_result holds.
    static int SDLCALL on_rumble(void* userdata, Uint16 low, Uint16 high) {
        auto* pad = static_cast<VirtualPad*>(userdata);
        pad->rumble_calls++;
        {
            // Both strengths are appended under one lock, so equal indexes in the two vectors
            // belong to the same request.
            std::lock_guard lock(pad->mutex);
            pad->high_rumbles.push_back(high);
            pad->low_rumbles.push_back(low);
        }
        if (pad->rumble_result.load() != 0) {
            return SDL_SetError("%s", pad->rumble_error.c_str());
        }
        return 0;
    }

    SDL_Joystick* joystick = nullptr;
    std::mutex mutex;
    std::vector<uint16_t> high_rumbles;
    std::vector<uint16_t> low_rumbles;
};

// SDL without a display: game controllers and the event queue.
class SdlEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // SDL picks its video driver during SDL_Init, so this must come first.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // Without a focused window SDL would otherwise drop joystick input.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }
};

// Builds a key press only, identified by scancode; keysym.sym is not filled in, so code that reads
// it will not see this key.
inline SDL_Event key_event(SDL_Scancode scancode, uint16_t mod = 0, bool repeat = false) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = mod;
    event.key.repeat = repeat ? 1 : 0;
    return event;
}

// The first argument is an instance id, not a device index. The button is narrowed to eight bits,
// so -1 becomes 255.
inline SDL_Event button_event(SDL_JoystickID which, int button, bool down = true) {
    SDL_Event event{};
    event.type = down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP;
    event.cbutton.which = which;
    event.cbutton.button = static_cast<Uint8>(button);
    event.cbutton.state = down ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

inline SDL_Event axis_event(SDL_JoystickID which, int axis, int16_t value) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERAXISMOTION;
    event.caxis.which = which;
    event.caxis.axis = static_cast<Uint8>(axis);
    event.caxis.value = value;
    return event;
}

} // namespace recompinput::test
