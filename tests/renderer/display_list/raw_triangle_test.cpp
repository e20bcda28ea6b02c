// Raw display-processor triangles: each of the eight opcodes decodes its edge block and whichever
// shade, texture and depth blocks it carries, and the walk steps over exactly those blocks.
#include <gtest/gtest.h>

#include <cmath>

#include "renderer/display_list/console_fixture.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kBuffer = 0x40000;

// The edge block: a triangle from y 4 to y 12 with its middle vertex at y 8; the major edge starts
// at x 10 and leans 0.5 pixels per line, the minor edge meets it at x 20.
constexpr float kYH = 4, kYM = 8, kYL = 12, kXH = 10, kDxHDy = 0.5f, kXL = 20;
// The triangle's three vertices and each one's distances from the edge start, which the attributes'
// edge and x slopes multiply. The triangle is right-major and its major edge leans right, so its spans
// start on each line's last quarter: every vertex takes the attribute plane's value three quarters of
// the lean to its left.
constexpr float kVx[3] = {kXH, kXH + kDxHDy*(kYL - kYH), kXL};
constexpr float kVy[3] = {kYH, kYL, kYM};
constexpr float kDy[3] = {0, kYL - kYH, kYM - kYH};
constexpr float kLatch = 0.75f * kDxHDy;
constexpr float kDx[3] = {-kLatch, -kLatch, kXL - (kXH + kDxHDy * (kYM - kYH)) - kLatch};

// An attribute as base, x slope and edge slope (y slope is not read).
struct Attribute {
    double base, dx, de;
    float at(int v) const { return float(base + de * kDy[v] + dx * kDx[v]); }
};
constexpr Attribute kShade[4] = {{100.5, 2, 1.5}, {50, -1.25, 0.5}, {10, 0.75, 3}, {255, 0, -2}};
constexpr Attribute kTexture[3] = {{32, 1, 2}, {64.5, -0.5, 1}, {2, 0, 0}}; // s, t, w
constexpr double kZ = 0.25, kDzDx = 1.0 / 1024, kDzDe = -1.0 / 4096;

uint32_t s1616(double v) {
    return uint32_t(int32_t(std::lround(v * 65536.0)));
}

// Shade and texture blocks keep each value's integer and fraction halves in separate words: lane
// l of a group of four sits in word l / 2 (high half for even lanes), fractions four words later.
void putAttribute(Console& c, uint32_t block, int lane, const Attribute& a) {
    const uint32_t word = uint32_t(lane / 2) * 4;
    const int shift = (lane & 1) ? 0 : 16;
    auto put = [&](uint32_t at, double value) {
        const uint32_t fixed = s1616(value);
        const uint32_t mask = 0xFFFFu << shift;
        c.memory[(at + word) / 4] = (c.memory[(at + word) / 4] & ~mask) | ((fixed >> 16) << shift);
        c.memory[(at + word + 16) / 4] =
            (c.memory[(at + word + 16) / 4] & ~mask) | ((fixed & 0xFFFF) << shift);
    };
    put(block + 0, a.base); // base: words 0-1, fractions 4-5
    put(block + 8, a.dx);   // x slope: words 2-3, fractions 6-7
    put(block + 32, a.de);  // edge slope: words 8-9, fractions 12-13
}

// Writes triangle `opcode` (tile 5, level 2) at `at`; returns its length in bytes.
uint32_t writeTriangle(Console& c, uint32_t at, uint32_t opcode) {
    const auto q = [](float y) { return uint32_t(uint16_t(int16_t(y * 4))); };
    c.word(at, opcode << 24 | 2u << 19 | 5u << 16 | q(kYL));
    c.word(at + 4, q(kYM) << 16 | q(kYH));
    c.word(at + 8, s1616(kXL));
    c.word(at + 12, 0);
    c.word(at + 16, s1616(kXH));
    c.word(at + 20, s1616(kDxHDy));
    c.word(at + 24, s1616(kXH));
    c.word(at + 28, 0);
    uint32_t block = at + 32;
    if (opcode & 4) {
        for (int lane = 0; lane < 4; lane++) {
            putAttribute(c, block, lane, kShade[lane]);
        }
        block += 64;
    }
    if (opcode & 2) {
        for (int lane = 0; lane < 3; lane++) {
            putAttribute(c, block, lane, kTexture[lane]);
        }
        block += 64;
    }
    if (opcode & 1) {
        c.word(block, uint32_t(int32_t(std::lround(kZ * 2147483648.0))));
        c.word(block + 4, uint32_t(int32_t(std::lround(kDzDx * 2147483648.0))));
        c.word(block + 8, uint32_t(int32_t(std::lround(kDzDe * 2147483648.0))));
        block += 16;
    }
    return block - at;
}

TEST(RawTriangles, EveryOpcodeDecodesItsBlocks) {
    struct Case {
        uint32_t opcode;
        bool perspective; // texture perspective in the other modes
        uint32_t words;
    };
    const Case cases[] = {
        {0x08, false, 4},  {0x09, false, 6},  {0x0A, false, 12}, {0x0B, false, 14}, {0x0C, false, 12},
        {0x0D, false, 14}, {0x0E, false, 20}, {0x0F, false, 22}, {0x0A, true, 12},  {0x0F, true, 22},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << (c.perspective ? " perspective" : ""));
        Console console;
        console.startTask();
        console.hub.rdp().setScissor(0, 0, 0, 320 * 4, 240 * 4);
        console.hub.rdp().setOtherMode(c.perspective ? 1u << 19 : 0u, 0);
        const uint32_t length = writeTriangle(console, kBuffer, c.opcode);
        ASSERT_EQ(length, 8 * c.words);
        // A fill rectangle right behind the triangle runs only when the walk steps over exactly the
        // triangle's blocks.
        console.word(kBuffer + length, 0x36000000u | (40u << 12) | 40u);
        console.word(kBuffer + length + 4, 0);
        const uint8_t* m = console.bytes() + kBuffer;
        console.interpreter.processRDPCommands(kBuffer, m, m + length + 8);
        console.hub.flushDrawCall();

        const auto calls = console.drawCalls();
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].triangleCount, 1u);
        EXPECT_EQ(calls[0].textureTile, 5u);
        EXPECT_EQ(calls[0].textureLevels, 3u);
        EXPECT_EQ(calls[1].rect, FixedPointRect(0, 0, 40, 40));

        const DrawData& dd = console.hubWorkload().drawData;
        ASSERT_GE(dd.rectPositions.size(), 3u);
        const size_t first = dd.rectPositions.size() - 3 - 6; // the rectangle's six come last
        for (int v = 0; v < 3; v++) {
            SCOPED_TRACE(testing::Message() << "vertex " << v);
            const Float4& p = dd.rectPositions[first + v];
            const Float4& color = dd.rectColors[first + v];
            const Float4& tex = dd.rectTexcoords[first + v];
            EXPECT_FLOAT_EQ(p.x, kVx[v]);
            EXPECT_FLOAT_EQ(p.y, kVy[v]);
            const float z = (c.opcode & 1) ? float(kZ + kDzDe * kDy[v] + kDzDx * kDx[v]) : 0.0f;
            EXPECT_NEAR(p.z, z, 1e-6);
            for (int lane = 0; lane < 4; lane++) {
                const float expected = (c.opcode & 4) ? kShade[lane].at(v) / 255.0f : 0.0f;
                EXPECT_NEAR(color[lane], expected, 1e-5) << "lane " << lane;
            }
            float s = 0, t = 0, w = 1;
            if (c.opcode & 2) {
                if (c.perspective) {
                    const float wv = kTexture[2].at(v);
                    w = 65536000.0f / wv;
                    s = kTexture[0].at(v) / wv * 1024.0f;
                    t = kTexture[1].at(v) / wv * 1024.0f;
                } else {
                    // 10.5 texel coordinates: a texel is 32 of S and T's whole units.
                    s = kTexture[0].at(v) / 32.0f;
                    t = kTexture[1].at(v) / 32.0f;
                }
            }
            EXPECT_NEAR(p.w, w, std::fabs(w) * 1e-6);
            EXPECT_NEAR(tex.x, s, 1e-3);
            EXPECT_NEAR(tex.y, t, 1e-3);
        }
    }
}

// Consecutive raw triangles share a call while nothing changes; a rectangle between them closes it.
TEST(RawTriangles, ShareACallUntilARectangleIntervenes) {
    Console console;
    console.startTask();
    console.hub.rdp().setScissor(0, 0, 0, 320 * 4, 240 * 4);
    uint32_t at = kBuffer;
    at += writeTriangle(console, at, 0x08);
    at += writeTriangle(console, at, 0x08);
    console.word(at, 0x36000000u | (40u << 12) | 40u);
    console.word(at + 4, 0);
    at += 8;
    at += writeTriangle(console, at, 0x08);
    const uint8_t* m = console.bytes() + kBuffer;
    console.interpreter.processRDPCommands(kBuffer, m, console.bytes() + at);
    console.hub.flushDrawCall();
    const auto calls = console.drawCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].triangleCount, 2u);
    EXPECT_EQ(calls[1].triangleCount, 2u); // the rectangle
    EXPECT_EQ(calls[2].triangleCount, 1u);
}

} // namespace
} // namespace RO64
