// The renderer in a window, for runs that show the game's frames: an SDL window at the top left of the
// display and the renderer application drawing into it, its task interpreter the drawing one, which knows
// the scenes' microcode. The picture is scaled by whole pixels without smoothing, so a screenshot of the
// window can be compared with the console's framebuffer pixel for pixel.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "guestos/renderer_context.h"

namespace testgame {

// A borderless window of the given size made for Vulkan; null with the reason in `error`.
SDL_Window* open_game_window(int width, int height, guestos::WindowHandle& handle, std::string& error);

// The renderer context the runtime asks for, over the window of `open_game_window`, or headless when the
// handle is empty. A `refresh_rate` above 0 is a Manual target of that many frames a second (frames between
// the game's are drawn up to it); 0 keeps the game's own rate. With `open_inspector` (and developer mode)
// the inspector is open from the start on its "Debugger" tab, as F1 and a click would leave it.
// `msaa_option` is the antialiasing setting (0 none, 1 to 3: 2, 4 or 8 samples).
std::unique_ptr<guestos::renderer::RendererContext>
create_window_renderer(uint8_t* rdram, guestos::WindowHandle window, bool developer_mode,
                       uint32_t refresh_rate = 0, bool open_inspector = false, int32_t msaa_option = 0);

// Headless: writes every picture the renderer presents while `keeping` answers true into `folder`, as
// "present-NNNN.ppm" (binary PPM at the console's 320 x 240, each pixel sampled at its centre), up to
// `limit` pictures, counted in `kept` (which must outlive the renderer). False when `context` presents to
// a window.
bool keep_presented_images(guestos::renderer::RendererContext& context, const std::string& folder,
                           std::function<bool()> keeping, uint32_t limit, std::atomic<uint32_t>& kept);

} // namespace testgame
