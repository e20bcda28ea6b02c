// The menu runtime's single state record, its start-up and end, and the shown contexts.
//
// The UI lock (recursive, handed over first come first served) guards the state, the shown list and
// the render predicate. It is the outermost menu lock: operations that change the shown list close the
// caller's open context before taking it and reopen it afterwards, so no thread waits for the UI lock while
// holding a context.
//
// Start-up checks the primary font before it installs anything into the engine, so a failed start
// leaves no engine pointer into a state that was freed.
#pragma once

#include <SDL2/SDL.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/core/event_listeners.h"
#include "ui/core/fair_lock.h"
#include "ui/core/handles.h"
#include "ui/engine/interfaces.h"

namespace Rml {
class Context;
}

namespace recompui {

struct ShownContext {
    ContextId id;
    Rml::ElementDocument* document;
};

// The drawing side of a frame, supplied by whoever renders the menus (the rhi renderer, or a
// headless renderer in tests).
class UiFrameRenderer {
public:
    virtual ~UiFrameRenderer() = default;
    virtual Rml::RenderInterface* rml() = 0;
    virtual void begin_frame(int width, int height) = 0;
    virtual void end_frame() = 0;
    // A frame in which the engine would draw what it drew last (Rml::Context::IsRenderUnchanged): a
    // renderer that kept its picture of the last frame shows it again and answers true; false makes
    // the pump draw the frame between begin_frame and end_frame.
    virtual bool repeat_frame(int, int) { return false; }
};

struct UIState {
    bool mode_changed = false;
    std::vector<ShownContext> shown;
    bool mode_known = false;
    bool mouse_mode = false;
    // The top context and mode the "mouse-active" mark of its window was last brought in line with.
    ContextId marked_context = ContextId::null();
    bool marked_mouse_mode = false;
    uint64_t marked_serial = ~uint64_t(0);
    // Read by menus updating their prompts with a context open (document lock held), which must not
    // take the UI lock after it: the pump takes them the other way round.
    std::atomic<bool> last_input_controller{false};
    bool latch_x = false;
    bool latch_y = false;
    int last_mouse_x = 0;
    int last_mouse_y = 0;
    std::unique_ptr<Rml::SystemInterface> system_interface;
    std::unique_ptr<UiFrameRenderer> renderer;
    UiEventListenerInstancer event_listener_instancer;
    Rml::Context* context = nullptr;
    SDL_Window* window = nullptr;
    bool debugger_visible = false;
    // The tree-dump overlay F8 shows in debug mode; made on first use, owned by the main context.
    Rml::ElementDocument* debug_overlay = nullptr;
    // Whether the pump has given the main context the frame's size yet.
    bool frame_size_pushed = false;
};

FairRecursiveMutex& ui_lock();
// The current state, null before start-up and after the end. Read under the UI lock.
UIState* ui_state();

void register_primary_font(std::string file, std::string family);
// A font of the assets folder (or the system font standing in for it) that documents name by the
// file's name without its extension. One that cannot be read is reported with its path at start-up,
// and its text is drawn in the primary font.
void register_extra_font(std::string file);
void forget_extra_fonts(); // tests
const std::string& get_primary_font_family();

struct UiStartDesc {
    std::unique_ptr<UiFrameRenderer> renderer;
    SDL_Window* window = nullptr;
    int width = 1280; // used when there is no window
    int height = 720;
    // Overrides the system interface (tests); null makes the SDL one.
    std::unique_ptr<Rml::SystemInterface> system_interface;
};
// Starts the engine and makes the state current. Throws std::runtime_error when no primary font was
// registered; nothing is installed then.
void start_ui(UiStartDesc desc);
// Calls the render predicate with true, destroys every context, shuts the engine down.
void end_ui();

// Shows the context in front; `take_focus` false leaves the focus where it is (for displays such as
// overlays that take no input).
void show_context(ContextId id, bool take_focus = true);
void hide_context(ContextId id);
void hide_all_contexts();
bool is_any_context_shown();
bool is_context_shown(ContextId id);
bool is_context_capturing_input();
bool is_context_capturing_mouse();
void set_render_predicate(std::function<bool(bool)> predicate);
// Calls the render predicate if there is one; false otherwise. Takes the UI lock.
bool call_render_predicate(bool ending);
Rml::ElementDocument* create_empty_document();
void get_window_size_in_pixels(int* width, int* height);
// The top context: the last shown one that captures the mouse; null id when none. Under the UI lock.
ContextId top_context();
// Counts the changes that can change top_context(): contexts shown or hidden, mouse capture set.
uint64_t top_context_serial();
void note_top_context_change();

} // namespace recompui
