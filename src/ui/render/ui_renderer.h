// The menus inside the renderer: the three render hooks (start, per-frame, end), the frame renderer
// that draws the shown contexts through the rhi, and the image hand-over to it.
//
// What the renderer does with them (see render_hooks.h for the threads):
//   before set-up      recompui::install_render_hooks() (the renderer context does this), and
//                      recompui::set_ui_window / set_render_target_format when they differ from the
//                      defaults;
//   after the device   get_render_init_hook()(render interface, device);
//   every frame        get_render_draw_hook()(command list, swap-chain framebuffer), with the
//                      framebuffer bound and in the colour-write layout, after the frame's drawing;
//   at the end         get_render_end_hook()(), after the present thread stopped, before the device
//                      is released.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "renderer/app/render_hooks.h"
#include "ui/core/ui_state.h"
#include "ui/render/rml_render_interface.h"

namespace recompui {

// Draws each pump pass through the rhi into the frame the per-frame hook was given.
class RhiFrameRenderer final : public UiFrameRenderer {
public:
    RhiFrameRenderer(rhi::RenderInterface* render_interface, rhi::RenderDevice* device,
                     const RmlRenderInterfaceDesc& desc = {});
    ~RhiFrameRenderer() override;
    Rml::RenderInterface* rml() override { return get_rml_render_interface(holder_); }
    void begin_frame(int width, int height) override;
    void end_frame() override;
    bool repeat_frame(int width, int height) override;
    void set_target(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target) {
        command_list_ = command_list;
        target_ = target;
    }
    RmlRenderInterface_RO64_impl* render_interface() { return holder_.get(); }

private:
    RenderInterfaceHolder holder_;
    rhi::RenderCommandList* command_list_ = nullptr;
    const rhi::RenderFramebuffer* target_ = nullptr;
    bool in_frame_ = false;
};

// Hands the start, per-frame and end hooks below to the renderer's registry.
void install_render_hooks();
// Start hook: starts the menus over the renderer's device and creates the standing menus. Throws what
// the start throws (no primary font); nothing stays installed then.
void render_init_hook(rhi::RenderInterface* render_interface, rhi::RenderDevice* device);
// Per-frame hook: one pass of the event pump drawn into the frame.
void pump_sdl_events(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target);
// End hook.
void render_end_hook();

// Settings the start hook passes to the render interface (tests force 4 samples on lavapipe, which
// offers only 1 and 4).
void set_render_interface_desc(const RmlRenderInterfaceDesc& desc);

// The base style sheet and the program's standing menus, in start-up order.
void init_default_menus();

// Images by name for documents to show; any thread. Dropped when the menus are not running.
void queue_image_from_bytes(const std::string& name, const std::vector<uint8_t>& bytes);
void queue_image_from_pixels(const std::string& name, const std::vector<uint8_t>& pixels, int width,
                             int height);
// Lets go of the image under a name: its texture goes back to the render interface at once, and images
// still showing the name load it again (with whatever bytes are registered under it then) when they next
// draw. Any thread.
void release_image(const std::string& name);

} // namespace recompui
