// F1 in the real velto as a player runs it: the stored cartridge started at once, the first graphics
// scene on screen, a virtual X display and lavapipe with validation on. With developer mode on in the
// stored graphics settings, F1 opens the "Game editor" over the picture at the window's top left and F1
// closes it again; with it off, F1 says that the inspector is not available and the picture stays.
//
// The editor over the 2D scene (a background drawn in two stripes by one S2DEX command), its controls
// found by their labels: "Hardware Resolve" switches how targets are resolved at once; the debugger's
// "S2D Commands" lists the background's command, which copies the hash of its whole image;
// a stripe picked with a right click copies its own hash (each read back with xclip and found on the
// screen in its panel); the "Render" tab names the graphics API and the device.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>
#include <thread>

#include "screen_difference.h"
#include "testgame/gfx_scene_2d.h"
#include "velto_editor_run.h"

namespace {

using velto_test::VeltoEditorRun;

class VeltoInspector : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (const auto missing = run_.prepare(0, "velto-inspector")) {
            GTEST_SKIP() << *missing;
        }
    }
    void TearDown() override {
        if (HasFailure()) {
            run_.keep();
        }
    }
    void pressF1() {
        run_.key("F1");
        std::this_thread::sleep_for(std::chrono::seconds(3));
    }

    VeltoEditorRun run_;
};

TEST_P(VeltoInspector, F1FollowsTheStoredDeveloperMode) {
    const bool developerMode = GetParam();
    ASSERT_TRUE(run_.start(developerMode));
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const velto_test::Screenshot scene = run_.shoot();
    pressF1();
    const velto_test::Screenshot open = run_.shoot();
    pressF1();
    const velto_test::Screenshot closed = run_.shoot();
    run_.stop();
    const std::string text = run_.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    ASSERT_EQ(scene.width, 1920u);
    ASSERT_EQ(open.width, 1920u);
    ASSERT_EQ(closed.width, 1920u);
    const bool refused =
        text.find("Inspector is not available: developer mode is not enabled in the configuration.") !=
        std::string::npos;
    const velto_test::Box editor = velto_test::difference(scene, open);
    if (!developerMode) {
        EXPECT_TRUE(refused);
        EXPECT_EQ(editor.count, 0u) << "nothing opened";
        return;
    }
    EXPECT_FALSE(refused);
    ASSERT_GT(editor.count, 1000u) << "the inspector did not open";
    // Its windows stand at the window's top left, inside the window.
    EXPECT_GE(editor.left, VeltoEditorRun::kWindowLeft);
    EXPECT_LE(editor.left, VeltoEditorRun::kWindowLeft + 16);
    EXPECT_GE(editor.top, VeltoEditorRun::kWindowTop);
    EXPECT_LE(editor.top, VeltoEditorRun::kWindowTop + 16);
    EXPECT_LE(editor.right, VeltoEditorRun::kWindowRight);
    EXPECT_LE(editor.bottom, VeltoEditorRun::kWindowBottom);
    EXPECT_EQ(velto_test::difference(scene, closed).count, 0u) << "the inspector did not close";
}

// The 2D scene's 320 x 240 picture fills the window's height (3.75 window pixels a pixel), centred; the
// editor stands right of the background, tall enough for the whole tree.
constexpr double kPictureScale = 900.0 / 240.0;
constexpr uint32_t kPictureLeft = VeltoEditorRun::kWindowLeft + 200;

uint32_t onScreenX(double x) {
    return kPictureLeft + uint32_t(x * kPictureScale);
}
uint32_t onScreenY(double y) {
    return VeltoEditorRun::kWindowTop + uint32_t(y * kPictureScale);
}

bool isHash(const std::string& text) {
    if (text.size() != 16) {
        return false;
    }
    for (const char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) == 0 ||
            std::isupper(static_cast<unsigned char>(c)) != 0) {
            return false;
        }
    }
    return true;
}

class VeltoGameEditor : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v xclip >/dev/null 2>&1") != 0) {
            GTEST_SKIP() << "needs xclip";
        }
        if (const auto missing = run_.prepare(2, "velto-game-editor")) {
            GTEST_SKIP() << *missing;
        }
        run_.writeEditorLayout("[Window][Game editor]\nPos=700,8\nSize=880,880\nCollapsed=0\n\n"
                               "[Window][Draw call library]\nPos=8,760\nSize=276,130\nCollapsed=1\n");
    }
    void TearDown() override {
        if (HasFailure()) {
            run_.keep();
        }
    }
    VeltoEditorRun run_;
};

TEST_F(VeltoGameEditor, ItsControlsActOnTheScenesBackgroundAndTheRenderer) {
    ASSERT_TRUE(run_.start(true));
    run_.key("F1");

    // The debugger, paused, lists the background's command.
    ASSERT_TRUE(run_.clickText("Debugger"));
    ASSERT_TRUE(run_.clickText("Pause (F4)"));
    ASSERT_TRUE(run_.waitForText("Resume (F4)"));
    const std::optional<velto_test::TextPlace> s2d = run_.waitForText("S2D Commands");
    ASSERT_TRUE(s2d);

    // Its command copies the hash of the whole image, the one its panel shows.
    run_.click(s2d->centerX(), s2d->centerY());
    ASSERT_TRUE(run_.clickText("Command #0"));
    ASSERT_TRUE(run_.clickText("Copy hash"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string background = run_.clipboard();
    EXPECT_TRUE(isHash(background)) << background;
    EXPECT_TRUE(run_.waitForText("Hash: 0x" + background)) << "the panel shows another hash";
    run_.click(s2d->centerX(), s2d->centerY()); // folded again

    // The first stripe picked: its texture tile copies its own hash, the one its panel shows.
    const uint32_t pickX = onScreenX(TG_2D_FRAME_X + TG_2D_IMAGE_WIDTH / 2.0);
    const uint32_t pickY = onScreenY(TG_2D_FRAME_Y + TG_2D_STRIPE_ROWS / 2.0);
    run_.click(pickX, pickY, 3);
    std::this_thread::sleep_for(std::chrono::seconds(2));
    run_.click(pickX + 30, pickY + 12);
    ASSERT_TRUE(run_.clickText("Texture tile #0:"));
    ASSERT_TRUE(run_.clickText("Copy hash"));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string stripe = run_.clipboard();
    EXPECT_TRUE(isHash(stripe)) << stripe;
    EXPECT_NE(stripe, background) << "a stripe is not the whole image";
    EXPECT_TRUE(run_.waitForText("Hash: 0x" + stripe)) << "the panel shows another hash";
    run_.key("F4");

    // "Hardware Resolve" on the Configuration tab: the combo's box lies left of its label.
    ASSERT_TRUE(run_.clickText("Configuration"));
    const std::optional<velto_test::TextPlace> label = run_.waitForText("Hardware Resolve");
    ASSERT_TRUE(label);
    bool switched = false;
    for (int attempt = 0; attempt < 3 && !switched; attempt++) { // a click a slow frame missed is repeated
        run_.click(label->left - 40, label->centerY());
        ASSERT_TRUE(run_.clickText("Disabled"));
        switched = run_.program().waitFor("[RO64] multisample resolve by a draw", 30);
    }
    EXPECT_TRUE(switched);

    // The Render tab: the graphics API and lavapipe's vendor.
    ASSERT_TRUE(run_.clickText("Render"));
    for (const char* text : {"Graphics API: Vulkan", "Vendor ID: 0x00010005", "Raytracing: 0"}) {
        EXPECT_TRUE(run_.waitForText(text)) << text;
    }
    run_.stop();
    const std::string text = run_.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(DeveloperMode, VeltoInspector, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
