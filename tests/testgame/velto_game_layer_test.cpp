// `velto` runs the test game through the game layer, as it would run the real game: the game's routine at
// 0x80001998 answers 0 because the hook plan installed its zero routine there, and the plan names once
// each hook nobody registered (the camera hook's address, say, is covered by a wrapper entry first). Without
// the game layer in the program the game's own routine answers (TG_LAYOUT_ANSWER) and the layout scene fails,
// since the program tells the game to expect the layer.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "support/child_process.h"
#include "support/virtual_display.h"

namespace fs = std::filesystem;

namespace {

const std::string kBin = VELTO_BINARY_DIR "/bin/";

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

const std::string kUnresolved = "[velto] hook plan: nothing registered as ";

TEST(VeltoGameLayer, TheTestGameReachesTheHookPlansRoutine) {
    velto_test::VirtualDisplay display;
    if (!display.start("1280x800x24")) {
        GTEST_SKIP() << "Xvfb is not available";
    }
    char pattern[] = "/tmp/velto-layer-XXXXXX";
    const fs::path folder = mkdtemp(pattern);
    const std::map<std::string, std::string> environment = {
        {"XDG_DATA_HOME", (folder / "data").string()},
        {"VELTO_GRAPHICS_LOG", (folder / "graphics.log").string()},
        {"VELTO_NO_GUI_DIALOG", "1"},
        {"VELTO_MENUS", "0"},
        {"VELTO_AUTO_START", "exit"},
        {"VELTO_SCRIPTED_INPUT", "1"},
        {"SDL_AUDIODRIVER", "dummy"},
        {"VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json"},
        // The graphics drivers' own allocations outlive the modules that made them.
        {"ASAN_OPTIONS", "detect_leaks=0"},
        {"LANG", "C.UTF-8"}};
    auto run = [&](const std::string& program, const std::vector<std::string>& args, int seconds) {
        const pid_t pid =
            velto_test::startChild({folder, environment, folder / "output.txt", true}, program, args);
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(-pid, SIGKILL);
                waitpid(pid, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    };
    ASSERT_EQ(run(kBin + "velto-store-rom", {VELTO_BINARY_DIR "/testgame/testgame.z64"}, 60), 0)
        << slurp(folder / "output.txt");
    const int status = run(kBin + "velto", {}, 240);
    std::string output = slurp(folder / "output.txt");
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind("worker-", 0) == 0) {
            output += slurp(entry.path());
        }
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
