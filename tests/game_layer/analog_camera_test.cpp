// The analog camera: the rotation step against a double-precision reference (expm1 of the 55 ms time
// constant), the stick sample rules, the angle hooks, and the camera update on an eligible player.
#include <cmath>
#include <vector>

#include "game/analog_camera/analog_camera.h"
#include "game/hooks/hook_state.h"
#include "game_layer_fixture.h"

namespace {

using velto_test::GameLayerTest;
using namespace velto_analog_camera;

using velto_test::kNaN;
// The rate the references assume: a speed in degrees per second divided by 30 is the change in one
// frame.
constexpr float kFrame = 1.0f / 30.0f;

// Yaw changes of a full-right stick held from rest, sensitivity 3, no inversion, dt 1/30 (computed in
// Python: A * (v dt + 0.055 a (r - v)), a = -expm1(dt / -0.055)).
constexpr double kFirstFrames[] = {1.0002707212136073, 2.3636609857603244};
constexpr double kTenthFrame = 3.9871706967783687;
// Ten steady frames would make 40 degrees. The start from rest costs about 6.58 of them, close to
// the limit of 120 * 0.055 = 6.6.
constexpr double kTenFrameSum = 33.41539771108315;

TEST(AnalogCameraStep, FullStickApproachesFourDegreesAFrame) {
    const Settings s{true, 3, 0};
    // Enabled, sensitivity 3, no inversion: the settings the reference numbers were worked out
    // for.
    Rates rates;
    double sum = 0.0;
    std::vector<float> yaws;
    for (int i = 0; i < 10; ++i) {
        const auto [yaw, pitch] = step_rotation(rates, {1.0f, 0.0f, true}, kFrame, s);
        yaws.push_back(yaw);
        sum += yaw;
        EXPECT_EQ(pitch, 0.0f);
    }
    // From rest the camera covers 120 * (1/30 - 0.055 * 0.4545), about 1.0003 degrees, where
    // 0.4545 is the share of the full speed reached by the end of the frame.
    EXPECT_NEAR(yaws[0], kFirstFrames[0], 1e-5);
    EXPECT_NEAR(yaws[1], kFirstFrames[1], 1e-5);
    EXPECT_NEAR(yaws[9], kTenthFrame, 1e-5);
    EXPECT_NEAR(sum, kTenFrameSum, 1e-4);
    // Sixty frames are two seconds, many times the 55 ms constant, so both axes are turning
    // steadily before one is let go.
    for (int i = 0; i < 60; ++i) {
        step_rotation(rates, {1.0f, 1.0f}, kFrame, s);
    }
    // The yaw was at a steady rate, so any easing out would show here as a change other than 0.
    EXPECT_EQ(step_rotation(rates, {0.0f, 1.0f}, kFrame, s).first, 0.0f) << "a released axis stops at once";
    for (int i = 0; i < 60; ++i) {
        step_rotation(rates, {0.0f, 1.0f}, kFrame, s);
    }
    // The steady pitch is 80 / 30 degrees a frame, two thirds of the yaw speed at the same
    // sensitivity.
    EXPECT_NEAR(step_rotation(rates, {0.0f, 1.0f}, kFrame, s).second, 2.6666667, 1e-3);
}

TEST(AnalogCameraStep, InversionSpeedAndResets) {
    struct Case {
        const char* what;
        Settings settings;
        Stick stick;
        float dt;
        float yaw_sign, pitch_sign; // 0: no change
        double speed;
    };
    // The invert modes act as two bits: 1 turns the yaw round, 2 the pitch and 3 both. The rows
    // with both signs 0 are those where the step has to stop the camera.
    const Case cases[] = {
        {"InvertX", {true, 3, 1}, {1, 1}, kFrame, -1, 1, 120},
        {"InvertY", {true, 3, 2}, {1, 1}, kFrame, 1, -1, 120},
        {"InvertBoth", {true, 3, 3}, {1, 1}, kFrame, -1, -1, 120},
        {"sensitivity 0", {true, 0, 0}, {1, 0}, kFrame, 1, 0, 80},
        {"sensitivity 10", {true, 10, 0}, {1, 0}, kFrame, 1, 0, 260},
        {"sensitivity above 10", {true, 11, 0}, {1, 0}, kFrame, 1, 0, 260},
        {"frame over 0.1 s", {true, 3, 0}, {1, 0}, 0.11f, 0, 0, 0},
        {"no time", {true, 3, 0}, {1, 0}, 0.0f, 0, 0, 0},
        {"NaN time", {true, 3, 0}, {1, 0}, kNaN, 0, 0, 0},
        {"NaN stick", {true, 3, 0}, {kNaN, 0}, kFrame, 0, 0, 0},
        {"off", {false, 3, 0}, {1, 0}, kFrame, 0, 0, 0},
        {"stick over the unit circle", {true, 3, 0}, {3, 0}, kFrame, 1, 0, 120},
    };
    for (const Case& c : cases) {
        // From rest, so the sign is the target's; the resets start from a moving camera.
        const bool resets = c.yaw_sign == 0 && c.pitch_sign == 0;
        // From rest a zero result would prove nothing, so the reset rows begin at half speed.
        Rates rates = resets ? Rates{0.5f, 0.5f} : Rates{};
        const auto [yaw, pitch] = step_rotation(rates, c.stick, c.dt, c.settings);
        if (c.yaw_sign == 0 && c.pitch_sign == 0) {
            EXPECT_EQ(yaw, 0.0f) << c.what;
            EXPECT_EQ(pitch, 0.0f) << c.what;
            // The stored rate has to be cleared along with the change, or the camera would jump on
            // at its old speed once the input is valid again.
            EXPECT_EQ(rates.x, 0.0f) << c.what;
            continue;
        }
        if (c.yaw_sign != 0) {
            // Multiplying by the expected sign lets one check serve both directions.
            EXPECT_GT(yaw * c.yaw_sign, 0.0f) << c.what;
        }
        if (c.pitch_sign != 0) {
            EXPECT_GT(pitch * c.pitch_sign, 0.0f) << c.what;
        } else {
            EXPECT_EQ(pitch, 0.0f) << c.what;
            EXPECT_EQ(rates.y, 0.0f) << c.what;
        }
    }
    // The speed scales linearly: a steady full stick turns speed / 30 degrees a frame.
    for (const auto& [sensitivity, speed] :
         {std::pair{0, 80.0}, {1, 80.0}, {5, 160.0}, {10, 260.0}, {11, 260.0}}) {
        // The rate is a share of the full speed. Starting at 1.0 with a full stick leaves nothing
        // to approach, so a single step gives the steady value: for sensitivity 5 that is 160 /
        // 30, about 5.33 degrees. Sensitivity 0 counts as 1 and anything above 10 as 10.
        Rates rates{1.0f, 0.0f};
        EXPECT_NEAR(step_rotation(rates, {1, 0}, kFrame, {true, sensitivity, 0}).first, speed / 30.0, 1e-4)
            << sensitivity;
    }
}

// Sets up guest memory so that player 1 passes each condition for the analog camera. A test then
// spoils one condition and expects the game to keep its camera.
class AnalogCameraTest : public GameLayerTest {
protected:
    static constexpr uint32_t kPlayer = 0x80240000;
    static constexpr uint32_t kCamera = 0x80250000;

    void SetUp() override {
        GameLayerTest::SetUp();
        set_sensitivity(3);
        set_invert_mode(0);
        set_enabled(true);
        reset_all();
        const auto obj = [&](uint32_t at, uint32_t value) { g().put_u32(at, value); };
        // This value and the next are those of an ordinary situation; the tests below overwrite
        // the same addresses with an attract demo and an excluded map.
        g().put_u16(0x80127632, 3);
        g().put_u16(0x80132DC2, 100);
        obj(kPlayer + 0x80, 0x80241000);
        obj(kPlayer + 0xA0, 0x80242000);
        obj(kPlayer + 0x184, 2);
        // A chain of pointers that has to end at kCamera: this word leads to 0x80243000, whose
        // second word holds the camera.
        obj(0x80127728 + 8, 0x80243000);
        obj(0x80243000 + 4, kCamera);
        obj(kPlayer + 0x40, 0x80244000);
        obj(0x80244000, 0x80244100);
        obj(kPlayer + 0x48, 0x80245000);
        obj(kPlayer + 0xF0, 0x80246000);
        obj(0x80135490, kPlayer);
        g().put_u8(kCamera + 0x70, 1);
        obj(kCamera + 0x68, 0);
        obj(kCamera + 0x64, 0x80247000);
        g().put_u16(0x80247000 + 0x16, 2);
        // The camera mode is an index into records of 16 bytes. Mode 5 lies at 0x801247A4 + 80 =
        // 0x801247F4; the halfword set next is at offset 8 of that record, and the routine address
        // after it at offset 0.
        obj(kCamera + 0x6C, 5);
        g().put_u16(0x801247AC + 16 * 5, 1);
        obj(0x801247A4 + 16 * 5, 0x80089488);
        routines({
            {0x800918F8, velto_test::answers(0)},
            {0x80091E80, velto_test::answers(1)},
            {0x8009CC68, velto_test::answers(0)},
            {0x800919F4, velto_test::answers(0)},
            {0x800D8FF8, velto_test::answers_float(kFrame)},
            {0x80112C3C, [this](uint8_t*, GuestCpuContext* ctx) { yaw_ = velto_hooks::reg_float(ctx, 5); }},
            {0x80110588,
             [this](uint8_t* rdram, GuestCpuContext* ctx) {
                 GuestCpuContext call = *ctx;
                 call.gpr[5] = velto_hooks::float_bits(yaw_);
                 yaw_hook(rdram, &call);
             }},
        });
    }
    void TearDown() override {
        // The settings are global and outlive the fixture, so the camera must not stay on for the
        // tests that follow.
        set_enabled(false);
        set_invert_mode(1);
        GameLayerTest::TearDown();
    }

    // One frame: the input callback's poll, then the game's camera update.
    void frame(float stick_x, uint16_t buttons = 0) {
        // The flag is the one left by the previous camera update, because the stick is polled
        // before this frame's update. On the first frame it is still false, so that stick doesn't
        // count.
        set_player_stick(0, stick_x, 0.0f, 0.1f, buttons, false, is_active_for_player(0));
        set(4, kCamera);
        wrap_func_80110588(rdram(), &ctx_);
    }

    float yaw_ = 100.0f;
};

TEST_F(AnalogCameraTest, HeldStickTurnsTheYawByTheReferenceSum) {
    frame(0.0f); // the first update finds the player eligible; the stick it polls before counts from then
    ASSERT_TRUE(is_active_for_player(0));
    for (int i = 0; i < 10; ++i) {
        frame(1.0f);
    }
    // Looser than in the step test, since the yaw is a float above 100 that is rounded in each
    // frame.
    EXPECT_NEAR(yaw_, 100.0 + kTenFrameSum, 1e-3);
    // The change is handed over only for the length of the update; left in place, it would be
    // added to later yaw calls of the game too.
    EXPECT_EQ(velto_hooks::hook_state().hand_over.camera, 0u);
}

TEST_F(AnalogCameraTest, CameraStaysTheGamesWhenNotEligibleOrHeldBack) {
    struct Case {
        const char* what;
        uint32_t address;
        uint32_t value;
        int width; // 1, 2 or 4
        uint16_t buttons;
    };
    // Each row writes one value over the eligible set-up. The last writes the 3 that is already
    // there, so only the held button can keep the camera back.
    const Case cases[] = {
        {"excluded map", 0x80132DC2, 198, 2, 0},
        {"scene 27", 0x8012762C, 27, 1, 0},
        {"transition", 0x80127642, 1, 1, 0},
        {"attract demo", 0x80127632, 5, 2, 0},
        {"first-person camera mode", 0x801247A4 + 16 * 5, 0x80089000, 4, 0},
        {"Z held", 0x80127632, 3, 2, 0x2000},
    };
    for (const Case& c : cases) {
        // Puts guest memory right again after the row before. It doesn't reset yaw_, so a row that
        // wrongly turned the camera makes the later rows fail as well.
        SetUp();
        if (c.width == 1) {
            g().put_u8(c.address, static_cast<uint8_t>(c.value));
        } else if (c.width == 2) {
            g().put_u16(c.address, static_cast<uint16_t>(c.value));
        } else {
            g().put_u32(c.address, c.value);
        }
        // The first frame never turns the camera, as it only finds the player eligible, so one
        // frame would pass for any row.
        for (int i = 0; i < 5; ++i) {
            frame(1.0f, c.buttons);
        }
        EXPECT_FLOAT_EQ(yaw_, 100.0f) << c.what;
    }
}

TEST_F(AnalogCameraTest, StickSamplesKeepTheirRules) {
    frame(0.0f);
    struct Case {
        const char* what;
        float x, y, dead_zone;
        uint16_t buttons;
        bool suppressed;
        Stick want;
    };
    // The dead zone is held to 0.95 and the rest stretched to 0..1: 0.96 gives (0.96 - 0.95) /
    // 0.05 = 0.2. A stick at rest still counts as input with value 0, whereas Z or an open menu
    // gives no input at all, which leaves the camera to the game.
    const Case cases[] = {
        {"inside the dead zone", 0.05f, 0.0f, 0.1f, 0, false, {0, 0, true}},
        {"dead zone above 0.95", 0.96f, 0.0f, 1.5f, 0, false, {0.2f, 0, true}},
        {"magnitude 1.3 counts as 1", 1.3f, 0.0f, 0.0f, 0, false, {1, 0, true}},
        {"Z held", 1.0f, 0.0f, 0.0f, 0x2000, false, {0, 0, false}},
        {"menus hold the input", 1.0f, 0.0f, 0.0f, 0, true, {0, 0, false}},
        {"NaN stick", kNaN, 0.0f, 0.0f, 0, false, {0, 0, true}},
    };
    for (const Case& c : cases) {
        set_player_stick(0, c.x, c.y, c.dead_zone, c.buttons, c.suppressed, true);
        const Stick got = player_stick(0);
        EXPECT_NEAR(got.x, c.want.x, 1e-5) << c.what;
        EXPECT_EQ(got.y, c.want.y) << c.what;
        EXPECT_EQ(got.has_input, c.want.has_input) << c.what;
    }
    // Players outside 0..3, negative ones included, are ignored.
    for (const int player : {-1, 4, -100}) {
        set_player_active(player, true);
        set_player_stick(player, 1.0f, 0.0f, 0.0f, 0, false, true);
        EXPECT_FALSE(is_active_for_player(player)) << player;
        EXPECT_FALSE(player_stick(player).has_input) << player;
    }
    // Losing the active flag clears the sample; turning the camera off clears every flag.
    set_player_stick(0, 1.0f, 0.0f, 0.0f, 0, false, true);
    // The sample stored just above was valid, so it is the lost flag that clears it.
    set_player_active(0, false);
    EXPECT_FALSE(player_stick(0).has_input);
    set_player_active(1, true);
    set_enabled(false);
    EXPECT_FALSE(is_active_for_player(1));
}

TEST_F(AnalogCameraTest, AngleHooksWrapYawAndClampPitch) {
    struct Case {
        bool pitch;
        float angle, change, want;
    };
    // Yaw wraps into 0..360: 359 + 4 gives 3, and 10 - 15 gives 355. Pitch stops at 75 either way.
    // A pitch of 350 is first read as -10, so adding 5 gives -5; clamped as it stands, it would
    // jump to 75.
    for (const Case c : {Case{false, 359, 4, 3}, Case{false, 10, -15, 355}, Case{true, 70, 10, 75},
                         Case{true, -70, -10, -75}, Case{true, 350, 5, -5}}) {
        // Holds the camera, the yaw change and the pitch change, in that order. The axis not under
        // test gets 0.
        velto_hooks::hook_state().hand_over = {kCamera, c.pitch ? 0.0f : c.change, c.pitch ? c.change : 0.0f};
        float seen = 0.0f;
        routines({{c.pitch ? 0x80115750u : 0x80112C3Cu,
                   [&](uint8_t*, GuestCpuContext* ctx) { seen = velto_hooks::reg_float(ctx, 5); }}});
        set(4, kCamera);
        set_float(5, c.angle);
        (c.pitch ? pitch_hook : yaw_hook)(rdram(), &ctx_);
        EXPECT_FLOAT_EQ(seen, c.want) << c.angle << " + " << c.change;
        // A 32-bit value is held sign-extended in the 64-bit register: -5.0 has its top bit set,
        // so the upper half is all ones, while for 355 it is 0.
        EXPECT_EQ(ctx_.gpr[5] >> 32, (velto_hooks::float_bits(c.want) & 0x80000000u) ? 0xFFFFFFFFu : 0u);
    }
    // Global state again: a change left here could reach the hooks in a later test.
    velto_hooks::hook_state().hand_over = {};
}

TEST(AnalogCameraMaps, FortyFiveExcludedMaps) {
    int count = 0;
    // Goes through each 16-bit map number, so an extra or a missing map changes the count. The
    // counter is wider than 16 bits because a uint16_t would wrap to 0 and the loop would never
    // end.
    for (uint32_t map = 0; map < 0x10000; ++map) {
        count += is_excluded_map(static_cast<uint16_t>(map)) ? 1 : 0;
    }
    EXPECT_EQ(count, 45);
    EXPECT_TRUE(is_excluded_map(353));
    // The number right after 198, which the camera test above uses as an excluded map.
    EXPECT_FALSE(is_excluded_map(199));
}

} // namespace
