// Settings a player changes, seen from outside the real `velto`: each row writes the settings files as
// the menus write them (or sets up what the row needs), starts velto on Xvfb and lavapipe with the test
// game, and checks the effect where a player would notice it: the graphics log and the worker's lines,
// the window on the X display (xwininfo), the sound SDL's disk driver wrote, an error box's title, and
// what a mod reads through the program's functions. A row fails when its setting is ignored. The
// fullscreen row runs a window manager (openbox), which fullscreen needs.
#include "velto_fixture.h"

#include <cstdio>
#include <cstdlib>

#include "tree_paths.h"

using namespace velto_e2e;

namespace {

// Two numbers a shell command prints; {0, 0} when it prints none.
template <typename T> std::pair<T, T> two_numbers(const std::string& command) {
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[256];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, n);
        }
        ::pclose(pipe);
    }
    std::pair<T, T> values{0, 0};
    std::istringstream in(text);
    if (!(in >> values.first >> values.second)) {
        values = {0, 0};
    }
    return values;
}

// The game window's inner size on the display, from xwininfo; {0, 0} while there is none.
std::pair<int, int> game_window_size(const std::string& display) {
    return two_numbers<int>("DISPLAY=" + display +
                            " xwininfo -name 'Pomki-Velto: Recompiled' 2>/dev/null | "
                            "sed -n 's/^ *\\(Width\\|Height\\): *\\([0-9]*\\)/\\2/p'");
}

// Peak and RMS of the non-silent samples of a disk-driver recording (float32 stereo), by Python's struct.
std::pair<double, double> audio_level(const std::filesystem::path& recording) {
    return two_numbers<double>("python3 " + AUDIO_LEVEL + " " + recording.string());
}

class Settings;

struct Row {
    const char* name;
    // Settings files of the application folder and what they hold.
    std::vector<std::pair<const char*, const char*>> files;
    std::map<std::string, std::string> environment;
    // Runs velto (and checks) for the row.
    void (*body)(Settings& test);
    // Whether the row measures the window against the 1600x900 a desktop gives it.
    bool measures_the_window = false;
};

class Settings : public Velto, public ::testing::WithParamInterface<Row> {
public:
    // Each row on the screen it needs: the desktop for the rows that measure the window, the small
    // screen (a third of the pixels for lavapipe to draw) for the others.
    static void SetUpTestSuite() {}
    void SetUp() override {
        const std::string& screen = GetParam().measures_the_window ? kDesktopScreen : kLaptopScreen;
        if (display == nullptr || display_screen != screen) {
            TearDownTestSuite();
            start_display(screen);
            display_screen = screen;
        }
        Velto::SetUp();
    }
    static inline std::string display_screen;

    // Starts velto and waits until `done` or its end (at most `seconds`); its output in `output`.
    int run_velto(int seconds, const std::function<bool()>& done = {}) {
        const std::filesystem::path out = folder / "output.txt";
        const pid_t pid = start(kBin + "velto", {}, out);
        const int status = wait(pid, seconds, [&] { return done && done(); });
        output = read_output(out);
        return status;
    }
    bool output_has(const std::string& text) {
        return read_output(folder / "output.txt").find(text) != std::string::npos;
    }

    // Plays the test game to its end with the sound going to `recording`.
    int play_recorded(const std::filesystem::path& recording) {
        environment["SDL_AUDIODRIVER"] = "disk";
        environment["SDL_DISKAUDIOFILE"] = recording.string();
        return run_velto(900);
    }

#ifdef VELTO_MODS_DIR
    void install_mod(const std::string& id) {
        std::filesystem::create_directories(app / "mods");
        std::filesystem::copy_file(std::filesystem::path(VELTO_MODS_DIR) / id / (id + ".nrm"),
                                   app / "mods" / (id + ".nrm"));
        std::ofstream(app / "mods.json")
            << R"({"enabled_mods": [")" << id << R"("], "mod_order": [")" << id << R"("]})";
    }
#endif

    using Velto::app;
    using Velto::display;
    using Velto::environment;
    using Velto::eventually;
    using Velto::first_event;
    using Velto::folder;
    using Velto::launcher_shown;
    using Velto::open_settings;
    using Velto::output;
    using Velto::press_keys;
    using Velto::read_output;
    using Velto::shown_game_window;
    using Velto::start;
    using Velto::wait;
};

// The stored API choice decides what the supervisor tries first; the worker names the device it got.
void graphics_api_opengl(Settings& t) {
    EXPECT_EQ(t.run_velto(300, [&] { return t.first_event("selected").is_object(); }), -1) << t.output;
    const nlohmann::json selected = t.first_event("selected");
    ASSERT_TRUE(selected.is_object()) << t.output;
    EXPECT_EQ(selected["requested"], "opengl");
    EXPECT_EQ(selected["api"], "opengl");
    EXPECT_NE(selected["device"].get<std::string>().find("llvmpipe"), std::string::npos) << selected.dump();
    EXPECT_NE(t.output.find("[velto] graphics: OpenGL on llvmpipe"), std::string::npos) << t.output;
}

void graphics_api_vulkan(Settings& t) {
    EXPECT_EQ(t.run_velto(300, [&] { return t.first_event("selected").is_object(); }), -1) << t.output;
    const nlohmann::json selected = t.first_event("selected");
    ASSERT_TRUE(selected.is_object()) << t.output;
    EXPECT_EQ(selected["api"], "vulkan");
    // Vulkan leads the automatic order too: the stored choice shows in what the supervisor read.
    EXPECT_EQ(selected["requested"], "vulkan") << selected.dump();
    EXPECT_EQ(t.first_event("startup").value("preference", ""), "vulkan");
    EXPECT_NE(selected["device"].get<std::string>().find("llvmpipe"), std::string::npos) << selected.dump();
    EXPECT_NE(t.output.find("[velto] graphics: Vulkan on llvmpipe"), std::string::npos) << t.output;
}

// No sound device: the error box is titled with the program's name, and the game goes on silently.
void error_box_title(Settings& t) {
    const std::string box = "[ERROR] Pomki-Velto: Recompiled: No audio device could be found.";
    EXPECT_EQ(t.run_velto(300, [&] { return t.output_has(box); }), -1) << t.output;
    EXPECT_NE(t.output.find(box), std::string::npos) << t.output;
}

#ifdef VELTO_MODS_DIR
// The window a player sees is the one a mod measures: xwininfo while the game runs, the mod's log in the
// game's report.
void window_size_read_by_a_mod(Settings& t) {
    t.install_mod("mod_window");
    std::pair<int, int> seen{0, 0};
    EXPECT_EQ(t.run_velto(900,
                          [&] {
                              if (seen.first == 0 && t.output_has("VELTO_AUTO_START: starting game")) {
                                  seen = game_window_size(t.display->name());
                              }
                              return false;
                          }),
              0)
        << t.output;
    EXPECT_EQ(seen, (std::pair<int, int>{1600, 900}));
    char values[96];
    std::snprintf(values, sizeof values,
                  "scene mods: pass, values 0x0000000e 0x00000006 0x00000002 0x%08x 0x%08x",
                  0xC0000000u | unsigned(seen.first), 0xC1000000u | unsigned(seen.second));
    EXPECT_NE(t.output.find(values), std::string::npos) << values << "\n" << t.output;
}
#endif

// The Sound page's main volume at 50 % halves what reaches the device, against the same game at 100 %.
void main_volume(Settings& t) {
    ASSERT_EQ(t.play_recorded(t.folder / "half.raw"), 0) << t.output;
    const auto half = audio_level(t.folder / "half.raw");
    std::ofstream(t.app / "sound.json") << R"({"main_volume": 100.0, "bgm_volume": 100.0})";
    ASSERT_EQ(t.play_recorded(t.folder / "full.raw"), 0) << t.output;
    const auto full = audio_level(t.folder / "full.raw");
    ASSERT_GT(full.first, 0.0) << "the test game played no sound";
    EXPECT_NEAR(half.first / full.first, 0.5, 0.02) << "peak " << half.first << " of " << full.first;
    EXPECT_NEAR(half.second / full.second, 0.5, 0.05) << "RMS " << half.second << " of " << full.second;
}

std::string read_output_of(Settings& t) {
    return t.read_output(t.folder / "output.txt");
}

// A program started in its own process group, stopped with the group (by `signal`) when the row ends.
struct StoppedAtTheEnd {
    StoppedAtTheEnd(pid_t started, int signal) : pid(started), signal(signal) {}
    ~StoppedAtTheEnd() {
        if (pid > 0) {
            kill(-pid, signal);
            waitpid(pid, nullptr, 0);
        }
    }
    StoppedAtTheEnd(const StoppedAtTheEnd&) = delete;
    StoppedAtTheEnd& operator=(const StoppedAtTheEnd&) = delete;
    // True while it runs.
    bool running() const { return waitpid(pid, nullptr, WNOHANG) == 0; }
    pid_t pid;
    int signal;
};

// velto started for a row that plays it by keys, and stopped with its workers when the row ends.
struct RunningVelto : StoppedAtTheEnd {
    explicit RunningVelto(Settings& t)
        : StoppedAtTheEnd(t.start(kBin + "velto", {}, t.folder / "output.txt"), SIGKILL) {}
};

// Waits (at most `seconds`) until the game window has `size`; the size it has then.
std::pair<int, int> window_size_becomes(const std::string& display, std::pair<int, int> size, int seconds) {
    std::pair<int, int> seen;
    Settings::eventually([&] { return (seen = game_window_size(display)) == size; }, seconds);
    return seen;
}

std::string stored_aspect(Settings& t) {
    const nlohmann::json graphics =
        nlohmann::json::parse(velto_test::readFile(t.app / "graphics.json"), nullptr, false);
    return graphics.is_object() ? graphics.value("ar_option", "") : "";
}

// The aspect choice resizes the window once the player applies it, by keys on the launcher and the
// settings: with "Apply" (F) on the Graphics page, and with "Apply" in the question that closing the
// settings with an edit pending asks. The file alone (the start) does not resize.
void aspect_ratio(Settings& t) {
    t.environment.erase("VELTO_AUTO_START"); // the launcher stays
    RunningVelto velto(t);
    ASSERT_NO_FATAL_FAILURE(t.launcher_shown(300));
    const std::string& display = t.display->name();
    EXPECT_EQ(game_window_size(display), (std::pair<int, int>{1600, 900}));
    // In the settings Down and Up reach the tab bar, Right and Return the Graphics tab; two Downs its
    // "Aspect Ratio", Left and Return choose Original.
    t.open_settings();
    t.press_keys({"Down", "Up", "Right", "Return", "Down", "Down", "Left", "Return"});
    EXPECT_EQ(game_window_size(display), (std::pair<int, int>{1600, 900})) << "resized before Apply";
    t.press_keys({"f"});
    EXPECT_EQ(window_size_becomes(display, {1200, 900}, 60), (std::pair<int, int>{1200, 900}));
    EXPECT_EQ(stored_aspect(t), "Original");
    // Right and Return choose Expand; Escape closes the settings and asks, Left and Return apply.
    t.press_keys({"Right", "Return", "Escape", "Left", "Return"});
    EXPECT_EQ(window_size_becomes(display, {1600, 900}, 60), (std::pair<int, int>{1600, 900}));
    EXPECT_EQ(stored_aspect(t), "Expand");
    EXPECT_TRUE(velto.running()) << read_output_of(t);
}

// The game window's place and size on the display, from xwininfo: {x, y} and {width, height}.
std::pair<std::pair<int, int>, std::pair<int, int>> game_window_area(const std::string& display) {
    const std::string info =
        "DISPLAY=" + display + " xwininfo -name 'Pomki-Velto: Recompiled' 2>/dev/null | ";
    return {two_numbers<int>(info + "sed -n 's/^ *Absolute upper-left [XY]: *\\(-*[0-9]*\\)/\\1/p'"),
            game_window_size(display)};
}

// A window manager on the display while a row runs: fullscreen is a request to it (SDL sets the window's
// _NET_WM_STATE), which a bare X server, with nobody to ask, leaves unanswered.
class WindowManager {
public:
    explicit WindowManager(Settings& t)
        : process_(velto_test::startChild({t.folder,
                                           {{"DISPLAY", t.display->name()},
                                            {"HOME", t.folder.string()},
                                            {"XDG_CONFIG_HOME", (t.folder / "wm").string()},
                                            {"XDG_CACHE_HOME", (t.folder / "wm").string()}},
                                           t.folder / "openbox.txt",
                                           true},
                                          "/usr/bin/openbox", {"--sm-disable"}),
                   SIGTERM) {
        // Running once it has claimed the screen: the root window names its check window.
        const std::string claimed = "DISPLAY=" + t.display->name() +
                                    " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'";
        for (int i = 0; i < 100 && !running_; ++i) {
            running_ = std::system(claimed.c_str()) == 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    bool running() const { return running_; }

private:
    StoppedAtTheEnd process_;
    bool running_ = false;
};

// A stored "Fullscreen" makes the window cover the screen from the start; choosing Windowed on the
// Graphics page and applying it (by keys) gives the player the 1600x900 window back.
void fullscreen(Settings& t) {
    if (!std::filesystem::exists("/usr/bin/openbox") || std::system("command -v xprop >/dev/null") != 0) {
        GTEST_SKIP() << "needs openbox and xprop";
    }
    WindowManager manager(t);
    ASSERT_TRUE(manager.running()) << velto_test::readFile(t.folder / "openbox.txt");
    t.environment.erase("VELTO_AUTO_START"); // the launcher stays
    RunningVelto velto(t);
    ASSERT_NO_FATAL_FAILURE(t.launcher_shown(300));
    const std::string& display = t.display->name();
    EXPECT_EQ(window_size_becomes(display, {1920, 1080}, 60), (std::pair<int, int>{1920, 1080}));
    EXPECT_EQ(game_window_area(display).first, (std::pair<int, int>{0, 0}));
    // As for the aspect: Settings, the Graphics tab; the row after "Aspect Ratio" is "Window Mode".
    t.open_settings();
    t.press_keys({"Down", "Up", "Right", "Return", "Down", "Down", "Down", "Left", "Return", "f"});
    EXPECT_EQ(window_size_becomes(display, {1600, 900}, 60), (std::pair<int, int>{1600, 900}));
    const nlohmann::json graphics =
        nlohmann::json::parse(velto_test::readFile(t.app / "graphics.json"), nullptr, false);
    EXPECT_EQ(graphics.is_object() ? graphics.value("wm_option", "") : "", "Windowed") << graphics.dump();
    EXPECT_TRUE(velto.running()) << read_output_of(t);
}

// Developer mode unlocked on the real velto through its tab, by keys: the tab bar's last tab, Down to
// "Accept and unlock", Return; the unlocked page takes the focus on "Warp", Down reaches the Fly switch
// and Return turns it on, which the program writes to "dev_cheats.json".
void dev_mode_unlocked_through_the_tab(Settings& t) {
    t.environment.erase("VELTO_AUTO_START");
    RunningVelto velto(t);
    ASSERT_NO_FATAL_FAILURE(t.launcher_shown(300));
    t.open_settings();
    t.press_keys({"Down", "Up", "Right", "Right", "Right", "Right", "Right", "Return", "Down", "Return"});
    EXPECT_FALSE(std::filesystem::exists(t.app / "dev_cheats.json")) << "unlocking writes nothing";
    t.press_keys({"Down", "Return"});
    nlohmann::json cheats;
    t.eventually(
        [&] {
            cheats = nlohmann::json::parse(velto_test::readFile(t.app / "dev_cheats.json"), nullptr, false);
            return cheats.is_object();
        },
        60);
    ASSERT_TRUE(cheats.is_object()) << read_output_of(t);
    EXPECT_EQ(cheats.value(nlohmann::json::json_pointer("/fly/enabled"), false), true) << cheats.dump();
    EXPECT_EQ(cheats.value(nlohmann::json::json_pointer("/blaster/enabled"), true), false) << cheats.dump();
    EXPECT_TRUE(velto.running()) << read_output_of(t);
}

// The keyboard binding in a slot of one input, in the controls file the menus wrote (null when none).
nlohmann::json keyboard_binding(const nlohmann::json& controls, const char* input, size_t slot) {
    for (const nlohmann::json& profile : controls.value("profiles", nlohmann::json::array())) {
        if (profile.value("device", "") == "Keyboard" && profile.contains("mappings") &&
            profile["mappings"].contains(input) && profile["mappings"][input].size() > slot) {
            return profile["mappings"][input][slot];
        }
    }
    return nullptr;
}

// The buttons of each of the game's reads that velto said on stderr (VELTO_DIAG_INPUT): a read is said
// when it differs from the one before.
std::vector<unsigned> game_reads(const std::string& log) {
    std::vector<unsigned> buttons;
    const std::string mark = "[velto-input] host ctrl=0 ";
    for (size_t at = log.find(mark); at != std::string::npos; at = log.find(mark, at + 1)) {
        const size_t field = log.find("buttons=", at);
        unsigned value = 0;
        if (field != std::string::npos && std::sscanf(log.c_str() + field, "buttons=%x", &value) == 1) {
            buttons.push_back(value);
        }
    }
    return buttons;
}

// F3 and F4 are keys like any other for a player (without developer mode; for a developer the renderer
// answers them, F3 with the console's own framebuffers and F4 by switching texture packs). By keys on
// the Controls page's keyboard view, A's first binding is recorded as F3 and B's as F4, which the menus
// write to the controls file; then in the game, with the developer fixture reading the controllers
// every frame (said on stderr, VELTO_DIAG_INPUT), each held down with Return (Start) gives the game's
// read its button.
void debug_keys_are_the_players_keys(Settings& t) {
    const std::filesystem::path out = t.folder / "output.txt";
    {
        t.environment.erase("VELTO_AUTO_START");
        t.environment["VELTO_UI_FOCUS_LOG"] = "1";
        RunningVelto velto(t);
        ASSERT_NO_FATAL_FAILURE(t.launcher_shown(300));
        t.open_settings();
        // The Controls tab; Up from the tab bar goes round to the device switch, Return shows the
        // keyboard's bindings, Up reaches the last row.
        t.press_keys({"Right", "Right", "Return", "Up", "Return", "Up"});
        const auto focused_row = [&] {
            const std::string log = t.read_output(out);
            const size_t at = log.rfind("[ui] focus ");
            const std::string line = at == std::string::npos ? "" : log.substr(at, log.find('\n', at) - at);
            const std::string prefix = "[ui] focus row \"";
            return line.rfind(prefix, 0) == 0
                       ? line.substr(prefix.size(), line.find('"', prefix.size()) - prefix.size())
                       : std::string();
        };
        for (int step = 0; step < 30 && focused_row() != "A"; ++step) {
            t.press_keys({"Up"});
        }
        ASSERT_EQ(focused_row(), "A") << read_output_of(t);
        t.press_keys({"Return", "F3", "Down"});
        ASSERT_EQ(focused_row(), "B") << read_output_of(t);
        t.press_keys({"Return", "F4", "Escape"});
        nlohmann::json controls;
        t.eventually(
            [&] {
                controls =
                    nlohmann::json::parse(velto_test::readFile(t.app / "controls.json"), nullptr, false);
                return keyboard_binding(controls, "B", 0) ==
                       nlohmann::json{{"input_id", 61}, {"input_type", 1}};
            },
            60);
        EXPECT_EQ(keyboard_binding(controls, "A", 0), (nlohmann::json{{"input_id", 60}, {"input_type", 1}}))
            << controls.dump();
        ASSERT_EQ(keyboard_binding(controls, "B", 0), (nlohmann::json{{"input_id", 61}, {"input_type", 1}}))
            << controls.dump() << read_output_of(t);
    }
    std::filesystem::remove(out);
    // The game on the player's own input, its reads said on stderr.
    t.environment.erase("VELTO_UI_FOCUS_LOG");
    t.environment["VELTO_AUTO_START"] = "1";
    t.environment["VELTO_TESTGAME_DEV"] = "1";
    t.environment["VELTO_SCRIPTED_INPUT"] = "0";
    t.environment["VELTO_DIAG_INPUT"] = "1";
    RunningVelto velto(t);
    ASSERT_FALSE(t.shown_game_window(300).empty()) << read_output_of(t);
    ASSERT_TRUE(t.eventually([&] { return report_finished(t.read_output(out)); }, 600)) << read_output_of(t);
    const auto xdotool = [&](const std::string& arguments) {
        ASSERT_EQ(std::system(("DISPLAY=" + t.display->name() + " xdotool " + arguments).c_str()), 0)
            << arguments;
    };
    struct Key {
        const char* name;
        unsigned bound; // the button bound to it
    };
    for (const Key key : {Key{"F3", 0x8000}, Key{"F4", 0x4000}}) {
        SCOPED_TRACE(key.name);
        const size_t seen = game_reads(t.read_output(out)).size();
        xdotool(std::string("keydown ") + key.name);
        xdotool("keydown Return");
        unsigned read = 0;
        const bool started = t.eventually(
            [&] {
                const std::vector<unsigned> reads = game_reads(t.read_output(out));
                for (size_t i = seen; i < reads.size(); ++i) {
                    if ((reads[i] & 0x1000) != 0) {
                        read = reads[i];
                        return true;
                    }
                }
                return false;
            },
            60);
        xdotool(std::string("keyup Return ") + key.name);
        ASSERT_TRUE(started) << "the game never read Start (Return)\n" << read_output_of(t);
        EXPECT_EQ(read & key.bound, key.bound) << std::hex << "the game read " << read;
    }
    EXPECT_TRUE(velto.running()) << read_output_of(t);
}

const Row kRows[] = {
    {"GraphicsApiOpenGl", {{"graphics.json", R"({"graphics_backend": "opengl"})"}}, {}, graphics_api_opengl},
    {"GraphicsApiVulkan", {{"graphics.json", R"({"graphics_backend": "vulkan"})"}}, {}, graphics_api_vulkan},
    {"ErrorBoxTitle", {}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, error_box_title},
#ifdef VELTO_MODS_DIR
    {"WindowSizeReadByAMod", {}, {}, window_size_read_by_a_mod, true},
#endif
    {"MainVolume", {{"sound.json", R"({"main_volume": 50.0, "bgm_volume": 100.0})"}}, {}, main_volume},
    {"AspectRatio", {}, {}, aspect_ratio, true},
    {"Fullscreen", {{"graphics.json", R"({"wm_option": "Fullscreen"})"}}, {}, fullscreen, true},
    {"DevModeUnlockedThroughTheTab", {}, {}, dev_mode_unlocked_through_the_tab},
    {"DebugKeysAreThePlayersKeys", {}, {}, debug_keys_are_the_players_keys},
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.name;
}

TEST_P(Settings, TakesEffect) {
    const Row& row = GetParam();
    std::filesystem::create_directories(app);
    for (const auto& [name, text] : row.files) {
        std::ofstream(app / name) << text;
    }
    for (const auto& [name, value] : row.environment) {
        environment[name] = value;
    }
    row.body(*this);
}

INSTANTIATE_TEST_SUITE_P(Rows, Settings, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
