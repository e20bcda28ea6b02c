// The secondary-sway tree report on a small console memory: a player-model bin with its header and a
// root list (a list head, the snout, a feather node) linked by their CONTINUE words, the handler table in
// use naming one of the game's three. Model draws push the bin from their fifth or sixth argument; node
// tuples inside a draw scan the list. The rows and the counters are read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/diagnostics/sway_tree.h"
#include "game_diagnostics/sway_fixture.h"

namespace sway_tree_test {
namespace {

namespace fs = std::filesystem;
using velto_diag::ModelDrawStack;
using velto_diag::SwayModelReport;
using velto_diag::SwayTreeReport;

// Checks how a stack of model draws and the node tuples recorded inside them turn into tree rows.
// A push takes two candidate addresses from the guest stack, registers the bin it finds and stores
// it with its root; a tuple with a draw on the stack then scans the sibling list, and without one
// leaves just its tuple row. The fixture's push and tuple share draws_ and report_, while tests
// that vary the list or the limits build their own registry and report on the same lock_, so their
// counters start afresh.
constexpr uint32_t kBin = 0x80300000, kHead = kBin + 0x11C00, kSnout = kBin + 0x11CB8,
                   kFeather = kBin + 0x124A0;
constexpr uint32_t kStack = 0x80500000, kTables = 0x80123198;
constexpr int kA1 = 5, kSp = 29;

class SwayTree : public diag_test::SwayReportTest<SwayTreeReport> {
protected:
    SwayTree() : SwayReportTest("tree", SwayTreeReport::kTreeName) {
        word(kBin + 0x00, 11);        // magic
        word(kBin + 0x04, 0x11C00);   // the tree root
        word(kBin + 0x18, 0x20);      // the bone table
        word(kBin + 0x24, 66u << 16); // its count
        // The link is the distance to the next node, here 0xB8, not its address. The last word
        // packs a top byte, a bone and a signed anim id: 0x1805FFFE reads back as 24, 5 and -2.
        node(kHead, 1, kSnout - kHead, (0x18u << 24) | (5u << 16) | 0xFFFEu);
        node(kSnout, 2, kFeather - kSnout, (11u << 16) | 42u);
        node(kFeather, 2, 0, (30u << 16) | 103u);
        for (uint32_t i = 0; i < 3; ++i) {
            word(kTables + 4 * i, 0x80610000 + 0x100 * i);
        }
        // This pointer equals entry 1 of the three listed above, which is the mode the rows and
        // last_mode expect.
        word(0x8012CF8C, 0x80610100); // the second table is in use
        // A table is indexed by node type, so slots 1 and 2 serve the two types in the list.
        word(0x80610100 + 4 * 1, 0x800DE2A4);
        word(0x80610100 + 4 * 2, 0x800E2AA4);
    }

    void node(uint32_t at, uint32_t type, uint32_t next, uint32_t w8) {
        word(at, type), word(at + 4, next), word(at + 8, w8);
    }
    // A model draw whose fifth and sixth arguments are given.
    bool push(uint32_t fifth, uint32_t sixth) {
        // In the MIPS o32 convention the fifth and sixth arguments lie at sp + 0x10 and sp + 0x14,
        // above the home slots of the four register arguments.
        word(kStack + 0x10, fifth), word(kStack + 0x14, sixth);
        GuestCpuContext ctx{};
        // The stack pointer is sign-extended to 64 bits, as MIPS keeps 32-bit values: 0x80500000
        // becomes 0xFFFFFFFF80500000.
        ctx.gpr[kSp] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kStack)));
        return report_.push_model_draw(draws_, memory_.data(), &ctx);
    }
    // Takes draws_ as it stands, so a push still open at the call decides between a scan and a
    // bare tuple row.
    void tuple(uint32_t node_address, uint64_t frame = 7) {
        GuestCpuContext ctx{};
        ctx.gpr[kA1] = node_address;
        report_.note_de2a4_entry();
        report_.record_de2a4_tuple(draws_, memory_.data(), &ctx, frame);
    }

    ModelDrawStack draws_;
};

TEST_F(SwayTree, ADrawPushesThePlayerBinItNames) {
    struct Case {
        const char* what;
        uint32_t fifth, sixth;
        bool registered_first; // the bin was registered before, and its header is gone
        bool pushed;
    };
    const Case cases[] = {
        {"sixth argument", 0x80100000, kBin, false, true},
        {"fifth argument when the sixth is no bin", kBin, 0x80100000, false, true},
        {"neither is a bin", 0x80100000, 0x80100004, false, false},
        {"registered bin without its header", kBin, 0, true, true},
        {"inside a registered bin, not its start", kBin + 0x100, 0, true, false},
        {"unaligned", kBin + 2, kBin + 2, false, false},
    };
    for (const Case& c : cases) {
        // New for each case: a bin left registered by an earlier case would be accepted even
        // without its header.
        SwayModelReport registry{lock_, "", "", ""};
        SwayTreeReport report{lock_, registry, "", ""};
        if (c.registered_first) {
            registry.register_model_bin(memory_.data(), kBin, 0x62B, 0);
            // The root word at offset 4 stays, so the push can still work out 0x80311C00 once the
            // registration has vouched for the bin.
            word(kBin, 0); // the magic is gone
        }
        ModelDrawStack stack;
        word(kStack + 0x10, c.fifth), word(kStack + 0x14, c.sixth);
        GuestCpuContext ctx{};
        ctx.gpr[kSp] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(kStack)));
        EXPECT_EQ(report.push_model_draw(stack, memory_.data(), &ctx), c.pushed) << c.what;
        if (c.pushed) {
            ASSERT_EQ(stack.depth, 1u) << c.what;
            EXPECT_EQ(stack.entries[0].model_bin, kBin) << c.what;
            EXPECT_EQ(stack.entries[0].root, kBin + 0x11C00) << c.what;
            // In the first two cases nothing was registered beforehand, so a hit here comes from
            // the push itself.
            EXPECT_TRUE(registry.look_up(kBin + 0x11CB8).found) << c.what << ": the draw registers its bin";
        }
        // The cases share one memory. With the magic back, a refusal in a later case is due to its
        // addresses and not to a missing header.
        word(kBin, 11);
    }
}

TEST_F(SwayTree, AFifthNestedDrawIsRefusedAndItsPopSkipped) {
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(push(0, kBin));
    }
    // The refused draw leaves the depth at 4. A caller therefore pops just when its push returned
    // true; otherwise it would drop the entry of the draw around it.
    EXPECT_FALSE(push(0, kBin));
    EXPECT_EQ(draws_.depth, 4u);
    EXPECT_EQ(counts().draws_logged, 4u);
    for (int i = 0; i < 5; ++i) {
        SwayTreeReport::pop_model_draw(draws_); // the refused one's pop is not made; an extra one is harmless
    }
    EXPECT_EQ(draws_.depth, 0u);
}

TEST_F(SwayTree, ATupleInsideADrawScansItsSiblingList) {
    ASSERT_TRUE(push(0, kBin));
    tuple(kHead);
    SwayTreeReport::pop_model_draw(draws_);
    // The bin stays registered after the pop, which is why this node still counts as in range.
    tuple(kSnout);     // outside a draw: a tuple row, no scan
    tuple(0x80100000); // outside every registered bin: nothing
    tuple(kSnout + 2); // unaligned: nothing
    const SwayTreeReport::Counts n = counts();
    // The entry is noted before the node is examined, so all four calls count as raw; the head and
    // the snout are in range, and of these the snout alone is type 2.
    EXPECT_EQ(n.de2a4_raw, 4u);
    EXPECT_EQ(n.de2a4_in_range, 2u);
    EXPECT_EQ(n.de2a4_type2, 1u);
    EXPECT_EQ(n.de2a4_rel_11cb8, 1u);
    EXPECT_EQ(n.list_contains_11cb8, 1u);
    EXPECT_EQ(n.last_type2_handler, 0x800E2AA4u);
    EXPECT_EQ(n.last_table, 0x80610100u);
    EXPECT_EQ(n.last_mode, 1);
    EXPECT_EQ(n.tree_rows, 3u);
    const std::vector<std::vector<std::string>> tree = rows(SwayTreeReport::kTreeName);
    // All three rows come from the one tuple on the head. The links lead from row to row:
    // 0x80311C00 + 0xB8 = 0x80311CB8, and that + 0x7E8 = 0x803124A0.
    const std::vector<std::vector<std::string>> expected = {
        {"7", "0x80300000", "0x80311C00", "DE2A4_SIBLING_SCAN", "0x80311C00", "0x80311C00", "0x11C00", "0x1",
         "0x800DE2A4", "5", "-2", "0xB8", "YES", "0x80610100", "0x1"},
        {"7", "0x80300000", "0x80311C00", "DE2A4_SIBLING_SCAN", "0x80311C00", "0x80311CB8", "0x11CB8", "0x2",
         "0x800E2AA4", "11", "42", "0x7E8", "NO", "0x80610100", "0x1"},
        {"7", "0x80300000", "0x80311C00", "DE2A4_SIBLING_SCAN", "0x80311C00", "0x803124A0", "0x124A0", "0x2",
         "0x800E2AA4", "30", "103", "0x0", "NO", "0x80610100", "0x1"},
    };
    EXPECT_EQ(tree, expected);
    const std::vector<std::vector<std::string>> tuples = rows(SwayTreeReport::kTupleName);
    const std::vector<std::vector<std::string>> expected_tuples = {
        {"7", "0x80311C00", "0x11C00", "0x1", "0x800DE2A4", "5", "-2", "24", "0xB8"},
        {"7", "0x80311CB8", "0x11CB8", "0x2", "0x800E2AA4", "11", "42", "0", "0x7E8"},
    };
    EXPECT_EQ(tuples, expected_tuples);
}

TEST_F(SwayTree, ScansStopAtTheBinsEdgeAndAfterFortyEightSteps) {
    struct Case {
        const char* what;
        uint32_t next; // the feather node's CONTINUE
        uint64_t rows;
    };
    // Backward links wrap in 32 bits: kHead - kFeather is -0x8A0, stored as 0xFFFFF760. That loop
    // of three nodes is walked 16 times in 48 steps. The last two cases lead to 0x803144A0 and
    // 0x802FFFFC, which count as outside the bin, so just the three nodes within it give rows.
    const Case cases[] = {
        {"list ends", 0, 3},
        {"loops back to the head", static_cast<uint32_t>(kHead - kFeather), SwayTreeReport::kScanSteps},
        {"runs past the bin's end", 0x2000, 3},
        {"runs before the bin's start", static_cast<uint32_t>(kBin - 4 - kFeather), 3},
    };
    for (const Case& c : cases) {
        SwayModelReport registry{lock_, "", "", ""};
        SwayTreeReport report{lock_, registry, "", ""};
        node(kFeather, 2, c.next, (30u << 16) | 103u);
        ModelDrawStack stack;
        // Filled by hand in place of a push, so the bin has to be registered separately; without
        // that the head would lie outside every registered bin and give no rows.
        stack.entries[0] = {kBin, kBin + 0x11C00}, stack.depth = 1;
        registry.register_model_bin(memory_.data(), kBin, 0x62B, 0);
        GuestCpuContext ctx{};
        ctx.gpr[kA1] = kHead;
        report.record_de2a4_tuple(stack, memory_.data(), &ctx, 1);
        // counts_locked is read with the lock held by the caller. The guard ends with each turn of
        // the loop, before the next report records.
        std::lock_guard guard(lock_);
        EXPECT_EQ(report.counts_locked().tree_rows, c.rows) << c.what;
    }
}

TEST_F(SwayTree, RowLimitsCountRowsAFailedOpenLost) {
    node(kFeather, 2, static_cast<uint32_t>(kHead - kFeather), (30u << 16) | 103u); // a loop: 48 rows a scan
    SwayModelReport registry{lock_, "", "", ""};
    SwayTreeReport report{lock_, registry, (folder_ / "missing" / "t.csv").string(),
                          (folder_ / "missing" / "tree.csv").string()};
    ModelDrawStack stack;
    stack.entries[0] = {kBin, kBin + 0x11C00}, stack.depth = 1;
    registry.register_model_bin(memory_.data(), kBin, 0x62B, 0);
    GuestCpuContext ctx{};
    ctx.gpr[kA1] = kHead;
    // 60 calls offer 60 tuple rows and 60 x 48 = 2880 tree rows, enough to reach both limits.
    for (int i = 0; i < 60; ++i) {
        report.record_de2a4_tuple(stack, memory_.data(), &ctx, 1);
    }
    std::lock_guard guard(lock_);
    // Rows count against the limits although their folder does not exist, and the report does not
    // create that folder either.
    EXPECT_EQ(report.counts_locked().tree_rows, SwayTreeReport::kTreeRows);
    EXPECT_EQ(report.counts_locked().tuple_rows, SwayTreeReport::kTupleRows);
    EXPECT_FALSE(fs::exists(folder_ / "missing"));
}

} // namespace
} // namespace sway_tree_test
