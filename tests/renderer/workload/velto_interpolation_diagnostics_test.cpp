// The interpolation's diagnostics in `velto` as a developer runs it (a stored cartridge, the automatic
// start, a virtual X display, lavapipe with validation on), on the test game's motion scene at 30 frames a
// second with a Manual 60 Hz target. One run with every diagnostic on: the world-lerp audit with its world
// dumps, the rod-classify audit, the joint lines, a burst capture and the local-pair snapshot armed by its
// file, of the scene drawn through the player model's snout and feather nodes;
// check_interpolation_diagnostics.py reads what they wrote. Then the bad places: a burst whose folder cannot
// be made (an immutable working folder) ends with an error and no status, a snapshot whose folder cannot be
// written says IO_FAILED once, and the game plays on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "testgame/motion_geometry.h"
#include "tree_paths.h"
#include "velto_motion_run.h"

namespace fs = std::filesystem;

namespace {

// Runs a shell command; its output and exit status.
int runCommand(const std::string& command, std::string& output) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return -1;
    }
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof(buffer), pipe)) {
        output.append(buffer, n);
    }
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The reason byte of the one snapshot record in `folder` (after its 8-byte tag and 4-byte size), or -1.
int snapshotReason(const fs::path& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        char head[14];
        if (in.read(head, sizeof(head))) {
            return static_cast<unsigned char>(head[13]);
        }
    }
    return -1;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        n++;
    }
    return n;
}

class VeltoInterpolationDiagnostics : public velto_test::VeltoMotionRun {
protected:
    VeltoInterpolationDiagnostics() : VeltoMotionRun("velto-interp-diag") {}
    void SetUp() override {
        VeltoMotionRun::SetUp();
        if (!IsSkipped() && !HasFatalFailure()) {
            writeGraphics(graphicsSettings(true, 60));
        }
    }
    void start(const std::map<std::string, std::string>& extra) override {
        std::map<std::string, std::string> environment{{"VELTO_TESTGAME_GAME_RATE", "30"}};
        for (const auto& [name, value] : extra) {
            environment[name] = value;
        }
        startVelto(environment);
    }
    // Creates the arm file once the watcher watches and the scene's camera has cut once, and waits for the
    // capture to be armed. The watcher starts with the scene, whose first frame has nothing to pair its
    // worlds with, nor has the frame of a cut: a capture that lands on either ends without a frame, as
    // it must. Arming just after a cut lands a shot's length (16 game frames) away from both.
    void arm(const fs::path& armFile) {
        ASSERT_TRUE(program_->waitFor("[velto-interp] local-pair snapshot: create " + armFile.string(), 300))
            << program_->output();
        const size_t cuts = count(program_->output(), "[p09-cut] ");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (count(program_->output(), "[p09-cut] ") <= cuts && program_->alive() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(count(program_->output(), "[p09-cut] "), cuts)
            << "no camera cut of the motion scene came to arm the snapshot after\n"
            << program_->output();
        std::ofstream(armFile) << "";
        ASSERT_TRUE(program_->waitFor("[velto-interp] local-pair snapshot armed", 60)) << program_->output();
        EXPECT_FALSE(fs::exists(armFile)); // consumed
    }

    // check_interpolation_diagnostics.py on the audit with `options`; its exit status, its report in
    // `report`. The weights and game rates it accepts are those of the rates the renderer said it held
    // the game at in the last run: a loaded machine holds a game of 30 frames a second lower, at times
    // to a few.
    int check(const std::string& options, std::string& report) {
        const std::set<uint32_t> rates = velto_test::detectedGameRates(program_->output());
        std::string weights, listed;
        for (double w : velto_test::weightsBetween(rates)) {
            char text[16];
            std::snprintf(text, sizeof(text), "%.4f", w);
            weights += (weights.empty() ? "" : ",") + std::string(text);
        }
        for (uint32_t r : rates) {
            listed += (listed.empty() ? "" : ",") + std::to_string(r);
        }
        return runCommand(
            "python3 " +
                (fs::path(VELTO_SOURCE_DIR) / "tests/renderer/workload/check_interpolation_diagnostics.py")
                    .string() +
                " --audit " + (folder_ / "audit.txt").string() + " --weights '" + weights +
                "' --game-rates '" + (listed.empty() ? "0" : listed) + "'" + options,
            report);
    }
};

TEST_F(VeltoInterpolationDiagnostics, EveryDiagnosticWritesWhatItsFormatSays) {
    const fs::path dumps = folder_ / "dumps", snapshots = folder_ / "snapshots";
    std::string result;
    // A loaded machine can still hold the arm back until the next cut: a capture that ended there (no
    // partner for a world, reason 3) says nothing of the snapshot, and the run is made again, at most
    // three times.
    for (int run = 0; run < 3; run++) {
        if (run > 0) {
            program_->stop();
        }
        result = runWithBurst(
            {{"VELTO_DIAG_P09_WORLD_LERP_AUDIT", (folder_ / "audit.txt").string()},
             {"VELTO_DIAG_P09_WORLD_LERP_DUMP", dumps.string()},
             {"VELTO_DIAG_P09_WORLD_LERP_DUMP_MAX", "4"},
             {"VELTO_DIAG_P09_ROD_CLASSIFY", (folder_ / "rods.txt").string()},
             {"VELTO_DIAG_P09_PAIR_AUDIT", (folder_ / "pairs.txt").string()},
             {"VELTO_DIAG_P09_JOINT", ""},
             {"VELTO_DIAG_P09_CAMERA_CUT", ""},
             {"VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT", "1"},
             {"VELTO_DIAG_P09_LOCAL_PAIR_DIR", snapshots.string() + "//"},
             {"VELTO_TESTGAME_MOTION_NODES", "1"},
             {"VELTO_TEST_INTERP_BURST_AT_WORKLOAD", "900"}},
            [&] {
                for (const fs::path& p : {dumps, snapshots}) {
                    fs::remove_all(p);
                    fs::create_directories(p);
                }
                for (const auto& entry : fs::directory_iterator(folder_)) {
                    if (entry.path().filename().string().rfind("interpolated-burst-", 0) == 0) {
                        fs::remove_all(entry.path());
                    }
                }
            },
            [&] { arm(snapshots / "p09-local-pair-snapshot.arm"); });
        EXPECT_EQ(result, "DONE") << program_->output();
        // The local pairs are the diagnostics' snout and feather tokens, bound to the worlds drawn under the
        // matrices the game's node routine converted: the first attempt records a frame.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (fs::is_empty(snapshots) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (snapshotReason(snapshots) != 3) {
            break;
        }
        std::printf("run %d: the snapshot ended on a world without a partner (reason 3); running again\n",
                    run + 1);
    }
    EXPECT_TRUE(program_->alive());
    program_->stop();
    const std::string text = program_->output();
    EXPECT_NE(
        text.find(
            "[velto-interp-burst] F8: burst requested (waiting for interpolated frames, 10000 ms limit)"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("[velto-interp-burst] saving to interpolated-burst-"), std::string::npos);
    EXPECT_EQ(text.find("IO_FAILED"), std::string::npos) << text;
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
    std::string report;
    const int status =
        check(" --rods " + (folder_ / "rods.txt").string() + " --pairs " + (folder_ / "pairs.txt").string() +
                  " --dumps " + dumps.string() + " --dump-max 4 --snapshot-dir " + snapshots.string() +
                  " --burst-root " + folder_.string() + " --objects " + std::to_string(TG_MOTION_OBJECTS) +
                  " --shot-frames " + std::to_string(TG_MOTION_SHOT_FRAMES),
              report);
    EXPECT_EQ(status, 0) << report;
    // The game's own frames after frames between go through the world-lerp pass as well, at weight 1.
    std::ifstream audit(folder_ / "audit.txt");
    const std::string audited((std::istreambuf_iterator<char>(audit)), std::istreambuf_iterator<char>());
    EXPECT_NE(audited.find(" wc=1.0000 prevValid=1 "), std::string::npos);
    // VELTO_TEST_DUMP keeps the burst for looking at.
    if (const char* keep = std::getenv("VELTO_TEST_DUMP")) {
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().filename().string().rfind("interpolated-burst-", 0) == 0) {
                fs::copy(entry.path(), fs::path(keep) / entry.path().filename(), fs::copy_options::recursive);
            }
        }
    }
    EXPECT_NE(report.find(", 0 problems"), std::string::npos) << report;
    std::printf("%s", report.c_str());
}

// The hinge scene's limb is stretched between two frames by the pairs' own interpolation, which turns the
// arm apart from its move round the hinge: the audit names those frames, and the first three get a world
// dump each, read by the checker (counts and size, name, indices in range, finite values, and a cross-world
// face stretched by the dump's own baseline matrices).
TEST_F(VeltoInterpolationDiagnostics, TheHingeScenesStretchedLimbIsDumped) {
    const fs::path dumps = folder_ / "dumps";
    fs::create_directories(dumps);
    start({{"VELTO_TESTGAME_SCENE", "5"},
           {"VELTO_DIAG_P09_WORLD_LERP_AUDIT", (folder_ / "audit.txt").string()},
           {"VELTO_DIAG_P09_WORLD_LERP_DUMP", dumps.string()},
           {"VELTO_DIAG_P09_WORLD_LERP_DUMP_MAX", "3"}});
    auto written = [&] {
        size_t n = 0;
        for (const auto& entry : fs::directory_iterator(dumps)) {
            n += entry.path().extension() == ".p9wd";
        }
        return n;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(300);
    while (written() < 3 && program_->alive() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    EXPECT_TRUE(program_->alive());
    program_->stop();
    const std::string text = program_->output();
    EXPECT_EQ(written(), 3u) << text;
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
    std::string report;
    EXPECT_EQ(check(" --dumps " + dumps.string() + " --dump-max 3 --objects 2", report), 0) << report;
    EXPECT_NE(report.find(" 3 world dumps, 0 snapshot, 0 burst images, 0 problems"), std::string::npos)
        << report;
    std::printf("%s", report.c_str());
}

TEST_F(VeltoInterpolationDiagnostics, AnUnwritableBurstFolderAndSnapshotFolderAreReportedAndPlayGoesOn) {
    // As root only an immutable folder refuses new entries: the working folder is one, and the snapshot
    // folder lies under a plain file.
    const fs::path work = folder_ / "work";
    fs::create_directories(work);
    std::string chattr;
    const int made = runCommand("chattr +i " + work.string(), chattr);
    if (made != 0 || std::ofstream(work / "probe")) {
        GTEST_SKIP() << "no folder can be made unwritable here: " << chattr;
    }
    std::ofstream(folder_ / "plain") << "";
    program_->setWorkingFolder(work);
    const std::string result = runWithBurst(
        {{"VELTO_DIAG_P09_LOCAL_PAIR_SNAPSHOT", "1"},
         {"VELTO_DIAG_P09_LOCAL_PAIR_DIR", (folder_ / "plain" / "snapshots").string()},
         {"VELTO_DIAG_P09_LOCAL_PAIR_ARM", (folder_ / "arm").string()},
         {"VELTO_DIAG_P09_CAMERA_CUT", ""},
         {"VELTO_TEST_INTERP_BURST_AT_WORKLOAD", "900"}},
        [] {}, [&] { arm(folder_ / "arm"); });
    EXPECT_EQ(result, "ERROR") << program_->output();
    EXPECT_TRUE(program_->waitFor("IO_FAILED\n", 60)) << program_->output();
    // Play goes on: the scene's camera keeps cutting (a line each time) after both errors.
    const size_t cuts = count(program_->output(), "[p09-cut] ");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (count(program_->output(), "[p09-cut] ") <= cuts && program_->alive() &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(program_->alive());
    EXPECT_GT(count(program_->output(), "[p09-cut] "), cuts);
    program_->stop();
    const std::string text = program_->output();
    EXPECT_NE(text.find("filesystem error under : "), std::string::npos) << text;
    EXPECT_EQ(count(text, "IO_FAILED\n"), 1u) << text;
    EXPECT_TRUE(fs::is_empty(work));
    EXPECT_EQ(text.find("[vulkan-validation]"), std::string::npos) << text;
}

} // namespace
