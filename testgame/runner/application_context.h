// The renderer as the runtime sees it: a `guestos::renderer::RendererContext` that owns one
// `RO64::Application` and drives it from the graphics thread.
//
// Construction fills the application's user configuration from the runtime's graphics settings (the same
// mapping on every later change), picks the configured API from the settings and the environment, and sets
// the application up on the host's window (or on its own window, or headless). Graphics tasks select the
// task's microcode and run its display list; screen updates read the VI registers the runtime keeps;
// `stop_rendering` ends the application. A context whose set-up failed keeps the result code and no
// application; the runtime reads the code and destroys it.
//
// The program itself runs the menu layer's renderer context (ui/renderer/ro64_context.h); this one is the
// test game runner's and its tests', without the menus. Both build the application the same way and read
// the runtime's settings alike (renderer/app/graphics_settings.h), so the runtime sees no difference.
//
// Runs on the graphics thread only.
#pragma once

#include "guestos/renderer_context.h"
#include "renderer/app/graphics_settings.h"
#include "renderer/front/application.h"

#include <array>
#include <memory>

namespace RO64 {

struct ApplicationContextOptions {
    // The defaults are the program's: id "ro64", the default data folder, no "ro64.json".
    ApplicationSettings settings = defaultSettings();
    // Bytes of console memory behind the base pointer that the renderer may touch.
    uint64_t rdramSize = 0x20000000;
    // The fourteen VI registers in the console's order; null reads the runtime's register block.
    const uint32_t* viRegisters = nullptr;

    static ApplicationSettings defaultSettings() {
        ApplicationSettings settings;
        settings.useConfigurationFile = false;
        return settings;
    }
};

class ApplicationContext final : public guestos::renderer::RendererContext {
public:
    ApplicationContext(uint8_t* rdram, guestos::WindowHandle window, bool developerMode,
                       const guestos::renderer::GraphicsConfig& config,
                       ApplicationContextOptions options = {});
    ~ApplicationContext() override;

    bool is_usable() override { return application_ != nullptr; }
    bool apply_graphics_config(const guestos::renderer::GraphicsConfig& previous,
                               const guestos::renderer::GraphicsConfig& next) override;
    void refresh_host_presentation() override;
    void process_display_list(const uint8_t* task) override;
    void present_placeholder_frame(uint32_t framebufferAddress) override;
    void refresh_screen() override;
    void stop_rendering() override;
    uint32_t display_refresh_rate() override;
    float render_scale() override;

    Application* application() const { return application_.get(); }

private:
    uint8_t* rdram_;
    std::array<uint32_t, 9> registerWords_{}; // the MI and SP words the application may set
    std::unique_ptr<Application> application_;
    uint32_t lastRefreshRate_ = 0;
};

} // namespace RO64
