// The blender against console memory: squares of a 32-bit frame filled with a memory colour, then blended
// over by one-cycle rectangles with force-blend, so each channel is (P x A + M x B) / (A + B), where P or M
// is the memory colour. The console weighs with the top five bits of A and B, B one step more, and
// truncates: a device whose pixel shader reads the colour target blends so. Elsewhere the GPU's blend mixes
// with eight-bit weights, rounded to nearest with halves up. The weights cover A + B = 255 (B is one minus
// A) and the sums above it that memory coverage and the constant one give (A + 255), from the smallest
// alpha to the largest.
#include "dlrun_fixture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace RO64::test {
namespace {

constexpr uint32_t kSquare = 10, kPitch = 16, kColumns = kWidth / kPitch;

// Blender selectors: P and M 0 pixel, 1 memory, 2 blend colour, 3 fog colour; A 0 pixel alpha, 1 fog
// alpha; B 0 one minus A, 1 memory coverage (full), 2 one.
struct BlendCase {
    uint32_t p, a, m, b;
    uint32_t pixel;  // the primitive colour the combiner hands over, RGBA
    uint32_t memory; // what the square holds before, RGBA
    uint32_t other;  // the blend colour (M = 2) or the fog colour (A = 1 or M = 3)
};

std::vector<BlendCase> blendCases() {
    std::vector<BlendCase> cases = {
        {0, 0, 1, 0, 0xC8641E80, 0x2896F0FF, 0},          {0, 0, 1, 0, 0x10F0A0C3, 0xFA0364FF, 0},
        {0, 0, 1, 1, 0xFFFFFF01, 0x000000FF, 0},          {0, 0, 1, 1, 0x00000001, 0xFFFFFFFF, 0},
        {0, 0, 1, 2, 0xFFFFFFFF, 0x000000FF, 0},          {0, 0, 1, 2, 0x000000FF, 0xFFFFFFFF, 0},
        {1, 0, 2, 2, 0x00000080, 0xC03C90FF, 0x4080F000}, {1, 0, 2, 0, 0x0000003B, 0x70E8A0FF, 0x0FF0807F},
        {1, 1, 0, 1, 0x9020E0FF, 0x38C8F0FF, 0x000000A1}, {0, 1, 1, 2, 0xF8104077, 0x0880C0FF, 0x00000045},
        {3, 0, 1, 1, 0x000000C4, 0x60A0E0FF, 0xE0402000},
    };
    // A sweep of alphas over the sums above 255, with memory as P and as M, and colours apart.
    const uint32_t alphas[] = {1, 2, 3, 17, 64, 85, 127, 128, 129, 170, 200, 240, 253, 254, 255};
    uint32_t seed = 0x9E3779B9u;
    auto next = [&seed] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (uint32_t b : {1u, 2u}) {
        for (uint32_t alpha : alphas) {
            cases.push_back({0, 0, 1, b, (next() & 0xFFFFFF00) | alpha, next() | 0xFF, 0});
            cases.push_back({1, 0, 2, b, alpha, next() | 0xFF, next() & 0xFFFFFF00});
        }
    }
    return cases;
}

uint8_t channel(uint32_t rgba, int c) {
    return uint8_t(rgba >> (24 - 8 * c));
}

int weightA(const BlendCase& k) {
    return k.a == 1 ? channel(k.other, 3) : channel(k.pixel, 3);
}
int weightB(const BlendCase& k) {
    return k.b == 0 ? 255 - weightA(k) : 255;
}

// The square's colour as the blender gives it with five-bit weights (the console's) or eight-bit ones,
// RGBA bytes in read-back order.
uint32_t expectedColour(const BlendCase& k, bool fiveBitWeights) {
    const int a = weightA(k), b = weightB(k);
    const uint32_t inputs[] = {k.pixel, k.memory, k.other, k.other};
    uint8_t bytes[4];
    for (int c = 0; c < 3; c++) {
        const int p = channel(inputs[k.p], c), m = channel(inputs[k.m], c);
        if (fiveBitWeights) {
            const int a5 = a >> 3, b5 = (b >> 3) + 1;
            bytes[c] = uint8_t(std::min((p * a5 + m * b5) / (a5 + b5), 255));
        } else {
            bytes[c] = uint8_t((2 * (p * a + m * b) + a + b) / (2 * (a + b)));
        }
    }
    bytes[3] = channel(k.pixel, 3);
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

Memory blendScene(const std::vector<BlendCase>& cases) {
    Memory m;
    beginFrame(m, 3);
    m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x000000FF)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4);
    // Combiner: (0 - 0) x 0 + primitive, for colour and alpha.
    const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t high =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 | 7u << 3 | 3u;
    for (size_t i = 0; i < cases.size(); i++) {
        const BlendCase& k = cases[i];
        const uint32_t x = uint32_t(i % kColumns) * kPitch + 3, y = uint32_t(i / kColumns) * kPitch + 3;
        m << tg_pipe_sync() << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(k.memory)
          << tg_fill_rect(x * 4, y * 4, (x + kSquare - 1) * 4, (y + kSquare - 1) * 4) << tg_pipe_sync();
        const uint32_t blender = k.p << 30 | k.a << 26 | k.m << 22 | k.b << 18 | 1u << 14;
        m << tg_set_other_mode(3u << 6 | 3u << 4, blender) << tg_set_combine(low, high)
          << tg_set_prim_color(0, 0, k.pixel) << tg_set_blend_color(k.other) << tg_set_fog_color(k.other)
          << tg_fill_rect(x * 4, y * 4, (x + kSquare) * 4, (y + kSquare) * 4);
    }
    m << tg_full_sync() << tg_f3dex2_end();
    return m;
}

TEST_F(DisplayListRunnerTest, BlendsOverMemoryAsTheBlenderDividesByItsWeights) {
    const std::vector<BlendCase> cases = blendCases();
    ASSERT_LE(cases.size(), size_t(kColumns) * (kHeight / kPitch));
    // Where the pixel shader cannot read the target, Vulkan mixes memory in with the driver's blending:
    // lavapipe holds the weight in eight bits and rounds each product apart, so a channel may be a step off
    // even where A + B is 255. OpenGL's fallback blends in the shader from the framebuffer, exactly.
    const bool fiveBit = device->getCapabilities().colorTargetRead;
    const bool exact = fiveBit || backend() != rhi::test::Backend::Vulkan;
    const Reference reference = [&](double x, double y, bool& edge) {
        const double cx = x + 0.5, cy = y + 0.5;
        const int column = int(std::floor(cx / kPitch)), row = int(std::floor(cy / kPitch));
        const double ix = cx - column * double(kPitch) - 3, iy = cy - row * double(kPitch) - 3;
        edge = std::abs(ix) < 0.75 || std::abs(iy) < 0.75 || std::abs(ix - kSquare) < 0.75 ||
               std::abs(iy - kSquare) < 0.75;
        const size_t i = size_t(row) * kColumns + size_t(column);
        const bool inside = ix > 0 && iy > 0 && ix < kSquare && iy < kSquare && i < cases.size();
        return inside ? expectedColour(cases[i], fiveBit) : 0xFF000000u;
    };
    // Where the mix is exact the scaled pictures are held to the blender too, else to the native one.
    const RunResult r = run(blendScene(cases), GBIF3DEX2, 0, true, exact ? reference : Reference{});
    ASSERT_TRUE(r.ok);
    size_t offByOne = 0;
    for (size_t i = 0; i < cases.size(); i++) {
        const BlendCase& k = cases[i];
        SCOPED_TRACE("case " + std::to_string(i));
        const uint32_t x = uint32_t(i % kColumns) * kPitch + 3, y = uint32_t(i / kColumns) * kPitch + 3;
        uint8_t want[4];
        const uint32_t colour = expectedColour(k, fiveBit);
        std::memcpy(want, &colour, 4);
        for (uint32_t py = y; py < y + kSquare; py++) {
            for (uint32_t px = x; px < x + kSquare; px++) {
                const uint8_t* got = &r.rgba[(size_t(py) * r.width + px) * 4];
                for (int c = 0; c < 4; c++) {
                    if (!exact && c < 3 && std::abs(int(got[c]) - int(want[c])) == 1) {
                        offByOne++;
                        continue;
                    }
                    ASSERT_EQ(int(got[c]), int(want[c]))
                        << "channel " << c << " at " << px << "," << py << " (P " << k.p << " A "
                        << weightA(k) << " M " << k.m << " B " << weightB(k) << ")";
                }
            }
        }
    }
    if (offByOne != 0) {
        std::printf("%zu channels a step off the exact mix (the driver blends)\n", offByOne);
    }
}

} // namespace
} // namespace RO64::test
