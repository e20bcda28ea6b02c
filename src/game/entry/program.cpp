#include "game/entry/program.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string_view>

#include <SDL2/SDL.h>

#include "game/audio_output/audio_output.h"
#include "game/audio_packs/mixer.h"
#include "game/audio_packs/sequence_hooks.h"
#include "game/audio_packs/test_render.h"
#include "game/controller/controller_callbacks.h"
#include "game/diagnostics/host_functions.h"
#include "game/diagnostics/switchboard.h"
#include "game/entry/game_list.h"
#include "game/entry/program_menus.h"
#include "game/entry/program_renderer.h"
#include "game/failover/graphics_api.h"
#include "game/failover/supervisor.h"
#include "game/integration/function_overrides.h"
#include "game/launcher_music/launcher_music.h"
#include "game/window/window_callbacks.h"
#include "game/wiring/hook_registration.h"
#include "guestos/renderer_context.h"
#include "guestos/run_state.h"
#include "input/input.h"
#include "menus/launcher.h"
#include "menus/settings_tabs.h"
#include "runtime/stored_image.h"
#include "ui/api/ui_callback_runner.h"
#include "ui/core/program.h"

namespace velto_entry {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLauncherFrame = std::chrono::microseconds(16667);

// The host's stand-in for the launcher, run at the menu's frame rate once the renderer is up where the
// menus are not shown, and the end of an automatic run once the game has reported.
struct LauncherState {
    Clock::time_point next_frame{};
    bool game_started = false;
    std::optional<AutomaticStart> start; // made on the stand-in's first frame
    bool exit_when_done = false;
    bool report_printed = false;
    bool start_seen = false;   // the game was started at least once
    bool start_failed = false; // an automatic run ended because the start went back to the launcher
};
LauncherState launcher;
std::atomic<int> g_exit_status{0};

// Where the menus are not shown, the game starts as the automatic start says (automatic_start.h). The
// first start goes through the launcher's record of it.
void launcher_frame_hook(MenusState menus) {
    velto_failover::count_worker_frames();
    if (!velto_failover::is_worker_ready() || launcher.game_started) {
        return;
    }
    velto_launcher_music::start_launcher_music();
    if (!launcher.start) {
        launcher.start.emplace(program_automatic_start(menus));
    }
    if (!launcher.start->frame()) {
        return;
    }
    launcher.game_started = true;
    const ProgramGame& game = program_games().front();
    std::fprintf(stderr, "[velto] starting %s\n", game.display_name.c_str());
    if (recompui::mark_game_started()) { // runs the game-started hook
        recomp::start_game(game.game_id, "");
    }
}

// The game layer's hooks read the window's size and the aspect setting without asking the window system;
// both are published in one step, so no hook pairs the new window with an older setting.
void publish_game_view() {
    int width = 0;
    int height = 0;
    if (SDL_Window* window = velto_window::game_window()) {
        SDL_GetWindowSizeInPixels(window, &width, &height);
    }
    velto_game_layer::publish_view(width, height,
                                   static_cast<int>(guestos::renderer::get_graphics_config().ar_option));
}

void update_host(void* graphics) {
    velto_diag::diag_count_host_gfx();
    velto_diag::diag_frame_tick();
    velto_window::host_frame_update(graphics);
    publish_game_view();
    velto_launcher_music::set_launcher_music_volume(
        static_cast<float>(velto_audio::main_volume_percent()) / 100.0f,
        static_cast<float>(velto_audio_mod::get_music_volume()) / 100.0f);
    const auto now = Clock::now();
    // The menus' launcher starts the game where the renderer shows them; elsewhere this stands in.
    const MenusState menus = program_menus_state();
    const bool host_launcher =
        program_renderer_up() && (menus == MenusState::LeftOut || menus == MenusState::Failed);
    if (host_launcher && now >= launcher.next_frame) {
        launcher.next_frame = now + kLauncherFrame;
        launcher_frame_hook(menus);
    }
    const ProgramGame& game = program_games().front();
    // The game starts here or from the menus' launcher.
    const bool running = recomp::is_game_started();
    const bool started = launcher.game_started || running;
    launcher.start_seen = launcher.start_seen || running;
    // A start that failed (a mod that did not load, a bad image) returns to the launcher, where an
    // automatic run that should end would wait for ever.
    if (launcher.exit_when_done && launcher.start_seen && !running && !launcher.report_printed &&
        !launcher.start_failed) {
        launcher.start_failed = true;
        std::fprintf(stderr, "[velto] the game did not start; VELTO_AUTO_START=exit ends the program with "
                             "status 1\n");
        recomp::request_exit();
    }
    if (started && !launcher.report_printed && game.finished != nullptr && game.finished()) {
        launcher.report_printed = true;
        std::printf("[velto] %s finished its scenes:\n%s", game.display_name.c_str(), game.report().c_str());
        if (launcher.exit_when_done) {
            recomp::request_exit();
        }
    }
}

void on_retrace() {
    if (void (*hook)() = program_games().front().on_retrace) {
        hook();
    }
    recompinput::update_rumble();
}

void show_error(const std::string& text) {
    recompui::message_box(text);
}

std::string thread_name(const uint8_t* thread) {
    return velto_window::thread_display_name(thread);
}

} // namespace

bool env_switch(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

bool scripted_controller_input() {
    const char* value = std::getenv("VELTO_SCRIPTED_INPUT");
    return value != nullptr &&
           (std::string_view(value) == "controller" || std::string_view(value) == "controllers") &&
           program_games().front().next_scripted_row != nullptr;
}

void scripted_controller_poll() {
    program_games().front().next_scripted_row();
    recompinput::poll_input();
}

void register_program_game() {
    for (const ProgramGame& game : program_games()) {
        game.register_game();
        // The mods' queued menu callbacks run on the game's thread once per game frame.
        if (game.set_frame_hook != nullptr) {
            game.set_frame_hook(
                [](uint8_t* rdram, GuestCpuContext* ctx) { recompui::run_ui_callbacks_in_call(rdram, ctx); });
        }
    }
    velto_diag::register_host_functions(velto::set_game_hook, velto::translated_function_at);
    velto_game_layer::install_option_hooks();
    // The aspect setting reaches the game layer's hooks when the graphics settings are applied, their load
    // at start-up included, so the game's first frames already test against the stored setting.
    recompui::config::set_graphics_config_sink([](const guestos::renderer::GraphicsConfig& config) {
        guestos::renderer::set_graphics_config(config);
        velto_game_layer::publish_aspect_setting(static_cast<int>(config.ar_option));
    });
    velto_window::set_game_microcode_lookup(program_games().front().audio_microcode);
    const char* auto_start = std::getenv("VELTO_AUTO_START");
    launcher.exit_when_done = auto_start != nullptr && std::string(auto_start) == "exit";
}

ProgramCallbacks program_callbacks() {
    ProgramCallbacks callbacks;
    callbacks.microcode = velto_window::get_rsp_microcode;
    callbacks.renderer.create_render_context = create_program_renderer;
    callbacks.audio.submit_samples = [](const int16_t* samples, uint32_t count) {
        velto_audio::submit_audio_samples(samples, count);
    };
    callbacks.audio.buffered_frames = velto_audio::queued_audio_frames;
    callbacks.audio.set_sample_rate = velto_audio::set_audio_input_rate;
    velto_audio::AudioPackHooks pack_hooks;
    pack_hooks.mix_output = velto_audio_mod::mix_output;
    pack_hooks.write_test_render_frames = velto_audio_mod::write_test_render_frames;
    pack_hooks.is_test_render_mod = velto_audio_mod::is_test_render_mod;
    pack_hooks.music_percent = velto_audio_mod::get_music_volume;
    velto_audio::set_audio_pack_hooks(pack_hooks);
    // The test game checks its scenes against a scripted pad; VELTO_SCRIPTED_INPUT selects it in place of
    // the player's controllers, and VELTO_SCRIPTED_INPUT=controller plays it on a controller that the
    // player's own road reads (bindings, dead zone, analog camera, port binding); "controllers" on two.
    callbacks.input = env_switch("VELTO_SCRIPTED_INPUT") ? program_games().front().input_stand_in
                                                         : velto_controller::controller_input_callbacks();
    if (scripted_controller_input()) {
        callbacks.input = velto_controller::controller_input_callbacks();
        callbacks.input.poll = scripted_controller_poll;
    }
    callbacks.gfx.init_graphics = velto_window::init_video;
    callbacks.gfx.create_window = velto_window::open_game_window;
    callbacks.gfx.update_host = update_host;
    callbacks.events.vi_callback = on_retrace;
    callbacks.error = show_error;
    callbacks.thread_names = thread_name;
    return callbacks;
}

bool end_automatic_run_with_nothing_to_start(const std::string& why) {
    if (!launcher.exit_when_done) {
        return false;
    }
    std::fprintf(stderr, "[velto] VELTO_AUTO_START=exit: nothing to start (%s); ending with status %d\n",
                 why.c_str(), kNothingToStartStatus);
    g_exit_status.store(kNothingToStartStatus);
    recomp::request_exit();
    return true;
}

int program_exit_status() {
    return launcher.start_failed ? 1 : g_exit_status.load();
}

void print_game_summary() {
    const ProgramGame& game = program_games().front();
    if (!launcher.report_printed && game.report != nullptr) {
        std::printf("[velto] %s report so far:\n%s", game.display_name.c_str(), game.report().c_str());
    }
    std::printf("[velto] frames presented: %llu\n",
                static_cast<unsigned long long>(velto_window::present_count()));
}

} // namespace velto_entry
