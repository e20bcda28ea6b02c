// The renderer the program hands the runtime: the renderer application on the graphics API the worker
// was started for (Vulkan or OpenGL), with the display-list interpreter and the game's own microcode rows.
// Any other API, or one whose probe fails in the worker, gets an unusable context: the worker then ends
// and the supervisor tries the next API.
#pragma once

#include <memory>

#include "guestos/renderer_context.h"

namespace velto_entry {

std::unique_ptr<guestos::renderer::RendererContext>
create_program_renderer(uint8_t* rdram, guestos::WindowHandle window, bool developer_mode);
// Whether the renderer came up (the launcher's frames start then).
bool program_renderer_up();

} // namespace velto_entry
