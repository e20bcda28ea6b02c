// Display-processor setters at their edges: when an image counts as changed, how addresses are
// masked with and without extended addressing, colour and depth conversions, key lanes, and the
// scissor's origins and clamping.
#include <gtest/gtest.h>

#include "renderer/display_list/console_fixture.h"

namespace RO64 {
namespace {

using test::Console;

struct RDPState : testing::Test {
    void SetUp() override { console.startTask(); }
    RDP& rdp() { return console.hub.rdp(); }
    Console console;
};

TEST_F(RDPState, ColorImageChangesOnlyWhenAFieldDoes) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    rdp().colorImageChanged = false;
    rdp().setColorImage(0, 2, 320, 0x100000);
    EXPECT_FALSE(rdp().colorImageChanged);
    rdp().setColorImage(0, 2, 640, 0x100000);
    EXPECT_TRUE(rdp().colorImageChanged);
    rdp().depthImageChanged = false;
    rdp().setDepthImage(0x200000);
    EXPECT_TRUE(rdp().depthImageChanged);
    rdp().depthImageChanged = false;
    rdp().setDepthImage(0x200000);
    EXPECT_FALSE(rdp().depthImageChanged);
}

TEST_F(RDPState, ImageAddressesKeepTwentyFourBitsUnlessExtended) {
    struct Case {
        bool extended;
        uint32_t given, stored;
    };
    const Case cases[] = {
        {false, 0x81000000, 0x000000},  {false, 0x80123456, 0x123456},  {true, 0x81000000, 0x01000000},
        {true, 0x01000000, 0x00000000}, {true, 0x80123456, 0x00123456},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.given << (c.extended ? " extended" : ""));
        console.hub.extendedAddressing = c.extended;
        rdp().setColorImage(0, 2, 320, c.given);
        rdp().setDepthImage(c.given);
        rdp().setTextureImage(0, 2, 32, c.given);
        EXPECT_EQ(rdp().colorImage.address, c.stored);
        EXPECT_EQ(rdp().depthImageAddress, c.stored);
        EXPECT_EQ(rdp().textureImage.address, c.stored);
    }
}

TEST_F(RDPState, ColoursDepthAndKeysConvertTheirFields) {
    rdp().setEnvColor(0xFF800000);
    EXPECT_EQ(rdp().envColorStack[rdp().envColorDepth], (Float4{1.0f, 128 / 255.0f, 0, 0}));
    rdp().setPrimDepth(0xFFFF, 0xFFFF); // only 15 bits of z count
    EXPECT_EQ(rdp().primDepth.x, 1.0f);
    EXPECT_EQ(rdp().primDepth.y, 1.0f);
    rdp().setPrimDepth(0x4000, 0);
    EXPECT_FLOAT_EQ(rdp().primDepth.x, 16384 / 32767.0f);
    rdp().setKeyR(51, 102);
    rdp().setKeyGB(153, 204, 255, 0);
    EXPECT_EQ(rdp().keyCenter, (Float4{51 / 255.0f, 153 / 255.0f, 1.0f, 0}));
    EXPECT_EQ(rdp().keyScale, (Float4{102 / 255.0f, 204 / 255.0f, 0, 0}));
    rdp().setKeyGB(0, 0, 0, 0); // red lanes stay
    EXPECT_EQ(rdp().keyCenter.x, 51 / 255.0f);
    EXPECT_EQ(rdp().keyScale.x, 102 / 255.0f);
}

// Scissors move by their alignment's origins (a share of the colour image's width) and offsets, and
// are clamped to its bounds; when the bounds cross, an edge above the upper one takes it.
TEST_F(RDPState, ScissorsFollowTheirAlignment) {
    rdp().setColorImage(0, 2, 320, 0x100000);
    struct Case {
        const char* name;
        RectAlignment alignment;
        FixedPointRect expected;
    };
    RectAlignment fullWidth, quarter, offsets, bounds, crossed;
    fullWidth.leftOrigin = 0x400;
    quarter.leftOrigin = 0x100;
    quarter.rightOrigin = 0x100;
    offsets.leftOffset = -8;
    offsets.bottomOffset = 12;
    bounds.minX = 100;
    bounds.maxY = 500;
    crossed.minX = 900;
    crossed.maxX = 600;
    const Case cases[] = {
        {"no alignment", RectAlignment(), {40, 20, 800, 600}},
        {"left origin at the full width", fullWidth, {40 + 1280, 20, 800, 600}},
        {"origins at a quarter", quarter, {40 + 320, 20, 800 + 320, 600}},
        {"offsets", offsets, {32, 20, 800, 612}},
        {"bounds", bounds, {100, 20, 800, 500}},
        {"crossed bounds: above the upper one it wins, below the lower one that wins",
         crossed,
         {900, 20, 600, 600}},
    };
    for (const Case& c : cases) {
        rdp().setScissorAlignment(c.alignment);
        rdp().setScissor(0, 40, 20, 800, 600);
        EXPECT_EQ(rdp().scissor(), c.expected) << c.name;
    }
}

} // namespace
} // namespace RO64
