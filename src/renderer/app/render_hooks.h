// The three moments at which the renderer hands control to the menus. The renderer declares them and
// the menus register with it, as plain function pointers, so the renderer knows nothing of the menus:
//
//   init  (render interface, device)       once, on the graphics thread, after the device exists;
//   draw  (command list, framebuffer)      once per presented frame, on the present thread, while the
//                                          frame's last command list records, the target framebuffer
//                                          bound, after the frame's own drawing;
//   end   ()                               once, on the graphics thread, after the present thread is gone
//                                          and before the device is released.
//
// The menus install their hooks (recompui::install_render_hooks) before the renderer is set up; the
// renderer reads them with the getters. Any hook may be null: the renderer then skips that moment.
#pragma once

#include "rhi/render_interface.h"

struct SDL_Window;

namespace recompui {

using RenderInitHook = void (*)(rhi::RenderInterface* render_interface, rhi::RenderDevice* device);
using RenderDrawHook = void (*)(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target);
using RenderEndHook = void (*)();

void set_render_hooks(RenderInitHook init, RenderDrawHook draw, RenderEndHook end);
RenderInitHook get_render_init_hook();
RenderDrawHook get_render_draw_hook();
RenderEndHook get_render_end_hook();

// What the menus draw into: the format of the framebuffers handed to the draw hook (the swap chain's;
// B8G8R8A8_UNORM unless the renderer says otherwise) and the program's window, whose size the menus
// start with and whose cursors they set. Both are set before the init hook runs.
void set_render_target_format(rhi::RenderFormat format);
rhi::RenderFormat get_render_target_format();
void set_ui_window(SDL_Window* window);
SDL_Window* get_ui_window();

} // namespace recompui
