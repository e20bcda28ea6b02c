// Runs of `velto` on the test game's motion scene as a player or developer starts it: a virtual X display,
// a folder of the test's own (removed afterwards) holding the stored cartridge, the automatic start of
// the motion scene and lavapipe with validation on. Each run starts from that environment with its own
// additions only, and reads only the graphics workers' logs it wrote.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>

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

    VirtualDisplay display_;
    std::filesystem::path folder_;
    std::optional<ProgramRun> program_;

private:
    std::string name_;
    std::map<std::string, std::string> base_;
};

} // namespace velto_test
