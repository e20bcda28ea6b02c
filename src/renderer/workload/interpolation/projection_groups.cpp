/*
 * Sorts one frame's projections of a type into groups that share a camera, then matches the groups
 * of two frames by how little their matrices differ. Grouping goes first: the pairing step looks
 * only at the first projection of each group, and takes both frames' groups as already built from
 * the same frames it is given. Work lists are kept per thread or per object and emptied at the
 * start of each use.
 */
#include "renderer/workload/interpolation/projection_groups.h"

#include <algorithm>

#include "renderer/display_list/matrix_math.h"

namespace RO64 {

// The index must lie within all three matrix lists, since callers use it on any of them without a
// further check.
uint32_t FrameProjections::transform(const ProjectionRef& r) const {
    const uint32_t t = projection(r).transformIndex;
    const DrawData& dd = *drawData;
    return t < dd.viewMatrices.size() && t < dd.projectionMatrices.size() &&
                   t < dd.viewProjectionMatrices.size()
               ? t
               : 0;
}

bool projection_joins_group(const FrameProjections& frame, const ProjectionRef& f, const ProjectionRef& r) {
    if (f.pair != r.pair) {
        const FramebufferPair& p = (*frame.pairs)[f.pair];
        const FramebufferPair& q = (*frame.pairs)[r.pair];
        const bool pDepth = p.depthRead || p.depthWrite, qDepth = q.depthRead || q.depthWrite;
        // Differing depth images part two projections only when both pairs use depth; a pair
        // without depth can still join by its colour image.
        if (pDepth && qDepth && p.depthImageAddress != q.depthImageAddress) {
            return false;
        }
        if (!(p.colorImage == q.colorImage)) {
            return false;
        }
    }
    const DrawData& dd = *frame.drawData;
    const uint32_t tf = frame.transform(f), tr = frame.transform(r);
    return matrixDifference(dd.viewMatrices[tf], dd.viewMatrices[tr]) <= 1e-6f &&
           matrixDifference(dd.projectionMatrices[tf], dd.projectionMatrices[tr]) <= 1e-6f;
}

void ProjectionGroups::clear() {
    refs_.clear();
    starts_.clear();
    counts_.clear();
}

void ProjectionGroups::build(const FrameProjections& frame, ProjectionType type) {
    clear();
    scratch_.clear();
    groupOf_.clear();
    const DrawData& dd = *frame.drawData;
    // `transform` falls back to index 0, so entry 0 must exist in each list before any comparison.
    if (dd.viewMatrices.empty() || dd.projectionMatrices.empty() || dd.viewProjectionMatrices.empty()) {
        return; // a frame without even the default camera has no camera to group by
    }
    thread_local std::vector<ProjectionRef> firsts;
    firsts.clear();
    const std::vector<FramebufferPair>& pairs = *frame.pairs;
    for (uint32_t i = 0; i < pairs.size(); i++) {
        for (uint32_t k = 0; k < pairs[i].projections.size(); k++) {
            if (pairs[i].projections[k].type != type) {
                continue;
            }
            const ProjectionRef r{i, k};
            uint32_t g = 0;
            // Compares with a group's first projection only, so small differences can't add up
            // along a chain. With differences of 0, 0.8e-6 and 1.6e-6 from the first, the second
            // joins, while the third starts a new group though it is close to the second.
            while (g < firsts.size() && !projection_joins_group(frame, firsts[g], r)) {
                g++;
            }
            if (g == firsts.size()) {
                firsts.push_back(r);
                counts_.push_back(0);
            }
            counts_[g]++;
            scratch_.push_back(r);
            groupOf_.push_back(g);
        }
    }
    // Each group's projections together, in frame order.
    starts_.resize(firsts.size());
    // Running sums turn counts into offsets: counts 2, 1, 3 give starts 0, 2, 3.
    uint32_t at = 0;
    for (size_t g = 0; g < firsts.size(); g++) {
        starts_[g] = at;
        at += counts_[g];
    }
    refs_.resize(scratch_.size());
    thread_local std::vector<uint32_t> fill;
    // The write positions advance as groups fill, so they are a copy; `starts_` must keep pointing
    // at each group's first entry.
    fill.assign(starts_.begin(), starts_.end());
    for (size_t i = 0; i < scratch_.size(); i++) {
        // Projections A, B, C in groups 0, 1, 0 end up as A, C, B. `scratch_` is read in frame
        // order, which keeps that order within each group.
        refs_[fill[groupOf_[i]]++] = scratch_[i];
    }
}

void pair_projection_groups(const FrameProjections& current, const ProjectionGroups& currentGroups,
                            const FrameProjections& previous, const ProjectionGroups& previousGroups,
                            std::vector<std::pair<uint32_t, uint32_t>>& pairs) {
    pairs.clear();
    struct Candidate {
        float score;
        uint32_t i, j;
    };
    thread_local std::vector<Candidate> candidates;
    thread_local std::vector<uint8_t> usedCurrent, usedPrevious;
    candidates.clear();
    for (uint32_t i = 0; i < currentGroups.size(); i++) {
        const uint32_t a = current.transform(currentGroups.first(i));
        for (uint32_t j = 0; j < previousGroups.size(); j++) {
            const uint32_t b = previous.transform(previousGroups.first(j));
            const float score =
                matrixDifference(current.drawData->viewMatrices[a], previous.drawData->viewMatrices[b]) +
                matrixDifference(current.drawData->projectionMatrices[a],
                                 previous.drawData->projectionMatrices[b]);
            candidates.push_back({score, i, j});
        }
    }
    // By score, ties in (i, j) order (as made): a stable order without a stable sort's buffer.
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& x, const Candidate& y) {
        // No two candidates share both i and j, so the order is total and the result the same on
        // every run.
        return x.score != y.score ? x.score < y.score : (x.i != y.i ? x.i < y.i : x.j < y.j);
    });
    usedCurrent.assign(currentGroups.size(), 0);
    usedPrevious.assign(previousGroups.size(), 0);
    for (const Candidate& k : candidates) {
        // Greedy, not the least total: with scores (0,0)=1, (1,0)=1.5, (0,1)=2 and (1,1)=9, it
        // takes (0,0), skips the next two and is left with (1,1). When one frame has more groups,
        // its surplus stays unpaired.
        if (!usedCurrent[k.i] && !usedPrevious[k.j]) {
            usedCurrent[k.i] = usedPrevious[k.j] = 1;
            pairs.emplace_back(k.i, k.j);
        }
    }
}

} // namespace RO64
