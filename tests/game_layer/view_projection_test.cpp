// The aspect helpers and the view-projection builder with its reload and reset companions.
#include <cmath>

#include "game/widescreen/aspect.h"
#include "game/widescreen/view_projection.h"
#include "game_layer_fixture.h"

namespace {

using velto::kAspect16x9;
using velto::kAspect4x3;
using velto_test::GameLayerTest;

using velto_test::kInf;
using velto_test::kNaN;

// Each side is raised to its minimum on its own, so 100x500 with minimums 320x240 becomes 320x500
// and the shape is not kept. A minimum of zero or less still yields 1, so a size can be divided by
// afterwards: 0x-5 with minimums -3 and 0 gives 1x1.
TEST(AspectHelpers, ClampMinResolution) {
    struct Case {
        int w, h, min_w, min_h, want_w, want_h;
    };
    for (const Case c :
         {Case{0, 0, 320, 240, 320, 240}, Case{1600, 900, 320, 240, 1600, 900}, Case{0, 0, 0, 1, 1, 1},
          Case{0, -5, -3, 0, 1, 1}, Case{100, 500, 320, 240, 320, 500}}) {
        int w = c.w;
        int h = c.h;
        velto::clamp_min_resolution(&w, &h, c.min_w, c.min_h);
        EXPECT_EQ(w, c.want_w);
        EXPECT_EQ(h, c.want_h);
    }
}

// Both helpers never go narrower than the aspect passed in when they follow the window: 1000x1000
// with 1.5 stays 1.5, while 2560x1080 gives about 2.37. An aspect that is zero, negative, infinite
// or NaN is replaced by 4:3 first, and a window without a height counts for nothing.
TEST(AspectHelpers, ExpandedAndTargetAspect) {
    struct Case {
        // Selects the helper under test, because the same mode number means different things to
        // the two: mode 1 follows the window in expanded_aspect_ratio but gives a fixed 16:9 in
        // target_aspect_ratio, even for 640x480.
        bool target;
        int mode, w, h;
        float aspect, want;
    };
    const Case cases[] = {
        {false, 1, 1920, 1080, kAspect4x3, kAspect16x9},
        {false, 0, 1920, 1080, kAspect4x3, kAspect4x3},
        {false, 1, 1920, 0, kAspect4x3, kAspect4x3},
        {false, 1, 0, 0, kNaN, kAspect4x3},
        {false, 1, 1024, 1024, 0.0f, kAspect4x3},
        {false, 1, 1024, 1024, -1.0f, kAspect4x3},
        {false, 0, 0, 0, kInf, kAspect4x3},
        {false, 1, 1024, 1024, 1e-40f, 1.0f}, // a subnormal aspect is valid: width / height is larger
        {true, 1, 640, 480, kAspect4x3, kAspect16x9},
        {true, 7, 640, 480, kAspect4x3, kAspect16x9},
        {true, 0, 2560, 1080, 1.5f, 1.5f},
        {true, 2, 2560, 1080, 1.5f, 2560.0f / 1080.0f},
        {true, 2, 1000, 1000, 1.5f, 1.5f},
        {true, 2, 2560, 0, kNaN, kAspect4x3},
    };
    for (const Case& c : cases) {
        const float got = c.target ? velto::target_aspect_ratio(c.mode, c.w, c.h, c.aspect)
                                   : velto::expanded_aspect_ratio(c.mode, c.w, c.h, c.aspect);
        EXPECT_FLOAT_EQ(got, c.want) << c.target << " mode " << c.mode << " " << c.w << "x" << c.h;
    }
}

class ViewProjectionTest : public GameLayerTest {
protected:
    // The argument record holds two cursors, the command list's at +0 and the matrix pool's at +4.
    // The blocks lie 0x1000 apart, so the 32 bytes of commands and 0x140 bytes of pool that a
    // build writes cannot run into a neighbour.
    static constexpr uint32_t kArgs = 0x80200000;
    static constexpr uint32_t kList = 0x80201000;
    static constexpr uint32_t kPool = 0x80202000;
    static constexpr uint32_t kCamera = 0x80203000;
    static constexpr uint32_t kPerspNorm = 0x1234;

    void SetUp() override {
        GameLayerTest::SetUp();
        // Mode and window are set through free functions, not fixture members, and the wide-map
        // test changes both, so they are set again before each test.
        velto_widescreen::set_aspect_mode(1);
        velto_widescreen::set_window_size(1920, 1080);
        g().put_u32(kArgs, kList);
        g().put_u32(kArgs + 4, kPool);
        g().put_u32(0x8012D500, kCamera);
        put_floats(kCamera, {10.0f, 20.0f, 30.0f});
        // Rotation: identity; scale 2.
        for (int i = 0; i < 4; ++i) {
            // A stride of 20 bytes is five floats, which steps along the diagonal of a 4x4 float
            // matrix.
            g().put_f32(kCamera + 0xA4 + 20 * i, 1.0f);
        }
        routines({
            {0x800CB124,
             [this](uint8_t*, GuestCpuContext* ctx) {
                 const uint32_t m = static_cast<uint32_t>(ctx->gpr[5]);
                 for (int i = 0; i < 16; ++i) {
                     g().put_f32(m + 4 * i, projection_[i]);
                 }
                 // The upper half of the result is deliberately non-zero: the command must carry
                 // only the low 16 bits, 0x1234.
                 ctx->gpr[2] = 0xABCD0000 | kPerspNorm;
             }},
            {0x800CA6E8, velto_test::answers_float(2.0f)},
            {0x800E443C, [this](uint8_t*, GuestCpuContext*) { ++scale_calls_; }},
            {0x80018BC4, velto_test::answers(1)},
            {0x80018C28,
             [this](uint8_t*, GuestCpuContext* ctx) { third_ = static_cast<uint32_t>(ctx->gpr[4]); }},
            {0x8002EF3C,
             [this](uint8_t*, GuestCpuContext* ctx) { identity_ = static_cast<uint32_t>(ctx->gpr[4]); }},
        });
    }

    void build(uint32_t a0 = kArgs) {
        set(4, a0);
        velto::build_view_projection(rdram(), &ctx_);
    }
    // A display list command is two 32-bit words, so consecutive commands lie 8 bytes apart.
    std::pair<uint32_t, uint32_t> command(uint32_t at) { return {g().u32(at), g().u32(at + 4)}; }

    // Here m11 / m00 is 2 / 1.5, about 1.33 and not 16:9, so the wide-map fix has no reason to
    // alter the 1.5 that the build test expects.
    float projection_[16] = {1.5f, 0, 0, 0, 0, 2.0f, 0, 0, 0, 0, -1.0f, -1.0f, 0, 0, -2.0f, 0};
    int scale_calls_ = 0;
    uint32_t third_ = 0;
    uint32_t identity_ = 0;
};

TEST_F(ViewProjectionTest, BuildWritesTheMatricesAndCommandsAndMovesBothCursors) {
    // Registers 16 and 31 are the caller's saved register and return address. The sentinels show
    // that the build puts them back, as it must the stack pointer, although it calls other
    // routines on the way.
    ctx_.gpr[16] = 0x1616;
    ctx_.gpr[31] = 0x3131;
    build();
    EXPECT_EQ(g().u32(kArgs), kList + 32);
    // 0x140 is five slots of 0x40 bytes: projection, view, third matrix, identity, and last the
    // short reload list, which starts at +0x100.
    EXPECT_EQ(g().u32(kArgs + 4), kPool + 0x140);
    EXPECT_EQ(command(kList), std::make_pair(0xDB0E0000u, kPerspNorm));
    // Commands carry physical addresses, so the segment bits are masked off: 0x80202000 becomes
    // 0x00202000.
    EXPECT_EQ(command(kList + 8), std::make_pair(0xDA380007u, kPool & 0x1FFFFFFF));
    EXPECT_EQ(command(kList + 16), std::make_pair(0xDA380005u, (kPool + 0x40) & 0x1FFFFFFF));
    EXPECT_EQ(command(kList + 24), std::make_pair(0xDA380003u, (kPool + 0xC0) & 0x1FFFFFFF));
    EXPECT_EQ(command(kPool + 0x100), std::make_pair(0xDA380007u, kPool & 0x1FFFFFFF));
    EXPECT_EQ(command(kPool + 0x110), std::make_pair(0xDF000000u, 0u));
    EXPECT_EQ(g().u32(0x8012D558), kPool + 0x80);
    EXPECT_EQ(third_, kPool + 0x80);
    EXPECT_EQ(identity_, kPool + 0xC0);
    EXPECT_EQ(scale_calls_, 2); // the second call because 0x80018BC4 answered non-zero
    // P[0] = 1.5: integer half 1, fraction 0x8000; V row 0 = R0 / 2 = (0.5, 0, 0, 0).
    EXPECT_EQ(g().u32(kPool) >> 16, 1u);
    // The matrix format keeps all sixteen integer halves in the first 32 bytes and the fractions
    // in the next 32, so an entry's fraction is found 32 bytes after its integer half.
    EXPECT_EQ(g().u32(kPool + 32) >> 16, 0x8000u);
    EXPECT_EQ(g().u32(kPool + 0x40 + 32) >> 16, 0x8000u);
    // V row 3 = R3 - s (p.x R0 + p.y R1 + p.z R2) = (-5, -10, -15, 1): words 6 and 7 hold its halves.
    EXPECT_EQ(g().u32(kPool + 0x40 + 24), 0xFFFBFFF6u);
    EXPECT_EQ(g().u32(kPool + 0x40 + 28), 0xFFF10001u);
    EXPECT_EQ(ctx_.gpr[16], 0x1616u);
    EXPECT_EQ(ctx_.gpr[31], 0x3131u);
    EXPECT_EQ(reg(29), velto_test::kStackTop);

    // The reload calls the list just built; after the reset it loads the (cleared) third matrix.
    g().put_u32(0x80204000, 0x80205000);
    set(4, 0x80204000);
    // The argument in register 4 points at a list cursor, which each call moves on by 8. It is set
    // once and serves all three reloads, so their commands land at 0x80205000, 0x80205008 and
    // 0x80205010.
    velto::emit_projection_reload(rdram(), &ctx_);
    EXPECT_EQ(command(0x80205000), std::make_pair(0xDE000000u, (kPool + 0x100) & 0x1FFFFFFF));
    EXPECT_EQ(g().u32(0x80204000), 0x80205008u);
    velto::reset_projection_reload(rdram(), &ctx_);
    EXPECT_EQ(g().u32(0x8012D558), 0u);
    velto::emit_projection_reload(rdram(), &ctx_);
    EXPECT_EQ(command(0x80205008), std::make_pair(0xDA380007u, 0u));
    // A non-zero word here takes precedence over the cleared matrix word, and the reload calls a
    // fixed list instead.
    g().put_u32(0x8012D508, 1);
    velto::emit_projection_reload(rdram(), &ctx_);
    EXPECT_EQ(command(0x80205010), std::make_pair(0xDE000000u, 0x08000000u));
}

TEST_F(ViewProjectionTest, NothingIsWrittenWithoutArgumentsCameraOrConsoleMemory) {
    struct Case {
        const char* what;
        uint32_t a0, camera, list, pool;
    };
    // Each case breaks one input and keeps the others valid. The pool case starts inside console
    // memory at 0x9FFFFF00, but its 0x140 bytes would pass the end at 0xA0000000, so the whole
    // range has to be checked and not just its start.
    const Case cases[] = {
        {"no argument record", 0, kCamera, kList, kPool},
        {"no camera", kArgs, 0, kList, kPool},
        {"list outside console memory", kArgs, kCamera, 0x7FFFFFF0, kPool},
        {"pool outside console memory", kArgs, kCamera, kList, 0xA0000000 - 0x100},
        {"record outside console memory", 0xC0000000, kCamera, kList, kPool},
    };
    for (const Case& c : cases) {
        g().put_u32(0x8012D500, c.camera);
        g().put_u32(kArgs, c.list);
        g().put_u32(kArgs + 4, c.pool);
        build(c.a0);
        EXPECT_EQ(g().u32(kArgs), c.list) << c.what;
        EXPECT_EQ(g().u32(kArgs + 4), c.pool) << c.what;
        // The good list and pool must stay zero even when only the other one is bad, so the checks
        // have to come before the first write.
        EXPECT_EQ(g().u32(kList), 0u) << c.what;
        EXPECT_EQ(g().u32(kPool), 0u) << c.what;
        EXPECT_EQ(scale_calls_, 0) << c.what;
    }
}

// The factor is the smaller of the built aspect, m11 / m00, and the window's, over 4:3. A
// 1600x1000 window gives 1.6 / 1.3333 = 1.2, while 2560x1080 is held to 1.7778 / 1.3333 = 1.3333.
TEST_F(ViewProjectionTest, WideMapProjectionFix) {
    struct Case {
        const char* what;
        uint16_t mode, map;
        int aspect_mode, w, h;
        float m11_over_m00;
        float want_factor;
    };
    const float c169 = kAspect16x9 / kAspect4x3;
    const Case cases[] = {
        {"wide map, 16:9 window", 3, 395, 1, 1920, 1080, kAspect16x9, c169},
        {"another map", 3, 394, 1, 1920, 1080, kAspect16x9, 1.0f},
        {"attract demo", 5, 395, 1, 1920, 1080, kAspect16x9, 1.0f},
        {"Original", 3, 395, 0, 1920, 1080, kAspect16x9, 1.0f},
        {"built for 1.4", 3, 395, 1, 1920, 1080, 1.4f, 1.0f},
        {"wider window takes the built aspect", 3, 395, 1, 2560, 1080, kAspect16x9, c169},
        {"window between", 3, 395, 1, 1600, 1000, kAspect16x9, 1.6f / kAspect4x3},
    };
    for (const Case& c : cases) {
        g().put_u16(0x80127632, c.mode);
        g().put_u16(0x80127640, c.map);
        velto_widescreen::set_aspect_mode(c.aspect_mode);
        velto_widescreen::set_window_size(c.w, c.h);
        float m[16] = {};
        m[0] = 1.0f;
        m[4] = 2.0f;
        m[5] = c.m11_over_m00;
        m[8] = 3.0f;
        m[12] = 4.0f;
        velto::apply_wide_map_projection_fix(rdram(), m);
        EXPECT_FLOAT_EQ(m[0], c.want_factor) << c.what;
        EXPECT_FLOAT_EQ(m[12], 4.0f * c.want_factor) << c.what;
        EXPECT_FLOAT_EQ(m[5], c.m11_over_m00) << c.what;
    }
    // Mode and map satisfy the fix here, so the unchanged result comes from the matrix itself.
    g().put_u16(0x80127632, 3);
    g().put_u16(0x80127640, 395);
    float tiny[16] = {0.0005f, 0, 0, 0, 0, 0.001f};
    velto::apply_wide_map_projection_fix(rdram(), tiny);
    EXPECT_FLOAT_EQ(tiny[0], 0.0005f);
}

// Two neighbouring entries share a word, the first in its high half. Negative values are split as
// two's complement: -0.5 is 0xFFFF8000 in 16.16, so its integer half is 0xFFFF and its fraction
// 0x8000.
TEST_F(ViewProjectionTest, FixedPointMatrixWords) {
    struct Case {
        float a, b;
        uint32_t integer_word, fraction_word;
    };
    for (const Case c :
         {Case{1.0f, 0.0f, 0x00010000, 0x00000000}, Case{-0.5f, 0.0f, 0xFFFF0000, 0x80000000},
          Case{0.0f, -0.5f, 0x0000FFFF, 0x00008000}, Case{2.25f, -1.0f, 0x0002FFFF, 0x40000000}}) {
        float m[16] = {c.a, c.b};
        ASSERT_TRUE(velto::write_guest_fixed_matrix(rdram(), 0x80206000, m));
        EXPECT_EQ(g().u32(0x80206000), c.integer_word) << c.a << " " << c.b;
        EXPECT_EQ(g().u32(0x80206020), c.fraction_word) << c.a << " " << c.b;
    }
    float m[16] = {};
    // A matrix takes 64 bytes and only 32 are left before 0xA0000000. The second address is in
    // range but not aligned to a word.
    EXPECT_FALSE(velto::write_guest_fixed_matrix(rdram(), 0x9FFFFFE0, m));
    EXPECT_FALSE(velto::write_guest_fixed_matrix(rdram(), 0x80206002, m));
}

} // namespace
