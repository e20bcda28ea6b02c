// Gains of a sequence's native layers from the game's channel levels: each layer stands for a group of
// the game's channels (its mask), and the gains are the non-negative least-squares fit of the layers'
// sum to every channel's level. Lawson and Hanson's active-set method with a small ridge term; no
// allocation (at most 16 layers over 32 channels).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/audio_packs/sequence_info.h"

namespace velto_audio_mod {

inline constexpr size_t kMaxLayers = 16;
using LayerGains = std::array<float, kMaxLayers>;

// One gain in 0..1 per mask (the first min(16, masks.size()) entries are used); a level byte of 255 is
// 1.0, any other byte / 256.
LayerGains solve_layer_gains(std::span<const uint32_t> masks,
                             const std::array<uint8_t, kChannelCount>& levels);

} // namespace velto_audio_mod
