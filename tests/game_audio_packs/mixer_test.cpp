// Layer gains against an exhaustive solver, and the mixer's gains, tempo following, ends and fades.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <random>

#include "game/audio_packs/mixer.h"
#include "game_audio_packs/fixtures.h"
#include "tree_paths.h"

namespace {

using namespace velto_audio_mod;

// Channels that are not listed stay at level 0.
std::array<uint8_t, kChannelCount> levels_of(std::initializer_list<std::pair<int, uint8_t>> set) {
    std::array<uint8_t, kChannelCount> levels{};
    for (const auto& [channel, level] : set) {
        levels[channel] = level;
    }
    return levels;
}

TEST(LayerGains, LevelsAndTwoLayers) {
    const uint32_t one[] = {0x1};
    // Level 255 counts as exactly 1, other levels as level / 256, so 128 gives 0.5.
    EXPECT_FLOAT_EQ(solve_layer_gains(one, levels_of({{0, 255}}))[0], 1.0f);
    EXPECT_NEAR(solve_layer_gains(one, levels_of({{0, 128}}))[0], 0.5f, 1e-6);
    const uint32_t two[] = {0x1, 0x2};
    // The two masks share no channel, so each gain is simply the level of its own channel.
    const LayerGains gains = solve_layer_gains(two, levels_of({{0, 255}, {1, 128}}));
    EXPECT_NEAR(gains[0], 1.0f, 1e-6);
    EXPECT_NEAR(gains[1], 0.5f, 1e-6);
    // A layer over a silent group, and one that another covers better, get nothing.
    const uint32_t covered[] = {0x3, 0x1, 0x4};
    // Channels 0 and 1 both want 0.5. The first layer at 0.5 fits them exactly, which leaves
    // nothing for the second to add, and channel 2 of the third is silent.
    const LayerGains c = solve_layer_gains(covered, levels_of({{0, 128}, {1, 128}}));
    EXPECT_NEAR(c[0], 0.5f, 1e-6);
    EXPECT_NEAR(c[1], 0.0f, 1e-6);
    // Exact zero is asked for here, not merely a small remainder.
    EXPECT_EQ(c[2], 0.0f);
}

// The distance between the wanted levels and what the gains produce, as the root of the summed
// squares. The reference number must be the same measure for the comparison to hold.
double residual(std::span<const uint32_t> masks, const std::array<uint8_t, kChannelCount>& levels,
                const LayerGains& gains) {
    uint32_t all = 0;
    for (uint32_t m : masks) {
        all |= m;
    }
    double sum = 0.0;
    for (int c = 0; c < kChannelCount; c++) {
        // A channel that no layer covers is left out: no choice of gains could change its error.
        if (!(all >> c & 1)) {
            continue;
        }
        double fitted = 0.0;
        for (size_t j = 0; j < masks.size(); j++) {
            // Layers that overlap on a channel add up there.
            fitted += (masks[j] >> c & 1) ? gains[j] : 0.0;
        }
        const double target = levels[c] == 255 ? 1.0 : levels[c] / 256.0;
        sum += (fitted - target) * (fitted - target);
    }
    return std::sqrt(sum);
}

TEST(LayerGains, RandomMasksReachTheExhaustiveOptimum) {
    // The fixed seed gives the same cases on every run.
    std::mt19937 random(41);
    struct Case {
        std::vector<uint32_t> masks;
        std::array<uint8_t, kChannelCount> levels;
    };
    std::vector<Case> cases;
    std::string input;
    for (int i = 0; i < 150; i++) {
        Case c;
        // One to six layers. The bit OR-ed into each mask below keeps it from being empty.
        const int count = 1 + static_cast<int>(random() % 6);
        for (int j = 0; j < count; j++) {
            // Groups within twelve channels, so layers overlap often.
            c.masks.push_back(static_cast<uint32_t>((random() & 0xFFF) | (1u << (random() % 12))));
        }
        // At least a quarter of the levels are meant to be 255, so the special value that counts
        // as 1 comes up often.
        for (auto& level : c.levels) {
            level = static_cast<uint8_t>(random() % 4 == 0 ? 255 : random() % 256);
        }
        // One line per case: the number of layers, the masks in hexadecimal, then the channel
        // levels in decimal.
        input += std::to_string(count);
        for (uint32_t m : c.masks) {
            char hex[16];
            std::snprintf(hex, sizeof hex, " %x", m);
            input += hex;
        }
        for (uint8_t level : c.levels) {
            input += " " + std::to_string(level);
        }
        input += "\n";
        cases.push_back(c);
    }
    const auto in = audio_fixtures::scratch("nnls") / "cases.txt";
    const auto out = in.parent_path() / "best.txt";
    audio_fixtures::write_text(in, input);
    ASSERT_EQ(audio_fixtures::run("python3 '" + VELTO_SOURCE_DIR +
                                  "/tests/game_audio_packs/nnls_reference.py' < '" + in.string() + "' > '" +
                                  out.string() + "'"),
              0);
    std::ifstream best(out);
    // The results are read back in the order the cases were written; a missing number fails the
    // test.
    for (const Case& c : cases) {
        double reference = 0.0;
        ASSERT_TRUE(best >> reference);
        const LayerGains gains = solve_layer_gains(c.masks, c.levels);
        // The errors are compared and not the gains, because overlapping masks can have several
        // equally good solutions. The bound is one-sided: the solver may be at most 1e-6 worse
        // than the reference.
        EXPECT_LE(residual(c.masks, c.levels, gains), reference + 1e-6);
    }
}

// A mixer over a pack of raw-frame clips, with the player states the test sets.
class MixerTest : public testing::Test {
protected:
    // The active packs and player states live outside the mixer and outlast a test, so they are
    // reset both before and after it.
    void SetUp() override { reset_pack_runtime_for_testing(384ull << 20); }
    void TearDown() override { reset_pack_runtime_for_testing(384ull << 20); }

    // With `loop` the loop end is the clip's last frame boundary, so the whole clip repeats;
    // without it the clip plays once.
    static std::shared_ptr<Clip> constant_clip(uint64_t frames, float value, double bpm = 0.0,
                                               bool loop = false) {
        auto clip = audio_fixtures::float_clip(std::vector<float>(2 * frames, value), bpm);
        if (loop) {
            clip->loop_end_frame = frames;
        }
        return clip;
    }
    // A clip whose sample i (left and right) is i: its position shows in its output.
    static std::shared_ptr<Clip> ramp_clip(uint64_t frames, double bpm) {
        std::vector<float> samples(2 * frames);
        for (uint64_t i = 0; i < frames; i++) {
            // These whole numbers are small enough for a float to hold exactly.
            samples[2 * i] = samples[2 * i + 1] = static_cast<float>(i);
        }
        return audio_fixtures::float_clip(samples, bpm);
    }
    // A negative `selection_bpm` means the same tempo as the header. Giving it separately lets a
    // test change the running tempo while the clip stays selected by the old one. By default the
    // channel levels are marked as not valid.
    static void set_player(int player, int32_t sequence, bool restart, double header_bpm = 0.0,
                           std::array<uint8_t, kChannelCount> levels = {}, bool valid = false,
                           double selection_bpm = -1.0) {
        SequenceInfo info;
        info.header_bpm = header_bpm;
        info.tempo_bpm = selection_bpm >= 0.0 ? selection_bpm : header_bpm;
        info.channel_levels = levels;
        info.channels_valid = valid;
        update_player_state(player, sequence, 32767, 0, restart, info);
    }
    // The mixer adds to what the buffer holds, so it starts from zero here and the result is the
    // mixer's output alone.
    std::vector<float> mix(uint32_t frames, float main = 1.0f, int32_t music = 100) {
        std::vector<float> out(2 * frames, 0.0f);
        mixer.mix(out.data(), frames, main, music);
        return out;
    }
    Mixer mixer;
};

TEST_F(MixerTest, PlayerGainSettlesAtHalfAndClampsItsInputs) {
    activate_pack(
        "m", 0, std::make_shared<Pack>(Pack{{{1, 0, 0, constant_clip(4800, 1.0f, 0, true), 0}}, {}, false}));
    set_player(0, 1, true);
    // The settled gain is main volume times music volume / 100 times one half, with main held to
    // at most 1 and music to 0..100: 0.5 * 0.5 * 0.5 = 0.125 in the last row, while 150 counts as
    // 100 and -3 as 0.
    const struct {
        float main;
        int32_t music;
        float settled;
    } cases[] = {
        {1.0f, 100, 0.5f}, {1.0f, 150, 0.5f}, {1.5f, 100, 0.5f}, {1.0f, -3, 0.0f}, {0.5f, 50, 0.125f}};
    for (const auto& c : cases) {
        std::vector<float> out;
        // The gain glides to its target and carries over from the case before, so only the end of
        // twenty blocks is checked.
        for (int i = 0; i < 20; i++) {
            out = mix(1024, c.main, c.music);
        }
        EXPECT_NEAR(out.back(), c.settled, 1e-5) << c.main << " " << c.music;
    }
}

TEST_F(MixerTest, FollowsTheGameTempoWithinTheDriftTolerance) {
    // A call of 4800 frames is 0.2 beats at 120 bpm and 0.25 at 150. After two calls the game is
    // at 0.45 beats, frame 10800 of the clip, and the voice at 9600. That gap of 1200 frames is
    // tolerated and the voice plays on to 14400. At 150.025 bpm the game is at frame 10801, the
    // gap is 1201, and the third call first moves the voice there and then plays 4800 frames.
    const struct {
        double second_tempo;
        uint64_t position; // of the voice after three calls
    } cases[] = {{150.0, 3 * 4800}, {150.025, 10801 + 4800}};
    for (const auto& c : cases) {
        reset_pack_runtime_for_testing(384ull << 20);
        Mixer fresh;
        activate_pack("m", 0,
                      std::make_shared<Pack>(Pack{{{1, 0, 0, ramp_clip(48000, 120.0), 0}}, {}, false}));
        set_player(0, 1, true, 120.0);
        std::vector<float> out(2 * 4800);
        fresh.mix(out.data(), 4800, 1.0f, 100);
        set_player(0, 1, false, c.second_tempo, {}, false, 120.0); // still selected at 120
        fresh.mix(out.data(), 4800, 1.0f, 100);
        // The second call builds up the gap and this one reacts to it, which is why three calls
        // are needed.
        fresh.mix(out.data(), 4800, 1.0f, 100);
        EXPECT_EQ(fresh.player(0).voices[0].position, c.position) << c.second_tempo;
    }
    // At the clip's own tempo two beats are 48000 frames: the voice is where the beats say.
    reset_pack_runtime_for_testing(384ull << 20);
    Mixer steady;
    activate_pack("m", 0, std::make_shared<Pack>(Pack{{{1, 0, 0, ramp_clip(96000, 120.0), 0}}, {}, false}));
    set_player(0, 1, true, 120.0);
    std::vector<float> out(2 * 1000);
    for (int i = 0; i < 48; i++) {
        steady.mix(out.data(), 1000, 1.0f, 100);
    }
    // 48 calls of 1000 frames are one second, two beats at 120 bpm. The comparison allows for the
    // rounding of the repeated sums.
    EXPECT_DOUBLE_EQ(steady.player(0).beats, 2.0);
    EXPECT_EQ(steady.player(0).voices[0].position, 48000u);
    EXPECT_EQ(steady.player(0).position_offset(*steady.player(0).voices[0].clip), 48000u);
}

TEST_F(MixerTest, AClipWithoutLoopEndsAndTheGameMusicReturns) {
    activate_pack("m", 0,
                  std::make_shared<Pack>(Pack{{{1, 0, 0, constant_clip(480, 1.0f), 0},
                                               {2, 0, 0, constant_clip(480, 1.0f, 0, true), 0}},
                                              {},
                                              false}));
    set_player(0, 1, true);
    const std::vector<float> first = mix(1024);
    // Set after the first block, so `first` holds player 0 alone.
    set_player(1, 2, true);
    EXPECT_GT(first[2 * 100], 0.0f);
    // The clip has frames 0 to 479, so frame 480 is the first one past its end, inside the same
    // block.
    EXPECT_EQ(first[2 * 480], 0.0f) << "silent past the clip's end";
    // The replacement still counts as active after the block in which the clip ran out; the next
    // call to mix ends it.
    EXPECT_TRUE(is_replacement_active(0, 1, 0));
    mix(1024);
    EXPECT_FALSE(is_replacement_active(0, 1, 0));
    EXPECT_TRUE(is_replacement_active(1, 2, 0)) << "a looping clip never ends";
    set_player(0, 1, true); // started again
    EXPECT_TRUE(is_replacement_active(0, 1, 0));
}

TEST_F(MixerTest, LayersFadeOutReleaseAndComeBack) {
    auto pack = std::make_shared<Pack>();
    pack->entries = {{7, 0xFFFFFFFF, 0, constant_clip(48000, 1.0f, 0, true), 0x1},
                     {7, 0xFFFFFFFF, 1, constant_clip(48000, 1.0f, 0, true), 0x2}};
    activate_pack("m", 0, pack);
    set_player(0, 7, true, 0.0, levels_of({{0, 255}, {1, 255}}), true);
    for (int i = 0; i < 10; i++) {
        mix(1024);
    }
    EXPECT_NEAR(mixer.player(0).voices[1].fade_gain, 1.0f, 1e-4);
    set_player(0, 7, false, 0.0, levels_of({{0, 255}, {1, 0}}), true);
    // One block takes the gain from about 1 to below 0.02, but the voice must keep its clip until
    // the fade has reached zero.
    mix(1024);
    EXPECT_NE(mixer.player(0).voices[1].clip, nullptr) << "still fading";
    EXPECT_LT(mixer.player(0).voices[1].fade_gain, 0.02f);
    for (int i = 0; i < 4; i++) {
        mix(1024);
    }
    EXPECT_EQ(mixer.player(0).voices[1].fade_gain, 0.0f);
    EXPECT_EQ(mixer.player(0).voices[1].clip, nullptr) << "released";
    set_player(0, 7, false, 0.0, levels_of({{0, 255}, {1, 255}}), true);
    // A short block catches the fade-in partway; a block of 1024 frames would carry it much
    // further.
    mix(64);
    EXPECT_NE(mixer.player(0).voices[1].clip, nullptr);
    EXPECT_GT(mixer.player(0).voices[1].fade_gain, 0.0f);
    EXPECT_LT(mixer.player(0).voices[1].fade_gain, 0.5f) << "fades in";

    // Without valid levels only the primary layer sounds.
    set_player(0, 7, false);
    for (int i = 0; i < 10; i++) {
        mix(1024);
    }
    EXPECT_NEAR(mixer.player(0).voices[0].fade_gain, 1.0f, 1e-4);
    EXPECT_EQ(mixer.player(0).voices[1].fade_gain, 0.0f);
}

TEST_F(MixerTest, AnEmptySelectionStopsAtOnce) {
    activate_pack(
        "m", 0, std::make_shared<Pack>(Pack{{{1, 0, 0, constant_clip(4800, 1.0f, 0, true), 0}}, {}, false}));
    set_player(0, 1, true);
    for (int i = 0; i < 10; i++) {
        mix(1024);
    }
    deactivate_pack("m");
    // The player state still names sequence 1, but its pack is gone. The very next block must be
    // exact silence, with no fade-out as for a layer.
    const std::vector<float> out = mix(1024);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](float v) { return v == 0.0f; }));
    EXPECT_EQ(mixer.player(0).voices[0].clip, nullptr);
}

TEST_F(MixerTest, OutputIsClampedWhenSomethingMixed) {
    activate_pack(
        "m", 0, std::make_shared<Pack>(Pack{{{1, 0, 0, constant_clip(4800, 1.0f, 0, true), 0}}, {}, false}));
    set_player(0, 1, true);
    std::vector<float> out(2 * 1024, 0.9f);
    for (int i = 0; i < 10; i++) {
        // The buffer is refilled for each block because the mixer adds to it. Once the gain has
        // settled, 0.9 + 0.5 = 1.4 must come out as 1.
        std::fill(out.begin(), out.end(), 0.9f);
        mixer.mix(out.data(), 1024, 1.0f, 100);
    }
    EXPECT_EQ(out.back(), 1.0f);
}

} // namespace
