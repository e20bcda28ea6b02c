// `velto` runs the test game through the game layer, as it would run the real game: the game's routine at
// 0x80001998 answers 0 because the hook plan installed its zero routine there, and the plan names once
// each hook nobody registered (the camera hook's address, say, is covered by a wrapper entry first). Without
// the game layer in the program the game's own routine answers (TG_LAYOUT_ANSWER) and the layout scene fails,
// since the program tells the game to expect the layer.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>

#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = VELTO_BINARY_DIR + "/bin/";

const std::string kUnresolved = "[velto] hook plan: nothing registered as ";

TEST(VeltoGameLayer, TheTestGameReachesTheHookPlansRoutine) {
    velto_test::VirtualDisplay display;
    if (!display.start("1280x800x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    char pattern[] = "/tmp/velto-layer-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    auto environment = velto_test::veltoEnvironment(folder);
    environment.insert({{"VELTO_MENUS", "0"}, {"VELTO_AUTO_START", "exit"}});
    std::string output;
    int status = -1;
    {
        velto_test::ProgramRun program(folder, environment);
        program.start(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"});
        ASSERT_EQ(program.wait(60), 0) << program.output();
        program.start(kBin + "velto", {});
        status = program.wait(240);
        output = program.output();
    }
    fs::remove_all(folder);
    ASSERT_EQ(status, 0) << output;
    EXPECT_NE(output.find("scene layout: pass, values 0x00000000\n"), std::string::npos) << output;
    // Each name nobody registered is said once, however many plan entries and passes name it.
    std::map<std::string, int> unresolved;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(kUnresolved, 0) == 0) {
            ++unresolved[line.substr(0, line.find(' ', kUnresolved.size()))];
        }
    }
    for (const auto& [name, count] : unresolved) {
        EXPECT_EQ(count, 1) << name;
    }
}

} // namespace
