// Frames between the game's frames in `velto` as a player runs it (a stored cartridge, the automatic start,
// a virtual X display, lavapipe with validation on), on the test game's motion scene at 30 frames a second
// with a Manual 60 Hz target: two display frames per game frame, the second halfway, and the scene's camera
// cuts counted (its first cut comes 16 game frames in). With the camera-cut test switched off no cut is
// counted; with the player's interpolation off the target is 30 and no frame is generated between two
// game frames. The frame rate the renderer detects from the game's swaps may change while a loaded
// machine makes the game miss retraces, so the runs look for the state line rather than wait for quiet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = VELTO_BINARY_DIR "/bin/";

std::string graphicsSettings(bool interpolation, uint32_t refreshRate) {
    return std::string(R"({"api_option": "Auto", "ar_option": "Original", "graphics_backend": "auto",
"hpfb_option": "Off", "hr_option": "Original", "interpolation": )") +
           (interpolation ? "true" : "false") + R"(, "msaa_option": "None", "res_option": "Original",
"rr_manual_value": )" +
           std::to_string(refreshRate) +
           R"(, "rr_option": "Manual", "texture_streaming": "Off", "wm_option": "Windowed"})";
}

class VeltoInterpolation : public ::testing::Test {
protected:
    void SetUp() override {
        if (!display_.start("1280x960x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-interpolation-XXXXXX";
        folder_ = mkdtemp(pattern);
        auto environment = velto_test::veltoEnvironment(folder_);
        environment.insert({{"VELTO_AUTO_START", "1"},
                            {"VELTO_TESTGAME_SCENE", "3"},
                            {"VELTO_TESTGAME_GAME_RATE", "30"},
                            {"VELTO_VULKAN_VALIDATION", "1"}});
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

    void runVelto(bool interpolation, const std::map<std::string, std::string>& extra) {
        const fs::path settings = folder_ / "data" / "VeltoRecompiled";
        fs::create_directories(settings);
        std::ofstream(settings / "graphics.json") << graphicsSettings(interpolation, 60);
        for (const auto& [name, value] : extra) {
            program_->environment()[name] = value;
        }
        // Each run reads only what it wrote: the graphics workers' logs of earlier runs go.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                fs::remove(entry.path());
            }
        }
        program_->start(kBin + "velto", {});
    }

    velto_test::VirtualDisplay display_;
    fs::path folder_;
    std::optional<velto_test::ProgramRun> program_;
};

struct SceneRun {
    const char* name;
    bool interpolation;
    std::map<std::string, std::string> environment;
    const char* state; // the workload thread's state line once the scene runs
    bool generates;    // frames between game frames are rendered
    bool cuts;         // "[velto-interp] camera cuts=1" is printed
};

TEST_F(VeltoInterpolation, MotionSceneAtThirtyWithASixtyHertzTarget) {
    const SceneRun runs[] = {
        {"interpolation on", true, {}, "generate=1 targetRate=60 viRate=30 displayFrames=2", true, true},
        {"camera-cut test off",
         true,
         {{"VELTO_TEST_P09_CAMERA_CUT", "0"}},
         "generate=1 targetRate=60 viRate=30 displayFrames=2",
         true,
         false},
        {"interpolation off", false, {}, "generate=0 targetRate=30 viRate=", false, false},
    };
    for (const SceneRun& run : runs) {
        SCOPED_TRACE(run.name);
        runVelto(run.interpolation, run.environment);
        const bool stateSeen = program_->waitFor(run.state, 300);
        // Three seconds of the scene hold more than five of its cuts.
        if (stateSeen) {
            std::this_thread::sleep_for(std::chrono::seconds(3));
        }
        if (run.cuts) {
            EXPECT_TRUE(program_->waitFor("[velto-interp] camera cuts=1\n", 30));
        }
        program_->stop();
        const std::string text = program_->output();
        ASSERT_TRUE(stateSeen) << text;
        EXPECT_EQ(text.find("first interpolated render since last state change: frame=0 curW=0.500") !=
                      std::string::npos,
                  run.generates)
            << text;
        EXPECT_EQ(text.find("generate=1") != std::string::npos, run.generates) << text;
        if (!run.cuts) {
            EXPECT_EQ(text.find("camera cuts="), std::string::npos) << text;
        }
        EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
        EXPECT_EQ(text.find("Validation requested but"), std::string::npos);
    }
}

} // namespace
