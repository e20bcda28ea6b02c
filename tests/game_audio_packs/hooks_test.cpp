// The music hooks over a console memory of their own and stand-ins for the game's translated functions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "game/audio_packs/pack_runtime.h"
#include "game/audio_packs/sequence_hooks.h"
#include "game_audio_packs/fixtures.h"

namespace {

using namespace velto_audio_mod;

struct Call {
    uint32_t address;
    uint32_t a0;
    int32_t a1;
};
std::vector<Call> calls;

// Each address instantiates its own function, so a record knows which game function was called.
// Registers 4 and 5 are the first two arguments in the MIPS calling convention.
template <uint32_t Address> void record(uint8_t*, GuestCpuContext* ctx) {
    calls.push_back({Address, static_cast<uint32_t>(ctx->gpr[4]), static_cast<int32_t>(ctx->gpr[5])});
}

GuestFunction* game_function(uint32_t address) {
    switch (address) {
    case kSetPlayerVolumeAddress:
        return record<kSetPlayerVolumeAddress>;
    case kUpdateMusicAddress:
        return record<kUpdateMusicAddress>;
    case kStartSequenceAddress:
        return record<kStartSequenceAddress>;
    default:
        return nullptr;
    }
}

int filter_calls = 0;
// Counts the call and passes it on to the real filter, so tests see both that the filter was asked
// and what it decided.
int32_t counting_filter(uint8_t* rdram, int slot, int16_t game, int16_t scaled) {
    filter_calls++;
    return filter_player_volume(rdram, slot, game, scaled);
}

class MusicHooks : public testing::Test {
protected:
    void SetUp() override {
        memory.assign(8 << 20, 0);
        calls.clear();
        filter_calls = 0;
        reset_sequence_hooks_for_testing();
        reset_pack_runtime_for_testing(384ull << 20);
        set_translated_function_source(game_function);
        set_sequence_callbacks(counting_filter, on_player_update, on_sequence_start);
        ctx = GuestCpuContext{};
        // Zeroed memory would read as sequence 0 in each slot, so the slots are explicitly set to
        // no sequence.
        for (int slot = 0; slot < kPlayerCount; slot++) {
            set_slot(slot, -1, 0, 0);
        }
    }
    void TearDown() override {
        set_translated_function_source(nullptr);
        install_sequence_hooks();
        reset_pack_runtime_for_testing(384ull << 20);
    }

    uint8_t* rdram() { return memory.data(); }
    void u16(uint32_t address, int16_t value) {
        recomp::store_u16(rdram(), guest_register(address), static_cast<uint16_t>(value));
    }
    void u32(uint32_t address, uint32_t value) { recomp::store_u32(rdram(), guest_register(address), value); }
    uint32_t player(int slot) const { return kPlayerBase + kSlotStride * static_cast<uint32_t>(slot); }
    // Sequence and volume have base addresses of their own, while the play state lies inside the
    // player record. All three advance by the same stride for each slot.
    void set_slot(int slot, int16_t sequence, int16_t volume, uint32_t play_state) {
        u16(kSlotSequenceBase + kSlotStride * slot, sequence);
        u16(kSlotVolumeBase + kSlotStride * slot, volume);
        u32(player(slot) + kPlayerStateOffset, play_state);
    }
    void set_volume_call(uint32_t address, int16_t volume) {
        ctx.gpr[4] = guest_register(address);
        // Widened through a signed type, so a negative volume fills the upper half of the register
        // with its sign.
        ctx.gpr[5] = static_cast<uint64_t>(static_cast<int64_t>(volume));
    }
    // Picks out the volume calls, since the hooks under test also run the recorded update and
    // start functions.
    std::vector<Call> volume_writes() const {
        std::vector<Call> writes;
        for (const Call& c : calls) {
            if (c.address == kSetPlayerVolumeAddress) {
                writes.push_back(c);
            }
        }
        return writes;
    }

    std::vector<uint8_t> memory;
    GuestCpuContext ctx{};
};

// A percentage is clamped to 0..100 and loses its fraction, and NaN becomes 0. Scaling rounds
// towards zero: 32767 at 50 percent is 16383.5 and gives 16383, and -32768 at 99 percent is
// -32440.32 and gives -32440.
TEST(MusicVolume, PercentAndScaling) {
    const struct {
        double set;
        int32_t stored;
    } percents[] = {{150, 100}, {100, 100}, {-3, 0}, {49.9, 49}, {std::nan(""), 0}, {0.5, 0}};
    for (const auto& c : percents) {
        set_music_volume(c.set);
        EXPECT_EQ(get_music_volume(), c.stored) << c.set;
    }
    const struct {
        int16_t volume;
        int32_t percent;
        int16_t scaled;
    } scales[] = {{0x7FFF, 50, 16383}, {-1000, 50, -500}, {1234, 0, 0}, {1234, 100, 1234},
                  {1234, 150, 1234},   {1234, -5, 0},     {0, 50, 0},   {-32768, 99, -32440}};
    for (const auto& c : scales) {
        EXPECT_EQ(scale_music_volume(c.volume, c.percent), c.scaled) << c.volume << " at " << c.percent;
    }
    // The percentage is global, so it goes back to full volume for later tests.
    set_music_volume(100);
    // The six players are 0x274 bytes apart.
    const uint32_t players[] = {0x8007A180, 0x8007A3F4, 0x8007A668, 0x8007A8DC, 0x8007AB50, 0x8007ADC4};
    for (int i = 0; i < 6; i++) {
        EXPECT_EQ(player_index_from_address(players[i]), i);
    }
    // One byte past a player's start is no player, and neither is 0x8007B038, one stride after the
    // last one.
    EXPECT_EQ(player_index_from_address(0x8007A181), -1);
    EXPECT_EQ(player_index_from_address(0x8007B038), -1);
}

TEST_F(MusicHooks, VolumeCallsAreScaledForPlayersOnly) {
    set_music_volume(50);
    set_volume_call(player(2), 1000);
    hook_set_player_volume(rdram(), &ctx);
    set_volume_call(0x80001000, 1000);
    hook_set_player_volume(rdram(), &ctx);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].a1, 500);
    EXPECT_EQ(calls[1].a1, 1000) << "an unknown address reaches the game untouched";
    // The filter was not consulted for the address that is no player.
    EXPECT_EQ(filter_calls, 1);
    EXPECT_EQ(player_volume_state(2).active, 1);
    // The state keeps the game's unscaled volume beside the percentage, so a later change of
    // percentage can start from 1000 and not from the scaled 500.
    EXPECT_EQ(player_volume_state(2).volume, 1000);
    EXPECT_EQ(player_volume_state(2).percent, 50);
}

TEST_F(MusicHooks, UpdatesResendChangedVolumesOnce) {
    for (int slot = 0; slot < kPlayerCount; slot++) {
        set_slot(slot, 3, 2000, 0);
    }
    hook_update_music(rdram(), &ctx);
    EXPECT_TRUE(volume_writes().empty()) << "at 100 percent nothing is sent";

    set_music_volume(50);
    hook_update_music(rdram(), &ctx);
    const std::vector<Call> writes = volume_writes();
    ASSERT_EQ(writes.size(), 6u);
    for (int slot = 0; slot < kPlayerCount; slot++) {
        EXPECT_EQ(writes[slot].a0, player(slot));
        EXPECT_EQ(writes[slot].a1, 1000);
    }
    // The records are cleared before each step, so the next check sees only the writes of that
    // update.
    calls.clear();
    hook_update_music(rdram(), &ctx);
    EXPECT_TRUE(volume_writes().empty()) << "no change, nothing written";

    // The game gives slot 1 a new volume: only that slot is sent again.
    u16(kSlotVolumeBase + kSlotStride, 3000);
    hook_update_music(rdram(), &ctx);
    ASSERT_EQ(volume_writes().size(), 1u);
    EXPECT_EQ(volume_writes()[0].a1, 1500);

    // A negative activity word resets the slot; at 100 percent it is then not sent again.
    calls.clear();
    set_music_volume(100);
    u16(kActivityBase + kActivityStride * 4, -1);
    hook_update_music(rdram(), &ctx);
    // The five other slots return to their full volume after the change from 50 to 100 percent.
    // Slot 4 was reset, so it has nothing to restore.
    EXPECT_EQ(volume_writes().size(), 5u);
    EXPECT_EQ(player_volume_state(4).active, 0);
    EXPECT_EQ(player_volume_state(4).percent, 100);
    calls.clear();
    u16(kActivityBase + kActivityStride * 4, 0);
    hook_update_music(rdram(), &ctx);
    EXPECT_TRUE(volume_writes().empty());
}

TEST_F(MusicHooks, AReplacementMutesItsSlotUntilItEnds) {
    auto pack = std::make_shared<Pack>();
    // The entry replaces sequence 5 with a clip of 480 stereo frames. Slot 0 plays that sequence;
    // slot 1 plays 6, which has no replacement and must stay untouched.
    pack->entries.push_back({5, 0, 0, audio_fixtures::float_clip(std::vector<float>(960, 0.5f)), 0});
    set_slot(0, 5, 2000, 1);
    set_slot(1, 6, 2000, 1);
    hook_update_music(rdram(), &ctx);
    EXPECT_TRUE(volume_writes().empty());

    // The sequence is already playing when the pack becomes active, so the mute has to come from
    // the next update and not from a sequence start.
    activate_pack("m", 0, pack);
    hook_update_music(rdram(), &ctx);
    ASSERT_EQ(volume_writes().size(), 1u);
    EXPECT_EQ(volume_writes()[0].a0, player(0));
    EXPECT_EQ(volume_writes()[0].a1, 0);
    // The game's own volume calls for the slot stay at 0 while the clip plays.
    calls.clear();
    set_volume_call(player(0), 1200);
    hook_set_player_volume(rdram(), &ctx);
    EXPECT_EQ(calls.back().a1, 0);
    calls.clear();
    hook_update_music(rdram(), &ctx); // the slot volume differs from the game's last call: sent, filtered
    for (const Call& write : volume_writes()) {
        EXPECT_EQ(write.a1, 0);
    }
    calls.clear();
    hook_update_music(rdram(), &ctx);
    EXPECT_TRUE(volume_writes().empty()) << "muted once";

    deactivate_pack("m");
    hook_update_music(rdram(), &ctx);
    ASSERT_EQ(volume_writes().size(), 1u);
    // The restored 2000 is the volume in the slot's memory, not the 1200 from the game's last
    // direct call.
    EXPECT_EQ(volume_writes()[0].a1, 2000) << "the game's volume comes back";
}

TEST_F(MusicHooks, SequenceInfoFollowsOnlyReadablePointers) {
    const uint32_t channels = 0x80300000;
    const uint32_t sequence = 0x80310000;
    u32(player(0) + kPlayerChannelsOffset, channels);
    // Channel records are 56 bytes long with the level at byte 9, so channel 3 gets 24 at offset 9
    // + 168 = 177.
    for (uint32_t c = 0; c < 32; c++) {
        recomp::store_u8(rdram(), guest_register(channels + 9 + 56 * c), static_cast<uint8_t>(c * 8));
    }
    const float quarter_per_tick = 0.5f;
    uint32_t bits;
    // Console memory is written as whole words, so the float is stored by its bit pattern.
    std::memcpy(&bits, &quarter_per_tick, 4);
    u32(player(0) + kPlayerSequenceOffset, sequence);
    u32(sequence + 8, bits);
    u32(player(0) + kPlayerTickOffset, 250000); // 500000 us per quarter: 120 bpm
    u16(kSlotSequenceBase, 9);
    u32(kTempoWordBase, 400000); // 150 bpm requested

    SequenceInfo info;
    read_sequence_info(info, rdram(), 0); // a new sequence: no hold
    EXPECT_TRUE(info.channels_valid);
    EXPECT_EQ(info.channel_levels[3], 24);
    EXPECT_DOUBLE_EQ(info.header_bpm, 120.0);
    EXPECT_DOUBLE_EQ(info.tempo_bpm, 120.0);

    // A tempo change holds the requested tempo for the call that sees it and 19 more.
    u32(player(0) + kPlayerTickOffset, 200000);
    std::vector<double> tempos;
    // Two calls more than the hold lasts, so the end of the hold is passed as well.
    for (int i = 0; i < 22; i++) {
        read_sequence_info(info, rdram(), 0);
        tempos.push_back(info.tempo_bpm);
    }
    EXPECT_DOUBLE_EQ(tempos[0], 150.0);
    EXPECT_DOUBLE_EQ(tempos[19], 150.0);
    EXPECT_DOUBLE_EQ(tempos[20], 150.0 /* header: 60e6 / 400000 */);
    // Neither value can serve as a requested tempo, so the header's tempo must be used even while
    // a hold is running.
    for (uint32_t unusable : {0u, 0xFFFFFFFFu}) {
        u32(kTempoWordBase, unusable);
        // Both values differ from the one before, so each pass sees a tempo change. The header
        // then gives 60e6 / 200000 = 300 bpm in the first pass and 60e6 / 600000 = 100 bpm in the
        // second.
        u32(player(0) + kPlayerTickOffset, unusable ? 300000 : 100000); // changes: hold
        read_sequence_info(info, rdram(), 0);
        EXPECT_DOUBLE_EQ(info.tempo_bpm, info.header_bpm) << unusable;
    }

    // Channel records past main RAM: a cleared record, and the tempo hold is left alone.
    u32(player(0) + kPlayerChannelsOffset, 0x807FF900);
    read_sequence_info(info, rdram(), 0);
    // The same info object was filled by the calls above, so old values such as level 24 would
    // remain if the failed read did not clear it.
    EXPECT_FALSE(info.channels_valid);
    EXPECT_EQ(info.header_bpm, 0.0);
    EXPECT_EQ(info.channel_levels[3], 0);
}

TEST_F(MusicHooks, StartsAndStopsAreReported) {
    set_slot(2, 7, 1500, 1);
    // The start function takes the slot in register 4 and the sequence number in register 5.
    ctx.gpr[4] = 2;
    ctx.gpr[5] = 7;
    hook_start_sequence(rdram(), &ctx);
    PlayerState state = copy_player_states()[2];
    EXPECT_EQ(state.sequence, 7);
    EXPECT_EQ(state.volume, 1500);
    EXPECT_EQ(state.generation, 1u);
    // All bits set reads as -1, a request for no sequence. It still raises the generation, so a
    // stop can be told from no change.
    ctx.gpr[5] = guest_register(0xFFFFFFFF);
    hook_start_sequence(rdram(), &ctx);
    state = copy_player_states()[2];
    EXPECT_EQ(state.sequence, -1);
    EXPECT_EQ(state.generation, 2u);
    ctx.gpr[4] = 6; // no slot: the game still runs, nothing is reported
    ctx.gpr[5] = 7;
    hook_start_sequence(rdram(), &ctx);
    // The game's own function ran for all three calls, including the one for slot 6, which is past
    // the last slot.
    EXPECT_EQ(calls.size(), 3u);

    // A stopped player with no start pending has no sequence.
    set_slot(2, 7, 1500, 0);
    // The slot's memory still names sequence 7, but its play state is 0, so the reported sequence
    // becomes -1.
    on_player_update(rdram(), &ctx);
    EXPECT_EQ(copy_player_states()[2].sequence, -1);
}

} // namespace
