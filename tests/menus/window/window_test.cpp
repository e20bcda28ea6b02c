// The program's menus in a real window on a private X display, drawn through Vulkan (lavapipe) and
// driven like a player drives them: keys typed and the mouse moved with xdotool, and an SDL virtual
// game controller, every frame pumped through the input mapping. Each step checks where the focus is
// (the engine's focused element and its ancestors), what reached the settings files and "mods.json",
// and, at the marked steps, a screenshot of the display against a golden picture within a tolerance.
//
// Goldens: tests/menus/goldens/NAME.png; VELTO_UPDATE_GOLDENS=1 writes them anew (scripts/ui-goldens
// --menus). Needs Xvfb, xdotool, xwd and ImageMagick's compare and convert; without them the test is
// skipped.
#include <SDL2/SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/warps.h"
#include "game/dev_mode_ui/dev_mode_tab.h"
#include "game/dev_mode_ui/warp_modal.h"
#include "game/theme/launcher_look.h"
#include "input/input.h"
#include "input/input_host.h"
#include "input/input_test_support.h"
#include "menus/assign_players_modal.h"
#include "menus/config_modal.h"
#include "menus/controls_page.h"
#include "menus/drop_files.h"
#include "menus/launcher.h"
#include "menus/mod_menu.h"
#include "menus/mod_queries.h"
#include "menus/options_page.h"
#include "menus/path_prompt.h"
#include "menus/window/menus_window.h"
#include "menus/window/program_menus_setup.h"
#include "platform/display_connection.h"
#include "runtime/stored_image.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"
#include "tree_paths.h"
#include "ui/core/event_pump.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/engine/context.h"
#include "ui/engine/element.h"
#include "ui/render/ui_renderer.h"
#include "ui/renderer/texture_packs.h"
#include "ui/widgets/basic.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/prompt.h"

// SDL's X11 and D-Bus back ends and the Vulkan driver's own threads keep allocations this process can
// neither free nor name in a suppression (their libraries are unloaded by the time the check runs);
// leaks go unchecked here, memory errors still count. The default options cover a plain run; under
// scripts/test, whose ASAN_OPTIONS ask for the leak check, the process ends with the tests' verdict
// before the exit-time check.
extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {
class EndBeforeTheLeakCheck : public ::testing::Environment {
public:
    void TearDown() override {
        std::fflush(nullptr);
        std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
    }
};
const auto* const kEndBeforeTheLeakCheck = ::testing::AddGlobalTestEnvironment(new EndBeforeTheLeakCheck);
} // namespace

namespace {

namespace fs = std::filesystem;
using namespace recompui;
using recompinput::test::VirtualPad;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
// Pixels allowed to differ by more than the colour fuzz: anti-aliasing and the pulse's last bit.
constexpr double kGoldenTolerance = 0.01;
// Frames a step waits at most for what another thread or the display delivers (about ten seconds
// when nothing else runs; longer on a loaded machine, where frames take longer).
constexpr int kWaitFrames = 600;

// The mods folder: two folder mods of the game, each a manifest alone. Beta carries a texture-pack
// switch, off by default.
struct FolderMod {
    const char* folder;
    const char* id;
    const char* name;
    const char* schema;
};
constexpr char kTexturePackSwitch[] =
    R"({"options": [{"id": "_recomp_texture_pack_enabled", "name": "Texture pack", "type": "Enum",)"
    R"( "options": ["Off", "On"], "default": "Off"}]})";
constexpr FolderMod kMods[] = {{"alpha", "window_mod_alpha", "Alpha Mod", nullptr},
                               {"beta", "window_mod_beta", "Beta Mod", kTexturePackSwitch}};

// The menus' side of the input mapping, as the program's host: events go to the menus' queue.
class WindowHost : public recompinput::InputHost {
public:
    bool is_context_capturing_input() override { return recompui::is_context_capturing_input(); }
    void queue_event(const SDL_Event& event) override { recompui::queue_event(event); }
    void close_assign_players_modal() override { recompui::close_assign_players_modal(); }
    void refresh_controls_page() override { ConfigPageControls::request_refresh(); }
    bool is_game_started() override { return false; }
    void drop_files(const std::vector<std::wstring>& paths) override {
        recompui::drop_files(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
    }
};

bool have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

int run(const std::string& command) {
    return std::system(command.c_str());
}

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"Xvfb", "xdotool", "xwd", "compare", "convert", "zip"}) {
            if (!have(tool)) {
                skip_reason = std::string("needs ") + tool;
                return;
            }
        }
        display = new velto_test::VirtualDisplay();
        if (!display->start(std::to_string(kWidth) + "x" + std::to_string(kHeight) + "x24")) {
            skip_reason = "no Xvfb";
            return;
        }
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(platform::init_sdl_subsystems(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS),
                  0)
            << SDL_GetError();
        SDL_AddEventWatch(count_key_releases, nullptr);
        app = fs::temp_directory_path() / ("velto-window-" + std::to_string(getpid()));
        fs::remove_all(app);
        fs::create_directories(app / "bin");
        for (const FolderMod& mod : kMods) {
            write_manifest(app / "mods" / mod.folder, mod.id, mod.name, mod.schema);
        }
        // The file dialog: a "zenity" first on PATH that answers with the path the test wrote last, or
        // is missing (exits 127) while "dialog-unavailable" exists.
        {
            std::ofstream script(app / "bin" / "zenity");
            script << "#!/bin/sh\n[ -e '" << (app / "dialog-unavailable").string()
                   << "' ] && exit 127\nexec cat '" << (app / "dialog-answer").string() << "'\n";
        }
        fs::permissions(app / "bin" / "zenity", fs::perms::owner_all);
        setenv("PATH", ((app / "bin").string() + ":" + std::getenv("PATH")).c_str(), 1);
        setenv("VELTO_NO_GUI_DIALOG", "1", 1); // messages go to the output instead of a window
        window = new menus_window::MenusWindow();
        std::string error;
        ASSERT_TRUE(window->open(kWidth, kHeight, error)) << error;
        recompinput::set_input_host(&host);
        menus_window::install_program_menus(app, window->window());
        get_render_init_hook()(window->api(), window->device());
        ASSERT_EQ(run("xdotool search --sync --name 'velto menus' windowfocus --sync >/dev/null 2>&1"), 0);
    }
    static void TearDownTestSuite() {
        if (window != nullptr) {
            if (RenderEndHook end = get_render_end_hook()) {
                end();
            }
            delete window;
            window = nullptr;
            recompinput::set_input_host(nullptr);
            SDL_Quit();
            // A failed run keeps its pictures and differences for a look.
            if (::testing::UnitTest::GetInstance()->failed_test_count() == 0) {
                fs::remove_all(app);
            }
        }
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        if (!skip_reason.empty()) {
            GTEST_SKIP() << skip_reason;
        }
    }

    // Frames at 60 per second of the menus' clock; the input mapping pumps the window's events first.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(8));
            recompinput::poll_events();
            menus_window::advance_clock(1000.0 / 60.0);
            ASSERT_TRUE(window->present(true));
        }
    }
    // Frames until `done` holds; false when it still does not after kWaitFrames.
    bool frames_until(const std::function<bool()>& done) {
        for (int i = 0; i < kWaitFrames; ++i) {
            if (done()) {
                return true;
            }
            frames(1);
            if (HasFatalFailure()) {
                return false;
            }
        }
        return done();
    }
    // A key typed into the window, then the frames that carry it through. The display server hands the
    // key on when it gets to it, which a loaded machine can make late: the frames run until the window
    // has its release.
    void key(const std::string& name) {
        const int released = key_releases.load();
        ASSERT_EQ(run("xdotool key --delay 30 " + name), 0) << name;
        ASSERT_TRUE(frames_until([&] { return key_releases.load() > released; }))
            << name << " did not reach the window";
        frames(6);
    }
    static int count_key_releases(void*, SDL_Event* event) {
        if (event->type == SDL_KEYUP) {
            key_releases++;
        }
        return 0;
    }
    // A short press: released at the next frame, before the menus' key repeat starts.
    void button(VirtualPad& pad, SDL_GameControllerButton b) {
        pad.set_button(b, true);
        frames(1);
        pad.set_button(b, false);
        frames(5);
    }

    // The focused element of the top shown document and its ancestors: "tag#id" from the root down.
    static std::string focus_path() {
        std::lock_guard lock(ui_lock());
        Rml::Element* e = ui_state()->context->GetFocusElement();
        std::string path;
        for (; e != nullptr; e = e->GetParentNode()) {
            std::string step = e->GetTagName();
            if (!e->GetId().empty()) {
                step += "#" + e->GetId();
            }
            path = path.empty() ? step : step + " > " + path;
        }
        return path;
    }
    static bool focused(Element* e) {
        std::lock_guard lock(ui_lock());
        return ui_state()->context->GetFocusElement() == e->get_base();
    }
    static std::string text(Element* e) {
        std::lock_guard lock(ui_lock());
        return e->get_base()->GetInnerRML();
    }

    // The middle of an element on the display (the window sits at the display's origin, so the page's
    // pixels are the display's) and its height.
    struct Box {
        int x, y, height;
    };
    static Box box(Element* e) {
        std::lock_guard lock(ui_lock());
        return Box{int(e->get_absolute_left() + e->get_client_width() / 2),
                   int(e->get_absolute_top() + e->get_client_height() / 2), int(e->get_client_height())};
    }
    // The display against tests/menus/goldens/NAME.png.
    void screenshot(const std::string& name) {
        const fs::path golden = fs::path(VELTO_SOURCE_DIR) / "tests/menus/goldens" / (name + ".png");
        const fs::path shot = app / (name + ".ppm");
        static_assert(sizeof(velto_test::Rgb) == 3, "written as packed RGB");
        velto_test::Screenshot& picture = last_picture;
        std::string error;
        ASSERT_TRUE(velto_test::takeScreenshot(display->name(), picture, error)) << error;
        {
            std::ofstream out(shot, std::ios::binary);
            out << "P6\n" << picture.width << " " << picture.height << "\n255\n";
            out.write(reinterpret_cast<const char*>(picture.pixels.data()),
                      std::streamsize(picture.pixels.size() * sizeof(velto_test::Rgb)));
            ASSERT_TRUE(out.good()) << shot;
        }
        if (std::getenv("VELTO_UPDATE_GOLDENS") != nullptr) {
            fs::create_directories(golden.parent_path());
            ASSERT_EQ(run("convert " + shot.string() + " -strip " + golden.string()), 0) << golden;
            return;
        }
        ASSERT_TRUE(fs::exists(golden)) << golden << " is missing (scripts/ui-goldens --menus)";
        const fs::path diff = app / (name + "-diff.png");
        const std::string command = "compare -metric AE -fuzz 6% " + golden.string() + " " + shot.string() +
                                    " " + diff.string() + " 2>&1";
        FILE* pipe = popen(command.c_str(), "r");
        double differing = -1;
        if (pipe != nullptr) {
            if (std::fscanf(pipe, "%lf", &differing) != 1) {
                differing = -1;
            }
            pclose(pipe);
        }
        ASSERT_GE(differing, 0) << "compare failed for " << name;
        EXPECT_LE(differing, kGoldenTolerance * kWidth * kHeight)
            << name << ": " << differing << " pixels differ; picture kept at " << shot << ", diff at "
            << diff;
    }

    // A mod's manifest for the game in `folder`.
    static void write_manifest(const fs::path& folder, const std::string& id, const std::string& name,
                               const char* schema = nullptr, const char* dependency = nullptr) {
        fs::create_directories(folder);
        std::ofstream(folder / "mod.json")
            << R"({"game_id": ")" << menus_window::kModGameId << R"(", "id": ")" << id
            << R"(", "display_name": ")" << name
            << R"(", "short_description": "A folder mod", "version": "1.0.0", "authors": ["Velto"],)"
            << (schema != nullptr ? std::string(R"( "config_schema": )") + schema + "," : std::string())
            << (dependency != nullptr ? std::string(R"( "dependencies": [")") + dependency + "\"],"
                                      : std::string())
            << R"( "minimum_recomp_version": "0.0.0"})";
    }

    // The next file dialog answers with this file, holding these bytes.
    static void dialog_answers(const std::string& name, const std::vector<uint8_t>& bytes) {
        fs::remove(app / "dialog-unavailable");
        std::ofstream(app / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(app / "dialog-answer") << (app / name).string() << "\n";
    }

    static nlohmann::json settings_file(const std::string& name) {
        std::ifstream in(app / name);
        return nlohmann::json::parse(in, nullptr, false);
    }

    // Pixels of the last screenshot inside the element's box that differ clearly from the box's top left
    // pixel (the ground the element is drawn on): the ink of its text.
    int inked_pixels(Element* e) {
        float left, top, width, height;
        {
            std::lock_guard lock(ui_lock());
            left = e->get_absolute_left();
            top = e->get_absolute_top();
            width = e->get_client_width();
            height = e->get_client_height();
        }
        const velto_test::Screenshot& p = last_picture;
        const uint32_t x0 = uint32_t(std::clamp(left, 0.0f, float(p.width - 1)));
        const uint32_t y0 = uint32_t(std::clamp(top, 0.0f, float(p.height - 1)));
        const uint32_t x1 = uint32_t(std::clamp(left + width, 0.0f, float(p.width)));
        const uint32_t y1 = uint32_t(std::clamp(top + height, 0.0f, float(p.height)));
        const velto_test::Rgb ground = p.at(x0, y0);
        int inked = 0;
        for (uint32_t y = y0; y < y1; ++y) {
            for (uint32_t x = x0; x < x1; ++x) {
                const velto_test::Rgb c = p.at(x, y);
                inked += std::abs(c.r - ground.r) + std::abs(c.g - ground.g) + std::abs(c.b - ground.b) > 96;
            }
        }
        return inked;
    }

    static inline std::atomic<int> key_releases{0}; // as SDL takes them from the display
    static inline std::string skip_reason;
    static inline velto_test::VirtualDisplay* display = nullptr;
    static inline velto_test::Screenshot last_picture;
    static inline menus_window::MenusWindow* window = nullptr;
    static inline WindowHost host;
    static inline fs::path app;
};

// One session in eight parts, each starting where the one before left the menus.
class WindowSession : public WindowTest {
protected:
    void launcher_loads_the_game_image_in_each_byte_order();
    void settings_by_keyboard_and_controller();
    void sound_and_the_apply_prompt();
    void players_assigned_by_keyboard_and_controller();
    void mods_list_by_keyboard_controller_and_mouse();
    void mod_details_installs_and_configuration();
    void launcher_rows_open_their_tabs();
    void dev_mode_tab_unlock_cheats_and_warps();

    VirtualPad& plugged_pad() {
        if (pad == nullptr) {
            pad = std::make_unique<VirtualPad>(0x045e, 0x028e, true, "Window Pad");
            EXPECT_TRUE(pad->attached());
            EXPECT_TRUE(frames_until([] { return recompinput::get_connected_controllers().size() == 1; }));
        }
        return *pad;
    }
    // `name` pressed (at most `presses` times) until `target` has the focus; whether it has.
    bool key_until_focused(const std::string& name, Element* target, int presses) {
        for (int press = 0; press < presses && !focused(target); ++press) {
            key(name);
        }
        return focused(target);
    }
    void unplug_pad() {
        pad.reset();
        frames(4);
    }

    std::unique_ptr<VirtualPad> pad;
};

TEST_F(WindowSession, LauncherSettingsPlayersModsAndPrompts) {
    ASSERT_NO_FATAL_FAILURE(launcher_loads_the_game_image_in_each_byte_order());
    ASSERT_NO_FATAL_FAILURE(settings_by_keyboard_and_controller());
    ASSERT_NO_FATAL_FAILURE(sound_and_the_apply_prompt());
    ASSERT_NO_FATAL_FAILURE(players_assigned_by_keyboard_and_controller());
    ASSERT_NO_FATAL_FAILURE(mods_list_by_keyboard_controller_and_mouse());
    ASSERT_NO_FATAL_FAILURE(mod_details_installs_and_configuration());
    ASSERT_NO_FATAL_FAILURE(launcher_rows_open_their_tabs());
    ASSERT_NO_FATAL_FAILURE(dev_mode_tab_unlock_cheats_and_warps());
}

void WindowSession::launcher_loads_the_game_image_in_each_byte_order() {
    frames(3);
    key("space"); // skips the intro
    frames(20);
    ASSERT_TRUE(launcher_look::intro_state().finished);
    auto rows = [] { return get_launcher_menu()->game_options_menu->get_options(); };
    ASSERT_EQ(rows().size(), 5u);

    // Keyboard: the first Down focuses the first row.
    key("Down");
    EXPECT_TRUE(focused(rows()[0])) << focus_path();
    screenshot("launcher");
    // Every row's label is drawn: its box holds the ink of its text, not only the ground (a missing
    // face or a row left transparent leaves it empty).
    for (GameOption* row : rows()) {
        EXPECT_GT(inked_pixels(row), 400) << row->get_option_text();
    }

    // Return on "Load ROM" asks the dialog; a wrong image says why and keeps the row.
    const std::vector<uint8_t> good = menus_window::game_image();
    std::vector<uint8_t> other_game = good;
    other_game[0x20] = 'X';
    std::vector<uint8_t> other_version = good;
    other_version[0x1000] ^= 0xFF;
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
        const char* message;
    } rejected[] = {
        {"text.z64",
         {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'},
         "This is not a valid ROM file."},
        {"other.z64", other_game, "This ROM is not the correct game."},
        {"version.z64", other_version,
         "This ROM is the correct game, but the wrong version.\nThis project requires the NTSC-U N64 version "
         "of "
         "the game."},
    };
    for (const auto& c : rejected) {
        dialog_answers(c.file, c.bytes);
        testing::internal::CaptureStdout();
        key("Return");
        EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string("[ERROR] ") + c.message + "\n")
            << c.file;
        EXPECT_EQ(rows()[0]->get_option_text(), "Load ROM") << c.file;
    }
    EXPECT_FALSE(fs::exists(recomp::stored_rom_path(menus_window::kGameId)));

    // The image in each byte order is taken, stored in console order, and the row starts the game.
    // Between them the rows are made again with no stored image, as the next start finds them.
    const auto swapped = [&good](size_t unit) {
        std::vector<uint8_t> bytes = good;
        for (size_t i = 0; i + unit <= bytes.size(); i += unit) {
            std::reverse(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + unit));
        }
        return bytes;
    };
    const struct {
        const char* file;
        std::vector<uint8_t> bytes;
    } orders[] = {{"game.z64", good}, {"game.v64", swapped(2)}, {"game.n64", swapped(4)}};
    for (const auto& order : orders) {
        if (&order != &orders[0]) {
            fs::remove(recomp::stored_rom_path(menus_window::kGameId));
            menus_window::rebuild_game_rows();
            ASSERT_EQ(rows()[0]->get_option_text(), "Load ROM") << order.file;
            ASSERT_TRUE(frames_until([&] { return focused(rows()[0]); }))
                << order.file << ": " << focus_path();
        }
        dialog_answers(order.file, order.bytes);
        key("Return");
        EXPECT_EQ(rows()[0]->get_option_text(), "Start Game") << order.file;
        std::ifstream stored(recomp::stored_rom_path(menus_window::kGameId), std::ios::binary);
        EXPECT_EQ(std::vector<uint8_t>(std::istreambuf_iterator<char>(stored), {}), good) << order.file;
        EXPECT_TRUE(focused(rows()[0])) << order.file << ": " << focus_path();
    }
}

void WindowSession::settings_by_keyboard_and_controller() {
    const std::vector<GameOption*>& rows = get_launcher_menu()->game_options_menu->get_options();
    // Two Downs from the first row reach "Settings"; Return opens it.
    key("Down");
    key("Down");
    EXPECT_TRUE(focused(rows[2])) << focus_path();
    key("Return");
    ContextId modal = config::get_config_modal_context();
    ASSERT_TRUE(is_context_shown(modal));
    EXPECT_EQ(config::get_config_modal()->get_current_tab(), 0);
    frames(10);
    screenshot("settings-general");

    // Controller: the D-pad goes down to the first row and raises the rumble strength; the right
    // shoulder moves to the graphics tab, and leaving the general tab writes the edit.
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    const auto rumble_strength = [] {
        const nlohmann::json general = settings_file("general.json");
        return general.is_object() ? general.value("rumble_strength", -1.0) : -1.0;
    };
    const double rumble_before = rumble_strength();
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_NE(focus_path().find("Slider"), std::string::npos) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 1) << focus_path();
    EXPECT_GT(rumble_strength(), std::max(rumble_before, 25.0)) << settings_file("general.json").dump();

    // Keyboard again: Down into the page, Left and Return choose the previous value of the focused row,
    // F (Apply) writes it.
    const std::string before = settings_file("graphics.json").dump();
    key("Down");
    const std::string edited_path = focus_path();
    key("Left");
    key("Return");
    key("f");
    const nlohmann::json graphics = settings_file("graphics.json");
    ASSERT_FALSE(graphics.is_discarded());
    EXPECT_NE(graphics.dump(), before) << "Apply wrote the edit; the focus was at " << edited_path;
    frames(10);
    screenshot("settings-graphics");

    // Controller: on to the controls tab, down into the rows, A records, the next button is bound.
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 2) << focus_path();
    ConfigPageControls* page = ConfigPageControls::live_page;
    ASSERT_NE(page, nullptr);
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(focused(page->get_input_rows().front()->get_binding_buttons().front())) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(recompinput::is_binding_scan_active()) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_Y);
    EXPECT_FALSE(recompinput::is_binding_scan_active());
    frames(10);
    screenshot("settings-controls");

    // Keyboard: Up twice (the tab bar, then round to the footer) reaches the device switch; Return
    // shows the keyboard's bindings. Up reaches the last row's first binding; Return records and the
    // next key is bound.
    key("Up");
    key("Up");
    ASSERT_NE(page->get_device_toggle(), nullptr);
    EXPECT_TRUE(focused(page->get_device_toggle())) << focus_path();
    key("Return");
    EXPECT_EQ(page->device_kind(), recompinput::InputDevice::Keyboard);
    key("Up");
    recompinput::GameInput key_input{};
    size_t key_slot = 2;
    for (GameInputRow* row : page->get_input_rows()) {
        for (size_t slot = 0; slot < row->get_binding_buttons().size(); ++slot) {
            if (focused(row->get_binding_buttons()[slot])) {
                key_input = row->get_input();
                key_slot = slot;
            }
        }
    }
    ASSERT_LT(key_slot, 2u) << "a binding is focused: " << focus_path();
    key("Return");
    EXPECT_TRUE(recompinput::is_binding_scan_active()) << focus_path();
    key("k");
    EXPECT_FALSE(recompinput::is_binding_scan_active());
    frames(10);
    screenshot("settings-controls-keyboard"); // the keys as keycaps, the prompt bar's too

    // Leaving the tab writes both bindings to the controls file.
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    EXPECT_EQ(config::get_config_modal()->get_current_tab(), 3);
    const nlohmann::json controls = settings_file("controls.json");
    ASSERT_FALSE(controls.is_discarded());
    // The binding slots of one input in the stored profile of that name and device.
    const auto stored = [&controls](int profile, const char* device, recompinput::GameInput input) {
        for (const nlohmann::json& p : controls.value("profiles", nlohmann::json::array())) {
            if (p.value("name", "") == recompinput::get_profile_name(profile) &&
                p.value("device", "") == device) {
                return p["mappings"].value(recompinput::get_input_name(input), nlohmann::json());
            }
        }
        return nlohmann::json();
    };
    const nlohmann::json y = {{"input_id", int(SDL_CONTROLLER_BUTTON_Y)}, {"input_type", 3}};
    const nlohmann::json k = {{"input_id", int(SDL_SCANCODE_K)}, {"input_type", 1}};
    EXPECT_EQ(stored(recompinput::get_sp_controller_profile(), "Controller", recompinput::GameInput(0))[0], y)
        << controls.dump();
    EXPECT_EQ(stored(recompinput::get_sp_keyboard_profile(), "Keyboard", key_input)[key_slot], k)
        << controls.dump();
    unplug_pad();
}

void WindowSession::sound_and_the_apply_prompt() {
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 3);
    const nlohmann::json sound_before = settings_file("sound.json");
    ASSERT_FALSE(sound_before.is_discarded());

    // Keyboard: Down into the sound page, Left lowers the main volume.
    key("Down");
    EXPECT_NE(focus_path().find("Slider"), std::string::npos) << focus_path();
    key("Left");

    // Controller: leaving the tab writes the sound file and shows the mods tab with the scanned mods.
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 4) << focus_path();
    const nlohmann::json sound = settings_file("sound.json");
    ASSERT_FALSE(sound.is_discarded());
    EXPECT_LT(sound.value("main_volume", 100.0), sound_before.value("main_volume", 100.0)) << sound.dump();
    frames(10);
    screenshot("settings-mods");

    // Back to the graphics tab: an edit left unapplied makes leaving ask. The prompt takes the focus on
    // "Discard"; Return there drops the edit and stays on the tab.
    for (int i = 0; i < 3; ++i) {
        button(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    }
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 1) << focus_path();
    const std::string graphics_before = settings_file("graphics.json").dump();
    auto edit_and_leave = [&] {
        key("Down");
        key("Right");
        key("Return");
        button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    };
    edit_and_leave();
    ASSERT_TRUE(is_prompt_open()) << focus_path();
    EXPECT_EQ(get_prompt_text(),
              (std::pair<std::string, std::string>{"Graphics options have unapplied changes.",
                                                   "Would you like to apply or discard the changes?"}));
    EXPECT_TRUE(focused(get_prompt_cancel_button())) << focus_path();
    frames(10);
    screenshot("prompt-unapplied");
    key("Return");
    EXPECT_FALSE(is_prompt_open());
    EXPECT_EQ(settings_file("graphics.json").dump(), graphics_before);
    EXPECT_EQ(config::get_config_modal()->get_current_tab(), 1);

    // The same edit again; Left moves to "Apply", Return writes it.
    edit_and_leave();
    ASSERT_TRUE(is_prompt_open()) << focus_path();
    key("Left");
    EXPECT_TRUE(focused(get_prompt_confirm_button())) << focus_path();
    key("Return");
    EXPECT_FALSE(is_prompt_open());
    EXPECT_NE(settings_file("graphics.json").dump(), graphics_before);
}

void WindowSession::players_assigned_by_keyboard_and_controller() {
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 1);
    // A multiplayer start, as the program makes one when its option asks: the controls tab has the
    // players view.
    recompinput::set_single_player(false);
    recompinput::set_player_limits(1, 4);
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 2) << focus_path();
    ConfigPageControls* page = ConfigPageControls::live_page;
    ASSERT_NE(page, nullptr);
    ASSERT_NE(page->get_assign_players_button(), nullptr) << "the players view";
    // Keyboard: Down reaches "Assign players"; Return opens the modal and, with nobody holding a device,
    // starts an assignment. A key joins the first player, the controller's A the second.
    key("Down");
    EXPECT_TRUE(focused(page->get_assign_players_button())) << focus_path();
    key("Return");
    const ContextId modal = get_assign_players_modal_context();
    ASSERT_TRUE(is_context_shown(modal));
    ASSERT_TRUE(recompinput::is_player_assignment_active());
    AssignPlayersModal* assign = get_assign_players_modal();
    ASSERT_EQ(assign->get_cards().size(), 4u);
    frames(10);
    key("j");
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(assign->get_cards()[0]->get_icon_state(), PlayerCard::KeyboardIcon);
    EXPECT_EQ(assign->get_cards()[1]->get_icon_state(), PlayerCard::ControllerIcon);
    EXPECT_EQ(assign->get_cards()[2]->get_icon_state(), PlayerCard::NextUp);
    EXPECT_TRUE(assign->get_confirm_button()->is_enabled());
    // Until the last press is a quarter of a second old, its card shows it as fresh input. The next
    // card's spinner turns with the real clock: a few hundred pixels of the tolerance.
    frames(45);
    screenshot("assign-players");

    // Keyboard: Down to "Retry", Right to "Confirm"; the controller's A confirms. The input mapping
    // closes the modal at its next event, the modal at its next frame.
    key("Down");
    EXPECT_TRUE(focused(assign->get_retry_button())) << focus_path();
    key("Right");
    EXPECT_TRUE(focused(assign->get_confirm_button())) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_FALSE(recompinput::is_player_assignment_active());
    ASSERT_TRUE(frames_until([&] { return !is_context_shown(modal); }));
    EXPECT_TRUE(recompinput::get_player_uses_keyboard(0));
    EXPECT_NE(recompinput::get_player_controller(1), nullptr);
    ASSERT_TRUE(frames_until([&] {
        const std::vector<ConnectedDeviceRow*>& rows = ConfigPageControls::live_page->get_device_rows();
        return rows.size() == 2 && text(rows[0]->get_player_label()) == "Player 1" &&
               text(rows[1]->get_player_label()) == "Player 2";
    })) << "the devices view shows the players";

    // The controls file holds the players: the keyboard with the first, the pad with the second.
    const nlohmann::json players = settings_file("controls.json").value("players", nlohmann::json());
    ASSERT_TRUE(players.is_array() && players.size() >= 2) << players.dump();
    EXPECT_EQ(players[0], (nlohmann::json{{"controller", nullptr}, {"keyboard", true}}));
    EXPECT_EQ(players[1]["keyboard"], false);
    EXPECT_EQ(players[1]["controller"].value("vendor", 0), 0x045e) << players.dump();
    EXPECT_EQ(players[1]["controller"].value("product", 0), 0x028e) << players.dump();

    // Keyboard to the second player's rumble test, the controller's A runs it: the pad's rumble callback
    // answers and the card shows its status (a failure's for three seconds).
    PlayerCard* second = ConfigPageControls::live_page->get_player_cards().at(1);
    key("Down");
    key("Down");
    key("Right");
    ASSERT_TRUE(focused(second->get_rumble_button())) << focus_path();
    const struct {
        int result;
        const char* shown;
    } rumbles[] = {{-1, "Rumble failed"}, {0, "Rumbling\xE2\x80\xA6"}};
    for (const auto& c : rumbles) {
        pad.rumble_result = c.result;
        const int calls = pad.rumble_calls.load();
        button(pad, SDL_CONTROLLER_BUTTON_A);
        EXPECT_GT(pad.rumble_calls.load(), calls) << c.shown;
        EXPECT_TRUE(frames_until([&] { return second->get_rumble_status_text() == c.shown; }))
            << c.shown << " / " << second->get_rumble_status_text();
        if (c.result != 0) {
            EXPECT_TRUE(frames_until([&] { return second->get_rumble_status_text().empty(); }))
                << second->get_rumble_status_text();
        }
    }
}

void WindowSession::mods_list_by_keyboard_controller_and_mouse() {
    // What "mods.json" records: the enabled mods (in byte order) and the mod order.
    struct Recorded {
        std::vector<std::string> enabled, order;
        bool operator==(const Recorded&) const = default;
    };
    const auto recorded = [] {
        const nlohmann::json list = settings_file("mods.json");
        Recorded r;
        if (!list.is_discarded()) {
            r.enabled = list.value("enabled_mods", std::vector<std::string>{});
            r.order = list.value("mod_order", std::vector<std::string>{});
        }
        return r;
    };
    const auto entry_names = [](ModMenu* page) {
        std::vector<std::string> names;
        for (ModEntryButton* entry : page->get_entries()) {
            names.push_back(text(entry->get_view()->get_name_label()));
        }
        return names;
    };
    const std::string alpha = kMods[0].id, beta = kMods[1].id, gamma = "window_mod_gamma";

    // Controller: two tabs on, the mods tab lists the scanned folder mods in their folders' order.
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 2);
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 4) << focus_path();
    ModMenu* page = ModMenu::live_page;
    ASSERT_NE(page, nullptr);
    ASSERT_EQ(entry_names(page), (std::vector<std::string>{"Alpha Mod", "Beta Mod"}));

    // Keyboard: Down to the first entry and to the second, whose details show; Right to its switch,
    // Return turns the mod off.
    key("Down");
    EXPECT_TRUE(focused(page->get_entries()[0])) << focus_path();
    key("Down");
    EXPECT_TRUE(focused(page->get_entries()[1])) << focus_path();
    EXPECT_EQ(text(page->get_details_panel()->get_title_label()), "Beta Mod");
    key("Right");
    ASSERT_TRUE(focused(page->get_details_panel()->get_enable_toggle())) << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([&] {
        return recorded() == Recorded{{alpha}, {alpha, beta}};
    })) << settings_file("mods.json").dump();

    // Controller: A turns it on again.
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until([&] {
        return recorded() == Recorded{{alpha, beta}, {alpha, beta}};
    })) << settings_file("mods.json").dump();

    // Keyboard: Down to "Install Mods"; the controller's A asks the file dialog, which is not there, so
    // the path prompt opens on its text input. The path of a mod packed by zip is typed, Down reaches
    // "OK" and Return install it: the list, scanned again, shows it first (mods the stored order does
    // not name go first).
    key("Down");
    EXPECT_TRUE(focused(page->get_install_button())) << focus_path();
    write_manifest(app / "gamma", gamma, "Gamma Mod");
    ASSERT_EQ(run("cd '" + (app / "gamma").string() + "' && zip -q -X ../gamma.nrm mod.json"), 0);
    std::ofstream(app / "dialog-unavailable").put('\n'); // the dialog is missing
    button(pad, SDL_CONTROLLER_BUTTON_A);
    ASSERT_TRUE(frames_until([] { return focused(get_path_prompt_input()); })) << focus_path();
    const std::string typed = (app / "gamma.nrm").string();
    ASSERT_EQ(run("xdotool type --delay 10 '" + typed + "'"), 0);
    EXPECT_TRUE(frames_until([&] { return get_path_prompt_input()->get_text() == typed; }))
        << get_path_prompt_input()->get_text();
    key("Down");
    EXPECT_TRUE(focused(get_path_prompt_ok())) << focus_path();
    key("Return");
    ASSERT_TRUE(frames_until([&] { return ModMenu::live_page->get_entries().size() == 3; }));
    page = ModMenu::live_page;
    EXPECT_EQ(entry_names(page), (std::vector<std::string>{"Gamma Mod", "Alpha Mod", "Beta Mod"}));
    std::ifstream installed(app / "mods" / "gamma.nrm", std::ios::binary),
        packed(app / "gamma.nrm", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}),
              std::string(std::istreambuf_iterator<char>(packed), {}));

    // Mouse: the second entry dragged above the first moves its mod to the front. The window sits at
    // the display's origin, so the page's pixels are the display's.
    const Box from = box(page->get_entries()[1]);
    const Box to = box(page->get_entries()[0]);
    ASSERT_GT(from.y, to.y);
    // Each step waits until the window has it (the display can hand it on late), then a few frames.
    const auto mouse = [this](const std::string& action, const std::function<bool()>& arrived) {
        ASSERT_EQ(run("xdotool " + action), 0) << action;
        ASSERT_TRUE(frames_until(arrived)) << action << " did not reach the window";
        frames(3);
    };
    const auto move_to = [&mouse](int x, int y) {
        mouse("mousemove " + std::to_string(x) + " " + std::to_string(y), [x, y] {
            int at_x = -1, at_y = -1;
            SDL_GetMouseState(&at_x, &at_y);
            return at_x == x && at_y == y;
        });
    };
    const auto left_button = [&mouse](bool down) {
        mouse(down ? "mousedown 1" : "mouseup 1",
              [down] { return ((SDL_GetMouseState(nullptr, nullptr) & SDL_BUTTON_LMASK) != 0) == down; });
    };
    ASSERT_NO_FATAL_FAILURE(move_to(from.x, from.y));
    ASSERT_NO_FATAL_FAILURE(left_button(true));
    // Past the first entry's middle, in steps the page follows.
    const int target = to.y - to.height / 4;
    for (int step = 1; step <= 6; ++step) {
        ASSERT_NO_FATAL_FAILURE(move_to(from.x, from.y + (target - from.y) * step / 6));
    }
    ASSERT_NO_FATAL_FAILURE(left_button(false));
    EXPECT_TRUE(frames_until([&] {
        return recorded() == Recorded{{alpha, beta, gamma}, {alpha, gamma, beta}};
    })) << settings_file("mods.json").dump();
    EXPECT_EQ(entry_names(page), (std::vector<std::string>{"Alpha Mod", "Gamma Mod", "Beta Mod"}));
}

void WindowSession::mod_details_installs_and_configuration() {
    ModMenu* page = ModMenu::live_page;
    ASSERT_NE(page, nullptr);
    ModDetailsPanel* panel = page->get_details_panel();
    // The details of the selected mod (Alpha, first since the drag): authors and version; its switch is
    // free, so the reason line is hidden.
    EXPECT_EQ(text(panel->get_title_label()), "Alpha Mod");
    EXPECT_EQ(text(panel->get_authors_label()), "Authors: Velto");
    EXPECT_EQ(text(panel->get_version_label()), "1.0.0");
    EXPECT_EQ(panel->get_reason_label()->get_display(), Display::None);
    // The keyboard again (the mouse dragged last): prompts shown from now on take the focus.
    key("Down");

    // A drop arrives on the input thread while frames run. The installer is held while it extracts (the
    // staged copy it writes is a pipe nobody reads yet), and meanwhile "Please Wait" is on screen. Let
    // go, it cannot write the pipe at an offset: the drop ends in the error notice and leaves nothing.
    const fs::path mods = app / "mods";
    fs::create_directories(app / "slow");
    std::ofstream(app / "slow" / "slow.nrm") << "package bytes";
    ASSERT_EQ(run("cd '" + (app / "slow").string() + "' && zip -q -X ../slow.zip slow.nrm"), 0);
    const fs::path held = mods / "slow.nrm.new";
    ASSERT_EQ(::mkfifo(held.c_str(), 0600), 0);
    std::thread input_thread([] { drop_files({app / "slow.zip"}); });
    const auto prompt_reads = [](const char* header, const char* body) {
        return is_prompt_open() && get_prompt_text() == std::pair<std::string, std::string>{header, body};
    };
    const bool waited = frames_until([&] { return prompt_reads("Installing Mods", "Please Wait"); });
    EXPECT_TRUE(waited) << get_prompt_text().first;
    if (waited) {
        frames(10);
        screenshot("mods-please-wait");
    }
    const int reader = ::open(held.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(reader, 0);
    const bool noticed = frames_until([] { return get_prompt_text().first == "Error Installing Mods"; });
    if (reader >= 0) {
        ::close(reader);
    }
    input_thread.join();
    ASSERT_TRUE(noticed) << get_prompt_text().first;
    EXPECT_EQ(get_prompt_text().second, "Failed to install slow.zip to mod directory.");
    EXPECT_TRUE(focused(get_prompt_cancel_button())) << focus_path();
    EXPECT_FALSE(fs::exists(held));
    EXPECT_FALSE(fs::exists(mods / "slow.nrm"));
    key("Return");
    EXPECT_FALSE(is_prompt_open());

    // The installed package dropped again: the question names it and the focus is on "Cancel"; Return
    // there keeps what is installed.
    const auto bytes_of = [](const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    const std::string installed = bytes_of(mods / "gamma.nrm");
    write_manifest(app / "gamma", "window_mod_gamma", "Gamma Mod");
    ASSERT_EQ(
        run("cd '" + (app / "gamma").string() + "' && rm -f ../gamma.nrm && zip -q ../gamma.nrm mod.json"),
        0);
    std::thread([] { drop_files({app / "gamma.nrm"}); }).join();
    frames(6);
    ASSERT_TRUE(is_prompt_open());
    EXPECT_EQ(get_prompt_text(),
              (std::pair<std::string, std::string>{"Overwrite Mods?", "Gamma Mod (1.0.0 -&gt; 1.0.0)"}));
    EXPECT_TRUE(focused(get_prompt_cancel_button())) << focus_path();
    key("Return");
    EXPECT_FALSE(is_prompt_open());
    EXPECT_EQ(bytes_of(mods / "gamma.nrm"), installed);
    EXPECT_FALSE(fs::exists(mods / "gamma.nrm.new"));

    // Up or Down through the list until the entry of `name` has the focus (which selects it).
    const auto select_entry = [&](const std::string& name) {
        for (int press = 0; press < 8; ++press) {
            const std::vector<ModEntryButton*>& entries = ModMenu::live_page->get_entries();
            int at = -1, wanted = -1;
            for (size_t i = 0; i < entries.size(); ++i) {
                at = focused(entries[i]) ? int(i) : at;
                wanted = text(entries[i]->get_view()->get_name_label()) == name ? int(i) : wanted;
            }
            if (at >= 0 && at == wanted) {
                return text(ModMenu::live_page->get_details_panel()->get_title_label()) == name;
            }
            key(at < wanted ? "Down" : "Up");
        }
        return false;
    };

    // A mod that needs Alpha, dropped on the window while Gamma's switch has the focus (by the D-pad).
    // The rebuilt list shows the new mod first and selected, enabled as new mods come in; the switch
    // keeps the focus and takes the very next press: A turns Delta off, A again on. Alpha is then on
    // because of Delta: its switch is on, locked, and says why. By keyboard, Delta's switch turns it off
    // at the first Return, and Alpha's switch is free again.
    const auto delta_enabled = [] { return mod_queries().is_mod_enabled("window_mod_delta"); };
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(select_entry("Gamma Mod")) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    Toggle* mod_switch = ModMenu::live_page->get_details_panel()->get_enable_toggle();
    ASSERT_TRUE(focused(mod_switch)) << focus_path();
    write_manifest(app / "delta", "window_mod_delta", "Delta Mod", nullptr, "window_mod_alpha:1.0.0");
    ASSERT_EQ(run("cd '" + (app / "delta").string() + "' && zip -q -X ../delta.nrm mod.json"), 0);
    // As the desktop drops a file: the window's drop events, which the input mapping's pump hands to
    // the menus.
    for (const Uint32 type : {Uint32(SDL_DROPBEGIN), Uint32(SDL_DROPFILE), Uint32(SDL_DROPCOMPLETE)}) {
        SDL_Event event{};
        event.drop.type = type;
        event.drop.file = type == SDL_DROPFILE ? SDL_strdup((app / "delta.nrm").c_str()) : nullptr;
        event.drop.windowID = SDL_GetWindowID(window->window());
        ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    }
    ASSERT_TRUE(frames_until(
        [] { return ModMenu::live_page != nullptr && ModMenu::live_page->get_entries().size() == 4; }));
    panel = ModMenu::live_page->get_details_panel();
    EXPECT_EQ(text(panel->get_title_label()), "Delta Mod");
    ASSERT_TRUE(delta_enabled());
    EXPECT_TRUE(focused(mod_switch)) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until([&] { return !delta_enabled(); })) << "the first A after the drop";
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until(delta_enabled)) << focus_path();
    ASSERT_TRUE(select_entry("Alpha Mod")) << focus_path();
    EXPECT_TRUE(mod_switch->is_checked());
    EXPECT_FALSE(mod_switch->is_enabled());
    EXPECT_EQ(panel->get_reason_label()->get_display(), Display::Block);
    EXPECT_EQ(text(panel->get_reason_label()), "A currently enabled mod requires this mod");
    ASSERT_TRUE(select_entry("Delta Mod")) << focus_path();
    key("Right");
    ASSERT_TRUE(focused(mod_switch)) << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([&] { return !delta_enabled(); })) << "the first Return on the switch";
    ASSERT_TRUE(select_entry("Alpha Mod")) << focus_path();
    EXPECT_TRUE(mod_switch->is_enabled());
    EXPECT_EQ(panel->get_reason_label()->get_display(), Display::None);
    unplug_pad();

    // Beta's configuration, by keyboard: Down through the list until Beta's entry has the focus (which
    // selects it), Right to its switch and on to "Configure", Return opens the modal; Escape leaves it
    // (the first press focuses "Back" when it has not the focus, the next closes). Closing gives the
    // focus back to "Configure" and applies Beta's texture-pack switch, which is off: the graphics
    // thread's next pass takes Beta's pack off.
    page = ModMenu::live_page;
    ASSERT_NE(page, nullptr);
    panel = page->get_details_panel();
    ASSERT_TRUE(select_entry("Beta Mod")) << focus_path();
    ASSERT_TRUE(panel->get_configure_button()->is_enabled());
    key("Right");
    key("Right");
    ASSERT_TRUE(focused(panel->get_configure_button())) << focus_path();
    renderer::TexturePackState earlier;
    renderer::apply_texture_pack_actions(earlier, nullptr); // what enabling the mods queued before
    key("Return");
    ASSERT_TRUE(frames_until([] { return get_mod_config_modal()->is_modal_open(); })) << focus_path();
    frames(10);
    {
        // Beta's options fill the panel under a header of one row: the header at the panel's top and
        // short, the options' body from under it down most of the panel.
        const Modal* modal = get_mod_config_modal();
        std::lock_guard lock(ui_lock());
        const float panel_top = modal->panel->get_absolute_top();
        const float panel_height = modal->panel->get_client_height();
        const float header_top = modal->header->get_absolute_top();
        const float header_height = modal->header->get_client_height();
        const float body_top = modal->body->get_absolute_top();
        const float body_height = modal->body->get_client_height();
        const std::string boxes = "panel " + std::to_string(panel_top) + " +" + std::to_string(panel_height) +
                                  ", header " + std::to_string(header_top) + " +" +
                                  std::to_string(header_height) + ", body " + std::to_string(body_top) +
                                  " +" + std::to_string(body_height);
        EXPECT_LE(header_top - panel_top, 4.0f) << boxes;
        EXPECT_LT(header_height, panel_height / 4) << boxes;
        EXPECT_GE(body_top, header_top + header_height - 1) << boxes;
        EXPECT_GT(body_height, panel_height / 2) << boxes;
    }
    for (int press = 0; press < 2 && get_mod_config_modal()->is_modal_open(); ++press) {
        key("Escape");
    }
    ASSERT_FALSE(get_mod_config_modal()->is_modal_open()) << focus_path();
    EXPECT_TRUE(focused(panel->get_configure_button())) << focus_path();
    renderer::TexturePackState packs;
    renderer::apply_texture_pack_actions(packs, nullptr);
    EXPECT_EQ(packs.secondarily_disabled, std::set<std::string>{kMods[1].id});
}

void WindowSession::launcher_rows_open_their_tabs() {
    // Escape closes the settings and the launcher takes the focus again (on the row it had when the
    // mouse was used last, else on its first row). The other rows open the settings on their own tab:
    // "Controls" by keyboard, "Mods" by controller.
    const ContextId modal = config::get_config_modal_context();
    const std::vector<GameOption*>& rows = get_launcher_menu()->game_options_menu->get_options();
    const auto focused_row = [&rows] {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (focused(rows[i])) {
                return int(i);
            }
        }
        return -1;
    };
    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    const struct {
        int row;
        bool by_controller;
        int tab;
    } cases[] = {{1, false, 2}, {3, true, 4}};
    for (const auto& c : cases) {
        key("Escape");
        ASSERT_FALSE(is_context_shown(modal)) << c.row;
        ASSERT_GE(focused_row(), 0) << focus_path();
        for (int at = focused_row(); at != c.row; at += at < c.row ? 1 : -1) {
            if (c.by_controller) {
                button(pad, at < c.row ? SDL_CONTROLLER_BUTTON_DPAD_DOWN : SDL_CONTROLLER_BUTTON_DPAD_UP);
            } else {
                key(at < c.row ? "Down" : "Up");
            }
            ASSERT_EQ(focused_row(), at + (at < c.row ? 1 : -1)) << focus_path();
        }
        if (c.by_controller) {
            button(pad, SDL_CONTROLLER_BUTTON_A);
        } else {
            key("Return");
        }
        ASSERT_TRUE(is_context_shown(modal)) << c.row;
        EXPECT_EQ(config::get_config_modal()->get_current_tab(), c.tab);
    }
}

// Atomic writes (a rename onto the name) of the files of a folder, counted with inotify.
class RenameCounter {
public:
    explicit RenameCounter(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ >= 0) {
            inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO);
        }
    }
    ~RenameCounter() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RenameCounter(const RenameCounter&) = delete;
    RenameCounter& operator=(const RenameCounter&) = delete;
    bool watching() const { return fd_ >= 0; }
    // Renames onto `name` since the last call.
    int take(const std::string& name) {
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && name == event->name) {
                    ++counts_[name];
                }
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return std::exchange(counts_[name], 0);
    }

private:
    int fd_;
    std::map<std::string, int> counts_;
};

// The first element of type T under `root` (in document order) whose text, or button label, is `label`
// (any when empty).
template <typename T> T* find_element(Element* root, const std::string& label = "") {
    if (root == nullptr) {
        return nullptr;
    }
    for (Element* child : root->get_children()) {
        if (auto* typed = dynamic_cast<T*>(child)) {
            auto* button = dynamic_cast<Button*>(child);
            Element* text_holder = button != nullptr ? static_cast<Element*>(button->get_label()) : child;
            if (label.empty() || text_holder->get_base()->GetInnerRML() == label) {
                return typed;
            }
        }
        if (T* found = find_element<T>(child, label)) {
            return found;
        }
    }
    return nullptr;
}

// Every element of type T under `root`, in document order.
template <typename T> std::vector<T*> all_elements(Element* root) {
    std::vector<T*> found;
    if (root != nullptr) {
        for (Element* child : root->get_children()) {
            if (auto* typed = dynamic_cast<T*>(child)) {
                found.push_back(typed);
            }
            const std::vector<T*> below = all_elements<T>(child);
            found.insert(found.end(), below.begin(), below.end());
        }
    }
    return found;
}

void WindowSession::dev_mode_tab_unlock_cheats_and_warps() {
    using velto_dev_mode_ui::ui_state;
    const auto find_in_page = [](auto* type_tag, const std::string& label) {
        std::lock_guard lock(ui_lock());
        return find_element<std::remove_pointer_t<decltype(type_tag)>>(ui_state().view, label);
    };
    const auto find_button = [&](const std::string& label) {
        return find_in_page(static_cast<Button*>(nullptr), label);
    };
    const auto toggles = [] {
        std::lock_guard lock(ui_lock());
        return all_elements<Toggle>(ui_state().view);
    };
    const auto cheat = [](const char* pointer) {
        const nlohmann::json file = settings_file("dev_cheats.json");
        return file.is_object() ? file.value(nlohmann::json::json_pointer(pointer), nlohmann::json())
                                : nlohmann::json();
    };
    const auto warp_names = [] {
        std::vector<std::string> names;
        const nlohmann::json file = settings_file("dev_warps.json");
        if (file.is_object()) {
            for (const nlohmann::json& p : file.value("positions", nlohmann::json::array())) {
                names.push_back(p.value("name", ""));
            }
        }
        return names;
    };
    RenameCounter writes(app);
    ASSERT_TRUE(writes.watching());

    VirtualPad& pad = plugged_pad();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 4);

    // Keyboard: Up reaches the tab bar, Right goes along it to "Dev Mode", Return shows that tab. The
    // controller's left shoulder goes back to the mods tab.
    const std::vector<Tab*>& tabs = config::get_config_modal()->get_tab_set()->get_tabs();
    ASSERT_EQ(tabs.size(), 6u);
    const auto tab_focused = [&tabs] {
        return std::any_of(tabs.begin(), tabs.end(), [](Tab* t) { return focused(t); });
    };
    for (int press = 0; press < 8 && !tab_focused(); ++press) {
        key("Up");
    }
    ASSERT_TRUE(tab_focused()) << focus_path();
    ASSERT_TRUE(key_until_focused("Right", tabs[5], 6)) << focus_path();
    key("Return");
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 5) << focus_path();
    EXPECT_NE(find_button("Accept and unlock"), nullptr);
    button(pad, SDL_CONTROLLER_BUTTON_LEFTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 4) << focus_path();

    // Controller: the right shoulder goes on from the mods tab to the locked Dev Mode tab, which holds
    // the warning and its button; the D-pad focuses the button.
    button(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER);
    ASSERT_EQ(config::get_config_modal()->get_current_tab(), 5) << focus_path();
    Button* accept = find_button("Accept and unlock");
    ASSERT_NE(accept, nullptr);
    EXPECT_EQ(find_button("Warp"), nullptr);
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(focused(accept)) << focus_path();
    frames(10);
    screenshot("settings-dev-mode-locked");

    // Keyboard: Return unlocks; the page is built anew with the cheats and the focus goes to "Warp".
    // Unlocking writes nothing.
    key("Return");
    ASSERT_TRUE(frames_until([&] {
        Button* warp = find_button("Warp");
        return warp != nullptr && focused(warp);
    })) << focus_path();
    EXPECT_TRUE(velto_dev_cheats::is_unlocked());
    EXPECT_EQ(toggles().size(), 4u); // fly, blaster, character selection, two players
    frames(10);
    screenshot("settings-dev-mode");
    EXPECT_EQ(writes.take("dev_cheats.json"), 0);

    // Keyboard: Down to the first cheat's switch, Return turns Fly on: the file is written once.
    key("Down");
    ASSERT_TRUE(focused(toggles().at(0))) << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([&] { return cheat("/fly/enabled") == true; })) << focus_path();
    EXPECT_EQ(writes.take("dev_cheats.json"), 1);
    // Controller: down to the blaster's switch, A turns it on: written once more.
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_TRUE(focused(toggles().at(1))) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until([&] { return cheat("/blaster/enabled") == true; })) << focus_path();
    EXPECT_EQ(writes.take("dev_cheats.json"), 1);
    EXPECT_EQ(cheat("/fly/direction"), "up");

    // The shortcut's direction, picked in the row's list: by controller, Right to the blaster's list,
    // A opens it, the D-pad moves up from "D-Pad Right" and A picks "D-Pad Left"; by keyboard, Up to the
    // fly's switch and Right to its list, Return, Down and Return pick "D-Pad Down". While a list is open
    // its arrows do not move the focus. Each pick writes the file once.
    const auto pickers = [] {
        std::lock_guard lock(ui_lock());
        return all_elements<Select>(ui_state().view);
    };
    ASSERT_EQ(pickers().size(), 3u); // fly, blaster, character selection
    EXPECT_EQ(cheat("/blaster/direction"), "right");
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
    ASSERT_TRUE(focused(pickers()[1])) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until([&] { return pickers()[1]->is_open(); })) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_UP);
    button(pad, SDL_CONTROLLER_BUTTON_A);
    EXPECT_TRUE(frames_until([&] { return cheat("/blaster/direction") == "left"; })) << focus_path();
    EXPECT_EQ(writes.take("dev_cheats.json"), 1);
    EXPECT_FALSE(pickers()[1]->is_open());
    EXPECT_TRUE(focused(pickers()[1])) << focus_path();
    key("Up");
    ASSERT_TRUE(focused(toggles().at(0))) << "a row is entered on its switch: " << focus_path();
    key("Right");
    ASSERT_TRUE(focused(pickers()[0])) << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([&] { return pickers()[0]->is_open(); })) << focus_path();
    key("Down");
    key("Return");
    EXPECT_TRUE(frames_until([&] { return cheat("/fly/direction") == "down"; })) << focus_path();
    EXPECT_EQ(writes.take("dev_cheats.json"), 1);
    EXPECT_EQ(cheat("/blaster/direction"), "left");
    EXPECT_EQ(cheat("/fly/enabled"), true);

    // Up reaches "Warp" again. With Pomki in a level (a game thread publishes where it is every frame),
    // Return opens the warp modal with the focus on "Save current position".
    std::jthread game_thread([](std::stop_token stop) {
        velto_warps::WarpPosition target;
        while (!stop.stop_requested()) {
            velto_warps::exchange_teleport_state({1, 0, 0x80200000, {344, 2, 1.5f, 2.5f, 3.5f, 45.0f}},
                                                 velto_warps::now_seconds(), target);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
    });
    ASSERT_TRUE(key_until_focused("Up", find_button("Warp"), 6)) << focus_path();
    key("Return");
    ASSERT_TRUE(frames_until([&] { return focused(find_button("Save current position")); })) << focus_path();

    // Return saves eight positions, each written once; the focus stays on the save row.
    for (int saved = 1; saved <= 8; ++saved) {
        key("Return");
        ASSERT_TRUE(frames_until([&] { return warp_names().size() == size_t(saved); })) << saved;
        EXPECT_EQ(writes.take("dev_warps.json"), 1) << saved;
        ASSERT_TRUE(frames_until([&] { return focused(find_button("Save current position")); }))
            << saved << ": " << focus_path();
    }
    EXPECT_EQ(warp_names().front(), "GAME Select #1");
    frames(10);
    screenshot("dev-mode-warps");

    // The list scrolls with the right stick (read as the game's input polling reads the pads).
    auto* modal = find_in_page(static_cast<velto_dev_mode_ui::WarpModal*>(nullptr), "");
    ASSERT_NE(modal, nullptr);
    const auto list_scroll = [&] {
        std::lock_guard lock(ui_lock());
        return modal->list->get_scroll_top();
    };
    const float top = list_scroll();
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 32767);
    EXPECT_TRUE(frames_until([&] {
        recompinput::poll_input();
        return list_scroll() > top + 40;
    })) << list_scroll();
    pad.set_axis(SDL_CONTROLLER_AXIS_RIGHTY, 0);
    frames(4);

    // Down to the first entry (its "Teleport"), Right to "Rename", Down to the second entry in the
    // same column; Return edits its name in place with the focus in the text field.
    const auto entry_control = [&](int entry, int column) {
        std::lock_guard lock(ui_lock());
        auto* live = find_element<velto_dev_mode_ui::WarpModal>(ui_state().view);
        for (const velto_dev_mode_ui::NavRow& row : live->nav_rows()) {
            if (row.index == entry) {
                return row.controls.at(size_t(column));
            }
        }
        return static_cast<Element*>(nullptr);
    };
    key("Down");
    EXPECT_TRUE(focused(entry_control(0, 0))) << focus_path();
    key("Right");
    EXPECT_TRUE(focused(entry_control(0, 1))) << focus_path();
    button(pad, SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    ASSERT_TRUE(focused(entry_control(1, 1))) << "the column is remembered: " << focus_path();
    key("Return");
    ASSERT_TRUE(frames_until([&] {
        Element* input = entry_control(1, 0);
        return dynamic_cast<TextInput*>(input) != nullptr && focused(input);
    })) << focus_path();
    ASSERT_EQ(run("xdotool key End && xdotool key --delay 20 --repeat 20 BackSpace"), 0);
    ASSERT_EQ(run("xdotool type --delay 20 'Tower top'"), 0);
    frames(6);
    key("Right");
    EXPECT_TRUE(focused(entry_control(1, 1))) << "Save: " << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([&] { return warp_names().size() == 8 && warp_names()[1] == "Tower top"; }))
        << (warp_names().size() > 1 ? warp_names()[1] : "");
    EXPECT_EQ(writes.take("dev_warps.json"), 1);

    // Right to "Delete", Return asks with the focus on "Cancel"; Return there keeps the entry.
    ASSERT_TRUE(frames_until([&] { return focused(entry_control(1, 1)); })) << focus_path();
    key("Right");
    EXPECT_TRUE(focused(entry_control(1, 2))) << focus_path();
    key("Return");
    ASSERT_TRUE(frames_until([] { return is_prompt_open(); }));
    EXPECT_EQ(get_prompt_text().second, "Delete &quot;Tower top&quot;?");
    EXPECT_TRUE(focused(get_prompt_cancel_button())) << focus_path();
    key("Return");
    EXPECT_FALSE(is_prompt_open());
    EXPECT_EQ(warp_names().size(), 8u);
    EXPECT_EQ(writes.take("dev_warps.json"), 0);

    // The controller's back button (X, where the game's B sits) closes the modal and the focus is back
    // on "Warp"; Return opens it again on the first entry's "Teleport". Down to "Close", Return: closed,
    // the focus on "Warp" again.
    const auto closed_on_warp = [&] {
        return frames_until([&] {
            Button* warp = find_button("Warp");
            return !ui_state().warp_modal_open && warp != nullptr && focused(warp);
        });
    };
    button(pad, SDL_CONTROLLER_BUTTON_X);
    EXPECT_TRUE(closed_on_warp()) << focus_path();
    EXPECT_EQ(find_in_page(static_cast<velto_dev_mode_ui::WarpModal*>(nullptr), ""), nullptr);
    key("Return");
    ASSERT_TRUE(frames_until([&] { return focused(entry_control(0, 0)); })) << focus_path();
    Element* close = find_button("Close");
    ASSERT_NE(close, nullptr);
    ASSERT_TRUE(key_until_focused("Down", close, 10)) << focus_path();
    key("Return");
    EXPECT_TRUE(closed_on_warp()) << focus_path();
    game_thread.request_stop();
    game_thread.join();

    // "Open for Player 1", reached by keyboard, turns the character menu on and hides the menus.
    Button* open_menu = find_button("Open for Player 1");
    ASSERT_NE(open_menu, nullptr);
    ASSERT_TRUE(key_until_focused("Down", open_menu, 12)) << focus_path();
    key("Return");
    EXPECT_TRUE(frames_until([] { return !is_context_shown(config::get_config_modal_context()); }));
    EXPECT_EQ(cheat("/character_menu"), true);
    unplug_pad();
}

} // namespace
