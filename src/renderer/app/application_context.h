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
// The menu layer's own renderer context supersedes this one once it exists; both build the application the
// same way, so the runtime sees no difference.
//
// Runs on the graphics thread only.
#pragma once

#include "guestos/renderer_context.h"
#include "renderer/app/application.h"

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

// Writes what the runtime's graphics settings decide into the user configuration. The graphics API and
// developer mode are only taken at construction.
void applyGraphicsConfig(const guestos::renderer::GraphicsConfig& config, UserConfiguration& userConfig,
                         bool construction);
// The configured API after the environment: VX64_GRAPHICS_API with VELTO_GRAPHICS_STRICT forces a choice,
// VELTO_GRAPHICS_AUTOMATIC forces Automatic.
UserConfiguration::GraphicsAPI configuredGraphicsAPI(UserConfiguration::GraphicsAPI fromSettings);
// The runtime's number of a resolved graphics API: 0 Auto (also every backend it has no number for),
// 1 D3D12, 2 Vulkan, 3 Metal.
guestos::renderer::GraphicsApiId runtimeApiId(UserConfiguration::GraphicsAPI api);
// The internal-resolution scale the settings ask for with a swap chain `swapChainHeight` pixels high.
float resolutionScaleOf(const UserConfiguration& userConfig, uint32_t swapChainHeight);
// The SDL window behind the runtime's window handle (an SDL window or its native X11 window), or null.
SDL_Window* sdlWindowFromHandle(const guestos::WindowHandle& handle);
// What a host puts in the window handle for an SDL window: its X11 window, or the SDL window itself on
// other video drivers.
void* nativeWindowHandle(SDL_Window* window);

// The runtime's factory: a context over the runtime's console memory, VI registers and graphics settings.
std::unique_ptr<guestos::renderer::RendererContext>
createApplicationContext(uint8_t* rdram, guestos::WindowHandle window, bool developerMode);

} // namespace RO64
