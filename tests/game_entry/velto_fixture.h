// `velto` started as a player starts it, for the tests that run the real program: a private virtual
// display (Xvfb) and application folder per test, lavapipe, the test cartridge stored where the
// launcher's "Load ROM" puts it, the automatic start and the scripted pad.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/child_process.h"
#include "support/program_run.h"
#include "support/virtual_display.h"
#include "tree_paths.h"

namespace velto_e2e {

inline const std::string kBin = VELTO_BINARY_DIR + "/bin/";

// The game's summary line "scenes: N of N pass", whatever number of scenes it has grown to.
inline bool all_scenes_pass(const std::string& output) {
    const size_t at = output.find("scenes: ");
    if (at == std::string::npos) {
        return false;
    }
    unsigned passed = 0, total = 0;
    return std::sscanf(output.c_str() + at, "scenes: %u of %u pass", &passed, &total) == 2 &&
           passed == total && total >= 11;
}

// Whether the game's report is out whole: velto's header line and, after it, the report's closing
// summary. The report reaches the log in more than one write, so a run stopped as soon as the header
// shows can lose the rest.
inline bool report_finished(const std::string& output) {
    const size_t header = output.find("finished its scenes");
    if (header == std::string::npos) {
        return false;
    }
    const size_t summary = output.find("\nscenes: ", header);
    return summary != std::string::npos && output.find('\n', summary + 1) != std::string::npos;
}

struct Area {
    int x = 0, y = 0, width = 0, height = 0;
};

// The game window's place and size on the display, from xwininfo.
inline Area window_area(const std::string& display, const std::string& id) {
    Area area;
    const std::string command = "DISPLAY=" + display + " xwininfo -id " + id + " 2>/dev/null";
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe) != nullptr) {
            std::sscanf(line, " Absolute upper-left X: %d", &area.x);
            std::sscanf(line, " Absolute upper-left Y: %d", &area.y);
            std::sscanf(line, " Width: %d", &area.width);
            std::sscanf(line, " Height: %d", &area.height);
        }
        ::pclose(pipe);
    }
    return area;
}

// A player's desktop, where velto's window takes its full 1600x900.
inline const std::string kDesktopScreen = "1920x1080x24";
// A small laptop's screen: a 1024x576 window, the picture drawn at twice the console's resolution. What
// lavapipe rasterises is most of a run's CPU time, and here velto reaches the end of the test game's
// scenes in a third of the time and CPU it takes on the desktop. Rows that read the window's size or
// places on it start the desktop (start_display).
inline const std::string kLaptopScreen = "1024x600x24";

class Velto : public ::testing::Test {
protected:
    static void SetUpTestSuite() { start_display(kLaptopScreen); }
    static void start_display(const std::string& screen) {
        display = new velto_test::VirtualDisplay();
        if (!display->start(screen)) {
            display->stop();
        }
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    void SetUp() override {
        if (display->name().empty()) {
            GTEST_SKIP() << "Xvfb is not available";
        }
        char pattern[] = "/tmp/velto-e2e-XXXXXX";
        folder = mkdtemp(pattern);
        app = folder / "data" / "VeltoRecompiled";
        environment = velto_test::veltoEnvironment(folder);
        // The focus log says when the menus stand still after a key (press_keys).
        environment.insert(
            {{"DISPLAY", display->name()}, {"VELTO_AUTO_START", "exit"}, {"VELTO_UI_FOCUS_LOG", "1"}});
        ASSERT_EQ(run(kBin + "velto-store-rom", {VELTO_BINARY_DIR + "/testgame/testgame.z64"}, 30), 0)
            << output;
    }
    void TearDown() override {
        // Why velto did not do what a check expected is often only in its own log: the graphics API it
        // fell back to, a worker that ended, the window it could not make.
        if (HasFailure() && !folder.empty()) {
            std::fprintf(stderr, "%s\n--- keys pressed (ms since the epoch, as in the graphics log)\n%s",
                         velto_test::runReport(folder).c_str(), keys_pressed.c_str());
        }
        std::filesystem::remove_all(folder);
    }

    // Starts a program in the test folder (its output in `out`), in a process group of its own.
    pid_t start(const std::string& program, const std::vector<std::string>& args,
                const std::filesystem::path& out) {
        return velto_test::startChild({folder, environment, out, true}, program, args);
    }

    // Waits for `pid`: its status once it ended, or -1 when it had to be stopped (with its workers) after
    // `seconds`, or once `done` (asked every 20 ms) answered true.
    static int wait(pid_t pid, int seconds, const std::function<bool()>& done = {}) {
        int raw = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline || (done && done())) {
                kill(-pid, SIGKILL);
                waitpid(pid, &raw, 0);
                return -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

    // What the supervisor and its workers wrote to `out` and the workers' own logs so far.
    std::string read_output(const std::filesystem::path& out) { return velto_test::programOutput(out); }

    // Runs a program to its end (or stops it after `seconds`, answering -1); its output in `output`.
    int run(const std::string& program, const std::vector<std::string>& args, int seconds) {
        const std::filesystem::path out = folder / "output.txt";
        const int status = wait(start(program, args, out), seconds);
        output = read_output(out);
        return status;
    }

    // The supervisor's and the workers' events, one JSON object per line of the graphics log.
    std::vector<nlohmann::json> events() {
        std::vector<nlohmann::json> list;
        std::ifstream in(folder / "graphics.log");
        for (std::string line; std::getline(in, line);) {
            nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
            if (event.is_object()) {
                list.push_back(event);
            }
        }
        return list;
    }
    nlohmann::json first_event(const std::string& name) {
        for (const nlohmann::json& e : events()) {
            if (e["event"] == name) {
                return e;
            }
        }
        return nullptr;
    }
    nlohmann::json last_event(const std::string& name) {
        nlohmann::json last = nullptr;
        for (const nlohmann::json& e : events()) {
            if (e["event"] == name) {
                last = e;
            }
        }
        return last;
    }
    std::string selected_api() {
        const nlohmann::json selected = first_event("selected");
        return selected.is_object() ? selected["api"].get<std::string>() : "";
    }

    // The id of velto's game window once a worker shows it (readiness), with the keyboard's focus on it;
    // empty when it is not shown within `seconds`.
    std::string shown_game_window(int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            // The window of the worker that became ready in this run (the last "selected" event names
            // it): a window an earlier run on this display left there for a moment is not it.
            const nlohmann::json selected = last_event("selected");
            std::string id;
            FILE* pipe = nullptr;
            if (selected.is_object() && selected["pid"].is_number_integer()) {
                const std::string find = "DISPLAY=" + display->name() +
                                         " xdotool search --all --onlyvisible --pid " +
                                         std::to_string(selected["pid"].get<long>()) +
                                         " --name 'Pomki-Velto: Recompiled' 2>/dev/null";
                pipe = ::popen(find.c_str(), "r");
            }
            if (pipe != nullptr) {
                char line[64] = {};
                if (std::fgets(line, sizeof line, pipe) != nullptr) {
                    id = std::string(line, std::strcspn(line, "\n"));
                }
                ::pclose(pipe);
            }
            if (!id.empty()) {
                const std::string focus = "DISPLAY=" + display->name() + " xdotool windowfocus --sync " + id;
                if (std::system(focus.c_str()) == 0) {
                    return id;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
        }
        return "";
    }
    // velto's window shown (shown_game_window) with the launcher in it, at most `seconds`. The menus run
    // in the Vulkan renderer: a worker on another API, after the Vulkan one failed, shows the game at
    // once and no key reaches a menu.
    void launcher_shown(int seconds) {
        ASSERT_FALSE(shown_game_window(seconds).empty()) << "velto showed no window";
        const nlohmann::json shown = last_event("selected");
        ASSERT_EQ(shown.value("api", ""), "vulkan") << "the launcher runs in the Vulkan renderer only";
    }
    // Keys pressed one at a time, each once the menus took the one before it in. The menus take each key
    // that moves or acts against what the key before it chose (a tab's page, a question), however slowly
    // they draw; the few steps that settle over more than one frame (a page handing the focus on, the
    // launcher coming back) are over once velto's focus log says "[ui] took press N": a frame after the
    // one that read the press kept the focus and the shown menus. A check of what the keys did waits for
    // its effect (`eventually`).
    void press_keys(std::initializer_list<const char*> names) {
        for (const char* name : names) {
            ASSERT_NO_FATAL_FAILURE(press_and_settle(name, [&] {
                const std::string command = "DISPLAY=" + display->name() + " xdotool key " + name;
                ASSERT_EQ(std::system(command.c_str()), 0) << name;
            }));
        }
    }

    // Sends one press (`send`), noted in `keys_pressed`, and waits until velto's menus took it in: one
    // "[ui] took press" line more than before it was sent.
    void press_and_settle(const std::string& name, const std::function<void()>& send) {
        if (HasFatalFailure()) {
            return; // a press the menus did not take in already failed the walk
        }
        static constexpr int kSettleSeconds = 90; // a loaded machine takes seconds a frame
        const std::string mark = "[ui] took press ";
        const auto settled = [&] {
            const std::string log = read_output(folder / "output.txt");
            size_t count = 0;
            for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
                ++count;
            }
            return count;
        };
        const size_t before = settled();
        ASSERT_NO_FATAL_FAILURE(send());
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        keys_pressed += std::to_string(now.count()) + " " + name + "\n";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kSettleSeconds);
        while (settled() <= before) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline)
                << "velto's menus did not take the press in (\"" << mark << "N\") within " << kSettleSeconds
                << " s after the press " << name;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // From the launcher to the settings by keys, whether or not the launcher's intro still runs (on a
    // fast machine the window shows before it ends, on a loaded one after): Space skips the intro, and a
    // key that skips it does nothing else; Right then leaves the focus on "Start Game" either way (the
    // first key after a skip only focuses the first row, and nothing lies right of the rows). Two Downs
    // reach "Settings", Return opens it on its first tab with the focus on the tab bar.
    void open_settings() { press_keys({"space", "Right", "Down", "Down", "Return"}); }

    // Asks `done` every 250 ms until it holds, at most `seconds`; whether it held.
    static bool eventually(const std::function<bool()>& done, int seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            if (done()) {
                return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
    }

    static inline velto_test::VirtualDisplay* display = nullptr;
    std::filesystem::path folder;
    std::filesystem::path app;
    std::map<std::string, std::string> environment;
    std::string output;
    std::string keys_pressed; // what press_keys sent, and when
};

} // namespace velto_e2e
