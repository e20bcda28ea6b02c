// What the console services expect of a renderer, and the graphics configuration they hand it.
//
// The runtime never draws: the graphics thread owns one `RendererContext` made by the host's factory
// and is the only caller of its operations (see events.h for the calling order).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace guestos {

// Native window handle and the id of the thread that owns it; the empty handle asks the runtime to
// create the window.
struct WindowHandle {
    void* window = nullptr;
    int64_t thread_id = -1;

    bool empty() const { return window == nullptr && thread_id == -1; }
};

} // namespace guestos

namespace guestos::renderer {

enum class RendererSetupStatus : uint32_t {
    Ready = 0,
    LibraryLoadFailed = 1,
    ApiUnsupported = 2,
    ApiInitFailed = 3,
    NoCompatibleDevice = 4,
};

using GraphicsApiId = uint32_t; // 0 "Auto", 1 "D3D12", 2 "Vulkan", 3 "Metal"

class GraphicsConfig {
public:
    virtual ~GraphicsConfig() = default;
    bool operator==(const GraphicsConfig&) const = default;

    bool developer_mode = false;
    uint32_t res_option = 0;
    uint32_t wm_option = 0;
    uint32_t hr_option = 0;
    uint32_t api_option = 0;
    uint32_t ar_option = 0;
    uint32_t msaa_option = 0;
    uint32_t rr_option = 0; // 0 original, 1 display, 2 manual
    uint32_t hpfb_option = 0;
    int32_t rr_manual_value = 0;
    uint32_t ds_option = 0;
};

// Runs on the graphics thread only.
class RendererContext {
public:
    virtual ~RendererContext() = default;
    virtual bool is_usable() = 0;
    virtual uint32_t setup_status() { return static_cast<uint32_t>(setup_status_); }
    virtual GraphicsApiId active_graphics_api() { return chosen_api_; }
    // False (and nothing changed) when both records are equal.
    virtual bool apply_graphics_config(const GraphicsConfig& previous, const GraphicsConfig& next) = 0;
    virtual void refresh_host_presentation() = 0;
    // `task` is a 64-byte copy of the game's graphics task record.
    virtual void process_display_list(const uint8_t* task) = 0;
    virtual void present_placeholder_frame(uint32_t framebuffer_address) = 0;
    virtual void refresh_screen() = 0;
    virtual void stop_rendering() = 0;
    virtual uint32_t display_refresh_rate() = 0;
    virtual float render_scale() = 0;

protected:
    RendererSetupStatus setup_status_ = RendererSetupStatus::Ready;
    GraphicsApiId chosen_api_ = 0;
};

struct RendererCallbacks {
    // Mandatory; must always return a context, also when the renderer cannot start.
    std::unique_ptr<RendererContext> (*create_render_context)(uint8_t* rdram, WindowHandle window,
                                                              bool developer_mode) = nullptr;
    // Optional; replaces the built-in API names.
    std::string (*graphics_api_name)(GraphicsApiId api) = nullptr;
};

void set_callbacks(const RendererCallbacks& callbacks);
// Ends the process when no factory was registered.
std::unique_ptr<RendererContext> create_render_context(uint8_t* rdram, WindowHandle window,
                                                       bool developer_mode);
std::string get_graphics_api_name(GraphicsApiId api);

GraphicsConfig get_graphics_config();
// Replaces the configuration and asks the graphics thread to apply it.
void set_graphics_config(const GraphicsConfig& config);

// Values the graphics thread keeps from the renderer.
uint32_t chosen_graphics_api();
uint32_t setup_status();
uint32_t display_refresh_rate();
float render_scale();
void record_chosen_api(uint32_t api);
void record_setup_status(uint32_t status);
void record_screen_values(uint32_t refresh_rate, float scale);
void reset_renderer_values();

} // namespace guestos::renderer
