// Indices of a recorded frame that point past its own lists (a draw's tile range past the frame's tiles, a
// vertex's lookAt past the frame's lookAts) are dropped where the matching reads them:
// the element stays unpaired and the frame is drawn. Each kind is said once a process, with how many the
// process has dropped so far readable for tests.
#pragma once

#include <cstdint>

namespace RO64 {

enum class DroppedIndex : uint8_t { tileRange, lookAt, count };

void note_dropped_index(DroppedIndex kind);
uint64_t dropped_index_count(DroppedIndex kind);

} // namespace RO64
