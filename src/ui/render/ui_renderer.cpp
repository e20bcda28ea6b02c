#include "ui/render/ui_renderer.h"

#include <mutex>

#include "ui/core/event_pump.h"
#include "ui/core/program.h"
#include "ui/core/services.h"
#include "ui/engine/rml.h"
#include "ui/render/base_styles.h"
#include "ui/widgets/prompt.h"

namespace recompui {
namespace {

RmlRenderInterfaceDesc interface_desc;

// Where queued images go. A leaf lock of its own, never the UI lock: game threads queue images with a
// context open, and the pump holds the UI lock while it waits for contexts.
std::mutex image_target_mutex;
RmlRenderInterface_RO64_impl* image_target = nullptr;

// The state's renderer when it is one of these; the answer for the last renderer asked about is kept
// (every frame asks twice), and forgotten when a renderer of this kind starts or ends. Under the UI lock.
const UiFrameRenderer* asked_renderer = nullptr;
RhiFrameRenderer* answered_renderer = nullptr;

RhiFrameRenderer* current_renderer() {
    UIState* state = ui_state();
    UiFrameRenderer* renderer = state ? state->renderer.get() : nullptr;
    if (renderer != asked_renderer) {
        asked_renderer = renderer;
        answered_renderer = dynamic_cast<RhiFrameRenderer*>(renderer);
    }
    return answered_renderer;
}

} // namespace

RhiFrameRenderer::RhiFrameRenderer(rhi::RenderInterface* render_interface, rhi::RenderDevice* device,
                                   const RmlRenderInterfaceDesc& desc) {
    create_rml_render_interface(holder_, render_interface, device, desc);
    {
        // This one may take the address of a renderer of another kind asked about before.
        std::lock_guard lock(ui_lock());
        asked_renderer = nullptr;
        answered_renderer = nullptr;
    }
    std::lock_guard lock(image_target_mutex);
    image_target = holder_.get();
}

RhiFrameRenderer::~RhiFrameRenderer() {
    {
        std::lock_guard lock(ui_lock());
        asked_renderer = nullptr;
        answered_renderer = nullptr;
    }
    std::lock_guard lock(image_target_mutex);
    if (image_target == holder_.get())
        image_target = nullptr;
}

void RhiFrameRenderer::begin_frame(int width, int height) {
    in_frame_ = command_list_ != nullptr;
    if (in_frame_)
        render_interface_begin_frame(holder_, command_list_, width, height);
}

void RhiFrameRenderer::end_frame() {
    if (in_frame_)
        render_interface_end_frame(holder_, command_list_, target_);
    in_frame_ = false;
}

bool RhiFrameRenderer::repeat_frame(int width, int height) {
    return command_list_ != nullptr && holder_->repeat_frame(command_list_, target_, width, height);
}

void set_render_interface_desc(const RmlRenderInterfaceDesc& desc) {
    interface_desc = desc;
}

void install_render_hooks() {
    set_render_hooks(render_init_hook, pump_sdl_events, render_end_hook);
}

void render_init_hook(rhi::RenderInterface* render_interface, rhi::RenderDevice* device) {
    RmlRenderInterfaceDesc desc = interface_desc;
    if (desc.target_format == rhi::RenderFormat::UNKNOWN)
        desc.target_format = get_render_target_format();
    UiStartDesc start;
    start.renderer = std::make_unique<RhiFrameRenderer>(render_interface, device, desc);
    start.window = get_ui_window();
    start_ui(std::move(start));
    init_default_menus();
}

void pump_sdl_events(rhi::RenderCommandList* command_list, const rhi::RenderFramebuffer* target) {
    {
        std::lock_guard lock(ui_lock());
        if (RhiFrameRenderer* renderer = current_renderer())
            renderer->set_target(command_list, target);
    }
    const int width = target ? int(target->getWidth()) : 0;
    const int height = target ? int(target->getHeight()) : 0;
    pump_ui_frame(width, height);
    std::lock_guard lock(ui_lock());
    if (RhiFrameRenderer* renderer = current_renderer())
        renderer->set_target(nullptr, nullptr);
}

void render_end_hook() {
    end_ui();
}

void init_default_menus() {
    load_base_styles(get_asset_path("recomp.rcss"));
    const MenuServices& menus = menu_services();
    if (menus.init_launcher_menu)
        menus.init_launcher_menu();
    init_prompts();
    if (menus.init_assign_players_modal)
        menus.init_assign_players_modal();
    if (menus.init_config_modal)
        menus.init_config_modal();
}

void queue_image_from_bytes(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::lock_guard lock(image_target_mutex);
    if (image_target)
        image_target->queue_encoded_image(name, bytes.data(), bytes.size());
}

void queue_image_from_pixels(const std::string& name, const std::vector<uint8_t>& pixels, int width,
                             int height) {
    if (width <= 0 || height <= 0)
        return;
    std::lock_guard lock(image_target_mutex);
    if (image_target)
        image_target->queue_rgba32_image(name, pixels.data(), pixels.size(), uint32_t(width),
                                         uint32_t(height));
}

} // namespace recompui

namespace recompui {
void release_image(const std::string& name) {
    Rml::ReleaseTexture(name);
}
} // namespace recompui
