/*
 * Keeps the menus' hooks and drawing target in separate atomics, so setters and getters may run on
 * different threads without a lock.
 */
#include "renderer/app/render_hooks.h"

#include <atomic>

namespace recompui {
namespace {
std::atomic<RenderInitHook> init_hook{nullptr};
std::atomic<RenderDrawHook> draw_hook{nullptr};
std::atomic<RenderEndHook> end_hook{nullptr};
std::atomic<rhi::RenderFormat> target_format{rhi::RenderFormat::B8G8R8A8_UNORM};
std::atomic<SDL_Window*> ui_window{nullptr};
} // namespace

void set_render_hooks(RenderInitHook init, RenderDrawHook draw, RenderEndHook end) {
    // These are three separate stores, not one: a getter running meanwhile could pair a new init
    // hook with an old draw hook, so register before reading starts.
    init_hook = init;
    draw_hook = draw;
    end_hook = end;
}
RenderInitHook get_render_init_hook() {
    return init_hook;
}
RenderDrawHook get_render_draw_hook() {
    return draw_hook;
}
RenderEndHook get_render_end_hook() {
    return end_hook;
}
void set_render_target_format(rhi::RenderFormat format) {
    target_format = format;
}
rhi::RenderFormat get_render_target_format() {
    return target_format;
}
void set_ui_window(SDL_Window* window) {
    ui_window = window;
}
SDL_Window* get_ui_window() {
    return ui_window;
}

} // namespace recompui
