// The runtime's graphics settings and window handle as the renderer application reads them: the
// settings mapped into the user configuration, the environment's say on the graphics API, the runtime's
// number of an API, the internal-resolution scale, and the SDL window behind a window handle. Every
// renderer context over the application (the program's and the test game runner's) reads them alike.
#pragma once

#include "guestos/renderer_context.h"
#include "renderer/app/user_configuration.h"

#include <cstdint>

struct SDL_Window;

namespace RO64 {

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

} // namespace RO64
