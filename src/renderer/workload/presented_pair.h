// Which framebuffer the frames between two game frames stand for.
//
// The workload thread draws the frames between the previous game frame and a workload for one of the
// workload's colour images: the newest pair's image that the video interface showed lately. The walk goes
// from the last pair to the first and each image counts once, at its newest pair: an image whose newest
// pair cannot use the simple resolve (FramebufferPair::canUseSimpleResolve) gets no frames between, and
// no older pair of it stands in.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/render_target.h"

namespace RO64 {

// The colour target key of the image chosen among `workload`'s pairs, given the framebuffer addresses of
// the VI's last three states (0: none); none when no image qualifies.
std::optional<RenderTargetKey> presentedPairImage(const Workload& workload,
                                                  const std::array<uint32_t, 3>& shownAddresses);

} // namespace RO64
