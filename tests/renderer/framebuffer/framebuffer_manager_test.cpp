// Framebuffer bookkeeping without a GPU: entries, TMEM range algebra, tile regions and matches, tile-copy
// ids, the upload list and RAM hashing against a small console memory.
#include "renderer/framebuffer/framebuffer_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace RO64 {
namespace {

using Span = std::pair<uint32_t, uint32_t>;

// Sorting makes the comparisons independent of the order in which the manager stores its ranges.
// The ends are exclusive, so {0, 16} covers 0 to 15.
std::vector<Span> spans(const FramebufferManager& manager) {
    std::vector<Span> result;
    for (const FramebufferTMEMRange& range : manager.tmemRanges) {
        result.emplace_back(range.start, range.end);
    }
    std::sort(result.begin(), result.end());
    return result;
}

TEST(FramebufferManager, GetKeepsTheLargestHeightOfTheFrameAndTracksChanges) {
    FramebufferManager manager;
    // An entry is identified by its address: the later calls for 0x100000 update this same object,
    // which is why the reference is enough to watch their effect.
    Framebuffer& entry = manager.get(0x100000, 2, 320, 200);
    manager.get(0x100000, 2, 320, 240);
    EXPECT_EQ(entry.height, 240u);
    EXPECT_EQ(entry.maxHeight, 240u);
    // A pixel of size 2 takes two bytes, so a 320-pixel row is 640 bytes and the exclusive end
    // lies 640 * 240 = 153600 bytes after the start.
    EXPECT_EQ(entry.addressEnd, 0x100000u + 640 * 240);
    manager.get(0x100000, 2, 320, 200);
    EXPECT_EQ(entry.height, 240u) << "a smaller binding in the same frame keeps the frame's largest";
    // This starts a new frame for the height. Without it the next binding of 200 rows would again
    // leave 240 in place.
    manager.resetTracking();
    manager.get(0x100000, 2, 320, 200);
    EXPECT_EQ(entry.height, 200u);
    EXPECT_EQ(entry.maxHeight, 200u);

    // Set by hand to a non-zero value, so that the zero expected after the width change can only
    // come from that change.
    entry.loadedHeight = 200;
    manager.get(0x100000, 2, 640, 100);
    EXPECT_TRUE(entry.widthChanged);
    EXPECT_FALSE(entry.sizChanged);
    EXPECT_EQ(entry.loadedHeight, 0u);
    EXPECT_EQ(entry.height, 100u) << "a new width starts the height over";
    entry.clearDirtyFlags();
    EXPECT_FALSE(entry.widthChanged);
    // Width and height stay as they were, so the pixel size is the only thing that can raise a
    // flag here.
    manager.get(0x100000, 3, 640, 100);
    EXPECT_TRUE(entry.sizChanged);

    // Sizes from a bad register saturate the end instead of wrapping around to low memory.
    Framebuffer& wild = manager.get(0xFFFFF000, 3, 8192, 8192);
    // The area is 8192 * 4 * 8192 = 0x10000000 bytes. Added to 0xFFFFF000 in 32 bits it would wrap
    // to 0x0FFFF000, an end below the start, and overlap tests would then go wrong.
    EXPECT_EQ(wild.addressEnd, 0xFFFFFFFFu);
    // The changes of height, width and pixel size reused the first entry; only the second address
    // added one.
    EXPECT_EQ(manager.entries().size(), 2u);
}

TEST(FramebufferManager, MostRecentOverlappingEntryIgnoresTouchingRanges) {
    FramebufferManager manager;
    Framebuffer& a = manager.get(0x1000, 2, 16, 4); // [0x1000, 0x1080)
    Framebuffer& b = manager.get(0x1040, 2, 16, 4); // [0x1040, 0x10C0)
    // Binding alone does not decide which entry is the most recent, so the test hands out the
    // timestamps itself, b's after a's.
    a.timestamp = manager.nextTimestamp();
    b.timestamp = manager.nextTimestamp();
    // 0x1080 is a's exclusive end, so only b holds these bytes. The ranges are half-open on both
    // sides of the comparison, which the next two checks rely on as well.
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1080, 0x1090), &b);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x0F00, 0x1000), nullptr) << "touches a's start only";
    EXPECT_EQ(manager.findMostRecentOverlapping(0x10C0, 0x1100), nullptr) << "touches b's end only";
    // The newer b begins exactly where this query ends, so the older a is the answer. Recency
    // counts only among entries that really overlap.
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1000, 0x1040), &a);
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1000, 0x1200), &b);
    a.timestamp = b.timestamp;
    EXPECT_EQ(manager.findMostRecentOverlapping(0x1000, 0x1200), &b) << "ties go to the entry met last";

    // The range is a's own, yet a stays unmarked: the entry passed in is the source of the change
    // and is left out, while b shares [0x1040, 0x1080) with it.
    manager.markOverlappingDirty(a, 0x1000, 0x1080);
    EXPECT_FALSE(a.overlapDirty);
    EXPECT_TRUE(b.overlapDirty);

    // No entry exists at 0x9999. Such an address is skipped and does not stop the others from
    // being removed.
    manager.destroyFramebuffers({0x1040, 0x9999});
    EXPECT_EQ(manager.find(0x1040), nullptr);
    EXPECT_EQ(manager.entries().size(), 1u);
}

TEST(FramebufferManager, DitherIndexIsTheLargestCounterFirstOnTies) {
    FramebufferManager manager;
    Framebuffer& entry = manager.get(0x2000, 2, 8, 8);
    const uint32_t counters[4] = {1, 5, 5, 0};
    // Counters 1 and 2 tie at 5 and the lower index wins. The second call below adds to the stored
    // values, giving 5 + 5 = 10, rather than replacing them.
    entry.addCounters(counters);
    EXPECT_EQ(entry.ditherIndex(), 1u);
    entry.addCounters(counters);
    EXPECT_EQ(entry.ditherCounters[1], 10u);
    manager.resetTracking();
    // Index 0 is also what four equal counters give under the rule that the first one wins a tie.
    EXPECT_EQ(entry.ditherIndex(), 0u);
}

// One load and the region expected from it. Cases that expect no region leave the last five fields
// out; they become zero and are not compared.
struct RegionCase {
    const char* name;
    uint8_t siz;
    uint32_t startOffset; // from the framebuffer's address
    uint32_t length;
    // Zero here and in the height means that the load gives no size, and the region is derived
    // from the length in bytes.
    uint32_t loadWidth;
    uint32_t loadHeight;
    bool ok;
    // Right and bottom are exclusive. The line width describes the load and is not clipped with
    // the region: a 64-wide load from column 300 ends at 320 but keeps a line of 64.
    uint32_t left, top, right, bottom, lineWidth;
};

// Rows are 640 bytes at size 2 and 1280 at size 3. For the load with a given size, offset 6440 is
// 10 rows plus 40 bytes, so it starts at column 20, row 10, and 32 by 16 pixels end at column 52,
// row 26. Without a size, 2560 bytes from offset 1280 are rows 2 to 6.
TEST(FramebufferManager, TileRegionsOfLoads) {
    const RegionCase cases[] = {
        {"two bytes into a row, rest of the row", 2, 2, 100, 0, 0, true, 1, 0, 320, 1, 319},
        {"several rows from inside a row", 2, 2, 1280, 0, 0, false},
        {"whole rows", 2, 1280, 1280 * 2, 0, 0, true, 0, 2, 320, 6, 320},
        {"odd byte of a 16-bit pixel", 2, 3, 100, 0, 0, false},
        {"given width and height", 2, 640 * 10 + 40, 640 * 20, 32, 16, true, 20, 10, 52, 26, 32},
        {"width clipped to the framebuffer", 2, 600, 200, 64, 1, true, 300, 0, 320, 1, 64},
        {"height clipped to the rows drawn", 2, 640 * 230, 640 * 40, 0, 0, true, 0, 230, 320, 240, 320},
        {"4-bit pixels never make a region", 0, 0, 100, 0, 0, false},
        {"32-bit", 3, 1280 * 3, 1280, 0, 0, true, 0, 3, 320, 4, 320},
        {"past the end", 2, 640 * 240, 640, 0, 0, false},
    };
    for (const RegionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new manager for each case keeps the height and pixel size of the previous case from
        // carrying over to the same address.
        FramebufferManager manager;
        Framebuffer& entry = manager.get(0x80000, c.siz, 320, 240);
        entry.fmt = 0;
        FramebufferTileKey key;
        const uint32_t start = 0x80000 + c.startOffset;
        ASSERT_EQ(
            computeFramebufferTileRegion(entry, start, start + c.length, c.loadWidth, c.loadHeight, key),
            c.ok);
        // The key is only examined after success; its contents after a refusal are not part of
        // what is tested.
        if (c.ok) {
            EXPECT_EQ(key.address, 0x80000u);
            EXPECT_EQ(key.left, c.left);
            EXPECT_EQ(key.top, c.top);
            EXPECT_EQ(key.right, c.right);
            EXPECT_EQ(key.bottom, c.bottom);
            EXPECT_EQ(key.lineWidth, c.lineWidth);
        }
    }

    // A load that starts rows before the framebuffer is moved forward by whole rows, without walking
    // row by row from address 0.
    FramebufferManager manager;
    // Rows are 64 * 4 = 256 bytes. The distance from 0x100 is 0x7FFFFE00 bytes, exactly 0x7FFFFE
    // rows, so the moved start lands on the first pixel of the framebuffer. A loop over single
    // rows would need more than eight million steps.
    Framebuffer& entry = manager.get(0x7FFFFF00, 3, 64, 4);
    FramebufferTileKey key;
    EXPECT_TRUE(computeFramebufferTileRegion(entry, 0x100, 0x7FFFFFFF, 0, 0, key));
}

TEST(FramebufferManager, RemovingTMEMRangesCutsAndWraps) {
    FramebufferManager manager;
    manager.addTMEMRange(0x1000, 0, 64, 511, false, false, nullptr);
    // Gives the range a non-empty 4 by 4 region before the cut, so that the invalid keys expected
    // below are the result of cutting.
    manager.tmemRanges.front().tileKey.right = 4;
    manager.tmemRanges.front().tileKey.bottom = 4;
    manager.tmemRanges.front().tileCopyId = 7;
    // The arguments are start, size and mask. Removing [16, 32) from the middle of [0, 64) leaves
    // two pieces, and both keep the copy id although they lose their region.
    manager.removeTMEMRange(16, 16, 511);
    EXPECT_EQ(spans(manager), (std::vector<Span>{{0, 16}, {32, 64}}));
    for (const FramebufferTMEMRange& range : manager.tmemRanges) {
        EXPECT_FALSE(range.tileKey.valid()) << "a cut range no longer stands for its region";
        EXPECT_EQ(range.tileCopyId, 7u);
    }

    // [250, 260) under mask 255 wraps to [250, 256) and [0, 4).
    FramebufferManager wrap;
    wrap.addTMEMRange(0, 0, 8, 255, false, false, nullptr);
    wrap.addTMEMRange(0, 240, 16, 255, false, false, nullptr);
    wrap.addTMEMRange(0, 100, 8, 255, false, false, nullptr);
    // The part up to 256 shortens [240, 256) at its end, and the wrapped part shortens [0, 8) at
    // its start. [100, 108) lies between them and shows that the wrap is not treated as one range
    // from 0 to 256.
    wrap.removeTMEMRange(250, 10, 255);
    EXPECT_EQ(spans(wrap), (std::vector<Span>{{4, 8}, {100, 108}, {240, 250}}));

    // Each cut is applied to a fresh range [32, 64), and `left` lists what must remain of it in
    // ascending order, as spans() returns it.
    struct CutCase {
        uint32_t start, size;
        std::vector<Span> left;
    };
    const CutCase cuts[] = {
        {32, 32, {}},                  // covers the whole range: erased
        {16, 32, {{48, 64}}},          // covers its start
        {40, 100, {{32, 40}}},         // covers its end
        {0, 32, {{32, 64}}},           // touches it only
        {48, 8, {{32, 48}, {56, 64}}}, // the middle
    };
    for (const CutCase& c : cuts) {
        FramebufferManager cut;
        cut.addTMEMRange(0, 32, 32, 511, false, false, nullptr);
        cut.removeTMEMRange(c.start, c.size, 511);
        EXPECT_EQ(spans(cut), c.left) << "cut " << c.start << "+" << c.size;
    }
}

TEST(FramebufferManager, AddingTMEMRangesCollectsBothHalves) {
    FramebufferManager manager;
    // The vector starts with one null element. If the call appended without emptying it, the size
    // would be 3 and added[0] would be null when it is read below.
    std::vector<FramebufferTMEMRange*> added{nullptr};
    // The start is masked first: 0x220 & 511 = 0x20. The second flag adds the same range again
    // 0x100 higher, as [0x120, 0x130).
    manager.addTMEMRange(0x3000, 0x20 | 0x200, 16, 511, true, true, &added);
    ASSERT_EQ(added.size(), 2u) << "the collect vector is emptied first";
    EXPECT_EQ(spans(manager), (std::vector<Span>{{0x20, 0x30}, {0x120, 0x130}}));
    EXPECT_TRUE(added[0]->overlapsDrawn);
    // A size of zero stores no range but still empties the vector, so a caller cannot mistake the
    // pointers of an earlier load for this one's.
    manager.addTMEMRange(0x3000, 0, 0, 511, true, false, &added);
    EXPECT_TRUE(added.empty());
    // Only the flags are cleared. The ranges themselves stay, so front() is still valid on the
    // next line.
    manager.clearTMEMRangeFlags();
    EXPECT_FALSE(manager.tmemRanges.front().overlapsDrawn);
}

// A manager with one keyed range [0, 32) standing for a 16-bit region 32 wide and 8 high.
class TileMatchTest : public testing::Test {
protected:
    void SetUp() override { addRange(0, 32, 2, 0, 32, 1); }

    // Ranges are pushed directly rather than through addTMEMRange, which lets a test choose key,
    // copy id and flag freely, including combinations that no load has to produce.
    void addRange(uint32_t start, uint32_t end, uint8_t siz, uint8_t fmt, uint32_t line, uint64_t id,
                  bool overlapsDrawn = false) {
        FramebufferTMEMRange range;
        range.start = start;
        range.end = end;
        // The region runs from (0, 0) to (32, 8) at address 0x4000. Only the pixel size, format
        // and line width vary between tests.
        range.tileKey = FramebufferTileKey{0x4000, siz, fmt, {}, 0, 0, 32, 8, line, 0};
        range.tileCopyId = id;
        range.overlapsDrawn = overlapsDrawn;
        manager.tmemRanges.push_back(range);
    }

    FramebufferManager manager;
};

TEST_F(TileMatchTest, FormatsDecideReinterpretation) {
    struct Case {
        uint8_t siz, fmt;
        bool reinterpret;
    };
    const Case cases[] = {
        {2, 0, false}, // same format
        {2, 3, true},  // 16-bit colour read as IA
        {2, 5, false}, // colour read as depth words
    };
    for (const Case& c : cases) {
        // The tile covers exactly the fixture's range with the same line width and pixel size, so
        // the format is the only reason for a different outcome.
        const FramebufferTileMatch match = manager.findTMEMRanges(0, 32, 32, c.siz, c.fmt, false, 0);
        EXPECT_EQ(match.tileCopyId, 1u);
        EXPECT_EQ(match.reinterpret, c.reinterpret) << "tile fmt " << int(c.fmt);
        EXPECT_EQ(match.width, 32u);
        EXPECT_EQ(match.height, 8u);
    }
    // A depth framebuffer read as colour is no reinterpretation either.
    manager.tmemRanges.front().tileKey.fmt = 5;
    // A tile may cover just part of a range: [0, 16) lies inside [0, 32) and matches. [8, 40)
    // below reaches past the end, and id 0 is how a failed match is reported.
    EXPECT_FALSE(manager.findTMEMRanges(0, 16, 32, 2, 0, false, 0).reinterpret);
    EXPECT_EQ(manager.findTMEMRanges(8, 40, 32, 2, 0, false, 0).tileCopyId, 0u) << "not contained";
}

TEST_F(TileMatchTest, OtherPixelSizesScaleTheWidth) {
    // 16-bit data read as 8-bit: a line twice as wide in texels, width doubled.
    FramebufferTileMatch match = manager.findTMEMRanges(0, 32, 64, 1, 0, false, 0);
    // Two 8-bit texels fit in one 16-bit pixel, so the line of 32 pixels must be given as 64
    // texels. The format is unchanged, so the size difference alone makes this a reinterpretation.
    EXPECT_EQ(match.tileCopyId, 1u);
    EXPECT_EQ(match.width, 64u);
    EXPECT_TRUE(match.reinterpret);
    // A line that does not fit the size difference matches nothing.
    EXPECT_EQ(manager.findTMEMRanges(0, 32, 48, 1, 0, false, 0).tileCopyId, 0u);

    // 8-bit data read as 16-bit: width halved.
    manager.tmemRanges.front().tileKey.siz = 1;
    manager.tmemRanges.front().tileKey.lineWidth = 64;
    match = manager.findTMEMRanges(0, 32, 32, 2, 0, false, 0);
    // The region is 32 bytes wide, which is 16 texels of 16 bits, and the line of 64 bytes becomes
    // 32 texels. Width and line width are scaled separately and need not be equal.
    EXPECT_EQ(match.width, 16u);
    EXPECT_EQ(match.lineWidth, 32u);
    EXPECT_TRUE(match.reinterpret);
}

TEST_F(TileMatchTest, RGBA32TilesNeedTheirUpperHalf) {
    manager.tmemRanges.front().tileKey.siz = 3;
    EXPECT_EQ(manager.findTMEMRanges(0, 32, 32, 3, 0, false, 0).tileCopyId, 0u);
    // The second range repeats the first one 256 higher with the same copy id. With the lower
    // range alone the tile is refused, since half of its data would be unaccounted for.
    addRange(256, 288, 3, 0, 32, 1);
    EXPECT_EQ(manager.findTMEMRanges(0, 32, 32, 3, 0, false, 0).tileCopyId, 1u);
}

TEST_F(TileMatchTest, FlaggedRangesMakeAMatchPartial) {
    // The flagged range is [40, 48). A tile [0, 32) stays clear of it, while [0, 44) covers its
    // first four units and becomes partial, even though that tile is not contained in the keyed
    // range.
    addRange(40, 48, 2, 0, 32, 2, true);
    EXPECT_FALSE(manager.findTMEMRanges(0, 32, 32, 2, 0, false, 0).partial);
    EXPECT_TRUE(manager.findTMEMRanges(0, 44, 32, 2, 0, false, 0).partial);

    // The upper area is only looked at on request, and by tile kind.
    FramebufferManager upper;
    FramebufferTMEMRange flagged;
    // A palette of a 4-bit tile takes 16 units from 256 on, so palette 3 is [304, 320). Palette 4
    // starts at 320 and only touches it.
    flagged.start = 256 + 3 * 16;
    flagged.end = flagged.start + 16;
    flagged.overlapsDrawn = true;
    upper.tmemRanges.push_back(flagged);
    EXPECT_FALSE(upper.findTMEMRanges(0, 16, 16, 0, 2, false, 3).partial);
    EXPECT_TRUE(upper.findTMEMRanges(0, 16, 16, 0, 2, true, 3).partial) << "the tile's palette";
    EXPECT_FALSE(upper.findTMEMRanges(0, 16, 16, 0, 2, true, 4).partial) << "another palette";
    // Palette 0 is passed, yet the range at palette 3 is found: for an 8-bit tile the palette
    // number does not narrow the area searched.
    EXPECT_TRUE(upper.findTMEMRanges(0, 16, 16, 1, 2, true, 0).partial) << "an 8-bit tile's palette half";
}

TEST(FramebufferManager, LoadsOverAFramebufferShareOneTileCopyPerRegion) {
    FramebufferManager manager;
    Framebuffer& entry = manager.get(0x10000, 2, 64, 32);
    entry.fmt = 0;
    entry.timestamp = manager.nextTimestamp();
    std::vector<FramebufferOperation> operations;
    const uint32_t start = 0x10000 + 128 * 4; // row 4
    // A row is 64 * 2 = 128 bytes, so these 512 bytes are rows 4 to 8. The operation list is
    // passed to each later load too and only grows when a new copy is needed.
    manager.loadTMEMFromFramebuffer(start, start + 128 * 4, 0, 64, 511, false, true, 0, 0, operations);
    ASSERT_EQ(operations.size(), 1u);
    EXPECT_EQ(operations[0].type, FramebufferOperationType::TileCopy);
    EXPECT_EQ(operations[0].tileKey.top, 4u);
    EXPECT_EQ(operations[0].tileKey.bottom, 8u);
    const uint64_t id = operations[0].tileCopyId;
    EXPECT_TRUE(manager.tmemRanges.front().overlapsDrawn);

    // The same region again in the frame reuses the copy; another region gets its own.
    manager.loadTMEMFromFramebuffer(start, start + 128 * 4, 64, 64, 511, false, true, 0, 0, operations);
    EXPECT_EQ(operations.size(), 1u);
    EXPECT_EQ(manager.tmemRanges.back().tileCopyId, id);
    // Half the length gives rows 4 to 6. The same top left corner is not enough to share a copy;
    // the whole region has to agree.
    manager.loadTMEMFromFramebuffer(start, start + 128 * 2, 128, 32, 511, false, true, 0, 0, operations);
    EXPECT_EQ(operations.size(), 2u);
    EXPECT_NE(operations[1].tileCopyId, id);

    // A load that cannot stand for a tile keeps only the address.
    manager.loadTMEMFromFramebuffer(start + 1, start + 9, 200, 1, 511, false, true, 0, 0, operations);
    EXPECT_EQ(manager.tmemRanges.back().tileKey.address, 0x10000u);
    EXPECT_FALSE(manager.tmemRanges.back().tileKey.valid());
    // No framebuffer there: nothing at all.
    const size_t ranges = manager.tmemRanges.size();
    // The framebuffer ends at 0x10000 + 128 * 32 = 0x11000, well below this load, so not even a
    // range without a key is added.
    manager.loadTMEMFromFramebuffer(0x90000, 0x90100, 300, 8, 511, false, true, 0, 0, operations);
    EXPECT_EQ(manager.tmemRanges.size(), ranges);
}

TEST(FramebufferManager, TileCopyIdsAreClaimedOncePerFrame) {
    FramebufferManager manager;
    // Ids start at 1, which leaves 0 free to mean that no copy was found, as in findTMEMRanges.
    EXPECT_EQ(manager.findTileCopyId(17, 9), 1u);
    EXPECT_EQ(manager.findTileCopyId(17, 9), 2u) << "the first copy is claimed in this frame";
    manager.resetFrame();
    // Both copies made for 17 by 9 are free again after resetFrame, and the first one is taken. It
    // also serves 20 by 30, so the exact size is not what is compared.
    EXPECT_EQ(manager.findTileCopyId(20, 30), 1u) << "same size class, next frame";
    EXPECT_EQ(manager.findTileCopyId(40, 30), 3u) << "another size class gets a new copy";
    manager.resetFrame();
    // Each round claims one copy of either size class and releases both. Were claims not dropped
    // by resetFrame, the list would grow with every round.
    for (int frame = 0; frame < 5; ++frame) {
        manager.findTileCopyId(17, 9);
        manager.findTileCopyId(40, 30);
        manager.resetFrame();
    }
    EXPECT_EQ(manager.tileCopies.size(), 3u) << "copies are taken back from frame to frame";
    manager.clearTileCopies();
    EXPECT_EQ(manager.findTileCopyId(1, 1), 1u);
}

// The first argument is the key that orders the ranges. Key 2 was not added, so the search falls
// back to key 1, and key 5 falls back to key 3.
TEST(RAMUploadList, FindReturnsTheNewestRangeNotAboveTheKey) {
    RAMUploadList list;
    const uint8_t a[] = {1, 2, 3}, b[] = {4, 5}, c[] = {6};
    list.addRange(0, 0x100, a, 3);
    list.addRange(1, 0x100, b, 2);
    list.addRange(3, 0x100, c, 1);
    ASSERT_NE(list.find(2, 0x100), nullptr);
    EXPECT_EQ(list.data(*list.find(2, 0x100))[0], 4);
    EXPECT_EQ(list.find(5, 0x100)->length, 1u);
    EXPECT_EQ(list.find(0, 0x100)->length, 3u);
    // The address must be the one the range was added with; there is no fallback to a lower
    // address as there is for the key.
    EXPECT_EQ(list.find(5, 0x104), nullptr);
    list.clear();
    EXPECT_EQ(list.find(5, 0x100), nullptr);
    EXPECT_EQ(list.totalBytes(), 0u);
}

TEST(FramebufferManager, RAMRangesAreBoundedByConsoleMemory) {
    std::vector<uint8_t> bytes(4096);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Seven is odd, so the values repeat only after 256 bytes and neighbouring bytes differ. A
        // wrong byte order therefore shows up in the comparisons.
        bytes[i] = uint8_t(i * 7);
    }
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    FramebufferManager manager;
    // The address is deliberately not a multiple of four. Byte 0 comes from 0x102 ^ 3 = 0x101;
    // flipping the offset from the start instead would read 0x105.
    Framebuffer& inside = manager.get(0x102, 2, 8, 2);
    inside.drawnBytes = 32;
    Framebuffer& outside = manager.get(0xF00, 2, 320, 240); // reaches far past the memory
    outside.drawnBytes = 153600;
    Framebuffer& beyond = manager.get(0x7FFF0000, 2, 320, 240);
    beyond.drawnBytes = 153600;

    RAMUploadList list;
    manager.copyRAMRanges(list, memory, 4);
    ASSERT_NE(list.find(4, 0x102), nullptr);
    const RAMUploadEntry& first = *list.find(4, 0x102);
    EXPECT_EQ(first.length, 32u);
    EXPECT_EQ(list.data(first)[0], bytes[0x102 ^ 3]) << "console order, by absolute address";
    EXPECT_EQ(list.data(first)[1], bytes[0x103 ^ 3]);
    EXPECT_EQ(list.data(first)[2], bytes[0x104 ^ 3]);
    // Memory ends at 0x1000, so 0x100 bytes of the 153600 are copied. The framebuffer beyond
    // memory still gets an entry, with length 0, so a lookup for it does not return null.
    EXPECT_EQ(list.find(4, 0xF00)->length, 0x100u);
    EXPECT_EQ(list.find(4, 0x7FFF0000)->length, 0u);
}

TEST(FramebufferManager, RAMHashesFindOnlyWritesIntoDrawnBytes) {
    std::vector<uint8_t> bytes(4096);
    const ConsoleMemory memory{bytes.data(), bytes.size()};
    FramebufferManager manager;
    Framebuffer& drawn = manager.get(0x100, 2, 8, 4); // 64 bytes
    manager.recordDrawn(drawn, 64, 0, manager.nextTimestamp());
    Framebuffer& undrawn = manager.get(0x800, 2, 8, 4); // bound, nothing drawn
    Framebuffer& stale = manager.get(0xC00, 2, 8, 4);
    manager.recordDrawn(stale, 64, 0, manager.nextTimestamp());
    // Stores the hashes that later calls compare against. It has to follow recordDrawn, because
    // only the drawn bytes are watched.
    manager.hashFramebufferRAM(memory);
    manager.resetTracking(); // `stale` is not bound in the next frame: its hash stays
    manager.get(0x100, 2, 8, 4);
    manager.get(0x800, 2, 8, 4);

    // Address 0 stands for no write at all. The two cases around the drawn end differ by one byte:
    // 0x13F belongs to the 64 bytes from 0x100, 0x140 does not.
    const struct {
        const char* what;
        uint32_t address;
        std::vector<Framebuffer*> changed;
    } cases[] = {
        {"nothing written", 0, {}},
        {"a byte past the drawn bytes", 0x100 + 64, {}},
        {"the last drawn byte", 0x100 + 63, {&drawn}},
        {"a framebuffer without drawn bytes", 0x800, {}},
        {"a framebuffer not bound this frame", 0xC00, {&stale}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> before = bytes;
        if (c.address != 0) {
            // The flip by 3 addresses the byte in console order, and a XOR with a non-zero value
            // is certain to change it.
            bytes[c.address ^ 3] ^= 0x5A;
        }
        std::vector<Framebuffer*> changed;
        manager.collectChangedRanges(memory, changed, false);
        EXPECT_EQ(changed, c.changed);
        changed.clear();
        manager.collectChangedRanges(memory, changed, false);
        EXPECT_EQ(changed, c.changed) << "without storing, the same change is found again";
        changed.clear();
        manager.collectChangedRanges(memory, changed, true);
        changed.clear();
        manager.collectChangedRanges(memory, changed, false);
        EXPECT_TRUE(changed.empty()) << "a stored hash finds it no more";
        bytes = before;
        // The call before stored the hash of the altered bytes. Without storing again after the
        // restore, the next case would report this framebuffer as changed.
        manager.collectChangedRanges(memory, changed, true); // back to the drawn state
    }
    EXPECT_EQ(undrawn.ramHash, 0u);
}

TEST(FramebufferManager, RecordingADrawnAreaKeepsItsLargestExtentAndMarksOverlaps) {
    FramebufferManager manager;
    Framebuffer& color = manager.get(0x1000, 2, 16, 8); // [0x1000, 0x1100)
    Framebuffer& below = manager.get(0x1100, 2, 16, 8); // starts where it ends
    Framebuffer& inside = manager.get(0x1080, 2, 8, 2); // in its second half
    color.changedBytes = 100;
    // Draws [0x1000, 0x1080), which ends exactly where `inside` begins. Marking follows the bytes
    // of this draw and not the full size of the framebuffer.
    manager.recordDrawn(color, 0x80, 0, 7);
    EXPECT_EQ(color.drawnBytes, 0x80u);
    EXPECT_EQ(color.changedBytes, 0u) << "what is drawn over the CPU's changes is the GPU's again";
    EXPECT_EQ(color.timestamp, 7u);
    EXPECT_FALSE(inside.overlapDirty) << "only the bytes drawn mark";
    // The extent keeps its maximum, but the format is taken from the latest call even when that
    // call draws less.
    manager.recordDrawn(color, 0x40, 5, 8);
    EXPECT_EQ(color.drawnBytes, 0x80u) << "a smaller pair keeps the largest extent";
    EXPECT_EQ(color.fmt, 5);
    // Now the draw reaches 0x1100. That covers `inside` at [0x1080, 0x10A0) and only touches the
    // start of `below`.
    manager.recordDrawn(color, 0x100, 0, 9);
    EXPECT_TRUE(inside.overlapDirty);
    EXPECT_FALSE(below.overlapDirty);
    EXPECT_FALSE(color.overlapDirty);
}

TEST(FramebufferManager, OperationsCarryTheirFields) {
    const FramebufferTileKey key{0x5000, 2, 0, {}, 1, 2, 3, 4, 2, 1};
    const FramebufferOperation copy = FramebufferOperation::makeTileCopy(9, key);
    EXPECT_EQ(copy.address, 0x5000u);
    EXPECT_EQ(copy.tileKey, key);
    // The hash has to depend on the contents of the key. This compares two particular keys and
    // does not claim that different keys can never share a hash.
    EXPECT_NE(hash32ByteKey(key), hash32ByteKey(FramebufferTileKey{}));
    // Many of the arguments are plain numbers that the compiler would accept in the wrong order.
    // The fields checked below come from the middle and the end of the list, so a shifted argument
    // is noticed.
    const FramebufferOperation re =
        FramebufferOperation::makeTileReinterpretation(1, 2, 0, 3, 1, 4, 0, 1, 5, 6, 77, 2);
    EXPECT_EQ(re.type, FramebufferOperationType::TileReinterpretation);
    EXPECT_EQ(re.destinationFmt, 4u);
    EXPECT_EQ(re.horizontalScale, 0u);
    EXPECT_EQ(re.reinterpretWords[1], 6u);
    EXPECT_EQ(re.paletteIndex, 2u);
    // A zero in the second member alone makes the selection unset; the address and the other
    // members are the same in both lines.
    EXPECT_TRUE((FramebufferSelection{0x100, 0, 2, true}).isUnset());
    EXPECT_FALSE((FramebufferSelection{0x100, 320, 2, true}).isUnset());
}

} // namespace
} // namespace RO64
