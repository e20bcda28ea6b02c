/*
 * Checks the arithmetic that turns VI registers into a picture size, a framebuffer address, a
 * detected frame rate and the rectangles the picture is drawn into. Most tests run a table of
 * cases through one pure computation, with registers() building the VI from raw values. The size
 * matters beyond its own test, because the output rectangles are refused when it is empty. The
 * history tests instead push values in sequence, since there the result depends on what came
 * before.
 */
#include "renderer/app/vi.h"
#include "renderer/present/video_output_pass.h"

#include <gtest/gtest.h>

#include <vector>

namespace RO64 {
namespace {

// Register sets as games program them (status, origin, width, hStart, vStart, xScale, yScale; the rest
// does not enter the math).
VI registers(uint32_t status, uint32_t origin, uint32_t width, uint32_t hStart, uint32_t vStart,
             uint32_t xScale, uint32_t yScale, uint32_t vCurrent = 0) {
    VI vi;
    vi.status = status;
    vi.origin = origin;
    vi.width = width;
    vi.hStart = hStart;
    vi.vStart = vStart;
    vi.xScale = xScale;
    vi.yScale = yScale;
    // The low bit selects the field of an interlaced picture: in the cases below, 1 moves the
    // expected address back by one line, 0x100000 to 0x0FFB00 for 640 pixels of 2 bytes.
    vi.vCurrent = vCurrent;
    return vi;
}

struct SizeCase {
    const char* name;
    VI vi;
    FramebufferSize size;
    uint32_t address;
};

// Start and end of a range share one register, start in the upper half. 0x006C02EC runs from 108
// to 748, and 640 times 0x200/0x400 gives 320 pixels; 0x002501FF runs from 37 to 511, and 474
// half-lines give 237 lines, biased to 240. The address is the origin less one line, 0x100280 -
// 320 * 2 = 0x100000. Nothing is subtracted when the width is zero, the type is blank or the
// origin is smaller than a line.
TEST(VideoInterface, VisibleSizeAndAddress) {
    const SizeCase cases[] = {
        {"NTSC 320x240 16-bit",
         registers(0x311E, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {320, 240},
         0x100000},
        {"PAL 320x288",
         registers(0x3012, 0x100280, 320, 0x00800300, 0x002D026D, 0x200, 0x400),
         {320, 292},
         0x100000},
        {"NTSC 640x480 interlaced, even field",
         registers(0x3152, 0x100500, 640, 0x006C02EC, 0x002301FD, 0x400, 0x2000800, 0),
         {640, 476},
         0x100000},
        {"NTSC 640x480 interlaced, odd field",
         registers(0x3152, 0x100500, 640, 0x006C02EC, 0x002301FD, 0x400, 0x2000800, 1),
         {640, 476},
         0x0FFB00},
        {"serrate halves a width wider than the range shows",
         registers(0x3052, 0x100500, 640, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {320, 476},
         0x100000},
        {"serrate wide enough keeps the width",
         registers(0x3052, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {320, 240},
         0x100000},
        {"zero vertical scale",
         registers(0x3012, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x0),
         {0, 0},
         0x100000},
        {"zero width",
         registers(0x3012, 0x100280, 0, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {0, 0},
         0x100280},
        {"reversed vertical range",
         registers(0x3012, 0x100280, 320, 0x006C02EC, 0x01FF0025, 0x200, 0x400),
         {0, 0},
         0x100000},
        {"origin inside the first line",
         registers(0x3012, 0x100, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {320, 240},
         0x100},
        {"blank",
         registers(0x3010, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400),
         {320, 240},
         0x100280},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(c.vi.fbSize(), c.size) << c.name;
        EXPECT_EQ(c.vi.fbAddress(), c.address) << c.name;
        const FramebufferSize size = c.vi.fbSize();
        // One zero dimension must bring the other to zero too, so a caller may test either of them
        // alone. The zero width and zero vertical scale cases reach this from opposite sides.
        EXPECT_EQ(size.width == 0, size.height == 0) << c.name << ": a size is never half empty";
    }
}

// The bias goes strictly upwards: 448 half-lines are 224 lines, already a multiple of four, and
// still become 228, while 474 and 476 both end at 240.
TEST(VideoInterface, HeightIsBiasedUpToTheNextMultipleOfFour) {
    // vVideo half-lines at scale 0x400 give vVideo / 2 lines before the bias.
    const std::pair<uint32_t, uint32_t> cases[] = {{474, 240}, {476, 240}, {448, 228}, {480, 244}, {2, 4}};
    for (const auto& [halfLines, height] : cases) {
        // The bare count serves as vStart: its upper half, the start, is then 0, so the range is
        // exactly halfLines long.
        const VI vi = registers(0x3012, 0x100280, 320, 0x006C02EC, halfLines, 0x200, 0x400);
        EXPECT_EQ(vi.fbSize().height, height) << halfLines;
    }
}

TEST(VideoInterface, TypeVisibilityGammaAndGeometry) {
    VI vi = registers(0x3010, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400);
    EXPECT_FALSE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 0u);
    vi.status = 0x3012;
    EXPECT_TRUE(vi.visible());
    EXPECT_EQ(vi.fbSiz(), 2u);
    EXPECT_EQ(vi.gamma(), 1.0f);
    // The two lowest status bits are the type, here 3 for 32-bit pixels, and bit 3 turns on gamma,
    // whose exponent is 1 / 2.2. The earlier 0x3012 has that bit clear and gives 1.
    vi.status = 0x301B;
    EXPECT_EQ(vi.fbSiz(), 3u);
    EXPECT_FLOAT_EQ(vi.gamma(), 0.45454544f);
    // Only the end of the horizontal range is left, its start now being 0, and that alone hides a
    // VI whose type is still valid.
    vi.hStart = 0x2EC;
    EXPECT_FALSE(vi.visible());

    // The two comparisons differ in strictness: a changed current line makes the registers
    // different but leaves the geometry alone, whereas one more half-line in the vertical range
    // changes the geometry.
    VI other = vi;
    other.vCurrent = 5;
    other.xScale |= 0xF0000000; // bits outside the compared fields
    EXPECT_TRUE(vi.differentFrom(other));
    EXPECT_TRUE(vi.sameGeometryAs(other));
    other.vStart += 1;
    EXPECT_FALSE(vi.sameGeometryAs(other));
}

TEST(VideoInterface, HistoryKeepsTheRegistersPushed) {
    VIHistory history;
    VI a;
    a.origin = 1;
    history.push(a, 320);
    EXPECT_EQ(history.current().origin, 1u);
    // Slot 0 still holds a default VI, so an index into the history is not the number of the push.
    EXPECT_EQ(history.slot(0).vi.origin, 0u); // the first push lands in slot 1
}

// The rate follows the game's cadence in VI updates through the misses of a loaded machine, a renderer
// holding the game back, a loading pause and a change of rate, and is unknown until three game frames
// were counted.
TEST(VideoInterface, DetectedFrameRateFollowsAJitteryCadence) {
    struct Case {
        const char* what;
        // VI updates each game frame lasted, oldest first. At 60 updates a second a steady count n
        // means 60 / n frames, cut to a whole number: 7 gives 8, not 9.
        std::vector<uint32_t> counts;
        uint32_t rate;
    };
    // The order of the counts matters as well as their mix: alternating 2 and 3 stays at 30 or at
    // 20 depending on which came first. A change needs six of the last nine counts, so five 3s
    // after a run of 2s still read as 30 and the sixth makes it 20.
    const Case cases[] = {
        {"nothing counted", {}, 0},
        {"two frames", {3, 3}, 0},
        {"a frame of no update is no frame", {3, 0, 3, 0}, 0},
        {"three equal", {2, 2, 2}, 30},
        {"every update", {1, 1, 1}, 60},
        {"a rate that does not divide 60", {7, 7, 7}, 8},
        {"a miss at the third frame", {3, 3, 4}, 20},
        {"misses caught up at the next frame", {3, 4, 2, 3, 4, 2, 3, 3, 4, 2}, 20},
        {"misses without catching up", {3, 4, 3, 4, 3, 3, 4, 3, 3}, 20},
        {"a loading pause", {2, 2, 2, 2, 240, 2, 2, 2}, 30},
        {"a game held back between two cadences keeps the first", {2, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2}, 30},
        {"the other way round", {3, 2, 3, 2, 3, 2, 3, 2, 3, 2, 3}, 20},
        {"a game slowing from 30 to 20 is 20 once two thirds of the window are",
         {2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3},
         20},
        {"but not before", {2, 2, 2, 2, 2, 3, 3, 3, 3, 3}, 30},
        {"a game speeding up likewise", {3, 3, 3, 1, 2, 1, 2, 1, 2}, 30},
        {"the window forgets the old rate", {1, 1, 1, 1, 1, 1, 1, 1, 1, 4, 4, 4, 4, 4, 4, 4, 4, 4}, 15},
    };
    for (const Case& c : cases) {
        // A new history for each case keeps the rate held from the previous one out of the result.
        VIHistory h;
        for (uint32_t count : c.counts) {
            h.pushCount(count);
        }
        EXPECT_EQ(h.detectedFrameRate(), c.rate) << c.what;
    }
}

TEST(VideoOutput, RectanglesFitAndCentreThePicture) {
    const VI vi = registers(0x3012, 0x100280, 320, 0x006C02EC, 0x002501FF, 0x200, 0x400);
    struct Case {
        uint32_t w, h;
        ResolutionScale scale;
        bool removeBorders;
        rhi::RenderViewport viewport;
        rhi::RenderRect scissor;
    };
    // The picture keeps its 4:3 shape: 1080 lines allow a width of 1440, leaving (1920 - 1440) / 2
    // = 240 on each side. The viewport gives width and height but the scissor gives right and
    // bottom edges, hence 1440 beside 240 + 1440 = 1680.
    const Case cases[] = {
        {1920, 1080, {2.0f, 2.0f}, false, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        {1920, 1080, {1.0f, 1.0f}, true, {240, 0, 1440, 1080, 0, 1}, {240, 0, 1680, 1080}},
        {640, 480, {1.0f, 1.0f}, true, {0, 0, 640, 480, 0, 1}, {0, 0, 640, 480}},
        {640, 960, {1.0f, 1.0f}, true, {0, 240, 640, 480, 0, 1}, {0, 240, 640, 720}},
    };
    for (const Case& c : cases) {
        const auto r = VideoOutputPass::computeRectangles(c.w, c.h, vi, c.scale, 1, c.removeBorders);
        // Stops the test before an empty optional would be dereferenced below.
        ASSERT_TRUE(r.has_value());
        EXPECT_FLOAT_EQ(r->viewport.x, c.viewport.x);
        EXPECT_FLOAT_EQ(r->viewport.y, c.viewport.y);
        EXPECT_FLOAT_EQ(r->viewport.width, c.viewport.width);
        EXPECT_FLOAT_EQ(r->viewport.height, c.viewport.height);
        EXPECT_EQ(r->scissor.left, c.scissor.left);
        EXPECT_EQ(r->scissor.top, c.scissor.top);
        EXPECT_EQ(r->scissor.right, c.scissor.right);
        EXPECT_EQ(r->scissor.bottom, c.scissor.bottom);
    }
    // A visible VI without a visible size has nothing to place (no division by zero).
    VI empty = vi;
    empty.yScale = 0;
    EXPECT_FALSE(VideoOutputPass::computeRectangles(640, 480, empty, {}, 1, true).has_value());
    EXPECT_FALSE(VideoOutputPass::computeRectangles(0, 0, vi, {}, 1, true).has_value());
}

} // namespace
} // namespace RO64
