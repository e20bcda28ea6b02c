/*
 * Measures and displays the present rate from inside the UI's render predicate. The option's
 * callback only stores an atomic flag; the predicate reads it together with the clock and the
 * present count and passes all three to the single FpsOverlay, whose frame() does the building,
 * showing, hiding and text changes. The character menus share the predicate, so its result is true
 * while either of the two asks for drawing.
 */
#include "game/window/fps_overlay.h"

#include <atomic>
#include <cstdio>

#include "game/dev_mode_ui/character_menu_overlay.h"
#include "platform/clock.h"
#include "ui/core/document.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/basic.h"

namespace velto {

namespace {

std::atomic<bool> overlay_enabled{false};
FpsOverlay overlay;

} // namespace

void register_fps_overlay() {
    recompui::set_render_predicate(fps_overlay_predicate);
    velto_window::start_present_log_if_asked();
}

void set_fps_overlay_enabled(bool enabled) {
    // Relaxed order is enough because the flag stands alone: no other data is published with it.
    overlay_enabled.store(enabled, std::memory_order_relaxed);
}

bool fps_overlay_predicate(bool shutting_down) {
    // The character menus draw first; their reset is the UI shutting down too.
    const bool menus = velto_dev_cheats::update_character_menu_overlay(shutting_down);
    // The overlay's call stands left of the || so that it runs on every frame. With menus in
    // front, an open menu would short-circuit it, and the reset at shutdown could be skipped too.
    return overlay.frame(shutting_down, overlay_enabled.load(std::memory_order_relaxed),
                         static_cast<int64_t>(platform::monotonic_ns()), velto_window::present_count()) ||
           menus;
}

bool FpsOverlay::frame(bool shutting_down, bool enabled, int64_t now_ns, uint64_t count) {
    // Nothing else draws through the predicate, so between frames only a shown overlay keeps the UI
    // rendering.
    constexpr bool others_render = false;
    if (shutting_down) {
        // The framework destroys the document with every other context right after this call.
        context_ = recompui::ContextId::null();
        label_ = nullptr;
        shown_ = false;
        sampler_.reset();
        have_fps_ = false;
        return others_render;
    }
    if (!enabled) {
        // The document is only hidden, not destroyed, so a later switch-on shows it again without
        // another build().
        if (shown_) {
            recompui::hide_context(context_);
            shown_ = false;
        }
        sampler_.reset();
        have_fps_ = false;
        return others_render;
    }
    if (context_ == recompui::ContextId::null()) {
        build();
    }
    if (!shown_) {
        recompui::show_context(context_, false);
        shown_ = true;
    }

    const velto_window::FpsSample sample = sampler_.sample(count, now_ns);
    // build() opens and closes the context itself, so it has to be finished before this point.
    // set_text() relies on the context being open.
    context_.open();
    if (sample.restarted) {
        if (have_fps_) {
            have_fps_ = false;
            set_text();
        }
    } else if (sample.rate) {
        // Testing have_fps_ as well matters after a restart: if the rate was 60 before the pause
        // and is 60 again, the number must still replace the dashes.
        const bool changed = !have_fps_ || *sample.rate != fps_;
        fps_ = *sample.rate;
        have_fps_ = true;
        if (changed) {
            set_text();
        }
    }
    context_.process_updates();
    context_.close();
    return true;
}

void FpsOverlay::build() {
    context_ = recompui::create_context();
    // A display only: the menus keep the input, the mouse and the focus.
    context_.set_captures_input(false);
    context_.set_captures_mouse(false);
    context_.open();
    recompui::Element* box =
        context_.create_element<recompui::Element>(context_.get_root_element(), 0u, "div", false);
    box->set_position(recompui::Position::Absolute);
    box->set_top(16);
    box->set_left(16);
    box->set_padding_left(10);
    box->set_padding_right(10);
    box->set_padding_top(4);
    box->set_padding_bottom(4);
    box->set_border_radius(6);
    box->set_background_color(recompui::Color{0, 0, 0, 170});
    box->set_pointer_events(recompui::PointerEvents::None);
    label_ = context_.create_element<recompui::Label>(box, "-- FPS", recompui::LabelStyle::Large);
    label_->set_color(recompui::Color{255, 255, 255, 255});
    label_->set_pointer_events(recompui::PointerEvents::None);
    context_.close();
}

void FpsOverlay::set_text() {
    // The longest text is ten digits, " FPS" and the terminator, 15 bytes in all.
    char text[24];
    if (have_fps_) {
        std::snprintf(text, sizeof text, "%u FPS", fps_);
    } else {
        std::snprintf(text, sizeof text, "-- FPS");
    }
    label_->set_text(text);
}

} // namespace velto
