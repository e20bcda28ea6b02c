// The runtime's renderer: a `guestos::renderer::RendererContext` that owns the renderer application.
//
// The graphics thread makes one through `create_render_context`, keeps it for the life of the runtime and
// sends it every graphics task, screen update, settings change and placeholder frame. Around the
// application the context keeps the renderer's user configuration in step with the runtime's graphics
// settings, picks the configured API from the settings and the environment, installs the menus' render
// hooks before the application exists (its set-up starts the menus), applies the queued texture-pack
// actions at the start of every graphics task, and publishes what the settings pages and the start-up
// report show: the API's and the device's names, the best multisampling level and whether the device
// places samples where asked.
//
// Graphics thread only; the published values are written once during a successful construction.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "guestos/renderer_context.h"
#include "ui/renderer/renderer_application.h"
#include "ui/renderer/texture_packs.h"

namespace recompui::renderer {

struct RO64ContextOptions {
    // Empty: the renderer application (make_renderer_application with `settings`).
    ApplicationFactory factory;
    RO64::ApplicationSettings settings = default_settings();
    // The fourteen VI registers; null reads the runtime's.
    const uint32_t* vi_registers = nullptr;
    // Off where the program registers its own render hooks around the menus' (or leaves the menus out).
    bool install_render_hooks = true;

    static RO64::ApplicationSettings default_settings() {
        RO64::ApplicationSettings settings;
        settings.useConfigurationFile = false;
        return settings;
    }
};

class RO64Context final : public guestos::renderer::RendererContext {
public:
    RO64Context(uint8_t* rdram, guestos::WindowHandle window, uint32_t presentation, bool developer_mode,
                const guestos::renderer::GraphicsConfig& config, RO64ContextOptions options = {});
    ~RO64Context() override;

    bool is_usable() override { return application_ != nullptr; }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override;
    void refresh_host_presentation() override;
    void process_display_list(const uint8_t* task) override;
    void present_placeholder_frame(uint32_t framebuffer_address) override;
    void refresh_screen() override;
    void stop_rendering() override;
    uint32_t display_refresh_rate() override;
    float render_scale() override;

    RendererApplication* application() const { return application_.get(); }
    const TexturePackState& texture_packs() const { return texture_packs_; }

private:
    uint8_t* rdram_;
    std::unique_ptr<RendererApplication> application_;
    TexturePackState texture_packs_;
    uint32_t last_refresh_rate_ = 0;
};

std::unique_ptr<RO64Context> create_render_context(uint8_t* rdram, guestos::WindowHandle window,
                                                   uint32_t presentation, bool developer_mode,
                                                   RO64ContextOptions options = {});

// Copies of what the last successful construction published (empty, 0 and false before).
std::string get_graphics_api_name();
std::string get_device_name();
int get_max_msaa_level();
bool get_sample_positions_supported();

// The best level both the colour format and the depth format run at: 0 without 2 samples, 1 without 4,
// then 3 with 8 and 2 without. Masks hold one bit per sample count (bit value = count).
int max_msaa_level(uint32_t color_sample_counts, uint32_t depth_sample_counts);

// The settings pages' side: told once whether the device places samples, and the display's refresh rate
// whenever it changes. The menus register these; unset ones are skipped.
struct SettingsPageHooks {
    void (*update_msaa_availability)(bool sample_positions_supported) = nullptr;
    void (*set_refresh_rate_text)(uint32_t rate) = nullptr;
};
void set_settings_page_hooks(SettingsPageHooks hooks);

} // namespace recompui::renderer
