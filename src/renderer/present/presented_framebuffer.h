// Which framebuffer a present request shows.
//
// The request names the framebuffer the video interface points at (or one the producer prefers). The walk
// goes over the framebuffers the newest rendered workload drew, from its last pair to its first, and
// stops at that framebuffer. In the SkipBuffering presentation it may stop sooner: a framebuffer the
// workload drew after it, which the video interface showed in one of its last three states with the same
// geometry, is the game's newer frame, still waiting for its turn behind the console's buffering; it is
// shown at once. Where the walk stops, that framebuffer gets the on-screen mark (the workload's frame
// sequence belongs to it) and the others it passed lose theirs; a walk that stops nowhere changes no mark.
#pragma once

#include "renderer/app/vi.h"
#include "renderer/present/shared_queue_resources.h"

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

namespace RO64 {

// `history` is null unless the SkipBuffering choice applies. Returns the framebuffer the walk stopped at,
// or `chosen` when it stopped nowhere. Run under the shared resources' `targetMutex`.
uint32_t
walkPresentedFramebuffers(std::unordered_map<uint32_t, SharedQueueResources::ShownFramebuffer>& framebuffers,
                          const std::vector<uint32_t>& addresses, uint32_t chosen, const VIHistory* history,
                          const VI& requestVI);

} // namespace RO64
