#include "game/entry/program.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "game/audio_output/audio_output.h"
#include "game/controller/controller_callbacks.h"
#include "game/entry/game_list.h"
#include "game/failover/graphics_api.h"
#include "game/failover/supervisor.h"
#include "game/window/window_callbacks.h"
#include "guestos/run_state.h"
#include "input/input.h"
#include "platform/message_box.h"
#include "testgame/runner/recording_renderer.h"

namespace velto_entry {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kLauncherFrame = std::chrono::microseconds(16667);

std::atomic<bool> renderer_up{false};
testgame::HostLog renderer_log;
testgame::RendererCounters renderer_counters;

// Until the renderer application is part of the program, frames go to the recording renderer; the
// graphics API the worker was started for must still come up, so a worker whose API cannot run here
// ends and the supervisor tries the next one.
class ProgramRenderer final : public guestos::renderer::RendererContext {
public:
    ProgramRenderer(uint8_t* rdram, bool usable, guestos::renderer::GraphicsApiId api)
        : inner_(rdram, renderer_log, renderer_counters), usable_(usable) {
        chosen_api_ = api;
        if (!usable) {
            setup_status_ = guestos::renderer::RendererSetupStatus::ApiUnsupported;
        }
    }
    bool is_usable() override { return usable_; }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override {
        return inner_.apply_graphics_config(previous, next);
    }
    void refresh_host_presentation() override { inner_.refresh_host_presentation(); }
    void process_display_list(const uint8_t* task) override { inner_.process_display_list(task); }
    void present_placeholder_frame(uint32_t framebuffer) override {
        inner_.present_placeholder_frame(framebuffer);
        velto_window::present_count.fetch_add(1);
    }
    void refresh_screen() override {
        inner_.refresh_screen();
        velto_window::present_count.fetch_add(1);
    }
    void stop_rendering() override { inner_.stop_rendering(); }
    uint32_t display_refresh_rate() override { return inner_.display_refresh_rate(); }
    float render_scale() override { return inner_.render_scale(); }

private:
    testgame::RecordingRenderer inner_;
    bool usable_;
};

guestos::renderer::GraphicsApiId api_id(const std::string& api) {
    return api == "d3d12" ? 1 : api == "vulkan" ? 2 : 0;
}

std::unique_ptr<guestos::renderer::RendererContext> create_game_render_context(uint8_t* rdram,
                                                                               guestos::WindowHandle, bool) {
    const char* requested = std::getenv("VX64_GRAPHICS_API");
    std::string api = requested != nullptr ? requested : "";
    if (api.empty()) {
        api = velto_failover::probe_graphics_api("vulkan") ? "vulkan" : "opengl";
    }
    const bool usable = velto_failover::probe_graphics_api_directly(api);
    const char* device_env = std::getenv("VELTO_GRAPHICS_DEVICE");
    std::string device = device_env != nullptr ? device_env : "";
    if (device.empty() && api != "opengl") {
        const velto_failover::NameList adapters = velto_failover::enumerate_graphics_adapters();
        device = adapters.empty() ? "" : adapters.front();
    }
    std::fprintf(stderr, "[velto] graphics: %s%s%s %s\n",
                 velto_failover::graphics_api_display_name(api).c_str(), device.empty() ? "" : " on ",
                 device.c_str(), usable ? "is up" : "could not be brought up");
    if (usable) {
        velto_failover::set_active_graphics(api, device);
        renderer_up.store(true);
    }
    return std::make_unique<ProgramRenderer>(rdram, usable, api_id(api));
}

// The launcher's frame hook, run at the menu's frame rate once the renderer is up. Until the launcher
// menus are part of the program there is nothing to choose, so the game starts as an automatic start
// would start it: after 30 launcher frames (180 with VELTO_LAUNCHER_MUSIC_SMOKE).
struct LauncherState {
    Clock::time_point next_frame{};
    uint32_t frames = 0;
    bool game_started = false;
    bool exit_when_done = false;
    bool report_printed = false;
};
LauncherState launcher;

void game_started_hook() {
    velto_failover::start_stable_timer();
}

void launcher_frame_hook() {
    velto_failover::count_worker_frames();
    if (!velto_failover::is_worker_ready() || launcher.game_started) {
        return;
    }
    const uint32_t wait = env_switch("VELTO_LAUNCHER_MUSIC_SMOKE") ? 180 : 30;
    if (++launcher.frames < wait) {
        return;
    }
    launcher.game_started = true;
    const ProgramGame& game = program_games().front();
    std::fprintf(stderr, "[velto] starting %s\n", game.display_name.c_str());
    recomp::start_game(game.game_id, "");
    game_started_hook();
}

void update_host(void* graphics) {
    velto_window::host_frame_update(graphics);
    const auto now = Clock::now();
    if (renderer_up.load() && now >= launcher.next_frame) {
        launcher.next_frame = now + kLauncherFrame;
        launcher_frame_hook();
    }
    const ProgramGame& game = program_games().front();
    if (launcher.game_started && !launcher.report_printed && game.finished != nullptr && game.finished()) {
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
    platform::show_message_box(platform::MessageBoxKind::Error, "Pomki-Velto", text);
}

std::string thread_name(const uint8_t* thread) {
    return velto_window::thread_display_name(thread);
}

} // namespace

bool env_switch(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

void register_program_game() {
    for (const ProgramGame& game : program_games()) {
        game.register_game();
    }
    velto_window::set_game_microcode_lookup(program_games().front().audio_microcode);
    const char* auto_start = std::getenv("VELTO_AUTO_START");
    launcher.exit_when_done = auto_start != nullptr && std::string(auto_start) == "exit";
}

ProgramCallbacks program_callbacks() {
    ProgramCallbacks callbacks;
    callbacks.microcode = velto_window::get_rsp_microcode;
    callbacks.renderer.create_render_context = create_game_render_context;
    callbacks.audio.submit_samples = [](const int16_t* samples, uint32_t count) {
        velto_audio::submit_audio_samples(samples, count);
    };
    callbacks.audio.buffered_frames = velto_audio::queued_audio_frames;
    callbacks.audio.set_sample_rate = velto_audio::set_audio_input_rate;
    // The test game checks its scenes against a scripted pad; VELTO_SCRIPTED_INPUT selects it in place of
    // the player's controllers.
    callbacks.input = env_switch("VELTO_SCRIPTED_INPUT") ? program_games().front().input_stand_in
                                                         : velto_controller::controller_input_callbacks();
    callbacks.gfx.init_graphics = velto_window::init_video;
    callbacks.gfx.create_window = velto_window::open_game_window;
    callbacks.gfx.update_host = update_host;
    callbacks.events.vi_callback = on_retrace;
    callbacks.error = show_error;
    callbacks.thread_names = thread_name;
    return callbacks;
}

void print_game_summary() {
    const ProgramGame& game = program_games().front();
    if (!launcher.report_printed && game.report != nullptr) {
        std::printf("[velto] %s report so far:\n%s", game.display_name.c_str(), game.report().c_str());
    }
    std::printf("[velto] frames presented: %llu\n",
                static_cast<unsigned long long>(velto_window::present_count.load()));
}

} // namespace velto_entry
