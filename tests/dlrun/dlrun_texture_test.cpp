// Texture-memory loads through the runner: copy-mode rectangles of every texel format reproduce the
// texture (palettes applied) as this file decodes it, and a frame that renders a framebuffer and then
// loads it as a texture (as it is, or its bytes at another pixel size) sees what was rendered.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "dlrun/dlrun_fixture.h"
#include "testgame/gfx_s2dex.h"

namespace RO64::test {
namespace {

constexpr uint32_t kTexture = 0x20000;
constexpr uint32_t kPalette = 0x28000;
constexpr uint32_t kTexWidth = 16; // texels per row
constexpr uint32_t kTexHeight = 8;

enum Fmt : uint32_t { RGBA = 0, YUV = 1, CI = 2, IA = 3, I = 4 };

uint8_t replicate5(uint32_t v) {
    return uint8_t((v << 3) | (v >> 2));
}

std::array<uint8_t, 4> decode5551(uint16_t p) {
    return {replicate5((p >> 11) & 31), replicate5((p >> 6) & 31), replicate5((p >> 1) & 31),
            uint8_t((p & 1) ? 255 : 0)};
}

// The texel (x, y) of a texture stored row after row at `address` in console memory, as RGBA8.
std::array<uint8_t, 4> texel(const std::vector<uint8_t>& m, uint32_t address, uint32_t fmt, uint32_t siz,
                             uint32_t x, uint32_t y) {
    const uint32_t rowBytes = (kTexWidth << siz) / 2;
    const uint32_t at = address + y * rowBytes + ((x << siz) >> 1);
    auto nibble = [&]() { return uint32_t((x & 1) ? m[at] & 15 : m[at] >> 4); };
    switch (siz) {
    case 0: {
        const uint32_t v = nibble();
        if (fmt == CI) {
            return decode5551(half(m, kPalette + 2 * v));
        }
        if (fmt == IA) {
            const uint8_t i = uint8_t(((v >> 1) << 5) | ((v >> 1) << 2) | ((v >> 1) >> 1));
            return {i, i, i, uint8_t((v & 1) ? 255 : 0)};
        }
        const uint8_t i = uint8_t(v * 17);
        return {i, i, i, i};
    }
    case 1: {
        const uint32_t v = m[at];
        if (fmt == CI) {
            return decode5551(half(m, kPalette + 2 * v));
        }
        if (fmt == IA) {
            const uint8_t i = uint8_t((v >> 4) * 17), a = uint8_t((v & 15) * 17);
            return {i, i, i, a};
        }
        return {uint8_t(v), uint8_t(v), uint8_t(v), uint8_t(v)};
    }
    case 2: {
        const uint16_t v = half(m, at);
        if (fmt == IA) {
            return {uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v)};
        }
        return decode5551(v);
    }
    default:
        return {m[at], m[at + 1], m[at + 2], m[at + 3]};
    }
}

// A copy-mode texture rectangle at (x, y), one texel per pixel, of the texture loaded with LOADTILE
// (4-bit textures as bytes of twice the texels), with its palette when it has one.
void copyTexture(Memory& m, uint32_t textureAddress, uint32_t fmt, uint32_t siz, uint32_t x, uint32_t y,
                 bool tlut) {
    const uint32_t loadSiz = siz == 0 ? 1 : siz;
    const uint32_t loadWidth = siz == 0 ? kTexWidth / 2 : kTexWidth;
    const uint32_t rowBytes = (kTexWidth << siz) / 2;
    // 32-bit texels keep half of each row in each half of texture memory: the tile's line counts one half.
    const uint32_t line = siz == 3 ? rowBytes / 16 : rowBytes / 8;
    m << tg_set_other_mode(2u << 20 | (tlut ? 1u << 15 : 0u), 0);
    if (tlut) {
        m << tg_set_texture_image(RGBA, 2, 1, kPalette) << tg_set_tile(0, 0, 0, 256, 7, 0, 0, 0, 0, 0, 0, 0)
          << tg_tile_command(TG_G_LOADTLUT, 7, 0, 0, (siz == 0 ? 15 : 255) << 2, 0) << tg_pipe_sync();
    }
    m << tg_set_texture_image(fmt, loadSiz, loadWidth, textureAddress)
      << tg_set_tile(fmt, loadSiz, line, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (loadWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_pipe_sync() << tg_set_tile(fmt, siz, line, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_tex_rect(x * 4, y * 4, (x + kTexWidth - 1) * 4, (y + kTexHeight - 1) * 4, 0, 0)
      << tg_f3dex2_rdp_half_1(0) << tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u) << tg_pipe_sync();
}

struct FormatCase {
    const char* name;
    uint32_t fmt;
    uint32_t siz;
};

class CopyRectangles : public DisplayListRunnerTest, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(CopyRectangles, ReproduceTheTextureInEveryFormat) {
    const FormatCase& c = GetParam();
    Memory m;
    const uint32_t textureBytes = (kTexWidth * kTexHeight << c.siz) / 2;
    for (uint32_t i = 0; i < textureBytes; i++) {
        m.bytes[kTexture + i] = uint8_t(i * 73 + 41);
    }
    for (uint32_t i = 0; i < 256; i++) {
        m.half(kPalette + 2 * i, uint16_t(i * 0x0F0F + 0x1234) | (i & 1));
    }
    beginFrame(m, 3);
    m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x000000FF)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    copyTexture(m, kTexture, c.fmt, c.siz, 40, 24, c.fmt == CI);
    m << tg_full_sync() << tg_f3dex2_end();
    // Copy mode takes one texel per native pixel: at scale each texel covers its pixel's square.
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool&) {
        const auto nx = int32_t(std::floor(x + 0.5)) - 40, ny = int32_t(std::floor(y + 0.5)) - 24;
        std::array<uint8_t, 4> pixel{0, 0, 0, 255};
        if (nx >= 0 && nx < int32_t(kTexWidth) && ny >= 0 && ny < int32_t(kTexHeight)) {
            pixel = texel(m.bytes, kTexture, c.fmt, c.siz, uint32_t(nx), uint32_t(ny));
        }
        uint32_t value;
        std::memcpy(&value, pixel.data(), 4);
        return value;
    });
    ASSERT_TRUE(r.ok);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kTexHeight; y++) {
        for (uint32_t x = 0; x < kTexWidth; x++) {
            const std::array<uint8_t, 4> expected = texel(m.bytes, kTexture, c.fmt, c.siz, x, y);
            const uint32_t at = kColor + ((24 + y) * kWidth + 40 + x) * 4;
            const std::array<uint8_t, 4> actual{r.memoryAfter[at], r.memoryAfter[at + 1],
                                                r.memoryAfter[at + 2], r.memoryAfter[at + 3]};
            if (actual != expected && wrong++ < 6) {
                ADD_FAILURE() << "texel " << x << "," << y << ": got " << int(actual[0]) << " "
                              << int(actual[1]) << " " << int(actual[2]) << " " << int(actual[3])
                              << ", expected " << int(expected[0]) << " " << int(expected[1]) << " "
                              << int(expected[2]) << " " << int(expected[3]);
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// An 8-bit intensity texture magnified twice by a filtered rectangle: with three-point filtering each
// pixel mixes the three texels of its half of the texel square, without it all four (what the player's
// "Three-Point Filtering" switch chooses). Texel centres sit at whole texel coordinates.
TEST_F(DisplayListRunnerTest, FilteredRectanglesBlendThreeOrFourTexels) {
    constexpr uint32_t kX = 40, kY = 24; // the rectangle's corner, in pixels
    Memory m;
    for (uint32_t i = 0; i < kTexWidth * kTexHeight; i++) {
        m.bytes[kTexture + i] = uint8_t(i * 73 + 41);
    }
    beginFrame(m, 3);
    m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x000000FF)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    // One cycle, bilinear texture filter, no dithering; the combiner passes texel 0.
    m << tg_set_other_mode(2u << 12 | 3u << 6 | 3u << 4, 0) << tg_set_combine(0xFFFFFF, 0xFFFCF279)
      << tg_set_texture_image(I, 1, kTexWidth, kTexture) << tg_set_tile(I, 1, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_pipe_sync() << tg_set_tile(I, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_tex_rect(kX * 4, kY * 4, (kX + 2 * kTexWidth) * 4, (kY + 2 * kTexHeight) * 4, 0, 0)
      << tg_f3dex2_rdp_half_1(0) << tg_gfx(0xF1000000u, 0x200u << 16 | 0x200u) << tg_pipe_sync();
    m << tg_full_sync() << tg_f3dex2_end();

    auto intensity = [&](uint32_t x, uint32_t y) { return float(m.bytes[kTexture + y * kTexWidth + x]); };
    RunRequest request;
    request.memory = m.bytes;
    request.displayList = 0x80000000u | kList;
    request.family = GBIF3DEX2;
    std::vector<uint8_t> drawn[2];
    for (int threePoint = 0; threePoint < 2; threePoint++) {
        SCOPED_TRACE(threePoint ? "three-point" : "linear");
        request.threePointFiltering = threePoint != 0;
        const RunResult r = runner->run(request);
        ASSERT_TRUE(r.ok) << r.error;
        drawn[threePoint] = r.memoryAfter;
        uint32_t wrong = 0;
        // Pixels whose four texels lie inside the texture (no wrapping to judge).
        for (uint32_t y = 0; y + 1 < 2 * kTexHeight - 1; y++) {
            for (uint32_t x = 0; x + 1 < 2 * kTexWidth - 1; x++) {
                // The filter samples at the pixel's upper-left corner.
                const float s = float(x) * 0.5f, t = float(y) * 0.5f;
                const uint32_t s0 = uint32_t(s), t0 = uint32_t(t);
                const float fs = s - float(s0), ft = t - float(t0);
                const float t00 = intensity(s0, t0), t10 = intensity(s0 + 1, t0);
                const float t01 = intensity(s0, t0 + 1), t11 = intensity(s0 + 1, t0 + 1);
                float expected;
                if (!threePoint) {
                    expected = (t00 + fs * (t10 - t00)) * (1 - ft) + (t01 + fs * (t11 - t01)) * ft;
                } else if (fs + ft < 1.0f) {
                    expected = t00 + fs * (t10 - t00) + ft * (t01 - t00);
                } else {
                    expected = t11 + (1 - fs) * (t01 - t11) + (1 - ft) * (t10 - t11);
                }
                const uint32_t at = kColor + ((kY + y) * kWidth + kX + x) * 4;
                const int got = r.memoryAfter[at];
                if (std::abs(got - int(std::floor(expected + 0.5f))) > 2 && wrong++ < 6) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << got << " instead of " << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    EXPECT_NE(drawn[0], drawn[1]);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CopyRectangles,
    ::testing::Values(FormatCase{"rgba16", RGBA, 2}, FormatCase{"rgba32", RGBA, 3}, FormatCase{"ia4", IA, 0},
                      FormatCase{"ia8", IA, 1}, FormatCase{"ia16", IA, 2}, FormatCase{"i4", I, 0},
                      FormatCase{"i8", I, 1}, FormatCase{"ci4", CI, 0}, FormatCase{"ci8", CI, 1}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

// Render to memory, then sample it: a first pair fills a 16 x 8 framebuffer with four colour bars, a
// second pair copies it into the frame as the RGBA16 texture it is, a third reads its bytes as an I8
// texture twice as wide (a 16-bit image seen at 8 bits). Every byte of console memory the frame writes
// is the one expected, whether the loads sample GPU copies of the drawn framebuffer (one submission: a
// copy and a reinterpretation) or memory the first pair was read back into first.
class SamplesWhatTheFrameRenderedBefore : public DisplayListRunnerTest,
                                          public ::testing::WithParamInterface<bool> {
protected:
    static constexpr uint32_t kSource = 0x30000;
    static constexpr uint16_t kBars[4] = {0xF801, 0x07C1, 0x003F, 0xFFFF};

    // A first pair draws the four bars into the 16 x 8 RGBA16 framebuffer at `kSource`.
    static void drawBars(Memory& m) {
        m << tg_set_color_image(RGBA, 2, kTexWidth, kSource)
          << tg_set_scissor(0, 0, 0, kTexWidth * 4, kTexHeight * 4) << tg_set_other_mode(3u << 20, 0);
        for (uint32_t b = 0; b < 4; b++) {
            m << tg_set_fill_color(uint32_t(kBars[b]) << 16 | kBars[b])
              << tg_fill_rect(b * 4 * 4, 0, (b * 4 + 3) * 4, (kTexHeight - 1) * 4) << tg_pipe_sync();
        }
    }
    // The frame's colour image, cleared to one colour.
    static void beginClearedFrame(Memory& m) {
        beginFrame(m, 2);
        m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x00010001)
          << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    }
    // The cleared frame at scale with `region(x, y)` in `width` x `height` pixels at (`left`, `top`).
    template <typename Region>
    static Reference clearedFrameWith(uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                                      Region region) {
        return [=](double x, double y, bool&) {
            const auto nx = uint32_t(std::floor(x + 0.5)), ny = uint32_t(std::floor(y + 0.5));
            const bool inside = nx >= left && nx < left + width && ny >= top && ny < top + height;
            return rgbaOf(inside ? region(nx - left, ny - top) : uint16_t(0x0001));
        };
    }
    // The frame's 16-bit pixels of `width` x `height` at (`left`, `top`) equal `expected(x, y)`.
    template <typename Expected>
    static void expectPixels(const RunResult& r, uint32_t left, uint32_t top, uint32_t width, uint32_t height,
                             Expected expected) {
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t at = kColor + 2 * ((top + y) * kWidth + left + x);
                const uint16_t want = expected(x, y);
                if (half(r.memoryAfter, at) != want && wrong++ < 8) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << half(r.memoryAfter, at)
                                  << " instead of " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
};

TEST_P(SamplesWhatTheFrameRenderedBefore, ByteForByte) {
    const bool copyWithGPU = GetParam();
    Memory m;
    drawBars(m);
    beginClearedFrame(m);
    copyTexture(m, kSource, RGBA, 2, 8, 8, false);
    m << tg_set_color_image(RGBA, 3, kWidth, kDepth) << tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4)
      << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0) << tg_fill_rect(0, 0, 63 * 4, 15 * 4)
      << tg_pipe_sync();
    // The 16-bit source's rows are 32 bytes: 32 texels of 8 bits, loaded as a 32 x 8 tile.
    m << tg_set_other_mode(2u << 20, 0) << tg_set_texture_image(I, 1, 32, kSource)
      << tg_set_tile(I, 1, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, 31 << 2, (kTexHeight - 1) << 2) << tg_pipe_sync()
      << tg_set_tile(I, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 31 << 2, (kTexHeight - 1) << 2)
      << tg_tex_rect(0, 0, 31 * 4, (kTexHeight - 1) * 4, 0, 0) << tg_f3dex2_rdp_half_1(0)
      << tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u) << tg_full_sync() << tg_f3dex2_end();
    const RunResult r = run(m, GBIF3DEX2, 0, copyWithGPU);
    ASSERT_TRUE(r.ok);
    if (copyWithGPU) {
        EXPECT_EQ(r.tilesFromCopies, 2u);
        EXPECT_EQ(r.runs, 1u) << "a load served by a copy needs no read-back first";
    } else {
        EXPECT_EQ(r.tilesFromCopies, 0u);
        EXPECT_GE(r.runs, 2u);
    }
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kTexHeight; y++) {
        for (uint32_t x = 0; x < kTexWidth; x++) {
            const uint16_t bar = kBars[x / 4];
            auto check = [&](uint32_t address, uint32_t expected, uint32_t actual, const char* what) {
                if (actual != expected && wrong++ < 8) {
                    ADD_FAILURE() << what << " " << x << "," << y << " at 0x" << std::hex << address << ": "
                                  << actual << " instead of " << expected;
                }
            };
            const uint32_t source = kSource + 2 * (y * kTexWidth + x);
            check(source, bar, half(r.memoryAfter, source), "rendered");
            const uint32_t copy = kColor + 2 * ((8 + y) * kWidth + 8 + x);
            check(copy, bar, half(r.memoryAfter, copy), "copied");
            for (uint32_t b = 0; b < 2; b++) {
                const uint8_t intensity = uint8_t(bar >> (8 - 8 * b));
                const uint32_t at = kDepth + 4 * (y * kWidth + 2 * x + b);
                const uint32_t pixel = uint32_t(r.memoryAfter[at]) << 24 | r.memoryAfter[at + 1] << 16 |
                                       r.memoryAfter[at + 2] << 8 | r.memoryAfter[at + 3];
                check(at, intensity * 0x01010101u, pixel, "reinterpreted");
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A texture loaded from the middle of a drawn framebuffer (columns 4-11, rows 2-5 of the four bars)
// starts where the load starts: the copy-mode rectangle shows the bars from the fifth column on.
TEST_P(SamplesWhatTheFrameRenderedBefore, FromTheMiddleOfTheFramebuffer) {
    const bool copyWithGPU = GetParam();
    Memory m;
    drawBars(m);
    beginClearedFrame(m);
    m << tg_set_other_mode(2u << 20, 0) << tg_set_texture_image(RGBA, 2, kTexWidth, kSource)
      << tg_set_tile(RGBA, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 4 << 2, 2 << 2, 11 << 2, 5 << 2) << tg_pipe_sync()
      << tg_set_tile(RGBA, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 4 << 2, 2 << 2, 11 << 2, 5 << 2)
      << tg_tex_rect(30 * 4, 20 * 4, 37 * 4, 23 * 4, 0, 0)
      << tg_f3dex2_rdp_half_1((4u << 5) << 16 | (2u << 5)) << tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u)
      << tg_full_sync() << tg_f3dex2_end();
    auto bars = [](uint32_t x, uint32_t) { return kBars[(4 + x) / 4]; };
    const RunResult r = run(m, GBIF3DEX2, 0, copyWithGPU, clearedFrameWith(30, 20, 8, 4, bars));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tilesFromCopies, copyWithGPU ? 1u : 0u);
    expectPixels(r, 30, 20, 8, 4, bars);
}

// A load of pixels drawn earlier in the same framebuffer pair: the bars are drawn into the frame's own
// colour image (whose memory holds other pixels), then loaded from it and copied beside themselves. The
// load ends the pair that drew them, so the copy shows the bars, not what memory held.
TEST_P(SamplesWhatTheFrameRenderedBefore, FromTheSamePair) {
    const bool copyWithGPU = GetParam();
    Memory m;
    m.pattern(kColor, 2, kWidth * kHeight);
    beginFrame(m, 2);
    m << tg_set_other_mode(3u << 20, 0);
    for (uint32_t b = 0; b < 4; b++) {
        m << tg_set_fill_color(uint32_t(kBars[b]) << 16 | kBars[b])
          << tg_fill_rect(b * 4 * 4, 0, (b * 4 + 3) * 4, (kTexHeight - 1) * 4) << tg_pipe_sync();
    }
    m << tg_set_other_mode(2u << 20, 0) << tg_set_texture_image(RGBA, 2, kWidth, kColor)
      << tg_set_tile(RGBA, 2, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_pipe_sync() << tg_set_tile(RGBA, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, (kTexWidth - 1) << 2, (kTexHeight - 1) << 2)
      << tg_tex_rect(40 * 4, 20 * 4, (40 + kTexWidth - 1) * 4, (20 + kTexHeight - 1) * 4, 0, 0)
      << tg_f3dex2_rdp_half_1(0) << tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u) << tg_full_sync()
      << tg_f3dex2_end();
    // Drawn again at scale, the frame is the bars twice over what memory held.
    const RunResult r = run(m, GBIF3DEX2, 0, copyWithGPU, [&](double x, double y, bool&) {
        const auto nx = uint32_t(std::floor(x + 0.5)), ny = uint32_t(std::floor(y + 0.5));
        uint16_t pixel = half(m.bytes, kColor + 2 * (ny * kWidth + nx));
        if (nx < kTexWidth && ny < kTexHeight) {
            pixel = kBars[nx / 4];
        } else if (nx >= 40 && nx < 40 + kTexWidth && ny >= 20 && ny < 20 + kTexHeight) {
            pixel = kBars[(nx - 40) / 4];
        }
        return rgbaOf(pixel);
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.tilesFromCopies, copyWithGPU ? 1u : 0u);
    EXPECT_EQ(r.runs, copyWithGPU ? 1u : 2u);
    expectPixels(r, 0, 0, kTexWidth, kTexHeight, [](uint32_t x, uint32_t) { return kBars[x / 4]; });
    expectPixels(r, 40, 20, kTexWidth, kTexHeight, [](uint32_t x, uint32_t) { return kBars[x / 4]; });
}

// A copy-mode S2DEX background of the bars the frame drew (two stripes of four rows): with the fast path
// it is one rectangle sampling a GPU copy of them when copies are made, else drawn stripe by stripe from
// memory; the picture is the bars either way.
TEST_P(SamplesWhatTheFrameRenderedBefore, AsAnS2DEXBackground) {
    const bool copyWithGPU = GetParam();
    framebufferFastPath = true;
    Memory m;
    drawBars(m);
    beginClearedFrame(m);
    constexpr uint32_t kRecord = kData;
    uint32_t record[10];
    const TgBackground bg{0,       kTexWidth * 4,
                          40 * 4,  kTexWidth * 4,
                          0,       kTexHeight * 4,
                          20 * 4,  kTexHeight * 4,
                          kSource, 0,
                          RGBA,    2,
                          0,       0,
                          0,       4 * 4,
                          0};
    tg_s2dex_write_background(record, &bg);
    for (uint32_t i = 0; i < 10; i++) {
        m.word(kRecord + 4 * i, record[i]);
    }
    m << tg_set_other_mode(2u << 20, 0) << tg_s2dex_bg_copy(1, kRecord) << tg_full_sync() << tg_s2dex_end(1);
    auto bars = [](uint32_t x, uint32_t) { return kBars[x / 4]; };
    const RunResult r =
        run(m, GBIS2DEX2, 0, copyWithGPU, clearedFrameWith(40, 20, kTexWidth, kTexHeight, bars));
    ASSERT_TRUE(r.ok);
    // Four bars and the clear, then the background's rectangles.
    EXPECT_EQ(r.draws, 5u + (copyWithGPU ? 1u : 2u));
    EXPECT_EQ(r.tilesFromCopies, copyWithGPU ? 1u : 0u);
    expectPixels(r, 40, 20, kTexWidth, kTexHeight, bars);
}

// A one-cycle rectangle wider than its clamped tile: past the tile's right edge every pixel repeats the
// last column (columns 4-11 of the bars loaded, 12 pixels drawn: the last four show column 11).
TEST_P(SamplesWhatTheFrameRenderedBefore, ClampedAtTheTileEdge) {
    const bool copyWithGPU = GetParam();
    Memory m;
    for (uint32_t y = 0; y < kTexHeight; y++) {
        for (uint32_t x = 0; x < kTexWidth; x++) {
            m.half(kSource + 2 * (y * kTexWidth + x), kBars[x / 4]);
        }
    }
    // The bars are drawn when the copy path is taken, else they are only in memory.
    if (copyWithGPU) {
        drawBars(m);
    }
    // Combiner: TEXEL0 for colour and alpha in both cycles; no blending, no dithering.
    const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t high =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 1u << 15 | 7u << 12 | 1u << 9 | 1u << 6 | 7u << 3 | 1u;
    beginClearedFrame(m);
    m << tg_set_other_mode(3u << 6 | 3u << 4, 0) << tg_set_combine(low, high)
      << tg_set_texture_image(RGBA, 2, kTexWidth, kSource)
      << tg_set_tile(RGBA, 2, 2, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 4 << 2, 2 << 2, 11 << 2, 5 << 2) << tg_pipe_sync()
      << tg_set_tile(RGBA, 2, 2, 0, 0, 0, 2, 0, 0, 2, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 4 << 2, 2 << 2, 11 << 2, 5 << 2)
      << tg_tex_rect(30 * 4, 20 * 4, 42 * 4, 24 * 4, 0, 0)
      << tg_f3dex2_rdp_half_1((4u << 5) << 16 | (2u << 5)) << tg_gfx(0xF1000000u, 0x400u << 16 | 0x400u)
      << tg_full_sync() << tg_f3dex2_end();
    auto clamped = [](uint32_t x, uint32_t) { return kBars[(4 + std::min(x, 7u)) / 4]; };
    const RunResult r = run(m, GBIF3DEX2, 0, copyWithGPU, clearedFrameWith(30, 20, 12, 4, clamped));
    ASSERT_TRUE(r.ok);
    expectPixels(r, 30, 20, 12, 4, clamped);
}

INSTANTIATE_TEST_SUITE_P(Loads, SamplesWhatTheFrameRenderedBefore, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "FromGPUCopies" : "FromMemory");
                         });

} // namespace
} // namespace RO64::test
