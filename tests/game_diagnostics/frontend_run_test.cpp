// The front-end sequencer in velto-testgame on the program's real controller callbacks (an SDL virtual
// controller nobody touches): the test game's front-end scene shows its title and file select through the
// overlay dispatcher's diagnostics, and the sequencer drives it from the title to the file select's
// confirmation; the stick override alone holds the stick where it says on every read. The reads the
// scene saw and the sequencer's lines are checked in Python (frontend_check.py).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tree_paths.h"

namespace {

namespace fs = std::filesystem;

class FrontendRun : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = fs::temp_directory_path() / ("velto-frontend-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    void TearDown() override { fs::remove_all(folder_); }

    // Runs the scene under `environment`, then the check; each must exit with 0.
    void run_and_check(const std::string& environment, const char* check) {
        const fs::path output = folder_ / "output.txt", ledger = folder_ / "reads.txt";
        const std::string command = "env XDG_DATA_HOME='" + folder_.string() + "' " + environment + " '" +
                                    RUNNER_PATH + "' --image '" + TESTGAME_DIR +
                                    "/testgame.z64' --input real --frontend --ledger '" + ledger.string() +
                                    "' > '" + output.string() + "' 2>&1";
        const int status = std::system(command.c_str());
        std::string text;
        if (FILE* in = std::fopen(output.c_str(), "r")) {
            char buffer[4096];
            for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) {
                text.append(buffer, n);
            }
            std::fclose(in);
        }
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        std::string verdict = PYTHON3;
        verdict.append(" '").append(VELTO_SOURCE_DIR).append("/tests/game_diagnostics/frontend_check.py' ");
        verdict.append(check)
            .append(" '")
            .append(output.string())
            .append("' '")
            .append(ledger.string())
            .append("'");
        EXPECT_EQ(std::system(verdict.c_str()), 0) << text;
    }

    fs::path folder_;
};

TEST_F(FrontendRun, TheSequencerTakesTheScreensFromTheTitleToTheConfirmation) {
    run_and_check("VELTO_DIAG=1 VELTO_DIAG_FRONTEND=1", "sequence");
}

TEST_F(FrontendRun, TheStickOverrideHoldsEveryRead) {
    run_and_check("VELTO_DIAG_INPUT_VECTOR=ul", "vector");
}

} // namespace
