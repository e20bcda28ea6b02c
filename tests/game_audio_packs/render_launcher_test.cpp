// The offline render's plan, file names and WAV header; the launcher music's loop file and switch.
#include <gtest/gtest.h>

#include <sstream>

#include "game/audio_packs/test_render.h"
#include "game/launcher_music/launcher_music.h"

namespace {

using velto_audio_mod::TestRenderEntry;

// Fields are split at tabs: name, sequence, channel word, seconds and an optional tempo; a further
// field is ignored. A negative sequence, a zero time, a time that is no number and a missing time
// each drop their line. The sequence "zz" does not, so the line "words" fails by its time "abc"
// alone.
TEST(TestRenderPlan, KeepsValidLinesOnly) {
    std::istringstream plan("# a comment\r\n"
                            "\n"
                            "boss theme\t0x21\t-\t2.5\r\n"
                            "a/b\t21\t3f\t1\t120\textra\n"
                            "negative\t-1\t0\t1\n"
                            "no time\t5\t0\t0\n"
                            "short\t5\t0\n"
                            "words\tzz\t\tabc\n"
                            "text sequence\tzz\t\t1.5\n");
    const std::vector<TestRenderEntry> entries = velto_audio_mod::parse_test_render_plan(plan);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "boss theme");
    EXPECT_EQ(entries[0].sequence, 0x21);
    EXPECT_FALSE(entries[0].has_channel_word);
    EXPECT_EQ(entries[0].seconds, 2.5);
    EXPECT_EQ(entries[0].bpm, 0.0);
    // Sequence and channel word are read as hexadecimal with or without a prefix: "21" here and
    // "0x21" above both give 33.
    EXPECT_EQ(entries[1].sequence, 0x21);
    EXPECT_TRUE(entries[1].has_channel_word);
    EXPECT_EQ(entries[1].channel_word, 0x3Fu);
    EXPECT_EQ(entries[1].bpm, 120.0);
    EXPECT_EQ(entries[2].sequence, 0) << "a sequence that is no number plays sequence 0";
    EXPECT_TRUE(entries[2].has_channel_word);
    EXPECT_EQ(entries[2].channel_word, 0u) << "an empty channel field is the word 0";
}

TEST(TestRenderPlan, FileNamesAndTempo) {
    EXPECT_EQ(velto_audio_mod::test_render_file_name(0, "boss theme"), "000_boss_theme.wav");
    EXPECT_EQ(velto_audio_mod::test_render_file_name(1, "a/b"), "001_a_b.wav");
    // The index is padded to three digits but never cut. Replacement works byte by byte, so the
    // two UTF-8 bytes of the last letter become two underscores; the dot is replaced as well,
    // while the hyphen stays.
    EXPECT_EQ(velto_audio_mod::test_render_file_name(1234, "x-Y.9\xC3\xA9"), "1234_x-Y_9__.wav");
    // The result is 60,000,000 / bpm, cut to a whole number and held within 1 and the largest
    // 32-bit value: 7 gives 8571428.57 and so 8571428, 0.001 would give 60 billion and is capped,
    // 1e12 would give 0 and is raised to 1.
    const struct {
        double bpm;
        uint32_t microseconds;
    } tempos[] = {{120.0, 500000}, {0.001, 0xFFFFFFFFu}, {1e12, 1}, {7.0, 8571428}};
    for (const auto& t : tempos) {
        EXPECT_EQ(velto_audio_mod::microseconds_per_quarter(t.bpm), t.microseconds) << t.bpm;
    }
}

TEST(TestRenderWav, HeaderLayout) {
    std::ostringstream out;
    velto_audio_mod::write_wav_header(out, 120000);
    const std::string h = out.str();
    ASSERT_EQ(h.size(), 44u);
    // Each char goes through uint8_t first, because a signed char of 0x80 or more would smear its
    // sign over the higher bytes. The top byte is widened before its shift so that it cannot land
    // in an int's sign bit.
    const auto u32 = [&](size_t at) {
        return static_cast<uint32_t>(static_cast<uint8_t>(h[at]) | static_cast<uint8_t>(h[at + 1]) << 8 |
                                     static_cast<uint8_t>(h[at + 2]) << 16 |
                                     static_cast<uint32_t>(static_cast<uint8_t>(h[at + 3])) << 24);
    };
    const auto u16 = [&](size_t at) {
        return static_cast<uint16_t>(static_cast<uint8_t>(h[at]) | static_cast<uint8_t>(h[at + 1]) << 8);
    };
    EXPECT_EQ(h.substr(0, 4), "RIFF");
    // 120000 stereo frames of 32-bit floats take 120000 * 8 = 960000 bytes; the RIFF size adds the
    // 36 header bytes that follow the size field itself.
    EXPECT_EQ(u32(4), 36u + 960000u);
    EXPECT_EQ(h.substr(8, 8), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    // Format 3 is IEEE float; the byte rate below is 48000 * 8 = 384000.
    EXPECT_EQ(u16(20), 3u);
    EXPECT_EQ(u16(22), 2u);
    EXPECT_EQ(u32(24), 48000u);
    EXPECT_EQ(u32(28), 384000u);
    EXPECT_EQ(u16(32), 8u);
    EXPECT_EQ(u16(34), 32u);
    EXPECT_EQ(h.substr(36, 4), "data");
    EXPECT_EQ(u32(40), 960000u);
}

TEST(LauncherMusic, LoopFile) {
    using velto_launcher_music::read_loop_points;
    // The two fields fail differently. An unusable start drops the whole loop to 0..5000, even
    // beside a good end; an unusable end falls back to the length 5000 and keeps the start.
    // Fractions are cut off, yet -0.5 is refused as negative rather than cut to 0.
    const struct {
        const char* text; // null: no file
        uint64_t start;
        uint64_t end;
    } cases[] = {
        {nullptr, 0, 5000},
        {R"({"start_frame": 100, "end_frame": 4000})", 100, 4000},
        {R"({"start_frame": 1000.7, "end_frame": 4000.2})", 1000, 4000},
        {R"({"start_frame": 100})", 100, 5000},
        {R"({"end_frame": 4000})", 0, 5000},
        {R"({"start_frame": "100", "end_frame": 4000})", 0, 5000},
        {R"({"start_frame": 100, "end_frame": null})", 100, 5000},
        {R"({"start_frame": -1, "end_frame": 4000})", 0, 5000},
        {R"({"start_frame": 100, "end_frame": -4000})", 100, 5000},
        {R"({"start_frame": 100, "end_frame": 1e30})", 100, 5000},
        {R"({"start_frame": -0.5, "end_frame": 4000})", 0, 5000},
        {R"({"start_frame": 100, "end_frame": 6000})", 100, 6000}, // beyond the file: no music at all
        {R"([100, 4000])", 0, 5000},
        {R"({"start_frame": 1)", 0, 5000},
    };
    for (const auto& c : cases) {
        const auto loop = read_loop_points(c.text ? std::optional<std::string>(c.text) : std::nullopt, 5000);
        EXPECT_EQ(loop.start, c.start) << (c.text ? c.text : "no file");
        EXPECT_EQ(loop.end, c.end) << (c.text ? c.text : "no file");
    }
}

TEST(LauncherMusic, SwitchAndVolume) {
    // Text that reads as the number zero leaves the music on, as do unset and empty values;
    // "false" is not zero and therefore switches it off.
    const struct {
        const char* value;
        bool disabled;
    } switches[] = {{nullptr, false}, {"", false},   {"0", false},   {"00", false},
                    {"1", true},      {"yes", true}, {"false", true}};
    for (const auto& s : switches) {
        EXPECT_EQ(velto_launcher_music::is_disabled_by(s.value), s.disabled) << (s.value ? s.value : "unset");
    }
    // The volume is the product of both factors, clamped to 0..1. The values are exact in binary,
    // so plain equality holds.
    velto_launcher_music::set_launcher_music_volume(0.5f, 0.5f);
    EXPECT_EQ(velto_launcher_music::launcher_music_volume(), 0.25f);
    velto_launcher_music::set_launcher_music_volume(2.0f, 1.0f);
    EXPECT_EQ(velto_launcher_music::launcher_music_volume(), 1.0f);
    velto_launcher_music::set_launcher_music_volume(-1.0f, 1.0f);
    EXPECT_EQ(velto_launcher_music::launcher_music_volume(), 0.0f);
}

// Start and stop from different threads; once the exit handler has stopped the music nothing starts it.
TEST(LauncherMusic, StartStopAndExit) {
    // mkdtemp writes the final name over the X's, so this must be a writable array; the cleanup at
    // the end uses the same buffer.
    char name[] = "/tmp/velto-launcher-XXXXXX";
    velto_launcher_music::set_launcher_music_folder(mkdtemp(name)); // no music there: the thread ends at once
    std::thread starter([] {
        for (int i = 0; i < 200; i++) {
            velto_launcher_music::start_launcher_music();
        }
    });
    for (int i = 0; i < 50; i++) {
        velto_launcher_music::stop_launcher_music();
    }
    // Joining first makes sure that the start after the exit stop is really a late one and not
    // mixed with the loop's.
    starter.join();
    velto_launcher_music::stop_launcher_music_at_exit();
    velto_launcher_music::start_launcher_music();
    velto_launcher_music::stop_launcher_music(); // nothing to join
    std::filesystem::remove_all(name);
}

} // namespace
