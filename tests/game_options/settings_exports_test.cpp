// The settings functions offered to mods, called as translated code calls them: arguments in a register
// record, results in v0, f0 or words of a small console memory.
#include "game/options/settings_exports.h"

#include "options_fixture.h"

#include "input/input_host.h"
#include "support/virtual_controller.h"

#include <SDL2/SDL.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace velto_options;

// Calls the exported functions directly and checks where each one leaves its result. The fixture's
// constructor prepares zeroed registers and memory and registers the options. A test then sets the
// window or option values, puts arguments in a0, a1 or f12, runs the function through call, and
// reads v0, f0 or the two words at these addresses. Registers and memory keep their contents
// between calls, so the tests plant marker values to tell a fresh result from an old one.
constexpr uint32_t kFirst = 0x80001000u; // guest addresses of the two result words
constexpr uint32_t kSecond = 0x80001004u;

class SettingsExports : public velto_test::ProgramOptions {
protected:
    // 0x4000 bytes reach up to guest address 0x80003FFF, so the result words at offsets 0x1000 and
    // 0x1004 lie well inside.
    SettingsExports() : memory(0x4000, 0) {
        std::memset(&ctx, 0, sizeof(ctx));
        // This has to follow the memset, which would wipe out whatever it sets up in the record.
        recomp::reset_fpr_mode(ctx);
        init_port_options();
    }
    // memory[0] stands for guest address 0x80000000, as in console memory.
    void call(GuestFunction* function) { function(memory.data(), &ctx); }
    void set_addresses() {
        // A 32-bit address sits sign-extended in a 64-bit register: 0x80001000 becomes
        // 0xFFFFFFFF80001000.
        ctx.gpr[4] = recomp::sign_extend32(kFirst);
        ctx.gpr[5] = recomp::sign_extend32(kSecond);
    }
    uint32_t word(uint32_t address) {
        return recomp::load_u32(memory.data(), recomp::sign_extend32(address));
    }
    float word_float(uint32_t address) { return std::bit_cast<float>(word(address)); }
    // The upper half is filled with junk, so a function that used all 64 bits instead of the low
    // single would get a wrong number.
    void set_f12(float value) { ctx.fpr[12] = 0xDEADBEEF00000000ull | std::bit_cast<uint32_t>(value); }
    float f0() { return std::bit_cast<float>(static_cast<uint32_t>(ctx.fpr[0])); }
    int64_t v0() { return static_cast<int64_t>(ctx.gpr[2]); }

    std::vector<uint8_t> memory;
    GuestCpuContext ctx;
};

TEST_F(SettingsExports, AreListedUnderTheirImportNames) {
    std::vector<std::string> names;
    for (const SettingsExport& entry : settings_exports()) {
        names.push_back(entry.name);
        EXPECT_NE(entry.function, nullptr);
    }
    // The whole list is compared, so an added, renamed or reordered entry fails as well.
    EXPECT_EQ(names,
              (std::vector<std::string>{"recomp_get_target_framerate", "recomp_get_window_resolution",
                                        "recomp_get_target_aspect_ratio", "recomp_get_cutscene_aspect_ratio",
                                        "recomp_get_bgm_volume", "recomp_get_inverted_axes",
                                        "recomp_get_analog_inverted_axes", "recomp_get_analog_cam_enabled",
                                        "recomp_get_right_analog_inputs"}));
}

TEST_F(SettingsExports, TargetFramerateDividesSixtyAndTreatsZeroAsOne) {
    struct Case {
        uint64_t a0;
        int64_t v0;
    };
    // Only the low 32 bits count, read as signed: 0xFFFFFFFF00000002 acts as 2 and gives 30, and
    // -2 gives -30. 0x80000000 is the lowest int32_t, and 60 divided by it truncates to 0.
    for (Case c : {Case{2, 30}, Case{1, 60}, Case{3, 20}, Case{0, 60}, Case{recomp::sign_extend32(-2), -30},
                   Case{0xFFFFFFFF00000002ull, 30}, Case{recomp::sign_extend32(0x80000000u), 0}}) {
        ctx.gpr[4] = c.a0;
        call(recomp_get_target_framerate);
        EXPECT_EQ(v0(), c.v0) << std::hex << c.a0;
    }
}

TEST_F(SettingsExports, WindowResolutionIsAtLeast320By240) {
    struct Case {
        int32_t width, height;
        uint32_t out_width, out_height;
    };
    // With or without the game layer's aspect helpers: a mod never reads a size below the minimum.
    for (bool helpers : {true, false}) {
        services->aspect_helpers = helpers;
        // Width and height are limited separately: 100 by 900 becomes 320 by 900, and -5 by 200
        // becomes 320 by 240.
        for (Case c : {Case{1920, 1080, 1920, 1080}, Case{0, 0, 320, 240}, Case{100, 900, 320, 900},
                       Case{-5, 200, 320, 240}}) {
            services->window_width = c.width;
            services->window_height = c.height;
            set_addresses();
            call(recomp_get_window_resolution);
            EXPECT_EQ(word(kFirst), c.out_width) << c.width << " helpers " << helpers;
            EXPECT_EQ(word(kSecond), c.out_height) << c.height << " helpers " << helpers;
        }
    }
}

TEST_F(SettingsExports, AddressesOutsideConsoleMemoryAreRefused) {
    // A null pointer, an address below console memory and a misaligned word: nothing is written, nothing
    // crashes, and the good word of the pair is still written.
    for (uint32_t bad : {0u, 0x7FFFFFF0u, kSecond + 1}) {
        // The marker 7 shows that the 720 below was written in this pass and not left by the one
        // before.
        recomp::store_u32(memory.data(), recomp::sign_extend32(kFirst), 7);
        // The bad address takes the width's place and the good one the height's, so the word read
        // back is the window height, 720.
        ctx.gpr[4] = recomp::sign_extend32(bad);
        ctx.gpr[5] = recomp::sign_extend32(kFirst);
        call(recomp_get_window_resolution);
        EXPECT_EQ(word(kFirst), 720u) << std::hex << bad;
    }
}

TEST_F(SettingsExports, TargetAspectRatioExpandsWithTheWindow) {
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        int32_t mode, width, height;
        float argument, expected;
    };
    // Mode 0 returns the argument. Mode 1 returns the window's ratio if that is wider: 1920 by
    // 1080 beats 1.5, while 640 by 960 is about 0.67 and leaves 1.5. An empty window has no ratio,
    // so the argument stands. A zero, negative, infinite or NaN argument becomes 4:3.
    for (Case c : {Case{0, 1920, 1080, 1.5f, 1.5f}, Case{1, 1920, 1080, 1.5f, 1920.0f / 1080.0f},
                   Case{1, 640, 960, 1.5f, 1.5f}, Case{1, 0, 0, 1.25f, 1.25f},
                   Case{0, 1920, 1080, 0.0f, 4.0f / 3.0f}, Case{0, 1920, 1080, -2.0f, 4.0f / 3.0f},
                   Case{0, 1920, 1080, inf, 4.0f / 3.0f}, Case{0, 1920, 1080, std::nanf(""), 4.0f / 3.0f}}) {
        services->aspect_ratio_mode = c.mode;
        services->window_width = c.width;
        services->window_height = c.height;
        set_f12(c.argument);
        ctx.fpr[0] = 0x1234567800000000ull;
        call(recomp_get_target_aspect_ratio);
        EXPECT_EQ(f0(), c.expected) << c.mode << " " << c.argument;
        EXPECT_EQ(ctx.fpr[0] >> 32, 0x12345678u) << "only the low half of f0 is written";
    }
}

TEST_F(SettingsExports, CutsceneAspectRatioFollowsItsOption) {
    // At about 2.37 the window is clearly wider than 16:9, so modes 1 and 2 cannot be mistaken for
    // each other.
    services->window_width = 2560;
    services->window_height = 1080;
    struct Case {
        uint32_t mode;
        float argument, expected;
    };
    // Mode 1 gives 16:9 whatever the argument, mode 0 gives the argument or 4:3 when it is zero,
    // and mode 2 gives the window's ratio.
    for (Case c : {Case{1, 1.5f, 16.0f / 9.0f}, Case{0, 1.5f, 1.5f}, Case{0, 0.0f, 4.0f / 3.0f},
                   Case{2, 1.5f, 2560.0f / 1080.0f}}) {
        graphics().set_option_value(kCutsceneAspectRatioMode, c.mode);
        // A graphics edit is only pending until it is applied, so this comes before the call.
        graphics().apply_option(kCutsceneAspectRatioMode);
        set_f12(c.argument);
        call(recomp_get_cutscene_aspect_ratio);
        EXPECT_EQ(f0(), c.expected) << c.mode;
    }
}

TEST_F(SettingsExports, BgmVolumeIsAWholePercentageAsAFraction) {
    // The volume is cut to a whole number before the division: 99.9 becomes 99 and then 0.99, not
    // 0.999.
    for (auto [stored, expected] : {std::pair{99.9, 0.99f}, std::pair{100.0, 1.0f}, std::pair{0.0, 0.0f}}) {
        sound().set_option_value(kBgmVolume, stored);
        call(recomp_get_bgm_volume);
        EXPECT_EQ(f0(), expected) << stored;
    }
}

TEST_F(SettingsExports, BothInversionFunctionsReportTheCameraBits) {
    struct Case {
        uint32_t mode, horizontal, vertical;
    };
    // Bit 0 of the mode is the horizontal flag and bit 1 the vertical one, so 2 gives 0 and 1.
    for (Case c : {Case{0, 0, 0}, Case{1, 1, 0}, Case{2, 0, 1}, Case{3, 1, 1}}) {
        general().set_option_value(kThirdPersonCameraInvertMode, c.mode);
        for (GuestFunction* function : {recomp_get_inverted_axes, recomp_get_analog_inverted_axes}) {
            set_addresses();
            // Both words start at 7, so a function that skips writing a 0 is noticed.
            recomp::store_u32(memory.data(), recomp::sign_extend32(kFirst), 7);
            recomp::store_u32(memory.data(), recomp::sign_extend32(kSecond), 7);
            call(function);
            EXPECT_EQ(word(kFirst), c.horizontal) << c.mode;
            EXPECT_EQ(word(kSecond), c.vertical) << c.mode;
        }
    }
}

TEST_F(SettingsExports, AnalogCameraIsEnabledWhenItsValueIsZero) {
    for (auto [value, enabled] : {std::pair{0u, 1}, std::pair{1u, 0}}) {
        // 0xFFFF is neither possible answer, so a v0 left untouched fails the check.
        ctx.gpr[2] = 0xFFFF;
        general().set_option_value(kAnalogCamMode, value);
        call(recomp_get_analog_cam_enabled);
        EXPECT_EQ(v0(), enabled) << value;
    }
}

// Player 1's right stick comes from the input mapping: a virtual controller pushed right and a little up.
TEST_F(SettingsExports, RightStickReadsZeroWhileAMenuHasTheInput) {
    // The static makes SDL start once per process. The dummy driver must be chosen before
    // SDL_Init, so that no display is needed, and the hint lets joystick events through without a
    // focused window.
    static const bool sdl = [] {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        return SDL_Init(SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) == 0;
    }();
    ASSERT_TRUE(sdl) << SDL_GetError();
    struct Host : recompinput::InputHost {
        bool is_context_capturing_input() override { return capturing; }
        // With no dead zone the pushes arrive at their plain size, which the exact comparisons
        // below rely on.
        double get_joystick_deadzone() override { return 0.0; }
        bool capturing = false;
    } host;
    recompinput::set_input_host(&host);
    const SDL_VirtualJoystickDesc desc = velto_test::virtual_game_controller(0x1234, 1, "Pad");
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    ASSERT_GE(index, 0) << SDL_GetError();
    SDL_Joystick* pad = SDL_JoystickOpen(index);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 16384);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTY, -8192);
    // The events are handled first so that the new pad is known by the time its input is read.
    recompinput::poll_events();
    recompinput::poll_input();

    set_addresses();
    call(recomp_get_right_analog_inputs);
    // 16384 / 32768 is 0.5 and -8192 / 32768 is -0.25; SDL's sign for up, negative, is kept.
    EXPECT_EQ(word_float(kFirst), 0.5f);
    EXPECT_EQ(word_float(kSecond), -0.25f);

    // The stick stays pushed and nothing is polled again, so the zeros come from the host's answer
    // alone.
    host.capturing = true;
    call(recomp_get_right_analog_inputs);
    EXPECT_EQ(word_float(kFirst), 0.0f);
    EXPECT_EQ(word_float(kSecond), 0.0f);

    // The instance id is read while the pad is still open, because the detach after the close
    // needs it.
    const SDL_JoystickID id = SDL_JoystickInstanceID(pad);
    SDL_JoystickClose(pad);
    velto_test::detach_virtual_controller(id);
    recompinput::poll_events();
    // The host is a local object, so the input layer must let go of it before the test returns.
    recompinput::set_input_host(nullptr);
}

} // namespace
