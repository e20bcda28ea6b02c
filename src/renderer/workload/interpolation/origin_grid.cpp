/*
 * Sorts a frame's origins once into a list keyed by packed cube coordinates, then answers each
 * query by binary search in the cubes around the asked world. Construction does the filing, and
 * queries only read its result, except for one result list that they all share and overwrite.
 */
#include "renderer/workload/interpolation/origin_grid.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace RO64 {

namespace {

constexpr int64_t kReach = int64_t(1) << 20; // cube coordinates in [-kReach, kReach)

// Each coordinate gets 21 bits once shifted to be non-negative: -1 becomes 1048575 and 0 becomes
// 1048576. A coordinate outside the range would spill into its neighbour's bits.
uint64_t pack(int64_t x, int64_t y, int64_t z) {
    return uint64_t(x + kReach) << 42 | uint64_t(y + kReach) << 21 | uint64_t(z + kReach);
}

} // namespace

// Cubes a little wider than the radius: two origins within it never lie two cubes apart, whatever the
// rounding of the division.
OriginGrid::OriginGrid(const std::vector<Float3>& origins, float radius) : radius_(radius * 1.001f) {
    const uint32_t n = uint32_t(origins.size());
    keys_.assign(n, 0);
    bounded_.assign(n, 0);
    for (uint32_t i = 0; i < n; i++) {
        if (cube(origins[i], keys_[i])) {
            bounded_[i] = 1;
            byCube_.emplace_back(keys_[i], i);
        } else {
            unbounded_.push_back(i);
        }
    }
    // Sorting makes a cube's worlds one contiguous run, which the lookup in `near` depends on.
    std::sort(byCube_.begin(), byCube_.end());
}

bool OriginGrid::cube(const Float3& p, uint64_t& key) const {
    const float c[3] = {p.x / radius_, p.y / radius_, p.z / radius_};
    int64_t q[3];
    for (int k = 0; k < 3; k++) {
        // One cube of margin on each side for the neighbours of a query.
        if (!(std::fabs(c[k]) < float(kReach - 2))) {
            return false;
        }
        q[k] = int64_t(std::floor(c[k]));
    }
    key = pack(q[0], q[1], q[2]);
    return true;
}

// The returned list is the grid's own and holds only until the next call.
const std::vector<uint32_t>& OriginGrid::near(uint32_t i, bool ascending) {
    found_.clear();
    if (i >= bounded_.size() || !bounded_[i]) {
        found_.resize(bounded_.size());
        std::iota(found_.begin(), found_.end(), 0u);
        return found_;
    }
    const uint64_t key = keys_[i];
    const int64_t x = int64_t(key >> 42) - kReach, y = int64_t((key >> 21) & ((1u << 21) - 1)) - kReach,
                  z = int64_t(key & ((1u << 21) - 1)) - kReach;
    for (int64_t dx = -1; dx <= 1; dx++) {
        for (int64_t dy = -1; dy <= 1; dy++) {
            for (int64_t dz = -1; dz <= 1; dz++) {
                const uint64_t k = pack(x + dx, y + dy, z + dz);
                // World 0 is the lowest possible partner of `k`, so the search lands on the cube's
                // first entry.
                auto at = std::lower_bound(byCube_.begin(), byCube_.end(), std::make_pair(k, 0u));
                for (; at != byCube_.end() && at->first == k; ++at) {
                    found_.push_back(at->second);
                }
            }
        }
    }
    found_.insert(found_.end(), unbounded_.begin(), unbounded_.end());
    if (ascending) {
        std::sort(found_.begin(), found_.end());
    }
    return found_;
}

} // namespace RO64
