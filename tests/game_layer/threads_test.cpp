// The input callback, a guest thread running the hooks and the options changing settings, at once:
// what they share (settings words, active flags, stick samples, port assignments, aspect and window)
// is atomic or locked (run it under the thread sanitizer too).
#include <atomic>
#include <thread>

#include "coop_fixture.h"
#include "game/analog_camera/analog_camera.h"
#include "game/object_distance/distant_detail.h"
#include "game/object_distance/object_distance.h"
#include "game/widescreen/aspect.h"
#include "game/widescreen/visibility.h"

namespace {

using velto_test::CoopTest;

TEST_F(CoopTest, InputGuestHooksAndOptionsOnThreeThreads) {
    ASSERT_TRUE(pair());
    routines({{0x80112C3C, [](uint8_t*, GuestCpuContext*) {}},
              {0x800CACEC, velto_test::answers(0)},
              {0x80110588, [](uint8_t*, GuestCpuContext*) {}}});
    g().put_u32(0x80135490 + 0xE4, 0);
    std::atomic<bool> stop{false};
    constexpr int kRounds = 2000;

    std::thread input([&] {
        while (!stop.load()) {
            for (int port = 0; port < 4; ++port) {
                const bool camera = velto_analog_camera::is_active_for_player(port);
                velto_analog_camera::set_player_stick(port, 0.5f, -0.5f, 0.1f, 0, false, camera);
                const std::lock_guard lock(velto_coop::state_mutex());
                velto_coop::controller_for_player(static_cast<uint32_t>(port), false, 0, 0.0f, 0.0f);
            }
        }
    });
    std::thread options([&] {
        for (int i = 0; !stop.load(); ++i) {
            velto_analog_camera::set_enabled(i % 3 != 0);
            velto_analog_camera::set_sensitivity(i % 11);
            velto_analog_camera::set_invert_mode(i);
            velto_object_distance::set_level(static_cast<uint32_t>(i % 4));
            velto_distant_detail::set_enabled(i % 2 == 0);
            velto_widescreen::set_aspect_mode(i % 2);
            velto_widescreen::set_window_size(1920, 1080 - i % 2 * 100);
        }
    });
    // The guest thread: the player frame's updates, the camera gate and the culling hook.
    GuestCpuContext ctx = ctx_;
    for (int i = 0; i < kRounds; ++i) {
        velto_analog_camera::set_player_active(i % 4, i % 2 == 0);
        velto_coop::assign_controller(rdram(), kPlayer1, static_cast<uint32_t>(i % 4));
        ctx.gpr[4] = recomp::sign_extend32(0x80250000);
        wrap_func_80110588(rdram(), &ctx);
        ctx.gpr[5] = recomp::sign_extend32(0x80251000);
        velto_widescreen::object_frustum_hook(rdram(), &ctx);
        (void)velto_analog_camera::player_stick(i % 4);
    }
    stop = true;
    input.join();
    options.join();
    velto_analog_camera::set_enabled(false);
    velto_object_distance::set_level(0);
    velto_distant_detail::set_enabled(false);
    velto_widescreen::set_aspect_mode(1);
    SUCCEED();
}

} // namespace
