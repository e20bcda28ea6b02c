// Four or eight matrices decomposed in lanes give, bit for bit, the records each matrix's own decomposition
// gives: every case of the table visits every lane beside the others, the common path and each way off it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "renderer/workload/interpolation/decomposition_lanes.h"
#include "test_matrices.h"

namespace RO64 {
namespace {

using test::diagonal;
using test::placed;

// The table's matrices are laid side by side into lanes, decomposed together by decompose_four or
// decompose_eight, and each result is compared with what the DecomposedTransform constructor gives
// for that matrix alone. The start moves through the whole table, so a matrix that leaves the
// common path is tried in every lane, next to changing neighbours that must not be disturbed by
// it.
struct DecompositionCase {
    const char* name;
    Matrix4 m;
};

Matrix4 scaledBy(Matrix4 m, float k) {
    for (auto& row : m.m) {
        for (float& e : row) {
            // All 16 entries are scaled, w included, so the transform stays the same once divided
            // by w; only a decomposition that skips the division gives another result.
            e *= k;
        }
    }
    return m;
}

std::vector<DecompositionCase> cases() {
    Matrix4 projective = rotationYMatrix(0.3f);
    projective.m[0][3] = 0.01f;
    Matrix4 flat = rotationXMatrix(0.4f);
    // A row of zeros makes the determinant zero while the other two rows stay a proper turn.
    flat.m[2][0] = flat.m[2][1] = flat.m[2][2] = 0;
    Matrix4 noW = rotationYMatrix(0.2f);
    noW.m[3][3] = 0;
    Matrix4 notANumber = rotationYMatrix(0.2f);
    notANumber.m[1][2] = std::numeric_limits<float>::quiet_NaN();
    Matrix4 endless = placed(rotationYMatrix(0.2f), std::numeric_limits<float>::infinity(), 0, 0);
    const float huge = 1e30f; // finite, but its squares are not
    return {
        {"a turn and a move", placed(rotationYMatrix(0.9f), -4, 5, 6)},
        {"identity", Matrix4::identity()},
        {"skew and uneven scale", placed(multiply(test::skewedScale(), rotationXMatrix(1.2f)), 3, 1, 0)},
        {"mirrored", placed(multiply(diagonal(-1, 1, 1), rotationXMatrix(0.7f)), 0, 2, 0)},
        {"w of two", scaledBy(placed(rotationXMatrix(0.5f), 1, 1, 1), 2)},
        {"almost half a turn: trace below zero, largest entry second", rotationYMatrix(3.0f)},
        {"half a turn about x: largest entry first", diagonal(1, -1, -1)},
        {"half a turn about z: largest entry last", placed(diagonal(-1, -1, 1), 2, 0, 0)},
        {"projective column", projective},
        {"flat: no determinant", flat},
        {"w of zero", noW},
        {"a NaN entry", notANumber},
        {"an infinite entry", endless},
        {"entries too large to square", diagonal(huge, huge, huge)},
    };
}

void expectSameBits(const DecomposedTransform& lanes, const DecomposedTransform& alone,
                    const std::string& where) {
    // Comparing bytes lets a NaN match the same NaN and tells -0 from 0, which float equality
    // would not. The fields are compared for invalid results too, so the lanes must leave the same
    // values there as the constructor does.
    EXPECT_EQ(std::memcmp(&lanes.rotation, &alone.rotation, sizeof(Float4)), 0) << where;
    EXPECT_EQ(std::memcmp(&lanes.scale, &alone.scale, sizeof(Float4)), 0) << where;
    EXPECT_EQ(std::memcmp(&lanes.skew, &alone.skew, sizeof(Float4)), 0) << where;
    EXPECT_EQ(std::memcmp(&lanes.translation, &alone.translation, sizeof(Float4)), 0) << where;
    EXPECT_EQ(std::memcmp(&lanes.perspective, &alone.perspective, sizeof(Float4)), 0) << where;
    EXPECT_EQ(lanes.flipped, alone.flipped) << where;
    EXPECT_EQ(lanes.valid, alone.valid) << where;
}

TEST(DecompositionLanes, FourOrEightAtOnceAreEachDecomposedAlone) {
    const std::vector<DecompositionCase> table = cases();
    using Decompose = void (*)(const Matrix4* const*, DecomposedTransform*);
    struct Width {
        size_t lanes;
        Decompose decompose;
    };
    std::vector<Width> widths = {{4, decompose_four}};
    // The eight-wide version runs only where this check allows it; elsewhere the test covers four
    // lanes alone.
    if (wide_lanes_available()) {
        widths.push_back({8, decompose_eight});
    }
    for (const Width& width : widths) {
        for (size_t first = 0; first < table.size(); first++) {
            // Sized for the widest version; at four lanes the last four pointers stay unset and
            // are not read here.
            const Matrix4* lanes[8];
            for (size_t lane = 0; lane < width.lanes; lane++) {
                // The index wraps round the table: with 14 entries, first = 12 and four lanes, the
                // lanes hold entries 12, 13, 0 and 1. Over all starts each entry visits each lane
                // once.
                lanes[lane] = &table[(first + lane) % table.size()].m;
            }
            DecomposedTransform out[8];
            width.decompose(lanes, out);
            for (size_t lane = 0; lane < width.lanes; lane++) {
                const DecompositionCase& c = table[(first + lane) % table.size()];
                expectSameBits(out[lane], DecomposedTransform(c.m),
                               std::string(c.name) + " in lane " + std::to_string(lane) + " of " +
                                   std::to_string(width.lanes));
            }
        }
    }
}

} // namespace
} // namespace RO64
