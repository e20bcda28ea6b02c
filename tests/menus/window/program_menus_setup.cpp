/*
 * Builds the program's menus around a made-up game and a virtual clock. Installation registers the
 * game by the hash of a generated image, creates the settings tabs, and connects the launcher
 * callbacks, menu services and render hooks. The launcher's look and the focus pulse read one
 * shared nanosecond counter, which moves only when the clock is advanced.
 */
#include "menus/window/program_menus_setup.h"

#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <vector>

#include "game/dev_mode_ui/dev_mode_tab.h"
#include "game/theme/launcher_look.h"
#include "game/theme/theme.h"
#include "menus/launcher.h"
#include "menus/launcher_hooks.h"
#include "mods/mod_api.h"
#include "runtime/app_folder.h"
#include "runtime/game_registration.h"
#include "support/program_named.h"
#include "tree_paths.h"
#include "ui/core/program.h"
#include "ui/core/ui_state.h"
#include "ui/render/ui_renderer.h"
#include "ui/widgets/pulse.h"

namespace menus_window {

namespace {

std::atomic<int64_t> g_now_ns{0};

constexpr char kFont[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void add_game_rows(recompui::LauncherMenu* launcher) {
    recompui::GameOptionsMenu* options = launcher->init_game_options_menu(
        kGameId, kModGameId, "Window Test Game", {}, recompui::GameOptionsMenuLayout::Center);
    options->add_start_game_or_load_rom_option("Load ROM", "Start Game");
    options->add_setup_controls_option("Controls");
    options->add_settings_option("Settings");
    options->add_mods_option("Mods");
    options->add_exit_option("Exit");
}

// The rows are added first, as the placement that follows concerns them. A later rebuild calls
// add_game_rows() alone and does not repeat the other steps.
void on_launcher_init(recompui::LauncherMenu* launcher) {
    add_game_rows(launcher);
    launcher->place_rows_right_of_picture();
    launcher->remove_title();
    customize_launcher_screen(launcher);
}

} // namespace

// The fixed seed gives the same 8192 bytes on every call, so the hash registered at installation
// also fits an image generated later by a test. The arithmetic wraps at 32 bits by design.
std::vector<uint8_t> game_image() {
    std::vector<uint8_t> image(0x2000);
    uint32_t state = 0x5EED;
    for (uint8_t& b : image) {
        state = state * 1664525u + 1013904223u;
        b = uint8_t(state >> 24);
    }
    const uint8_t mark[4] = {0x80, 0x37, 0x12, 0x40};
    std::copy(mark, mark + 4, image.begin());
    // The same text is registered as internal_name below; the two must stay equal.
    const std::string name = "WINDOW TEST";
    std::copy(name.begin(), name.end(), image.begin() + 0x20);
    return image;
}

void install_program_menus(const std::filesystem::path& app_folder, SDL_Window* window) {
    recomp::set_app_folder(app_folder);
    recompui::set_asset_root(VELTO_SOURCE_DIR);
    // The mod system comes before the game's registration, as at the program's start.
    recomp::mods::install_mod_context(recomp::Version{1, 0, 0, {}});
    recompui::register_primary_font(kFont, "DejaVu Sans");
    recompui::register_extra_font(
        "Suplexmentary Comic NC.ttf"); // the launcher rows' face, as the program has it
    apply_theme_colors();

    recomp::GameRegistration game;
    const std::vector<uint8_t> image = game_image();
    game.rom_hash = XXH3_64bits(image.data(), image.size());
    game.internal_name = "WINDOW TEST";
    game.display_name = "Window Test Game";
    game.game_id = kGameId;
    game.mod_game_id = kModGameId;
    recomp::register_game(game);
    recomp::mods::prepare_mods();

    // The order of creation sets the tab indices the window test checks, from General at 0 to Dev
    // Mode at 5. finalize() follows the last tab.
    recompui::config::create_general_tab({true, false, false}, "General");
    recompui::config::create_graphics_tab("Graphics");
    recompui::config::create_controls_tab("Controls");
    recompui::config::create_sound_tab("Sound");
    recompui::config::create_mods_tab("Mods");
    velto_dev_mode_ui::create_tab(); // after "Mods", as the program has it
    recompui::config::finalize();

    launcher_look::set_clock([] { return g_now_ns.load(); });
    // The pulse takes whole milliseconds: 16,666,666 ns reads as 16.
    recompui::set_pulse_clock([] { return uint64_t(g_now_ns.load() / 1'000'000); });
    recompui::set_launcher_init_callback(on_launcher_init);
    recompui::set_launcher_update_callback([](recompui::LauncherMenu* l) { animate_launcher_screen(l); });

    recompui::MenuServices services;
    // The general services are filled in first, so the three assignments after it have the last
    // word.
    recompui::add_menu_services(services);
    services.is_game_started = [] { return false; };
    services.init_launcher_menu = recompui::init_launcher_menu;
    services.init_config_modal = recompui::config::init_modal;
    recompui::set_menu_services(std::move(services));
    recompui::install_render_hooks();
    recompui::set_ui_window(window);
    // With a window, the format must equal the one MenusWindow::open() gives its swap chain.
    recompui::set_render_target_format(window != nullptr ? rhi::RenderFormat::B8G8R8A8_UNORM
                                                         : rhi::RenderFormat::R8G8B8A8_UNORM);
}

// The context is opened around the change and closed before it is hidden and shown.
void rebuild_game_rows() {
    recompui::ContextId launcher = recompui::get_launcher_context_id();
    launcher.open();
    add_game_rows(recompui::get_launcher_menu());
    launcher.close();
    // Shown afresh, the launcher focuses its first row.
    recompui::hide_context(launcher);
    recompui::show_context(launcher);
}

void advance_clock(double ms) {
    // Fractions of a nanosecond are cut off at each call: sixty steps of 1000/60 ms add up to
    // 999,999,960 ns, 40 short of a second.
    g_now_ns.fetch_add(int64_t(ms * 1e6));
}

double clock_ms() {
    return double(g_now_ns.load()) / 1e6;
}

} // namespace menus_window
