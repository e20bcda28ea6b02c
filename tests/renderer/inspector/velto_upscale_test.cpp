// "Upscale 2D Mode" in the real velto at Resolution 2x, set on the game editor's Configuration tab while
// the test game shows its filter scene (a filtered quad and a texture rectangle magnified eight times,
// testgame/gfx_scene_filter.h). Set to "Original", the rectangle is drawn as at the console's
// resolution: every console pixel of it is one colour, the scene's colour of that pixel, and
// the picture is the scale-1 picture with each pixel repeated. Set to "All", it shows the scale's
// detail: the two render pixels of a console pixel differ. Nothing but the rectangle changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "testgame/filter_geometry.h"
#include "testgame/results.h"
#include "velto_editor_run.h"

namespace {

using velto_test::Rgb;
using velto_test::Screenshot;
using velto_test::VeltoEditorRun;

// Where the 320 x 240 picture stands on the screen: the bounding box of its white fill, which reaches
// the picture's edges.
struct Picture {
    double left = 0, top = 0, scaleX = 0, scaleY = 0;

    static Picture of(const Screenshot& shot) {
        uint32_t left = shot.width, top = shot.height, right = 0, bottom = 0;
        for (uint32_t y = 0; y < shot.height; y++) {
            for (uint32_t x = 0; x < shot.width; x++) {
                const Rgb c = shot.at(x, y);
                if (c.r >= 250 && c.g >= 250 && c.b >= 250) {
                    left = std::min(left, x);
                    right = std::max(right, x + 1);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        Picture p;
        if (left < right) {
            p = {double(left), double(top), (right - left) / 320.0, (bottom - top) / 240.0};
        }
        return p;
    }
    // The screen's colour at console point (x, y).
    Rgb at(const Screenshot& shot, double x, double y) const {
        return shot.at(uint32_t(left + x * scaleX), uint32_t(top + y * scaleY));
    }
    // Whether screen pixel (x, y) lies within `margin` console pixels of the rectangle.
    bool nearRectangle(uint32_t x, uint32_t y, double margin) const {
        const double cx = (x + 0.5 - left) / scaleX, cy = (y + 0.5 - top) / scaleY;
        return cx > TG_FILTER_RECT_LEFT - margin && cx < TG_FILTER_RECT_LEFT + TG_FILTER_RECT_SIZE + margin &&
               cy > TG_FILTER_RECT_TOP - margin && cy < TG_FILTER_RECT_TOP + TG_FILTER_RECT_SIZE + margin;
    }
};

int distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

int distance(Rgb a, const testgame_check::FilterColor& b) {
    return int(std::ceil(std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)})));
}

// Over the rectangle's console pixels (its outer ring left out, where the screen's filter blends in the
// fill): how many show one colour across their two render pixels, and how many show the scene's colour
// at their centre.
struct RectangleLook {
    uint32_t pixels = 0;
    uint32_t uniform = 0;
    uint32_t likeCentre = 0;
};

RectangleLook lookOf(const Screenshot& shot, const Picture& picture) {
    RectangleLook look;
    for (uint32_t j = 1; j + 1 < TG_FILTER_RECT_SIZE; j++) {
        for (uint32_t i = 1; i + 1 < TG_FILTER_RECT_SIZE; i++) {
            const double x = TG_FILTER_RECT_LEFT + i, y = TG_FILTER_RECT_TOP + j;
            double edge = 0;
            const testgame_check::FilterColor centre =
                testgame_check::filterSceneAt(x + 0.5, y + 0.5, true, edge);
            // The centres of the console pixel's upper-left and lower-right render pixels at 2x.
            const Rgb first = picture.at(shot, x + 0.25, y + 0.25);
            const Rgb second = picture.at(shot, x + 0.75, y + 0.75);
            look.pixels++;
            look.uniform += distance(first, second) <= 4;
            look.likeCentre += distance(picture.at(shot, x + 0.5, y + 0.5), centre) <= 12;
        }
    }
    return look;
}

class VeltoUpscale2D : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = run_.prepare(TG_CONFIG_SCENE_FILTER, "velto-upscale")) {
            GTEST_SKIP() << *missing;
        }
        run_.writeEditorLayout(VeltoEditorRun::kTallEditorLayout);
    }
    void TearDown() override {
        if (HasFailure()) {
            run_.keep();
        }
    }

    // Picks `choice` in the Configuration tab's "Upscale 2D Mode" combo (its box lies left of its label,
    // its list opens below it) and waits for the renderer to take it; the editor is closed again after.
    bool choose(const std::string& choice) {
        run_.key("F1");
        if (!run_.clickText("Configuration")) {
            return false;
        }
        const std::optional<velto_test::TextPlace> label = run_.waitForText("Upscale 2D Mode");
        if (!label) {
            return false;
        }
        bool taken = false;
        for (int attempt = 0; attempt < 3 && !taken; attempt++) { // a click a slow frame missed is repeated
            run_.click(label->left - 40, label->centerY());
            Screenshot shot;
            std::optional<velto_test::TextPlace> item;
            run_.waitForScreen(
                [&](const Screenshot& s) {
                    item = velto_test::findText(s, choice, VeltoEditorRun::kWindowLeft,
                                                label->top + label->height, VeltoEditorRun::kWindowRight,
                                                VeltoEditorRun::kWindowBottom);
                    return item.has_value();
                },
                30, shot);
            if (item) {
                run_.click(item->centerX(), item->centerY());
                taken = run_.program().waitFor("[RO64] Upscale 2D Mode: " + choice, 30);
            }
        }
        run_.key("F1");
        return taken;
    }

    VeltoEditorRun run_;
};

TEST_F(VeltoUpscale2D, OriginalDrawsTheRectangleAsAtTheConsolesResolution) {
    ASSERT_TRUE(run_.start(true, "Original2x"));
    ASSERT_TRUE(choose("Original"));
    const Screenshot native = run_.settledPicture();
    ASSERT_TRUE(choose("All"));
    const Screenshot upscaled = run_.settledPicture();
    run_.stop();
    EXPECT_EQ(run_.output().find("[vulkan-validation]"), std::string::npos) << run_.output();

    if (const char* dump = std::getenv("VELTO_TEST_DUMP")) {
        velto_test::saveScreenshot(native, std::string(dump) + "-original.ppm");
        velto_test::saveScreenshot(upscaled, std::string(dump) + "-all.ppm");
    }
    const Picture picture = Picture::of(native);
    ASSERT_GT(picture.scaleX, 2.0) << "no picture on the screen";
    // The rectangle's console pixels are one colour each, the scene's colour of each, when drawn as at
    // the console's resolution; upscaled, most show the filter's change across them.
    const RectangleLook nativeLook = lookOf(native, picture);
    const RectangleLook upscaledLook = lookOf(upscaled, picture);
    EXPECT_GE(nativeLook.uniform, nativeLook.pixels * 98 / 100) << "of " << nativeLook.pixels;
    EXPECT_GE(nativeLook.likeCentre, nativeLook.pixels * 95 / 100) << "of " << nativeLook.pixels;
    EXPECT_LE(upscaledLook.uniform, upscaledLook.pixels / 2) << "of " << upscaledLook.pixels;
    // Everything else, the filtered quad included, is the same picture.
    uint32_t differingOutside = 0, differingInside = 0;
    for (uint32_t y = 0; y < native.height; y++) {
        for (uint32_t x = 0; x < native.width; x++) {
            if (native.at(x, y) == upscaled.at(x, y)) {
                continue;
            }
            (picture.nearRectangle(x, y, 1.0) ? differingInside : differingOutside)++;
        }
    }
    EXPECT_EQ(differingOutside, 0u);
    EXPECT_GT(differingInside, 1000u);
}

} // namespace
