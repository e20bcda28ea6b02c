// Runs of `velto` on the test game's scenes as a player or developer starts it: a virtual X display, a
// folder of the test's own (removed afterwards) holding the stored cartridge, the automatic start of the
// motion scene (a run may ask for another) and lavapipe with validation on. Each run starts from that
// environment with its own additions only, and reads only the graphics workers' logs it wrote. A run may
// ask for a burst capture and wait for its result.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>

#include "game_rates.h"
#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace velto_test {

class VeltoMotionRun : public ::testing::Test {
protected:
    // `name` names the temporary folder ("/tmp/<name>-XXXXXX").
    explicit VeltoMotionRun(std::string name) : name_(std::move(name)) {}

    void SetUp() override {
        if (!display_.start("1280x960x24")) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        std::string pattern = "/tmp/" + name_ + "-XXXXXX";
        folder_ = mkdtemp(pattern.data());
        auto environment = veltoEnvironment(folder_);
        environment.insert(
            {{"VELTO_AUTO_START", "1"}, {"VELTO_TESTGAME_SCENE", "3"}, {"VELTO_VULKAN_VALIDATION", "1"}});
        program_.emplace(folder_, environment);
        program_->start(bin() + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
        ASSERT_EQ(program_->wait(60), 0) << program_->output();
        base_ = program_->environment();
    }
    void TearDown() override {
        program_.reset();
        if (!folder_.empty()) {
            // A test may have made parts of its folder immutable.
            std::system(("chattr -R -i " + folder_.string() + " 2>/dev/null").c_str());
            std::filesystem::remove_all(folder_);
        }
    }

    static std::string bin() { return VELTO_BINARY_DIR + "/bin/"; }

    // The player's graphics settings: windowed at the console's resolution, a Manual refresh rate.
    static std::string graphicsSettings(bool interpolation, uint32_t refreshRate) {
        return std::string(R"({"api_option": "Auto", "ar_option": "Original", "graphics_backend": "auto",
"hpfb_option": "Off", "hr_option": "Original", "interpolation": )") +
               (interpolation ? "true" : "false") + R"(, "msaa_option": "None", "res_option": "Original",
"rr_manual_value": )" +
               std::to_string(refreshRate) +
               R"(, "rr_option": "Manual", "texture_streaming": "Off", "wm_option": "Windowed"})";
    }

    // The player's graphics settings for the next run.
    void writeGraphics(const std::string& json) {
        const std::filesystem::path settings = folder_ / "data" / "VeltoRecompiled";
        std::filesystem::create_directories(settings);
        std::ofstream(settings / "graphics.json") << json;
    }

    void startVelto(const std::map<std::string, std::string>& extra) {
        program_->environment() = base_;
        for (const auto& [name, value] : extra) {
            program_->environment()[name] = value;
        }
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                std::filesystem::remove(entry.path());
            }
        }
        program_->start(bin() + "velto", {});
    }

    // Starts `velto` for a run of runWithBurst: with `extra` over the environment, unless a test adds more.
    virtual void start(const std::map<std::string, std::string>& extra) { startVelto(extra); }

    // Waits until the burst has ended: its result word ("DONE", "ERROR", ...), or "" when none came.
    std::string burstResult() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = program_->output();
            for (const char* result : {"DONE", "TIMEOUT", "NO_INTERPOLATION_ACTIVE", "ERROR"}) {
                if (text.find(std::string("[velto-interp-burst] ") + result + " dir=") != std::string::npos) {
                    return result;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return "";
    }
    // Starts `velto` with `extra` until its burst did not meet a moment at which the game ran at the
    // target rate (which ends a burst at once with NO_INTERPOLATION_ACTIVE, as it must); at most three
    // runs; a burst whose watchdog ended it is run again too: it met such a moment after it began, and
    // kept too few frames between game frames (the rest were the game's own). The burst's result. Such a
    // moment comes when the game-rate detection, held back by a loaded machine, finds the game at the
    // target, or when the burst's workload comes before the scene:
    // the scenes before it run at every retrace, and on a loaded machine they take more workloads. The
    // next run then asks for the burst a while after the workload at which frames between game frames
    // began in this one.
    std::string runWithBurst(std::map<std::string, std::string> extra, const std::function<void()>& prepare,
                             const std::function<void()>& whileRunning) {
        std::string result;
        for (int run = 0; run < 3; run++) {
            prepare();
            start(extra);
            whileRunning();
            result = burstResult();
            if (result != "NO_INTERPOLATION_ACTIVE" && result != "TIMEOUT") {
                break;
            }
            // Where the scene's frames between game frames begin, when they have not yet.
            program_->waitFor(" generate=1 targetRate=60 ", 120);
            program_->stop();
            std::string& at = extra["VELTO_TEST_INTERP_BURST_AT_WORKLOAD"];
            const uint64_t began = firstGeneratingWorkload(program_->output());
            if (began != 0 && began + kBurstAfterScene > std::strtoull(at.c_str(), nullptr, 10)) {
                at = std::to_string(began + kBurstAfterScene);
            }
        }
        return result;
    }
    // Three seconds of a scene at 30 frames a second.
    static constexpr uint64_t kBurstAfterScene = 90;
    // The workload at which the renderer first generated frames between game frames at the 60 Hz target
    // (its state line), 0 when it did not.
    static uint64_t firstGeneratingWorkload(const std::string& output) {
        const std::string state = "[velto-interp] workload=";
        for (size_t at = output.find(state); at != std::string::npos; at = output.find(state, at + 1)) {
            const size_t end = output.find('\n', at);
            const size_t generating = output.find(" generate=1 targetRate=60 ", at);
            if (generating != std::string::npos && generating < end) {
                return std::strtoull(output.c_str() + at + state.size(), nullptr, 10);
            }
        }
        return 0;
    }
    // The folder the last burst saved to, or none.
    std::filesystem::path burstFolder() const {
        for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("interpolated-burst-", 0) == 0) {
                return entry.path();
            }
        }
        return {};
    }

    VirtualDisplay display_;
    std::filesystem::path folder_;
    std::optional<ProgramRun> program_;

private:
    std::string name_;
    std::map<std::string, std::string> base_;
};

} // namespace velto_test
