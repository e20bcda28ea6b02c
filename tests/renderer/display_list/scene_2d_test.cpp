// The test game's 2D scene, built by the game's own code and walked as its graphics task under
// S2DEX2: a copy-mode background drawn in stripes, each a load of its own rows and a rectangle.
#include <gtest/gtest.h>

#include "scene_math.h"
#include "testgame/gfx_scene_2d.h"

namespace RO64 {
namespace {

using test::Console;

constexpr uint32_t kBlock = 0x80000;

TEST(Scene2D, BackgroundArrivesStripeByStripe) {
    Console console;
    tg_gfx_scene_2d_build(console.memory.data() + kBlock / 4, kBlock);
    test::registerSceneBlob(console, kBlock, TG_2D_UCODE_TEXT, TG_2D_UCODE_DATA, GBIS2DEX2);
    console.hub.rsp().reset();
    console.interpreter.setupMicrocode(kBlock + TG_2D_UCODE_TEXT * 4, kBlock + TG_2D_UCODE_DATA * 4, true);
    ASSERT_NE(console.interpreter.currentGBI(), nullptr);
    EXPECT_EQ(console.interpreter.currentGBI()->family, uint32_t(GBIS2DEX2));
    console.run(kBlock + TG_2D_LIST * 4);
    ASSERT_EQ(console.workloads.size(), 1u);
    const Workload& workload = console.workloads[0];

    std::vector<DrawCall> calls;
    workload.forEachDrawCall([&](const FramebufferPair&, const Projection& p, const DrawCall& c) {
        EXPECT_EQ(p.type, ProjectionType::Rectangle);
        calls.push_back(c);
    });
    constexpr uint32_t kStripes = TG_2D_IMAGE_HEIGHT / TG_2D_STRIPE_ROWS;
    ASSERT_EQ(calls.size(), kStripes);
    ASSERT_EQ(workload.loadOperations.size(), kStripes);
    const int32_t x = TG_2D_FRAME_X * 4, w = TG_2D_IMAGE_WIDTH * 4, stripe = TG_2D_STRIPE_ROWS * 4;
    const uint32_t rowBytes = TG_2D_IMAGE_WIDTH * 2;
    RDP& rdp = console.hub.rdp();
    for (uint32_t i = 0; i < kStripes; i++) {
        SCOPED_TRACE(testing::Message() << "stripe " << i);
        const int32_t top = TG_2D_FRAME_Y * 4 + stripe * int32_t(i);
        // Copy mode makes the lower-right pixel inclusive.
        EXPECT_EQ(calls[i].rect, FixedPointRect(x, top, (x + w - 4) | 3, (top + stripe - 4) | 3));
        EXPECT_EQ(calls[i].otherMode[1], TG_2D_COPY_MODE);
        const LoadOperation& load = workload.loadOperations[i];
        EXPECT_EQ(load.type, LoadType::Tile);
        EXPECT_EQ(load.textureImage.address, kBlock + TG_2D_IMAGE * 4);
        EXPECT_EQ(load.textureImage.width, TG_2D_IMAGE_WIDTH);
        // Replayed, TMEM holds the stripe's rows, odd rows with their 32-bit halves swapped.
        rdp.replayLoad(load);
        for (uint32_t r = 0; r < TG_2D_STRIPE_ROWS; r++) {
            const uint32_t row = i * TG_2D_STRIPE_ROWS + r;
            for (uint32_t px = 0; px < TG_2D_IMAGE_WIDTH; px += 7) {
                const uint32_t at = r * rowBytes + 2 * px, swap = (r & 1) * 4;
                const uint16_t pixel = tg_2d_pixel(px, row);
                EXPECT_EQ(rdp.tmem[at ^ swap], pixel >> 8) << "row " << row << " pixel " << px;
                EXPECT_EQ(rdp.tmem[(at + 1) ^ swap], pixel & 0xFF) << "row " << row << " pixel " << px;
            }
        }
    }
}

} // namespace
} // namespace RO64
