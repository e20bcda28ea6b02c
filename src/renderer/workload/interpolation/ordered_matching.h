// The ordered stages of world-matrix matching: which matrices of equal-signature draws continue which, by
// the order the draws appear, when that order holds, when draws come and go, and when it changed.
//
// - In order (`pair_ranges_by_signature`): a signature with as many draws in both frames pairs the i-th
//   draw's matrices with the i-th previous draw's.
// - Alignment: a signature with more or fewer draws than before aligns the two lists as a sequence
//   alignment would, matching only ordered draws of as many matrices whose first matrices' translations
//   lie within 96 units; an alignment with more matches always wins, then the smaller total distance. Lists
//   of more than 262144 cells are left alone.
// - Reordering: among 2 to 256 draws of a signature in both frames, a draw whose in-order partner lies more
//   than 16 units away (between the centroids of their first matrices' vertices) while another previous
//   draw of its kind lies within a quarter of that is a suspect; two suspects or more are re-assigned among
//   themselves by ascending centroid distance, each previous draw once.
//
// The switches (VELTO_TEST_P09_ORDERED_MATCH, _ALIGN_MATCH, _REORDER_MATCH) turn stages off;
// VELTO_DIAG_P09_REORDER prints a line per re-assigned draw. The pairs only raise the priority of the
// scored candidates (group_matching.h): they never pair matrices by themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/display_list/draw_data.h"
#include "renderer/workload/interpolation/draw_signatures.h"

namespace RO64 {

// The world-space centroids of matrices' vertices, each computed once per run.
class CentroidCache {
public:
    void clear();
    bool find(uint32_t index, Float4& point) const;
    void store(uint32_t index, const Float4& point);

private:
    std::vector<Float4> points_;
    std::vector<uint32_t> stamps_; // the run a point was stored in
    uint32_t run_ = 1;
};

// The centroid of world matrix `a`'s first 64 vertices (from its first vertex to the next matrix's, the
// last matrix's to the vertex count) through the matrix: its translation when the range is empty, runs
// backwards or past the positions. A matrix past the frame's list gives the origin.
Float4 world_matrix_centroid(const DrawData& dd, uint32_t a, CentroidCache& cache);

// Fills `pairs` (ascending (current, previous), each once) with the matrices of the ordered stages, from
// the two frames' ranges in map order (signature ascending).
void pair_ordered_ranges(const std::vector<GroupRange>& current, const std::vector<GroupRange>& previous,
                         const DrawData& currentFrame, const DrawData& previousFrame, IndexPairSet& pairs);

// The stages on their own, for one signature's ranges C (current) and P (previous), each adding to or
// removing from the sorted `pairs`.
void align_ranges(const GroupRange* c, size_t n, const GroupRange* p, size_t m, const DrawData& currentFrame,
                  const DrawData& previousFrame, IndexPairSet& pairs);
void reorder_ranges(const GroupRange* c, const GroupRange* p, size_t n, const DrawData& currentFrame,
                    const DrawData& previousFrame, CentroidCache& currentCache, CentroidCache& previousCache,
                    IndexPairSet& pairs);

} // namespace RO64
