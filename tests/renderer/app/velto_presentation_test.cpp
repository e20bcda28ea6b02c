// What the renderer's settings do in `velto` as a player runs it (a stored cartridge, the automatic
// start, a virtual X display, lavapipe with validation on):
// - Resolution: the test game's 3D scene (a black quad and rectangle on a white fill) is rendered at the
//   internal resolution the setting asks for and shown in the window. The screenshot is compared, pixel
//   by pixel, with the scene's geometry sampled at that resolution and scaled to the window: the quad's
//   edges lie between console pixel centres (its top edge at 110.625), so at 2x they follow the finer
//   grid, half a console pixel from where the 1x grid puts them. Downsampling renders at its multiple and
//   shows the picture at the Resolution's scale, each pixel the mean of the ones rendered; the Expand aspect
//   widens the picture and the 3D scene to the window's shape, where Original keeps 4:3.
// - Whole runs of the game's scenes: the Manual refresh rate, counted by the present log
//   (VELTO_DIAG_PRESENT_LOG, the swap chain's presents) and the renderer's report when it ends; the uber
//   shaders alone (VX64_UBERSHADERS_ONLY); and Present Early, velto's presentation.
// - The effects scene (testgame/gfx_scene_effects.h): the blender's squares as its division by (A + B) gives
//   them, the post-blend noise's spread over the noise square, and the square the game writes with the
//   CPU over each finished frame, drawn into the shown target by the present request's operations and
//   found by the RAM check at the start of the game's next display list; at a
//   game rate below the display's, into every frame shown between the game's frames too (those the
//   burst capture keeps).
// - The split frame (testgame/gfx_scene_split.h): the game's CPU writes between the two display lists of
//   one frame, into rows neither list draws, found by the RAM check at the start of the second list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "renderer/formats/image_decoder.h"
#include "support/program_run.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "testgame/gfx_scene_effects.h"
#include "testgame/gfx_scene_fog.h"
#include "testgame/gfx_scene_split.h"
#include "testgame/results.h"
#include "testgame/scene_geometry.h"
#include "tree_paths.h"

namespace fs = std::filesystem;
using velto_test::Rgb;

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";

std::string graphicsSettings(const std::string& resolution, uint32_t refreshRate, bool interpolation,
                             const std::string& highPrecision, const std::string& aspect,
                             uint32_t downsampling, const std::string& backend) {
    return R"({"api_option": "Auto", "ar_option": ")" + aspect +
           R"(", "cutscene_aspect_ratio_mode": "Clamp16x9", "developer_mode": false, "distant_detail": "Off",
"ds_option": )" +
           std::to_string(downsampling) + R"(, "graphics_backend": ")" + backend + R"(", "hpfb_option": ")" +
           highPrecision + R"(", "hr_option": "Original", "interpolation": )" +
           std::string(interpolation ? "true" : "false") + R"(, "msaa_option": "None",
"object_distance": "Original", "res_option": ")" +
           resolution + R"(", "rr_manual_value": )" + std::to_string(refreshRate) +
           R"(, "rr_option": "Manual", "show_fps_counter": false, "texture_streaming": "Off",
"wm_option": "Windowed"})";
}

class VeltoSettings : public ::testing::Test {
protected:
    // Most rows read velto's output or the picture inside its window, not the window itself: they run on
    // a laptop's 1024x600 screen, where velto's window is 1024x576 and lavapipe draws a third of the pixels
    // of the desktop's 1600x900.
    void SetUp() override {
        if (!display_.start("1024x600x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-settings-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "0"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
        program_->start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
        ASSERT_EQ(program_->wait(60), 0) << program_->output();
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty()) {
            fs::remove_all(folder_);
        }
    }

    // For the rows that measure the window: a player's 1920x1080 desktop, where velto's window takes its
    // full 1600x900.
    void onTheDesktop() {
        display_.stop();
        ASSERT_TRUE(display_.start("1920x1080x24")) << "Xvfb did not start again";
    }

    // Starts velto with these settings (and the present log when asked).
    void runVelto(const std::string& resolution, uint32_t refreshRate, bool interpolation = false,
                  bool presentLog = false, const std::string& highPrecision = "Off",
                  const std::string& aspect = "Original", uint32_t downsampling = 0,
                  const std::string& backend = "auto") {
        program_->stop();
        lastWindowGone();
        const fs::path settings = folder_ / "data" / "VeltoRecompiled";
        fs::create_directories(settings);
        std::ofstream(settings / "graphics.json") << graphicsSettings(
            resolution, refreshRate, interpolation, highPrecision, aspect, downsampling, backend);
        // What the last run and its graphics workers wrote goes with it.
        fs::remove(folder_ / "output.txt");
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
        program_->environment()["VELTO_DIAG_PRESENT_LOG"] = presentLog ? "1" : "0";
        program_->start(kBin + "velto", {});
    }

    // A velto stopped a moment ago can leave its window on the display until the X server has let go of
    // its worker, and a screenshot then shows the last run's picture at the last run's settings: the
    // next run starts once no velto window is shown.
    void lastWindowGone() {
        const std::string search =
            "DISPLAY=" + display_.name() +
            " xdotool search --onlyvisible --name 'Pomki-Velto: Recompiled' >/dev/null 2>&1";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (std::system(search.c_str()) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the last run's velto window was still shown 120 s after velto was stopped";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // Starts velto on `backend` with test-game scene `scene` and takes screenshots until `shows` finds
    // what the scene should show (`seen` says what the last one showed).
    bool showScene(uint32_t scene, const std::string& backend,
                   const std::function<bool(const velto_test::Screenshot&, std::string&)>& shows,
                   std::string& seen) {
        program_->environment()["VELTO_TESTGAME_SCENE"] = std::to_string(scene);
        runVelto("Original", 60, false, false, "Off", "Original", 0, backend);
        velto_test::Screenshot shot;
        std::string error;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            if (velto_test::takeScreenshot(display_.name(), shot, error) && shows(shot, seen)) {
                return true;
            }
        }
        return false;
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

// The render target's pixel grid at a resolution scale: target pixels per console pixel across and down,
// and the horizontal factor of rectangles. A picture widened `stretch` times (the Expand aspect) is 320 x
// `stretch` x the scale pixels wide, rounded to an even count: the 3D scene's full-screen viewport widens
// with it, while a rectangle keeps its console width about the middle, its edges rounded outwards.
struct TargetGrid {
    double sx, sy, rectangleFactor;
};
TargetGrid targetGrid(double scale, double stretch) {
    long width = std::lround(320.0 * stretch * scale);
    width += width & 1;
    return {double(width) / 320.0, scale, 1.0 / stretch};
}

// Whether the scene is black at point `p` of the render target: the render pixel holding the point is
// black when its centre lies in the quad or the texture rectangle. `sure` is false where the centre lies
// too close to an edge of the quad to say.
bool darkAt(testgame_check::Point p, const TargetGrid& g, bool& sure) {
    using namespace testgame_check;
    const double column = std::floor(p.x), row = std::floor(p.y);
    const double in = insideQuadBy({(column + 0.5) / g.sx, (row + 0.5) / g.sy});
    sure = std::abs(in) > 0.05 / g.sy;
    const auto across = [&](int x) { return ((x - 160.0) * g.rectangleFactor + 160.0) * g.sx; };
    return in > 0.0 || (column >= std::floor(across(kTextureRectangleLeft)) &&
                        column < std::ceil(across(kTextureRectangleRight)) &&
                        row >= std::round(kTextureRectangleTop * g.sy) &&
                        row < std::round(kTextureRectangleBottom * g.sy));
}

// How the window pixels agree with the scene at two internal scales.
struct Agreement {
    uint32_t compared = 0;   // pixels where both scales are sure and the screen is plainly dark or light
    uint32_t matchScale = 0; // of those, agreeing with the scene at the scale under test
    uint32_t differing = 0;  // pixels where the two scales disagree
    uint32_t matchOnDiffering = 0;
    double stretch = 0.0; // the picture's width over 4:3 of its height
    // With downsampling: pixels well inside a shown pixel that the rendered grid's edges cover in part, and
    // of those, the ones showing the share of black their rendered pixels give.
    uint32_t partlyCovered = 0, showingTheirShare = 0;
};

// Each shown pixel of a picture rendered at `downsampling` times its scale is the mean of its box of
// rendered pixels.
Agreement compare(const velto_test::Screenshot& shot, double scale, double otherScale,
                  uint32_t downsampling) {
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
    a.stretch = (right - left) / ((bottom - top) * 4.0 / 3.0);
    // Where on the target of each scale a window pixel's centre lies.
    const TargetGrid grid = targetGrid(scale, a.stretch), otherGrid = targetGrid(otherScale, a.stretch);
    const auto onTarget = [&](uint32_t x, uint32_t y, const TargetGrid& g) {
        return testgame_check::Point{(x + 0.5 - left) / (right - left) * 320.0 * g.sx,
                                     (y + 0.5 - top) / (bottom - top) * 240.0 * g.sy};
    };
    for (uint32_t y = top; y < bottom; y++) {
        for (uint32_t x = left; x < right; x++) {
            const Rgb c = shot.at(x, y);
            if (!dark(c) && !light(c)) {
                continue; // the filter's blend where two render pixels meet
            }
            bool sure = false, otherSure = false;
            const bool want = darkAt(onTarget(x, y, grid), grid, sure);
            const bool other = darkAt(onTarget(x, y, otherGrid), otherGrid, otherSure);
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
    if (downsampling < 2) {
        return a;
    }
    const TargetGrid rendered = targetGrid(scale * downsampling, a.stretch);
    const double pixelWidth = (right - left) / (320.0 * grid.sx),
                 pixelHeight = (bottom - top) / (240.0 * grid.sy);
    for (uint32_t y = top; y < bottom; y++) {
        for (uint32_t x = left; x < right; x++) {
            // Away from where the output pass blends two shown pixels.
            const testgame_check::Point p = onTarget(x, y, grid);
            const double fx = p.x - std::floor(p.x), fy = p.y - std::floor(p.y);
            if (std::min(fx, 1.0 - fx) * pixelWidth < 0.5 || std::min(fy, 1.0 - fy) * pixelHeight < 0.5) {
                continue;
            }
            uint32_t black = 0;
            bool sure = true;
            for (uint32_t j = 0; j < downsampling; j++) {
                for (uint32_t i = 0; i < downsampling; i++) {
                    bool subSure = false;
                    black += darkAt(
                        {std::floor(p.x) * downsampling + i + 0.5, std::floor(p.y) * downsampling + j + 0.5},
                        rendered, subSure);
                    sure = sure && subSure;
                }
            }
            if (!sure || black == 0 || black == downsampling * downsampling) {
                continue;
            }
            a.partlyCovered++;
            const double share = 255.0 * (1.0 - double(black) / (downsampling * downsampling));
            const Rgb c = shot.at(x, y);
            a.showingTheirShare += std::abs(c.r - share) <= 12.0 && std::abs(c.g - share) <= 12.0 &&
                                   std::abs(c.b - share) <= 12.0;
        }
    }
    return a;
}

// The high-precision framebuffer setting draws into 16-bit-a-channel targets; the picture is the same.
// Downsampling renders at its multiple of the resolution and shrinks the picture to the resolution's
// scale, whose grid its edges follow. The Original aspect keeps the picture 4:3; Expand widens it to the
// window's shape, the 3D scene with it.
TEST_F(VeltoSettings, ResolutionSettingSetsTheInternalResolution) {
    ASSERT_NO_FATAL_FAILURE(onTheDesktop());
    struct Case {
        const char* setting;
        double scale, otherScale;
        const char* highPrecision;
        const char* aspect;
        uint32_t downsampling;
        double stretch;
    };
    constexpr double kWindowStretch = (1600.0 / 900.0) / (4.0 / 3.0);
    for (const Case& c : {Case{"Original", 1.0, 2.0, "Off", "Original", 0, 1.0},
                          Case{"Original2x", 2.0, 1.0, "Off", "Original", 0, 1.0},
                          Case{"Original2x", 2.0, 1.0, "On", "Original", 0, 1.0},
                          Case{"Original2x", 2.0, 1.0, "Off", "Original", 2, 1.0},
                          Case{"Original2x", 2.0, 1.0, "Off", "Expand", 0, kWindowStretch}}) {
        const std::string name = std::string(c.setting) + "-" + c.highPrecision + "-" + c.aspect + "-" +
                                 std::to_string(c.downsampling);
        SCOPED_TRACE(std::string(c.setting) + ", high precision " + c.highPrecision + ", aspect " + c.aspect +
                     ", downsampling " + std::to_string(c.downsampling));
        runVelto(c.setting, 60, false, false, c.highPrecision, c.aspect, c.downsampling);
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
            a = compare(shot, c.scale, c.otherScale, c.downsampling);
            // Frames shown from console memory before the first drawn one are at 1x: wait for the edges.
            if (a.compared > 100000u && a.matchScale >= a.compared - a.compared / 500 && a.differing > 200u &&
                a.matchOnDiffering >= a.differing * 9 / 10) {
                break;
            }
        }
        program_->stop();
        expectNoValidationMessages();
        if (const char* dump = std::getenv("VELTO_TEST_DUMP")) {
            std::ofstream out(std::string(dump) + "-" + name + ".ppm", std::ios::binary);
            out << "P6 " << shot.width << " " << shot.height << " 255\n";
            for (const Rgb& p : shot.pixels) {
                out.put(char(p.r)).put(char(p.g)).put(char(p.b));
            }
        }
        const bool high = std::string(c.highPrecision) == "On";
        EXPECT_NE(program_->output().find(high ? "[RO64] colour targets: high precision"
                                               : "[RO64] colour targets: standard precision"),
                  std::string::npos);
        ASSERT_GT(a.compared, 100000u) << "no scene on the screen";
        EXPECT_NEAR(a.stretch, c.stretch, 0.01);
        EXPECT_GE(a.matchScale, a.compared - a.compared / 500) << "of " << a.compared << " pixels";
        // Along the quad's edges the two grids disagree; the picture follows the one asked for.
        ASSERT_GT(a.differing, 200u);
        EXPECT_GE(a.matchOnDiffering, a.differing * 9 / 10) << "of " << a.differing << " edge pixels";
        if (c.downsampling > 1) {
            // The quad's bottom edge halves a row of shown pixels, which a picture drawn at the shown scale
            // has either black or white.
            EXPECT_GT(a.partlyCovered, 150u);
            EXPECT_GE(a.showingTheirShare, a.partlyCovered * 49 / 50) << "of " << a.partlyCovered;
        }
    }
}

// The present counts the graphics worker's log holds so far, in order. Other processes print the log too
// (the supervisor counts no presents): the worker's is the file with the highest count.
std::vector<uint64_t> presentCounts(const fs::path& folder) {
    std::vector<uint64_t> best;
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("worker-", 0) != 0) {
            continue;
        }
        std::vector<uint64_t> counts;
        const std::string text = velto_test::readFile(entry.path());
        const std::string tag = "[velto-present] count=";
        for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
            const size_t end = text.find('\n', at);
            if (end == std::string::npos) {
                break; // a line still being written
            }
            counts.push_back(std::strtoull(text.c_str() + at + tag.size(), nullptr, 10));
        }
        if (!counts.empty() && (best.empty() || counts.back() > best.back())) {
            best = std::move(counts);
        }
    }
    return best;
}

// Presents per second between two lines of the present log, as the test saw them appear: each line was
// written between two polls, so the rate lies between `low` (the widest span) and `high` (the narrowest).
struct PresentRate {
    double low = 0.0, high = 0.0;
    double seconds = 0.0;
    uint64_t presents = 0;
};

// Watches the present log of a running velto from the first line after `from` appears in its output,
// for `seconds` of lines (or until velto has ended).
class PresentLogWatch {
public:
    using Clock = std::chrono::steady_clock;

    void poll(const fs::path& folder, bool started) {
        const Clock::time_point now = Clock::now();
        const std::vector<uint64_t> counts = presentCounts(folder);
        for (size_t i = known_; started && i < counts.size(); i++) {
            seen_.push_back({counts[i], previous_, now});
        }
        known_ = counts.size();
        previous_ = now;
    }
    bool covers(std::chrono::seconds span) const {
        return seen_.size() >= 2 && seen_.back().at - seen_.front().before >= span;
    }
    std::optional<PresentRate> rate() const {
        if (seen_.size() < 2) {
            return std::nullopt;
        }
        const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
        const Seen& first = seen_.front();
        const Seen& last = seen_.back();
        PresentRate r;
        r.presents = last.count - first.count;
        r.seconds = seconds(last.at - first.at);
        r.low = double(r.presents) / seconds(last.at - first.before);
        r.high = double(r.presents) / std::max(seconds(last.before - first.at), 1e-3);
        return r;
    }

private:
    struct Seen {
        uint64_t count;
        Clock::time_point before, at;
    };
    std::vector<Seen> seen_;
    size_t known_ = 0;
    Clock::time_point previous_ = Clock::now();
};

// What the renderer says when a draw first goes through a specialised pipeline.
const std::string kFirstSpecialisedDraw = "[RO64] first draw through a specialised shader\n";

// The draws that took specialised pipelines, as the renderer reports when it ends
// ("[RO64] raster shaders: N specialised, F failed, D draws through them"); -1 without the line.
long specialisedDraws(const std::string& output) {
    const size_t at = output.rfind("[RO64] raster shaders: ");
    unsigned long shaders = 0, failed = 0, draws = 0;
    return at != std::string::npos &&
                   std::sscanf(output.c_str() + at, "[RO64] raster shaders: %lu specialised, %lu failed, %lu",
                               &shaders, &failed, &draws) == 3
               ? long(draws)
               : -1;
}

// What the renderer reports when it ends:
// "[RO64] presented early: R frames, B of C shown before the VI pointed at them, requested L ms before it on
// average" and
// "[RO64] present requests: S shown, D dropped (T for the target rate), ..." and
// "[RO64] idle work: N dispatches". Zeros without the lines.
struct EndReport {
    unsigned long requested = 0, before = 0, confirmed = 0;
    double aheadMs = 0.0;
    unsigned long shown = 0, dropped = 0, thinned = 0;
    unsigned long idleDispatches = 0;
    unsigned long noiseDraws = 0;
};
EndReport endReport(const std::string& output) {
    EndReport e;
    if (const size_t at = output.rfind("[RO64] presented early: "); at != std::string::npos) {
        std::sscanf(output.c_str() + at,
                    "[RO64] presented early: %lu frames, %lu of %lu shown before the VI pointed at them, "
                    "requested %lf",
                    &e.requested, &e.before, &e.confirmed, &e.aheadMs);
    }
    if (const size_t at = output.rfind("[RO64] idle work: "); at != std::string::npos) {
        std::sscanf(output.c_str() + at, "[RO64] idle work: %lu", &e.idleDispatches);
    }
    if (const size_t at = output.rfind("[RO64] post-blend noise: "); at != std::string::npos) {
        std::sscanf(output.c_str() + at, "[RO64] post-blend noise: %lu", &e.noiseDraws);
    }
    if (const size_t at = output.rfind("[RO64] present requests: "); at != std::string::npos) {
        std::sscanf(output.c_str() + at, "[RO64] present requests: %lu shown, %lu dropped (%lu", &e.shown,
                    &e.dropped, &e.thinned);
    }
    return e;
}

// The game's own scenes played to their end, drawing a frame at every retrace.
// - Manual refresh rate: with a target of 30 the present thread leaves out requests for the target rate
//   and the present log never counts more than 30 presents a second; with 60 nothing is left out for it.
//   How many a second the machine manages below the target is its own: a loaded machine presents fewer,
//   so only the ceiling is checked and the figures are printed.
// - Ubershaders only: no draw takes a specialised pipeline.
// - Idle work (on by default): dispatched while the renderer waits for the game.
// - The output pass draws every frame with the player's default filter, anti-aliased pixel scaling.
// - Present Early: the game's scenes draw into images the VI does not show, so little is presented early
//   here; the motion scene's test below shows it.
TEST_F(VeltoSettings, WholeRunsFollowTheRefreshRateAndTheUbershaderSwitch) {
    // With interpolation off the program locks the target at 30; above 30 it needs interpolation on (at the
    // game's 60 it generates no frame between).
    struct Run {
        uint32_t target;
        bool interpolation;
        const char* ubershadersOnly;
    };
    program_->environment()["VELTO_AUTO_START"] = "exit";
    program_->environment().erase("VELTO_TESTGAME_SCENE");
    for (const Run& run : {Run{30, false, "1"}, Run{60, true, "0"}}) {
        SCOPED_TRACE("Manual " + std::to_string(run.target) +
                     ", VX64_UBERSHADERS_ONLY=" + run.ubershadersOnly);
        program_->environment()["VX64_UBERSHADERS_ONLY"] = run.ubershadersOnly;
        runVelto("Original", run.target, run.interpolation, true);
        // The workload thread names the rates it works with whenever they change: the game's rate is 60
        // while it draws at every retrace. The rate is measured from then, over six seconds of the log.
        const std::string rates = "targetRate=" + std::to_string(run.target) + " viRate=60 ";
        PresentLogWatch watch;
        bool measuring = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(600);
        // Until the renderer's report, which it writes as velto ends.
        bool ended = false;
        while (!ended && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::string text = program_->output();
            measuring = measuring || text.find(rates) != std::string::npos;
            ended = text.find("[RO64] present requests: ") != std::string::npos;
            if (!watch.covers(std::chrono::seconds(6))) {
                watch.poll(folder_, measuring);
            }
        }
        ASSERT_EQ(program_->wait(120), 0) << program_->output();
        expectNoValidationMessages();
        const std::string output = program_->output();
        ASSERT_TRUE(measuring) << output;

        const std::optional<PresentRate> rate = watch.rate();
        ASSERT_TRUE(rate.has_value()) << output;
        std::printf("Manual %u: %llu presents in %.2f s, %.1f to %.1f a second\n", run.target,
                    static_cast<unsigned long long>(rate->presents), rate->seconds, rate->low, rate->high);
        EXPECT_GT(rate->presents, 0u);
        // One present more for the frame that may be in flight at either end.
        EXPECT_LE(rate->low, run.target + 2.0 / rate->seconds);
        const EndReport e = endReport(output);
        std::printf(
            "requests: %lu shown, %lu dropped, %lu for the target rate; presented early: %lu, %lu of %lu "
            "before their VI update, %.1f ms ahead\n",
            e.shown, e.dropped, e.thinned, e.requested, e.before, e.confirmed, e.aheadMs);
        std::fflush(stdout); // the next run's child starts with a copy of what is buffered
        // The player's default filter reaches the output pass: every frame drawn goes through it.
        unsigned long nearest = 0, linear = 0, scaling = 0;
        const size_t report = output.rfind("[RO64] output pass: ");
        ASSERT_NE(report, std::string::npos) << output;
        ASSERT_EQ(std::sscanf(output.c_str() + report,
                              "[RO64] output pass: %lu frames nearest, %lu linear, %lu anti-aliased",
                              &nearest, &linear, &scaling),
                  3);
        EXPECT_EQ(nearest + linear, 0u);
        EXPECT_GT(scaling, 0u);
        // Idle work is on by default: the renderer dispatched it while it waited for the game's frames.
        std::printf("idle work: %lu dispatches; post-blend noise: %lu draws\n", e.idleDispatches,
                    e.noiseDraws);
        EXPECT_GT(e.idleDispatches, 0u) << output;
        if (run.target == 30) {
            // Requests are thinned to the target only while they come faster than it: a machine that
            // presents fewer than 30 a second (two busy cores) shows every request it can, and drops the
            // rest as late, which is not what this row checks.
            if (rate->high >= run.target - 1.0) {
                EXPECT_GT(e.thinned, 0u) << output;
            } else {
                std::printf("thinning not checked: %.1f presents a second never reached the target %u\n",
                            rate->high, run.target);
            }
        } else {
            EXPECT_EQ(e.thinned, 0u) << output;
        }

        // The uber shaders alone: not one draw went through a specialised pipeline. Without the switch,
        // that they take over once built is the next test's: their threads run at idle priority, and a
        // busy machine can end the whole run before the first is built.
        if (run.ubershadersOnly[0] == '1') {
            EXPECT_EQ(specialisedDraws(output), 0) << output;
            EXPECT_EQ(output.find(kFirstSpecialisedDraw), std::string::npos) << output;
        }

        EXPECT_LE(e.confirmed, e.requested);
    }
}

// Without the uber-shader switch, the draws go through the specialised pipelines once those are built.
// Their compiler threads run at idle priority: the game keeps drawing its first scene until the first
// such draw, which a busy machine delays by minutes.
TEST_F(VeltoSettings, SpecialisedShadersTakeOverOnceBuilt) {
    program_->environment()["VX64_UBERSHADERS_ONLY"] = "0";
    runVelto("Original", 30);
    const bool drawn = program_->waitFor(kFirstSpecialisedDraw, 600);
    program_->stop();
    EXPECT_TRUE(drawn) << "no draw went through a specialised shader within 600 s\n" << program_->output();
    expectNoValidationMessages();
}

// Present Early, velto's presentation, on the motion scene, which draws its frames into two images in turn
// at 20 a second: full sync presents each frame it drew, and the VI update that then points the VI at it
// presents nothing more: the frame was asked for at full sync, ahead of that update, which is when the
// other mode would have presented it. The renderer reports it after 120 such updates.
TEST_F(VeltoSettings, PresentEarlyShowsTheMotionSceneAVIUpdateSooner) {
    program_->environment()["VELTO_TESTGAME_SCENE"] = "3";
    program_->environment()["VELTO_TESTGAME_GAME_RATE"] = "20";
    runVelto("Original", 30);
    const bool reported = program_->waitFor("[RO64] presented early: ", 600);
    program_->stop();
    expectNoValidationMessages();
    ASSERT_TRUE(reported) << program_->output();
    const EndReport e = endReport(program_->output());
    std::printf("presented early: %lu, %lu of %lu before their VI update, %.1f ms ahead\n", e.requested,
                e.before, e.confirmed, e.aheadMs);
    std::fflush(stdout);
    EXPECT_EQ(e.confirmed, 120u);
    EXPECT_GE(e.requested, e.confirmed);
    // Each was asked for ahead of its VI update. How many the present thread had on the screen by then is
    // the machine's (a loaded one falls behind and drops requests): printed, not checked.
    EXPECT_GT(e.aheadMs, 0.0);
}

// The effects scene at 1x, read at the centres of its console pixels on the screen (the output pass's
// pixel scaling keeps a pixel's own colour there).
class EffectsPicture {
public:
    explicit EffectsPicture(const velto_test::Screenshot& shot) : shot_(shot) {
        // The white fill reaches the picture's edges.
        left_ = shot.width, top_ = shot.height;
        uint32_t right = 0, bottom = 0;
        for (uint32_t y = 0; y < shot.height; y++) {
            for (uint32_t x = 0; x < shot.width; x++) {
                if (light(shot.at(x, y))) {
                    left_ = std::min(left_, x);
                    right = std::max(right, x + 1);
                    top_ = std::min(top_, y);
                    bottom = std::max(bottom, y + 1);
                }
            }
        }
        valid_ = right > left_ + 320 && bottom > top_ + 240;
        sx_ = valid_ ? (right - left_) / 320.0 : 0.0;
        sy_ = valid_ ? (bottom - top_) / 240.0 : 0.0;
    }
    bool valid() const { return valid_; }
    Rgb at(uint32_t x, uint32_t y) const {
        return shot_.at(left_ + uint32_t((x + 0.5) * sx_), top_ + uint32_t((y + 0.5) * sy_));
    }
    // Whether every pixel of the square (its one-pixel border left out, where the filter meets the fill)
    // is `want`.
    bool squareIs(uint32_t left, uint32_t top, uint32_t size, Rgb want) const {
        for (uint32_t y = top + 1; y + 1 < top + size; y++) {
            for (uint32_t x = left + 1; x + 1 < left + size; x++) {
                const Rgb c = at(x, y);
                if (c.r != want.r || c.g != want.g || c.b != want.b) {
                    return false;
                }
            }
        }
        return true;
    }

private:
    const velto_test::Screenshot& shot_;
    uint32_t left_ = 0, top_ = 0;
    double sx_ = 0.0, sy_ = 0.0;
    bool valid_ = false;
};

// One channel of the blender: (P x A + M x B) / (A + B), rounded to nearest; `tie` when it lies halfway.
int blended(int p, int a, int m, int b, bool& tie) {
    const int sum = a + b;
    tie = (2 * (p * a + m * b)) % (2 * sum) == sum;
    return (2 * (p * a + m * b) + sum) / (2 * sum);
}

// The same over memory, as the console weighs it: the top five bits of A and of B, B one step more, and
// the quotient truncated (the pixel shaders read memory and blend so on lavapipe and llvmpipe alike). `m`
// is memory as the blender reads a 16-bit image: its five bits, the three below them zero.
int blendedOverMemory(int p, int a, int m, int b) {
    const int a5 = a >> 3, b5 = (b >> 3) + 1;
    return std::min((p * a5 + m * b5) / (a5 + b5), 255);
}

// Takes screenshots until one shows the effects scene with the game's own square over it.
bool waitForTheGamesSquare(const std::string& display, velto_test::Screenshot& shot) {
    const Rgb red{255, 0, 0};
    std::string error;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!velto_test::takeScreenshot(display, shot, error)) {
            continue;
        }
        const EffectsPicture picture(shot);
        if (picture.valid() &&
            picture.squareIs(TG_EFFECTS_CPU_LEFT, TG_EFFECTS_CPU_TOP, TG_EFFECTS_CPU_SIZE, red)) {
            return true;
        }
    }
    return false;
}

// The blend squares over the white fill (memory) or the blend colour, each the blender's: over memory with
// the console's five-bit weights, over the blend colour with the eight-bit ones, rounded.
void expectBlendSquares(const EffectsPicture& picture) {
    for (uint32_t i = 0; i < TG_EFFECTS_BLEND_COUNT; i++) {
        const TgEffectsBlend& blend = tg_effects_blends[i];
        SCOPED_TRACE("blend square " + std::to_string(i));
        const int a = int(blend.prim & 0xFF);
        const int b = blend.b == 0 ? 255 - a : 255;
        const bool memory = blend.m == 1;
        int want[3];
        for (int c = 0; c < 3; c++) {
            const int p = int(blend.prim >> (24 - 8 * c)) & 0xFF;
            // The white fill's five bits read as 31 << 3.
            const int m = memory ? 248 : int(TG_EFFECTS_BLEND_COLOR >> (24 - 8 * c)) & 0xFF;
            bool tie = false;
            want[c] = memory ? blendedOverMemory(p, a, m, b) : blended(p, a, m, b, tie);
            ASSERT_FALSE(tie) << "a case the rounding leaves open";
        }
        const uint32_t top = TG_EFFECTS_BLEND_TOP + i * TG_EFFECTS_BLEND_STEP;
        const Rgb seen =
            picture.at(TG_EFFECTS_BLEND_LEFT + TG_EFFECTS_BLEND_SIZE / 2, top + TG_EFFECTS_BLEND_SIZE / 2);
        EXPECT_TRUE(picture.squareIs(TG_EFFECTS_BLEND_LEFT, top, TG_EFFECTS_BLEND_SIZE,
                                     Rgb{uint8_t(want[0]), uint8_t(want[1]), uint8_t(want[2])}))
            << "want " << want[0] << "," << want[1] << "," << want[2] << ", centre " << int(seen.r) << ","
            << int(seen.g) << "," << int(seen.b);
    }
}

TEST_F(VeltoSettings, TheEffectsSceneShowsTheBlenderTheNoiseAndTheGamesOwnPixels) {
    program_->environment()["VELTO_TESTGAME_SCENE"] = std::to_string(TG_CONFIG_SCENE_EFFECTS);
    runVelto("Original", 60);
    velto_test::Screenshot shot;
    const bool shown = waitForTheGamesSquare(display_.name(), shot);
    // Both paths report themselves once they have run a while; the RAM check at the start of the next
    // display list finds the game's square in the framebuffer the GPU drew, and patches its target.
    const bool reported = program_->waitFor("[RO64] post-blend noise: ", 300) &&
                          program_->waitFor("[RO64] present operations: ", 300);
    const bool checked =
        program_->waitFor("[RO64] RAM check: the game wrote over framebuffers drawn on the GPU, ", 300);
    program_->stop();
    expectNoValidationMessages();
    ASSERT_TRUE(shown) << "the game's own square never showed over the frame\n" << program_->output();
    EXPECT_TRUE(reported) << program_->output();
    EXPECT_TRUE(checked) << program_->output();
    const EffectsPicture picture(shot);

    expectBlendSquares(picture);

    // The noise square: the grey dithered by noise to 132 or 140, then the post-blend noise's added and
    // subtracted steps of 0 to 7, so within 7 of those levels, and off them most of the time (without the
    // post-blend noise every pixel would be 132 or 140).
    uint32_t count = 0, offLevels = 0;
    double sum = 0.0;
    for (uint32_t y = TG_EFFECTS_NOISE_TOP + 1; y + 1 < TG_EFFECTS_NOISE_TOP + TG_EFFECTS_NOISE_SIZE; y++) {
        for (uint32_t x = TG_EFFECTS_NOISE_LEFT + 1; x + 1 < TG_EFFECTS_NOISE_LEFT + TG_EFFECTS_NOISE_SIZE;
             x++) {
            const Rgb c = picture.at(x, y);
            for (int v : {int(c.r), int(c.g), int(c.b)}) {
                ASSERT_GE(v, int(TG_EFFECTS_NOISE_GREY) - 7) << "at " << x << "," << y;
                ASSERT_LE(v, int(TG_EFFECTS_NOISE_GREY) + 8 + 7) << "at " << x << "," << y;
                offLevels += v != int(TG_EFFECTS_NOISE_GREY) && v != int(TG_EFFECTS_NOISE_GREY) + 8;
                sum += v;
                count++;
            }
        }
    }
    // Each step is 0 or 7 apart from the other with chance 1/8: 7/8 of the channels leave the levels. The
    // mean stays halfway between the levels (the dither takes either with chance 1/2, the noise adds 0).
    EXPECT_GT(offLevels, count * 3 / 4) << "of " << count;
    EXPECT_NEAR(sum / count, TG_EFFECTS_NOISE_GREY + 4.0, 0.5);
}

// The game writes its square over every frame before it swaps the frame in: whenever the window is looked
// at, the square is on it, on either API.
TEST_F(VeltoSettings, TheGamesOwnSquareIsInEveryWindowCapture) {
    for (const char* backend : {"vulkan", "opengl"}) {
        SCOPED_TRACE(backend);
        program_->environment()["VELTO_TESTGAME_SCENE"] = std::to_string(TG_CONFIG_SCENE_EFFECTS);
        runVelto("Original", 60, false, false, "Off", "Original", 0, backend);
        velto_test::Screenshot shot;
        const bool shown = waitForTheGamesSquare(display_.name(), shot);
        std::vector<std::string> missed;
        std::string error;
        const uint32_t captures = 10;
        for (uint32_t i = 0; shown && i < captures; i++) {
            if (!velto_test::takeScreenshot(display_.name(), shot, error)) {
                missed.push_back("capture " + std::to_string(i) + ": " + error);
                continue;
            }
            const EffectsPicture picture(shot);
            const bool square = picture.valid() && picture.squareIs(TG_EFFECTS_CPU_LEFT, TG_EFFECTS_CPU_TOP,
                                                                    TG_EFFECTS_CPU_SIZE, {255, 0, 0});
            if (!picture.valid()) {
                missed.push_back("capture " + std::to_string(i) + ": no picture of the scene");
            } else if (!square) {
                const Rgb c = picture.at(TG_EFFECTS_CPU_LEFT + TG_EFFECTS_CPU_SIZE / 2,
                                         TG_EFFECTS_CPU_TOP + TG_EFFECTS_CPU_SIZE / 2);
                missed.push_back("capture " + std::to_string(i) + ": square's centre " + std::to_string(c.r) +
                                 "," + std::to_string(c.g) + "," + std::to_string(c.b));
            }
            // VELTO_TEST_DUMP keeps the captures that missed it, for looking at.
            if (const char* keep = std::getenv("VELTO_TEST_DUMP"); keep != nullptr && !square) {
                velto_test::saveScreenshot(shot, std::string(keep) + "/" + backend + "-capture-" +
                                                     std::to_string(i) + ".ppm");
            }
        }
        program_->stop();
        expectNoValidationMessages();
        ASSERT_TRUE(shown) << "the game's own square never showed\n" << program_->output();
        std::string seen;
        for (const std::string& m : missed) {
            seen += m + "\n";
        }
        EXPECT_TRUE(missed.empty()) << missed.size() << " of " << captures << " captures without it:\n"
                                    << seen << program_->output();
    }
}

// The depth scene points the VI at the depth image: cleared to the far value (white as a 16-bit colour)
// by a fill into it as a colour image, then written as depth by the quad, whose depth lies mid-way between
// the planes (its 16-bit words show as cyans, blues and, past the middle, dark bands). Its colour goes into
// an image the screen never shows, and nothing of the frame goes into console memory. The screen shows the
// depth the quad left over a cleared buffer, not the white of the fill that the colour target holds, nor
// the quad's black colour of the earlier scenes, nor a depth buffer the clear never reached.
bool showsTheDepth(const velto_test::Screenshot& shot, std::string& seen) {
    const EffectsPicture picture(shot);
    uint32_t inside = 0, darkInside = 0, lightInside = 0, outside = 0, farOutside = 0;
    for (uint32_t y = 0; picture.valid() && y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const double in = testgame_check::insideQuadBy({x + 0.5, y + 0.5});
            const Rgb c = picture.at(x, y);
            if (in > 2.0) {
                inside++;
                darkInside += dark(c);
                lightInside += light(c);
            } else if (in < -2.0 && !(x >= 99 && x < 118 && y >= 49 && y < 68)) {
                outside++; // the texture rectangle left out: it writes depth too
                farOutside += light(c);
            }
        }
    }
    seen = picture.valid()
               ? std::to_string(inside) + " pixels inside the quad: " + std::to_string(darkInside) +
                     " dark, " + std::to_string(lightInside) + " light; " + std::to_string(farOutside) +
                     " of " + std::to_string(outside) + " outside the far value"
               : "no picture";
    return inside > 0 && lightInside == 0 && darkInside < inside && farOutside == outside;
}

TEST_F(VeltoSettings, ADepthImageShownAsColourShowsItsDepth) {
    for (const char* backend : {"vulkan", "opengl"}) {
        SCOPED_TRACE(backend);
        std::string seen;
        const bool shown = showScene(TG_CONFIG_SCENE_DEPTH, backend, showsTheDepth, seen);
        program_->stop();
        expectNoValidationMessages();
        EXPECT_TRUE(shown) << seen << "\n" << program_->output();
    }
}

// On OpenGL too the blender's mix with memory is drawn from the framebuffer in the pixel shader: every blend
// square is the blender's own, also where A + B is not 255.
TEST_F(VeltoSettings, OnOpenGLTheEffectsSceneShowsTheBlenderExactly) {
    program_->environment()["VELTO_TESTGAME_SCENE"] = std::to_string(TG_CONFIG_SCENE_EFFECTS);
    runVelto("Original", 60, false, false, "Off", "Original", 0, "opengl");
    velto_test::Screenshot shot;
    const bool shown = waitForTheGamesSquare(display_.name(), shot);
    program_->stop();
    ASSERT_TRUE(shown) << "the scene never showed\n" << program_->output();
    EXPECT_NE(program_->output().find("[velto] graphics: OpenGL"), std::string::npos) << program_->output();
    expectBlendSquares(EffectsPicture(shot));
}

// The fog scene's squares as the screen shows them: each vertex's fog alpha, 4 z - 128 clamped to eight
// bits, mixes the fog colour (red) into the shade (blue), (red a + blue (255 - a)) / 255 a channel. The
// alpha reaches the blender as a float, so a channel may be a step or two off. `seen` tells the worst
// channel's distance and the centre of each square.
bool showsTheFogSquares(const velto_test::Screenshot& shot, std::string& seen) {
    const EffectsPicture picture(shot);
    if (!picture.valid()) {
        seen = "no picture";
        return false;
    }
    bool all = true;
    std::ostringstream text;
    for (uint32_t s = 0; s < TG_FOG_SQUARES; s++) {
        const int a = std::clamp(4 * tg_fog_depths[s] - 128, 0, 255);
        const int want[3] = {(2 * 255 * a + 255) / 510, 0, (2 * 255 * (255 - a) + 255) / 510};
        const uint32_t left = TG_FOG_LEFT + s * TG_FOG_STEP;
        int worst = 0;
        for (uint32_t y = TG_FOG_TOP + 1; y + 1 < TG_FOG_TOP + TG_FOG_SIZE; y++) {
            for (uint32_t x = left + 1; x + 1 < left + TG_FOG_SIZE; x++) {
                const Rgb c = picture.at(x, y);
                worst = std::max(
                    {worst, std::abs(c.r - want[0]), std::abs(c.g - want[1]), std::abs(c.b - want[2])});
            }
        }
        const Rgb centre = picture.at(left + TG_FOG_SIZE / 2, TG_FOG_TOP + TG_FOG_SIZE / 2);
        text << "square " << s << " (z " << tg_fog_depths[s] << "): want " << want[0] << "," << want[1] << ","
             << want[2] << ", centre " << int(centre.r) << "," << int(centre.g) << "," << int(centre.b)
             << ", worst channel " << worst << " off\n";
        all &= worst <= 2;
    }
    seen = text.str();
    return all;
}

// The fog scene on the real velto (testgame/gfx_scene_fog.h): the near square blue, the far one red, the
// two between them mixed by their depths, on Vulkan and on OpenGL.
TEST_F(VeltoSettings, TheFogSceneFogsEachSquareByItsDepth) {
    for (const char* backend : {"vulkan", "opengl"}) {
        SCOPED_TRACE(backend);
        std::string seen;
        const bool shown = showScene(TG_CONFIG_SCENE_FOG, backend, showsTheFogSquares, seen);
        program_->stop();
        expectNoValidationMessages();
        EXPECT_TRUE(shown) << seen << program_->output();
    }
}

// The split frame (testgame/gfx_scene_split.h) as the screen shows it: the square of each of its two lists
// and, unless `withoutTheGames`, the square the game writes between them. `seen` tells each square's centre.
bool showsTheSplitFrame(const velto_test::Screenshot& shot, bool withoutTheGames, std::string& seen) {
    const EffectsPicture picture(shot);
    if (!picture.valid()) {
        seen = "no picture";
        return false;
    }
    const struct {
        const char* name;
        uint32_t left, top, size;
        Rgb color;
    } squares[] = {
        {"first list's", TG_SPLIT_FIRST_LEFT, TG_SPLIT_FIRST_TOP, TG_SPLIT_SIZE, {0, 0, 255}},
        {"second list's", TG_SPLIT_SECOND_LEFT, TG_SPLIT_SECOND_TOP, TG_SPLIT_SIZE, {0, 255, 0}},
        {"game's", TG_SPLIT_CPU_LEFT, TG_SPLIT_CPU_TOP, TG_SPLIT_CPU_SIZE, {255, 0, 0}},
    };
    bool all = true;
    seen.clear();
    for (const auto& square : squares) {
        const Rgb c = picture.at(square.left + square.size / 2, square.top + square.size / 2);
        seen += std::string(square.name) + " square's centre " + std::to_string(c.r) + "," +
                std::to_string(c.g) + "," + std::to_string(c.b) + "; ";
        if (!withoutTheGames || square.color.r != 255) {
            all &= picture.squareIs(square.left, square.top, square.size, square.color);
        }
    }
    return all;
}

// The game writes its square between the two display lists of each frame, into rows neither list draws
// (they hold the white of the scene's first fill): once the scene shows, every capture shows the square
// with the two lists' squares, on Vulkan and on OpenGL.
TEST_F(VeltoSettings, TheGamesWritesBetweenTheListsOfOneFrameShow) {
    for (const char* backend : {"vulkan", "opengl"}) {
        SCOPED_TRACE(backend);
        std::string seen;
        const bool shown = showScene(
            TG_CONFIG_SCENE_SPLIT, backend,
            [](const velto_test::Screenshot& shot, std::string& s) {
                return showsTheSplitFrame(shot, true, s);
            },
            seen);
        std::vector<std::string> missed;
        velto_test::Screenshot shot;
        std::string error;
        const uint32_t captures = 5;
        for (uint32_t i = 0; shown && i < captures; i++) {
            if (!velto_test::takeScreenshot(display_.name(), shot, error)) {
                missed.push_back("capture " + std::to_string(i) + ": " + error);
            } else if (std::string s; !showsTheSplitFrame(shot, false, s)) {
                missed.push_back("capture " + std::to_string(i) + ": " + s);
            }
        }
        program_->stop();
        expectNoValidationMessages();
        ASSERT_TRUE(shown) << "the split frame never showed: " << seen << "\n" << program_->output();
        std::string text;
        for (const std::string& m : missed) {
            text += m + "\n";
        }
        EXPECT_TRUE(missed.empty()) << missed.size() << " of " << captures << " captures without it:\n"
                                    << text << program_->output();
    }
}

// Whether a burst image of `width` RGBA pixels a row is the effects scene's, told by its noise square's grey
// at the centre.
bool noiseGrey(const std::vector<uint8_t>& pixels, uint32_t width) {
    const size_t at = (size_t(TG_EFFECTS_NOISE_TOP + TG_EFFECTS_NOISE_SIZE / 2) * width +
                       TG_EFFECTS_NOISE_LEFT + TG_EFFECTS_NOISE_SIZE / 2) *
                      4;
    for (size_t c = 0; c < 3; c++) {
        const uint32_t v = at + c < pixels.size() ? pixels[at + c] : 0;
        if (v + 7 < TG_EFFECTS_NOISE_GREY || v > TG_EFFECTS_NOISE_GREY + 8 + 7) {
            return false;
        }
    }
    return true;
}

// The game at 20 frames a second on a Manual 60 Hz target: each of its frames is shown as three (more
// when a loaded machine holds the game slower), the first two drawn by the workload thread between two
// of the game's frames. The game draws into the framebuffer the screen shows and writes its own square
// over each frame with the CPU once the GPU drew it: a request made after that write carries the change,
// and every frame it shows must show the square, those drawn into the presentation targets too. A request
// made between the GPU's frame and the write (at full sync, say, presenting early) would show none, as
// console memory held then, and the screen would flicker: none may be shown. The burst capture keeps the
// frames between the game's frames. On Vulkan and on OpenGL.
TEST_F(VeltoSettings, TheGamesOwnPixelsShowInEveryFrameBetweenItsFrames) {
    const auto showsThePixels = [&](const std::string& backend) {
        program_->environment()["VELTO_TESTGAME_SCENE"] = std::to_string(TG_CONFIG_SCENE_EFFECTS);
        program_->environment()["VELTO_TESTGAME_GAME_RATE"] = "20";
        // The burst starts at the first frame from workload `burstAt` on that has frames between game frames
        // (not one at a moment the game runs at the display's rate) and ends in a line of its result: DONE
        // with its 20 frames, or TIMEOUT when a slow machine kept fewer within its watchdog; those are
        // judged too. Should it have begun before the game's frame loop (a loaded machine takes more
        // workloads for the scenes before it), the run is made once more, the burst asked for 90 workloads
        // into the loop as this run found it.
        const auto runBurst = [&](uint64_t burstAt) {
            for (const auto& entry : fs::directory_iterator(folder_)) {
                if (entry.path().filename().string().rfind("interpolated-burst-", 0) == 0) {
                    fs::remove_all(entry.path());
                }
            }
            program_->environment()["VELTO_TEST_INTERP_BURST_AT_WORKLOAD"] = std::to_string(burstAt);
            runVelto("Original", 60, true, false, "Off", "Original", 0, backend);
            std::string ended;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(400);
            while (ended.empty() && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                const std::string text = program_->output();
                for (const char* word : {"DONE", "TIMEOUT", "NO_INTERPOLATION_ACTIVE", "ERROR"}) {
                    if (text.find(std::string("[velto-interp-burst] ") + word + " dir=") !=
                        std::string::npos) {
                        ended = word;
                    }
                }
            }
            program_->stop();
            return ended;
        };
        // The workload of the first state line after the game's scenes, 0 when there is none.
        const auto loopStart = [](const std::string& output) -> uint64_t {
            const size_t scenes = output.find("finished its scenes");
            const std::string state = "[velto-interp] workload=";
            const size_t at = scenes == std::string::npos ? scenes : output.find(state, scenes);
            return at == std::string::npos ? 0
                                           : std::strtoull(output.c_str() + at + state.size(), nullptr, 10);
        };
        // Whether at least half the frames the burst kept are the effects scene's, told by its noise square.
        const auto mostlyTheScene = [](const fs::path& dir) {
            std::istringstream rows(velto_test::readFile(dir / "manifest.csv"));
            std::string row;
            std::getline(rows, row); // the header
            uint32_t images = 0, scene = 0;
            while (std::getline(rows, row)) {
                const std::string bytes = velto_test::readFile(dir / row.substr(0, row.find(',')));
                std::vector<uint8_t> pixels;
                uint32_t width = 0, height = 0;
                std::string error;
                images++;
                scene += RO64::decodeImageRGBA8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                                pixels, width, height, error) &&
                         width == 320 && height == 240 && noiseGrey(pixels, width);
            }
            return images > 0 && scene * 2 >= images;
        };
        const auto lastBurst = [&] {
            fs::path found;
            for (const auto& entry : fs::directory_iterator(folder_)) {
                if (entry.path().filename().string().rfind("interpolated-burst-", 0) == 0) {
                    found = entry.path();
                }
            }
            return found;
        };
        const uint64_t firstAt = 900;
        std::string result = runBurst(firstAt);
        fs::path burst = lastBurst();
        std::string earlier;
        if (result != "DONE" && result != "TIMEOUT") {
            earlier = "the first run's burst ended " + result + "\n" + program_->output();
        }
        if (!earlier.empty() || burst.empty() || !mostlyTheScene(burst)) {
            const uint64_t loop = loopStart(program_->output());
            result = runBurst(std::max(firstAt + 1, loop + 90));
            burst = lastBurst();
        }
        expectNoValidationMessages();
        ASSERT_TRUE(result == "DONE" || result == "TIMEOUT") << result << "\n"
                                                             << program_->output() << earlier;
        ASSERT_FALSE(burst.empty());
        // VELTO_TEST_DUMP keeps the burst for looking at.
        if (const char* keep = std::getenv("VELTO_TEST_DUMP")) {
            fs::copy(burst, fs::path(keep) / burst.filename(), fs::copy_options::recursive);
        }

        std::istringstream manifest(velto_test::readFile(burst / "manifest.csv"));
        std::string line;
        std::getline(manifest, line); // the header
        uint32_t judged = 0, images = 0, withSquare = 0;
        while (std::getline(manifest, line)) {
            SCOPED_TRACE(line);
            images++;
            const std::string bytes = velto_test::readFile(burst / line.substr(0, line.find(',')));
            std::vector<uint8_t> pixels;
            uint32_t width = 0, height = 0;
            std::string error;
            ASSERT_TRUE(RO64::decodeImageRGBA8(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                               pixels, width, height, error))
                << error;
            // The capture keeps the frame as drawn, at the internal resolution (1x: the console's pixels).
            ASSERT_EQ(width, 320u);
            ASSERT_EQ(height, 240u);
            const auto at = [&](uint32_t x, uint32_t y) {
                const uint8_t* p = &pixels[(size_t(y) * width + x) * 4];
                return Rgb{p[0], p[1], p[2]};
            };
            // The game shows its other scenes while it runs its checks: only the effects scene is judged.
            if (!noiseGrey(pixels, width)) {
                continue;
            }
            judged++;
            uint32_t red = 0;
            for (uint32_t y = TG_EFFECTS_CPU_TOP; y < TG_EFFECTS_CPU_TOP + TG_EFFECTS_CPU_SIZE; y++) {
                for (uint32_t x = TG_EFFECTS_CPU_LEFT; x < TG_EFFECTS_CPU_LEFT + TG_EFFECTS_CPU_SIZE; x++) {
                    const Rgb c = at(x, y);
                    red += c.r == 255 && c.g == 0 && c.b == 0;
                }
            }
            // The square whole, and nothing of it beside it: the fill there is the GPU's white.
            EXPECT_EQ(red, TG_EFFECTS_CPU_SIZE * TG_EFFECTS_CPU_SIZE) << "a frame without the game's square";
            withSquare += red == TG_EFFECTS_CPU_SIZE * TG_EFFECTS_CPU_SIZE;
            const Rgb beside = at(TG_EFFECTS_CPU_LEFT - 4, TG_EFFECTS_CPU_TOP + TG_EFFECTS_CPU_SIZE / 2);
            EXPECT_TRUE(light(beside)) << int(beside.r) << "," << int(beside.g) << "," << int(beside.b);
        }
        EXPECT_GE(judged * 2, images) << "frames of the effects scene among those kept";
        EXPECT_GT(judged, 0u);
        std::printf("%s: %u of %u frames of the effects scene kept show the game's square\n", backend.c_str(),
                    withSquare, judged);
        std::fflush(stdout);
    };
    for (const char* backend : {"vulkan", "opengl"}) {
        SCOPED_TRACE(backend);
        showsThePixels(backend);
    }
}

} // namespace
