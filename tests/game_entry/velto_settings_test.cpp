// Settings a player changes, seen from outside the real `velto`: each row writes the settings files as
// the menus write them (or sets up what the row needs), starts velto on Xvfb and lavapipe with the test
// game, and checks the effect where a player would notice it: the graphics log and the worker's lines,
// the window on the X display (xwininfo), the sound SDL's disk driver wrote, an error box's title, and
// what a mod reads through the program's functions. A row fails when its setting is ignored.
#include "velto_fixture.h"

#include <cstdio>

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
    return two_numbers<double>("python3 " AUDIO_LEVEL " " + recording.string());
}

class Settings;

struct Row {
    const char* name;
    // Settings files of the application folder and what they hold.
    std::vector<std::pair<const char*, const char*>> files;
    std::map<std::string, std::string> environment;
    // Runs velto (and checks) for the row.
    void (*body)(Settings& test);
};

class Settings : public Velto, public ::testing::WithParamInterface<Row> {
public:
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
    using Velto::first_event;
    using Velto::folder;
    using Velto::output;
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

const Row kRows[] = {
    {"GraphicsApiOpenGl", {{"graphics.json", R"({"graphics_backend": "opengl"})"}}, {}, graphics_api_opengl},
    {"GraphicsApiVulkan", {{"graphics.json", R"({"graphics_backend": "vulkan"})"}}, {}, graphics_api_vulkan},
    {"ErrorBoxTitle", {}, {{"SDL_AUDIODRIVER", "no-such-driver"}}, error_box_title},
#ifdef VELTO_MODS_DIR
    {"WindowSizeReadByAMod", {}, {}, window_size_read_by_a_mod},
#endif
    {"MainVolume", {{"sound.json", R"({"main_volume": 50.0, "bgm_volume": 100.0})"}}, {}, main_volume},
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
