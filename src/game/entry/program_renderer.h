// The renderer the program hands the runtime: the renderer application on the graphics API the worker
// was started for (Vulkan or OpenGL), with the display-list interpreter and the game's own microcode rows.
// VELTO_RECORDING_RENDERER=1 runs the frames through the recording renderer instead.
#pragma once

#include <memory>

#include "guestos/renderer_context.h"

namespace velto_entry {

std::unique_ptr<guestos::renderer::RendererContext>
create_program_renderer(uint8_t* rdram, guestos::WindowHandle window, bool developer_mode);
// Whether a renderer came up (the launcher's frames start then), and whether it is the renderer
// application, which shows the menus.
bool program_renderer_up();
bool program_renderer_shows_menus();

} // namespace velto_entry
