// The feather matrix capture on a small console memory: a registered player-model bin with geometry nodes
// at the offsets of the tracked tuples, a parent and a local matrix, the matrix cursor and a fixed-point
// destination. Arming by switch and tuple, the rows, the token ring, the binding of tokens to a workload's
// worlds and the copy of bound tokens.
#include <gtest/gtest.h>

#include <unistd.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "game/diagnostics/feather_matrix.h"
#include "game/diagnostics/sway_model.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace feather_matrix_test {
namespace {

namespace fs = std::filesystem;
using velto_diag::diag_feather_classify_tuple;
using velto_diag::FeatherCaptureState;
using velto_diag::FeatherMatrixCapture;
using velto_diag::SwayModelReport;

constexpr uint32_t kBin = 0x80300000, kParent = 0x80500000, kLocal = 0x80500040, kComposed = 0x80500080,
                   kFixed = 0x805000C0, kCursor = 0x8007BCB0;
constexpr FeatherMatrixCapture::Switches kSway{true, false}, kPair{false, true}, kBoth{true, true};

TEST(FeatherTuple, ClassesByOffsetBoneAndAnimId) {
    struct Case {
        uint32_t offset, type, bone;
        int32_t anim;
        int kind;
    };
    const Case cases[] = {
        {0x124A0, 2, 30, 103, 1},
        {0xF558, 2, 11, 69, 2},
        {0xD408, 2, 8, 69, 3},
        {0x12368, 2, 27, 79, 4},
        {0x12330, 2, 26, 108, 4},
        {0x124A0, 3, 30, 103, 0},
        {0x124A0, 2, 31, 103, 0},
        {0x11CB8, 2, 11, 42, 0},
        {0x124A0, 2, 30, 103 + 0x10000, 1},
        {0x124A0, 2, 30, 103 - 0x10000, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(diag_feather_classify_tuple(c.offset, c.type, c.bone, c.anim), c.kind)
            << std::hex << c.offset << " " << std::dec << c.bone << " " << c.anim;
    }
}

class FeatherMatrix : public ::testing::Test {
protected:
    void SetUp() override {
        memory_.assign(16u << 20, 0);
        fs::create_directories(folder_);
        registry_.register_model_bin(memory_.data(), kBin, 0x62B, 0x80200000);
        node(0x11CB8, 2, 11, 42);  // the snout
        node(0x124A0, 2, 30, 103); // class 1
        node(0xF558, 2, 11, 69);   // class 2
        node(0x12330, 2, 26, 108); // class 4, a feather tuple too
        for (uint32_t i = 0; i < 16; ++i) {
            real(kParent + 4 * i, static_cast<float>(i));
            real(kLocal + 4 * i, 0.5f * static_cast<float>(i));
            real(kComposed + 4 * i, static_cast<float>(i) - 8.0f);
            word(kFixed + 4 * i, 0x10000 * i);
        }
        word(kCursor, kComposed);
    }
    void TearDown() override { fs::remove_all(folder_); }

    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    void real(uint32_t address, float value) { word(address, std::bit_cast<uint32_t>(value)); }
    void node(uint32_t offset, uint32_t type, uint32_t bone, uint16_t anim) {
        word(kBin + offset, type);
        word(kBin + offset + 8, (bone << 16) | anim);
    }
    bool arm(uint32_t offset, FeatherMatrixCapture::Switches on) {
        GuestCpuContext ctx{};
        ctx.gpr[5] = kBin + offset;
        return capture_.arm(state_, memory_.data(), &ctx, on);
    }
    // One armed node: composition, then the conversion into `destination`.
    void draw(uint32_t offset, FeatherMatrixCapture::Switches on, uint64_t tick = 3,
              uint32_t destination = kFixed) {
        if (arm(offset, on)) {
            FeatherMatrixCapture::capture_compose(state_, memory_.data(), kParent, kLocal, tick);
            capture_.record_fixed_matrix(state_, memory_.data(), destination, kComposed, on);
            FeatherMatrixCapture::disarm(state_);
        }
    }
    FeatherMatrixCapture::Counts counts() {
        std::lock_guard guard(lock_);
        return capture_.counts_locked();
    }
    std::string csv() { return velto_test::readFile(folder_ / FeatherMatrixCapture::kCsvName); }
    // The copy of `key`'s bound tokens with room for 16, into the arrays below.
    int copy(uint64_t key) {
        return capture_.copy_local_pair_snapshot(key, transforms, resources, offsets, bones, anims, kinds,
                                                 16);
    }
    int32_t transforms[16] = {}, resources[16] = {}, offsets[16] = {}, bones[16] = {}, anims[16] = {};
    uint8_t kinds[16] = {};

    fs::path folder_ =
        fs::temp_directory_path() / ("velto-feather-matrix-" + std::to_string(::getpid()) + "-" +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<uint8_t> memory_;
    std::mutex lock_;
    SwayModelReport registry_{lock_, "", "", ""};
    FeatherMatrixCapture capture_{lock_, registry_, (folder_ / FeatherMatrixCapture::kCsvName).string()};
    FeatherCaptureState state_;
};

TEST_F(FeatherMatrix, TheSwaySwitchArmsAcceptedTuples) {
    EXPECT_FALSE(arm(0x11CB8, kSway)); // the snout is class 0
    EXPECT_TRUE(arm(0x124A0, kSway));
    EXPECT_TRUE(arm(0xF558, kSway));
    EXPECT_TRUE(arm(0x12330, kSway));
    EXPECT_FALSE(arm(0x13178, kSway)); // past the asset
    const FeatherMatrixCapture::Counts n = counts();
    EXPECT_EQ(n.in_true_62b, 4u);
    EXPECT_EQ(n.rel_11cb8, 1u);
    EXPECT_EQ(n.accepted, 3u);
    EXPECT_EQ(n.primary_62b, 1u);
    EXPECT_EQ(n.primary_61c, 1u);
    EXPECT_EQ(n.primary_83a, 1u);
    EXPECT_EQ(n.sibling, 1u);
    EXPECT_EQ(n.guest[103], 1u);
    EXPECT_EQ(n.guest[108], 1u);
    EXPECT_EQ(n.guest[69], 0u);
}

TEST_F(FeatherMatrix, TheLocalPairSwitchArmsTheSnoutAndFeathersWithoutAFile) {
    EXPECT_TRUE(arm(0x11CB8, kPair));
    EXPECT_TRUE(arm(0x12330, kPair));
    EXPECT_TRUE(arm(0x124A0, kPair));
    EXPECT_FALSE(arm(0xF558, kPair)); // class 2 is no local pair
    draw(0x11CB8, kPair);
    const FeatherMatrixCapture::Counts n = counts();
    EXPECT_EQ(n.accepted, 0u);
    EXPECT_EQ(n.in_true_62b, 0u);
    EXPECT_EQ(n.enqueued, 1u);
    EXPECT_FALSE(fs::exists(folder_ / FeatherMatrixCapture::kCsvName));
}

TEST_F(FeatherMatrix, ACaptureIsOneRowAndOneToken) {
    draw(0x124A0, kBoth, 7);
    std::string header;
    const auto rows = diag_test::csv_rows(csv(), &header);
    EXPECT_EQ(header + "\n", FeatherMatrixCapture::kCsvHeader);
    EXPECT_EQ(header.size() + 1, 238u);
    ASSERT_EQ(rows.size(), 1u);
    const std::vector<std::string>& r = rows[0];
    const std::vector<std::string> head = {"7",          "0x80300000", "0x803124A0", "0x124A0",
                                           "30",         "103",        "0x80500000", "0x80500040",
                                           "0x80500080", "0x80500080", "0x805000C0"};
    for (size_t i = 0; i < head.size(); ++i) {
        EXPECT_EQ(r[i], head[i]) << "column " << i;
    }
    EXPECT_EQ(r[11].substr(0, 27), "00000000;3F800000;40000000;");
    EXPECT_EQ(r[12].substr(0, 18), "00000000;3F000000;");
    EXPECT_EQ(r[13].substr(0, 6), "-8;-7;");
    EXPECT_EQ(r[14].substr(0, 18), "00000000;00010000;");
    EXPECT_EQ(r[15], "YES");
    EXPECT_EQ(r[16], "0x805000C0");
    EXPECT_EQ(r[17], "YES");
    std::lock_guard guard(lock_);
    const FeatherMatrixCapture::Token& token = capture_.token_locked(1);
    EXPECT_TRUE(token.occupied);
    EXPECT_EQ(token.sequence, 1u);
    EXPECT_EQ(token.context.anim_id, 103);
    EXPECT_EQ(token.fixed_words[15], 0xF0000u);
    EXPECT_EQ(capture_.counts_locked().matrix[103], 1u);
}

// A conversion without a fresh composition, or with no source, writes its row but no token.
TEST_F(FeatherMatrix, ConversionsWithoutAFreshCompositionEnqueueNothing) {
    ASSERT_TRUE(arm(0x124A0, kSway));
    capture_.record_fixed_matrix(state_, memory_.data(), kFixed, kComposed, kSway); // no composition
    FeatherMatrixCapture::capture_compose(state_, memory_.data(), kParent, kLocal, 1);
    capture_.record_fixed_matrix(state_, memory_.data(), kFixed, 0, kSway);         // no source
    capture_.record_fixed_matrix(state_, memory_.data(), kFixed, kComposed, kSway); // consumed already
    const FeatherMatrixCapture::Counts n = counts();
    EXPECT_EQ(n.candidates, 3u);
    EXPECT_EQ(n.other_reject, 3u);
    EXPECT_EQ(n.enqueued, 0u);
    EXPECT_EQ(diag_test::csv_rows(csv()).size(), 3u);
    EXPECT_EQ(diag_test::csv_rows(csv())[1][15], "NO");
}

TEST_F(FeatherMatrix, TheRingOverwritesInSequenceOrder) {
    for (int i = 0; i < 257; ++i) {
        draw(0x11CB8, kPair);
    }
    {
        std::lock_guard guard(lock_);
        EXPECT_EQ(capture_.token_locked(1).sequence, 257u);
        EXPECT_EQ(capture_.token_locked(0).sequence, 256u);
        EXPECT_EQ(capture_.counts_locked().expired, 1u);
    }
    capture_.shutdown(); // the occupied slots go, each counted
    EXPECT_EQ(counts().expired, 257u);
}

TEST_F(FeatherMatrix, TheCopyReturnsBoundTokensOfTheKey) {
    for (int i = 0; i < 18; ++i) { // slots 1..18: the snout, a feather, the snout...
        draw(i % 2 == 0 ? 0x11CB8 : 0x12330, kPair);
    }
    EXPECT_EQ(copy(5), 0); // nothing is bound: the program as it stands
    auto bind = [&](size_t first, size_t last, uint64_t key, bool bound) {
        std::lock_guard guard(lock_);
        for (size_t slot = first; slot <= last; ++slot) {
            capture_.bind_locked(slot, key, static_cast<uint32_t>(100 + slot), bound);
        }
    };
    // 17 bound of the key with room for 16: 17, the first 16 written in slot order.
    bind(1, 17, 5, true);
    bind(18, 18, 6, true);
    EXPECT_EQ(copy(5), 17);
    EXPECT_EQ(transforms[0], 101);
    EXPECT_EQ(kinds[0], 1);
    EXPECT_EQ(offsets[0], 0x11CB8);
    EXPECT_EQ(kinds[1], 2);
    EXPECT_EQ(bones[1], 26);
    EXPECT_EQ(anims[1], 108);
    EXPECT_EQ(resources[1], 0x62B);
    EXPECT_EQ(transforms[15], 116);
    // One unbound among them still overflows; three bound and one unbound is a failed snapshot.
    bind(18, 18, 5, false);
    EXPECT_EQ(copy(5), 17);
    bind(18, 18, 6, true);
    bind(1, 17, 7, true);
    bind(1, 3, 5, true);
    bind(4, 4, 5, false);
    EXPECT_EQ(copy(5), -1);
    EXPECT_EQ(transforms[2], 103);
    EXPECT_EQ(copy(6), 1);
    EXPECT_EQ(copy(0), 0);
}

// A finished workload binds the tokens traced since the one before to the worlds drawn under their
// fixed-point matrices: the newest token of a destination, the first world of an operand, and never a
// token of an earlier frame.
TEST_F(FeatherMatrix, AWorkloadBindsTheTokensTracedSinceTheOneBefore) {
    constexpr uint32_t kSecond = kFixed + 0x40, kElsewhere = 0x01000040;
    auto bound = [&](size_t slot) {
        std::lock_guard guard(lock_);
        return capture_.token_locked(slot).bound;
    };
    // Frame 1: the snout twice into one matrix, a feather into one no world is drawn with.
    draw(0x11CB8, kPair, 1);
    draw(0x11CB8, kPair, 2);
    draw(0x12330, kPair, 3, kSecond);
    const std::vector<uint32_t> first{0, kElsewhere, kFixed, kFixed};
    capture_.bind_world_matrices(1, first);
    EXPECT_EQ(copy(1), 1);
    EXPECT_EQ(transforms[0], 2);
    EXPECT_EQ(kinds[0], 1);
    EXPECT_FALSE(bound(1));
    EXPECT_TRUE(bound(2));
    EXPECT_FALSE(bound(3));
    // A workload with nothing traced since binds nothing, though it draws the feather's matrix.
    const std::vector<uint32_t> second{0, kSecond, kFixed};
    capture_.bind_world_matrices(2, second);
    EXPECT_EQ(copy(2), 0);
    EXPECT_FALSE(bound(3));
    // Frame 3 traces both again: each binds to its own world, copied in slot order.
    draw(0x11CB8, kPair, 4);
    draw(0x12330, kPair, 5, kSecond);
    capture_.bind_world_matrices(3, second);
    ASSERT_EQ(copy(3), 2);
    EXPECT_EQ(transforms[0], 2);
    EXPECT_EQ(kinds[0], 1);
    EXPECT_EQ(transforms[1], 1);
    EXPECT_EQ(kinds[1], 2);
    EXPECT_EQ(anims[1], 108);
    EXPECT_EQ(copy(1), 1); // the first workload keeps its own
    // A workload without worlds binds nothing.
    draw(0x11CB8, kPair, 6);
    capture_.bind_world_matrices(4, std::vector<uint32_t>{});
    EXPECT_EQ(copy(4), 0);
}

} // namespace
} // namespace feather_matrix_test
