// The runtime: pack priority, the replacement selection, the players and the clip loader's cache.
#include <gtest/gtest.h>

#include <cmath>

#include "game/audio_packs/pack_runtime.h"
#include "game_audio_packs/fixtures.h"

namespace {

using namespace velto_audio_mod;

// 960 samples are 480 stereo frames. A tempo of 0 marks a clip without one, which fits whatever
// tempo the game reports.
std::shared_ptr<Clip> ready_clip(double bpm = 0.0) {
    return audio_fixtures::float_clip(std::vector<float>(2 * 480, 0.25f), bpm);
}

// A rule matches when the channel word, masked with mask, equals value; the defaults of 0
// therefore accept any word. A nonzero native makes the entry a layer for those native channels.
Entry entry(int32_t sequence, std::shared_ptr<Clip> clip, uint32_t mask = 0, uint32_t value = 0,
            uint32_t native = 0) {
    return Entry{sequence, mask, value, std::move(clip), native};
}

std::shared_ptr<Pack> pack_of(std::vector<Entry> entries) {
    auto pack = std::make_shared<Pack>();
    pack->entries = std::move(entries);
    return pack;
}

class PackRuntime : public testing::Test {
protected:
    // Active packs, player states and the cache budget outlive a single test, so they are reset on
    // both sides; 384 << 20 is the default budget of 384 MiB.
    void SetUp() override { reset_pack_runtime_for_testing(384ull << 20); }
    void TearDown() override { reset_pack_runtime_for_testing(384ull << 20); }

    // The selection holds plain pointers into the packs' entries, and the snapshot taken here is
    // released on return. Tests that compare those pointers must keep their own shared_ptr to the
    // pack.
    static ReplacementSelection select(int32_t sequence, uint32_t word, double tempo) {
        ReplacementSelection selection;
        select_replacement(selection, *active_packs_snapshot(), sequence, word, tempo);
        return selection;
    }
};

TEST_F(PackRuntime, SelectionByTempoAndChannelWord) {
    const auto slow =
        pack_of({entry(5, ready_clip(120.4)), entry(6, ready_clip(120.5)), entry(6, ready_clip(0.0)),
                 entry(8, ready_clip(), 0x0F, 0x03), entry(8, ready_clip(), 0xF0, 0x10)});
    activate_pack("m", 0, slow);
    // The tempo limit is strict: 120.5 against 120.0 is exactly 0.5 apart and fails, 120.4 against
    // 119.95 passes. Word 0x13 satisfies both rules of sequence 8 (0x13 & 0x0F is 0x03, 0x13 &
    // 0xF0 is 0x10), so the earlier entry wins; 0x10 fits just the second and 0x00 neither.
    struct Case {
        int32_t sequence;
        uint32_t word;
        double tempo;
        const Entry* expected;
    } cases[] = {
        {5, 0, 120.0, &slow->entries[0]}, // within half a beat per minute
        {6, 0, 120.0, &slow->entries[2]}, // 120.5 is not: the tempo-free rule serves
        {6, 0, 0.0, &slow->entries[1]},   // without a tempo the first rule matches
        {5, 0, 119.95, &slow->entries[0]}, {5, 0, 120.9, nullptr},  {8, 0x13, 0.0, &slow->entries[3]},
        {8, 0x10, 0.0, &slow->entries[4]}, {8, 0x00, 0.0, nullptr}, {9, 0, 0.0, nullptr},
    };
    for (const Case& c : cases) {
        const ReplacementSelection s = select(c.sequence, c.word, c.tempo);
        EXPECT_EQ(s.primary, c.expected) << c.sequence << " " << c.word << " " << c.tempo;
        EXPECT_EQ(s.count, c.expected != nullptr ? 1u : 0u);
    }
}

TEST_F(PackRuntime, PriorityFollowsModOrder) {
    const auto first = pack_of({entry(1, ready_clip())});
    const auto second = pack_of({entry(1, ready_clip())});
    const auto unknown = pack_of({entry(1, ready_clip())});
    // Lower orders come first. Cast to unsigned, -1 is the largest value, so this pack sorts last
    // although it was activated first.
    activate_pack("unknown", static_cast<uint64_t>(-1), unknown);
    activate_pack("second", 4, second);
    activate_pack("first", 2, first);
    EXPECT_EQ(select(1, 0, 0).primary, &first->entries[0]);

    // Enabling a mod again replaces its record; equal orders keep the earlier activation first.
    activate_pack("first", 4, first);
    // Both packs now have order 4, and the second was activated before the first was enabled
    // again. The count of 3 below shows that the old record was replaced and not kept beside the
    // new one.
    EXPECT_EQ(select(1, 0, 0).primary, &second->entries[0]);
    EXPECT_EQ(active_packs_snapshot()->size(), 3u);

    reorder_active_packs([](const std::string& id) { return id == "unknown" ? uint64_t{0} : uint64_t{9}; });
    EXPECT_EQ(select(1, 0, 0).primary, &unknown->entries[0]);
    EXPECT_THROW(reorder_active_packs({}), std::bad_function_call);

    // A pack whose clip is not ready is passed over for the next.
    unknown->entries[0].clip->data.store(nullptr);
    EXPECT_EQ(select(1, 0, 0).primary, &second->entries[0]);
    deactivate_pack("second");
    deactivate_pack("first");
    // The pack "unknown" is still active here, but its one clip has no data, so it contributes
    // nothing.
    EXPECT_EQ(select(1, 0, 0).count, 0u);
}

TEST_F(PackRuntime, NativeLayersKeepOneEntryPerMask) {
    std::vector<Entry> entries;
    // Seventeen layers with different channel masks, one more than a selection can hold. Each has
    // its own selector value, so a word from 0 to 16 picks exactly one of them as primary; the
    // others join through their native masks, without their selectors matching.
    for (uint32_t i = 0; i < 17; i++) {
        entries.push_back(entry(7, ready_clip(), 0xFFFFFFFF, i, 1u << i));
    }
    entries.push_back(entry(7, ready_clip(100.0), 0xFFFFFFFF, 20, 1u << 2)); // a second take of mask 4
    const auto layered = pack_of(std::move(entries));
    activate_pack("layers", 0, layered);

    ReplacementSelection s = select(7, 0, 0.0);
    ASSERT_EQ(s.count, 16u);
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(s.entries[i]->native_channel_mask, 1u << i);
    }
    EXPECT_EQ(s.entries[2], &layered->entries[2]); // without a tempo the earlier take keeps its slot

    // The primary (matched by its selector) holds its mask's slot; a tempo picks the closer take.
    s = select(7, 20, 0.0);
    EXPECT_EQ(s.primary, &layered->entries[17]);
    EXPECT_EQ(s.entries[2], &layered->entries[17]);
    // At tempo 99 the takes of mask 4 are 41 and 1 beats away. Neither is within the half beat a
    // primary needs, so between takes of a layer the distance decides, not that limit.
    layered->entries[2].clip->bpm = 140.0;
    s = select(7, 0, 99.0);
    EXPECT_EQ(s.entries[2], &layered->entries[17]);
}

TEST_F(PackRuntime, GenerationsAndTheFinishedMark) {
    activate_pack("m", 0, pack_of({entry(3, ready_clip(120.0))}));
    SequenceInfo info;
    info.tempo_bpm = 121.0; // too far from the clip's 120
    update_player_state(0, 3, 1000, 0, true, info);
    EXPECT_FALSE(is_replacement_active(0, 3, 0));
    info.tempo_bpm = 120.2;
    // A report without a start refreshes the tempo but keeps the generation, so the replacement
    // becomes active while the count stays at 1.
    update_player_state(0, 3, 1000, 0, false, info);
    EXPECT_TRUE(is_replacement_active(0, 3, 0));
    EXPECT_EQ(copy_player_states()[0].generation, 1u);

    // The mark names player 0 and generation 1. The restart below raises the generation to 2,
    // which the mark no longer covers.
    mark_replacement_finished(0, 1);
    EXPECT_FALSE(is_replacement_active(0, 3, 0));
    update_player_state(0, 3, 1000, 0, true, info); // the same sequence started again clears the mark
    EXPECT_EQ(copy_player_states()[0].generation, 2u);
    EXPECT_TRUE(is_replacement_active(0, 3, 0));

    // Player 6 is no player: tempo and marks are not asked.
    info.tempo_bpm = 200.0;
    update_player_state(6, 3, 1000, 0, true, info);
    EXPECT_TRUE(is_replacement_active(6, 3, 0));
}

TEST(ClipCacheBudget, FromTheEnvironmentValue) {
    // The value counts MiB: 100 gives 100 * 1048576 bytes. 8796093022209 is 2^43 + 1, just past
    // 2^63 bytes, and is capped there, as is a number too long for 64 bits. Unset, zero, negative
    // and non-numeric values give the default.
    const struct {
        const char* value;
        uint64_t bytes;
    } cases[] = {{nullptr, 384ull << 20},
                 {"0", 384ull << 20},
                 {"-5", 384ull << 20},
                 {"abc", 384ull << 20},
                 {"100", 104857600},
                 {"8796093022209", 1ull << 63},
                 {"99999999999999999999999", 1ull << 63}};
    for (const auto& c : cases) {
        EXPECT_EQ(parse_cache_budget(c.value), c.bytes) << (c.value ? c.value : "unset");
    }
}

// A streamed pack of raw-frame clips whose files live in `files`.
struct StreamedPack {
    // Looked up at each read, so a test can shrink or erase a file after add() to imitate a change
    // on disk.
    std::map<std::string, Bytes> files;
    std::shared_ptr<Pack> pack = std::make_shared<Pack>();
    std::atomic<int> reads{0};

    // State 1 stands for a clip already checked, 0 for one the background pass still has to check;
    // the loader sets -1 when it rejects one. A frame is two 4-byte floats, hence size / 8.
    std::shared_ptr<Clip> add(int32_t sequence, const std::string& path, uint64_t size, int32_t state = 1) {
        auto clip = std::make_shared<Clip>();
        clip->path = path;
        clip->file_size = size;
        clip->encoding = ClipEncoding::FloatPcm;
        clip->end_frame = size / 8;
        clip->index_state.store(state);
        files[path] = Bytes(size, 0);
        pack->entries.push_back({sequence, 0, 0, clip, 0});
        return clip;
    }
    void finish() {
        pack->streamed = true;
        // The reader captures this object's address, so the object must stay in place for as long
        // as the loader may still read from the pack. The text of the exception ends up in the
        // rejection line.
        pack->read_file = [this](const std::string& path, uint64_t limit) {
            reads++;
            const auto it = files.find(path);
            if (it == files.end() || it->second.size() > limit) {
                throw std::runtime_error("Missing or oversized audio file: " + path);
            }
            return it->second;
        };
    }
};

// Waiting for the loader makes the loads and evictions caused by this start visible to the checks
// that follow.
void play(int player, int32_t sequence) {
    update_player_state(player, sequence, 0x7FFF, 0, true, SequenceInfo{});
    wait_for_clip_loader_idle();
}

TEST_F(PackRuntime, LoaderKeepsPlayingClipsAndEvictsTheLeastRecentlyUsed) {
    constexpr uint64_t kLarge = 3 << 19; // 1.5 MiB
    // A budget of 3 MiB holds exactly two large clips. Small clips are counted in
    // cached_clip_bytes() but are not evicted for it, so the total may pass the budget by their
    // size.
    reset_pack_runtime_for_testing(3 << 20);
    const uint64_t before = cached_clip_bytes();
    auto files = std::make_unique<StreamedPack>();
    auto a = files->add(1, "a.mp3", kLarge);
    auto b = files->add(2, "b.mp3", kLarge);
    auto c = files->add(3, "c.mp3", kLarge);
    auto small = files->add(4, "s.mp3", 1 << 20, 0);
    // One frame above 1 MiB already makes a clip large: it is checked in the background but its
    // bytes are not kept, while exactly 1 MiB still counts as small.
    auto edge = files->add(5, "e.mp3", (1 << 20) + 8, 0);
    files->finish();
    activate_pack("streamed", 0, files->pack);
    wait_for_clip_loader_idle();
    // The background pass checks every clip and keeps only the small one.
    EXPECT_TRUE(is_clip_ready(*small));
    EXPECT_EQ(edge->index_state.load(), 1);
    EXPECT_EQ(edge->data.load(), nullptr);
    EXPECT_EQ(a->data.load(), nullptr);

    play(0, 1);
    play(1, 2);
    EXPECT_TRUE(is_clip_ready(*a));
    EXPECT_TRUE(is_clip_ready(*b));
    // Player 0 leaves sequence 1, which frees clip a for eviction; b is still held by player 1.
    play(0, 3); // 4.5 MiB of large clips: a, no longer played, goes
    EXPECT_EQ(a->data.load(), nullptr);
    EXPECT_TRUE(is_clip_ready(*b));
    EXPECT_TRUE(is_clip_ready(*c));
    EXPECT_TRUE(is_clip_ready(*small));
    EXPECT_EQ(cached_clip_bytes() - before, 2 * kLarge + (1 << 20));

    // When every large clip is played, nothing can go and the count stays above the budget.
    play(2, 1);
    EXPECT_TRUE(is_clip_ready(*a));
    EXPECT_EQ(cached_clip_bytes() - before, 3 * kLarge + (1 << 20));

    // Clips that die leave the count with their bytes.
    deactivate_pack("streamed");
    // These locals and the pack inside files share the clips, so all must let go before the bytes
    // leave the count.
    a.reset();
    b.reset();
    c.reset();
    small.reset();
    edge.reset();
    files.reset();
    StreamedPack next;
    auto d = next.add(6, "d.mp3", kLarge);
    next.finish();
    activate_pack("next", 0, next.pack);
    play(3, 6);
    EXPECT_TRUE(is_clip_ready(*d));
    EXPECT_EQ(cached_clip_bytes() - before, kLarge);
    // The pack's reader points at next, a local, so the pack is taken out before next is
    // destroyed.
    deactivate_pack("next");
}

TEST_F(PackRuntime, LoaderRejectsChangedFilesOnce) {
    StreamedPack files;
    auto changed = files.add(1, "changed.mp3", 4096);
    auto missing = files.add(2, "missing.mp3", 4096);
    files.finish();
    // The two clips fail in different places: this one reads fine but gives 4000 bytes where 4096
    // were recorded, the erased one makes the reader itself throw.
    files.files["changed.mp3"].resize(4000);
    files.files.erase("missing.mp3");
    testing::internal::CaptureStderr();
    activate_pack("bad", 0, files.pack);
    play(0, 1);
    play(0, 2);
    // The clip's state is -1 by now, so playing it again neither retries the read nor prints a
    // second line.
    play(0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(
        err,
        "[audio-mod] rejected Missing or changed audio file: changed.mp3 (the original music plays for this "
        "rule)\n"
        "[audio-mod] rejected Missing or oversized audio file: missing.mp3 (the original music plays for "
        "this "
        "rule)\n");
    EXPECT_EQ(changed->index_state.load(), -1);
    EXPECT_EQ(missing->index_state.load(), -1);
    EXPECT_FALSE(is_replacement_active(0, 1, 0));
    deactivate_pack("bad");
}

// Packs switched while a game thread reports and the audio path selects: run under the thread sanitizer.
TEST_F(PackRuntime, ConcurrentTogglesReportsAndSelections) {
    const auto pack = pack_of({entry(1, ready_clip()), entry(2, ready_clip(90.0))});
    std::atomic<bool> stop{false};
    std::thread game([&] {
        SequenceInfo info;
        for (int i = 0; !stop.load(); i++) {
            info.tempo_bpm = 90.0;
            // Covers players 0 to 5 and sequences 1 to 3, where 3 has no rule; one report in seven
            // is a fresh start.
            update_player_state(i % 6, 1 + i % 3, 1000, 0, i % 7 == 0, info);
            (void)is_replacement_active(i % 6, 1 + i % 3, 0);
        }
    });
    std::thread audio([&] {
        while (!stop.load()) {
            const PlayerStates states = copy_player_states();
            // Holding the snapshot keeps the packs alive while entries are selected from them,
            // even if the main thread deactivates the pack meanwhile.
            const PackSnapshot snapshot = active_packs_snapshot();
            for (const PlayerState& state : states) {
                ReplacementSelection s;
                select_replacement(s, *snapshot, state.sequence, state.channel_word, state.tempo_bpm);
            }
        }
    });
    // Even rounds add the pack, odd rounds replace its record with another order and then remove
    // it, so both paths run against the readers.
    for (int i = 0; i < 2000; i++) {
        activate_pack("toggle", static_cast<uint64_t>(i % 3), pack);
        if (i % 2) {
            deactivate_pack("toggle");
        }
    }
    stop.store(true);
    game.join();
    audio.join();
}

} // namespace
