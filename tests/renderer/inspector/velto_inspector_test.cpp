// F1 in the real velto as a player runs it: the stored cartridge started at once, the first graphics
// scene on screen, a virtual X display and lavapipe with validation on. With developer mode on in the
// stored graphics settings, F1 opens the "Game editor" over the picture at the window's top left and F1
// closes it again; with it off, F1 says that the inspector is not available and the picture stays.
//
// The editor over the 2D scene (a background drawn in two stripes by one S2DEX command), its controls
// found by their labels: "Hardware Resolve" switches how targets are resolved at once; the debugger's
// "S2D Commands" lists the background's command, which copies the hash of its whole image, and
// hovering its header tints the background's pixels in the held picture; a stripe picked with a right
// click copies its own hash (each read back with xclip and found on the screen in its panel); the
// "Render" tab names the graphics API and the device, shows the drawing's frame times (the GPU's, from
// timestamps around its work, some time and less than the workload's), and its switches
// draw the background through the uber shaders, shown half cyan. On the effects scene, the game's own
// writes into its picture show at the end of the pair that drew it.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "screen_difference.h"
#include "testgame/gfx_scene.h"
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

    VeltoEditorRun run_;
};

// Each change is waited for on the screen (or, where nothing may change, in velto's output), never for a
// fixed time: a loaded machine takes seconds for a frame.
TEST_P(VeltoInspector, F1FollowsTheStoredDeveloperMode) {
    const bool developerMode = GetParam();
    ASSERT_TRUE(run_.start(developerMode));
    const velto_test::Screenshot scene = run_.settledPicture();
    ASSERT_EQ(scene.width, 1920u);
    run_.key("F1");
    if (!developerMode) {
        EXPECT_TRUE(run_.program().waitFor(
            "Inspector is not available: developer mode is not enabled in the configuration.", 60));
        EXPECT_EQ(velto_test::difference(scene, run_.settledPicture()).count, 0u) << "nothing opened";
    } else {
        velto_test::Screenshot open;
        ASSERT_TRUE(run_.waitForScreen(
            [&](const velto_test::Screenshot& s) { return velto_test::difference(scene, s).count > 1000; },
            60, open))
            << "the inspector did not open";
        // Its windows stand at the window's top left, inside the window.
        const velto_test::Box editor = velto_test::difference(scene, open);
        EXPECT_GE(editor.left, VeltoEditorRun::kWindowLeft);
        EXPECT_LE(editor.left, VeltoEditorRun::kWindowLeft + 16);
        EXPECT_GE(editor.top, VeltoEditorRun::kWindowTop);
        EXPECT_LE(editor.top, VeltoEditorRun::kWindowTop + 16);
        EXPECT_LE(editor.right, VeltoEditorRun::kWindowRight);
        EXPECT_LE(editor.bottom, VeltoEditorRun::kWindowBottom);
        run_.key("F1");
        velto_test::Screenshot closed;
        EXPECT_TRUE(run_.waitForScreen(
            [&](const velto_test::Screenshot& s) { return velto_test::difference(scene, s).count == 0; }, 60,
            closed))
            << "the inspector did not close: " << velto_test::difference(scene, closed).count
            << " pixels differ";
        if (HasFailure()) {
            for (const auto& [name, shot] :
                 {std::pair<const char*, const velto_test::Screenshot*>{"scene", &scene},
                  {"open", &open},
                  {"closed", &closed}}) {
                velto_test::saveScreenshot(*shot, (run_.folder() / (std::string(name) + ".ppm")).string());
            }
        }
    }
    run_.stop();
    const std::string text = run_.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    const bool refused =
        text.find("Inspector is not available: developer mode is not enabled in the configuration.") !=
        std::string::npos;
    EXPECT_EQ(refused, !developerMode);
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

// How the picture's background shows in `shot` against `held` (the same picture without a tint): pixels
// inside it that are not `colour` (the hover colour by default) over the held pixel by half (within
// `within`), those that changed at all, and pixels of the picture below it that changed.
struct Tint {
    uint64_t inside = 0, mixedWrong = 0, changed = 0, belowChanged = 0;
};
Tint tintOf(const velto_test::Screenshot& held, const velto_test::Screenshot& shot,
            const velto_test::Rgb& colour = {}, double within = 0.0) {
    Tint t;
    // A few pixels in from the edges, where the scaled picture blends the background with the fill.
    const uint32_t left = onScreenX(TG_2D_FRAME_X) + 4,
                   right = onScreenX(TG_2D_FRAME_X + TG_2D_IMAGE_WIDTH) - 4;
    const uint32_t top = onScreenY(TG_2D_FRAME_Y) + 4,
                   bottom = onScreenY(TG_2D_FRAME_Y + TG_2D_IMAGE_HEIGHT) - 4;
    auto mixed = [&](uint8_t before, uint8_t after, double tint) {
        return std::abs(double(after) - (before + (tint - before) * (127.5 / 255.0))) <= within;
    };
    for (uint32_t y = top; y < bottom + 40; y++) {
        for (uint32_t x = left; x < right; x++) {
            const velto_test::Rgb& before = held.at(x, y);
            const velto_test::Rgb& after = shot.at(x, y);
            if (y >= bottom) {
                t.belowChanged += y >= bottom + 8 && !(before == after);
                continue;
            }
            t.inside++;
            t.changed += !(before == after);
            t.mixedWrong += !(mixed(before.r, after.r, colour.r) && mixed(before.g, after.g, colour.g) &&
                              mixed(before.b, after.b, colour.b));
        }
    }
    return t;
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
        run_.writeEditorLayout(VeltoEditorRun::kTallEditorLayout);
        // The save dialog of "Dump TMEM": names the file a player would pick.
        run_.addCommand("zenity", "#!/bin/sh\necho '" + (run_.folder() / "tile.bin").string() + "'\n");
    }
    void TearDown() override {
        if (HasFailure()) {
            run_.keep();
        }
    }
    // The picture with the mouse away from every window, what a tint is measured against: once the
    // background and the rows below it stand still (the editor's frame times beside them need not).
    velto_test::Screenshot untinted() {
        run_.hover(kAwayX, kAwayY);
        return run_.settledPicture(onScreenX(TG_2D_FRAME_X), onScreenY(TG_2D_FRAME_Y),
                                   onScreenX(TG_2D_FRAME_X + TG_2D_IMAGE_WIDTH),
                                   onScreenY(TG_2D_FRAME_Y + TG_2D_IMAGE_HEIGHT) + 40);
    }
    // Waits until the background shows `colour` over `plain` by half (within `within`) and the picture
    // below it is unchanged; a failing wait keeps both pictures under `name`.
    void expectTinted(const velto_test::Screenshot& plain, const velto_test::Rgb& colour, double within,
                      const std::string& name) {
        velto_test::Screenshot shot;
        const bool tinted = run_.waitForScreen(
            [&](const velto_test::Screenshot& s) { return tintOf(plain, s, colour, within).mixedWrong == 0; },
            60, shot);
        const Tint tint = tintOf(plain, shot, colour, within);
        EXPECT_TRUE(tinted) << name << ": " << tint.mixedWrong << " of " << tint.inside
                            << " background pixels not tinted";
        EXPECT_GT(tint.inside, 5000u);
        EXPECT_EQ(tint.belowChanged, 0u) << name;
        if (!tinted) {
            velto_test::saveScreenshot(plain, (run_.folder() / (name + "-before.ppm")).string());
            velto_test::saveScreenshot(shot, (run_.folder() / (name + ".ppm")).string());
        }
    }
    // Waits until the background is as in `plain` again.
    void expectUntinted(const velto_test::Screenshot& plain, const std::string& name) {
        run_.hover(kAwayX, kAwayY);
        velto_test::Screenshot shot;
        EXPECT_TRUE(run_.waitForScreen(
            [&](const velto_test::Screenshot& s) { return tintOf(plain, s).changed == 0; }, 60, shot))
            << name << " stayed";
    }

    static constexpr uint32_t kAwayX = VeltoEditorRun::kWindowLeft + 60;
    static constexpr uint32_t kAwayY = VeltoEditorRun::kWindowBottom - 60;
    VeltoEditorRun run_;
};

TEST_F(VeltoGameEditor, ItsControlsActOnTheScenesBackgroundAndTheRenderer) {
    ASSERT_TRUE(run_.start(true));
    run_.key("F1");

    // The debugger, paused, lists the background's command. The pause holds the last frame the screen
    // shows, which may still be one the test game draws before its background: then it goes on and
    // pauses again.
    ASSERT_TRUE(run_.clickText("Debugger"));
    std::optional<velto_test::TextPlace> s2d;
    for (int attempt = 0; attempt < 5 && !s2d; attempt++) {
        if (attempt > 0) {
            run_.key("F4");
            ASSERT_TRUE(run_.waitForText("Pause (F4)", 60)) << "F4 did not resume the game";
        }
        ASSERT_TRUE(run_.clickText("Pause (F4)"));
        ASSERT_TRUE(run_.waitForText("Resume (F4)"));
        velto_test::Screenshot shot;
        run_.waitForScreen(
            [&](const velto_test::Screenshot& s) {
                s2d = velto_test::findText(s, "S2D Commands", VeltoEditorRun::kWindowLeft,
                                           VeltoEditorRun::kWindowTop, VeltoEditorRun::kWindowRight,
                                           VeltoEditorRun::kWindowBottom);
                return s2d.has_value();
            },
            10, shot);
    }
    ASSERT_TRUE(s2d) << "no held frame lists the background's command";

    // Hovering the command list's header tints the background's calls in the held picture, each pixel the
    // hover colour over it by half, and nothing else; the mouse away, the tint goes.
    const velto_test::Screenshot held = untinted();
    run_.hover(s2d->centerX(), s2d->centerY());
    expectTinted(held, velto_test::Rgb{255, 0, 255}, 2.0, "hovered");
    expectUntinted(held, "the hover tint");

    // Its command copies the hash of the whole image, the one its panel shows.
    run_.click(s2d->centerX(), s2d->centerY());
    ASSERT_TRUE(run_.clickText("Command #0"));
    ASSERT_TRUE(run_.clickText("Copy hash"));
    const std::string background = run_.clipboard();
    EXPECT_TRUE(isHash(background)) << background;
    EXPECT_TRUE(run_.waitForText("Hash: 0x" + background)) << "the panel shows another hash";
    run_.click(s2d->centerX(), s2d->centerY()); // folded again

    // The first stripe picked: its texture tile copies its own hash, the one its panel shows.
    const uint32_t pickX = onScreenX(TG_2D_FRAME_X + TG_2D_IMAGE_WIDTH / 2.0);
    const uint32_t pickY = onScreenY(TG_2D_FRAME_Y + TG_2D_STRIPE_ROWS / 2.0);
    const velto_test::Screenshot beforePick = run_.shoot();
    run_.click(pickX, pickY, 3);
    // The popup of the calls there opens right of and below the pick; its first line is the stripe's.
    velto_test::Screenshot popup;
    ASSERT_TRUE(run_.waitForScreen(
        [&](const velto_test::Screenshot& s) {
            return s.width == beforePick.width && s.height == beforePick.height &&
                   !(s.at(pickX + 30, pickY + 12) == beforePick.at(pickX + 30, pickY + 12));
        },
        60, popup))
        << "no popup opened at the pick";
    run_.click(pickX + 30, pickY + 12);
    // The tile's panel is open once its lines show ("Sample Width" among the first). The picked call's
    // lines can still move as the debugger scrolls to them, and a click that met another line is
    // repeated, each judged once velto has presented frames since.
    std::optional<velto_test::TextPlace> tile;
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; attempt++) {
        tile = run_.clickText("Texture tile #0:");
        ASSERT_TRUE(tile);
        ASSERT_TRUE(run_.waitForPresents(3));
        opened = run_.lookForText("Sample Width", 2).has_value();
    }
    ASSERT_TRUE(opened) << "the texture tile's panel did not open";
    // The tile's lines run on below the editor's window: the wheel brings its panel up, a notch at a
    // time until its button shows. The panel opens on a later frame than the click, and a wheel turned
    // before it has opened scrolls nothing; each notch is looked at once velto has presented frames
    // since, so that a slow frame does not have the wheel turned past the button.
    run_.hover(tile->centerX(), tile->centerY());
    for (int notch = 0; notch < 16 && !run_.lookForText("Copy hash", 1); notch++) {
        run_.xdotool("click 5");
        ASSERT_TRUE(run_.waitForPresents(3));
    }
    ASSERT_TRUE(run_.clickText("Copy hash"));
    const std::string stripe = run_.clipboard();
    EXPECT_TRUE(isHash(stripe)) << stripe;
    EXPECT_NE(stripe, background) << "a stripe is not the whole image";
    EXPECT_TRUE(run_.waitForText("Hash: 0x" + stripe)) << "the panel shows another hash";
    // "Dump TMEM" writes the stripe's texture memory as the cache holds it, the whole 4 KiB of it (as
    // the texture dumps write it), to the file the save dialog names.
    // The file is read once it holds that much, at most a minute after the click.
    ASSERT_TRUE(run_.clickText("Dump TMEM"));
    const std::filesystem::path dumped = run_.folder() / "tile.bin";
    std::string tmem;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tmem.size() < 4096 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250)); // the poll's pace
        tmem = velto_test::readFile(dumped);
    }
    ASSERT_TRUE(std::filesystem::exists(dumped)) << "nothing was dumped in 60 s";
    EXPECT_EQ(tmem.size(), 4096u);
    EXPECT_NE(tmem.find_first_not_of('\0'), std::string::npos) << "the dump holds no texel";

    // The Render tab's switches, the frame still held and drawn again: with the uber shaders alone and
    // made visible, the background shows half cyan; with both off again, as it was.
    ASSERT_TRUE(run_.clickText("Render"));
    const velto_test::Screenshot plain = untinted();
    ASSERT_TRUE(run_.setSwitch("Ubershaders Visible", "on"));
    ASSERT_TRUE(run_.setSwitch("Ubershaders Only", "on"));
    expectTinted(plain, velto_test::Rgb{0, 255, 255}, 3.0, "ubershaders");
    ASSERT_TRUE(run_.setSwitch("Ubershaders Only", "off"));
    ASSERT_TRUE(run_.setSwitch("Ubershaders Visible", "off"));
    expectUntinted(plain, "the ubershaders' tint");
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

    // The Render tab: the graphics API, lavapipe's vendor and the drawing's frame times.
    ASSERT_TRUE(run_.clickText("Render"));
    for (const char* text :
         {"Graphics API: Vulkan", "Vendor ID: 0x00010005", "Raytracing: 0",
          "Average Renderer (CPU):", "Average Renderer (GPU):", "Average Matching (CPU):",
          "Average Workload:", "Average Display List (CPU):", "Average Update Screen (CPU):"}) {
        EXPECT_TRUE(run_.waitForText(text)) << text;
    }
    // The GPU's time of a frame, between the timestamps around its drawing, is some time, and less than
    // the workload's whole step that drew it.
    const std::optional<double> gpu = run_.numberAfter("Average Renderer (GPU): ");
    const std::optional<double> workload = run_.numberAfter("Average Workload: ");
    ASSERT_TRUE(gpu && workload);
    EXPECT_GT(*gpu, 0.0);
    EXPECT_LT(*gpu, *workload);

    run_.stop();
    const std::string text = run_.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
}

// The debugger's colours while the game runs (nothing paused): hovering the background's command tints
// its calls in the frames the game goes on to draw, "View Native Samplers" gives them their view colour,
// and both go when the mouse leaves or the box is cleared. The game keeps running throughout.
TEST_F(VeltoGameEditor, ItsTintsShowWhileTheGameRuns) {
    ASSERT_TRUE(run_.start(true));
    run_.key("F1");
    ASSERT_TRUE(run_.clickText("Debugger"));
    const std::optional<velto_test::TextPlace> s2d = run_.waitForText("S2D Commands", 60);
    ASSERT_TRUE(s2d) << "no frame lists the background's command";
    ASSERT_TRUE(run_.waitForText("Pause (F4)")) << "the game is to run";
    const velto_test::Screenshot plain = untinted();

    run_.hover(s2d->centerX(), s2d->centerY());
    expectTinted(plain, velto_test::Rgb{255, 0, 255}, 2.0, "hovered while running");
    expectUntinted(plain, "the hover tint while running");

    // The background's tiles, whatever samplers they take, show one of the view's three tile colours,
    // once the switch says it is on.
    const velto_test::Rgb viewColours[] = {{64, 191, 64}, {64, 64, 191}, {191, 64, 64}};
    velto_test::Screenshot shot;
    const velto_test::Rgb* shown = nullptr;
    ASSERT_TRUE(run_.setSwitch("View Native Samplers", "on"));
    run_.hover(kAwayX, kAwayY);
    run_.waitForScreen(
        [&](const velto_test::Screenshot& s) {
            for (const velto_test::Rgb& colour : viewColours) {
                if (tintOf(plain, s, colour, 2.0).mixedWrong == 0) {
                    shown = &colour;
                    return true;
                }
            }
            return false;
        },
        120, shot);
    ASSERT_NE(shown, nullptr) << tintOf(plain, shot).changed << " of " << tintOf(plain, shot).inside
                              << " background pixels changed, none to a native-sampler colour";
    EXPECT_TRUE(run_.lookForText("Pause (F4)", 5)) << "the game stopped";
    ASSERT_TRUE(run_.waitForPresents(30)); // later frames keep it
    EXPECT_EQ(tintOf(plain, run_.shoot(), *shown, 2.0).mixedWrong, 0u);
    velto_test::saveScreenshot(shot, (run_.folder() / "native-samplers.ppm").string());
    ASSERT_TRUE(run_.setSwitch("View Native Samplers", "off"));
    run_.hover(kAwayX, kAwayY);
    velto_test::Screenshot cleared;
    run_.waitForScreen([&](const velto_test::Screenshot& s) { return tintOf(plain, s).changed == 0; }, 120,
                       cleared);
    expectUntinted(plain, "the native-sampler colours");
}

// "View Transform Groups" on the first scene's quad while the game runs: its calls, in no group, show a
// blue from their matrix over the picture by half, and only they; clearing the box brings the picture
// back.
TEST(VeltoDebuggerColours, TransformGroupsShowWhileTheGameRuns) {
    VeltoEditorRun run;
    if (const auto missing = run.prepare(0, "velto-transform-groups")) {
        GTEST_SKIP() << *missing;
    }
    run.writeEditorLayout("[Window][Game editor]\nPos=8,8\nSize=340,464\nCollapsed=0\n\n"
                          "[Window][Draw call library]\nPos=8,800\nSize=276,90\nCollapsed=1\n");
    ASSERT_TRUE(run.start(true));
    run.key("F1");
    ASSERT_TRUE(run.clickText("Debugger"));
    ASSERT_TRUE(run.waitForText("Pause (F4)"));
    // The first scene's frame (its fill, quad and rectangle: seven triangles) is the one on the screen.
    ASSERT_TRUE(run.waitForText("Triangles: 7", 120)) << "the debugger shows another frame";
    // Right of the editor, which covers the window's left 360 pixels.
    constexpr uint32_t kLeft = VeltoEditorRun::kWindowLeft + 370;
    const auto away = [&] {
        run.hover(VeltoEditorRun::kWindowRight - 40, VeltoEditorRun::kWindowBottom - 40);
    };
    away();
    const velto_test::Screenshot plain = run.settledPicture();
    // Pixels of the picture right of the editor that changed, and how many of those turned bluer.
    struct Change {
        uint64_t changed = 0, bluer = 0;
    };
    const auto changeOf = [&](const velto_test::Screenshot& s) {
        Change c;
        for (uint32_t y = VeltoEditorRun::kWindowTop; y < VeltoEditorRun::kWindowBottom; y++) {
            for (uint32_t x = kLeft; x < VeltoEditorRun::kWindowRight; x++) {
                const velto_test::Rgb& a = plain.at(x, y);
                const velto_test::Rgb& b = s.at(x, y);
                if (!(a == b)) {
                    c.changed++;
                    c.bluer += int(b.b) - int(b.r) > int(a.b) - int(a.r);
                }
            }
        }
        return c;
    };
    // The switch says when it changes; the picture is waited for after that.
    velto_test::Screenshot tinted;
    ASSERT_TRUE(run.setSwitch("View Transform Groups", "on"));
    away();
    const bool shown = run.waitForScreen(
        [&](const velto_test::Screenshot& s) {
            const Change c = changeOf(s);
            return c.changed > 5000 && c.bluer == c.changed;
        },
        120, tinted);
    velto_test::saveScreenshot(tinted, (run.folder() / "transform-groups.ppm").string());
    const Change c = changeOf(tinted);
    EXPECT_TRUE(shown) << c.changed << " pixels changed, " << c.bluer << " of them bluer";
    EXPECT_TRUE(run.lookForText("Pause (F4)", 5)) << "the game stopped";
    velto_test::Screenshot cleared;
    ASSERT_TRUE(run.setSwitch("View Transform Groups", "off"));
    away();
    const bool gone = run.waitForScreen(
        [&](const velto_test::Screenshot& s) { return changeOf(s).changed == 0; }, 120, cleared);
    EXPECT_TRUE(gone) << "the colours stayed: " << changeOf(cleared).changed << " pixels differ";
    if (HasFailure()) {
        run.keep();
    }
}

// The effects scene: after its frame is drawn the game writes a square into the picture itself, which
// the screen shows through a framebuffer operation over that picture. The held frame's only pair lists
// it at its end.
TEST(VeltoFramebufferOperations, TheGamesWritesIntoThePictureFollowThePairThatDrewIt) {
    VeltoEditorRun run;
    if (const auto missing = run.prepare(4, "velto-framebuffer-operations")) {
        GTEST_SKIP() << *missing;
    }
    run.writeEditorLayout(VeltoEditorRun::kTallEditorLayout);
    ASSERT_TRUE(run.start(true));
    run.key("F1");
    ASSERT_TRUE(run.clickText("Debugger"));
    // The scene also draws a frame that clears depth into another image; a loaded machine can pause on
    // that one, which has no operations: play on and pause again.
    // The framebuffer's tree stays open from one held frame to the next.
    bool held = false;
    for (int attempt = 0; attempt < 6 && !held; attempt++) {
        ASSERT_TRUE(run.clickText("Pause (F4)"));
        ASSERT_TRUE(run.waitForText("Resume (F4)"));
        if (attempt == 0) {
            ASSERT_TRUE(run.clickText("Framebuffers #0"));
        }
        held = run.lookForText("Framebuffer Operations(End)", 10).has_value();
        if (!held) {
            ASSERT_TRUE(run.clickText("Resume (F4)"));
        }
    }
    ASSERT_TRUE(held) << "no held frame had the effects scene's framebuffer operations";
    ASSERT_TRUE(run.clickText("Framebuffer Operations(End)"));
    ASSERT_TRUE(run.clickText("Operation #0"));
    char address[32];
    std::snprintf(address, sizeof(address), "Address: 0x%08X", TG_SCENE_COLOR_IMAGE);
    for (const char* text : {"WriteChanges", static_cast<const char*>(address)}) {
        EXPECT_TRUE(run.waitForText(text)) << text;
    }
    run.key("F4");
    run.stop();
    const std::string text = run.output();
    SCOPED_TRACE(text);
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos);
    if (HasFailure()) {
        run.keep();
    }
}

INSTANTIATE_TEST_SUITE_P(DeveloperMode, VeltoInspector, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "On" : "Off"; });

} // namespace
