// The feather producer report: the rotation taken apart from a slot matrix, and the rows of a small
// skeleton in a console memory (which bones get rows, a root bone's parent, bone 103's turn from one tick
// to the next).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "game/diagnostics/feather_producer.h"
#include "game/diagnostics/sway_status.h"
#include "game_diagnostics/csv_rows.h"
#include "support/program_run.h"

namespace feather_producer_test {
namespace {

namespace fs = std::filesystem;
using velto_diag::diag_decompose_rotation;
using velto_diag::FeatherProducerReport;
using velto_diag::RotationParts;

// Each case is a row-major 4x4 matrix with the validity, scale, unit quaternion and determinant it
// must give. The cases cover rotations, a uniform scale, a reflection and two matrices without a
// usable rotation.
TEST(RotationParts, MatricesTakenApart) {
    // These are the cosine and sine of half the angle: the turned case builds cos 1.2 as c*c - s*s
    // and sin 1.2 as 2*s*c, so its quaternion is simply (c, 0, 0, s).
    const float c = std::cos(0.6f), s = std::sin(0.6f);
    struct Case {
        const char* what;
        float m[16];
        bool valid;
        float scale, w, x, y, z, determinant;
    };
    const float h = std::sqrt(0.5f);
    // The half turns have w = 0, so their quaternion cannot be found by dividing by w; each axis
    // has its own case because a different component is then the largest.
    const Case cases[] = {
        {"identity", {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true, 1, 1, 0, 0, 0, 1},
        {"scaled by 2", {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1}, true, 2, 1, 0, 0, 0, 8},
        {"turned 1.2 about z",
         {c * c - s * s, -2 * s * c, 0, 0, 2 * s * c, c * c - s * s, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         true,
         1,
         c,
         0,
         0,
         s,
         1},
        {"half a turn about x", {1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, true, 1, 0, 1, 0, 0, 1},
        {"half a turn about y", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1}, true, 1, 0, 0, 1, 0, 1},
        {"half a turn about z", {-1, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true, 1, 0, 0, 0, 1, 1},
        {"a quarter turn about x", {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1}, true, 1, h, h, 0, 0, 1},
        {"mirror", {-1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, true, 1, 1, 0, 0, 0, -1},
        {"all zero", {}, false, 0, 0, 0, 0, 0, 0},
        {"not a number", {NAN, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}, false, NAN, 0, 0, 0, 0, NAN},
    };
    for (const Case& k : cases) {
        const RotationParts r = diag_decompose_rotation(k.m);
        EXPECT_EQ(r.valid, k.valid) << k.what;
        if (!k.valid) {
            // An invalid result promises nothing about its other fields, and a comparison with the
            // NAN expectations could not succeed.
            continue;
        }
        EXPECT_NEAR(r.scale, k.scale, 1e-6) << k.what;
        EXPECT_NEAR(r.determinant, k.determinant, 1e-5) << k.what;
        // A reflection has no quaternion of its own, so the mirror's 1, 0, 0, 0 in the table is a
        // filler; only its scale, determinant and unit length are checked.
        if (k.determinant > 0) {
            // A quaternion and its negative are the same rotation. A negative dot product with the
            // expected one means the other sign was returned, and the components are flipped
            // before comparing.
            const float sign = r.w * k.w + r.x * k.x + r.y * k.y + r.z * k.z < 0 ? -1.0f : 1.0f;
            EXPECT_NEAR(sign * r.w, k.w, 1e-6) << k.what;
            EXPECT_NEAR(sign * r.x, k.x, 1e-6) << k.what;
            EXPECT_NEAR(sign * r.y, k.y, 1e-6) << k.what;
            EXPECT_NEAR(sign * r.z, k.z, 1e-6) << k.what;
            // The matrix scaled by 2 passes here too, so orthogonality has to be measured with the
            // scale taken out.
            EXPECT_NEAR(r.orthogonality, 0, 1e-5) << k.what;
        }
        EXPECT_NEAR(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z, 1, 1e-6) << k.what;
    }
}

constexpr uint32_t kList = 0x80100000, kSkeleton = 0x80100100, kSlots = 0x80101000, kBase = 0x80200000;

// A test lays out a skeleton, sets slot matrices where rotations matter, makes its calls and reads
// the results last, because rows() shuts the report down.
class Producer : public ::testing::Test {
public:
    void SetUp() override {
        memory_.assign(16u << 20, 0);
        // The report member is constructed before SetUp runs, so the folder need not exist yet at
        // its construction, only by the first call that writes.
        fs::create_directories(folder_);
        word(kList, kBase);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // The mask turns a console address into an offset, 0x80101000 into 0x101000. Nothing checks
    // the range, so addresses must stay within the 16 MiB buffer.
    void word(uint32_t address, uint32_t value) { std::memcpy(&memory_[address & 0x1FFFFFFF], &value, 4); }
    void real(uint32_t address, float value) { word(address, std::bit_cast<uint32_t>(value)); }
    // The bone count goes in the upper half of the word at +4, and 16-byte entries start at +20.
    // Each pair is a bone id and its parent's index, -1 for a root. Entries of a longer earlier
    // skeleton stay in memory, and the count alone excludes them.
    void skeleton(const std::vector<std::pair<uint16_t, int16_t>>& bones) {
        word(kSkeleton + 4, static_cast<uint32_t>(bones.size()) << 16);
        for (size_t i = 0; i < bones.size(); i++) {
            // The cast stops sign extension from overwriting the id: {79, -1} becomes 0x004FFFFF,
            // where a plain -1 would give 0xFFFFFFFF.
            word(kSkeleton + 20 + 16 * static_cast<uint32_t>(i),
                 (uint32_t{bones[i].first} << 16) | static_cast<uint16_t>(bones[i].second));
        }
    }
    // Slot `index` as a matrix turning by `angle` about z.
    void turn(uint32_t index, float angle) {
        // Unlike the quaternion cases above, this takes the full angle, so the difference between
        // two calls' angles is the turn expected between them.
        const float m[16] = {std::cos(angle),
                             -std::sin(angle),
                             0,
                             0,
                             std::sin(angle),
                             std::cos(angle),
                             0,
                             0,
                             0,
                             0,
                             1,
                             0,
                             0,
                             0,
                             0,
                             1};
        for (uint32_t k = 0; k < 16; k++) {
            // A slot is 16 floats of 4 bytes, so slot 1 starts at 0x80101040.
            real(kSlots + 64 * index + 4 * k, m[k]);
        }
    }
    void call(const char* seam, uint64_t frame) {
        report_.write_rows(memory_.data(), kList, kSkeleton, kSlots, 0, seam, frame, 0);
    }
    std::vector<std::vector<std::string>> rows() {
        // Shutting down first finishes the file before it is read. Later calls add no rows, so a
        // test uses this once, after its last call; the counts stay readable.
        report_.shutdown();
        std::string header;
        auto all = diag_test::csv_rows(velto_test::readFile(folder_ / "rows.csv"), &header);
        EXPECT_EQ(header + "\n", FeatherProducerReport::kCsvHeader);
        return all;
    }

    std::vector<uint8_t> memory_;
    fs::path folder_ = fs::temp_directory_path() / ("velto-producer-" + std::to_string(::getpid()));
    // Declared before the report, which is given this mutex, so that it is constructed earlier and
    // destroyed later.
    std::mutex lock_;
    FeatherProducerReport report_{lock_, (folder_ / "rows.csv").string(), (folder_ / "status.txt").string(),
                                  true, false};
};

TEST_F(Producer, WhichSkeletonsGetRows) {
    skeleton({{107, -1}, {108, 0}});
    call("AE8A8", 1); // neither 79 nor 100-105: nothing, not even a hit
    EXPECT_EQ(report_.counts().ae8a8_hits, 0u);
    EXPECT_FALSE(fs::exists(folder_ / "rows.csv"));
    // Bone 79 lets the whole skeleton through, and then 107 gets a row as well while 108 still
    // does not. The slot matrices are left all zero, so a row does not depend on a valid rotation.
    skeleton({{79, -1}, {107, 0}, {108, 0}});
    call("AE8A8", 1);
    const auto all = rows();
    ASSERT_EQ(all.size(), 2u); // 79 and 107
    EXPECT_EQ(all[0][3], "79");
    EXPECT_EQ(all[1][3], "107");
    // The root bone: parent scale 1 and no parent rotation.
    EXPECT_EQ(all[0][14], "1");
    EXPECT_EQ(all[0][44], "UNKNOWN");
    // The parent is given as its index in the skeleton, 0, not as its bone id, 79.
    EXPECT_EQ(all[1][4], "0");
    // Samples count rows, not calls: one call gave two.
    EXPECT_EQ(report_.counts().producer_samples, 2u);
}

TEST_F(Producer, Bone103TurnsFromOneTickToTheNext) {
    skeleton({{103, -1}});
    turn(0, 0.2f);
    call("AE820", 10);
    turn(0, 0.5f);
    call("AE820", 11); // a turn of 0.3
    turn(0, 0.4f);
    call("AE820", 13); // a gap of one tick: no delta, and this rotation is the one the next compares with
    turn(0, 0.45f);
    call("AE820", 14);
    const auto all = rows();
    ASSERT_EQ(all.size(), 4u);
    // Column 48 is the turn in radians, with -1 when there is no rotation from the tick just
    // before to compare with.
    EXPECT_EQ(all[0][48], "-1");
    EXPECT_NEAR(std::stod(all[1][48]), 0.3, 1e-5);
    EXPECT_EQ(all[1][51], "NO");
    EXPECT_EQ(all[2][48], "-1");
    EXPECT_EQ(all[2][51], "NO");
    // Tick 14 follows 13 directly, so the turn is 0.45 - 0.4 = 0.05.
    EXPECT_NEAR(std::stod(all[3][48]), 0.05, 1e-5);
    const auto counts = report_.counts();
    // All four rows count as rotation samples, including the two without a delta.
    EXPECT_EQ(counts.rotation_samples, 4u);
    EXPECT_NEAR(counts.last_delta, 0.05f, 1e-5f);
    // A row after the exit's shutdown opens nothing again.
    call("AE820", 15);
    // Tick 15 would follow 14 without a gap, so only the shutdown done in rows() keeps the count
    // at 4.
    EXPECT_EQ(report_.counts().producer_samples, 4u);
}

// The status file: written when a call first reaches the report, after its first rows and at the exit,
// each time whole with the producer's counts.
TEST_F(Producer, StatusAtItsMoments) {
    const fs::path status = folder_ / "status.txt";
    skeleton({{107, -1}, {108, 0}});
    call("AE820", 1); // turned away before the report: no status
    EXPECT_FALSE(fs::exists(status));
    skeleton({{103, -1}});
    turn(0, 0.2f);
    call("AE820", 2);
    // Read without a shutdown, so the status must already be on disk when the call returns.
    std::string text = velto_test::readFile(status);
    EXPECT_EQ(text.rfind("REASON=FIRST_PRODUCER_HIT\n", 0), 0u) << text;
    // One hit, although two calls were made: the skeleton turned away is not counted.
    EXPECT_NE(text.find("\nAE820_HITS=1\nPRODUCER_SAMPLES=1\n"), std::string::npos);
    report_.shutdown();
    text = velto_test::readFile(status);
    EXPECT_EQ(text.rfind("REASON=shutdown\n", 0), 0u) << text;
    // A single rotation has no predecessor, so the last delta still has its unset value of -1.
    EXPECT_NE(text.find("\nFEATHER_ROTATION_SAMPLES=1\nFEATHER_LAST_ROTATION_DELTA_RAD=-1\n"),
              std::string::npos);
    EXPECT_NE(text.find("\nAB_SWITCH_ENABLED=YES\nNO_INTERP_AB_ENABLED=NO\n"), std::string::npos);
    EXPECT_NE(text.find("\nPRODUCER_CSV=" + (folder_ / "rows.csv").string() + "\n"), std::string::npos);
}

TEST(SwayStatus, LinesInTheirOrderAndFormats) {
    // With no report and default values this is the text of an idle process, which fixes the
    // position and the unset form of the lines.
    const std::string text = velto_diag::sway_status_text(nullptr, {});
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    // The terms are the sizes of consecutive blocks, 354 lines in all, and their running sums give
    // the indices below: 167, then 167 + 74 = 241, up to 285. The assertion stops the test before
    // a short text is indexed past its end.
    ASSERT_EQ(lines.size(), 167u + 74 + 9 + 9 + 25 + 1 + 27 + 6 + 35 + 1);
    EXPECT_EQ(lines.front(), "REASON=status");
    EXPECT_EQ(lines.back(), "NEW_SCHEMA=P09_SECONDARY_SWAY_SKERROW_FEATHER_V6C");
    EXPECT_EQ(lines[167], "SKERROW_FEATHER_PRIMARY_HITS=0");
    EXPECT_EQ(lines[241],
              "BONE79_AUTO_STATUS=REAL_CALL_MATCHED:0,REAL_CALL_UNMATCHED:0,REAL_MATCHED:0,REAL_UNMATCHED:0,"
              "SEMANTIC_MATCH_CORRECT:0,SEMANTIC_MATCH_FAILURE:0,SEMANTIC_CROSS_MATCH:0,"
              "SEMANTIC_DROPPED_MATCH:0");
    // The last line of the second block of nine, 250 + 8.
    EXPECT_EQ(lines[258],
              "BONE108_STATUS=GUEST:0,MATRIX:0,GMTX:0,VERTEX:0,MATCHED:0,POSTMATCH:0,NO_INTERP:0,TRI:0");
    EXPECT_EQ(lines[259], "TRACKED_BONES_WITH_GUEST_MASK=0x00");
    EXPECT_EQ(lines[284], "NO_INTERP_TARGET_MASK=0x1FF");
    EXPECT_EQ(lines[285], "BONE79_HIT=NO");
    // The block of 27 has three lines for each of nine bones, so bone 79's third line is at 285 +
    // 2.
    EXPECT_EQ(lines[287], "BONE79_NO_INTERP_RESULT_NE_CURRENT=0");
    // These two keys appear twice in the text, so a reader cannot take every key as unique.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "RO64_MATCH_WITNESS=REAL_MATCHTRANSFORM"), 2);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SNOUT_NODE_OFFSET=0x11CB8"), 2);
    // Whole lines are compared, so both the key and its unset value must match; several of these
    // values are not a plain 0.
    for (const char* line :
         {"TRUE_0X62B_ASSET_SIZE=0x13178", "LAST_GEOCMD_MODE=0xFFFFFFFF", "LAST_MODEL_BIN=0x00000000",
          "FIRST_FILTERED=NO", "FEATHER_LAST_ROTATION_DELTA_RAD=-1", "FULL_CHAIN_COVERAGE_COMPLETE=NO",
          "ALL_NINE_NO_INTERP_RESULT_EQUALS_CURRENT=NO", "SEGMENT3_BASE_OBSERVED=NO",
          "SEGMENT3_RUNTIME_BASE=0x00000000"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
    }
}

} // namespace
} // namespace feather_producer_test
