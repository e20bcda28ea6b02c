// `velto` as a user runs it: a stored test cartridge, the automatic start, a virtual X display and
// lavapipe. The supervisor must reach a ready worker whose menus start the test game and run its scenes,
// fall over to OpenGL without Vulkan, and end with the failure report and status 1 when nothing can run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/virtual_display.h"

namespace {

// The game's summary line "scenes: N of N pass", whatever number of scenes it has grown to.
bool all_scenes_pass(const std::string& output) {
    const size_t at = output.find("scenes: ");
    if (at == std::string::npos) {
        return false;
    }
    unsigned passed = 0, total = 0;
    return std::sscanf(output.c_str() + at, "scenes: %u of %u pass", &passed, &total) == 2 &&
           passed == total && total >= 11;
}

const std::string kBin = VELTO_BINARY_DIR "/bin/";
constexpr const char* kLavapipe = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";

std::string slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One virtual display for the whole suite: the shared helper picks a free display number and retries
// when another test process takes the same one at once.
class VirtualDisplay {
public:
    VirtualDisplay() {
        if (!display_.start("1920x1080x24")) {
            display_.stop();
        }
    }
    const std::string& name() const { return display_.name(); }

private:
    velto_test::VirtualDisplay display_;
};

class Velto : public ::testing::Test {
protected:
    static void SetUpTestSuite() { display = new VirtualDisplay(); }
    static void TearDownTestSuite() { delete display; }

    void SetUp() override {
        if (display->name().empty()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-e2e-XXXXXX";
        folder = mkdtemp(pattern);
        environment = {{"DISPLAY", display->name()},
                       {"XDG_DATA_HOME", (folder / "data").string()},
                       {"VELTO_GRAPHICS_LOG", (folder / "graphics.log").string()},
                       {"VELTO_NO_GUI_DIALOG", "1"},
                       {"VELTO_AUTO_START", "exit"},
                       {"VELTO_SCRIPTED_INPUT", "1"},
                       {"SDL_AUDIODRIVER", "dummy"},
                       {"VK_ICD_FILENAMES", kLavapipe},
                       // The graphics drivers the probes load and unload leave allocations behind whose
                       // module is gone by the end, so nothing names them for a suppression; our own code's
                       // leaks are the unit tests' to find.
                       {"ASAN_OPTIONS", "detect_leaks=0"},
                       {"LANG", "C.UTF-8"}};
        ASSERT_EQ(run(kBin + "velto-store-rom", {VELTO_BINARY_DIR "/testgame/testgame.z64"}, 30), 0)
            << output;
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    // Runs a program in the test folder; its status, or -1 when it had to be stopped after `seconds`.
    int run(const std::string& program, const std::vector<std::string>& args, int seconds) {
        const std::filesystem::path out = folder / "output.txt";
        const pid_t pid = velto_test::startChild({folder, environment, out}, program, args);
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                kill(pid, SIGKILL);
                waitpid(pid, &raw, 0);
                output = slurp(out);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        output = slurp(out);
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            if (entry.path().filename().string().rfind("worker-", 0) == 0) {
                output += slurp(entry.path());
            }
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    // The supervisor's and the workers' events, as "event api" lines.
    std::vector<nlohmann::json> events() {
        std::vector<nlohmann::json> list;
        std::ifstream in(folder / "graphics.log");
        for (std::string line; std::getline(in, line);) {
            list.push_back(nlohmann::json::parse(line));
        }
        return list;
    }
    std::string selected_api() {
        for (const nlohmann::json& e : events()) {
            if (e["event"] == "selected") {
                return e["api"];
            }
        }
        return "";
    }

    static inline VirtualDisplay* display = nullptr;
    std::filesystem::path folder;
    std::map<std::string, std::string> environment;
    std::string output;
};

} // namespace

TEST_F(Velto, RunsTheTestGameOnVulkan) {
    ASSERT_EQ(run(kBin + "velto", {}, 120), 0) << output;
    EXPECT_EQ(selected_api(), "vulkan");
    EXPECT_NE(output.find("is up (renderer)"), std::string::npos)
        << "the renderer application drew, not a stand-in";
    // The menus are drawn in the game's frames: their launcher started the game.
    EXPECT_NE(output.find("[velto] VELTO_AUTO_START: starting game"), std::string::npos) << output;
    EXPECT_NE(output.find("scene arith: pass"), std::string::npos) << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
    EXPECT_EQ(output.find("[velto] frames presented: 0\n"), std::string::npos);
    EXPECT_NE(output.find("[velto] frames presented: "), std::string::npos);
    // No controller database beside the program: said once, the run goes on.
    EXPECT_NE(output.find("Failed to load controller mappings: "), std::string::npos);
    const nlohmann::json state =
        nlohmann::json::parse(slurp(folder / "data" / "VeltoRecompiled" / "startup.json"));
    EXPECT_EQ(state["last_successful_api"], "vulkan");
    // The mod system prepared its folders and the option pages saved their files before the game ran.
    const std::filesystem::path app = folder / "data" / "VeltoRecompiled";
    for (const char* name : {"mods", "mod_config"}) {
        EXPECT_TRUE(std::filesystem::is_directory(app / name)) << name;
    }
    for (const char* name : {"general.json", "graphics.json", "sound.json"}) {
        EXPECT_TRUE(nlohmann::json::parse(slurp(app / name)).is_object()) << name;
    }
}

// Without the menus the host's stand-in launcher starts the game, and the run ends the same way.
TEST_F(Velto, WithoutTheMenusTheHostStartsTheGame) {
    environment["VELTO_MENUS"] = "0";
    ASSERT_EQ(run(kBin + "velto", {}, 120), 0) << output;
    EXPECT_NE(output.find("[velto] starting "), std::string::npos) << output;
    EXPECT_EQ(output.find("[velto] VELTO_AUTO_START: starting game"), std::string::npos) << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
    EXPECT_EQ(output.find("[velto] frames presented: 0\n"), std::string::npos);
}

TEST_F(Velto, FallsOverToOpenGlWithoutVulkan) {
    environment["VK_ICD_FILENAMES"] = "/nonexistent";
    // llvmpipe draws the game's frames on the processor: on a loaded machine the scenes take minutes.
    ASSERT_EQ(run(kBin + "velto", {}, 360), 0) << output;
    std::string failed;
    for (const nlohmann::json& e : events()) {
        if (e["event"] == "attempt_failed") {
            failed += e["api"].get<std::string>() + " ";
        }
        if (e["event"] == "startup") {
            EXPECT_EQ(e["available"], "opengl");
        }
    }
    EXPECT_EQ(failed, "vulkan d3d12 d3d11 ");
    EXPECT_EQ(selected_api(), "opengl");
    EXPECT_NE(output.find("[velto] graphics: OpenGL is up (renderer)"), std::string::npos)
        << "OpenGL draws through the renderer application, not a stand-in\n"
        << output;
    EXPECT_TRUE(all_scenes_pass(output)) << output;
}

TEST_F(Velto, NothingToRunOnEndsWithTheReportAndStatusOne) {
    environment["VK_ICD_FILENAMES"] = "/nonexistent";
    environment["__EGL_VENDOR_LIBRARY_FILENAMES"] = "/nonexistent";
    EXPECT_EQ(run(kBin + "velto", {}, 120), 1) << output;
    EXPECT_NE(output.find("Pomki-Velto could not start because no graphics API worked on this computer."),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("  \u2022 OpenGL: not found on this computer; could not start (code 1)\n"),
              std::string::npos);
    // Each worker's renderer refused its API: the worker ended with status 1 and no report of its own.
    EXPECT_NE(output.find("[velto] graphics: OpenGL could not be brought up"), std::string::npos);
    EXPECT_EQ(output.find("[velto-error] ERROR CLASS"), std::string::npos);
    EXPECT_EQ(selected_api(), "");
}

TEST_F(Velto, FatalExceptionsBeforeAndAfterReadiness) {
    // Before readiness: the worker ends at once with status 1, no report, and the next API is tried.
    environment["VELTO_WORKER_TEST"] = "vulkan:throw=RO64 device lost;opengl:ready,stable,exit=0";
    ASSERT_EQ(run(kBin + "velto", {}, 60), 0) << output;
    EXPECT_NE(output.find("[velto-error] Fatal exception during execution: RO64 device lost\n"),
              std::string::npos);
    EXPECT_EQ(output.find("[velto-error] ERROR CLASS"), std::string::npos) << output;

    // After readiness: the framed report (the graphics class for a graphics text) and status 1, which
    // the supervisor passes on.
    environment["VELTO_WORKER_TEST"] = "ready,throw=the graphics queue failed";
    EXPECT_EQ(run(kBin + "velto", {}, 60), 1) << output;
    EXPECT_NE(output.find("[velto-error] ERROR CLASS: RO64_INIT_FAILED\n"), std::string::npos) << output;
    EXPECT_NE(output.find("[velto-error] DETAILS:     the graphics queue failed\n"), std::string::npos);
    environment["VELTO_WORKER_TEST"] = "ready,throw=out of memory";
    EXPECT_EQ(run(kBin + "velto", {}, 60), 1) << output;
    EXPECT_NE(output.find("[velto-error] TITLE:       Pomki-Velto: Runtime Error\n"), std::string::npos)
        << output;
}

#ifdef VELTO_MODS_DIR
// The C test mods in velto's mods folder load at the game's start: the game's mods scene sees their
// hooks, replacement, import and event as velto-testgame does.
TEST_F(Velto, LoadsTheTestModsAtTheStart) {
    const std::filesystem::path app = folder / "data" / "VeltoRecompiled";
    std::filesystem::create_directories(app / "mods");
    for (const std::string mod : {"mod_a", "mod_b"}) {
        std::filesystem::copy_file(std::filesystem::path(VELTO_MODS_DIR) / mod / (mod + ".nrm"),
                                   app / "mods" / (mod + ".nrm"));
    }
    std::filesystem::copy_file(VELTO_MOD_NATIVE, app / "mods" / "mod_b_native.so");
    std::ofstream(app / "mods.json")
        << R"({"enabled_mods": ["mod_a", "mod_b"], "mod_order": ["mod_a", "mod_b"]})";
    // Translating the hooked functions and the mods adds to the start: room for a loaded machine.
    ASSERT_EQ(run(kBin + "velto", {}, 240), 0) << output;
    EXPECT_NE(output.find("scene mods: pass, values 0x0000000e 0x00000069 0x00000009 0xa1000007 0xb1000007 "
                          "0x00000015 0x00000008 0xb0000007 0xa200000e 0xa300002a 0x00000096 0xa4000531"),
              std::string::npos)
        << output;
    // Mod A moved the saves to the slot its configuration names before the scene saved its marker.
    EXPECT_TRUE(std::filesystem::exists(app / "saves" / "mod_a" / "slot1.bin"));
    EXPECT_TRUE(all_scenes_pass(output)) << output;
}
#endif
