// Texture dumps started from the real velto as a pack author does it: developer mode on in the stored
// graphics settings, the test game's 2D scene on screen (its background is loaded into texture memory
// in stripes), F1 opens the "Game editor", a click on its Textures tab and one on "Start dumping
// textures" ask for a folder (the folder dialog is a script first in PATH that names one), and the
// textures the scene draws are written there: for each, its texture memory, its tile and the console
// memory the loads read. A virtual X display and lavapipe with validation on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/gfx_scene_2d.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";
// The window velto opens on the 1920x1080 screen, centred. The editor stands at its top left (8, 8), 340
// pixels wide: its Textures tab, and on that tab the button that starts dumping, the fourth of its row,
// of which the window shows the first letters.
constexpr int kWindowLeft = 160, kWindowTop = 90;
constexpr int kTexturesTabX = kWindowLeft + 151, kTexturesTabY = kWindowTop + 45;
constexpr int kDumpButtonX = kWindowLeft + 335, kDumpButtonY = kWindowTop + 170;

constexpr const char* kGraphicsSettings =
    R"({"api_option": "Auto", "ar_option": "Original", "cutscene_aspect_ratio_mode": "Clamp16x9",
"developer_mode": true, "distant_detail": "Off", "ds_option": 0, "graphics_backend": "auto", "hpfb_option": "Off",
"hr_option": "Clamp16x9", "interpolation": false, "msaa_option": "None", "object_distance": "Original",
"res_option": "Auto", "rr_manual_value": 30, "rr_option": "Manual", "show_fps_counter": false,
"texture_streaming": "Off", "wm_option": "Windowed"})";

class VeltoTextureDumps : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xdotool >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs xdotool";
        }
        if (!display_.start("1920x1080x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-dumps-XXXXXX";
        folder_ = mkdtemp(pattern);
        dumps_ = folder_ / "dumps";
        fs::create_directories(dumps_);
        // The folder dialog: prints the folder a player would pick.
        fs::create_directories(folder_ / "bin");
        std::ofstream(folder_ / "bin" / "zenity") << "#!/bin/sh\necho '" << dumps_.string() << "'\n";
        fs::permissions(folder_ / "bin" / "zenity", fs::perms::owner_all);
        auto environment = velto_test::veltoEnvironment(folder_);
        const char* path = std::getenv("PATH");
        environment["PATH"] = (folder_ / "bin").string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "2"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty() && !HasFailure()) {
            fs::remove_all(folder_);
        }
    }

    void xdotool(const std::string& arguments) {
        EXPECT_EQ(std::system(
                      ("DISPLAY=" + display_.name() + " xdotool " + arguments + " >/dev/null 2>&1").c_str()),
                  0)
            << arguments;
    }
    // The mouse over (x, y) for a few of velto's frames (the editor sees where it is), then a click.
    void click(int x, int y) {
        xdotool("mousemove --sync " + std::to_string(x) + " " + std::to_string(y));
        std::this_thread::sleep_for(std::chrono::seconds(1));
        xdotool("click 1");
    }

    // Screenshots until one satisfies `done`, at most `seconds`; that one (or the last) in `shot`.
    bool waitForScreen(const std::function<bool(const velto_test::Screenshot&)>& done, int seconds,
                       velto_test::Screenshot& shot) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        std::string error;
        while (std::chrono::steady_clock::now() < deadline) {
            if (velto_test::takeScreenshot(display_.name(), shot, error) && done(shot)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }
    // Pixels that differ between two screenshots inside the window's rectangle [x0, x1) x [y0, y1).
    static uint64_t differingIn(const velto_test::Screenshot& a, const velto_test::Screenshot& b, uint32_t x0,
                                uint32_t y0, uint32_t x1, uint32_t y1) {
        uint64_t count = 0;
        for (uint32_t y = kWindowTop + y0; y < kWindowTop + y1 && y < a.height && y < b.height; y++) {
            for (uint32_t x = kWindowLeft + x0; x < kWindowLeft + x1 && x < a.width && x < b.width; x++) {
                count += !(a.at(x, y) == b.at(x, y));
            }
        }
        return count;
    }

    // The dump's textures: every "<hash>.v5" name with the suffixes its files have.
    std::map<std::string, std::set<std::string>> dumped() const {
        std::map<std::string, std::set<std::string>> textures;
        for (const auto& entry : fs::directory_iterator(dumps_)) {
            const std::string name = entry.path().filename().string();
            if (name.size() > 19 && name.compare(16, 3, ".v5") == 0) {
                textures[name.substr(0, 19)].insert(name.substr(19));
            }
        }
        return textures;
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    fs::path dumps_;
    std::optional<velto_test::ProgramRun> program_;
};

TEST_F(VeltoTextureDumps, TheGameEditorDumpsTheScenesTexturesIntoTheChosenFolder) {
    program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
    ASSERT_EQ(program_->wait(60), 0) << program_->output();
    const fs::path settings = folder_ / "data" / "VeltoRecompiled";
    fs::create_directories(settings);
    std::ofstream(settings / "graphics.json") << kGraphicsSettings;

    program_->start(kBin + "velto", {});
    ASSERT_TRUE(program_->waitFor("finished its scenes", 400)) << program_->output();
    EXPECT_TRUE(dumped().empty()) << "nothing is dumped before the player asks";

    velto_test::Screenshot scene, open, shown;
    std::string error;
    ASSERT_TRUE(velto_test::takeScreenshot(display_.name(), scene, error)) << error;
    xdotool("search --sync --name 'Pomki-Velto: Recompiled' windowfocus --sync");
    xdotool("key F1");
    // The editor's 340 x 220 window at the top left; its tab's contents below the tabs.
    ASSERT_TRUE(
        waitForScreen([&](const auto& s) { return differingIn(scene, s, 8, 8, 348, 228) > 1000; }, 60, open))
        << "the game editor did not open";
    bool onTextures = false;
    for (int attempt = 0; attempt < 5 && !onTextures; attempt++) {
        click(kTexturesTabX, kTexturesTabY);
        onTextures = waitForScreen(
            [&](const auto& s) { return differingIn(open, s, 12, 60, 340, 150) > 500; }, 10, shown);
    }
    ASSERT_TRUE(onTextures) << "the Textures tab did not open";
    click(kDumpButtonX, kDumpButtonY);
    // The scene draws its background every frame, in two stripes of eight rows: each stripe is a texture,
    // dumped with its texture memory, the console memory its load read and both their descriptions.
    const std::set<std::string> kFiles = {".tmem", ".rice.rdram", ".rice.json", ".tile.json"};
    std::map<std::string, std::set<std::string>> textures;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        textures = dumped();
        if (textures.size() >= 2 && textures.begin()->second == kFiles &&
            textures.rbegin()->second == kFiles) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    program_->stop();
    const std::string text = program_->output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    ASSERT_EQ(textures.size(), 2u);
    std::set<uint32_t> stripes;
    for (const auto& [name, files] : textures) {
        SCOPED_TRACE(name);
        EXPECT_EQ(files, kFiles);
        EXPECT_EQ(fs::file_size(dumps_ / (name + ".tmem")), 4096u);
        // The stripe's rows of the background image as the program holds console memory (the rice files'
        // order): each 32-bit word, two texels, in host order.
        const std::string description = velto_test::readFile(dumps_ / (name + ".rice.json"));
        const size_t ult = description.find("\"ult\": ");
        ASSERT_NE(ult, std::string::npos);
        const uint32_t firstRow = uint32_t(std::stoul(description.substr(ult + 7))) >> 2;
        stripes.insert(firstRow);
        const std::string rows = velto_test::readFile(dumps_ / (name + ".rice.rdram"));
        ASSERT_EQ(rows.size(), TG_2D_STRIPE_ROWS * TG_2D_IMAGE_WIDTH * 2);
        for (uint32_t y = 0; y < TG_2D_STRIPE_ROWS; y++) {
            for (uint32_t x = 0; x < TG_2D_IMAGE_WIDTH; x += 2) {
                const uint32_t word =
                    uint32_t(tg_2d_pixel(x, firstRow + y)) << 16 | tg_2d_pixel(x + 1, firstRow + y);
                uint32_t held = 0;
                std::memcpy(&held, rows.data() + 2 * (y * TG_2D_IMAGE_WIDTH + x), 4);
                ASSERT_EQ(held, word) << "texels " << x << "-" << x + 1 << " of row " << firstRow + y;
            }
        }
    }
    EXPECT_EQ(stripes, (std::set<uint32_t>{0, TG_2D_STRIPE_ROWS}));
}

} // namespace
