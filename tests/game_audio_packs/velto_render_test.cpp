// The offline render on `velto` with the test game: the game's own music, and the mix of an audio pack
// (a folder, then a zip archive) that replaces the sequence the plan plays. A pack that fails is named
// once and the others still play.
#include <gtest/gtest.h>

#include <fstream>

#include "game_audio_packs/fixtures.h"
#include "support/child_process.h"
#include "support/virtual_display.h"

namespace {

const std::string kBin = VELTO_BINARY_DIR "/bin/";
const std::string kCheck = VELTO_SOURCE_DIR "/tests/game_audio_packs/render_check.py";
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
        environment = {{"DISPLAY", display->name()},
                       {"XDG_DATA_HOME", (folder / "data").string()},
                       {"VELTO_NO_GUI_DIALOG", "1"},
                       {"VELTO_AUTO_START", "exit"},
                       {"VELTO_MENUS", "0"},
                       {"VELTO_SCRIPTED_INPUT", "1"},
                       {"VELTO_TESTGAME_MUSIC", "700"},
                       {"VELTO_DISABLE_LAUNCHER_MUSIC", "1"},
                       {"VELTO_TEST_AUDIO_RENDER", (folder / "plan.txt").string()},
                       {"VELTO_TEST_AUDIO_RENDER_OUT", (folder / "out").string()},
                       {"SDL_AUDIODRIVER", "disk"},
                       {"SDL_DISKAUDIOFILE", (folder / "device.raw").string()},
                       {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"LANG", "C.UTF-8"}};
        ASSERT_EQ(run(kBin + "velto-store-rom", {VELTO_BINARY_DIR "/testgame/testgame.z64"}, 60), 0)
            << output;
    }

    int run(const std::string& program, const std::vector<std::string>& args, int seconds) {
        return velto_test::runChild({folder, environment, folder / "output.txt"}, program, args, seconds,
                                    output);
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
    void add_pack(const std::string& id, bool zip, const std::string& clip = "cbr.mp3") {
        const std::filesystem::path dir = zip ? folder / id : app / "mods" / id;
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(audio_fixtures::path(clip), dir / "loop.mp3");
        audio_fixtures::write_text(dir / "audio.json", R"({"schema_version": 1, "sequences": [
            {"id": 33, "file": "loop.mp3", "loop_end_frame": 72000}]})");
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

} // namespace
