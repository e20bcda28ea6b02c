// The call tree's texts over small hand-made records: the changed-attribute names (unnamed bits
// included), a rectangle call's header, the viewport rectangle of a flipped viewport, the fill colour
// read at the colour image's pixel size, a block load's operation lines, a tile's reached texture
// coordinates and raw vertices that run past the recorded arrays.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "renderer/display_list/workload.h"
#include "renderer/inspector/draw_call_texts.h"

namespace RO64::test {
namespace {

// Flattens lines for comparison, with two spaces for each level of depth and --- for a separator,
// whose own text and depth are dropped.
std::vector<std::string> texts(const std::vector<TextLine>& lines) {
    std::vector<std::string> out;
    for (const TextLine& l : lines) {
        out.push_back(l.separator ? "---" : std::string(2 * l.depth, ' ') + l.text);
    }
    return out;
}

// Matches the whole line, indentation included, so a text at the wrong depth is not found.
bool has(const std::vector<TextLine>& lines, const std::string& text) {
    const std::vector<std::string> all = texts(lines);
    return std::find(all.begin(), all.end(), text) != all.end();
}

TEST(DrawCallTexts, AttributeNamesCoverTheNamedBitsAndCallTheRestUnknown) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Zero"},       {1, "UID"},         {2, "Tris"},      {3, "Unknown"},  {5, "Scissor"},
        {7, "Combine"},    {8, "Texture"},     {9, "OtherMode"}, {10, "Unknown"}, {11, "GeometryMode"},
        {12, "PrimColor"}, {16, "BlendColor"}, {18, "Lights"},   {21, "Unknown"}, {26, "Extended"},
        {27, "Unknown"},   {31, "Unknown"},    {1000, "Unknown"}};
    // Bits 3, 10 and 21 are gaps among the named ones, and 1000 is not a bit of a 32-bit mask at
    // all; the lookup must answer for these too.
    for (const auto& [bit, name] : cases) {
        EXPECT_EQ(drawAttributeName(bit), name) << bit;
    }
}

TEST(DrawCallTexts, ARectangleCallListsItsChangesRectangleAndSteps) {
    DrawCall call;
    // Names are listed up to bit 27 only: bit 27 has no name and gives Unknown, while bit 30 gives
    // no line.
    call.changedAttributes = (1u << 5) | (1u << 7) | (1u << 27) | (1u << 30); // bit 30 lies past 27
    // Rectangle values are quarter pixels: 130 / 4 = 32.50. The steps have ten fraction bits, so
    // 1024 is 1.0 and -512 is -0.5, but the raw step prints as unsigned 16 bits: 65536 - 512 =
    // 65024.
    call.rect = FixedPointRect(4, 8, 130, 66);
    call.rectDsdx = 1024;
    call.rectDtdy = -512;
    call.triangleCount = 2;
    const Projection rectangle{ProjectionType::Rectangle, 0, 0, 1};
    EXPECT_EQ(
        texts(callHeaderLines(rectangle, call)),
        (std::vector<std::string>{"Draw Attributes Changed", "  Scissor", "  Combine", "  Unknown", "---",
                                  "Rect: 4 8 130 66 (1.00 2.00 32.50 16.50)", "Dsdx: 1024 (1.000000)",
                                  "Dtdy: 65024 (-0.500000)", "---", "Triangle count: 2"}));
    // No change, triangles: no attribute lines, and where the call's corners start.
    call.changedAttributes = 0;
    // This start appears for indexed triangles but not in the rectangle's header above. The
    // separator stays even when no attribute changed.
    call.triangleFaceIndexStart = 12;
    const Projection perspective{ProjectionType::Perspective, 0, 0, 1};
    EXPECT_EQ(texts(callHeaderLines(perspective, call)),
              (std::vector<std::string>{"---", "Triangle count: 2", "Face Indices Start: 12"}));
}

TEST(DrawCallTexts, TheViewportRectangleIsOrderedWhateverTheScaleSign) {
    Workload w;
    ViewportRecord vp;
    // The edges are translate minus and plus scale, in quarter pixels. x runs from 0 to 320 * 4 =
    // 1280; with the negative scale y would run from 240 * 4 = 960 down to 0, so its ends have to
    // be swapped.
    vp.scale[0] = 160.0f;
    vp.scale[1] = -120.0f; // a viewport flipped vertically
    vp.translate[0] = 160.0f;
    vp.translate[1] = 120.0f;
    // Each list needs an entry 0, since that is the transform index the projection refers to.
    w.drawData.viewports.push_back(vp);
    w.drawData.clipRatios.push_back({{1, 1, -1, -1}});
    w.drawData.viewMatrices.push_back(Matrix4::identity());
    w.drawData.projectionMatrices.push_back(Matrix4::identity());
    w.drawData.viewProjectionMatrices.push_back(Matrix4::identity());
    const uint32_t t = 0;
    const std::vector<TextLine> lines = projectionLines(w, Projection{ProjectionType::Perspective, t, 0, 0});
    EXPECT_TRUE(has(lines, "Viewport Rect: 0 0 1280 960"));
    EXPECT_TRUE(has(lines, "Viewport Clip Ratios: 1 1 -1 -1"));
    EXPECT_TRUE(has(lines, "View (estimate):"));
    EXPECT_TRUE(has(lines, "  1.000000 0.000000 0.000000 0.000000"));
    // Rectangles have no viewport of their own.
    EXPECT_TRUE(projectionLines(w, Projection{ProjectionType::Rectangle, t, 0, 0}).empty());
}

TEST(DrawCallTexts, TheFillColourIsReadAtTheColourImagesPixelSize) {
    DrawCall call;
    // At 32 bits a pixel, each byte is a channel over 255: 0x01 gives 0.003922 and 0x80 = 128
    // gives 0.501961.
    call.fillColor = 0xFF01FF80u;
    FramebufferPair pair;
    pair.colorImage.siz = 3;
    EXPECT_TRUE(has(callColorLines(pair, call), "Fill color: 1.000000 0.003922 1.000000 0.501961"));
    pair.colorImage.siz = 2;
    // The upper half is 0xFFFF, which would read as white, so the expected red shows that the low
    // half was used.
    call.fillColor = 0xFFFFF801u; // RGBA5551 red with alpha in the low half, another pixel above it
    EXPECT_TRUE(has(callColorLines(pair, call), "Fill color: 1.000000 0.000000 0.000000 1.000000"));
}

TEST(DrawCallTexts, ABlockLoadShowsThreeCornersAndItsDxt) {
    LoadOperation load;
    load.type = LoadType::Block;
    load.tileDescriptorIndex = 7;
    load.uls = 0;
    load.ult = 0;
    load.lrs = 2047;
    // One field with two readings: a block load prints it as DXT and not as a coordinate, while
    // the TLUT load below prints it as a lower right T of 256 / 4 = 64.
    load.lrt = 256; // the block's dxt
    load.textureImage.address = 0x80001000u;
    const std::vector<TextLine> lines = loadOperationLines(load);
    EXPECT_TRUE(has(lines, "  Type: Block"));
    EXPECT_TRUE(has(lines, "  Tile #7"));
    EXPECT_TRUE(has(lines, "  Lower right S 2047 (511.75)"));
    EXPECT_TRUE(has(lines, "  DXT 256"));
    EXPECT_TRUE(has(lines, "  Address: 0x80001000"));
    EXPECT_FALSE(has(lines, "  Lower right T 256 (64.00)"));
    load.type = LoadType::TLUT;
    EXPECT_TRUE(has(loadOperationLines(load), "  Lower right T 256 (64.00)"));
}

TEST(DrawCallTexts, ATileShowsTheTextureCoordinatesItsVerticesReached) {
    // A default rectangle counts as empty, like one whose maximum is below its minimum on either
    // axis. A maximum equal to the minimum is a single point and is shown.
    const FixedPointRect none;
    struct Case {
        const char* name;
        FixedPointRect reached;
        std::vector<std::string> lines; // empty: neither line
    } cases[] = {
        {"a range", {-3, 4, 63, 32}, {"Min Texcoord: -3 4", "Max Texcoord: 63 32"}},
        {"one point", {7, 9, 7, 9}, {"Min Texcoord: 7 9", "Max Texcoord: 7 9"}},
        {"no vertex reached it", none, {}},
        {"the maximum s below the minimum", {10, 0, 9, 5}, {}},
        {"the maximum t below the minimum", {0, 10, 5, 9}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DrawCallTile tile;
        tile.sampleWidth = 64;
        tile.sampleHeight = 32;
        tile.sampledArea = c.reached;
        std::vector<std::string> lines = texts(textureTileLines(tile));
        ASSERT_GE(lines.size(), 2u);
        // Everything after this line is compared, so a tile no vertex reached must add nothing
        // there, not even an empty line.
        const auto sampleHeight = std::find(lines.begin(), lines.end(), "Sample Height 32");
        ASSERT_NE(sampleHeight, lines.end());
        EXPECT_EQ(std::vector<std::string>(sampleHeight + 1, lines.end()), c.lines)
            << "after the sample size";
    }
}

TEST(DrawCallTexts, RawVerticesStopWhereTheRecordedArraysDo) {
    Workload w;
    // x holds the vertex number, so a printed line shows which record it was read from.
    for (int i = 0; i < 4; i++) {
        w.drawData.rectPositions.push_back({float(i), 2.0f, 0.5f, 1.0f});
        w.drawData.rectTexcoords.push_back({0.25f, 0.75f, 0.0f, 0.0f});
        w.drawData.rectColors.push_back({1.0f, 0.0f, 0.0f, 1.0f});
    }
    DrawCall call;
    call.rectFaceIndexStart = 1;
    call.triangleCount = 2; // six corners from 1, but only three are recorded
    // Corners 1 to 6 are asked for and 1 to 3 exist, hence three lines. The number in a line is
    // the index in the recorded arrays, so the first is #1 and not #0.
    const std::vector<std::string> lines =
        texts(vertexContentLines(w, Projection{ProjectionType::Rectangle, 0, 0, 1}, call));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "#1: POS 1.000 2.000 0.500 1.000 TC 0.250 0.750 COL 1.000 0.000 0.000 1.000");
}

} // namespace
} // namespace RO64::test
