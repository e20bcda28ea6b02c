// Projection groups: the cameras of one frame, so that two frames' cameras pair as wholes even when a game
// draws one camera's geometry under several projections, or adds and drops projections between frames.
//
// The perspective projections of a frame (and, apart, its other triangle projections) fall into groups: a
// projection joins the first group whose first projection has the same view and projection matrices
// (element-wise within 1e-6 in sum) and, when the two lie in different framebuffer pairs, the same colour
// image (address, format, pixel size, width) and, when both use depth, the same depth image. Rectangles and
// raw triangles join no group. The groups of two frames pair by the difference of their first views plus
// that of their first projections, the closest first, each group once; there is no threshold.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/display_list/workload.h"

namespace RO64 {

// One projection of a frame: its framebuffer pair and its index there.
struct ProjectionRef {
    uint32_t pair = 0;
    uint32_t projection = 0;
    bool operator==(const ProjectionRef&) const = default;
};

// What the grouping reads of a frame.
struct FrameProjections {
    const DrawData* drawData = nullptr;
    const std::vector<FramebufferPair>* pairs = nullptr;

    const Projection& projection(const ProjectionRef& r) const {
        return (*pairs)[r.pair].projections[r.projection];
    }
    // The projection's view-projection index, or 0 (the default) when it lies past the frame's lists
    // (grouping needs the default: a frame without it has no groups).
    uint32_t transform(const ProjectionRef& r) const;
};

// The groups of one kind of a frame, their projections in frame order. Reused from frame to frame, it
// allocates nothing once warm.
class ProjectionGroups {
public:
    void clear();
    size_t size() const { return starts_.size(); }
    const ProjectionRef* begin(size_t group) const { return refs_.data() + starts_[group]; }
    size_t count(size_t group) const { return counts_[group]; }
    const ProjectionRef& first(size_t group) const { return refs_[starts_[group]]; }

    // Groups the frame's projections of `type`.
    void build(const FrameProjections& frame, ProjectionType type);

private:
    std::vector<ProjectionRef> refs_; // by group
    std::vector<uint32_t> starts_, counts_;
    std::vector<ProjectionRef> scratch_;
    std::vector<uint32_t> groupOf_;
};

bool projection_joins_group(const FrameProjections& frame, const ProjectionRef& first,
                            const ProjectionRef& r);

// The order in which the groups of two frames pair: (current group, previous group), closest first.
void pair_projection_groups(const FrameProjections& current, const ProjectionGroups& currentGroups,
                            const FrameProjections& previous, const ProjectionGroups& previousGroups,
                            std::vector<std::pair<uint32_t, uint32_t>>& pairs);

} // namespace RO64
