// One flat triangle drawn by the display-list interpreter into a 32-bit framebuffer in console memory,
// and counts of how a picture of it (console memory, a presented image, a screenshot) departs from it.
#pragma once

#include "console_fixture.h"
#include "renderer/display_list/gbi.h"
#include "renderer/front/application.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "testgame/gfx.h"

#include <gtest/gtest.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>

namespace RO64::test {

// Light grey on black, as the application's targets draw it.
class TriangleFrame {
public:
    static constexpr uint32_t kList = 0x1000, kProjection = 0x8000, kModelView = 0x8040, kViewport = 0x8080,
                              kVertices = 0x8100, kColor = 0x100000, kDepth = 0x180000;
    static constexpr uint32_t kWidth = 320, kHeight = 240;
    static constexpr uint32_t kTriangleColor = 0xF0F0F0FF;
    // Pixels; the projection below puts object x and y straight onto them.
    static constexpr int16_t kVertex[3][2] = {{20, 10}, {201, 40}, {60, 180}};

    explicit TriangleFrame(Console& console) : console(console) {}

    // The framebuffer the list draws into (a game that draws into two in turn moves it).
    uint32_t colorAddress = kColor;

    // Selects the command family the list is written in and draws it; the frame is read back into
    // console memory at the list's full sync.
    void draw(Application& app) {
        write();
        auto* interpreter = dynamic_cast<RenderingTaskInterpreter*>(app.getTaskInterpreter());
        ASSERT_NE(interpreter, nullptr);
        const uint64_t digest = XXH3_64bits(console.rdram.data(), 8);
        interpreter->interpreter().microcodeDatabase().addMicrocode({"triangle frame", GBIF3DEX2, {}, 0},
                                                                    {8, digest}, {8, digest});
        interpreter->setupMicrocode(0, 0);
        app.processDisplayLists(console.rdram.data(), kList, 0, true);
    }

    struct Counts {
        uint32_t wrongInside = 0;  // more than a pixel inside, not the triangle's colour
        uint32_t wrongOutside = 0; // more than a pixel outside, not black
        uint32_t blended = 0;      // anywhere: neither colour, a mix of both
    };
    // The frame as console memory holds it after the full sync.
    Counts count() const {
        return count([this](uint32_t x, uint32_t y) {
            const uint32_t at = colorAddress + (y * kWidth + x) * 4;
            return uint32_t(byte(at)) << 24 | uint32_t(byte(at + 1)) << 16 | uint32_t(byte(at + 2)) << 8 |
                   byte(at + 3);
        });
    }
    // A picture of the frame scaled by two: `pixelAt(x, y)` is its pixel (x, y) as 0xRRGGBBAA.
    static Counts countScaledByTwo(const std::function<uint32_t(uint32_t, uint32_t)>& pixelAt) {
        // The lower right of each 2 x 2 block.
        return count([&](uint32_t x, uint32_t y) { return pixelAt(2 * x + 1, 2 * y + 1); });
    }
    static Counts count(const std::function<uint32_t(uint32_t, uint32_t)>& pixelAt) {
        Counts counts;
        for (uint32_t y = 0; y < kHeight; y++) {
            for (uint32_t x = 0; x < kWidth; x++) {
                const uint32_t pixel = pixelAt(x, y);
                const double distance = insideBy(x + 0.5, y + 0.5);
                counts.wrongInside += distance > 1.0 && pixel != kTriangleColor;
                counts.wrongOutside += distance < -1.0 && pixel != 0x000000FFu;
                counts.blended += pixel != kTriangleColor && pixel != 0x000000FFu;
            }
        }
        return counts;
    }

private:
    uint8_t byte(uint32_t at) const { return console.rdram[at ^ 3]; }
    void half(uint32_t at, uint16_t v) {
        console.rdram[at ^ 3] = uint8_t(v >> 8);
        console.rdram[(at + 1) ^ 3] = uint8_t(v);
    }
    void command(TgGfx g) {
        std::memcpy(console.rdram.data() + cursor, &g.w0, 4);
        std::memcpy(console.rdram.data() + cursor + 4, &g.w1, 4);
        cursor += 8;
    }
    // 16.16 matrix, row vectors: integer halves first, then fractions.
    void matrix(uint32_t address, const std::array<int32_t, 16>& values) {
        for (int i = 0; i < 16; i++) {
            half(address + 2 * i, uint16_t(uint32_t(values[i]) >> 16));
            half(address + 32 + 2 * i, uint16_t(uint32_t(values[i]) & 0xFFFF));
        }
    }
    // Signed distance of a point from the triangle's nearest edge, positive inside.
    static double insideBy(double px, double py) {
        double nearest = 1e9;
        for (int i = 0; i < 3; i++) {
            const double ax = kVertex[i][0], ay = kVertex[i][1];
            const double bx = kVertex[(i + 1) % 3][0], by = kVertex[(i + 1) % 3][1];
            const double cross = (bx - ax) * (py - ay) - (by - ay) * (px - ax);
            nearest = std::min(nearest, cross / std::hypot(bx - ax, by - ay));
        }
        return nearest;
    }

    void write() {
        cursor = kList;
        // x / 128 - 1 and 1 - y / 128 through a viewport of scale and offset 128 pixels.
        matrix(kProjection, {0x200, 0, 0, 0, 0, -0x200, 0, 0, 0, 0, 0x200, 0, -0x10000, 0x10000, 0, 0x10000});
        matrix(kModelView, {0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000, 0, 0, 0, 0, 0x10000});
        const int16_t viewport[8] = {512, 512, 511, 0, 512, 512, 511, 0};
        for (int i = 0; i < 8; i++) {
            half(kViewport + 2 * i, uint16_t(viewport[i]));
        }
        for (int i = 0; i < 3; i++) {
            half(kVertices + 16 * i, uint16_t(kVertex[i][0]));
            half(kVertices + 16 * i + 2, uint16_t(kVertex[i][1]));
            half(kVertices + 16 * i + 4, 0);
            half(kVertices + 16 * i + 12, 0xFFFF);
            half(kVertices + 16 * i + 14, 0xFFFF);
        }
        command(tg_set_color_image(0, 3, kWidth, colorAddress));
        command(tg_set_depth_image(kDepth));
        command(tg_set_scissor(0, 0, 0, kWidth * 4, kHeight * 4));
        command(tg_set_other_mode(3u << 20, 0));
        command(tg_set_fill_color(0x000000FF));
        command(tg_fill_rect(0, 0, (kWidth - 1) * 4, (kHeight - 1) * 4));
        command(tg_pipe_sync());
        // Combiner: (0 - 0) x 0 + primitive, for colour and alpha; one cycle, no dithering.
        const uint32_t low = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
        const uint32_t high = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 |
                              3u << 6 | 7u << 3 | 3u;
        command(tg_set_other_mode(3u << 6 | 3u << 4, 0));
        command(tg_set_combine(low, high));
        command(tg_f3dex2_viewport(kViewport));
        command(tg_f3dex2_matrix(kProjection, TG_F3DEX2_MTX_PROJECTION | TG_F3DEX2_MTX_LOAD));
        command(tg_f3dex2_matrix(kModelView, TG_F3DEX2_MTX_MODELVIEW | TG_F3DEX2_MTX_LOAD));
        command(tg_f3dex2_geometry_mode(0, 0));
        command(tg_set_prim_color(0, 0, kTriangleColor));
        command(tg_f3dex2_vertex(kVertices, 3, 0));
        command(tg_f3dex2_tri1(0, 1, 2));
        command(tg_full_sync());
        command(tg_f3dex2_end());
    }

    Console& console;
    uint32_t cursor = kList;
};

} // namespace RO64::test
