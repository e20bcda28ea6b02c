// What the music hooks report about one of the game's sequence players on every start and update.
#pragma once

#include <array>
#include <cstdint>

namespace velto_audio_mod {

inline constexpr int kPlayerCount = 6;
inline constexpr int kChannelCount = 32;

struct SequenceInfo {
    std::array<uint8_t, kChannelCount> channel_levels{}; // byte 9 of each channel record
    bool channels_valid = false;
    double header_bpm = 0.0; // the tempo the player runs at; 0 when unknown
    double tempo_bpm = 0.0;  // the tempo clips are selected by
};

} // namespace velto_audio_mod
