// Texture dumps started from the real velto as a pack author does it: developer mode on in the stored
// graphics settings, the test game's 2D scene on screen (its background is loaded into texture memory
// in stripes), F1 opens the "Game editor", a click on its Textures tab and one on "Start dumping
// textures" ask for a folder (the folder dialog is a script first in PATH that names one), and the
// textures the scene draws are written there: for each, its texture memory, its tile and the console
// memory the loads read. A virtual X display and lavapipe with validation on.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "testgame/gfx_scene_2d.h"
#include "velto_editor_run.h"

namespace fs = std::filesystem;

namespace {

using velto_test::VeltoEditorRun;

// The editor stands at the window's top left (8, 8), 340 pixels wide: its Textures tab, and on that tab
// the button that starts dumping, the fourth of its row, of which the window shows the first letters.
constexpr uint32_t kTexturesTabX = VeltoEditorRun::kWindowLeft + 151,
                   kTexturesTabY = VeltoEditorRun::kWindowTop + 45;
constexpr uint32_t kDumpButtonX = VeltoEditorRun::kWindowLeft + 335,
                   kDumpButtonY = VeltoEditorRun::kWindowTop + 170;

class VeltoTextureDumps : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = run_.prepare(2, "velto-dumps")) {
            GTEST_SKIP() << *missing;
        }
        dumps_ = run_.folder() / "dumps";
        fs::create_directories(dumps_);
        // The folder dialog: prints the folder a player would pick.
        run_.addCommand("zenity", "#!/bin/sh\necho '" + dumps_.string() + "'\n");
    }
    void TearDown() override {
        if (HasFailure()) {
            run_.keep();
        }
    }

    // Pixels that differ between two screenshots inside the window's rectangle [x0, x1) x [y0, y1).
    static uint64_t differingIn(const velto_test::Screenshot& a, const velto_test::Screenshot& b, uint32_t x0,
                                uint32_t y0, uint32_t x1, uint32_t y1) {
        uint64_t count = 0;
        for (uint32_t y = VeltoEditorRun::kWindowTop + y0;
             y < VeltoEditorRun::kWindowTop + y1 && y < a.height && y < b.height; y++) {
            for (uint32_t x = VeltoEditorRun::kWindowLeft + x0;
                 x < VeltoEditorRun::kWindowLeft + x1 && x < a.width && x < b.width; x++) {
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

    // What the dump button said it did, in order: "on, in FOLDER" or "off".
    std::vector<std::string> dumpStates() const {
        static constexpr std::string_view kSaid = "[RO64] Texture dumps: ";
        const std::string text = run_.output();
        std::vector<std::string> states;
        for (size_t at = text.find(kSaid); at != std::string::npos; at = text.find(kSaid, at)) {
            at += kSaid.size();
            states.push_back(text.substr(at, text.find('\n', at) - at));
        }
        return states;
    }

    VeltoEditorRun run_;
    fs::path dumps_;
};

TEST_F(VeltoTextureDumps, TheGameEditorDumpsTheScenesTexturesIntoTheChosenFolder) {
    ASSERT_TRUE(run_.start(true));
    EXPECT_TRUE(dumped().empty()) << "nothing is dumped before the player asks";

    velto_test::Screenshot open, shown;
    const velto_test::Screenshot scene = run_.shoot();
    run_.key("F1");
    // The editor's 340 x 220 window at the top left; its tab's contents below the tabs.
    ASSERT_TRUE(run_.waitForScreen(
        [&](const auto& s) { return differingIn(scene, s, 8, 8, 348, 228) > 1000; }, 120, open))
        << "the game editor did not open";
    bool onTextures = false;
    for (int attempt = 0; attempt < 5 && !onTextures; attempt++) {
        run_.click(kTexturesTabX, kTexturesTabY);
        onTextures = run_.waitForScreen(
            [&](const auto& s) { return differingIn(open, s, 12, 60, 340, 150) > 500; }, 10, shown);
    }
    ASSERT_TRUE(onTextures) << "the Textures tab did not open";
    // The button says on standard error what it did. A click a slow frame missed is repeated, and so is
    // one that stopped again what a late click had started.
    bool dumping = false;
    for (int attempt = 0; attempt < 4 && !dumping; attempt++) {
        const size_t said = dumpStates().size();
        run_.click(kDumpButtonX, kDumpButtonY);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (dumpStates().size() == said && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::vector<std::string> states = dumpStates();
        dumping = !states.empty() && states.back() == "on, in " + dumps_.string();
    }
    if (!dumping) { // what the screen showed meanwhile, kept with the test folder
        velto_test::saveScreenshot(run_.shoot(), (run_.folder() / "screen.ppm").string());
    }
    ASSERT_TRUE(dumping) << "the dump button never said that dumping is on\n" << run_.output();
    // The scene draws its background every frame, in two stripes of eight rows: each stripe is a texture,
    // dumped with its texture memory, the console memory its load read and both their descriptions. They
    // are written with the game's next frame, which a loaded machine can hold for minutes (lavapipe
    // compiles and draws on the same busy cores).
    const std::set<std::string> kFiles = {".tmem", ".rice.rdram", ".rice.json", ".tile.json"};
    constexpr int kDumpSeconds = 300;
    std::map<std::string, std::set<std::string>> textures;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kDumpSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        textures = dumped();
        if (textures.size() >= 2 && textures.begin()->second == kFiles &&
            textures.rbegin()->second == kFiles) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500)); // the poll's pace
    }
    if (textures.size() != 2) {
        velto_test::saveScreenshot(run_.shoot(), (run_.folder() / "screen.ppm").string());
    }
    run_.stop();
    const std::string text = run_.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    ASSERT_EQ(textures.size(), 2u) << "textures dumped within " << kDumpSeconds << " s of dumping on";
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
