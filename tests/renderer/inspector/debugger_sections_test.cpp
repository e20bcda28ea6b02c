// The debugger's sections beside the call tree: the video interface's registers as text, where a click
// on a warning moves the selection, the native-sampler colours and the tints the frames drawn take.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "renderer/app/vi.h"
#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/framebuffer_operation.h"
#include "renderer/framebuffer/pixel_conversions.h"
#include "renderer/inspector/debugger_sections.h"
#include "renderer/inspector/framebuffer_operation_text.h"
#include "renderer/workload/call_highlights.h"

namespace RO64::test {
namespace {

TEST(DebuggerVI, DecodesEveryRegisterField) {
    VI vi;
    // Bits 0-1 give the type (3), bit 2 gamma dither, bit 3 gamma correction (left 0), bit 6
    // serrate, bits 8-9 the anti-aliasing mode (2), bits 12-15 the pixel advance (0xA = 10) and
    // bit 16 the dither filter.
    vi.status = 3 | 1u << 2 | 1u << 6 | 2u << 8 | 0xAu << 12 | 1u << 16;
    vi.origin = 0x100;
    vi.width = 320;
    // From the low end: 0x39 = 57 is the horizontal sync width, 0x22 = 34 the colour width, the
    // next four bits (5) the vertical sync width, and the bits from 20 up, 0x3E = 62, the colour
    // start.
    vi.burst = 0x03E52239;
    vi.vSync = 525;
    vi.hSync = 0x00150C15;
    // The high half is Leap A (0xC14 = 3092), the low half Leap B (0xC16 = 3094). The two start
    // registers below likewise keep the start high and the end low: 0x6C = 108 and 0x2EC = 748.
    vi.leap = 0x0C140C16;
    vi.hStart = 0x006C02EC;
    vi.vStart = 0x002501FF;
    vi.vBurst = 0x000E0204;
    // A scale is shown as 1024 over the low field: 1024 / 512 = 2. In the next register 0x400
    // gives 1, and the offset in the high half is 0x100 / 1024 = 0.25.
    vi.xScale = 0x00000200;
    vi.yScale = 0x01000400;
    const std::vector<TextLine> text = viText(vi);
    const TextLine expected[] = {
        {0, "Status:"},
        {1, "Type: TYPE_32_BIT"},
        {1, "Gamma Dither Enable: 1"},
        {1, "Gamma Correction Enable: 0"},
        {1, "Serrate: 1"},
        {1, "Anti-Aliasing Mode: RESAMP_ONLY"},
        {1, "Pixel Advance: 10"},
        {1, "Dither Filter: 1"},
        {0, "Origin: 256 / 0x100"},
        {0, "Width: 320"},
        {1, "H Sync Width: 57"},
        {1, "Color Width: 34"},
        {1, "V Sync Width: 5"},
        {1, "Color Start: 62"},
        {0, "V Sync: 525"},
        {1, "H Sync: 3093"},
        {1, "Leap: 21"},
        {1, "Leap A: 3092"},
        {1, "Leap B: 3094"},
        {1, "H Start: 108"},
        {1, "H End: 748"},
        {1, "V Start: 37"},
        {1, "V End: 511"},
        {1, "H Sync Width: 4"}, // the vertical burst, read like the burst
        {1, "Color Start: 0"},
        {1, "X Scale: 2.000000"},
        {1, "X Offset: 0.000000"},
        {1, "Y Scale: 1.000000"},
        {1, "Y Offset: 0.250000"},
    };
    // Lines are looked up by depth and text wherever they stand; only the first and last have
    // their places checked, further down.
    for (const TextLine& line : expected) {
        EXPECT_NE(std::find(text.begin(), text.end(), line), text.end()) << line.text;
    }
    EXPECT_EQ(text.front(), (TextLine{0, "Status:"}));
    EXPECT_EQ(text.back(), (TextLine{1, "Y Offset: 0.250000"}));

    // Values without a mode name still print a line, and a zero scale is divided into 1024 as it
    // is, which gives inf.
    vi.status = 1 | 3u << 8;
    vi.xScale = 0;
    const std::vector<TextLine> other = viText(vi);
    for (const TextLine& line : {TextLine{1, "Type: RESERVED"}, TextLine{1, "Anti-Aliasing Mode: Unknown"},
                                 TextLine{1, "X Scale: inf"}}) {
        EXPECT_NE(std::find(other.begin(), other.end(), line), other.end()) << line.text;
    }
}

// Two pairs of one projection each: calls 0 and 1 in pair 0, call 2 in pair 1. Calls 0 and 1 share load
// operation 3; call 2 samples tiles 4 and 5.
Workload framedCalls() {
    Workload w;
    w.begin(1);
    for (uint32_t pair = 0; pair < 2; pair++) {
        w.framebufferPairs.emplace_back();
        // A projection is a start and a count into the workload's single call list: pair 0 covers
        // calls 0 and 1, pair 1 only call 2.
        w.framebufferPairs.back().projections.push_back(
            Projection{ProjectionType::Perspective, 0, pair == 0 ? 0u : 2u, pair == 0 ? 2u : 1u});
    }
    // One record is changed between pushes, and the list keeps copies. Fields carry over, so the
    // load range is cleared before the third call, which would otherwise count as the last user of
    // load 3.
    DrawCall call;
    call.loadIndex = 2;
    call.loadCount = 2;
    w.drawCalls.push_back(call);
    call.loadIndex = 3;
    call.loadCount = 1;
    w.drawCalls.push_back(call);
    call.loadIndex = 0;
    call.loadCount = 0;
    call.tileIndex = 4;
    call.tileCount = 2;
    w.drawCalls.push_back(call);
    return w;
}

TEST(DebuggerWarnings, AClickOpensTheTreeAtWhatTheWarningNames) {
    struct Case {
        const char* name;
        uint32_t kind;
        uint32_t a, b, c;
        bool found;
        CallIndices call;
        int32_t load, tile;
    };
    // For kinds 0 and 1 the first value is an index searched for in the calls' ranges: load 3 lies
    // in 2..3 of call 0 and in 3..3 of call 1, tile 5 in 4..5 of call 2. For kind 2 the three
    // values are the pair, projection and call themselves.
    const Case cases[] = {
        {"a load: the last call using it wins", 0, 3, 0, 0, true, {0, 0, 1}, 3, -1},
        {"a load no call uses", 0, 9, 0, 0, false, {0, 0, 0}, -1, -1},
        {"a texture tile", 1, 5, 0, 0, true, {1, 0, 0}, -1, 5},
        {"a draw call", 2, 1, 0, 0, true, {1, 0, 0}, -1, -1},
        {"an unknown kind", 7, 1, 0, 0, false, {0, 0, 0}, -1, -1},
    };
    Workload w = framedCalls();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w.warnings = {WorkloadWarning{c.kind, "warning", {c.a, c.b, c.c}}};
        // Each case gets a fresh state, so a warning that finds nothing must leave the starting
        // values: call 0, 0, 0 and -1 for load and tile.
        DebuggerState state;
        EXPECT_EQ(selectWarning(state, w, 0), c.found);
        EXPECT_EQ(state.openSelection, c.found);
        EXPECT_EQ(state.selectedCall, c.call);
        EXPECT_EQ(state.selectedLoadOperation, c.load);
        EXPECT_EQ(state.selectedTextureTile, c.tile);
    }
    // The list still holds the one warning of the last case, so index 1 is the first outside it.
    DebuggerState state;
    EXPECT_FALSE(selectWarning(state, w, 1)) << "past the list";
}

TEST(DebuggerColours, NativeSamplersByHowManyTilesUseThem) {
    Workload w;
    w.rdpTiles.resize(2);
    DrawCall call;
    call.tileIndex = 0;
    struct Case {
        uint32_t tiles;
        uint32_t native[2];
        std::array<float, 4> colour;
    };
    // Grey means no tiles, green that every tile has a native sampler, blue that only some have
    // one, red that none has; a nativeSampler of 0 counts as none. With {0, 5} one of two has it,
    // hence blue.
    const Case cases[] = {
        {0, {0, 0}, {0.25f, 0.25f, 0.25f, 0.5f}},
        {2, {1, 5}, {0.25f, 0.75f, 0.25f, 0.5f}},
        {2, {0, 5}, {0.25f, 0.25f, 0.75f, 0.5f}},
        {2, {0, 0}, {0.75f, 0.25f, 0.25f, 0.5f}},
    };
    for (const Case& c : cases) {
        call.tileCount = c.tiles;
        w.rdpTiles[0].nativeSampler = c.native[0];
        w.rdpTiles[1].nativeSampler = c.native[1];
        EXPECT_EQ(nativeSamplerColor(w, call), float4ToRgba8(c.colour)) << c.native[0] << " " << c.native[1];
    }
}

// A frame about to be drawn takes the debugger's tints while the inspector is shown: the view colours
// (native samplers over groups, groups on triangles only) and, over them, the calls the last inspector
// frame's hover tinted, those past the frame's calls left out.
TEST(DebuggerColours, FramesDrawnTakeTheViewColoursAndTheLastHover) {
    Workload w;
    w.begin(1);
    w.framebufferPairs.emplace_back();
    w.framebufferPairs.back().projections.push_back(Projection{ProjectionType::Perspective, 0, 0, 2});
    w.framebufferPairs.back().projections.push_back(Projection{ProjectionType::Rectangle, 0, 2, 1});
    w.drawCalls.resize(3);
    w.drawCalls[0].minTransformIndex = 7; // no group: a blue from its matrix
    w.drawCalls[1].minTransformIndex = 9;
    const uint32_t group7 = groupColor(w, w.drawCalls[0]), group9 = groupColor(w, w.drawCalls[1]);
    const uint32_t noTiles = nativeSamplerColor(w, w.drawCalls[0]);
    const uint32_t hover = hoverHighlightColor();
    // If both groups had one colour, the cases below could not show that a call took the wrong
    // group's tint.
    ASSERT_NE(group7, group9);
    struct Case {
        const char* name;
        bool shown, groups, samplers;
        std::vector<uint32_t> hovered;
        std::array<uint32_t, 3> colours;
    };
    // Call 2 is a rectangle, so the group view leaves it at 0, yet a hover tints it like the
    // others. A closed inspector suppresses the views and the hover together.
    const Case cases[] = {
        {"inspector closed", false, true, true, {1}, {0, 0, 0}},
        {"nothing to view", true, false, false, {}, {0, 0, 0}},
        {"transform groups", true, true, false, {}, {group7, group9, 0}},
        {"native samplers win", true, true, true, {}, {noTiles, noTiles, noTiles}},
        {"hover over the view", true, true, false, {1, 2, 40}, {group7, hover, hover}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerState state;
        state.tintFrames = c.shown;
        state.viewTransformGroups = c.groups;
        state.viewNativeSamplers = c.samplers;
        state.hoverTints = c.hovered;
        // The cases share one workload; without this reset, a colour from the case before could
        // pass for one set now.
        for (DrawCall& call : w.drawCalls) {
            call.highlightColor = 0;
        }
        tintCalls(state, w);
        for (uint32_t i = 0; i < 3; i++) {
            EXPECT_EQ(w.drawCalls[i].highlightColor, c.colours[i]) << "call " << i;
        }
    }
}

// Each kind of framebuffer operation as the call tree shows it; the reinterpretation's shift and mask
// words hold S in their low halves.
TEST(DebuggerFramebufferOperations, ShowEachKindsFields) {
    FramebufferTileKey key;
    key.address = 0x100000;
    key.siz = 2;
    key.fmt = 0;
    key.left = 4;
    key.top = 8;
    key.right = 36;
    key.bottom = 24;
    // The arguments run source tile, size and format, the same three for the destination, then the
    // two scales, shift, mask and hash. With S in the low word, 3 << 32 | 1 prints as "1 3".
    const FramebufferOperation reinterpretation = FramebufferOperation::makeTileReinterpretation(
        7, 2, 0, 9, 1, 2, 2, 1, uint64_t(3) << 32 | 1, uint64_t(0x1F) << 32 | 0xF, 0xABCDEF, 0);
    FramebufferOperation unknown;
    const std::pair<FramebufferOperation, std::vector<std::string>> cases[] = {
        {FramebufferOperation::makeRAMChange(0x2000, 5),
         {"WriteChanges", "Address: 0x00002000", "Tile ID: 5"}},
        {FramebufferOperation::makeTileCopy(11, key),
         {"CreateTileCopy", "Address (Operation): 0x00100000", "Tile ID: 11", "Address (Tile): 0x00100000",
          "Left: 4", "Top: 8", "Right: 36", "Bottom: 24", "Pixel Size: G_IM_SIZ_16b",
          "Pixel Format: G_IM_FMT_RGBA"}},
        {reinterpretation,
         {"ReinterpretTile", "Source Tile ID: 7", "Source Pixel Size: G_IM_SIZ_16b",
          "Source Pixel Format: G_IM_FMT_RGBA", "Destination Tile ID: 9",
          "Destination Pixel Size: G_IM_SIZ_8b", "Destination Pixel Format: G_IM_FMT_CI", "UL Scale S: 2",
          "UL Scale T: 1", "Texel Shift: 1 3", "Texel Mask: 0xF 0x1F", "TLUT Hash: 0x0000000000abcdef"}},
        {unknown, {"Unknown"}},
    };
    // The whole list is compared, so the order and number of lines count here, though their depths
    // do not.
    for (const auto& [operation, expected] : cases) {
        std::vector<std::string> shown;
        for (const TextLine& line : framebufferOperationLines(operation)) {
            shown.push_back(line.text);
        }
        EXPECT_EQ(shown, expected) << expected.front();
    }
}

// The game's writes into a shown picture after it was drawn follow the last pair that drew into it: a
// later pair that drew nothing there, or an earlier one that drew the same image, gets none.
TEST(DebuggerFramebufferOperations, WritesAfterTheFrameFollowTheLastPairThatDrewThePicture) {
    const std::vector<FramebufferOperation> writes = {FramebufferOperation::makeRAMChange(0x200000, 3)};
    // Builds a frame from image addresses. A pair that drew is given a projection, one that did
    // not stays without; no draw calls are recorded for either.
    auto pairs = [](std::initializer_list<std::pair<uint32_t, bool>> images) {
        Workload w;
        w.begin(1);
        for (const auto& [address, drew] : images) {
            FramebufferPair& pair = w.framebufferPairs.emplace_back();
            pair.colorImage.address = address;
            if (drew) {
                pair.projections.push_back(Projection{ProjectionType::Rectangle, 0, 0, 1});
            }
        }
        return w;
    };
    const struct {
        const char* name;
        Workload workload;
        uint32_t address;
        std::vector<size_t> expected; // the pairs given the writes
    } cases[] = {
        {"the only pair", pairs({{0x200000, true}}), 0x200000, {0}},
        {"the last of two", pairs({{0x200000, true}, {0x100000, true}, {0x200000, true}}), 0x200000, {2}},
        {"not one that drew nothing", pairs({{0x200000, true}, {0x200000, false}}), 0x200000, {0}},
        {"no pair drew the picture", pairs({{0x100000, true}}), 0x200000, {}},
        {"no picture shown", pairs({{0x200000, true}}), 0, {}},
    };
    for (const auto& c : cases) {
        // One list comes back for each pair, in the same order, so a number in expected names both
        // a pair and its list. The writes go to one pair at most, or they would be shown twice.
        const std::vector<std::vector<FramebufferOperation>> lists =
            operationsAfterPairs(c.workload, c.address, writes);
        ASSERT_EQ(lists.size(), c.workload.framebufferPairs.size()) << c.name;
        for (size_t i = 0; i < lists.size(); i++) {
            const bool given = std::find(c.expected.begin(), c.expected.end(), i) != c.expected.end();
            EXPECT_EQ(lists[i].size(), given ? 1u : 0u) << c.name << ", pair " << i;
        }
    }
}

} // namespace
} // namespace RO64::test
