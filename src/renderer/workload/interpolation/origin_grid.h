// Nearby world origins. The guards ask, for each world of a frame, which others have their origin within
// some radius of its own; asking every other world costs the square of the worlds (seconds a frame at ten
// thousand). The grid files each origin in a cube as wide as the radius and answers from the 27 cubes
// around a point. An origin that is not finite, or too far out for a cube, is a candidate of every query
// (a distance that is not a number is never above the radius), and a query from such an origin lists every
// world. Asked for, candidates come in ascending order, so a loop that keeps the first best one chooses as
// before; a loop that only counts or joins them takes them unsorted.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/vector_types.h"

namespace RO64 {

class OriginGrid {
public:
    OriginGrid(const std::vector<Float3>& origins, float radius);
    // The worlds whose origin may lie within the radius of world i's (i among them), ascending when
    // `ascending`.
    const std::vector<uint32_t>& near(uint32_t i, bool ascending = true);

private:
    bool cube(const Float3& p, uint64_t& key) const;

    float radius_;
    std::vector<uint64_t> keys_;                        // per world; unused for the unbounded ones
    std::vector<uint8_t> bounded_;                      // per world
    std::vector<std::pair<uint64_t, uint32_t>> byCube_; // (cube, world), sorted
    std::vector<uint32_t> unbounded_;
    std::vector<uint32_t> found_;
};

} // namespace RO64
