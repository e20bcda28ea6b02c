// The secondary-sway snout report on a small console memory: a registered player-model bin whose snout
// node (type 2, bone 11, anim id 42) sits 0x11CB8 from its start with its two matrices, and node draws
// of it and of other nodes. The tuple and snout rows and the counters are read back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/sway_snout.h"
#include "game_diagnostics/sway_fixture.h"

namespace sway_snout_test {
namespace {

namespace fs = std::filesystem;
using velto_diag::FeatherCaptureState;
using velto_diag::SwayModelReport;
using velto_diag::SwaySnoutReport;

// Checks which node draws the snout report accepts, what it writes for them and where its row
// limits cut in. The fixture lays the node and its matrices into memory but registers nothing, so
// a test has to call enroll before a draw can be accepted. An accepted draw raises flag_ and
// writes a snout row; a matrix call for the same node then adds a second, associated row. Tuple
// rows and the reject counters also cover draws that are turned away.
constexpr uint32_t kBin = 0x80300000, kSnout = kBin + 0x11CB8, kOther = 0x80600000;
constexpr int kV0 = 2, kA0 = 4, kA1 = 5, kA2 = 6, kRa = 31;

class SwaySnout : public diag_test::SwayReportTest<SwaySnoutReport> {
protected:
    SwaySnout() : SwayReportTest("snout", SwaySnoutReport::kSnoutName) {
        word(kSnout + 0x00, 2);
        // The bone is in the high half and the anim id in the low half: 11 and 42 give 0x000B002A.
        word(kSnout + 0x08, (11u << 16) | 42u);
        // The offset is a signed 16-bit value: -0x40 is stored as 0xFFC0 and has to be
        // sign-extended to reach 0x80311C78.
        word(kSnout + 0x10, static_cast<uint16_t>(-0x40)); // previous matrix 0x40 before the node
        word(kSnout + 0x14, 0x80);                         // current matrix 0x80 after it
        for (uint32_t i = 0; i < 16; ++i) {
            // Every word differs and the two matrices have different bases, so a row that swaps
            // matrices or word order shows it.
            word(kSnout - 0x40 + 4 * i, 0x100 + i);
            word(kSnout + 0x80 + 4 * i, 0x200 + i);
        }
    }

    void enroll() { registry_.register_model_bin(memory_.data(), kBin, 0x62B, 0x80200000); }
    bool draw(uint32_t node, uint64_t frame = 4) {
        GuestCpuContext ctx{};
        ctx.gpr[kA0] = 0x80700000, ctx.gpr[kA1] = node, ctx.gpr[kA2] = 0x80700100, ctx.gpr[kRa] = 0x800E1234;
        report_.note_e2aa4_entry();
        return report_.record_e2aa4_tuple(flag_, memory_.data(), &ctx, frame, 2 * frame);
    }

    bool flag_ = false;
};

TEST_F(SwaySnout, WithoutARegisteredModelNoNodeIsASnout) {
    EXPECT_FALSE(draw(kSnout));
    EXPECT_FALSE(flag_);
    const SwaySnoutReport::Counts n = counts();
    // One draw raises both reject counters: with no bin registered, the address is also outside
    // all registered ones.
    EXPECT_EQ(n.reject_no_registered, 1u);
    EXPECT_EQ(n.reject_outside, 1u);
    EXPECT_EQ(n.snout_accept, 0u);
    EXPECT_EQ(n.e2aa4_raw, 1u);
}

TEST_F(SwaySnout, TheSnoutNodeIsFollowedFromTheNodeDrawToItsMatrix) {
    enroll();
    ASSERT_TRUE(draw(kSnout, 9));
    EXPECT_TRUE(flag_);
    GuestCpuContext matrix_call{};
    matrix_call.gpr[kA1] = kSnout, matrix_call.gpr[kA2] = 0x55, matrix_call.gpr[kRa] = 0x800E2B00;
    // The call names the node accepted above and repeats its frame, 9. Its a2 and ra end up in
    // columns 11 and 12 of the new row.
    report_.associate_e2180(memory_.data(), &matrix_call, 9, 18);
    const auto tuples = rows(SwaySnoutReport::kTupleName);
    ASSERT_EQ(tuples.size(), 1u);
    const std::vector<std::string> tuple = {"9",       "0x80700000", "0x80311CB8", "0x80700100", "0x80300000",
                                            "0x11CB8", "0x00000002", "0x000B",     "0x0B",       "0x002A",
                                            "0xFFC0",  "0x00000080", "1",          "1",          "1",
                                            "1",       "1"};
    // The bone appears twice, as 0x000B and 0x0B, and the matrix offsets stay as stored, so -0x40
    // reads 0xFFC0.
    EXPECT_EQ(tuples[0], tuple);
    const auto snout = diag_test::csv_rows(velto_test::readFile(folder_ / SwaySnoutReport::kSnoutName));
    ASSERT_EQ(snout.size(), 2u);
    EXPECT_EQ(snout[0][2], "E2AA4");
    EXPECT_EQ(snout[1][2], "E2180_ASSOCIATED");
    EXPECT_EQ(snout[1][11], "0x00000055");
    EXPECT_EQ(snout[1][12], "0x800E2B00");
    const std::vector<std::string> head = {
        "9",   "18", "E2AA4", "0x80200000", "0x62B",      "0x80300000", "0x80311CB8", "0x11CB8",
        "0x2", "11", "42",    "0x80700100", "0x800E1234", "0x80311C78", "0x80311D38"};
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(snout[0][i], head[i]) << "column " << i;
    }
    EXPECT_EQ(snout[0][15].substr(0, 18), "00000100:00000101:");
    // 16 words of 8 digits with 15 colons between them: 128 + 15 = 143.
    EXPECT_EQ(snout[0][16].size(), 143u);
    EXPECT_EQ(snout[0][17], "UNKNOWN");
    const SwaySnoutReport::Counts n = counts();
    EXPECT_EQ(n.snout_accept, 1u);
    EXPECT_EQ(n.e2180_associated, 1u);
    EXPECT_EQ(n.snout_rows, 2u);
    EXPECT_EQ(n.rel_11cb8, 1u);
}

// 24 rows, then only nodes not seen before, 32 at most; a misaligned node's fields are 0.
TEST_F(SwaySnout, TupleRowsAreBounded) {
    enroll();
    for (int i = 0; i < 30; ++i) {
        draw(kOther); // remembered at its first row
    }
    EXPECT_EQ(counts().tuple_rows, 24u);
    for (uint32_t i = 0; i < 40; ++i) {
        // i + 1 steps past kOther itself, so all 40 addresses are new.
        draw(kOther + 0x100 * (i + 1));
    }
    // 31 and not 32, because kOther already holds one of the 32 remembered places.
    EXPECT_EQ(counts().tuple_rows, 24u + 31u);
    // One byte past the start of the snout node: it counts as in range and is rejected by offset,
    // not by type, whose 70 are the 30 + 40 draws above. Both row limits are used up, so it adds
    // no row.
    draw(kBin + 0x11CB9);
    const SwaySnoutReport::Counts n = counts();
    EXPECT_EQ(n.tuple_rows, 55u);
    EXPECT_EQ(n.reject_other, 1u);
    EXPECT_EQ(n.in_range, 1u);
    EXPECT_EQ(n.reject_offset, 1u);
    EXPECT_EQ(n.reject_type, 70u);
}

TEST_F(SwaySnout, TheMatrixPointerAfterTheSnoutNode) {
    enroll();
    FeatherCaptureState armed;
    armed.armed = true;
    armed.context = {kBin, kSnout, 0x11CB8, 11, 42, 0x62B};
    GuestCpuContext ctx{};
    ctx.gpr[kV0] = kSnout + 0x80, ctx.gpr[kA1] = 7;
    report_.write_ade2c_snout_row(armed, memory_.data(), &ctx, 3, 6);
    // A null pointer still makes a row, with a single 0 in place of the matrix words.
    ctx.gpr[kV0] = 0;
    report_.write_ade2c_snout_row(armed, memory_.data(), &ctx, 4, 8);
    armed.armed = false;
    report_.write_ade2c_snout_row(armed, memory_.data(), &ctx, 5, 10); // not armed: no row
    const auto snout = rows(SwaySnoutReport::kSnoutName);
    ASSERT_EQ(snout.size(), 2u);
    EXPECT_EQ(snout[0][2], "DCF48_ADE2C");
    EXPECT_EQ(snout[0][14], "0x80311D38");
    // The first 8 of the 16 words at the pointer, 0x200 to 0x207, joined without colons.
    EXPECT_EQ(snout[0][16], "0000020000000201000002020000020300000204000002050000020600000207");
    EXPECT_EQ(snout[0][11], "0x00000007");
    EXPECT_EQ(snout[1][14], "0x00000000");
    EXPECT_EQ(snout[1][16], "0");
    EXPECT_EQ(snout[1][18], "ADE2C_BONE_INDEX");
    EXPECT_EQ(counts().ade2c_rows, 2u);
}

} // namespace
} // namespace sway_snout_test
