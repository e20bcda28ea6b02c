#include "game/entry/program_renderer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/diagnostics/feather_matrix.h"
#include "game/entry/game_list.h"
#include "game/failover/graphics_api.h"
#include "game/failover/supervisor.h"
#include "game/options/program_values.h"
#include "game/window/window_callbacks.h"
#include "renderer/display_list/state_hub.h"
#include "renderer/present/present_queue.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "renderer/workload/interpolation/local_pair_snapshot.h"
#include "ui/renderer/ro64_context.h"

namespace velto_entry {

namespace {

using guestos::renderer::RendererContext;

std::atomic<bool> renderer_up{false};

// The renderer inside, handed the interpolation setting with every frame.
class ProgramRenderer final : public RendererContext {
public:
    explicit ProgramRenderer(std::unique_ptr<RendererContext> inner) : inner_(std::move(inner)) {}

    bool is_usable() override { return inner_->is_usable(); }
    uint32_t setup_status() override { return inner_->setup_status(); }
    guestos::renderer::GraphicsApiId active_graphics_api() override { return inner_->active_graphics_api(); }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override {
        return inner_->apply_graphics_config(previous, next);
    }
    void refresh_host_presentation() override { inner_->refresh_host_presentation(); }
    void process_display_list(const uint8_t* task) override {
        handOverInterpolation();
        inner_->process_display_list(task);
    }
    void present_placeholder_frame(uint32_t framebuffer) override {
        handOverInterpolation();
        inner_->present_placeholder_frame(framebuffer);
    }
    void refresh_screen() override { inner_->refresh_screen(); }
    void stop_rendering() override { inner_->stop_rendering(); }
    uint32_t display_refresh_rate() override { return inner_->display_refresh_rate(); }
    float render_scale() override { return inner_->render_scale(); }

private:
    // The interpolation setting reaches the renderer's workload thread with each frame it draws.
    static void handOverInterpolation() {
        RO64::interpolationOff().store(interpolation_disabled.load() == 1 ? 1 : 0);
    }

    std::unique_ptr<RendererContext> inner_;
};

// The local pairs of a workload for the interpolation's snapshot: the diagnostics' snout and feather
// tokens bound to that workload's worlds, each a world with its resource, node offset, bone and bone
// animation and its kind as the flag. Counts pass through as the copy gives them (-1 incomplete, capacity + 1
// too many), so that the snapshot records the failure.
int32_t local_pairs_of(uint64_t workload, RO64::LocalPair* pairs, uint32_t capacity) {
    constexpr uint32_t kRoom = 16;
    int32_t transforms[kRoom], resources[kRoom], offsets[kRoom], bones[kRoom], animations[kRoom];
    uint8_t kinds[kRoom];
    const uint32_t room = std::min(capacity, kRoom);
    const int count = velto_diag::diag_copy_local_pair_snapshot(workload, transforms, resources, offsets,
                                                                bones, animations, kinds, room);
    for (int i = 0; i < std::min(count, static_cast<int>(room)); i++) {
        pairs[i].worldIndex = static_cast<uint32_t>(transforms[i]);
        pairs[i].values[0] = static_cast<uint32_t>(resources[i]);
        pairs[i].values[1] = static_cast<uint32_t>(offsets[i]);
        pairs[i].values[2] = static_cast<uint32_t>(bones[i]);
        pairs[i].values[3] = static_cast<uint32_t>(animations[i]);
        pairs[i].hasValues = 1;
        pairs[i].flag = kinds[i];
    }
    return count;
}

// The answer for an API this build cannot draw on (or whose probe failed in this worker): unusable, so the
// runtime ends the worker and the supervisor tries the next API.
class UnsupportedApiContext final : public RendererContext {
public:
    explicit UnsupportedApiContext(guestos::renderer::GraphicsApiId api) {
        chosen_api_ = api;
        setup_status_ = guestos::renderer::RendererSetupStatus::ApiUnsupported;
    }
    bool is_usable() override { return false; }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig&,
                               const guestos::renderer::GraphicsConfig&) override {
        return false;
    }
    void refresh_host_presentation() override {}
    void process_display_list(const uint8_t*) override {}
    void present_placeholder_frame(uint32_t) override {}
    void refresh_screen() override {}
    void stop_rendering() override {}
    uint32_t display_refresh_rate() override { return 0; }
    float render_scale() override { return 1.0f; }
};

guestos::renderer::GraphicsApiId api_id(const std::string& api) {
    return api == "d3d12" ? 1 : api == "vulkan" ? 2 : 0;
}

// The menus' renderer context over the renderer application on `api`, with the drawing task interpreter
// (display lists recorded, drawn at full sync and written back into console memory) that knows the game's
// own microcode. The program registers the menus' render hooks itself (install_program_menus).
std::unique_ptr<RendererContext> application_renderer(uint8_t* rdram, guestos::WindowHandle window,
                                                      bool developer_mode, const std::string& api) {
    recompui::renderer::RO64ContextOptions options;
    options.install_render_hooks = false;
    options.settings.backend =
        api == "opengl" ? RO64::GraphicsBackend::OpenGL : RO64::GraphicsBackend::Vulkan;
    options.settings.interpreterFactory = [developer_mode](const RO64::InterpreterBindings& bindings) {
        auto interpreter = std::make_unique<RO64::RenderingTaskInterpreter>(bindings, developer_mode);
        for (const ProgramGame& game : program_games()) {
            if (game.register_microcode != nullptr) {
                game.register_microcode(interpreter->interpreter().microcodeDatabase());
            }
        }
        return std::unique_ptr<RO64::TaskInterpreter>(std::move(interpreter));
    };
    constexpr uint32_t kPresentEarly = 2;
    return recompui::renderer::create_render_context(rdram, window, kPresentEarly, developer_mode,
                                                     std::move(options));
}

} // namespace

bool program_renderer_up() {
    return renderer_up.load();
}

std::unique_ptr<RendererContext> create_program_renderer(uint8_t* rdram, guestos::WindowHandle window,
                                                         bool developer_mode) {
    const char* requested = std::getenv("VX64_GRAPHICS_API");
    std::string api = requested != nullptr ? requested : "";
    if (api.empty()) {
        api = velto_failover::probe_graphics_api("vulkan") ? "vulkan" : "opengl";
    }
    const bool usable =
        (api == "vulkan" || api == "opengl") && velto_failover::probe_graphics_api_directly(api);
    std::unique_ptr<RendererContext> inner = usable ? application_renderer(rdram, window, developer_mode, api)
                                                    : std::make_unique<UnsupportedApiContext>(api_id(api));
    const bool up = inner->is_usable();
    // The device the renderer opened; VELTO_GRAPHICS_DEVICE (the supervisor's choice) when it names none.
    std::string device = up ? recompui::renderer::get_device_name() : std::string();
    if (const char* chosen = std::getenv("VELTO_GRAPHICS_DEVICE"); device.empty() && chosen != nullptr) {
        device = chosen;
    }
    std::fprintf(stderr, "[velto] graphics: %s%s%s %s\n",
                 velto_failover::graphics_api_display_name(api).c_str(), device.empty() ? "" : " on ",
                 device.c_str(), up ? "is up (renderer)" : "could not be brought up");
    if (up) {
        velto_failover::set_active_graphics(api, device);
        // What the FPS display and the present log count: the present thread's successful presents.
        velto_window::set_present_counter(&RO64::PresentQueue::presentedFrameCount());
        // The snout and feather tokens bind to the worlds drawn with their matrices as each workload
        // ends, before the interpolation copies them out of it.
        RO64::setWorldMatrixBinder(velto_diag::diag_bind_local_pair_tokens);
        RO64::setLocalPairSource(local_pairs_of);
        renderer_up.store(true);
    }
    return std::make_unique<ProgramRenderer>(std::move(inner));
}

} // namespace velto_entry
