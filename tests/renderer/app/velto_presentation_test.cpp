// What the renderer's settings do in `velto` as a player runs it (a stored cartridge, the automatic
// start, a virtual X display, lavapipe with validation on):
// - Resolution: the test game's 3D scene (a black quad and rectangle on a white fill) is rendered at the
//   internal resolution the setting asks for and shown in the window. The screenshot is compared, pixel
//   by pixel, with the scene's geometry sampled at that resolution and scaled to the window: the quad's
//   edges lie between console pixel centres (its top edge at 110.625), so at 2x they follow the finer
//   grid, half a console pixel from where the 1x grid puts them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/scene_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using velto_test::Rgb;

namespace {

const std::string kBin = VELTO_BINARY_DIR "/bin/";

std::string graphicsSettings(const std::string& resolution, uint32_t refreshRate) {
    return R"({"api_option": "Auto", "ar_option": "Original", "cutscene_aspect_ratio_mode": "Clamp16x9",
"developer_mode": false, "distant_detail": "Off", "ds_option": 0, "graphics_backend": "auto",
"hpfb_option": "Off", "hr_option": "Original", "interpolation": false, "msaa_option": "None",
"object_distance": "Original", "res_option": ")" +
           resolution + R"(", "rr_manual_value": )" + std::to_string(refreshRate) +
           R"(, "rr_option": "Manual", "show_fps_counter": false, "texture_streaming": "Off",
"wm_option": "Windowed"})";
}

class VeltoSettings : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start("1920x1080x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-settings-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "0"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
        program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR "/testgame/testgame.z64"});
        ASSERT_EQ(program_->wait(60), 0) << program_->output();
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // Starts velto with these settings.
    void runVelto(const std::string& resolution, uint32_t refreshRate) {
        const fs::path settings = folder_ / "data" / "VeltoRecompiled";
        fs::create_directories(settings);
        std::ofstream(settings / "graphics.json") << graphicsSettings(resolution, refreshRate);
        // What the last run and its graphics workers wrote goes with it.
        fs::remove(folder_ / "output.txt");
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
        program_->start(kBin + "velto", {});
    }

    void expectNoValidationMessages() {
        const std::string text = program_->output();
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    std::optional<velto_test::ProgramRun> program_;
};

bool light(Rgb c) {
    return c.r >= 200 && c.g >= 200 && c.b >= 200;
}
bool dark(Rgb c) {
    return c.r <= 55 && c.g <= 55 && c.b <= 55;
}

// Whether the scene is black at console point `p` when drawn at `scale`: the render pixel holding the
// point is black when its centre lies in the quad or the texture rectangle. `sure` is false where the
// centre lies too close to an edge to say.
bool darkAt(testgame_check::Point p, double scale, bool& sure) {
    const testgame_check::Point centre{(std::floor(p.x * scale) + 0.5) / scale,
                                       (std::floor(p.y * scale) + 0.5) / scale};
    const double in = testgame_check::insideQuadBy(centre);
    sure = std::abs(in) > 0.05 / scale;
    return in > 0.0 ||
           testgame_check::inTextureRectangle(int(std::floor(centre.x)), int(std::floor(centre.y)));
}

// How the window pixels agree with the scene at two internal scales.
struct Agreement {
    uint32_t compared = 0;   // pixels where both scales are sure and the screen is plainly dark or light
    uint32_t matchScale = 0; // of those, agreeing with the scene at the scale under test
    uint32_t differing = 0;  // pixels where the two scales disagree
    uint32_t matchOnDiffering = 0;
};

Agreement compare(const velto_test::Screenshot& shot, double scale, double otherScale) {
    // The picture: the bounding box of the light pixels (the white fill reaches the picture's edges).
    uint32_t left = shot.width, top = shot.height, right = 0, bottom = 0;
    for (uint32_t y = 0; y < shot.height; y++) {
        for (uint32_t x = 0; x < shot.width; x++) {
            if (light(shot.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
    }
    Agreement a;
    if (left >= right) {
        return a;
    }
    const double sx = (right - left) / 320.0, sy = (bottom - top) / 240.0;
    for (uint32_t y = top; y < bottom; y++) {
        for (uint32_t x = left; x < right; x++) {
            const Rgb c = shot.at(x, y);
            if (!dark(c) && !light(c)) {
                continue; // the filter's blend where two render pixels meet
            }
            const testgame_check::Point p{(x + 0.5 - left) / sx, (y + 0.5 - top) / sy};
            bool sure = false, otherSure = false;
            const bool want = darkAt(p, scale, sure);
            const bool other = darkAt(p, otherScale, otherSure);
            if (!sure || !otherSure) {
                continue;
            }
            a.compared++;
            a.matchScale += dark(c) == want;
            if (want != other) {
                a.differing++;
                a.matchOnDiffering += dark(c) == want;
            }
        }
    }
    return a;
}

TEST_F(VeltoSettings, ResolutionSettingSetsTheInternalResolution) {
    struct Case {
        const char* setting;
        double scale, otherScale;
    };
    for (const Case& c : {Case{"Original", 1.0, 2.0}, Case{"Original2x", 2.0, 1.0}}) {
        SCOPED_TRACE(c.setting);
        runVelto(c.setting, 60);
        // The game shows the scene among others while it runs its checks, and on every frame once it
        // has finished them: screenshots until one shows it.
        velto_test::Screenshot shot;
        Agreement a;
        std::string error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (!velto_test::takeScreenshot(display_.name(), shot, error)) {
                continue;
            }
            a = compare(shot, c.scale, c.otherScale);
            // Frames shown from console memory before the first drawn one are at 1x: wait for the edges.
            if (a.compared > 100000u && a.matchScale >= a.compared - a.compared / 500 && a.differing > 200u &&
                a.matchOnDiffering >= a.differing * 9 / 10) {
                break;
            }
        }
        program_->stop();
        expectNoValidationMessages();
        if (const char* dump = std::getenv("VELTO_TEST_DUMP")) {
            std::ofstream out(std::string(dump) + "-" + c.setting + ".ppm", std::ios::binary);
            out << "P6 " << shot.width << " " << shot.height << " 255\n";
            for (const Rgb& p : shot.pixels) {
                out.put(char(p.r)).put(char(p.g)).put(char(p.b));
            }
        }
        ASSERT_GT(a.compared, 100000u) << "no scene on the screen";
        EXPECT_GE(a.matchScale, a.compared - a.compared / 500) << "of " << a.compared << " pixels";
        // Along the quad's edges the two grids disagree; the picture follows the one asked for.
        ASSERT_GT(a.differing, 200u);
        EXPECT_GE(a.matchOnDiffering, a.differing * 9 / 10) << "of " << a.differing << " edge pixels";
    }
}

} // namespace
