/*
 * Starts and stops the UI engine and keeps the ordered list of shown contexts, from which focus,
 * input capture and the top context are worked out. The engine objects and the list live in one
 * state object, reached under a recursive UI lock and absent before start_ui and after end_ui.
 * Showing and hiding release the caller's context, take the UI lock, then the document lock,
 * change the list and finally move focus. Changes to the list also advance a serial that can be
 * read without the lock. Fonts must be registered before start_ui, which loads them.
 */
#include "ui/core/ui_state.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "ui/core/color_parser.h"

#include "ui/core/document.h"
#include "ui/core/program.h"
#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"
#include "ui/engine/sdl_adapter.h"

namespace recompui {
namespace {

FairRecursiveMutex& lock_instance() {
    static auto* m = new FairRecursiveMutex(); // outlives every thread that may still ask at exit
    return *m;
}
std::unique_ptr<UIState> current_state;
std::function<bool(bool)> render_predicate;

std::string primary_font_file;
std::string primary_font_family;
std::vector<std::string> extra_fonts;

struct BuiltinFont {
    const char* file;
    bool fallback;
};
constexpr BuiltinFont kBuiltinFonts[] = {{"NotoEmoji-Regular.ttf", true},
                                         {"promptfont/promptfont.ttf", false}};

// A face of the assets folder (or the system font standing in for it); an error naming the file when
// it cannot be read.
void load_font(const std::string& file, bool fallback, const std::string& family) {
    const std::filesystem::path path = get_asset_path(file);
    // A failed load is only reported, so start-up goes on without that face.
    if (!Rml::LoadFontFace(path.string(), fallback, 0, family))
        std::fprintf(stderr, "[ui] error: the font \"%s\" could not be loaded from %s%s\n", file.c_str(),
                     path.string().c_str(), fallback ? "" : "; its text uses the primary font");
}

// The element focused last in the context wins if its navigability is still 1; otherwise the
// autofocus element is used, which may be null. focus_element accepts null and does nothing.
Element* pick_focus(ContextId id) {
    Element* last = id.get_last_focused_element();
    if (last && last->get_navigability() == 1)
        return last;
    return id.get_autofocus_element();
}

void focus_element(ContextId id, Element* element) {
    if (!element)
        return;
    // Closes only what it opened itself, so a caller already inside this context stays in it. A
    // different open context would be a fatal error, which is why the callers release theirs
    // first.
    bool opened = id.open_if_not_open();
    element->focus();
    if (opened)
        id.close();
}

} // namespace

FairRecursiveMutex& ui_lock() {
    return lock_instance();
}
UIState* ui_state() {
    return current_state.get();
}

void register_primary_font(std::string file, std::string family) {
    primary_font_file = std::move(file);
    primary_font_family = std::move(family);
}
void register_extra_font(std::string file) {
    extra_fonts.push_back(std::move(file));
}
void forget_extra_fonts() {
    extra_fonts.clear();
}
const std::string& get_primary_font_family() {
    return primary_font_family;
}

// Builds the whole state in a local and publishes it at the end under the UI lock, so other
// threads see either no UI or a complete one. Throws before touching the engine when no primary
// font was registered.
void start_ui(UiStartDesc desc) {
    if (primary_font_file.empty())
        throw std::runtime_error("No primary font was registered with recompui::register_primary_font");
    auto state = std::make_unique<UIState>();
    state->window = desc.window;
    state->renderer = std::move(desc.renderer);
    state->system_interface = desc.system_interface ? std::move(desc.system_interface)
                                                    : std::make_unique<Rml::SDL::SystemInterface_SDL>();
    // The engine keeps plain pointers to these three objects, which the state owns, and needs the
    // interfaces in place before Initialise.
    Rml::SetSystemInterface(state->system_interface.get());
    Rml::SetRenderInterface(state->renderer ? state->renderer->rml() : nullptr);
    Rml::SetEventListenerInstancer(&state->event_listener_instancer);
    Rml::Initialise();
    register_color_element();
    install_color_property_parser();
    int width = desc.width, height = desc.height;
    // With a window, its size in pixels replaces the size from the descriptor, which then serves
    // only as the starting value.
    if (desc.window)
        SDL_GetWindowSizeInPixels(desc.window, &width, &height);
    state->context = Rml::CreateContext("main", {width, height});
    for (const BuiltinFont& font : kBuiltinFonts)
        load_font(font.file, font.fallback, {});
    // Documents name the primary font by its registered family, and every other registered font by
    // its registered file's name without extension, whatever the file calls itself. Text in a family
    // whose file could not be read is drawn in the primary family.
    load_font(primary_font_file, false, primary_font_family);
    Rml::SetDefaultFontFamily(primary_font_family);
    for (const std::string& file : extra_fonts)
        load_font(file, false, std::filesystem::path(file).stem().string());
    // The factory returns null until the state is published below, and create_context treats a
    // null document as a fatal error, so contexts can be created only after this function returns.
    set_document_factory(create_empty_document);
    set_document_source(get_asset_path("").string());
    std::lock_guard lock(ui_lock());
    current_state = std::move(state);
}

// The order matters: contexts go first, while the engine their elements refer to still runs; the
// interfaces are detached after Shutdown, which may still use them; the state that owns them is
// freed last.
void end_ui() {
    call_render_predicate(true);
    destroy_all_contexts();
    std::lock_guard lock(ui_lock());
    Rml::Shutdown();
    Rml::SetRenderInterface(nullptr);
    Rml::SetSystemInterface(nullptr);
    Rml::SetEventListenerInstancer(nullptr);
    set_document_factory(nullptr);
    current_state.reset();
}

void show_context(ContextId id, bool take_focus) {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    std::lock_guard documents(Rml::GetDocumentLock()); // showing and hiding restyle every document
    UIState* state = current_state.get();
    if (!state)
        return;
    if (std::any_of(state->shown.begin(), state->shown.end(), [&](auto& s) { return s.id == id; }))
        message_box("Attemped to show the same context twice");
    Rml::ElementDocument* document = id.get_document();
    // The list runs from bottom to top, so the newest entry goes at the end, matching PullToFront
    // below.
    state->shown.push_back({id, document});
    note_top_context_change();
    document->PullToFront();
    document->Show(Rml::ModalFlag::None, take_focus ? Rml::FocusFlag::Auto : Rml::FocusFlag::None);
    // In mouse mode no element is picked here. focus_element opens the context and so takes the
    // document lock again on this thread, which relies on that lock being recursive.
    if (take_focus && !state->mouse_mode)
        focus_element(id, id.get_autofocus_element());
}

void hide_context(ContextId id) {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    std::lock_guard documents(Rml::GetDocumentLock()); // showing and hiding restyle every document
    UIState* state = current_state.get();
    if (!state)
        return;
    // Read before the list changes, to tell whether the top context is the one going away. With A
    // and B shown and both capturing the mouse, hiding B moves focus to A, while hiding A leaves
    // the focus in B alone.
    ContextId top = top_context();
    auto& shown = state->shown;
    size_t before = shown.size();
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](auto& s) { return s.id == id; }), shown.end());
    if (shown.size() == before)
        message_box("Attemped to hide a context that isn't shown");
    note_top_context_change();
    id.get_document()->Hide();
    if (top != id)
        return;
    ContextId new_top = top_context();
    if (new_top != ContextId::null())
        focus_element(new_top, pick_focus(new_top));
}

void hide_all_contexts() {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    std::lock_guard documents(Rml::GetDocumentLock()); // showing and hiding restyle every document
    UIState* state = current_state.get();
    if (!state)
        return;
    // Uses the document pointer stored with the entry, so no context has to be looked up by its
    // handle.
    for (ShownContext& s : state->shown)
        s.document->Hide();
    state->shown.clear();
    note_top_context_change();
}

// The shown-list queries are asked with a context open too (a modal closing itself from its handler):
// like the changes, they let the caller's context go while they wait for the UI lock.
bool is_any_context_shown() {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    return current_state && !current_state->shown.empty();
}

bool is_context_shown(ContextId id) {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    return current_state && std::any_of(current_state->shown.begin(), current_state->shown.end(),
                                        [&](auto& s) { return s.id == id; });
}

// One capturing context anywhere in the list is enough, not just the top one. A handle that no
// longer resolves counts as not capturing.
bool is_context_capturing_input() {
    std::lock_guard lock(ui_lock());
    return current_state && std::any_of(current_state->shown.begin(), current_state->shown.end(),
                                        [](auto& s) { return ContextId(s.id).captures_input(); });
}

bool is_context_capturing_mouse() {
    std::lock_guard lock(ui_lock());
    return current_state && std::any_of(current_state->shown.begin(), current_state->shown.end(),
                                        [](auto& s) { return ContextId(s.id).captures_mouse(); });
}

namespace {
// Only a difference between two readings means something: a reader remembers the number and asks
// for the top context again once it has moved. It may advance without the top changing, for
// instance when a context's input capture is set.
std::atomic<uint64_t> top_serial{0};
} // namespace

uint64_t top_context_serial() {
    return top_serial.load(std::memory_order_acquire);
}
void note_top_context_change() {
    top_serial.fetch_add(1, std::memory_order_acq_rel);
}

// Searches from the newest entry down and skips contexts that do not capture the mouse. If A
// captures it and B, shown later, does not, the answer is A although B was brought to the front.
// Null means that no shown context captures it.
ContextId top_context() {
    std::lock_guard lock(ui_lock());
    if (!current_state)
        return ContextId::null();
    for (auto it = current_state->shown.rbegin(); it != current_state->shown.rend(); ++it)
        if (it->id.captures_mouse())
            return it->id;
    return ContextId::null();
}

void set_render_predicate(std::function<bool(bool)> predicate) {
    std::lock_guard lock(ui_lock());
    render_predicate = std::move(predicate);
}

// Runs the predicate with the UI lock held, so set_render_predicate on another thread waits until
// the call has finished. The argument is true when end_ui calls it, and without a predicate the
// answer is false.
bool call_render_predicate(bool ending) {
    std::lock_guard lock(ui_lock());
    return render_predicate ? render_predicate(ending) : false;
}

Rml::ElementDocument* create_empty_document() {
    std::lock_guard lock(ui_lock());
    if (!current_state || !current_state->context)
        return nullptr;
    // Created in the engine's main context, so the pump can reach the document at once;
    // create_context hides it after setting its header.
    return current_state->context->CreateDocument("body");
}

void get_window_size_in_pixels(int* width, int* height) {
    *width = *height = 0;
    std::lock_guard lock(ui_lock());
    // Without a running UI or a window both sizes stay 0, so callers must be ready for zero before
    // dividing by them.
    if (current_state && current_state->window)
        SDL_GetWindowSizeInPixels(current_state->window, width, height);
}

} // namespace recompui
