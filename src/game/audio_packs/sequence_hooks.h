// Host code around three of the game's music functions: every volume the game gives a sequence player
// is scaled by the music-volume percent; every sequence start and music-slot update is reported to the
// audio-pack runtime; a slot whose music a replacement clip stands in for is muted until it ends.
//
// The hooks are plain guest functions entered into the function map at the game's addresses; each
// calls the translated function it wraps directly. They know nothing of packs: they call the three
// callbacks of a small table that `install_sequence_hooks` fills.
//
// Runs on the game's threads, one at a time (so the per-slot state takes no lock); the percent is a
// plain atomic written by the settings side.
#pragma once

#include <cstdint>

#include "game/audio_packs/sequence_info.h"
#include "runtime/guest_context.h"

namespace velto_audio_mod {

// Guest addresses of the game's music state and functions.
inline constexpr uint32_t kSlotStride = 0x274;
inline constexpr uint32_t kSlotVolumeBase = 0x80079FA0;   // s16 volume the game wants
inline constexpr uint32_t kPlayerBase = 0x8007A180;       // the slot's sequence player
inline constexpr uint32_t kSlotSequenceBase = 0x8007A20C; // s16 sequence the slot plays
inline constexpr uint32_t kTempoWordBase = 0x8007AEA0;    // u32 microseconds per quarter note, 4 a slot
inline constexpr uint32_t kChannelWordBase = 0x8007AED0;  // u32 channel word, 4 a slot
inline constexpr uint32_t kActivityBase = 0x801357F8;     // s16, 0x50 a slot; negative = no refresh
inline constexpr uint32_t kActivityStride = 0x50;
inline constexpr uint32_t kPlayerSequenceOffset = 0x18;
inline constexpr uint32_t kPlayerTickOffset = 0x24;
inline constexpr uint32_t kPlayerStateOffset = 0x2C;
inline constexpr uint32_t kPlayerChannelsOffset = 0x60;
inline constexpr uint32_t kChannelRecordSize = 56;

inline constexpr uint32_t kStartSequenceAddress = 0x80016ED0;
inline constexpr uint32_t kSetPlayerVolumeAddress = 0x80025ED0;
inline constexpr uint32_t kUpdateMusicAddress = 0x800FB968;
inline constexpr uint32_t kSetSlotVolumeAddress = 0x80017404;
inline constexpr uint32_t kSetChannelWordAddress = 0x800178C4;
inline constexpr uint32_t kSetTempoAddress = 0x80017D74;

struct PlayerVolumeState {
    uint8_t active = 0;
    int16_t volume = 0;
    int32_t percent = 100;
};

void set_music_volume(double percent);
int32_t get_music_volume();
int16_t scale_music_volume(int16_t volume, int32_t percent);
int player_index_from_address(uint32_t address);
PlayerVolumeState player_volume_state(int slot);

using VolumeFilter = int32_t (*)(uint8_t* rdram, int slot, int16_t game_volume, int16_t scaled_volume);
using AfterUpdate = void (*)(uint8_t* rdram, GuestCpuContext* ctx);
using SequenceStart = void (*)(uint8_t* rdram, int slot, int32_t sequence);
void set_sequence_callbacks(VolumeFilter filter, AfterUpdate after_update, SequenceStart sequence_start);
void install_sequence_hooks();

// The hooks, registered with the game layer under the names the override plan gives them.
void hook_start_sequence(uint8_t* rdram, GuestCpuContext* ctx);
void hook_set_player_volume(uint8_t* rdram, GuestCpuContext* ctx);
void hook_update_music(uint8_t* rdram, GuestCpuContext* ctx);
void register_game_hooks();

// The audio-pack callbacks.
int32_t filter_player_volume(uint8_t* rdram, int slot, int16_t game_volume, int16_t scaled_volume);
void on_player_update(uint8_t* rdram, GuestCpuContext* ctx);
void on_sequence_start(uint8_t* rdram, int slot, int32_t sequence);

void read_sequence_info(SequenceInfo& info, uint8_t* rdram, int slot);

// Where the hooks find the game's own translated functions (the section table; tests put their own).
using TranslatedFunctionSource = GuestFunction* (*)(uint32_t guest_address);
void set_translated_function_source(TranslatedFunctionSource source);
// Calls the translated function at `address` with a copy of `ctx` whose a0..a2 hold the arguments.
void call_translated(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0, uint32_t a1,
                     uint32_t a2 = 0);

// Sign-extends a guest address or a 32-bit value the way registers hold it.
inline uint64_t guest_register(uint32_t value) {
    return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(value)));
}

// Tests: every per-slot state back to its start.
void reset_sequence_hooks_for_testing();

} // namespace velto_audio_mod
