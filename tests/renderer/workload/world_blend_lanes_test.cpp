// Four or eight worlds blended in lanes give, bit for bit, what each world's own blend and inverse give:
// every case of the table visits every lane beside the others, at weights inside and at the ends of the game
// frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "renderer/workload/interpolation/world_blend_lanes.h"
#include "test_matrices.h"

namespace RO64 {
namespace {

using test::diagonal;

// Blends pairs of game-frame matrices in lanes and compares the bytes with what
// interpolate_world_pair and inverse give for one pair at a time. Each table row holds a matrix
// before, one now and blend flags; pairOf turns it into a WorldPair, and the test keeps rows and
// pairs in the same order so that one index finds both. A lane yields three matrices: the world at
// the first weight, at the second, and the inverse of the second.
Matrix4 placed(Matrix4 m, float x, float y, float z) {
    m.m[3][0] = x;
    m.m[3][1] = y;
    m.m[3][2] = z;
    return m;
}

// A row gives either no flags, which leaves all five at 1, or all five in the order of the fields.
struct LaneCase {
    const char* name;
    Matrix4 before, now;
    uint8_t translation = 1, rotation = 1, scale = 1, skew = 1, perspective = 1;
};

// The two store calls differ only in their matrix, so their order tells the pair which one is
// earlier: before must go in first.
WorldPair pairOf(const LaneCase& c) {
    WorldPair p;
    store_decomposition(p, c.before, 1);
    store_decomposition(p, c.now, 1);
    p.lerpTranslation = c.translation;
    p.lerpRotation = c.rotation;
    p.lerpScale = c.scale;
    p.lerpSkew = c.skew;
    p.lerpPerspective = c.perspective;
    p.paired = 1;
    return p;
}

std::vector<LaneCase> cases() {
    Matrix4 skewed = diagonal(2, 0.5f, 3);
    skewed.m[1][0] = 0.4f;
    skewed.m[2][1] = -0.7f;
    Matrix4 projective = rotationYMatrix(0.3f);
    projective.m[0][3] = 0.01f;
    projective.m[3][3] = 1.5f;
    return {
        {"a turn and a move", placed(rotationYMatrix(0.2f), 1, 2, 3),
         placed(rotationYMatrix(0.9f), -4, 5, 6)},
        {"no turn: linear weights", placed(Matrix4::identity(), 0, 0, 0),
         placed(Matrix4::identity(), 8, 0, 0)},
        {"skew and uneven scale", placed(rotationXMatrix(0.1f), 0, 1, 0),
         placed(multiply(skewed, rotationXMatrix(1.2f)), 3, 1, 0)},
        {"projective column", Matrix4::identity(), projective},
        {"only the translation", placed(rotationYMatrix(0.5f), 0, 0, 0),
         placed(rotationYMatrix(2.5f), 9, 9, 9), 1, 0, 0, 0, 0},
        {"nothing blends", diagonal(1, 2, 3), placed(diagonal(3, 2, 1), 1, 1, 1), 0, 0, 0, 0, 0},
        {"almost half a turn", rotationYMatrix(-1.55f), rotationYMatrix(1.58f)},
        // Mirrored to a half turn: halfway x scales through 0, and the inverse of that is all zero.
        {"singular halfway", diagonal(-1, -1, -1), diagonal(1, -1, -1)},
    };
}

TEST(WorldBlendLanes, FourOrEightAtOnceAreEachBlendedAlone) {
    const std::vector<LaneCase> table = cases();
    std::vector<WorldPair> pairs;
    for (const LaneCase& c : table) {
        pairs.push_back(pairOf(c));
        // Checked before a pair enters a lane, and it must hold even for the row whose five flags
        // are all 0.
        ASSERT_TRUE(blends_decompositions(pairs.back())) << c.name;
    }
    using Blend = void (*)(const WorldPair* const*, float, float, const WorldBlendOutput*);
    struct Width {
        size_t lanes;
        Blend blend;
    };
    std::vector<Width> widths = {{4, blend_four_worlds}};
    // The eight-lane blend may be called only where this check passes; elsewhere the test covers
    // four lanes alone.
    if (wide_lanes_available()) {
        widths.push_back({8, blend_eight_worlds});
    }
    const float weights[][2] = {{0.25f, 0.5f}, {0.0f, 1.0f}, {0.5f, 0.75f}, {0.9f, 0.1f}};
    for (const Width& width : widths) {
        for (const auto& [wp, wc] : weights) {
            // Starting at each row in turn and wrapping round puts every row in every lane: with
            // four lanes, start 6 takes rows 6, 7, 0 and 1.
            for (size_t first = 0; first < table.size(); first++) {
                const WorldPair* lanes[8];
                Matrix4 atPrevious[8], atWeight[8], inverses[8];
                WorldBlendOutput outputs[8];
                for (size_t lane = 0; lane < width.lanes; lane++) {
                    lanes[lane] = &pairs[(first + lane) % pairs.size()];
                    outputs[lane] = {&atPrevious[lane], &atWeight[lane], &inverses[lane]};
                }
                width.blend(lanes, wp, wc, outputs);
                for (size_t lane = 0; lane < width.lanes; lane++) {
                    const LaneCase& c = table[(first + lane) % table.size()];
                    Matrix4 alone[2];
                    interpolate_world_pair(*lanes[lane], alone[0], wp, c.before, c.now, 1);
                    interpolate_world_pair(*lanes[lane], alone[1], wc, c.before, c.now, 1);
                    const Matrix4 inverted = inverse(alone[1]);
                    const std::string where = std::string(c.name) + " in lane " + std::to_string(lane) +
                                              " of " + std::to_string(width.lanes) + " at " +
                                              std::to_string(wp) + ", " + std::to_string(wc);
                    // Comparing bytes also tells 0 from -0, which an == on floats would let pass.
                    EXPECT_EQ(std::memcmp(&atPrevious[lane], &alone[0], sizeof(Matrix4)), 0) << where;
                    EXPECT_EQ(std::memcmp(&atWeight[lane], &alone[1], sizeof(Matrix4)), 0) << where;
                    EXPECT_EQ(std::memcmp(&inverses[lane], &inverted, sizeof(Matrix4)), 0) << where;
                }
            }
        }
    }
    // The singular case did reach a zero determinant: its inverse halfway is all zero.
    Matrix4 halfway;
    // pairs.back() is the singular row only while that row stands last in the table.
    interpolate_world_pair(pairs.back(), halfway, 0.5f, Matrix4(), Matrix4(), 1);
    EXPECT_EQ(inverse(halfway), Matrix4());
}

} // namespace
} // namespace RO64
