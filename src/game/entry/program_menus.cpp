/*
 * Connects the launcher and settings menus to the renderer, audio, input and failover parts, and
 * starts the game by itself when the environment asks for it. install_program_menus hands out the
 * callbacks; the renderer then reaches start_menus, draw_menus and end_menus through its hooks,
 * and the launcher reaches the functions in launcher_hooks. The shared g_state records whether the
 * menus run, failed or were left out, and program_menus_state exposes it. An automatic start
 * passes through launcher_frame_hook, which waits for a ready worker, asks the AutomaticStart
 * object and then starts the first game of the list.
 */
#include "game/entry/program_menus.h"

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "game/audio_output/audio_output.h"
#include "game/controller/program_input_host.h"
#include "game/entry/game_list.h"
#include "game/entry/program.h"
#include "game/entry/program_option_services.h"
#include "game/failover/supervisor.h"
#include "game/launcher_music/launcher_music.h"
#include "game/options/graphics_api_option.h"
#include "game/options/option_services.h"
#include "game/theme/theme.h"
#include "guestos/run_state.h"
#include "input/input.h"
#include "menus/assign_players_modal.h"
#include "menus/controls_page.h"
#include "menus/drop_files.h"
#include "menus/launcher_hooks.h"
#include "menus/mod_menu.h"
#include "menus/options_page.h"
#include "menus/settings_tabs.h"
#include "runtime/game_registration.h"
#include "runtime/stored_image.h"
#include "ui/core/services.h"
#include "ui/render/ui_renderer.h"

namespace velto_entry {

namespace {

// Moves from NotStarted to Running or Failed in start_menus, or to LeftOut in
// install_program_menus; end_menus sets it back to NotStarted. Atomic, so program_menus_state can
// read it from another thread without a lock.
std::atomic<MenusState> g_state{MenusState::NotStarted};

// The menus' launcher's automatic start (made on its first frame, once the environment is final).
std::optional<AutomaticStart> g_auto_start;

// The project's page behind the launcher's "GitHub" row; VELTO_PROJECT_URL replaces it.
constexpr const char* kProjectPage = "https://github.com/";

// The renderer's start hook, then the program's menus; a failure leaves the menus out and lets the host's
// frame hook start the game.
void start_menus(rhi::RenderInterface* render_interface, rhi::RenderDevice* device) {
    try {
        recompui::render_init_hook(render_interface, device); // builds the launcher and the settings modal
        // Set after the init hook has returned, so draw_menus does not pump events into menus that
        // are still being built. If the hook throws, this line is skipped and the state ends as
        // Failed.
        g_state.store(MenusState::Running);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[velto] the menus could not start: %s\n", e.what());
        if (!env_switch("VELTO_AUTO_START")) {
            std::fputs("[velto] without the menus the game starts only with VELTO_AUTO_START\n", stderr);
        }
        g_state.store(MenusState::Failed);
    }
}

void draw_menus(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target) {
    // The hooks stay installed after a failed start, so this test is what keeps frames from
    // reaching menus that were never built.
    if (g_state.load() == MenusState::Running) {
        recompui::pump_sdl_events(command_list, target);
    }
}

void end_menus() {
    // The exchange reads the old state and resets it in one step, so a second call finds
    // NotStarted and does not run the end hook again. A Failed state is reset too, but has nothing
    // to end.
    if (g_state.exchange(MenusState::NotStarted) == MenusState::Running) {
        recompui::render_end_hook();
    }
}

// A ready worker's graphics page says which API and device it runs on.
void describe_graphics_in_use(const std::string& api, const std::string& device) {
    try {
        // The settings mutex is held for the whole update, since the graphics configuration is
        // shared with the settings pages. An exception is reported below and goes no further, so
        // the listener's caller is not disturbed by a page that cannot be updated.
        std::lock_guard lock(recompui::settings_mutex());
        velto_options::describe_graphics_in_use(recompui::config::get_graphics_config(), api, device);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "[velto] the graphics page could not show the API in use: %s\n", e.what());
    }
}

// The Sound page's main volume, read by the audio output on every buffer.
double sound_page_main_volume() {
    try {
        return recompui::config::get_main_volume();
    } catch (const std::exception&) {
        return 100.0; // before the Sound page exists
    }
}

} // namespace

MenusState program_menus_state() {
    return g_state.load();
}

AutomaticStart program_automatic_start(MenusState menus) {
    const AutomaticStartSwitches switches{env_switch("VELTO_AUTO_START"),
                                          env_switch("VELTO_LAUNCHER_MUSIC_SMOKE")};
    // The readiness check handed to AutomaticStart: true lets the start go ahead, false means
    // there is no valid image to start.
    return AutomaticStart(menus, switches, [] {
        // The stored images are checked before is_rom_valid is asked, so that the answer rests on
        // what is stored now.
        recomp::check_all_stored_roms();
        // The game list must not be empty, because front() on an empty container is undefined. The
        // launcher hooks below rely on the same rule.
        const std::string& game_id = program_games().front().game_id;
        if (recomp::is_rom_valid(game_id)) {
            return true;
        }
        const std::string problem = recomp::stored_rom_problem(game_id);
        // With VELTO_AUTO_START=exit this call returns true, the program ends and the launcher
        // message is left out. With another value, such as 1, it returns false and the message
        // says that the launcher stays. An empty problem text is replaced by a general reason.
        if (!end_automatic_run_with_nothing_to_start(problem.empty() ? "no stored game image" : problem)) {
            std::fputs("[velto] VELTO_AUTO_START: ROM not valid/stored; staying on launcher\n", stderr);
        }
        return false;
    });
}

namespace launcher_hooks {

void open_project_page() {
    const char* url = std::getenv("VELTO_PROJECT_URL");
    // An unset or empty VELTO_PROJECT_URL falls back to kProjectPage. SDL_OpenURL returns 0 on
    // success, so any other result is logged.
    if (SDL_OpenURL(url != nullptr && url[0] != '\0' ? url : kProjectPage) != 0) {
        std::fprintf(stderr, "Failed to open GitHub URL: %s\n", SDL_GetError());
    }
}

// Takes a void pointer so that the header needs no menu types; the pointer must really be a
// LauncherMenu.
void on_launcher_init(void* launcher_pointer) {
    auto* launcher = static_cast<recompui::LauncherMenu*>(launcher_pointer);
    const ProgramGame& game = program_games().front();
    const recomp::GameRegistration* registration = recomp::find_game(game.game_id);
    recompui::ThumbnailView thumbnail;
    // A game without a registration or without a picture keeps the empty thumbnail, and the menu
    // is still built.
    if (registration != nullptr && registration->thumbnail != nullptr) {
        thumbnail = {registration->thumbnail, static_cast<size_t>(registration->thumbnail_size)};
    }
    recompui::GameOptionsMenu* options = launcher->init_game_options_menu(
        game.game_id, registration != nullptr ? registration->mod_game_id : std::string(), game.display_name,
        thumbnail, recompui::GameOptionsMenuLayout::Center);
    options->add_start_game_or_load_rom_option("Load ROM", "Start Game");
    options->add_setup_controls_option("Controls");
    options->add_settings_option("Settings");
    options->add_mods_option("Mods");
    options->add_option("GitHub", open_project_page);
    options->add_exit_option("Exit");

    launcher->place_rows_right_of_picture();
    launcher->remove_title();
    customize_launcher_screen(launcher);
}

void game_started_hook() {
    velto_launcher_music::stop_launcher_music(); // returns once the music has faded out
    // Comes after the blocking music stop, so the fade-out is not counted in the stable time.
    velto_failover::start_stable_timer();
}

void launcher_frame_hook(void* launcher_pointer) {
    animate_launcher_screen(static_cast<recompui::LauncherMenu*>(launcher_pointer));
    // Counted before the readiness test, because the early return below would otherwise stop the
    // count while the worker is not ready yet.
    velto_failover::count_worker_frames();
    if (!velto_failover::is_worker_ready()) {
        return;
    }
    // Reached again on each ready frame while the launcher is shown, so a repeated call has to be
    // harmless.
    velto_launcher_music::start_launcher_music();
    if (!g_auto_start) {
        // Built once, on the first ready frame, and kept. The switches are read at that moment, so
        // later changes to the environment have no effect here.
        g_auto_start.emplace(program_automatic_start(MenusState::Running));
    }
    if (!g_auto_start->frame()) {
        return;
    }
    const std::string& game_id = program_games().front().game_id;
    std::fputs("[velto] VELTO_AUTO_START: starting game\n", stderr);
    // start_game runs only for the caller that mark_game_started accepts, which keeps a game
    // already marked as started from being started again. The menus are hidden in both cases.
    if (recompui::mark_game_started()) {
        recomp::start_game(game_id, "");
    }
    recompui::hide_all_contexts();
}

} // namespace launcher_hooks

void install_program_menus() {
    apply_theme_colors();
    // Static because set_option_services receives its address: the object has to outlive this
    // function.
    static velto_options::ProgramOptionServices option_services;
    velto_options::set_option_services(&option_services);
    velto_failover::set_worker_ready_listener(describe_graphics_in_use);
    velto_audio::set_main_volume_source(sound_page_main_volume);
    recompui::set_launcher_init_callback(
        [](recompui::LauncherMenu* launcher) { launcher_hooks::on_launcher_init(launcher); });
    recompui::set_launcher_update_callback(
        [](recompui::LauncherMenu* launcher) { launcher_hooks::launcher_frame_hook(launcher); });
    recompui::set_game_started_callback(launcher_hooks::game_started_hook);
    recompui::MenuServices services;
    recompui::add_menu_services(services);
    // Assigned after add_menu_services so that these entries have the last word on the same
    // fields.
    services.is_game_started = recomp::is_game_started;
    services.request_exit = recomp::request_exit;
    services.is_game_input_blocked = recompinput::is_game_input_blocked;
    services.init_launcher_menu = recompui::init_launcher_menu;
    services.init_config_modal = recompui::config::init_modal;
    recompui::set_menu_services(std::move(services));
    // VELTO_MENUS=0 leaves the menus out of the renderer's frames; the host's frame hook then starts the
    // game as the launcher's automatic start would.
    if (const char* menus = std::getenv("VELTO_MENUS"); menus != nullptr && menus[0] == '0') {
        // A value that begins with 0 ends here, while an unset variable, an empty one or "1" goes
        // on. The option services, the audio source and the launcher callbacks are already set by
        // now; the render hooks, the input's menu actions and the window mode toggle are not.
        g_state.store(MenusState::LeftOut);
        return;
    }
    recompui::install_render_hooks();
    // Nothing starts yet: the state stays NotStarted until the renderer calls start_menus.
    recompui::set_render_hooks(start_menus, draw_menus, end_menus);

    // What the input mapping asks of the menus.
    velto_controller::MenuActions actions;
    actions.refresh_controls_page = [] { recompui::ConfigPageControls::request_refresh(); };
    actions.refresh_mod_menu = [] { recompui::refresh_mod_menu(); };
    actions.close_assign_players_modal = [] { recompui::close_assign_players_modal(); };
    actions.drop_files = [](const std::vector<std::wstring>& paths) {
        // The range constructor converts each wide string to a path.
        recompui::drop_files(std::vector<std::filesystem::path>(paths.begin(), paths.end()));
    };
    velto_controller::set_menu_actions(std::move(actions));
    // The graphics page records the new mode (an open page shows it) and hands it on to the window.
    velto_controller::set_window_mode_toggle([] {
        // The exception is caught here so that the window still changes its mode below when the
        // page cannot record it.
        try {
            recompui::config::toggle_window_mode();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "[velto] the graphics page could not record the window mode: %s\n",
                         e.what());
        }
        velto_controller::toggle_game_window();
    });
}

} // namespace velto_entry
