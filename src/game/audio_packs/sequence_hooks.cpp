/*
 * Wraps the game's start, volume and update functions for music. A start runs the game's function
 * first and then on_sequence_start; an update runs the game's function, then on_player_update with
 * its mute decisions, then a pass that rewrites volumes whose wanted value or percent has changed.
 * Volume calls pass through scaling and filter_player_volume on their way to the game. Two
 * per-slot arrays carry state between calls: volume_states holds what was last asked for, slots
 * holds the mute, start and tempo tracking.
 */
#include "game/audio_packs/sequence_hooks.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstring>

#include "game/audio_packs/pack_runtime.h"
#include "game/audio_packs/test_render.h"
#include "game/integration/function_overrides.h"
#include "game/options/port_features.h"

namespace velto_audio_mod {

namespace {

// What the callbacks remember of a slot between updates. start_pending bridges the time from a
// start until the player's state word turns non-zero; muted is the last decision, so a volume is
// written only when it flips; the other three drive the tempo hold in read_sequence_info.
struct SlotState {
    bool start_pending = false;
    bool muted = false;
    int32_t last_sequence = -1;
    double last_header_tempo = 0.0;
    int32_t hold_counter = 0;
};

struct Callbacks {
    VolumeFilter filter = nullptr;
    AfterUpdate after_update = nullptr;
    SequenceStart sequence_start = nullptr;
};

std::atomic<int32_t> music_percent{100};
// The unscaled volume and the percent last applied to each slot. Keeping the unscaled value lets
// hook_update_music compare it with the volume the game wants.
std::array<PlayerVolumeState, kPlayerCount> volume_states{};
std::array<SlotState, kPlayerCount> slots{};
Callbacks callbacks;
TranslatedFunctionSource translated_source = velto::translated_function_at;

uint32_t slot_player(int slot) {
    return kPlayerBase + kSlotStride * static_cast<uint32_t>(slot);
}
int16_t slot_volume(const uint8_t* rdram, int slot) {
    return static_cast<int16_t>(
        recomp::load_u16(rdram, guest_register(kSlotVolumeBase + kSlotStride * slot)));
}
int16_t slot_sequence(const uint8_t* rdram, int slot) {
    return static_cast<int16_t>(
        recomp::load_u16(rdram, guest_register(kSlotSequenceBase + kSlotStride * slot)));
}
uint32_t slot_channel_word(const uint8_t* rdram, int slot) {
    return recomp::load_u32(rdram, guest_register(kChannelWordBase + 4 * static_cast<uint32_t>(slot)));
}
uint32_t slot_tempo_word(const uint8_t* rdram, int slot) {
    return recomp::load_u32(rdram, guest_register(kTempoWordBase + 4 * static_cast<uint32_t>(slot)));
}
int16_t slot_activity(const uint8_t* rdram, int slot) {
    return static_cast<int16_t>(
        recomp::load_u16(rdram, guest_register(kActivityBase + kActivityStride * slot)));
}

// A guest pointer is followed only when the whole range read lies in main RAM or, with expanded
// memory in force, in the expanded range.
bool is_readable(uint32_t pointer, uint32_t main_last, uint32_t expanded_last) {
    if (pointer >= 0x80000000u && pointer <= main_last) {
        return true;
    }
    return velto_memory::expanded_memory_state.load() == 1 && pointer >= 0x8080C000u &&
           pointer <= expanded_last;
}

void call_function(uint32_t address, uint8_t* rdram, GuestCpuContext* ctx) {
    if (GuestFunction* function = translated_source(address)) {
        function(rdram, ctx);
    }
}

// Writes a slot's player volume through the game's own function, past the volume hook.
void write_player_volume(uint8_t* rdram, const GuestCpuContext* ctx, int slot, int16_t volume) {
    // The copy keeps the game's registers untouched by this extra call. Going to the translated
    // function directly also keeps a volume that is already scaled from being scaled a second
    // time.
    GuestCpuContext copy = *ctx;
    copy.gpr[4] = guest_register(slot_player(slot));
    copy.gpr[5] = static_cast<uint64_t>(static_cast<int64_t>(volume));
    call_function(kSetPlayerVolumeAddress, rdram, &copy);
}

// Whether the slot's own music must be silent now, by the render and the packs.
bool decide_mute(int slot, int32_t sequence, uint32_t channel_word) {
    // Outside a render, and in one that captures mods, both sources can mute. In a render of the
    // game's own music the packs are left out, or an active replacement would silence the sequence
    // being recorded.
    if (!is_test_render_active() || is_test_render_mod()) {
        return test_render_mutes_player(slot) || is_replacement_active(slot, sequence, channel_word);
    }
    return test_render_mutes_player(slot);
}

} // namespace

void set_music_volume(double percent) {
    // NaN is caught first because it fails the comparisons below and would otherwise reach the
    // integer cast. Fractions are cut off there: 99.9 becomes 99.
    if (std::isnan(percent) || percent < 0) {
        music_percent.store(0);
    } else if (percent >= 100) {
        music_percent.store(100);
    } else {
        music_percent.store(static_cast<int32_t>(percent));
    }
}

int32_t get_music_volume() {
    return music_percent.load();
}

int16_t scale_music_volume(int16_t volume, int32_t percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == 0 || volume == 0) {
        return 0;
    }
    if (percent == 100) {
        return volume;
    }
    // The product is formed in 32 bits, since 32767 * 99 does not fit in 16; the division
    // truncates towards zero, so 127 at 50 percent gives 63.
    return static_cast<int16_t>(static_cast<int32_t>(volume) * percent / 100);
}

// Only the exact start of a player matches: 0x8007A3F4, one stride of 0x274 past the base, is slot
// 1, while an address between two players gives -1.
int player_index_from_address(uint32_t address) {
    for (int slot = 0; slot < kPlayerCount; slot++) {
        if (address == slot_player(slot)) {
            return slot;
        }
    }
    return -1;
}

PlayerVolumeState player_volume_state(int slot) {
    return volume_states[slot];
}

void set_sequence_callbacks(VolumeFilter filter, AfterUpdate after_update, SequenceStart sequence_start) {
    callbacks = Callbacks{filter, after_update, sequence_start};
}

void install_sequence_hooks() {
    set_sequence_callbacks(filter_player_volume, on_player_update, on_sequence_start);
}

void register_game_hooks() {
    velto::set_game_hook("velto_audio_mod::sequence_start_hook", hook_start_sequence);
    velto::set_game_hook("velto_audio_mod::player_volume_hook", hook_set_player_volume);
    velto::set_game_hook("velto_audio_mod::player_update_hook", hook_update_music);
}

void set_translated_function_source(TranslatedFunctionSource source) {
    translated_source = source != nullptr ? source : velto::translated_function_at;
}

void call_translated(uint32_t address, uint8_t* rdram, const GuestCpuContext* ctx, uint32_t a0, uint32_t a1,
                     uint32_t a2) {
    GuestCpuContext copy = *ctx;
    copy.gpr[4] = guest_register(a0);
    copy.gpr[5] = guest_register(a1);
    copy.gpr[6] = guest_register(a2);
    call_function(address, rdram, &copy);
}

void hook_set_player_volume(uint8_t* rdram, GuestCpuContext* ctx) {
    const int slot = player_index_from_address(static_cast<uint32_t>(ctx->gpr[4]));
    if (slot >= 0) {
        const int16_t volume = static_cast<int16_t>(ctx->gpr[5]);
        const int32_t percent = music_percent.load();
        volume_states[slot] = PlayerVolumeState{1, volume, percent};
        int32_t scaled = scale_music_volume(volume, percent);
        if (callbacks.filter != nullptr) {
            scaled = callbacks.filter(rdram, slot, volume, static_cast<int16_t>(scaled));
        }
        ctx->gpr[5] = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int16_t>(scaled)));
    }
    call_function(kSetPlayerVolumeAddress, rdram, ctx);
}

void hook_update_music(uint8_t* rdram, GuestCpuContext* ctx) {
    call_function(kUpdateMusicAddress, rdram, ctx);
    if (callbacks.after_update != nullptr) {
        callbacks.after_update(rdram, ctx);
    }
    for (int slot = 0; slot < kPlayerCount; slot++) {
        PlayerVolumeState& state = volume_states[slot];
        // A slot without refresh forgets its state, so when it comes back only a percent other
        // than 100 triggers a write here.
        if (slot_activity(rdram, slot) < 0) {
            state = PlayerVolumeState{};
            continue;
        }
        const int16_t volume = slot_volume(rdram, slot);
        const int32_t percent = music_percent.load();
        // Without a recorded volume and at 100 percent, the game's own volume already stands. With
        // volume 80 recorded at 100 percent, a new percent of 50 counts as a change and 40 goes to
        // the filter.
        const bool changed =
            state.active ? (volume != state.volume || percent != state.percent) : percent != 100;
        if (!changed) {
            continue;
        }
        state = PlayerVolumeState{1, volume, percent};
        int32_t scaled = scale_music_volume(volume, percent);
        if (callbacks.filter != nullptr) {
            scaled = callbacks.filter(rdram, slot, volume, static_cast<int16_t>(scaled));
        }
        write_player_volume(rdram, ctx, slot, static_cast<int16_t>(scaled));
    }
}

void hook_start_sequence(uint8_t* rdram, GuestCpuContext* ctx) {
    // Both arguments are read before the call, which may overwrite the registers. The mask admits
    // slots up to 255, so the callback is reached only after the range check.
    const int slot = static_cast<int>(ctx->gpr[4] & 0xFF);
    const int32_t sequence = static_cast<int32_t>(ctx->gpr[5]);
    call_function(kStartSequenceAddress, rdram, ctx);
    if (callbacks.sequence_start != nullptr && slot < kPlayerCount) {
        callbacks.sequence_start(rdram, slot, sequence);
    }
}

void on_sequence_start(uint8_t* rdram, int slot, int32_t sequence) {
    // A negative sequence is a stop, reported as -1 without a restart. For a start, the reported
    // sequence is read from the slot's memory after the game's function has run, not taken from
    // the argument.
    slots[slot].start_pending = sequence >= 0;
    SequenceInfo info;
    read_sequence_info(info, rdram, slot);
    update_player_state(slot, sequence < 0 ? -1 : slot_sequence(rdram, slot), slot_volume(rdram, slot),
                        slot_channel_word(rdram, slot), sequence >= 0, info);
}

void on_player_update(uint8_t* rdram, GuestCpuContext* ctx) {
    for (int slot = 0; slot < kPlayerCount; slot++) {
        SlotState& s = slots[slot];
        int32_t sequence = slot_sequence(rdram, slot);
        // Just after a start a zero state word is expected, so the sequence stays reported until
        // the word has been seen non-zero; from then on zero means the player has ended and -1 is
        // reported.
        if (recomp::load_u32(rdram, guest_register(slot_player(slot) + kPlayerStateOffset)) != 0) {
            s.start_pending = false;
        } else if (!s.start_pending) {
            sequence = -1;
        }
        const uint32_t channel_word = slot_channel_word(rdram, slot);
        SequenceInfo info;
        read_sequence_info(info, rdram, slot);
        update_player_state(slot, sequence, slot_volume(rdram, slot), channel_word, false, info);
        const bool mute = decide_mute(slot, sequence, channel_word);
        // Only a flip is written. On unmuting, the wanted volume is scaled here because
        // write_player_volume bypasses the hook.
        if (mute != s.muted) {
            s.muted = mute;
            write_player_volume(rdram, ctx, slot,
                                mute ? int16_t{0}
                                     : scale_music_volume(slot_volume(rdram, slot), music_percent.load()));
        }
    }
    step_test_render(rdram, ctx);
}

int32_t filter_player_volume(uint8_t* rdram, int slot, int16_t, int16_t scaled_volume) {
    const int32_t sequence = slot_sequence(rdram, slot);
    const uint32_t channel_word = slot_channel_word(rdram, slot);
    // The decision is stored so that the next on_player_update does not write the same mute again.
    slots[slot].muted = decide_mute(slot, sequence, channel_word);
    return slots[slot].muted ? 0 : scaled_volume;
}

void read_sequence_info(SequenceInfo& info, uint8_t* rdram, int slot) {
    info = SequenceInfo{};
    const uint32_t player = slot_player(slot);
    const uint32_t channels = recomp::load_u32(rdram, guest_register(player + kPlayerChannelsOffset));
    // The limit leaves room for all 32 records of 56 bytes: 0x807FF8FF + 0x700 is 0x807FFFFF. On a
    // bad pointer the info stays empty and the tempo tracking below is not advanced.
    if (!is_readable(channels, 0x807FF8FFu, 0x80FFF8FFu)) {
        return;
    }
    for (uint32_t c = 0; c < kChannelCount; c++) {
        info.channel_levels[c] =
            recomp::load_u8(rdram, guest_register(channels + 9 + kChannelRecordSize * c));
    }
    info.channels_valid = true;

    const uint32_t sequence = recomp::load_u32(rdram, guest_register(player + kPlayerSequenceOffset));
    if (is_readable(sequence, 0x807FFFF4u, 0x80FFFFF4u)) {
        const uint32_t bits = recomp::load_u32(rdram, guest_register(sequence + 8));
        float quarter_per_tick = 0.0f;
        std::memcpy(&quarter_per_tick, &bits, sizeof quarter_per_tick);
        if (quarter_per_tick > 0.0f) {
            const int32_t tick =
                static_cast<int32_t>(recomp::load_u32(rdram, guest_register(player + kPlayerTickOffset)));
            // Microseconds per quarter note: a tick of 62500 at 0.125 quarters per tick gives
            // 500000, hence 120 BPM.
            const double per_quarter = static_cast<double>(tick) / quarter_per_tick;
            if (per_quarter > 0.0) {
                info.header_bpm = 60000000.0 / per_quarter;
            }
        }
    }

    SlotState& s = slots[slot];
    const int32_t current = slot_sequence(rdram, slot);
    bool hold = false;
    // A new sequence uses its header tempo at once. A tempo change within the same sequence starts
    // a hold of 20 reads, this one and the next 19, in which a tempo word in range decides
    // instead; another change starts the hold afresh.
    if (current != s.last_sequence) {
        s.last_sequence = current;
        s.hold_counter = 1000;
    } else if (std::fabs(info.header_bpm - s.last_header_tempo) > 0.01) {
        s.hold_counter = 0;
        hold = true;
    } else if (s.hold_counter <= 999) {
        hold = s.hold_counter < 19;
        s.hold_counter++;
    }
    s.last_header_tempo = info.header_bpm;
    const uint32_t tempo_word = slot_tempo_word(rdram, slot);
    info.tempo_bpm =
        hold && tempo_word >= 1 && tempo_word <= 59999999u ? 60000000.0 / tempo_word : info.header_bpm;
}

void reset_sequence_hooks_for_testing() {
    music_percent.store(100);
    volume_states = {};
    slots = {};
}

} // namespace velto_audio_mod
