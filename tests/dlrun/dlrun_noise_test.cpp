// Post-blend noise: a rectangle whose colour dither takes noise, drawn with the noise passes and without.
// Off, nothing changes; on, each channel moves by the added step minus the subtracted one, two independent
// steps of 0 to 7 levels, so by -7 to +7 with the triangular spread (8 - |k|) / 64, and never further.
#include "dlrun_fixture.h"

#include <cmath>
#include <map>

namespace RO64::test {
namespace {

constexpr uint32_t kRectLeft = 20, kRectTop = 30, kRectSize = 100;

// A 32-bit frame cleared to black, then a one-cycle rectangle of the primitive colour (mid grey; its lower
// right edge is exclusive in this mode) with the given colour dither (bits 6-7 of the high other-mode word: 2
// is noise, 3 none) and z compare `zLow`.
Memory noiseScene(uint32_t colorDither, uint32_t zLow = 0) {
    Memory m;
    beginFrame(m, 3);
    m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x000000FF)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    // Combiner: (0 - 0) x 0 + primitive, for colour and alpha.
    const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t high =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 | 7u << 3 | 3u;
    m << tg_set_other_mode(colorDither << 6 | 3u << 4, zLow) << tg_set_combine(low, high)
      << tg_set_prim_color(0, 0, 0x808080FF)
      << tg_fill_rect(kRectLeft * 4, kRectTop * 4, (kRectLeft + kRectSize) * 4, (kRectTop + kRectSize) * 4)
      << tg_full_sync() << tg_f3dex2_end();
    return m;
}

class PostBlendNoise : public DisplayListRunnerTest {
protected:
    RunResult draw(const Memory& m, bool noise) {
        RunRequest request;
        request.memory = m.bytes;
        request.displayList = 0x80000000u | kList;
        request.family = GBIF3DEX2;
        request.postBlendNoise = noise;
        RunResult r = runner->run(request);
        EXPECT_TRUE(r.ok) << r.error;
        return r;
    }
    // Channel differences (on minus off) inside the rectangle; outside, the images must agree.
    static std::vector<int> differences(const RunResult& off, const RunResult& on) {
        std::vector<int> inside;
        EXPECT_EQ(off.rgba.size(), on.rgba.size());
        if (off.rgba.size() != on.rgba.size()) {
            return inside;
        }
        for (uint32_t y = 0; y < off.height; ++y) {
            for (uint32_t x = 0; x < off.width; ++x) {
                const bool in =
                    x >= kRectLeft && x < kRectLeft + kRectSize && y >= kRectTop && y < kRectTop + kRectSize;
                for (uint32_t c = 0; c < 4; ++c) {
                    const size_t at = (size_t(y) * off.width + x) * 4 + c;
                    const int d = int(on.rgba[at]) - int(off.rgba[at]);
                    if (in && c < 3) {
                        inside.push_back(d);
                    } else if (d != 0) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << " changed by " << d;
                        return inside;
                    }
                }
            }
        }
        return inside;
    }
};

TEST_F(PostBlendNoise, SpreadsTheRectangleByTheNoiseAndNoFurther) {
    const Memory m = noiseScene(2);
    const RunResult off = draw(m, false);
    const RunResult on = draw(m, true);
    ASSERT_TRUE(off.ok && on.ok);
    const std::vector<int> d = differences(off, on);
    ASSERT_EQ(d.size(), size_t(kRectSize) * kRectSize * 3);
    std::map<int, size_t> counts;
    double sum = 0.0, squares = 0.0;
    for (int v : d) {
        ASSERT_LE(std::abs(v), 7) << "a channel moved further than the noise reaches";
        ++counts[v];
        sum += v;
        squares += double(v) * v;
    }
    const double n = double(d.size());
    const double mean = sum / n, variance = squares / n - mean * mean;
    // Two independent uniform steps of 0..7: mean 0, variance 2 x 63/12 = 10.5. With 30000 samples the
    // mean's standard error is about 0.02 and each count's about 1%.
    EXPECT_NEAR(mean, 0.0, 0.1);
    EXPECT_NEAR(variance, 10.5, 0.6);
    for (int k = -7; k <= 7; ++k) {
        const double expected = n * double(8 - std::abs(k)) / 64.0;
        EXPECT_NEAR(double(counts[k]), expected, 5.0 * std::sqrt(expected) + 1.0) << "difference " << k;
    }
}

TEST_F(PostBlendNoise, LeavesOtherDrawsAlone) {
    // Without noise dither, or with a depth compare, the rectangle gets no noise passes.
    for (const auto& [dither, zLow] : {std::pair{3u, 0u}, std::pair{0u, 0u}, std::pair{2u, 0x10u}}) {
        SCOPED_TRACE("dither " + std::to_string(dither) + ", z bits " + std::to_string(zLow));
        const Memory m = noiseScene(dither, zLow);
        const RunResult off = draw(m, false);
        const RunResult on = draw(m, true);
        ASSERT_TRUE(off.ok && on.ok);
        for (int v : differences(off, on)) {
            ASSERT_EQ(v, 0);
        }
    }
}

} // namespace
} // namespace RO64::test
