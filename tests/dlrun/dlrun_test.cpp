// The display-list runner end to end on lavapipe: console memory in, console memory and an image out.
// Scenes whose pixels are known exactly are checked exactly, against expectations computed here from the
// commands' meaning (fill rectangles, flat triangles by edge functions, scissors, depth order), never from
// what a shader produced.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "dlrun/dlrun_fixture.h"
#include "testgame/gfx_ext.h"

namespace RO64::test {
namespace {

// A 32-bit pixel's four bytes in console order, as the read-back holds them.
uint32_t rgbaWord(const uint8_t* bytes) {
    uint32_t value;
    std::memcpy(&value, bytes, 4);
    return value;
}

struct FillCase {
    const char* name;
    uint32_t siz;
    uint32_t fill;                   // the fill register (two 16-bit pixels, or one 32-bit pixel)
    std::array<uint32_t, 4> rect;    // ulx, uly, lrx, lry in pixels, lower-right inclusive
    std::array<uint32_t, 4> scissor; // pixels, lower-right exclusive
};

class FillRectangles : public DisplayListRunnerTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(FillRectangles, OverwriteExactlyTheirPixelsInConsoleMemory) {
    const FillCase& c = GetParam();
    Memory m;
    m.pattern(kColor, c.siz, kWidth * kHeight);
    const std::vector<uint8_t> before = m.bytes;
    beginFrame(m, c.siz);
    m << tg_set_scissor(0, c.scissor[0] * 4, c.scissor[1] * 4, c.scissor[2] * 4, c.scissor[3] * 4)
      << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(c.fill)
      << tg_fill_rect(c.rect[0] * 4, c.rect[1] * 4, c.rect[2] * 4, c.rect[3] * 4) << tg_full_sync()
      << tg_f3dex2_end();
    const uint32_t pixelBytes = c.siz == 2 ? 2 : 4;
    auto filled = [&](uint32_t x, uint32_t y) {
        return x >= c.rect[0] && x <= c.rect[2] && y >= c.rect[1] && y <= c.rect[3] && x >= c.scissor[0] &&
               x < c.scissor[2] && y >= c.scissor[1] && y < c.scissor[3];
    };
    // A fill covers whole pixels, so at every scale each native pixel's square is its colour or what the
    // image held before.
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool&) {
        const auto nx = uint32_t(std::floor(x + 0.5)), ny = uint32_t(std::floor(y + 0.5));
        std::vector<uint8_t> pixel(4, 0);
        const uint32_t at = kColor + (ny * kWidth + nx) * pixelBytes;
        for (uint32_t i = 0; i < pixelBytes; i++) {
            pixel[i] = filled(nx, ny) ? uint8_t(c.fill >> (8 * (pixelBytes - 1 - i))) : before[at + i];
        }
        return pixelBytes == 2 ? rgbaOf(uint16_t(pixel[0] << 8 | pixel[1])) : rgbaWord(pixel.data());
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.draws, 1u);
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const bool inside = filled(x, y);
            const uint32_t at = kColor + (y * kWidth + x) * pixelBytes;
            uint8_t expected[4];
            if (inside) {
                for (uint32_t i = 0; i < pixelBytes; i++) {
                    expected[i] = uint8_t(c.fill >> (8 * (pixelBytes - 1 - i)));
                }
            } else {
                std::memcpy(expected, &before[at], pixelBytes);
            }
            if (std::memcmp(expected, &r.memoryAfter[at], pixelBytes) != 0 && wrong++ < 5) {
                ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " (filled)" : " (untouched)");
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FillRectangles,
    ::testing::Values(FillCase{"whole16", 2, 0xF83FF83F, {0, 0, 319, 239}, {0, 0, 320, 240}},
                      FillCase{"inner16", 2, 0x07C107C1, {10, 20, 109, 59}, {0, 0, 320, 240}},
                      FillCase{"scissored16", 2, 0x003F003F, {0, 0, 319, 239}, {32, 16, 96, 80}},
                      FillCase{"whole32", 3, 0x11223344, {0, 0, 319, 239}, {0, 0, 320, 240}},
                      FillCase{"inner32", 3, 0xFF8000FF, {5, 7, 204, 100}, {0, 0, 320, 240}},
                      FillCase{"scissored32", 3, 0x00FF00FF, {40, 40, 300, 200}, {0, 50, 200, 240}}),
    [](const ::testing::TestParamInfo<FillCase>& info) { return std::string(info.param.name); });

// ---- Triangles ------------------------------------------------------------------------------------------

constexpr uint32_t kProjection = kData;
constexpr uint32_t kModelView = kData + 0x40;
constexpr uint32_t kViewport = kData + 0x80;
constexpr uint32_t kVertices = kData + 0x100;
constexpr uint32_t kBackground = 0x0843; // 16-bit: a dark blue-grey, alpha set
constexpr uint32_t kFarDepth = 0xFFFC;

struct Vertex {
    int16_t x, y, z;
};
using Triangle = std::array<Vertex, 3>;

// 16.16 matrix, row vectors: integer halves first, then fractions.
void matrix(Memory& m, uint32_t address, const std::array<int32_t, 16>& values) {
    for (int i = 0; i < 16; i++) {
        m.half(address + 2 * i, uint16_t(uint32_t(values[i]) >> 16));
        m.half(address + 32 + 2 * i, uint16_t(uint32_t(values[i]) & 0xFFFF));
    }
}

// Colour and depth images cleared, one-cycle mode drawing the primitive colour, and a projection that
// puts object x and y straight onto screen pixels (x/128 - 1 and 1 - y/128 through a viewport of scale
// and offset 128 pixels) with z/128 as depth. With `depthAfterClear` the depth image is set after the
// colour image's clear, so the clear is a framebuffer pair of its own and the triangles' pair covers
// only their rows.
void begin3D(Memory& m, bool depthTest, bool clearDepth = true, bool depthAfterClear = false) {
    beginFrame(m, 2);
    if (clearDepth) {
        m << tg_set_color_image(0, 2, kWidth, kDepth) << tg_set_other_mode(3u << 20, 0)
          << tg_set_fill_color(kFarDepth << 16 | kFarDepth)
          << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    }
    m << tg_set_other_mode(3u << 20, 0) << tg_set_color_image(0, 2, kWidth, kColor);
    if (!depthAfterClear) {
        m << tg_set_depth_image(kDepth);
    }
    m << tg_set_fill_color(kBackground << 16 | kBackground)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    if (depthAfterClear) {
        m << tg_set_depth_image(kDepth);
    }
    matrix(m, kProjection, {0x200, 0, 0, 0, 0, -0x200, 0, 0, 0, 0, 0x200, 0, -0x10000, 0x10000, 0, 0x10000});
    matrix(m, kModelView, {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000});
    const int16_t viewport[8] = {512, 512, 511, 0, 512, 512, 511, 0};
    for (int i = 0; i < 8; i++) {
        m.half(kViewport + 2 * i, uint16_t(viewport[i]));
    }
    // Combiner: (0 - 0) x 0 + primitive, for colour and alpha.
    const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t high =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 | 3u << 6 | 7u << 3 | 3u;
    // Dithering off; z compare and update when asked.
    m << tg_set_other_mode(3u << 6 | 3u << 4, depthTest ? 0x30u : 0u) << tg_set_combine(low, high)
      << tg_f3dex2_viewport(kViewport)
      << tg_f3dex2_matrix(kProjection, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD)
      << tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD)
      << tg_f3dex2_geometry_mode(0, depthTest ? TG_F3DEX2_ZBUFFER : 0u);
}

void drawTriangle(Memory& m, uint32_t slot, const Triangle& t, uint32_t rgba) {
    const uint32_t at = kVertices + slot * 48;
    for (int i = 0; i < 3; i++) {
        m.half(at + 16 * i + 0, uint16_t(t[i].x));
        m.half(at + 16 * i + 2, uint16_t(t[i].y));
        m.half(at + 16 * i + 4, uint16_t(t[i].z));
        m.word(at + 16 * i + 12, 0xFFFFFFFF);
    }
    m << tg_set_prim_color(0, 0, rgba) << tg_f3dex2_vertex(at, 3, 0) << tg_f3dex2_tri1(0, 1, 2);
}

uint16_t to5551(uint32_t rgba) {
    return uint16_t(((rgba >> 27) & 31) << 11 | ((rgba >> 19) & 31) << 6 | ((rgba >> 11) & 31) << 1 |
                    ((rgba & 0xFF) >= 0x80 ? 1 : 0));
}

// Whether the centre of pixel (x, y) lies inside the triangle, by its three edge functions. A centre on
// an edge would depend on the fill rule; the cases are chosen so that none is (with whole-pixel vertices,
// an edge meets no centre when the halved difference of its steps is not a multiple of their common
// divisor), and this says so.
// Whether the point (x + 0.5, y + 0.5) lies inside the triangle; `near` says whether it lies within
// `margin` pixels of an edge.
bool coversPoint(const Triangle& t, double x, double y, double margin, bool& near) {
    const double px = x + 0.5, py = y + 0.5;
    double e[3];
    near = false;
    for (int i = 0; i < 3; i++) {
        const Vertex& a = t[i];
        const Vertex& b = t[(i + 1) % 3];
        e[i] = double(b.x - a.x) * (py - a.y) - double(b.y - a.y) * (px - a.x);
        near |= std::fabs(e[i]) <= margin * std::hypot(double(b.x - a.x), double(b.y - a.y));
    }
    return (e[0] > 0 && e[1] > 0 && e[2] > 0) || (e[0] < 0 && e[1] < 0 && e[2] < 0);
}

bool covers(const Triangle& t, uint32_t x, uint32_t y) {
    bool onEdge = false;
    const bool inside = coversPoint(t, x, y, 0.0, onEdge);
    EXPECT_FALSE(onEdge && inside) << "pixel centre " << x << "," << y << " on an edge";
    return inside && !onEdge;
}

// The 16-bit colour image in console memory after a run against `expected` (x, y): every pixel that
// differs is a failure (the first few are told).
void expectColorImage(const RunResult& r, const std::function<uint16_t(uint32_t x, uint32_t y)>& expected) {
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const uint16_t want = expected(x, y);
            const uint32_t at = kColor + 2 * (y * kWidth + x);
            const uint16_t actual = uint16_t(r.memoryAfter[at] << 8 | r.memoryAfter[at + 1]);
            if (actual != want && wrong++ < 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " instead of "
                              << want;
            }
        }
    }
    EXPECT_EQ(wrong, 0u);
}

// A scaled pixel whose centre lies within a tenth of a scaled pixel of an edge may take either side.
constexpr double kEdgeMargin = 0.1 / 4;

struct TriangleCase {
    const char* name;
    Triangle triangle;
    std::array<uint32_t, 4> scissor; // pixels, lower-right exclusive
};

class FlatTriangles : public DisplayListRunnerTest, public ::testing::WithParamInterface<TriangleCase> {};

TEST_P(FlatTriangles, CoverThePixelsTheirEdgesEnclose) {
    const TriangleCase& c = GetParam();
    constexpr uint32_t kColorValue = 0xF8840CFF;
    Memory m;
    begin3D(m, false);
    m << tg_set_scissor(0, c.scissor[0] * 4, c.scissor[1] * 4, c.scissor[2] * 4, c.scissor[3] * 4);
    drawTriangle(m, 0, c.triangle, kColorValue);
    m << tg_full_sync() << tg_f3dex2_end();
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
        const bool scissored = x + 0.5 >= c.scissor[0] && x + 0.5 < c.scissor[2] && y + 0.5 >= c.scissor[1] &&
                               y + 0.5 < c.scissor[3];
        const bool inside = coversPoint(c.triangle, x, y, kEdgeMargin, edge) && scissored;
        return rgbaOf(inside ? to5551(kColorValue) : uint16_t(kBackground));
    });
    ASSERT_TRUE(r.ok);
    uint32_t covered = 0;
    expectColorImage(r, [&](uint32_t x, uint32_t y) {
        const bool inside = covers(c.triangle, x, y) && x >= c.scissor[0] && x < c.scissor[2] &&
                            y >= c.scissor[1] && y < c.scissor[3];
        covered += inside;
        return inside ? to5551(kColorValue) : uint16_t(kBackground);
    });
    EXPECT_GT(covered, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlatTriangles,
    ::testing::Values(
        TriangleCase{"clockwise", {{{20, 10, 0}, {201, 40, 0}, {60, 180, 0}}}, {0, 0, 320, 240}},
        TriangleCase{"counterClockwise", {{{20, 10, 0}, {60, 180, 0}, {201, 40, 0}}}, {0, 0, 320, 240}},
        TriangleCase{"thin", {{{7, 97, 0}, {247, 100, 0}, {11, 107, 0}}}, {0, 0, 320, 240}},
        TriangleCase{"scissored", {{{20, 10, 0}, {201, 40, 0}, {60, 180, 0}}}, {50, 30, 150, 120}}),
    [](const ::testing::TestParamInfo<TriangleCase>& info) { return std::string(info.param.name); });

struct DepthCase {
    const char* name;
    bool depthTest;
    bool nearFirst;
};

class DepthOrder : public DisplayListRunnerTest, public ::testing::WithParamInterface<DepthCase> {};

// Two overlapping triangles at different depths: with the depth test the near one shows wherever they
// overlap, whichever came first; without it the one drawn last does. Depth written back to console
// memory is nearer than the cleared value exactly where a triangle was drawn.
TEST_P(DepthOrder, DecidesTheOverlap) {
    const DepthCase& c = GetParam();
    const Triangle nearTriangle{{{17, 18, -64}, {197, 28, -64}, {40, 200, -64}}};
    const Triangle farTriangle{{{227, 18, 64}, {67, 208, 64}, {20, 60, 64}}};
    constexpr uint32_t kNear = 0xF80000FF, kFar = 0x00F800FF;
    Memory m;
    begin3D(m, c.depthTest);
    if (c.nearFirst) {
        drawTriangle(m, 0, nearTriangle, kNear);
        drawTriangle(m, 1, farTriangle, kFar);
    } else {
        drawTriangle(m, 0, farTriangle, kFar);
        drawTriangle(m, 1, nearTriangle, kNear);
    }
    m << tg_full_sync() << tg_f3dex2_end();
    const bool nearWins = c.depthTest || !c.nearFirst;
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
        bool nearEdge = false, farEdge = false;
        const bool inNear = coversPoint(nearTriangle, x, y, kEdgeMargin, nearEdge);
        const bool inFar = coversPoint(farTriangle, x, y, kEdgeMargin, farEdge);
        edge = nearEdge || farEdge;
        if (inNear && inFar) {
            return rgbaOf(to5551(nearWins ? kNear : kFar));
        }
        return rgbaOf(inNear || inFar ? to5551(inNear ? kNear : kFar) : uint16_t(kBackground));
    });
    ASSERT_TRUE(r.ok);
    uint32_t wrong = 0, overlap = 0;
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            const bool inNear = covers(nearTriangle, x, y), inFar = covers(farTriangle, x, y);
            overlap += inNear && inFar;
            uint16_t expected = uint16_t(kBackground);
            if (inNear && inFar) {
                expected = to5551(nearWins ? kNear : kFar);
            } else if (inNear || inFar) {
                expected = to5551(inNear ? kNear : kFar);
            }
            const uint32_t at = kColor + 2 * (y * kWidth + x);
            const uint16_t actual = uint16_t(r.memoryAfter[at] << 8 | r.memoryAfter[at + 1]);
            if (actual != expected && wrong++ < 8) {
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual << " instead of "
                              << expected;
            }
            if (c.depthTest) {
                const uint32_t z = kDepth + 2 * (y * kWidth + x);
                const uint16_t depth = uint16_t(r.memoryAfter[z] << 8 | r.memoryAfter[z + 1]);
                if ((inNear || inFar) != (depth < kFarDepth) && wrong++ < 8) {
                    ADD_FAILURE() << "depth " << x << "," << y << ": " << std::hex << depth;
                }
            }
        }
    }
    EXPECT_GT(overlap, 1000u);
    EXPECT_EQ(wrong, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, DepthOrder,
                         ::testing::Values(DepthCase{"testedNearFirst", true, true},
                                           DepthCase{"testedFarFirst", true, false},
                                           DepthCase{"untestedNearFirst", false, true},
                                           DepthCase{"untestedFarFirst", false, false}),
                         [](const ::testing::TestParamInfo<DepthCase>& info) {
                             return std::string(info.param.name);
                         });

// ---- Fog ------------------------------------------------------------------------------------------------

// Squares at four depths, shaded blue and fogged red by the blender (fog colour against the shade colour,
// weighted by the shade alpha): each vertex's alpha is clamp((max(z, 0) / w * mul + offset) / 255, 0, 1)
// from the fog set before its load, so near squares stay blue, far ones turn red, and between them each
// channel is (fog a + shade (255 - a)) / 255. A step of the 16-bit colour either way is allowed: the
// alpha reaches the blender rounded to eight bits.
TEST_F(DisplayListRunnerTest, FogMixesTheFogColourInByEachVertexsDepth) {
    struct FogCase {
        int16_t z; // depth z / 128 through the projection, w 1
        int alpha; // the fog alpha in eight bits: z / 128 * 512 - 128, clamped
    };
    const FogCase cases[] = {{16, 0}, {32, 0}, {64, 128}, {80, 192}, {112, 255}};
    constexpr uint32_t kSide = 40, kTop = 100;
    Memory m;
    begin3D(m, false);
    // Combiner: (0 - 0) x 0 + shade, for colour and alpha; blender: fog colour x shade alpha + pixel x 1 - A.
    const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
    const uint32_t high =
        15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 4u << 15 | 7u << 12 | 4u << 9 | 4u << 6 | 7u << 3 | 4u;
    const uint32_t blender = 3u << 30 | 2u << 26 | 0u << 22 | 0u << 18 | 1u << 14;
    m << tg_set_other_mode(3u << 6 | 3u << 4, blender) << tg_set_combine(low, high)
      << tg_set_fog_color(0xFF000000) << tg_f3dex2_fog(512, -128)
      << tg_f3dex2_geometry_mode(0, TG_F3DEX2_SHADE | TG_F3DEX2_SHADING_SMOOTH | TG_F3DEX2_FOG);
    for (size_t i = 0; i < std::size(cases); i++) {
        const int16_t x0 = int16_t(10 + 60 * i), x1 = int16_t(x0 + kSide), y0 = kTop, y1 = kTop + kSide;
        const uint32_t at = kVertices + uint32_t(i) * 64;
        const int16_t corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
        for (int k = 0; k < 4; k++) {
            m.half(at + 16 * k + 0, uint16_t(corners[k][0]));
            m.half(at + 16 * k + 2, uint16_t(corners[k][1]));
            m.half(at + 16 * k + 4, uint16_t(cases[i].z));
            m.word(at + 16 * k + 12, 0x0000FFFF);
        }
        m << tg_f3dex2_vertex(at, 4, 0) << tg_f3dex2_tri2(0, 1, 2, 0, 2, 3);
    }
    m << tg_full_sync() << tg_f3dex2_end();
    const RunResult r = run(m);
    ASSERT_TRUE(r.ok);
    for (size_t i = 0; i < std::size(cases); i++) {
        SCOPED_TRACE("z " + std::to_string(cases[i].z));
        const int a = cases[i].alpha;
        const int want[3] = {(2 * 255 * a + 255) / 510, 0, (2 * 255 * (255 - a) + 255) / 510};
        uint32_t wrong = 0;
        for (uint32_t y = kTop + 1; y + 1 < kTop + kSide; y++) {
            for (uint32_t x = uint32_t(11 + 60 * i); x + 1 < 10 + 60 * i + kSide; x++) {
                const uint16_t pixel = half(r.memoryAfter, kColor + 2 * (y * kWidth + x));
                const int got[3] = {pixel >> 11 & 31, pixel >> 6 & 31, pixel >> 1 & 31};
                for (int c = 0; c < 3; c++) {
                    if (std::abs(got[c] - (want[c] >> 3)) > 1 && wrong++ < 4) {
                        ADD_FAILURE() << "pixel " << x << "," << y << " channel " << c << ": " << got[c]
                                      << " instead of " << (want[c] >> 3);
                    }
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
}

// ---- Frames after the first ----------------------------------------------------------------------------

constexpr uint32_t kLaterList = kList + 0x800;

// The game writes, with the CPU, over some pixels of the frame the GPU drew (a block across the
// triangle's edge, and two lone pixels), then runs a task that draws only a small rectangle into the same
// image. The RAM check before that task finds the write: only the written pixels change in the target,
// at every scale, and the pixels around them keep the triangle as drawn at that scale (its edge runs
// through the block). Console memory holds the same bytes at every scale.
TEST_F(DisplayListRunnerTest, TheGamesWritesOverADrawnFrameChangeOnlyThoseScaledPixels) {
    const Triangle triangle{{{20, 10, 0}, {201, 40, 0}, {60, 180, 0}}};
    constexpr uint32_t kTriangle = 0xF8840CFF;
    constexpr uint16_t kRectangle = 0x07C1;
    constexpr std::array<uint32_t, 4> kRect{250, 200, 270, 220}; // pixels, lower-right exclusive
    Memory m;
    begin3D(m, false);
    drawTriangle(m, 0, triangle, kTriangle);
    m << tg_full_sync() << tg_f3dex2_end();
    m.cursor = kLaterList;
    m << tg_set_color_image(0, 2, kWidth, kColor) << tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4)
      << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(uint32_t(kRectangle) << 16 | kRectangle)
      << tg_fill_rect(kRect[0] * 4, kRect[1] * 4, (kRect[2] - 1) * 4, (kRect[3] - 1) * 4) << tg_full_sync()
      << tg_f3dex2_end();

    // The triangle's edge from (201, 40) to (60, 180) crosses x 170-186 at rows 60-68.
    std::vector<std::array<uint32_t, 2>> written;
    for (uint32_t y = 60; y < 68; y++) {
        for (uint32_t x = 170; x < 186; x++) {
            written.push_back({x, y});
        }
    }
    written.push_back({300, 5});
    written.push_back({10, 200});
    auto writtenValue = [](uint32_t x, uint32_t y) { return uint16_t((x * 0x0843u + y * 0x1111u) | 1); };
    RunRequest::LaterTask task;
    task.displayList = 0x80000000u | kLaterList;
    for (const auto& [x, y] : written) {
        const uint16_t v = writtenValue(x, y);
        task.writes.push_back({kColor + 2 * (y * kWidth + x), {uint8_t(v >> 8), uint8_t(v)}});
    }
    later.push_back(task);

    std::vector<bool> writtenMask(size_t(kWidth) * kHeight, false);
    for (const auto& [x, y] : written) {
        writtenMask[y * kWidth + x] = true;
    }
    auto isWritten = [&](uint32_t x, uint32_t y) {
        return x < kWidth && y < kHeight && writtenMask[y * kWidth + x];
    };
    auto inRect = [&](uint32_t x, uint32_t y) {
        return x >= kRect[0] && x < kRect[2] && y >= kRect[1] && y < kRect[3];
    };
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
        const uint32_t px = uint32_t(std::floor(x + 0.5)), py = uint32_t(std::floor(y + 0.5));
        const bool inside = coversPoint(triangle, x, y, kEdgeMargin, edge);
        if (inRect(px, py) || isWritten(px, py)) {
            edge = false;
            return rgbaOf(inRect(px, py) ? kRectangle : writtenValue(px, py));
        }
        return rgbaOf(inside ? to5551(kTriangle) : uint16_t(kBackground));
    });
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.ramChanges, 1u);
    EXPECT_EQ(r.framebuffersDropped, 0u);
    expectColorImage(r, [&](uint32_t x, uint32_t y) {
        return inRect(x, y)             ? kRectangle
               : isWritten(x, y)        ? writtenValue(x, y)
               : covers(triangle, x, y) ? to5551(kTriangle)
                                        : uint16_t(kBackground);
    });
}

// A framebuffer pair taller than the depth buffer's rows its target holds: the target takes only the
// rows below them from memory, and those it holds keep the depth drawn into them. The first frame draws a
// near triangle in the top rows (its pair covers only those: the colour image is cleared in a pair of its
// own); the next draws a far triangle over rows down to 200 behind it. At a scale above 1 the near
// triangle's edge in the depth target has the scale's detail; rows reloaded at the console's resolution
// would hide the far triangle, or let it through, in whole console pixels along that edge.
TEST_F(DisplayListRunnerTest, ATallerPairTakesOnlyTheDepthRowsItsTargetLacks) {
    const Triangle nearTriangle{{{40, 20, -64}, {182, 31, -64}, {72, 95, -64}}};
    const Triangle farTriangle{{{10, 6, 64}, {301, 62, 64}, {53, 200, 64}}};
    constexpr uint32_t kNear = 0xF80000FF, kFar = 0x00F800FF;
    Memory m;
    begin3D(m, true, true, true);
    drawTriangle(m, 0, nearTriangle, kNear);
    m << tg_full_sync() << tg_f3dex2_end();
    m.cursor = kLaterList;
    begin3D(m, true, false);
    drawTriangle(m, 1, farTriangle, kFar);
    m << tg_full_sync() << tg_f3dex2_end();
    RunRequest::LaterTask task;
    task.displayList = 0x80000000u | kLaterList;
    later.push_back(task);

    // The second frame clears the colour image: the near triangle shows as background, and hides the far
    // one.
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
        bool nearEdge = false, farEdge = false;
        const bool inNear = coversPoint(nearTriangle, x, y, kEdgeMargin, nearEdge);
        const bool inFar = coversPoint(farTriangle, x, y, kEdgeMargin, farEdge);
        edge = nearEdge || farEdge;
        return rgbaOf(inFar && !inNear ? to5551(kFar) : uint16_t(kBackground));
    });
    ASSERT_TRUE(r.ok);
    uint32_t hidden = 0;
    expectColorImage(r, [&](uint32_t x, uint32_t y) {
        const bool inNear = covers(nearTriangle, x, y), inFar = covers(farTriangle, x, y);
        hidden += inNear && inFar;
        return inFar && !inNear ? to5551(kFar) : uint16_t(kBackground);
    });
    EXPECT_GT(hidden, 1000u);
}

// A vertex test: the draws between its start and end show only while the test vertex is not behind
// what was drawn before it. A near triangle on the left is drawn first; the group's triangle lies on the
// right, away from it, and the test vertex sits behind the near triangle, in front of it, or over the
// cleared background.
TEST_F(DisplayListRunnerTest, VertexTestHidesItsGroupBehindWhatWasDrawn) {
    constexpr uint32_t kNoop = 0xE0, kOp = 0x70; // F3DEX2's no-op; an opcode it leaves empty
    const Triangle wall{{{10, 10, -64}, {150, 10, -64}, {10, 230, -64}}};
    const Triangle group{{{180, 20, 0}, {300, 40, 0}, {200, 200, 0}}};
    constexpr uint32_t kWall = 0xF80000FF, kGroup = 0x07C0FFFF;
    const struct {
        const char* name;
        Vertex probe;
        bool shown;
    } cases[] = {{"behind the wall", {40, 40, 64}, false},
                 {"in front of the wall", {40, 40, -100}, true},
                 {"over the background", {250, 200, 64}, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Memory m;
        begin3D(m, true);
        drawTriangle(m, 0, wall, kWall);
        const uint32_t probeAt = kVertices + 4 * 48;
        m.half(probeAt, uint16_t(c.probe.x));
        m.half(probeAt + 2, uint16_t(c.probe.y));
        m.half(probeAt + 4, uint16_t(c.probe.z));
        m.word(probeAt + 12, 0xFFFFFFFF);
        m << tg_ext_enable(kNoop, kOp) << tg_f3dex2_vertex(probeAt, 1, 5)
          << tg_ext(kOp, TG_EXT_VERTEX_TEST, 5);
        drawTriangle(m, 1, group, kGroup);
        m << tg_ext(kOp, TG_EXT_END_VERTEX_TEST, 0) << tg_full_sync() << tg_f3dex2_end();
        const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
            bool wallEdge = false, groupEdge = false;
            const bool inWall = coversPoint(wall, x, y, kEdgeMargin, wallEdge);
            const bool inGroup = c.shown && coversPoint(group, x, y, kEdgeMargin, groupEdge);
            edge = wallEdge || groupEdge;
            return rgbaOf(inWall ? to5551(kWall) : inGroup ? to5551(kGroup) : uint16_t(kBackground));
        });
        ASSERT_TRUE(r.ok);
        uint32_t groupPixels = 0, wrong = 0;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t at = kColor + 2 * (y * kWidth + x);
                const uint16_t actual = uint16_t(r.memoryAfter[at] << 8 | r.memoryAfter[at + 1]);
                groupPixels += actual == to5551(kGroup);
                if (covers(group, x, y) && actual != (c.shown ? to5551(kGroup) : uint16_t(kBackground)) &&
                    wrong++ < 5) {
                    ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << actual;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        EXPECT_EQ(groupPixels > 1000, c.shown) << groupPixels << " pixels of the group's colour";
    }
}

// A depth buffer the game wrote itself, not cleared to one value (nearest on the left half, far on the
// right), is what the depth test compares against: a triangle shows only where memory holds a depth
// behind it.
TEST_F(DisplayListRunnerTest, DepthComparesAgainstTheDepthBufferInMemory) {
    const Triangle triangle{{{17, 18, -64}, {197, 28, -64}, {40, 200, -64}}};
    constexpr uint32_t kColour = 0xF80000FF;
    Memory m;
    for (uint32_t y = 0; y < kHeight; y++) {
        for (uint32_t x = 0; x < kWidth; x++) {
            m.half(kDepth + 2 * (y * kWidth + x), uint16_t(x < kWidth / 2 ? 0 : kFarDepth));
        }
    }
    begin3D(m, true, false);
    drawTriangle(m, 0, triangle, kColour);
    m << tg_full_sync() << tg_f3dex2_end();
    // At scale the depth buffer is memory's, each native depth over its pixel's square.
    const RunResult r = run(m, GBIF3DEX2, 0, true, [&](double x, double y, bool& edge) {
        const bool inside = coversPoint(triangle, x, y, kEdgeMargin, edge);
        return rgbaOf(inside && std::floor(x + 0.5) >= kWidth / 2 ? to5551(kColour) : uint16_t(kBackground));
    });
    ASSERT_TRUE(r.ok);
    uint32_t shown = 0, hidden = 0;
    expectColorImage(r, [&](uint32_t x, uint32_t y) {
        const bool inside = covers(triangle, x, y);
        const bool visible = inside && x >= kWidth / 2;
        shown += visible;
        hidden += inside && !visible;
        return visible ? to5551(kColour) : uint16_t(kBackground);
    });
    EXPECT_GT(shown, 500u);
    EXPECT_GT(hidden, 500u);
}

// ---- Console-memory bounds -------------------------------------------------------------------------------

// Colour images the game points outside console memory: one starting beyond its end draws nothing, one
// running past its end is drawn in the rows that fit; both say so, and the frame around them is drawn.
TEST_F(DisplayListRunnerTest, FramebuffersOutsideConsoleMemoryAreSkippedOrClamped) {
    constexpr uint32_t kEnd = dlrun::kConsoleMemorySize;
    constexpr uint32_t kNearEnd = kEnd - 10 * kWidth * 2; // ten rows fit
    Memory m;
    m << tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4) << tg_set_other_mode(3u << 20, 0)
      << tg_set_fill_color(0xFFFFFFFF);
    for (uint32_t address : {kEnd + 0x1000, kNearEnd, kColor}) {
        m << tg_set_color_image(0, 2, kWidth, address)
          << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync();
    }
    m << tg_full_sync() << tg_f3dex2_end();
    RunRequest request;
    request.memory = m.bytes;
    request.displayList = kList;
    request.family = GBIF3DEX2;
    const RunResult r = runner->run(request);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.draws, 3u);
    ASSERT_EQ(r.warnings.size(), 2u);
    EXPECT_NE(r.warnings[0].find("outside console memory"), std::string::npos) << r.warnings[0];
    EXPECT_NE(r.warnings[1].find("only 10 of 240 rows"), std::string::npos) << r.warnings[1];
    EXPECT_TRUE(std::all_of(r.memoryAfter.begin() + kNearEnd, r.memoryAfter.end(),
                            [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(half(r.memoryAfter, kColor + 2 * (kWidth * kHeight - 1)), 0xFFFF);
    EXPECT_EQ(r.memoryAfter[kNearEnd - 1], 0);
}

// A texture loaded from beyond console memory: the load ends there and the frame around it is drawn.
TEST_F(DisplayListRunnerTest, ATextureOutsideConsoleMemoryLoadsNothingAndTheFrameGoesOn) {
    Memory m;
    beginFrame(m, 2);
    m << tg_set_other_mode(3u << 20, 0) << tg_set_fill_color(0x07C107C1)
      << tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4) << tg_pipe_sync()
      << tg_set_other_mode(2u << 20, 0) << tg_set_texture_image(0, 2, 16, 0x00F00000)
      << tg_set_tile(0, 2, 4, 0, 7, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_LOADTILE, 7, 0, 0, 15 << 2, 7 << 2) << tg_pipe_sync()
      << tg_set_tile(0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0)
      << tg_tile_command(TG_G_SETTILESIZE, 0, 0, 0, 15 << 2, 7 << 2)
      << tg_tex_rect(8 * 4, 8 * 4, 23 * 4, 15 * 4, 0, 0) << tg_f3dex2_rdp_half_1(0)
      << tg_gfx(0xF1000000u, 0x1000u << 16 | 0x400u) << tg_pipe_sync() << tg_set_other_mode(3u << 20, 0)
      << tg_set_fill_color(0xF801F801) << tg_fill_rect(100 * 4, 100 * 4, 109 * 4, 109 * 4) << tg_full_sync()
      << tg_f3dex2_end();
    const RunResult r = run(m);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.draws, 3u);
    EXPECT_EQ(half(r.memoryAfter, kColor + 2 * (0 * kWidth + 0)), 0x07C1);
    EXPECT_EQ(half(r.memoryAfter, kColor + 2 * (105 * kWidth + 105)), 0xF801);
}

} // namespace
} // namespace RO64::test
