// "Three-Point Filtering" in the game editor of the real velto, on the test game's filter scene (an 8 x 8
// texture magnified by bilinear filtering on a quad and a texture rectangle; testgame/gfx_scene_filter.h):
// velto starts at the Original resolution with developer mode on, the switch on as the player's default.
// The screen is compared with the scene as the texture filter draws it, scaled to the window: each window
// pixel well inside one of the console pixels must show that pixel filtered by three texels while
// the switch is on, and by four once it is clicked off on the editor's Configuration tab.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "testgame/filter_geometry.h"
#include "testgame/results.h"
#include "velto_editor_run.h"

namespace {

using velto_test::Rgb;
using velto_test::Screenshot;
using velto_test::VeltoEditorRun;

// A channel may be this far from the filter's value: the GPU filters in single precision and rounds once.
constexpr double kTolerance = 4.0;

// The game's picture on the screen: the bounding box of the scene's white fill.
struct Picture {
    uint32_t left = 0, top = 0, right = 0, bottom = 0;
};

std::optional<Picture> pictureOn(const Screenshot& shot) {
    Picture p{shot.width, shot.height, 0, 0};
    for (uint32_t y = 0; y < shot.height; y++) {
        for (uint32_t x = 0; x < shot.width; x++) {
            const Rgb c = shot.at(x, y);
            if (c.r >= 250 && c.g >= 250 && c.b >= 250) {
                p.left = std::min(p.left, x);
                p.right = std::max(p.right, x + 1);
                p.top = std::min(p.top, y);
                p.bottom = std::max(p.bottom, y + 1);
            }
        }
    }
    return p.left < p.right ? std::optional<Picture>(p) : std::nullopt;
}

struct Agreement {
    uint32_t judged = 0; // window pixels well inside a console pixel of the quad or the rectangle
    uint32_t wrong = 0;  // of those, a channel further than the tolerance from the filter's value
    double worst = 0.0;
};

// The screen against the filter scene drawn at the Original resolution with `threePoint` filtering. The
// output pass blends neighbouring console pixels within a window pixel of where they meet, and a console
// pixel at an edge of the quad or the rectangle may show either side: those are left out, and so is what
// lies right of `right` on the screen. The picture is where `picture` says, else where the screen shows it
// (the editor's white text would widen it).
Agreement agreement(const Screenshot& shot, bool threePoint, std::optional<Picture> picture = std::nullopt,
                    uint32_t right = UINT32_MAX) {
    Agreement a;
    if (!picture) {
        picture = pictureOn(shot);
    }
    if (!picture) {
        return a;
    }
    const double sx = (picture->right - picture->left) / 320.0, sy = (picture->bottom - picture->top) / 240.0;
    for (uint32_t y = picture->top; y < picture->bottom; y++) {
        const double cy = (y + 0.5 - picture->top) / sy;
        const double fy = cy - std::floor(cy);
        if (std::min(fy, 1.0 - fy) * sy < 1.0) {
            continue;
        }
        for (uint32_t x = picture->left; x < std::min(picture->right, right); x++) {
            const double cx = (x + 0.5 - picture->left) / sx;
            const double fx = cx - std::floor(cx);
            if (std::min(fx, 1.0 - fx) * sx < 1.0) {
                continue;
            }
            double edge = 0;
            const testgame_check::FilterColor want =
                testgame_check::filterSceneAt(std::floor(cx) + 0.5, std::floor(cy) + 0.5, threePoint, edge);
            if (edge < 1.0 || (want.r == 255 && want.g == 255 && want.b == 255)) {
                continue;
            }
            const Rgb c = shot.at(x, y);
            const double off =
                std::max({std::abs(c.r - want.r), std::abs(c.g - want.g), std::abs(c.b - want.b)});
            a.judged++;
            a.wrong += off > kTolerance;
            a.worst = std::max(a.worst, off);
        }
    }
    return a;
}

bool shows(const Screenshot& shot, bool threePoint, std::optional<Picture> picture = std::nullopt,
           uint32_t right = UINT32_MAX, uint32_t atLeast = 30000) {
    const Agreement a = agreement(shot, threePoint, picture, right);
    return a.judged > atLeast && a.wrong == 0;
}

TEST(VeltoFiltering, TheThreePointSwitchChoosesHowTheScenesTexturesAreFiltered) {
    VeltoEditorRun run;
    if (const auto missing = run.prepare(TG_CONFIG_SCENE_FILTER, "velto-filtering")) {
        GTEST_SKIP() << *missing;
    }
    // The editor tall enough for the Configuration tab's switches.
    run.writeEditorLayout(VeltoEditorRun::kTallEditorLayout);
    ASSERT_TRUE(run.start(true, "Original"));
    // Frames the game drew before its filter scene may still be on the screen.
    Screenshot shot;
    const bool threePointShown =
        run.waitForScreen([](const Screenshot& s) { return shows(s, true); }, 300, shot);
    const Agreement on = agreement(shot, true), onAsFourTexels = agreement(shot, false);
    EXPECT_TRUE(threePointShown) << on.wrong << " of " << on.judged << " pixels off, by up to " << on.worst;
    const std::optional<Picture> picture = pictureOn(shot);
    ASSERT_TRUE(picture);
    // Where the filters differ by more than the tolerance, four texels are not what the screen shows.
    EXPECT_GT(onAsFourTexels.wrong, on.judged / 4) << "of " << on.judged;
    if (const char* dump = std::getenv("VELTO_TEST_DUMP")) {
        velto_test::saveScreenshot(shot, std::string(dump) + "-three-point.ppm");
    }

    run.key("F1");
    ASSERT_TRUE(run.clickText("Configuration"));
    // The editor stands right of most of the quad, which shows the change while it is open: a click a slow
    // frame missed is repeated.
    constexpr uint32_t kEditorLeft = VeltoEditorRun::kWindowLeft + 700;
    bool switched = false;
    for (int attempt = 0; attempt < 3 && !switched; attempt++) {
        ASSERT_TRUE(run.clickText("Three-Point Filtering"));
        switched = run.waitForScreen(
            [&](const Screenshot& s) { return shows(s, false, picture, kEditorLeft, 10000); }, 30, shot);
    }
    EXPECT_TRUE(switched) << "the quad left of the editor still shows three-point filtering";
    run.key("F1");
    const bool fourTexelsShown =
        run.waitForScreen([](const Screenshot& s) { return shows(s, false); }, 60, shot);
    const Agreement off = agreement(shot, false), offAsThreePoint = agreement(shot, true);
    EXPECT_TRUE(fourTexelsShown) << off.wrong << " of " << off.judged << " pixels off, by up to "
                                 << off.worst;
    EXPECT_GT(offAsThreePoint.wrong, off.judged / 4) << "of " << off.judged;
    if (const char* dump = std::getenv("VELTO_TEST_DUMP")) {
        velto_test::saveScreenshot(shot, std::string(dump) + "-four-texels.ppm");
    }
    if (HasFailure()) {
        run.keep();
        velto_test::saveScreenshot(shot, (run.folder() / "last-screen.ppm").string());
    }
    run.stop();
    EXPECT_EQ(run.output().find("[vulkan-validation]"), std::string::npos) << run.output();
}

} // namespace
