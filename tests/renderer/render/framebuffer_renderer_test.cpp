// The framebuffer renderer on lavapipe, from hand-built workloads to pixels: fill rectangles, copy-mode
// texture rectangles, flat triangles against an edge-function coverage computed here, scissors, depth
// compare, and the recording rules (layout and sets before every batch, no draw lost after a clear).
#include "renderer/render/render_fixture.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/textures/texture_cache_source.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace RO64::test {
namespace {

using rhi::test::Rgba;

Rgba pixel(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y) {
    return rhi::test::pixelAt(image, width, x, y);
}

Rgba expand5551(uint16_t c) {
    auto five = [](uint32_t v) { return uint8_t((v << 3) | (v >> 2)); };
    return {five((c >> 11) & 31), five((c >> 6) & 31), five((c >> 1) & 31), uint8_t((c & 1) ? 255 : 0)};
}

Rgba fromRgba8(uint32_t c) {
    return {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)};
}

constexpr Rgba kBackground{0, 0, 0, 255};

FixedPointRect pixels(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {l * 4, t * 4, r * 4, b * 4};
}

bool inside(const FixedPointRect& rect, uint32_t x, uint32_t y) {
    return int32_t(x) >= rect.pixelLeft(true) && int32_t(x) < rect.pixelRight(true) &&
           int32_t(y) >= rect.pixelTop(true) && int32_t(y) < rect.pixelBottom(true);
}

class FramebufferRendererTest : public RenderFixture {};

// Fills: the colour by the image's pixel size, the rectangle by the scissor, at scale 1 and 2.
struct FillCase {
    const char* name;
    uint8_t siz;
    uint32_t fillColor;
    FixedPointRect rect;
    FixedPointRect scissor;
    float scale;
};

TEST_F(FramebufferRendererTest, FillRectanglesCoverTheirRectangleInsideTheScissor) {
    const FillCase cases[] = {
        {"16-bit", 2, 0xF83F'F83Fu, pixels(4, 2, 20, 10), pixels(0, 0, 32, 16), 1.0f},
        {"16-bit, alpha clear", 2, 0x07C0'07C0u, pixels(0, 0, 32, 16), pixels(0, 0, 32, 16), 1.0f},
        {"32-bit", 3, 0x12345678u, pixels(3, 1, 9, 15), pixels(0, 0, 32, 16), 1.0f},
        {"scissored", 3, 0xFF8000FFu, pixels(0, 0, 32, 16), pixels(5, 3, 17, 11), 1.0f},
        {"quarter-pixel edges round up", 3, 0x00FF00FFu, {9, 5, 47, 31}, pixels(0, 0, 32, 16), 1.0f},
        {"scale 2", 2, 0x003F'003Fu, pixels(4, 2, 20, 10), pixels(6, 0, 32, 16), 2.0f},
    };
    for (const FillCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(32, 16, c.siz);
        scene.fill(c.rect, c.fillColor, &c.scissor);
        const std::vector<uint8_t> image = render(scene, c.scale);
        const Rgba expected = c.siz == 3 ? fromRgba8(c.fillColor) : expand5551(uint16_t(c.fillColor));
        const uint32_t w = uint32_t(32 * c.scale), h = uint32_t(16 * c.scale);
        int wrong = 0;
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t nx = uint32_t(float(x) / c.scale), ny = uint32_t(float(y) / c.scale);
                const bool covered = inside(c.rect, nx, ny) && inside(c.scissor, nx, ny);
                wrong += pixel(image, w, x, y) != (covered ? expected : kBackground);
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Texture-memory bytes of a tile: `line` bytes per row; odd rows have their 32-bit halves swapped.
struct TexelWriter {
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096, 0);
    uint32_t line;
    void put(uint32_t offset, uint32_t y, uint8_t value) {
        tmem[((y * line + offset) ^ ((y & 1) * 4)) & 0xFFF] = value;
    }
};

// The console's decoding of texel (x, y) of a tile at texture-memory address 0 with `line` bytes per row:
// odd rows have the 32-bit halves of each 64-bit word swapped, 32-bit texels keep red and green in the low
// half and blue and alpha at the same offset in the high half, palettes hold 16-bit entries at 0x800 + 8n
// (RGBA 5-5-5-1 or intensity-alpha by the palette type), 4-bit texels are high nibble first.
Rgba consoleTexel(const std::vector<uint8_t>& tmem, uint32_t fmt, uint32_t siz, uint32_t line,
                  uint32_t palette, bool iaPalette, uint32_t x, uint32_t y) {
    auto at = [&](uint32_t offset) { return tmem[((y * line + offset) ^ ((y & 1) * 4)) & 0xFFF]; };
    auto entry = [&](uint32_t n) {
        const uint16_t v = uint16_t((tmem[0x800 + 8 * n] << 8) | tmem[0x800 + 8 * n + 1]);
        return iaPalette ? Rgba{uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v >> 8), uint8_t(v)}
                         : expand5551(v);
    };
    auto gray = [](uint32_t i, uint32_t a) { return Rgba{uint8_t(i), uint8_t(i), uint8_t(i), uint8_t(a)}; };
    switch (siz) {
    case 0: {
        const uint8_t b = at(x / 2);
        const uint32_t n = (x & 1) == 0 ? b >> 4 : b & 15u;
        if (fmt == 2) {
            return entry(palette * 16 + n);
        }
        if (fmt == 3) {
            const uint32_t i = n >> 1;
            return gray((i << 5) | (i << 2) | (i >> 1), (n & 1) != 0 ? 255 : 0);
        }
        return gray(n * 17, n * 17);
    }
    case 1: {
        const uint8_t b = at(x);
        if (fmt == 2) {
            return entry(b);
        }
        return fmt == 3 ? gray((b >> 4) * 17u, (b & 15u) * 17u) : gray(b, b);
    }
    case 2: {
        const uint16_t v = uint16_t((at(2 * x) << 8) | at(2 * x + 1));
        return fmt == 3 ? gray(v >> 8, v & 0xFFu) : expand5551(v);
    }
    default:
        return {at(2 * x), at(2 * x + 1), at(0x800 + 2 * x), at(0x800 + 2 * x + 1)};
    }
}

// Other-mode high word: palettes hold intensity-alpha entries.
constexpr uint32_t kTlutTypeIA = 1u << 14;

struct CopyCase {
    const char* name;
    uint32_t fmt;
    uint32_t siz;
    uint32_t palette = 0;
    bool iaPalette = false;
};

// Copy mode writes each texel unchanged: the rectangle shows the texture, texel for pixel, in every texel
// format, palettes applied.
TEST_F(FramebufferRendererTest, CopyModeRectanglesShowTheTexture) {
    const CopyCase cases[] = {
        {"RGBA16", 0, 2},
        {"RGBA32", 0, 3},
        {"IA4", 3, 0},
        {"IA8", 3, 1},
        {"IA16", 3, 2},
        {"I4", 4, 0},
        {"I8", 4, 1},
        {"CI4, palette 0", 2, 0, 0},
        {"CI4, palette 11", 2, 0, 11},
        {"CI8 with an RGBA16 palette", 2, 1},
        {"CI8 with an IA16 palette", 2, 1, 0, true},
    };
    constexpr uint32_t kSize = 16;
    for (const CopyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Texels and palette from a fixed pseudo-random stream; each byte is written once.
        std::vector<uint8_t> tmem(4096);
        uint32_t state = 0x1234567u + c.fmt * 977u + c.siz * 131u + c.palette;
        for (uint8_t& b : tmem) {
            state = state * 1664525u + 1013904223u;
            b = uint8_t(state >> 24);
        }
        const uint32_t line = c.siz == 3 ? kSize * 2 : (kSize << c.siz) >> 1;
        auto texture = tmemTexture(tmem);
        TableTextureSource source;
        source.entries.push_back({0xABCD, texture.get()});
        RDPTile tile;
        tile.fmt = c.fmt;
        tile.siz = c.siz;
        tile.stride = line;
        tile.palette = c.palette;
        tile.shifts = tile.shiftt = 1.0f;
        tile.lrs = tile.lrt = float(kSize - 1);
        tile.cms = tile.cmt = 2;
        SceneBuilder scene(40, 24, 2);
        scene.copyRect(pixels(5, 3, 5 + kSize, 3 + kSize), tile, 0xABCD, 0, 0, float(kSize), float(kSize),
                       nullptr, false, c.iaPalette ? kTlutTypeIA : 0u);
        const std::vector<uint8_t> image = render(scene, 1.0f, &source);
        int wrong = 0;
        for (uint32_t y = 0; y < 24; y++) {
            for (uint32_t x = 0; x < 40; x++) {
                const bool covered = x >= 5 && x < 5 + kSize && y >= 3 && y < 3 + kSize;
                const Rgba want =
                    covered ? consoleTexel(tmem, c.fmt, c.siz, line, c.palette, c.iaPalette, x - 5, y - 3)
                            : kBackground;
                wrong += pixel(image, 40, x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// One-cycle texture rectangles step through their texels by the corners' texture coordinates: one texel
// per pixel, magnified, and flipped; every pixel shows the texel under its centre.
TEST_F(FramebufferRendererTest, TextureRectanglesStepThroughTheirTexels) {
    constexpr uint32_t kSize = 16;
    TexelWriter writer;
    writer.line = kSize * 2;
    auto texel = [](uint32_t x, uint32_t y) {
        return uint16_t(((x * 0x1083u) ^ (y * 0x0C31u) ^ 0xA5A5u) | (y & 1));
    };
    for (uint32_t y = 0; y < kSize; y++) {
        for (uint32_t x = 0; x < kSize; x++) {
            writer.put(x * 2, y, uint8_t(texel(x, y) >> 8));
            writer.put(x * 2 + 1, y, uint8_t(texel(x, y)));
        }
    }
    auto texture = tmemTexture(writer.tmem);
    TableTextureSource source;
    source.entries.push_back({0x7E7E, texture.get()});
    RDPTile tile;
    tile.siz = 2;
    tile.stride = writer.line;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = tile.lrt = float(kSize - 1);
    tile.cms = tile.cmt = 2;
    struct Case {
        const char* name;
        int32_t left, top, right, bottom; // pixels
        float s0, t0, s1, t1;
    };
    const Case cases[] = {
        {"one texel per pixel", 4, 2, 20, 18, 0, 0, 16, 16},
        {"magnified twice", 4, 2, 36, 18, 0, 0, 16, 8},
        {"flipped horizontally", 10, 4, 26, 20, 16, 0, 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(40, 24, 3);
        scene.textureRect(pixels(c.left, c.top, c.right, c.bottom), tile, 0x7E7E, c.s0, c.t0, c.s1, c.t1);
        const std::vector<uint8_t> image = render(scene, 1.0f, &source);
        int wrong = 0;
        for (uint32_t y = 0; y < 24; y++) {
            for (uint32_t x = 0; x < 40; x++) {
                Rgba want = kBackground;
                if (int32_t(x) >= c.left && int32_t(x) < c.right && int32_t(y) >= c.top &&
                    int32_t(y) < c.bottom) {
                    const float u = (float(x) - float(c.left) + 0.5f) / float(c.right - c.left);
                    const float v = (float(y) - float(c.top) + 0.5f) / float(c.bottom - c.top);
                    const float s = c.s0 + u * (c.s1 - c.s0), t = c.t0 + v * (c.t1 - c.t0);
                    want = expand5551(texel(uint32_t(std::floor(s)), uint32_t(std::floor(t))));
                }
                wrong += pixel(image, 40, x, y) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// Textures loaded through the texture cache are drawn from its slots: as texture-memory images and as the
// cache's decoded images, both showing the console's texels.
TEST_F(FramebufferRendererTest, TexturesFromTheCacheShowTheirTexels) {
    auto direct =
        std::make_unique<RenderWorker>(device, "Texture Direct", rhi::RenderCommandListType::DIRECT);
    auto copy = std::make_unique<RenderWorker>(device, "Texture Copy", rhi::RenderCommandListType::COPY);
    struct Case {
        const char* name;
        uint8_t fmt, siz;
    };
    const Case cases[] = {{"RGBA16", 0, 2}, {"I8", 4, 1}};
    constexpr uint32_t kW = 16, kH = 8;
    for (const bool raw : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (raw ? ", texture memory" : ", decoded"));
            TextureCache cache(direct.get(), copy.get(), 0);
            std::vector<uint8_t> tmem(4096);
            uint32_t state = 99u + c.siz;
            for (uint8_t& b : tmem) {
                state = state * 1664525u + 1013904223u;
                b = uint8_t(state >> 24);
            }
            const uint32_t line = (kW << c.siz) >> 1;
            TileDescriptor descriptor;
            descriptor.fmt = c.fmt;
            descriptor.siz = c.siz;
            descriptor.line = uint16_t(line / 8);
            cache.queueTmemUpload(0x600D, 1, tmem.data(), 4096, kW, kH, 0, descriptor, true);
            cache.waitForUploads();
            TextureCacheSource source(cache);
            RDPTile tile;
            tile.fmt = c.fmt;
            tile.siz = c.siz;
            tile.stride = line;
            tile.shifts = tile.shiftt = 1.0f;
            tile.lrs = float(kW - 1);
            tile.lrt = float(kH - 1);
            tile.cms = tile.cmt = 2;
            SceneBuilder scene(32, 16, 3);
            scene.textureRect(pixels(4, 4, 4 + kW, 4 + kH), tile, 0x600D, 0, 0, float(kW), float(kH), raw);
            const std::vector<uint8_t> image = render(scene, 1.0f, &source);
            int wrong = 0;
            for (uint32_t y = 0; y < 16; y++) {
                for (uint32_t x = 0; x < 32; x++) {
                    const bool covered = x >= 4 && x < 4 + kW && y >= 4 && y < 4 + kH;
                    const Rgba want = covered ? consoleTexel(tmem, c.fmt, c.siz, line, 0, false, x - 4, y - 4)
                                              : kBackground;
                    wrong += pixel(image, 32, x, y) != want;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
    }
}

// Edge function of the directed edge a -> b at point p.
float edge(const std::array<float, 3>& a, const std::array<float, 3>& b, float px, float py) {
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

// Coverage of a pixel centre: 1 inside, 0 outside, -1 too close to an edge to call.
int coverage(const std::array<std::array<float, 3>, 3>& v, float px, float py) {
    const float e[3] = {edge(v[0], v[1], px, py), edge(v[1], v[2], px, py), edge(v[2], v[0], px, py)};
    const bool positive = e[0] > 0.05f && e[1] > 0.05f && e[2] > 0.05f;
    const bool negative = e[0] < -0.05f && e[1] < -0.05f && e[2] < -0.05f;
    if (positive || negative) {
        return 1;
    }
    for (float x : e) {
        if (std::fabs(x) <= 0.05f) {
            return -1;
        }
    }
    return 0;
}

struct TriangleCase {
    const char* name;
    std::array<std::array<float, 3>, 3> vertices;
    FixedPointRect scissor;
    float scale;
    bool raw = false; // given in screen pixels, as raw display-processor triangles are
};

TEST_F(FramebufferRendererTest, FlatTrianglesCoverWhatTheirEdgesEnclose) {
    const TriangleCase cases[] = {
        {"clockwise",
         {{{2.3f, 1.2f, 0.5f}, {29.7f, 4.1f, 0.5f}, {11.6f, 14.8f, 0.5f}}},
         pixels(0, 0, 32, 16),
         1.0f},
        {"counter-clockwise",
         {{{3.1f, 14.6f, 0.5f}, {30.2f, 13.3f, 0.5f}, {17.4f, 0.7f, 0.5f}}},
         pixels(0, 0, 32, 16),
         1.0f},
        {"scissored",
         {{{0.4f, 0.3f, 0.5f}, {31.6f, 0.2f, 0.5f}, {15.9f, 15.7f, 0.5f}}},
         pixels(6, 2, 21, 9),
         1.0f},
        {"scale 2",
         {{{2.3f, 1.2f, 0.5f}, {29.7f, 4.1f, 0.5f}, {11.6f, 14.8f, 0.5f}}},
         pixels(0, 0, 32, 16),
         2.0f},
        {"raw",
         {{{2.3f, 1.2f, 0.5f}, {29.7f, 4.1f, 0.5f}, {11.6f, 14.8f, 0.5f}}},
         pixels(0, 0, 32, 16),
         1.0f,
         true},
        {"raw, scissored at scale 2",
         {{{3.1f, 14.6f, 0.5f}, {30.2f, 13.3f, 0.5f}, {17.4f, 0.7f, 0.5f}}},
         pixels(6, 2, 21, 9),
         2.0f,
         true},
    };
    constexpr uint32_t kColor = 0x4080C0FFu; // red in the low byte
    for (const TriangleCase& c : cases) {
        SCOPED_TRACE(c.name);
        SceneBuilder scene(32, 16, 2);
        if (c.raw) {
            scene.rawTriangle(c.vertices, kColor, &c.scissor);
        } else {
            scene.triangle(c.vertices, kColor, false, &c.scissor);
        }
        const std::vector<uint8_t> image = render(scene, c.scale);
        const Rgba shade{0xFF, 0xC0, 0x80, 0x40};
        const uint32_t w = uint32_t(32 * c.scale), h = uint32_t(16 * c.scale);
        int wrong = 0, checked = 0;
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const float px = (float(x) + 0.5f) / c.scale, py = (float(y) + 0.5f) / c.scale;
                int covered = coverage(c.vertices, px, py);
                if (!inside(c.scissor, uint32_t(px), uint32_t(py))) {
                    covered = 0;
                }
                if (covered < 0) {
                    continue;
                }
                checked++;
                wrong += pixel(image, w, x, y) != (covered ? shade : kBackground);
            }
        }
        EXPECT_EQ(wrong, 0);
        EXPECT_GT(checked, int(w * h) * 9 / 10);
    }
}

// Two overlapping triangles with depth compare and update: the nearer one shows where they overlap,
// whichever is drawn first.
TEST_F(FramebufferRendererTest, DepthCompareKeepsTheNearerTriangle) {
    const std::array<std::array<float, 3>, 3> left{
        {{1.3f, 1.4f, 0.0f}, {28.6f, 3.2f, 0.0f}, {2.1f, 14.7f, 0.0f}}};
    const std::array<std::array<float, 3>, 3> right{
        {{30.7f, 1.3f, 0.0f}, {30.6f, 14.8f, 0.0f}, {4.2f, 12.6f, 0.0f}}};
    constexpr uint32_t kRed = 0xFF0000FFu, kBlue = 0xFFFF0000u;
    for (const bool redNearer : {true, false}) {
        SCOPED_TRACE(redNearer ? "red nearer" : "blue nearer");
        auto withDepth = [](std::array<std::array<float, 3>, 3> v, float z) {
            for (auto& p : v) {
                p[2] = z;
            }
            return v;
        };
        SceneBuilder scene(32, 16, 2);
        scene.triangle(withDepth(left, redNearer ? 0.25f : 0.75f), kRed, true);
        scene.triangle(withDepth(right, redNearer ? 0.75f : 0.25f), kBlue, true);
        const std::vector<uint8_t> image = render(scene);
        int wrong = 0, overlap = 0;
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 32; x++) {
                const int inRed = coverage(left, x + 0.5f, y + 0.5f),
                          inBlue = coverage(right, x + 0.5f, y + 0.5f);
                if (inRed < 0 || inBlue < 0) {
                    continue;
                }
                Rgba want = kBackground;
                if (inRed && inBlue) {
                    overlap++;
                    want = redNearer ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
                } else if (inRed) {
                    want = {255, 0, 0, 255};
                } else if (inBlue) {
                    want = {0, 0, 255, 255};
                }
                wrong += pixel(image, 32, x, y) != want;
            }
        }
        EXPECT_GT(overlap, 10);
        EXPECT_EQ(wrong, 0);
    }
}

// Barycentric weights of a pixel centre in the triangle (native pixels).
std::array<float, 3> barycentric(const std::array<SceneBuilder::Vertex, 3>& v, float px, float py) {
    const std::array<float, 3> a{v[0].x, v[0].y, 0}, b{v[1].x, v[1].y, 0}, c{v[2].x, v[2].y, 0};
    const float area = edge(a, b, c[0], c[1]);
    return {edge(b, c, px, py) / area, edge(c, a, px, py) / area, edge(a, b, px, py) / area};
}

std::array<std::array<float, 3>, 3> positionsOf(const std::array<SceneBuilder::Vertex, 3>& v) {
    return {{{v[0].x, v[0].y, v[0].z}, {v[1].x, v[1].y, v[1].z}, {v[2].x, v[2].y, v[2].z}}};
}

// Texture coordinates that equal the vertex positions put texel (x, y) under pixel (x, y) at scale 1
// (under pixels (2x, 2y) to (2x + 1, 2y + 1) at scale 2): every covered pixel shows exactly its texel.
TEST_F(FramebufferRendererTest, TexturedTrianglesShowTheTexelUnderEachPixel) {
    constexpr uint32_t kW = 32, kH = 16;
    TexelWriter writer;
    writer.line = kW * 2;
    auto texel = [](uint32_t x, uint32_t y) {
        return uint16_t(((x * 0x0841u) ^ (y * 0x1C07u) ^ 0x5555u) | (x & 1));
    };
    for (uint32_t y = 0; y < kH; y++) {
        for (uint32_t x = 0; x < kW; x++) {
            writer.put(x * 2, y, uint8_t(texel(x, y) >> 8));
            writer.put(x * 2 + 1, y, uint8_t(texel(x, y)));
        }
    }
    auto texture = tmemTexture(writer.tmem);
    TableTextureSource source;
    source.entries.push_back({0x5151, texture.get()});
    RDPTile tile;
    tile.siz = 2;
    tile.stride = writer.line;
    tile.shifts = tile.shiftt = 1.0f;
    tile.lrs = float(kW - 1);
    tile.lrt = float(kH - 1);
    tile.cms = tile.cmt = 2;
    const std::array<SceneBuilder::Vertex, 3> v{{{1.3f, 0.6f, 0.5f, 0, 1.3f, 0.6f},
                                                 {31.2f, 2.7f, 0.5f, 0, 31.2f, 2.7f},
                                                 {9.8f, 15.4f, 0.5f, 0, 9.8f, 15.4f}}};
    for (const float scale : {1.0f, 2.0f}) {
        SCOPED_TRACE(scale);
        SceneBuilder scene(kW, kH, 3);
        scene.shadedTriangle(v, false, nullptr, &tile, 0x5151);
        const std::vector<uint8_t> image = render(scene, scale, &source);
        const uint32_t w = uint32_t(kW * scale), h = uint32_t(kH * scale);
        int wrong = 0, covered = 0;
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const float px = (float(x) + 0.5f) / scale, py = (float(y) + 0.5f) / scale;
                const int inside = coverage(positionsOf(v), px, py);
                if (inside < 0) {
                    continue;
                }
                covered += inside;
                const Rgba want = inside ? expand5551(texel(uint32_t(px), uint32_t(py))) : kBackground;
                wrong += pixel(image, w, x, y) != want;
            }
        }
        EXPECT_GT(covered, int(w * h) / 4);
        EXPECT_EQ(wrong, 0);
    }
}

// Shade colours are interpolated between the vertices: each pixel whose centre is covered is within two
// steps of the barycentric mix at its upper-left corner, where the console steps shade from.
TEST_F(FramebufferRendererTest, ShadedTrianglesBlendTheirVertexColours) {
    const std::array<SceneBuilder::Vertex, 3> v{{{0.7f, 0.4f, 0.5f, 0xFF0000FFu},
                                                 {31.4f, 1.1f, 0.5f, 0xFF00FF00u},
                                                 {15.2f, 15.6f, 0.5f, 0xFFFF0000u}}};
    SceneBuilder scene(32, 16, 3);
    scene.shadedTriangle(v, false);
    const std::vector<uint8_t> image = render(scene);
    int wrong = 0, covered = 0;
    for (uint32_t y = 0; y < 16; y++) {
        for (uint32_t x = 0; x < 32; x++) {
            const float px = x + 0.5f, py = y + 0.5f;
            if (coverage(positionsOf(v), px, py) != 1) {
                continue;
            }
            covered++;
            const std::array<float, 3> l = barycentric(v, float(x), float(y));
            const Rgba got = pixel(image, 32, x, y);
            const auto level = [](float weight) { return std::clamp(255 * weight, 0.0f, 255.0f); };
            const float want[3] = {level(l[0]), level(l[1]), level(l[2])};
            const bool near = std::fabs(got.r - want[0]) <= 2 && std::fabs(got.g - want[1]) <= 2 &&
                              std::fabs(got.b - want[2]) <= 2 && got.a == 255;
            wrong += !near;
        }
    }
    EXPECT_GT(covered, 150);
    EXPECT_EQ(wrong, 0);
}

// A triangle whose depth runs from near at the top to far at the bottom crosses a level one: each shows
// on its own side of the line where their depths meet, whichever is drawn first.
TEST_F(FramebufferRendererTest, DepthIsInterpolatedAcrossTriangles) {
    const std::array<std::array<float, 3>, 3> tilted{
        {{0.2f, 0.3f, 0.0f}, {31.8f, 0.2f, 0.0f}, {0.4f, 15.8f, 1.0f}}};
    const std::array<std::array<float, 3>, 3> level{
        {{0.1f, 0.1f, 0.5f}, {31.9f, 15.9f, 0.5f}, {0.3f, 15.9f, 0.5f}}};
    for (const bool tiltedFirst : {true, false}) {
        SCOPED_TRACE(tiltedFirst ? "tilted first" : "level first");
        SceneBuilder scene(32, 16, 3);
        if (tiltedFirst) {
            scene.triangle(tilted, 0xFF0000FFu, true);
            scene.triangle(level, 0xFFFF0000u, true);
        } else {
            scene.triangle(level, 0xFFFF0000u, true);
            scene.triangle(tilted, 0xFF0000FFu, true);
        }
        const std::vector<uint8_t> image = render(scene);
        int wrong = 0, tiltedShown = 0, levelShown = 0;
        for (uint32_t y = 0; y < 16; y++) {
            for (uint32_t x = 0; x < 32; x++) {
                const float px = x + 0.5f, py = y + 0.5f;
                const int inTilted = coverage(tilted, px, py), inLevel = coverage(level, px, py);
                // The tilted triangle's depth at the pixel centre: its plane through the three vertices.
                const float area = edge(tilted[0], tilted[1], tilted[2][0], tilted[2][1]);
                const float z = (edge(tilted[1], tilted[2], px, py) * tilted[0][2] +
                                 edge(tilted[2], tilted[0], px, py) * tilted[1][2] +
                                 edge(tilted[0], tilted[1], px, py) * tilted[2][2]) /
                                area;
                if (inTilted < 0 || inLevel < 0 || (inTilted && inLevel && std::fabs(z - 0.5f) < 0.02f)) {
                    continue;
                }
                Rgba want = kBackground;
                if (inTilted && (!inLevel || z < 0.5f)) {
                    want = {255, 0, 0, 255};
                    tiltedShown += inLevel;
                } else if (inLevel) {
                    want = {0, 0, 255, 255};
                    levelShown += inTilted;
                }
                wrong += pixel(image, 32, x, y) != want;
            }
        }
        EXPECT_GT(tiltedShown, 10);
        EXPECT_GT(levelShown, 10);
        EXPECT_EQ(wrong, 0);
    }
}

// A fill in the middle of a pass does not make the renderer forget to bind the next draw's pipeline (a
// clear may leave another program bound on some backends), and the draw after it still shows.
TEST_F(FramebufferRendererTest, DrawAfterAClearSetsItsPipelineAgain) {
    const std::array<std::array<float, 3>, 3> tri{
        {{1.3f, 1.4f, 0.5f}, {30.6f, 1.2f, 0.5f}, {1.1f, 14.7f, 0.5f}}};
    SceneBuilder scene(32, 16, 3);
    scene.triangle(tri, 0xFF0000FFu, false);
    scene.fill(pixels(0, 0, 32, 16), 0x00FF00FFu);
    scene.triangle(tri, 0xFF0000FFu, false);
    const std::vector<uint8_t> image = render(scene, 1.0f, nullptr, true);
    std::vector<std::string> order;
    bool inPass = false;
    for (const std::string& entry : spyLog) {
        inPass |= entry == "framebuffer";
        if (inPass && (entry == "pipeline" || entry == "drawIndexed" || entry.rfind("clear", 0) == 0)) {
            order.push_back(entry);
        }
    }
    const std::vector<std::string> expected = {"pipeline", "drawIndexed", "clearColor", "pipeline",
                                               "drawIndexed"};
    EXPECT_EQ(order, expected);
    EXPECT_EQ(pixel(image, 32, 3, 3), (Rgba{255, 0, 0, 255}));
    EXPECT_EQ(pixel(image, 32, 30, 14), (Rgba{0, 255, 0, 255}));
}

// A pass whose pair has no colour target still sets the layout, the sets and the viewport before its first
// command, and its fills clear the depth target.
TEST_F(FramebufferRendererTest, PassWithoutColourTargetStillSetsItsRecordingState) {
    SceneBuilder scene(32, 16, 2);
    scene.fill(pixels(0, 0, 32, 16), 0xFFFC'FFFCu);
    render(scene, 1.0f, nullptr, true, false);
    std::vector<std::string> head;
    for (const std::string& entry : spyLog) {
        if (entry == "clearDepth" || entry == "clearDepthRect") {
            head.push_back(entry);
            break;
        }
        if (entry == "layout" || entry.rfind("set ", 0) == 0 || entry == "viewport") {
            head.push_back(entry);
        }
    }
    ASSERT_FALSE(head.empty());
    EXPECT_EQ(head.back(), "clearDepth");
    for (const char* needed : {"layout", "set 0", "set 3", "viewport"}) {
        EXPECT_NE(std::find(head.begin(), head.end(), needed), head.end()) << needed;
    }
}

// Origins and scales of scissors: plain scaling without anchors; anchored edges snap to the scale and
// move by the misalignment.
TEST(ScaledScissorRect, ScalesAndAnchorsEdges) {
    struct Case {
        const char* name;
        FixedPointRect rect;
        float scale;
        uint16_t leftOrigin, rightOrigin;
        int32_t offset;
        ScaledRect expected;
    };
    const Case cases[] = {
        {"null", FixedPointRect(), 2.0f, 0x800, 0x800, 0, {0, 0, 0, 0}},
        {"plain", pixels(10, 4, 300, 200), 2.0f, 0x800, 0x800, 0, {20, 8, 600, 400}},
        {"quarter pixels round up", {41, 17, 1199, 799}, 1.0f, 0x800, 0x800, 0, {11, 5, 300, 200}},
        {"left anchored, snapped and moved", pixels(11, 4, 300, 200), 3.0f, 0, 0x800, 2, {31, 12, 900, 600}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResolutionScale scale;
        scale.x = scale.y = c.scale;
        EXPECT_EQ(scaledScissorRect(c.rect, scale, 320, 1.0f, 0.0f, c.offset, c.leftOrigin, c.rightOrigin),
                  c.expected);
    }
}

} // namespace
} // namespace RO64::test
