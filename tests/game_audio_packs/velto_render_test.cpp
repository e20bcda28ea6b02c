// The offline render on `velto` with the test game: the game's own music, and the mix of an audio pack
// (a folder, then a zip archive) that replaces the sequence the plan plays. A pack that fails is named
// once and the others still play.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <optional>

#include "game_audio_packs/fixtures.h"
#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";
const std::string kCheck = VELTO_SOURCE_DIR + "/tests/game_audio_packs/render_check.py";
// Entry 0 plays sequence 0x21 for 2 s; entry 1 plays it for 1.5 s at 120 beats a minute.
constexpr const char* kPlan = "boss theme\t21\t-\t2\na/b\t0x21\t-\t1.5\t120\n";
// The test game's triangle for sequence 0x21 at full volume: period 40 + 33, amplitude 0x7FFF / 2.
constexpr const char* kTriangle = " 73 16383";

class VeltoRender : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        if (!display->start("640x480x24")) {
            display->stop();
        }
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        if (display->name().empty()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        folder = audio_fixtures::scratch(testing::UnitTest::GetInstance()->current_test_info()->name());
        app = folder / "data" / "VeltoRecompiled";
        std::filesystem::create_directories(app / "mods");
        audio_fixtures::write_text(folder / "plan.txt", kPlan);
        environment = velto_test::veltoEnvironment(folder);
        for (const auto& [name, value] :
             std::map<std::string, std::string>{{"DISPLAY", display->name()},
                                                {"VELTO_AUTO_START", "exit"},
                                                {"VELTO_MENUS", "0"},
                                                {"VELTO_TESTGAME_MUSIC", "700"},
                                                {"VELTO_DISABLE_LAUNCHER_MUSIC", "1"},
                                                {"VELTO_TEST_AUDIO_RENDER", (folder / "plan.txt").string()},
                                                {"VELTO_TEST_AUDIO_RENDER_OUT", (folder / "out").string()},
                                                {"SDL_AUDIODRIVER", "disk"},
                                                {"SDL_DISKAUDIOFILE", (folder / "device.raw").string()}}) {
            environment[name] = value;
        }
        ASSERT_EQ(run(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"}, 60), 0)
            << output;
    }

    // Runs a program to its end; `output` gets what it and its graphics workers wrote.
    int run(const std::string& program, const std::vector<std::string>& args, int seconds) {
        velto_test::ProgramRun run(folder, environment);
        run.start(program, args);
        const int status = run.wait(seconds);
        output = run.output();
        return status;
    }

    int check(const std::string& arguments) {
        return audio_fixtures::run("python3 '" + kCheck + "' " + arguments + " >&2");
    }
    std::string wav(const char* name) const { return "'" + (folder / "out" / name).string() + "'"; }

    void expect_files() {
        EXPECT_EQ(check("header " + wav("000_boss_theme.wav") + " 2"), 0);
        EXPECT_EQ(check("header " + wav("001_a_b.wav") + " 1.5"), 0);
        EXPECT_EQ(audio_fixtures::run("soxi -D " + wav("000_boss_theme.wav") + " | grep -qx 2.000000"), 0);
    }

    // A pack that loops a clip over the sequence the plan plays, as a folder mod or a zip archive.
    void
    add_pack(const std::string& id, bool zip, const std::string& clip = "cbr.mp3",
             const std::string& sequence = R"({"id": 33, "file": "loop.mp3", "loop_end_frame": 72000})") {
        const std::filesystem::path dir = zip ? folder / id : app / "mods" / id;
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(audio_fixtures::path(clip), dir / "loop.mp3");
        audio_fixtures::write_text(dir / "audio.json",
                                   R"({"schema_version": 1, "sequences": [)" + sequence + "]}");
        audio_fixtures::write_text(dir / "mod.json", R"({"game_id": "velto-testgame", "id": ")" + id +
                                                         R"(", "display_name": ")" + id +
                                                         R"(", "version": "1.0.0", "authors": [],
                                                         "minimum_recomp_version": "0.1.0"})");
        if (zip) {
            ASSERT_EQ(audio_fixtures::run("cd '" + dir.string() + "' && zip -q '" +
                                          (app / "mods" / (id + ".zip")).string() +
                                          "' audio.json loop.mp3 mod.json"),
                      0);
        }
        enabled.push_back(id);
        std::string list;
        for (const std::string& mod : enabled) {
            list += (list.empty() ? "\"" : ", \"") + mod + "\"";
        }
        audio_fixtures::write_text(app / "mods.json",
                                   "{\"enabled_mods\": [" + list + "], \"mod_order\": [" + list + "]}");
    }

    static inline velto_test::VirtualDisplay* display = nullptr;
    std::filesystem::path folder;
    std::filesystem::path app;
    std::map<std::string, std::string> environment;
    std::vector<std::string> enabled;
    std::string output;
};

TEST_F(VeltoRender, RecordsTheGameMusic) {
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    expect_files();
    EXPECT_EQ(check("triangle " + wav("000_boss_theme.wav") + kTriangle), 0);
    EXPECT_EQ(check("triangle " + wav("001_a_b.wav") + kTriangle), 0);
}

TEST_F(VeltoRender, RecordsTheMixOfAFolderPack) {
    add_pack("looppack", false);
    environment["VELTO_TEST_AUDIO_RENDER_MOD"] = "1";
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    expect_files();
    const std::string clip = " '" + audio_fixtures::path("cbr.mp3").string() + "' 72000";
    EXPECT_EQ(check("mix " + wav("000_boss_theme.wav") + clip), 0);
    EXPECT_EQ(check("mix " + wav("001_a_b.wav") + clip), 0);
}

TEST_F(VeltoRender, RecordsTheMixOfAZipPackPastAFailedOne) {
    add_pack("bad44", true, "rate44.mp3");
    add_pack("zippack", true);
    environment["VELTO_TEST_AUDIO_RENDER_MOD"] = "1";
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    const std::string line =
        "[audio-mod] Unable to enable audio mod bad44: MP3 must be 48000 Hz stereo: loop.mp3\n";
    const size_t at = output.find(line);
    EXPECT_NE(at, std::string::npos) << output;
    EXPECT_EQ(output.find(line, at + 1), std::string::npos) << "named once";
    expect_files();
    const std::string clip = " '" + audio_fixtures::path("cbr.mp3").string() + "' 72000";
    EXPECT_EQ(check("mix " + wav("000_boss_theme.wav") + clip), 0);
}

// The program as a player runs it: no offline render, the game's music (sequence 103) played for a
// while through SDL's disk driver, which writes everything the output device gets to one file of
// float stereo frames.
class VeltoLiveAudio : public VeltoRender {
protected:
    void SetUp() override {
        VeltoRender::SetUp();
        environment.erase("VELTO_TEST_AUDIO_RENDER");
        environment.erase("VELTO_TEST_AUDIO_RENDER_OUT");
    }

    // The left channel of the device file while the music plays: from the first to the last tenth of
    // a second that is not near silence (the scenes before it leave a short blip and silence).
    std::vector<float> device_music() const {
        const velto_audio_mod::Bytes bytes = audio_fixtures::read_bytes(folder / "device.raw");
        std::vector<float> left(bytes.size() / 8);
        for (size_t i = 0; i < left.size(); i++) {
            std::memcpy(&left[i], &bytes[8 * i], sizeof(float));
        }
        constexpr size_t kTenth = 4800;
        std::optional<size_t> first;
        size_t last = 0;
        for (size_t at = 0; at + kTenth <= left.size(); at += kTenth) {
            double energy = 0.0;
            for (size_t i = at; i < at + kTenth; i++) {
                energy += double{left[i]} * left[i];
            }
            if (std::sqrt(energy / kTenth) > 0.02) {
                first = first.value_or(at);
                last = at + kTenth;
            }
        }
        return first ? std::vector<float>(left.begin() + static_cast<ptrdiff_t>(*first),
                                          left.begin() + static_cast<ptrdiff_t>(last))
                     : std::vector<float>{};
    }
};

// The sums of a normalised cross-correlation of a against b (b read from `offset`, wrapping round).
struct Sums {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    double correlation() const { return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 0.0; }
    Sums& operator+=(const Sums& other) {
        ab += other.ab;
        aa += other.aa;
        bb += other.bb;
        return *this;
    }
};

Sums sums(const float* a, const std::vector<float>& b, size_t offset, size_t n) {
    Sums s;
    for (size_t i = 0; i < n; i++) {
        const double x = a[i];
        const double y = b[(offset + i) % b.size()];
        s.ab += x * y;
        s.aa += x * x;
        s.bb += y * y;
    }
    return s;
}

// How the device's channel continues a clip, a second at a time from frame `from` to `to`: each 12.5 ms
// piece finds its own offset in the clip near the last one's, since underruns (silence on the device)
// and the output's latency trim shift the clip against the device's frames. A silent piece, and a piece
// where the offset moved (it holds the splice), are left out; a second's score is the correlation of its
// other pieces.
struct ClipFollow {
    std::vector<double> seconds;
    size_t pieces = 0;
    size_t left_out = 0;
};

ClipFollow follow_clip(const std::vector<float>& device, const std::vector<float>& clip, size_t second,
                       size_t from, size_t to) {
    constexpr size_t kPiece = 600;
    constexpr size_t kReach = 2400; // how far a piece's offset may move from the last one's
    ClipFollow follow;
    std::optional<size_t> offset;
    for (size_t at = from; at + second <= std::min(to, device.size()); at += second) {
        Sums score;
        for (size_t piece = at; piece < at + second; piece += kPiece) {
            const float* samples = device.data() + piece;
            follow.pieces++;
            if (sums(samples, clip, 0, kPiece).aa < 1e-4 * kPiece) {
                follow.left_out++; // an underrun
                continue;
            }
            const size_t start = offset ? *offset + clip.size() - kReach : 0;
            const size_t count = offset ? 2 * kReach : clip.size();
            size_t best = 0;
            double best_score = -2.0;
            for (size_t k = 0; k < count; k++) {
                const size_t candidate = (start + k) % clip.size();
                const double value = sums(samples, clip, candidate, kPiece).correlation();
                if (value > best_score) {
                    best_score = value;
                    best = candidate;
                }
            }
            const bool continues = offset && best == *offset;
            offset = (best + kPiece) % clip.size();
            if (!continues) {
                follow.left_out++;
                continue;
            }
            score += sums(samples, clip, best, kPiece);
        }
        std::printf("second from frame %zu: correlation %.4f (%zu of %zu pieces left out so far)\n", at,
                    score.correlation(), follow.left_out, follow.pieces);
        follow.seconds.push_back(score.correlation());
    }
    return follow;
}

std::vector<float> left_channel(const std::vector<float>& stereo) {
    std::vector<float> left;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        left.push_back(stereo[i]);
    }
    return left;
}

// The looping clip reaches the device: every whole second after the gain has settled matches the clip.
// At least an eighth of the pieces must continue the clip: a loaded machine makes many underruns and
// splices (a quarter was seen continuing, with every second matching at 1.0000), while a piece of wrong
// sound continues the clip only by chance, one in 4800 (the offsets a piece may move by).
TEST_F(VeltoLiveAudio, TheDeviceGetsTheLoopingClip) {
    add_pack("livepack", false, "cbr.mp3", R"({"id": 103, "file": "loop.mp3", "loop_end_frame": 72000})");
    environment["VELTO_TESTGAME_MUSIC"] = "420";
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    const std::vector<float> device = device_music();
    const std::vector<float> clip =
        left_channel(audio_fixtures::ffmpeg_decode(audio_fixtures::path("cbr.mp3")));
    ASSERT_EQ(clip.size(), 72000u);
    // From 0.5 s after the music starts (the player gain has settled) to its end.
    const ClipFollow follow = follow_clip(device, clip, 48000, 24000, device.size());
    for (size_t i = 0; i < follow.seconds.size(); i++) {
        EXPECT_GE(follow.seconds[i], 0.95) << "second " << i;
    }
    EXPECT_GE(follow.seconds.size(), 5u) << device.size() << " frames of music";
    EXPECT_LT(follow.left_out, 7 * follow.pieces / 8) << "pieces left out";
}

// The launcher's music on the running velto: the launcher stays three seconds before the automatic
// start (VELTO_LAUNCHER_MUSIC_SMOKE), and its "pause.mp3", a rising sweep at 44.1 kHz, is what the disk
// driver's file begins with (the game's own output opened earlier lands behind it). Its first second
// after the fade-in follows the sweep on from its start.
TEST_F(VeltoLiveAudio, TheLauncherPlaysItsMusicUntilTheGameStarts) {
    environment.erase("VELTO_MENUS");
    environment.erase("VELTO_DISABLE_LAUNCHER_MUSIC");
    environment["VELTO_LAUNCHER_MUSIC_SMOKE"] = "1";
    environment["VELTO_TESTGAME_MUSIC"] = "0";
    const std::filesystem::path music = app / "launcher_audio";
    std::filesystem::create_directories(music);
    ASSERT_EQ(audio_fixtures::run("cd '" + music.string() +
                                  "' && sox -n -r 44100 -c 2 -b 16 pause.wav synth 2 sine 300-900 gain -3 && "
                                  "lame -S --cbr -b 192 pause.wav pause.mp3 && rm pause.wav"),
              0);
    audio_fixtures::write_text(music / "loop.json", R"({"start_frame": 22050, "end_frame": 66150})");
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    const velto_audio_mod::Bytes bytes = audio_fixtures::read_bytes(folder / "device.raw");
    std::vector<float> device(bytes.size() / sizeof(float));
    std::memcpy(device.data(), bytes.data(), device.size() * sizeof(float));
    device = left_channel(device);
    size_t first = 0;
    while (first < device.size() && std::fabs(device[first]) < 1e-3f) {
        first++;
    }
    ASSERT_LT(first, 44100u) << "no music within the file's first second";
    const std::vector<float> sweep = left_channel(audio_fixtures::ffmpeg_decode(music / "pause.mp3"));
    // The sweep up to the loop's start only: the second checked never reaches the loop end.
    const std::vector<float> clip(sweep.begin(), sweep.begin() + 66150);
    const ClipFollow follow = follow_clip(device, clip, 44100, first + 2205, first + 2205 + 44100);
    ASSERT_EQ(follow.seconds.size(), 1u) << device.size() << " frames on the device";
    EXPECT_GE(follow.seconds[0], 0.95);
    EXPECT_LT(follow.left_out, 7 * follow.pieces / 8) << "pieces left out";
}

// A clip without a loop plays once; the game's own music (a triangle with a period of 79 frames for
// sequence 103) comes back after it.
TEST_F(VeltoLiveAudio, TheGameMusicReturnsWhenAClipEnds) {
    add_pack("oncepack", false, "cbr.mp3", R"({"id": 103, "file": "loop.mp3"})");
    environment["VELTO_TESTGAME_MUSIC"] = "300";
    ASSERT_EQ(run(kBin + "velto", {}, 400), 0) << output;
    const std::vector<float> device = device_music();
    ASSERT_GT(device.size(), 3 * 48000u);
    // Period 79 holds in the last second of music, not while the clip (440 Hz) plays.
    const auto periodic = [&](size_t at) {
        const std::vector<float> shifted(device.begin() + static_cast<ptrdiff_t>(at + 79),
                                         device.begin() + static_cast<ptrdiff_t>(at + 79 + 24000));
        return sums(device.data() + at, shifted, 0, 24000).correlation();
    };
    EXPECT_LT(periodic(24000), 0.5);
    EXPECT_GE(periodic(device.size() - 48000), 0.95);
}

} // namespace
