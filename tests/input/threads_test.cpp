// The input mapping's threads at once: the main thread plugs controllers and pumps events, the game
// thread polls and reads four ports, the VI thread ticks rumble, the menus' thread edits bindings and
// starts scans and assignments. Meant for ThreadSanitizer (label "tsan"); in other builds it still
// checks that nothing deadlocks and that references into the profiles survive their growth.
#include "input_test_support.h"

#include <memory>
#include <thread>

namespace recompinput::test {
namespace {

using G = GameInput;

const auto sdl = ::testing::AddGlobalTestEnvironment(new SdlEnvironment);

class ThreadsTest : public InputTest {};

TEST_F(ThreadsTest, FourThreadsShareTheInputState) {
    load_defaults();
    set_single_player(false);
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};

    std::thread game([&] {
        while (!stop.load()) {
            poll_input();
            for (int port = 0; port < 4; port++) {
                uint16_t buttons = 0;
                float x = 0, y = 0;
                get_n64_input(port, &buttons, &x, &y, port == 1);
                is_game_input_pressed(port, G::DEBUG);
                set_rumble(port, (reads.load() / 7) % 2 == 0);
            }
            reads++;
        }
    });
    std::thread vi([&] {
        while (!stop.load()) {
            update_rumble();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread menus([&] {
        int round = 0;
        while (!stop.load()) {
            const int player = round % 4;
            const int profile = get_player_profile(player, InputDevice::Controller);
            const InputField& binding = get_input_binding(profile, G::A, 0);
            const std::string& name = get_profile_name(profile);
            add_input_profile("extra_" + std::to_string(round), "Extra", InputDevice::Keyboard,
                              round % 2 == 0);
            // The references still point at the profile after the list grew.
            EXPECT_EQ(binding.input_type, get_input_binding(profile, G::A, 0).input_type);
            EXPECT_FALSE(name.empty());
            set_input_binding(profile, G::B, 1, {3, round % 21});
            start_binding_scan(player, G::C_LEFT, round % 2, InputDevice::Controller);
            if (round % 3 == 0) {
                start_player_assignment();
            } else if (round % 3 == 1) {
                confirm_player_assignment();
            }
            for (const ConnectedController& connected : get_connected_controllers()) {
                assign_controller_to_player(player, connected.controller);
                int status = 0;
                test_controller_rumble(connected.controller, 1, &status);
                get_time_since_device_input(connected.instance_id);
            }
            set_player_keyboard(player, round % 5 == 0);
            get_device_profiles();
            round++;
        }
    });

    // Main thread: plug and unplug, press, pump.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    std::vector<std::unique_ptr<VirtualPad>> pads;
    int step = 0;
    while (std::chrono::steady_clock::now() < until) {
        if (step % 40 == 0 && pads.size() < 3) {
            pads.push_back(std::make_unique<VirtualPad>(static_cast<uint16_t>(0x1000 + step % 3), 1));
        } else if (step % 40 == 20 && !pads.empty()) {
            pads.erase(pads.begin());
        }
        for (auto& pad : pads) {
            pad->set_button(SDL_CONTROLLER_BUTTON_A, step % 2 == 0);
            pad->set_axis(SDL_CONTROLLER_AXIS_RIGHTX, static_cast<int16_t>(step % 2 ? 30000 : -30000));
        }
        poll_events();
        step++;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    stop = true;
    game.join();
    vi.join();
    menus.join();
    pads.clear();
    poll_events();
    EXPECT_GT(reads.load(), 10);
    EXPECT_TRUE(get_connected_controllers().empty());
}

} // namespace
} // namespace recompinput::test
