// The nearby origins the guards take in place of every other world: nothing an all-pairs loop would take
// within the radius is missing, whatever the origins (on a cube's edge, negative, far out, not finite).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "renderer/workload/interpolation/origin_grid.h"

namespace RO64 {
namespace {

float distance(const Float3& a, const Float3& b) {
    const float x = a.x - b.x, y = a.y - b.y, z = a.z - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

TEST(OriginGrid, ListsEveryOriginAnAllPairsLoopTakesInAscendingOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float r = 25.0f;
    std::vector<Float3> origins = {
        {0, 0, 0},       {25, 0, 0},        {-25, 0, 0},           {24.999f, 24.999f, 0}, {50, 0, 0},
        {-0.001f, 0, 0}, {49.99f, 0, 0},    {100, 100, 0},         {1e30f, 0, 0},         {nan, 0, 0},
        {0, inf, 0},     {-1e9f, -1e9f, 0}, {12.5f, -12.5f, 12.5f}};
    // A dense strip across many cubes as well.
    for (int k = 0; k < 60; k++) {
        origins.push_back({float(k) * 3.7f - 100.0f, float(k % 7) * 9.0f, -float(k % 3) * 11.0f});
    }
    OriginGrid grid(origins, r);
    for (uint32_t i = 0; i < origins.size(); i++) {
        std::vector<uint32_t> near = grid.near(i, false);
        std::sort(near.begin(), near.end());
        EXPECT_EQ(grid.near(i), near) << i;
        for (uint32_t j = 0; j < origins.size(); j++) {
            // The guards skip a world only when its distance is above the radius.
            if (!(distance(origins[i], origins[j]) > r)) {
                EXPECT_TRUE(std::binary_search(near.begin(), near.end(), j)) << i << " misses " << j;
            }
        }
    }
    // Far apart origins are not listed: the grid is no all-pairs loop in disguise.
    EXPECT_FALSE(std::binary_search(grid.near(0).begin(), grid.near(0).end(), 7u));
}

} // namespace
} // namespace RO64
