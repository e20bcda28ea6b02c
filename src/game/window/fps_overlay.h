// The present-rate overlay: a small document in the window's top-left corner showing how many frames
// per second reach the screen, while the graphics option "Show Present FPS" is on.
//
// It is no menu page. The menu framework calls its render predicate on every UI frame (which also keeps
// the UI drawing while the overlay shows); the predicate builds the document on the first frame with
// the switch on, shows and hides it with the switch, and forgets it when the UI shuts down. The rate is
// taken over whole seconds of wall time; a pause over 3 s or a count that went back shows "-- FPS"
// until the next second has passed. A frame that completes no second touches no element.
#pragma once

#include <cstdint>

#include "game/window/window_callbacks.h"
#include "ui/core/handles.h"

namespace recompui {
class Label;
}

namespace velto {

// Installs the predicate, and starts the present log when VELTO_DIAG_PRESENT_LOG asks for it.
void register_fps_overlay();
// From the option's change callback (any thread); the predicate sees it on its next frame.
void set_fps_overlay_enabled(bool enabled);
// The render predicate: false on every frame, true once when the UI shuts down.
bool fps_overlay_predicate(bool shutting_down);

// The overlay's state, run by the predicate with the monotonic clock and the present count. Used on the
// thread that draws the menus only.
class FpsOverlay {
public:
    bool frame(bool shutting_down, bool enabled, int64_t now_ns, uint64_t count);

    recompui::ContextId context() const { return context_; }
    recompui::Label* label() const { return label_; }
    bool shown() const { return shown_; }

private:
    void build();
    void set_text();

    recompui::ContextId context_ = recompui::ContextId::null();
    recompui::Label* label_ = nullptr;
    bool shown_ = false;
    velto_window::FpsSampler sampler_;
    uint32_t fps_ = 0;
    bool have_fps_ = false;
};

} // namespace velto
