// The 2D command sets: object texture loads and their status words, copy-mode and scaled
// backgrounds drawn in stripes, the fast path through a hashed image, and the commands skipped. Each
// case runs under both S2DEX and S2DEX2, which share the handlers under other opcodes.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "console_fixture.h"
#include "testgame/gfx_s2dex.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kList = 0x10000, kRecord = 0x20000, kObject = 0x20100, kImage = 0x40000;
constexpr uint32_t kCopyMode = 0x200000; // other-mode high word: cycle type copy

class S2DEX : public testing::TestWithParam<int> {
protected:
    int two() const { return GetParam(); }
    uint32_t family() const { return two() ? GBIS2DEX2 : GBIS2DEX; }

    Console::List head(Console& c, uint32_t otherModeHigh) {
        Console::List l = c.list(kList);
        l << tg_set_color_image(0, 2, 320, 0x80000) << tg_set_scissor(0, 0, 0, 320 * 4, 240 * 4)
          << tg_set_other_mode(otherModeHigh, 0);
        return l;
    }
    void finish(Console& c, Console::List& l) {
        l << tg_full_sync() << tg_s2dex_end(two());
        c.run(kList);
        ASSERT_EQ(c.workloads.size(), 1u);
    }
    static std::vector<DrawCall> calls(const Workload& w) {
        std::vector<DrawCall> out;
        w.forEachDrawCall(
            [&](const FramebufferPair&, const Projection&, const DrawCall& c) { out.push_back(c); });
        return out;
    }
    void writeBackground(Console& c, const TgBackground& bg) {
        tg_s2dex_write_background(c.memory.data() + kRecord / 4, &bg);
    }
};

TgObjTexture tileTexture(uint32_t flag) {
    // A 32 x 16 16-bit texture loaded as a tile: tsize = width - 1, tline = last row.
    return TgObjTexture{0x34, kImage, 0x100, 31, 15, 4, flag, 0xF};
}

TEST_P(S2DEX, ObjectTextureLoadsOnceWhileItsStatusHolds) {
    Console c(family());
    c.startTask();
    Console::List l = head(c, 0);
    const TgObjTexture first = tileTexture(1), second = tileTexture(2);
    tg_s2dex_write_obj_texture(c.memory.data() + kObject / 4, &first);
    l << tg_s2dex_obj_load_texture(two(), kObject) << tg_s2dex_obj_load_texture(two(), kObject);
    // The same mask with another flag loads again.
    const uint32_t kSecond = kObject + 0x40;
    tg_s2dex_write_obj_texture(c.memory.data() + kSecond / 4, &second);
    l << tg_s2dex_obj_load_texture(two(), kSecond);
    finish(c, l);
    const auto& loads = c.workloads[0].loadOperations;
    ASSERT_EQ(loads.size(), 2u);
    const LoadOperation& load = loads[0];
    EXPECT_EQ(load.type, LoadType::Tile);
    EXPECT_EQ(load.textureImage.address, kImage);
    EXPECT_EQ(load.textureImage.width, 32u);
    EXPECT_EQ(load.textureImage.siz, G_IM_SIZ_16b);
    EXPECT_EQ(load.lrs, 31u << 2);
    EXPECT_EQ(load.lrt, 15u);
    EXPECT_EQ(c.hub.rsp().objStatus[1], 2u);

    // A new task keeps the status words under S2DEX; S2DEX2's reset clears them.
    c.workloads.clear();
    c.startTask();
    Console::List again = c.list(kList);
    again << tg_s2dex_obj_load_texture(two(), kSecond);
    finish(c, again);
    EXPECT_EQ(c.workloads[0].loadOperations.size(), two() ? 1u : 0u);
}

TEST_P(S2DEX, StatusSlotsAboveThreeAlwaysLoad) {
    Console c(family());
    c.startTask();
    Console::List l = head(c, 0);
    TgObjTexture t = tileTexture(1);
    t.sid = 16;
    tg_s2dex_write_obj_texture(c.memory.data() + kObject / 4, &t);
    l << tg_s2dex_obj_load_texture(two(), kObject) << tg_s2dex_obj_load_texture(two(), kObject);
    finish(c, l);
    EXPECT_EQ(c.workloads[0].loadOperations.size(), 2u);
}

// A copy-mode background 64 x 40 pixels in stripes 16 rows high: two whole stripes are drawn, the
// last 8 rows are not.
TEST_P(S2DEX, CopyBackgroundDrawsWholeStripesOnly) {
    Console c(family());
    c.startTask();
    const int32_t x = 16 * 4, y = 8 * 4, w = 64 * 4, h = 40 * 4, stripe = 16 * 4;
    writeBackground(c, TgBackground{0, uint16_t(w), int16_t(x), uint16_t(w), 0, uint16_t(h), int16_t(y),
                                    uint16_t(h), kImage, 0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 0, 0, 0,
                                    uint16_t(stripe), 0});
    Console::List l = head(c, kCopyMode);
    l << tg_s2dex_bg_copy(two(), kRecord);
    finish(c, l);
    const auto drawn = calls(c.workloads[0]);
    ASSERT_EQ(drawn.size(), 2u);
    const auto& loads = c.workloads[0].loadOperations;
    ASSERT_EQ(loads.size(), 2u);
    for (int i = 0; i < 2; i++) {
        SCOPED_TRACE(i);
        // Copy mode makes the lower-right pixel inclusive.
        EXPECT_EQ(drawn[i].rect,
                  FixedPointRect(x, y + stripe * i, (x + w - 4) | 3, (y + stripe * (i + 1) - 4) | 3));
        EXPECT_EQ(loads[i].ult, uint16_t(stripe * i));
        EXPECT_EQ(loads[i].lrt, uint16_t(stripe * (i + 1) - 4));
        EXPECT_EQ(loads[i].textureImage.address, kImage);
        EXPECT_EQ(loads[i].textureImage.width, 64u);
    }
    EXPECT_TRUE(c.workloads[0].callGroups.empty());
}

TEST_P(S2DEX, CopyBackgroundWithAStripeHeightOfZeroDrawsNothing) {
    Console c(family());
    c.startTask();
    writeBackground(c, TgBackground{0, 256, 0, 256, 0, 160, 0, 160, kImage, 0, 0, 2, 0, 0, 0, 0, 0});
    Console::List l = head(c, kCopyMode);
    l << tg_s2dex_bg_copy(two(), kRecord);
    finish(c, l);
    EXPECT_TRUE(calls(c.workloads[0]).empty());
}

TEST_P(S2DEX, FastPathDrawsOneRectangleInACallGroup) {
    Console c(family());
    c.startTask();
    c.hub.rdp().framebufferFastPath = true;
    c.hub.textureCacheHas = [](uint64_t) { return true; };
    writeBackground(c, TgBackground{0, 256, 0, 256, 0, 160, 0, 160, kImage, 0, 0, 2, 0, 0, 0, 64, 0});
    Console::List l = head(c, kCopyMode);
    l << tg_s2dex_bg_copy(two(), kRecord);
    finish(c, l);
    const Workload& w = c.workloads[0];
    ASSERT_EQ(calls(w).size(), 1u);
    EXPECT_EQ(calls(w)[0].rect, FixedPointRect(0, 0, 255, 159));
    ASSERT_EQ(w.callGroups.size(), 1u);
    EXPECT_EQ(w.callGroups[0].callCount, 1u);
    EXPECT_NE(w.callGroups[0].tag, 0u);
    EXPECT_EQ(c.hub.rdp().tileTextureHash[0], 0u); // cleared after the rectangle
}

// A 1:1 background of a 320 x 240 16-bit image: a TMEM row holds 80 words and a spare one, so each
// 4 KB load takes 6 image rows and the frame is drawn as 40 stripes, each loading the 6 rows after
// the last.
TEST_P(S2DEX, ScaledBackgroundAtOneToOneLoadsSixRowsPerStripe) {
    Console c(family());
    c.startTask();
    const uint16_t w = 320 * 4, h = 240 * 4;
    writeBackground(
        c, TgBackground{0, w, 0, w, 0, h, 0, h, kImage, 0, G_IM_FMT_RGBA, G_IM_SIZ_16b, 0, 0, 1024, 1024, 0});
    Console::List l = head(c, 0);
    l << tg_s2dex_bg_1cyc(two(), kRecord);
    finish(c, l);
    const Workload& wl = c.workloads[0];
    const auto drawn = calls(wl);
    ASSERT_EQ(drawn.size(), 40u);
    ASSERT_EQ(wl.loadOperations.size(), 40u);
    for (uint32_t i = 0; i < 40; i++) {
        SCOPED_TRACE(i);
        // The frame loses its last column and row to the rounding of the image's size: 239 rows
        // are drawn, the last stripe 5 rows high.
        EXPECT_EQ(drawn[i].rect,
                  FixedPointRect(0, int32_t(24 * i), w - 4, std::min(int32_t(24 * (i + 1)), h - 4)));
        const LoadOperation& load = wl.loadOperations[i];
        EXPECT_EQ(load.textureImage.address, kImage + i * 6 * 640);
        EXPECT_EQ(load.lrt, 6u * 4 - 1);
        EXPECT_EQ(load.lrs, 81u * 16 - 16);
    }
}

TEST_P(S2DEX, ScaledBackgroundOutsideTheScissorDrawsNothing) {
    Console c(family());
    c.startTask();
    writeBackground(c,
                    TgBackground{0, 256, 400 * 4, 256, 0, 160, 0, 160, kImage, 0, 0, 2, 0, 0, 1024, 1024, 0});
    Console::List l = head(c, 0);
    l << tg_s2dex_bg_1cyc(two(), kRecord);
    finish(c, l);
    EXPECT_TRUE(calls(c.workloads[0]).empty());
    EXPECT_TRUE(c.workloads[0].loadOperations.empty());
}

TEST_P(S2DEX, ScaledBackgroundWithScaleZeroIsScaleOne) {
    auto draw = [&](uint16_t scale) {
        Console c(family());
        c.startTask();
        writeBackground(c,
                        TgBackground{0, 256, 0, 256, 0, 160, 0, 160, kImage, 0, 0, 2, 0, 0, scale, scale, 0});
        Console::List l = head(c, 0);
        l << tg_s2dex_bg_1cyc(two(), kRecord);
        finish(c, l);
        std::vector<FixedPointRect> rects;
        for (const DrawCall& call : calls(c.workloads[0])) {
            rects.push_back(call.rect);
        }
        return std::make_pair(rects, c.workloads[0].loadOperations.size());
    };
    const auto one = draw(1);
    EXPECT_FALSE(one.first.empty());
    EXPECT_EQ(draw(0), one);
}

TEST_P(S2DEX, TextureRectangleNeedsItsHalfWordCommand) {
    Console c(family());
    c.startTask();
    Console::List l = head(c, 0);
    const TgGfx rect = tg_tex_rect(0, 0, 40, 40, 0, 0);
    // Without the half-word command after it, 0xE4 does nothing and the next commands run as usual.
    l << rect << tg_gfx(0xE7u << 24, 0) << tg_gfx(0xE7u << 24, 0);
    l << rect << tg_s2dex_rdp_half_1(two(), 0) << tg_s2dex_rdp_half_2(two(), 0x04000400);
    // The drawing object commands are skipped.
    l << tg_s2dex_obj_rectangle(two(), kObject) << tg_s2dex_obj_sprite(two(), kObject);
    finish(c, l);
    EXPECT_EQ(calls(c.workloads[0]).size(), 1u);
}

TEST_P(S2DEX, RenderModeReachesTheDrawCall) {
    Console c(family());
    c.startTask();
    Console::List l = head(c, 0);
    l << tg_s2dex_obj_render_mode(two(), 0x8) << tg_fill_rect(0, 0, 40, 40);
    finish(c, l);
    ASSERT_EQ(calls(c.workloads[0]).size(), 1u);
    EXPECT_EQ(calls(c.workloads[0])[0].objRenderMode, 0x8u);
}

INSTANTIATE_TEST_SUITE_P(Families, S2DEX, testing::Values(0, 1), [](const testing::TestParamInfo<int>& info) {
    return info.param ? "S2DEX2" : "S2DEX";
});

} // namespace
} // namespace RO64
