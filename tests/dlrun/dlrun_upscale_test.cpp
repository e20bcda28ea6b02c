// Rectangles above scale 1: the player's "Upscale 2D Mode" decides which rectangles show the scale's
// detail. An upscaled one samples its texture at every scaled pixel; the others are drawn as at the
// console's resolution, their scale-1 picture with every pixel repeated. A filtered texture shows which:
// magnified twice, its three-point blend changes from scaled pixel to scaled pixel only when upscaled.
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "dlrun/dlrun_fixture.h"

// Its own namespace: the runner's test files share one translation unit in unity builds.
namespace RO64::test::upscale {
namespace {

constexpr uint32_t kTexture = 0x20000;
constexpr uint32_t kIntensity = 4; // texel format
constexpr uint32_t kTexWidth = 16;
constexpr uint32_t kTexHeight = 8;
constexpr uint32_t kX = 40, kY = 24; // the rectangle's corner, in native pixels
constexpr uint32_t kBackground = 0x203040FF;

struct UpscaleCase {
    const char* name;
    uint32_t upscale2D; // 0 Original, 1 ScaledOnly, 2 All
    int16_t step;       // texture step per pixel, s5.10 (0x400 one texel per pixel)
    bool upscaled;
    bool dithered = false; // a 16-bit frame and the Bayer dither, whose values follow the pixels drawn
};

// A case prints as its name, not its bytes, in the test lists.
void PrintTo(const UpscaleCase& c, std::ostream* os) {
    *os << c.name;
}

class UpscaledRectangles : public DisplayListRunnerTest, public ::testing::WithParamInterface<UpscaleCase> {
protected:
    // An 8-bit intensity texture, every texel unlike its neighbours, drawn filtered by a one-cycle
    // rectangle stepping `step` per pixel over a cleared 32-bit frame, or dithered over a 16-bit one.
    static Memory scene(int16_t step, bool dithered) {
        Memory m;
        for (uint32_t i = 0; i < kTexWidth * kTexHeight; i++) {
            m.bytes[kTexture + i] = uint8_t(i * 73 + 41);
        }
        const uint32_t pixels = uint32_t(kTexWidth * 0x400 / step);
        const uint32_t rows = uint32_t(kTexHeight * 0x400 / step);
        beginFrame(m, dithered ? 2 : 3);
        m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(dithered ? 0x18C718C7u : kBackground)
          << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
        // Bilinear texture filter, no alpha dither; the combiner passes texel 0.
        m << tg_set_other_mode(2u << 12 | (dithered ? 1u : 3u) << 6 | 3u << 4, 0)
          << tg_set_combine(0xFFFFFF, 0xFFFCF279) << tg_set_texture_image(kIntensity, 1, kTexWidth, kTexture)
          << tg_set_tile(kIntensity, 1, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0)
          << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
          << tg_pipe_sync() << tg_set_tile(kIntensity, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)
          << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
          << tg_tex_rect(kX * 4, kY * 4, (kX + pixels) * 4, (kY + rows) * 4, 0, 0) << tg_f3dex2_rdp_half_1(0)
          << tg_gfx(0xF1000000u, uint32_t(uint16_t(step)) << 16 | uint16_t(step)) << tg_pipe_sync();
        m << tg_full_sync() << tg_f3dex2_end();
        return m;
    }

    // The three-point filter of the texture at texel coordinates (s, t), texel centres at whole
    // coordinates; nothing when a texel it needs lies outside the texture (no wrapping to judge).
    static std::optional<float> filtered(const Memory& m, float s, float t) {
        if (s < 0 || t < 0 || s >= float(kTexWidth - 1) || t >= float(kTexHeight - 1)) {
            return std::nullopt;
        }
        auto at = [&](uint32_t x, uint32_t y) { return float(m.bytes[kTexture + y * kTexWidth + x]); };
        const uint32_t s0 = uint32_t(s), t0 = uint32_t(t);
        const float fs = s - float(s0), ft = t - float(t0);
        const float t00 = at(s0, t0), t10 = at(s0 + 1, t0), t01 = at(s0, t0 + 1), t11 = at(s0 + 1, t0 + 1);
        return fs + ft < 1.0f ? t00 + fs * (t10 - t00) + ft * (t01 - t00)
                              : t11 + (1 - fs) * (t01 - t11) + (1 - ft) * (t10 - t11);
    }

    static uint8_t red(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
        return rgba[(size_t(y) * width + x) * 4];
    }
};

TEST_P(UpscaledRectangles, SampleAtScaledOrNativePixels) {
    const UpscaleCase& c = GetParam();
    const Memory m = scene(c.step, c.dithered);
    RunRequest request;
    request.memory = m.bytes;
    request.displayList = 0x80000000u | kList;
    request.family = GBIF3DEX2;
    request.upscale2D = c.upscale2D;
    const RunResult native = runner->run(request);
    ASSERT_TRUE(native.ok) << native.error;
    const float texelsPerPixel = float(c.step) / 1024.0f;
    for (uint32_t scale : {2u, 4u}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        request.scale = scale;
        const RunResult scaled = runner->run(request);
        ASSERT_TRUE(scaled.ok) << scaled.error;
        ASSERT_EQ(scaled.scaledWidth, kWidth * scale);
        uint32_t checked = 0, wrong = 0, unlikeNative = 0;
        for (uint32_t y = kY * scale; y < scaled.scaledRows; y++) {
            for (uint32_t x = kX * scale; x < scaled.scaledWidth; x++) {
                // The texture position the pixel filters at: its own upper-left corner when upscaled,
                // else that of its native pixel.
                const float nx = c.upscaled ? float(x) / float(scale) : float(x / scale);
                const float ny = c.upscaled ? float(y) / float(scale) : float(y / scale);
                const std::optional<float> expected =
                    filtered(m, (nx - float(kX)) * texelsPerPixel, (ny - float(kY)) * texelsPerPixel);
                if (!expected) {
                    continue;
                }
                checked++;
                const int got = red(scaled.scaledRgba, scaled.scaledWidth, x, y);
                // Dithered to five bits, the colour is the filter's only to within a step.
                const int tolerance = c.dithered ? 15 : 2;
                if (std::abs(got - int(std::floor(*expected + 0.5f))) > tolerance && wrong++ < 6) {
                    ADD_FAILURE() << "scaled pixel " << x << "," << y << ": " << got << " instead of "
                                  << *expected;
                }
                unlikeNative += std::abs(got - red(native.rgba, native.width, x / scale, y / scale)) > 1;
            }
        }
        EXPECT_GT(checked, 0u);
        EXPECT_EQ(wrong, 0u) << checked << " pixels checked";
        // Drawn as at the console's resolution, the rectangle is the scale-1 picture repeated.
        if (!c.upscaled) {
            EXPECT_EQ(unlikeNative, 0u) << "pixels unlike their native pixel";
        } else {
            EXPECT_GT(unlikeNative, checked / 4) << "an upscaled rectangle shows finer detail";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, UpscaledRectangles,
                         ::testing::Values(UpscaleCase{"OriginalKeepsMagnifiedNative", 0, 0x200, false},
                                           UpscaleCase{"OriginalKeepsOneToOneNative", 0, 0x400, false},
                                           UpscaleCase{"ScaledOnlyUpscalesMagnified", 1, 0x200, true},
                                           UpscaleCase{"ScaledOnlyKeepsOneToOneNative", 1, 0x400, false},
                                           UpscaleCase{"AllUpscalesOneToOne", 2, 0x400, true},
                                           UpscaleCase{"AllUpscalesMagnified", 2, 0x200, true},
                                           UpscaleCase{"OriginalDithersNativePixels", 0, 0x200, false, true},
                                           UpscaleCase{"AllDithersScaledPixels", 2, 0x200, true, true}),
                         [](const ::testing::TestParamInfo<UpscaleCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace RO64::test::upscale
