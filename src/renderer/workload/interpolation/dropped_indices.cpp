/*
 * Counts dropped indices per kind in process-wide atomics and prints one line to standard error
 * for the first of each kind.
 */
#include "renderer/workload/interpolation/dropped_indices.h"

#include <atomic>
#include <cstdio>

namespace RO64 {

namespace {

constexpr const char* kWhat[] = {"a draw's tile range past the frame's tiles",
                                 "a vertex's lookAt past the frame's lookAts"};
static_assert(sizeof(kWhat) / sizeof(kWhat[0]) == size_t(DroppedIndex::count));

std::atomic<uint64_t> counts[size_t(DroppedIndex::count)];

} // namespace

void note_dropped_index(DroppedIndex kind) {
    // `fetch_add` returns the count before the increment, so of several threads just the one that
    // gets 0 prints.
    if (counts[size_t(kind)].fetch_add(1) == 0) {
        std::fprintf(stderr, "[velto-interp] dropped an out-of-range index: %s (left unpaired; said once)\n",
                     kWhat[size_t(kind)]);
    }
}

uint64_t dropped_index_count(DroppedIndex kind) {
    return counts[size_t(kind)].load();
}

} // namespace RO64
