/*
 * Keeps the host's renderer callbacks, the current graphics configuration and the values last
 * recorded from the renderer, so that other threads can read them without calling the renderer. A
 * mutex guards the configuration, which is copied in and out whole. The recorded values are
 * independent atomics that do not use that mutex.
 */
#include "guestos/renderer_context.h"

#include <atomic>
#include <mutex>

#include "guestos/events.h"
#include "guestos/report.h"

namespace guestos::renderer {
namespace {
RendererCallbacks g_callbacks;
std::mutex g_config_mutex;
GraphicsConfig g_config;
std::atomic<uint32_t> g_chosen_api{0};
std::atomic<uint32_t> g_setup_status{0};
std::atomic<uint32_t> g_refresh_rate{60};
std::atomic<float> g_render_scale{1.0f};
} // namespace

void set_callbacks(const RendererCallbacks& callbacks) {
    g_callbacks = callbacks;
}

std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window,
                                                       bool developer_mode) {
    if (g_callbacks.create_render_context == nullptr) {
        // The factory has no fallback, so a null pointer has to stop here, before the call below
        // would go through it.
        detail::report("[Error] The mandatory render callback `create_render_context` was not registered");
        GUESTOS_FATAL("create_render_context", 1);
    }
    return g_callbacks.create_render_context(rdram, window, developer_mode);
}

std::string get_graphics_api_name(GraphicsApiId api) {
    // A registered callback names every id, including 0 to 3.
    if (g_callbacks.graphics_api_name != nullptr) {
        return g_callbacks.graphics_api_name(api);
    }
    switch (api) {
    case 0:
        return "Auto";
    case 1:
        return "D3D12";
    case 2:
        return "Vulkan";
    case 3:
        return "Metal";
    default:
        return "[Unknown graphics API]";
    }
}

GraphicsConfig get_graphics_config() {
    std::lock_guard lock(g_config_mutex);
    return g_config;
}

void set_graphics_config(const GraphicsConfig& config) {
    std::lock_guard lock(g_config_mutex);
    g_config = config;
    // Queued after the assignment, so the update cannot be acted on before the new values are
    // stored. The non-recursive mutex is still held, so this call must not read or set the
    // configuration itself.
    queue_config_update();
}

uint32_t chosen_graphics_api() {
    return g_chosen_api.load();
}
uint32_t setup_status() {
    return g_setup_status.load();
}
uint32_t display_refresh_rate() {
    return g_refresh_rate.load();
}
float render_scale() {
    return g_render_scale.load();
}
void record_chosen_api(uint32_t api) {
    g_chosen_api.exchange(api);
}
void record_setup_status(uint32_t status) {
    g_setup_status.exchange(status);
}
void record_screen_values(uint32_t refresh_rate, float scale) {
    // Two separate exchanges: a reader may briefly see the new rate with the old scale.
    g_refresh_rate.exchange(refresh_rate);
    g_render_scale.exchange(scale);
}
void reset_renderer_values() {
    g_chosen_api.store(0);
    g_setup_status.store(0);
    g_refresh_rate.store(60);
    g_render_scale.store(1.0f);
}

} // namespace guestos::renderer
