// The widened culling: expansion factor, plane, sphere and box tests, the float switches, and the hooks
// around the game's culling routines.
#include <cmath>
#include <cstdlib>
#include <vector>

#include "game/hooks/hook_state.h"
#include "game/object_distance/object_distance.h"
#include "game/widescreen/aspect.h"
#include "game/widescreen/census.h"
#include "game/widescreen/visibility.h"
#include "game_layer_fixture.h"

namespace {

using velto_test::GameLayerTest;
using namespace velto_widescreen;

using velto_test::kInf;
using velto_test::kNaN;

// The geometry re-draw is off by default; this binary turns it on before the switches are first read.
const bool geometry_switch_set = [] {
    setenv("VELTO_TEST_WS_GEO_SPHERE_ASPECT", "1", 1);
    return true;
}();

// Looking down -z from the origin, side planes at 45 degrees, top and bottom at 60 degrees.
CameraPlanes frustum() {
    const float s = std::sqrt(0.5f);
    CameraPlanes p{};
    p.forward[2] = -1.0f;
    p.planes[0] = {{-s, 0.0f, s}, 0.0f};
    p.planes[1] = {{s, 0.0f, s}, 0.0f};
    p.planes[2] = {{0.0f, 0.8660254f, 0.5f}, 0.0f};
    p.planes[3] = {{0.0f, -0.8660254f, 0.5f}, 0.0f};
    return p;
}

TEST(WidenedTests, SphereInPlanes) {
    struct Case {
        const char* what;
        float x, y, z, r, k;
        int want;
    };
    const Case cases[] = {
        {"on the axis", 0, 0, -10, 0, 1, 1},
        {"beyond a side plane", 12, 0, -10, 0, 1, 0},
        {"beyond a side plane, widened", 12, 0, -10, 0, 1.5333f, 1},
        {"beyond the widened plane too", 16, 0, -10, 0, 1.5333f, 0},
        {"centre just out, radius reaches in", 10.5f, 0, -10, 0.5f, 1, 1},
        {"beyond plane C by its radius", 0, 30, -10, 1, 3, 0},
        {"negative radius", 0, 0, -10, -1, 1, -1},
        {"infinite radius", 0, 0, -10, kInf, 1, -1},
        {"NaN radius", 0, 0, -10, kNaN, 1, -1},
    };
    for (const Case& c : cases) {
        const float centre[3] = {c.x, c.y, c.z};
        EXPECT_EQ(sphere_in_planes(frustum(), centre, c.r, c.k), c.want) << c.what;
    }
    CameraPlanes flat = frustum();
    flat.forward[2] = -1e-7f;
    const float centre[3] = {0, 0, -10};
    EXPECT_EQ(sphere_in_planes(flat, centre, 1.0f, 1.0f), -1);
    flat.forward[2] = kInf;
    EXPECT_EQ(sphere_in_planes(flat, centre, 1.0f, 1.0f), -1);
}

TEST(WidenedTests, BoxInPlanes) {
    struct Case {
        const char* what;
        float lo[3], hi[3];
        float k;
        float d; // side planes' distance when not widened
        int want;
    };
    const Case cases[] = {
        {"straddles the axis", {-1, -1, -11}, {1, 1, -9}, 1, 0, 1},
        {"beyond a side plane", {12, -1, -11}, {13, 1, -9}, 1, 0, 0},
        {"beyond it, widened", {12, -1, -11}, {13, 1, -9}, 1.5333f, 0, 1},
        {"widened planes pass through the eye, d ignored", {12, -1, -11}, {13, 1, -9}, 1.5333f, 100, 1},
        {"native planes use d", {-1, -1, -11}, {1, 1, -9}, 1, 100, 0},
        {"corner touches the side plane", {10, -1, -11}, {11, 1, -10}, 1, 0, 1},
        {"above plane C", {-1, 30, -11}, {1, 31, -9}, 2, 0, 0},
    };
    for (const Case& c : cases) {
        CameraPlanes p = frustum();
        p.planes[0].d = p.planes[1].d = c.d;
        EXPECT_EQ(box_in_planes(p, c.lo, c.hi, c.k), c.want) << c.what;
    }
    CameraPlanes flat = frustum();
    flat.forward[2] = 0.0f;
    const float lo[3] = {-1, -1, -11};
    const float hi[3] = {1, 1, -9};
    EXPECT_EQ(box_in_planes(flat, lo, hi, 1.0f), -1);
}

TEST(WidenedTests, FloatSwitches) {
    struct Case {
        const char* value; // null: unset
        float want;
    };
    for (const Case c : {Case{nullptr, 1.15f}, Case{"", 1.15f}, Case{"3", 2.0f}, Case{"0.5", 1.0f},
                         Case{"abc", 1.0f}, Case{"inf", 1.15f}, Case{"nan", 1.15f}, Case{"1.4", 1.4f}}) {
        if (c.value != nullptr) {
            setenv("VELTO_TEST_WS_DRAW_MARGIN", c.value, 1);
        } else {
            unsetenv("VELTO_TEST_WS_DRAW_MARGIN");
        }
        EXPECT_FLOAT_EQ(env_float_clamped("VELTO_TEST_WS_DRAW_MARGIN", 1.15f), c.want)
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("VELTO_TEST_WS_DRAW_MARGIN");
    struct Flag {
        const char* name;
        const char* value;
        bool Switches::*field;
        bool want;
    };
    for (const Flag f : {Flag{"VELTO_TEST_MAP_VIS_ASPECT_AWARE", "0", &Switches::map_aware, false},
                         Flag{"VELTO_TEST_MAP_VIS_ASPECT_AWARE", "off", &Switches::map_aware, true},
                         Flag{"VELTO_TEST_WS_NATIVE_PLANES", "0x", &Switches::native_planes, false},
                         Flag{"VELTO_TEST_WS_MODEL_DRAW_ASPECT", "1", &Switches::model_draw, true},
                         Flag{"VELTO_TEST_WS_MODEL_DRAW_ASPECT", "yes", &Switches::model_draw, false}}) {
        setenv(f.name, f.value, 1);
        EXPECT_EQ(read_switches().*f.field, f.want) << f.name << "=" << f.value;
        unsetenv(f.name);
    }
    setenv("VELTO_TEST_WS_MODEL_DRAW_ASPECT", "1", 1);
    setenv("VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE", "0", 1);
    EXPECT_FALSE(read_switches().model_draw);
    unsetenv("VELTO_TEST_WS_MODEL_DRAW_ASPECT");
    unsetenv("VELTO_TEST_OBJECT_FRUSTUM_ASPECT_AWARE");
}

class VisibilityHooksTest : public GameLayerTest {
protected:
    static constexpr uint32_t kCamera = 0x80210000;
    static constexpr uint32_t kPosition = 0x80211000;
    static constexpr float kWide = 1.7777778f / 1.3333334f * 1.15f;

    void SetUp() override {
        GameLayerTest::SetUp();
        ASSERT_TRUE(geometry_switch_set);
        reset_census_for_tests(nullptr);
        velto_widescreen::set_aspect_mode(1);
        velto_widescreen::set_window_size(1920, 1080);
        g().put_u16(0x80127632, 5);
        g().put_u32(0x8012D500, kCamera);
        const CameraPlanes p = frustum();
        put_floats(kCamera, {p.eye[0], p.eye[1], p.eye[2], p.forward[0], p.forward[1], p.forward[2]});
        for (int i = 0; i < 4; ++i) {
            put_floats(kCamera + 0x24 + 16 * i,
                       {p.planes[i].n[0], p.planes[i].n[1], p.planes[i].n[2], p.planes[i].d});
        }
        g().put_f32(kCamera + 0xE8, velto::kAspect4x3);
    }

    // Runs the object test for a point at (x, y, -10), radius r; the game's own test answers `game`.
    uint32_t object_test(float x, float r, uint32_t game, bool in_pass, float y = 0.0f) {
        put_floats(kPosition, {x, y, -10.0f});
        routines(
            {{0x800CACEC, velto_test::answers(game)},
             {0x8011447C, [](uint8_t* rdram, GuestCpuContext* ctx) { object_frustum_hook(rdram, ctx); }}});
        set(4, kCamera);
        set(5, kPosition);
        set_float(6, r);
        if (in_pass) {
            object_pass_hook_8011447C(rdram(), &ctx_);
        } else {
            object_frustum_hook(rdram(), &ctx_);
        }
        return reg(2);
    }
};

TEST_F(VisibilityHooksTest, ExpansionFactorFollowsModeSettingAndWindow) {
    struct Case {
        const char* what;
        uint16_t mode;
        int setting, w, h;
        float want;
    };
    const Case cases[] = {
        {"attract demo, Expand, 16:9", 5, 1, 1920, 1080, kWide},
        {"gameplay widens the planes instead", 3, 1, 1920, 1080, 1.0f},
        {"Original", 5, 0, 1920, 1080, 1.0f},
        {"4:3 window", 5, 1, 1024, 768, 1.0f},
        {"narrower window", 5, 1, 1024, 1024, 1.0f},
        {"no window", 5, 1, 0, 0, 1.0f},
    };
    for (const Case& c : cases) {
        g().put_u16(0x80127632, c.mode);
        velto_widescreen::set_aspect_mode(c.setting);
        velto_widescreen::set_window_size(c.w, c.h);
        EXPECT_FLOAT_EQ(expansion_factor(rdram(), kCamera), c.want) << c.what;
    }
}

TEST_F(VisibilityHooksTest, ObjectRescueOnlyInsideAnObjectPass) {
    EXPECT_EQ(object_test(12.0f, 0.0f, 0, true), 1u);
    EXPECT_EQ(object_test(12.0f, 0.0f, 0, false), 0u);
    EXPECT_EQ(object_test(30.0f, 0.0f, 0, true), 0u);  // beyond the widened plane too
    EXPECT_EQ(object_test(0.0f, -1.0f, 0, true), 0u);  // invalid radius: the game's answer stands
    EXPECT_EQ(object_test(30.0f, 0.0f, 1, false), 1u); // the game's acceptance is never taken back
    EXPECT_EQ(velto_hooks::hook_state().object_pass_depth, 0);
    velto_widescreen::set_aspect_mode(0);
    EXPECT_EQ(object_test(12.0f, 0.0f, 0, true), 0u);
}

TEST_F(VisibilityHooksTest, RadiusScaleWidensTheSphere) {
    // 16.5 is past the widened plane (x = 10 * 1.5333) for a point, inside once radius 1 is scaled by 1.25.
    EXPECT_EQ(object_test(16.5f, 0.0f, 0, true), 0u);
    EXPECT_EQ(object_test(16.5f, 1.0f, 0, true), 1u);
}

TEST_F(VisibilityHooksTest, PassTestAgreesWithThePlaneByPlaneTest) {
    // The pass tests all four planes at once: each refused object is taken in exactly when the sphere,
    // its radius scaled, lies inside every widened plane, whichever plane it crosses.
    struct Case {
        const char* what;
        float x, y, r;
    };
    const Case cases[] = {
        {"inside all four", 0, 0, 0},
        {"past the widened left plane", -16, 0, 0},
        {"past the widened right plane", 16, 0, 0},
        {"above plane C", 0, 18, 0},
        {"just above plane C", 0, 6, 0},
        {"just above plane C, reached by its radius", 0, 6, 1},
        {"below plane D", 0, -18, 0},
        {"just below plane D, reached by its radius", 0, -6, 1},
        {"inside the widened left plane", -12, 0, 0.5f},
        {"in the corner past C and B", 16, 18, 0},
    };
    for (const Case& c : cases) {
        const float centre[3] = {c.x, c.y, -10.0f};
        const uint32_t want = sphere_in_planes(frustum(), centre, c.r * 1.25f, kWide) == 1 ? 1u : 0u;
        EXPECT_EQ(object_test(c.x, c.r, 0, true, c.y), want) << c.what;
    }
    // A plane whose normal is not a number leaves every sphere inside it, as a plane-by-plane test does.
    put_floats(kCamera + 0x24 + 16 * 2, {kNaN, kNaN, kNaN});
    EXPECT_EQ(object_test(0.0f, 0.0f, 0, true, 18.0f), 1u);
}

TEST_F(VisibilityHooksTest, SphereTestsFollowTheRecordAndFactorOfEachCall) {
    // One thread testing one camera call after call (as a pass does), while the record or the factor
    // changes between the calls: each answer is the one for the record and factor of its own call.
    // (12, 0, -10) lies past the native right plane and inside it once turned by more than 1.2.
    struct Step {
        const char* what;
        float eye_x, forward_z, k;
        int want;
    };
    const Step steps[] = {
        {"turned by 1.53", 0.0f, -1.0f, 1.5333f, 1},
        {"same record and factor", 0.0f, -1.0f, 1.5333f, 1},
        {"a smaller factor", 0.0f, -1.0f, 1.1f, 0},
        {"the factor back", 0.0f, -1.0f, 1.5333f, 1},
        {"the eye moved left", -10.0f, -1.0f, 1.5333f, 0},
        {"the eye back", 0.0f, -1.0f, 1.5333f, 1},
        {"no forward vector", 0.0f, 0.0f, 1.5333f, -1},
        {"the forward vector back", 0.0f, -1.0f, 1.5333f, 1},
    };
    for (const Step& step : steps) {
        g().put_f32(kCamera, step.eye_x);
        g().put_f32(kCamera + 0x14, step.forward_z);
        EXPECT_EQ(sphere_visible(rdram(), kCamera, 12.0f, 0.0f, -10.0f, 0.0f, step.k), step.want)
            << step.what;
    }
    // A record the culling rule refuses is no record, whatever was tested before.
    EXPECT_EQ(sphere_visible(rdram(), 0x7FFFFFF0, 12.0f, 0.0f, -10.0f, 0.0f, 1.5333f), -1);
}

TEST_F(VisibilityHooksTest, OnePassTestsEachCameraAgainstItsOwnPlanes) {
    // A second camera, the first with its eye moved 10 left: (12, 0, -10) lies outside its widened right
    // plane. One pass tests the point against the first, the second and the first again.
    constexpr uint32_t kOther = kCamera + 0x200;
    for (uint32_t at = 0; at < 236; at += 4) {
        g().put_u32(kOther + at, g().u32(kCamera + at));
    }
    g().put_f32(kOther, -10.0f);
    put_floats(kPosition, {12.0f, 0.0f, -10.0f});
    std::vector<uint32_t> answers;
    const velto_test::Routine pass = [&](uint8_t* rdram, GuestCpuContext* ctx) {
        for (const uint32_t camera : {kCamera, kOther, kCamera}) {
            ctx->gpr[4] = camera;
            ctx->gpr[5] = kPosition;
            object_frustum_hook(rdram, ctx);
            answers.push_back(static_cast<uint32_t>(ctx->gpr[2]));
        }
    };
    routines({{0x800CACEC, velto_test::answers(0)}, {0x8011447C, pass}});
    set_float(6, 0.0f);
    object_pass_hook_8011447C(rdram(), &ctx_);
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, 0, 1}));
}

TEST_F(VisibilityHooksTest, LaterTestsOfAPassTakeInOnlyRefusedObjectsInsideTheWidenedPlanes) {
    // After the pass's first test has made its planes, the rest of the pass tests against them: whatever
    // the game answers, an object past the widened planes keeps that answer and one inside them is taken.
    struct Case {
        const char* what;
        float x, r;
        uint32_t game, want;
    };
    const Case cases[] = {
        {"the first test, inside", 12, 0, 0, 1},
        {"inside, refused", 12, 0, 0, 1},
        {"inside, accepted", 12, 0, 1, 1},
        {"past the widened plane, refused", 30, 0, 0, 0},
        {"past the widened plane, accepted", 30, 0, 1, 1},
        {"invalid radius, refused", 0, -1, 0, 0},
        {"invalid radius, accepted", 0, -1, 1, 1},
        {"past the widened plane for a point", 16.5f, 0, 0, 0},
        {"reached by its scaled radius", 16.5f, 1, 0, 1},
    };
    uint32_t game = 0;
    std::vector<uint32_t> answers;
    const velto_test::Routine pass = [&](uint8_t* rdram, GuestCpuContext* ctx) {
        for (const Case& c : cases) {
            put_floats(kPosition, {c.x, 0.0f, -10.0f});
            game = c.game;
            ctx->gpr[4] = kCamera;
            ctx->gpr[5] = kPosition;
            ctx->gpr[6] = velto_hooks::float_bits(c.r);
            object_frustum_hook(rdram, ctx);
            answers.push_back(static_cast<uint32_t>(ctx->gpr[2]));
        }
    };
    routines({{0x800CACEC, [&](uint8_t*, GuestCpuContext* ctx) { ctx->gpr[2] = game; }}, {0x8011447C, pass}});
    object_pass_hook_8011447C(rdram(), &ctx_);
    ASSERT_EQ(answers.size(), std::size(cases));
    for (size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i], cases[i].want) << cases[i].what;
    }
}

TEST_F(VisibilityHooksTest, NativePlanesSeeTheWidenedAspectForTheirCallOnly) {
    struct Case {
        const char* what;
        uint16_t mode;
        int setting;
        float seen;
    };
    const Case cases[] = {
        {"gameplay, Expand", 3, 1, velto::kAspect4x3 * kWide},
        {"attract demo keeps native planes", 5, 1, velto::kAspect4x3},
        {"Original", 3, 0, velto::kAspect4x3},
    };
    for (const Case& c : cases) {
        g().put_u16(0x80127632, c.mode);
        velto_widescreen::set_aspect_mode(c.setting);
        float seen = 0.0f;
        routines({{0x800CA218, [&](uint8_t*, GuestCpuContext*) { seen = g().f32(kCamera + 0xE8); }}});
        set(4, kCamera);
        native_planes_hook_800CA218(rdram(), &ctx_);
        EXPECT_FLOAT_EQ(seen, c.seen) << c.what;
        EXPECT_FLOAT_EQ(g().f32(kCamera + 0xE8), velto::kAspect4x3) << c.what;
    }
}

TEST_F(VisibilityHooksTest, MapPiecesRescuedByTheWidenedBox) {
    put_floats(0x80212000, {12.0f, -1.0f, -11.0f, 13.0f, 1.0f, -9.0f});
    for (const uint32_t game : {0u, 1u}) {
        routines({{0x800CAA24, velto_test::answers(game)}});
        set(4, kCamera);
        set(5, 0x80212000);
        set(6, 0x8021200C);
        map_visibility_hook(rdram(), &ctx_);
        EXPECT_EQ(reg(2), 1u) << game;
    }
    // A corner outside console memory: the widened test is invalid and the game's answer stands.
    routines({{0x800CAA24, velto_test::answers(0)}});
    set(5, 0x807FFFFC);
    map_visibility_hook(rdram(), &ctx_);
    EXPECT_EQ(reg(2), 0u);
}

TEST_F(VisibilityHooksTest, GeometryNodeRedrawnWhenTheWidenedSphereAccepts) {
    constexpr uint32_t kNode = 0x80213000;
    put_floats(kPosition, {12.0f, 0.0f, -10.0f});
    g().put_u16(kNode + 0x10, 0x40);
    uint32_t drawn = 0;
    routines({
        {0x800E3E8C, velto_test::answers(0)},
        {0x800DDF14,
         [](uint8_t* rdram, GuestCpuContext* ctx) {
             GuestCpuContext sphere = *ctx;
             sphere.gpr[4] = recomp::sign_extend32(kPosition);
             sphere.gpr[5] = velto_hooks::float_bits(0.0f);
             sphere_test_hook(rdram, &sphere);
         }},
        {0x800DE2A4, [&](uint8_t*, GuestCpuContext* ctx) { drawn = static_cast<uint32_t>(ctx->gpr[5]); }},
    });
    g().put_u32(0x8012C844, 0x44);
    set(4, 0x1234);
    set(5, kNode);
    geometry_sphere_hook_11(rdram(), &ctx_);
    EXPECT_EQ(drawn, kNode + 0x40);
    EXPECT_EQ(g().u32(0x8012C844), 0x44u);
    EXPECT_EQ(reg(5), kNode);

    drawn = 0;
    g().put_u16(kNode + 0x10, 0);
    geometry_sphere_hook_11(rdram(), &ctx_);
    EXPECT_EQ(drawn, 0u);
}

} // namespace
