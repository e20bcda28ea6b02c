// One pass: background hint, launcher on an empty screen, then every queued event in order under the
// UI lock, the shown contexts' updates and a layout run after each key press the menus take that moves
// or acts; then one auto-repeat at most, the input mode and focus, and the drawing of the shown contexts. The
// held key and its deadline live outside the state: a held key survives hiding and showing contexts and stops
// only on release.
#include "ui/core/event_pump.h"

#include <atomic>
#include <chrono>
#include <cmath>

#include <concurrentqueue/concurrentqueue.h>

#include "ui/core/document.h"
#include "ui/core/focus_report.h"
#include "ui/core/services.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/engine/debug_dump.h"
#include "ui/engine/markup.h"
#include "ui/engine/rml.h"
#include "ui/engine/sdl_adapter.h"

namespace recompui {
namespace {

constexpr int64_t kRepeatDelay = 5'000'000;  // 0.5 s in 100 ns ticks
constexpr int64_t kRepeatInterval = 500'000; // 50 ms
constexpr int kMouseModeDistance = 100;
constexpr int kScancodeEscape = 41;
constexpr int kScancodeF8 = 65;

moodycamel::ConcurrentQueue<SDL_Event>& event_queue() {
    static moodycamel::ConcurrentQueue<SDL_Event> queue(1024);
    return queue;
}

std::function<int64_t()> clock_source;
bool hint_applied = false;
bool hint_value = false;
int32_t held_key = 0;
int64_t repeat_deadline = 0;
int last_width = 0;
int last_height = 0;
std::atomic<bool> mouse_flag{true};

int64_t now_ticks() {
    if (clock_source)
        return clock_source();
    auto d = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, 10'000'000>>>(d).count();
}

void inject_key(UIState& state, int32_t sdl_key) {
    Rml::Input::KeyIdentifier key = Rml::SDL::ConvertKey(sdl_key);
    if (key == Rml::Input::KI_UNKNOWN && sdl_key >= SDLK_F15 && sdl_key <= SDLK_F24)
        key = Rml::Input::KeyIdentifier(Rml::Input::KI_F15 + (sdl_key - SDLK_F15));
    state.context->ProcessKeyDown(key, 0);
}

// The key a controller button stands for: the first menu row bound to it in player 0's controller
// profile, else an arrow for a D-pad button, else 0.
int32_t key_for_button(int button, bool* from_row = nullptr) {
    int profile = services::player_profile(0, 0);
    for (const MenuKeyMapping* row = menu_key_map_begin(); row != menu_key_map_end(); ++row) {
        for (int slot = 0; slot < 2; ++slot) {
            InputBinding b = services::input_binding(profile, row->action, slot);
            if (b.type != 0 && b.id == button) {
                if (from_row)
                    *from_row = true;
                return row->sdl_key;
            }
        }
    }
    if (from_row)
        *from_row = false;
    if (button >= SDL_CONTROLLER_BUTTON_DPAD_UP && button <= SDL_CONTROLLER_BUTTON_DPAD_RIGHT) {
        static constexpr int32_t arrows[] = {SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT};
        return arrows[button - SDL_CONTROLLER_BUTTON_DPAD_UP];
    }
    return 0;
}

bool button_opens_menu(const SDL_ControllerButtonEvent& e) {
    int profile = services::is_single_player() ? services::sp_controller_profile()
                                               : services::controller_profile(e.which);
    for (int slot = 0; slot < 2; ++slot) {
        InputBinding b = services::input_binding(profile, MenuAction::Toggle, slot);
        if (b.type != 0 && b.id == e.button)
            return true;
    }
    return false;
}

// A key that moves the focus or acts on what has it (arrows, Tab, Space, which skips the launcher's
// intro, the menu actions' keys). What it chooses, a tab's page, a question or the launcher's rows, is
// built by the pass's updates, which the next such key must find. Keys that edit a text field change
// nothing the next one depends on and are not held back.
bool moves_or_acts(const SDL_Keysym& key) {
    switch (key.sym) {
    case SDLK_UP:
    case SDLK_DOWN:
    case SDLK_LEFT:
    case SDLK_RIGHT:
    case SDLK_TAB:
    case SDLK_SPACE:
    case SDLK_KP_ENTER:
        return true;
    default:
        return lookup_key_mapping(uint8_t(Rml::SDL::ConvertKey(key.sym))) != MenuAction::None;
    }
}

void to_engine(UIState& state, const SDL_Event& event) {
    Rml::SDL::InputEventHandler(state.context, event);
}

// The shown contexts' queued updates, on a copy of the list (an update may show or hide contexts), kept
// between calls so a steady frame allocates nothing for it.
void process_shown_updates(UIState& state) {
    static std::vector<ShownContext> shown;
    shown.assign(state.shown.begin(), state.shown.end());
    for (ShownContext& s : shown) {
        s.id.open();
        s.id.process_updates();
        s.id.close();
    }
}

// The debugger overlay: a document of the main context (no UI context of its own) in front of the
// menus, listing the shown documents' element trees with their boxes and states. Rebuilt each frame
// while visible, so it follows the menus it describes.
void update_debug_overlay(UIState& state) {
    if (!state.debugger_visible) {
        if (state.debug_overlay && state.debug_overlay->IsVisible())
            state.debug_overlay->Hide();
        return;
    }
    if (!state.debug_overlay) {
        state.debug_overlay = state.context->CreateDocument("body");
        state.debug_overlay->SetId("debug-overlay");
        state.debug_overlay->SetInnerRML(
            "<div style='position: absolute; left: 8px; top: 8px; max-width: 60%; "
            "max-height: 90%; overflow: hidden; padding: 8px; font-size: 12px; "
            "color: #e8e8e8; background-color: #101018e0;'></div>");
    }
    std::string text;
    for (const ShownContext& shown : state.shown) {
        const std::string dump = Rml::Debug::DumpTree(shown.document);
        size_t start = 0;
        while (start < dump.size()) {
            size_t end = dump.find('\n', start);
            if (end == std::string::npos)
                end = dump.size();
            text += Rml::Markup::Escape(std::string_view(dump).substr(start, end - start));
            text += "<br/>";
            start = end + 1;
        }
    }
    state.debug_overlay->GetChild(0)->SetInnerRML(text);
    if (!state.debug_overlay->IsVisible())
        state.debug_overlay->Show(Rml::ModalFlag::None, Rml::FocusFlag::None);
    state.debug_overlay->PullToFront();
}

} // namespace

std::string debug_overlay_text() {
    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (!state || !state->debug_overlay || !state->debug_overlay->IsVisible())
        return {};
    return state->debug_overlay->GetChild(0)->GetInnerRML();
}

void queue_event(const SDL_Event& event) {
    event_queue().enqueue(event);
}

void discard_queued_events() {
    SDL_Event e;
    while (event_queue().try_dequeue(e)) {
    }
    held_key = 0;
    last_width = last_height = 0;
    mouse_flag = true;
    hint_applied = false;
}

void set_ui_clock(std::function<int64_t()> ticks) {
    clock_source = std::move(ticks);
}
bool is_mouse_input_active() {
    return mouse_flag.load();
}

bool is_last_input_controller() {
    // No UI lock: callers may hold the document lock (see UIState). The state itself only comes and
    // goes with start_ui/end_ui, never while menus are updated.
    UIState* state = ui_state();
    return state != nullptr && state->last_input_controller.load(std::memory_order_relaxed);
}

bool is_debugger_visible() {
    std::lock_guard lock(ui_lock());
    return ui_state() && ui_state()->debugger_visible;
}

void pump_ui_frame(int width, int height) {
    const uint64_t presses = presses_before_pass();
    bool background = services::background_input_mode();
    if (!hint_applied || background != hint_value) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, background ? "1" : "0");
        hint_applied = true;
        hint_value = background;
    }
    {
        std::lock_guard lock(ui_lock());
        if (!ui_state())
            return;
        if (ui_state()->shown.empty() && !services::is_game_started()) {
            ContextId launcher = services::launcher_context();
            if (launcher != ContextId::null())
                show_context(launcher);
        }
    }

    std::lock_guard lock(ui_lock());
    UIState* state = ui_state();
    if (!state)
        return;
    // Dispatch, update and render all work on documents: hold their lock so no game thread changes
    // one underneath (game threads take it when they open a context).
    std::lock_guard documents(Rml::GetDocumentLock());
    const uint64_t serial = top_context_serial();
    ContextId config_modal = services::config_modal_context();
    bool modal_shown = config_modal != ContextId::null() && is_context_shown(config_modal);
    bool blocked = services::is_game_input_blocked();
    bool keyboard = false, controller = false, other = false, mouse = false;

    // After a key press the menus take that moves or acts (a controller's always does), what it chose (a
    // tab's page, a question, the launcher's rows after the intro) is built and laid out before the next
    // event is read, so the next key finds it. Every queued event is read in this pass: keys pressed
    // faster than the frames come, on a loaded machine or by a quick player, all act at once, none
    // waits for a frame of its own and none reaches the page as it was before.
    bool key_taken = false;
    SDL_Event event;
    // Events that keep coming while the pass reads still leave room for the frame.
    constexpr int kMostEventsInAPass = 1024;
    for (int read = 0; read < kMostEventsInAPass && event_queue().try_dequeue(event); ++read) {
        if (key_taken) {
            process_shown_updates(*state);
            state->context->Update();
            modal_shown = config_modal != ContextId::null() && is_context_shown(config_modal);
            blocked = services::is_game_input_blocked();
            key_taken = false;
        }
        bool capture_input = is_context_capturing_input();
        bool capture_mouse = is_context_capturing_mouse();

        if (event.type == SDL_CONTROLLERBUTTONUP) {
            bool from_row = false;
            int32_t key = key_for_button(event.cbutton.button, &from_row);
            if (key != 0 && key == held_key)
                held_key = 0;
        }

        if (!blocked) {
            bool route_input = capture_input;
            switch (event.type) {
            case SDL_KEYDOWN: {
                int scancode = event.key.keysym.scancode;
                if (scancode == kScancodeF8) {
                    keyboard = true;
                    if (services::debug_mode())
                        state->debugger_visible = !state->debugger_visible;
                    other = true;
                } else if (scancode != kScancodeEscape) {
                    keyboard = other = true;
                }
                if (route_input) {
                    to_engine(*state, event);
                    key_taken = moves_or_acts(event.key.keysym);
                }
                break;
            }
            case SDL_MOUSEMOTION: {
                int dx = event.motion.x - state->last_mouse_x;
                int dy = event.motion.y - state->last_mouse_y;
                bool near = std::sqrt(double(dx) * dx + double(dy) * dy) < kMouseModeDistance;
                if (!state->mouse_mode && near) {
                    if (capture_input)
                        to_engine(*state, event);
                    break;
                }
                state->last_mouse_x = event.motion.x;
                state->last_mouse_y = event.motion.y;
                if (state->last_input_controller) {
                    if (capture_input)
                        to_engine(*state, event);
                    break;
                }
                mouse = true;
                if (capture_mouse)
                    to_engine(*state, event);
                break;
            }
            case SDL_MOUSEBUTTONDOWN:
                mouse = true;
                if (capture_mouse)
                    to_engine(*state, event);
                break;
            case SDL_MOUSEBUTTONUP:
            case SDL_MOUSEWHEEL:
                if (capture_mouse)
                    to_engine(*state, event);
                break;
            case SDL_CONTROLLERAXISMOTION: {
                int axis = event.caxis.axis;
                if (axis == SDL_CONTROLLER_AXIS_LEFTX || axis == SDL_CONTROLLER_AXIS_LEFTY) {
                    float value = event.caxis.value / 32768.0f;
                    bool x_axis = axis == SDL_CONTROLLER_AXIS_LEFTX;
                    bool& latch = x_axis ? state->latch_x : state->latch_y;
                    int32_t key =
                        x_axis ? (value < 0 ? SDLK_LEFT : SDLK_RIGHT) : (value < 0 ? SDLK_UP : SDLK_DOWN);
                    if (std::fabs(value) > 0.5f) {
                        if (!latch) {
                            latch = true;
                            if (capture_input) {
                                inject_key(*state, key);
                                held_key = key;
                                repeat_deadline = now_ticks() + kRepeatDelay;
                                key_taken = true;
                            }
                        }
                        controller = other = true;
                    } else if (std::fabs(value) < 0.15f && latch) {
                        latch = false;
                        if (held_key == key)
                            held_key = 0;
                    }
                }
                if (capture_input)
                    to_engine(*state, event);
                break;
            }
            case SDL_CONTROLLERBUTTONDOWN: {
                int32_t key = key_for_button(event.cbutton.button);
                if (key != 0 && capture_input) {
                    inject_key(*state, key);
                    held_key = key;
                    repeat_deadline = now_ticks() + kRepeatDelay;
                    key_taken = true;
                }
                controller = other = true;
                if (capture_input)
                    to_engine(*state, event);
                break;
            }
            case SDL_USEREVENT:
                if (event.user.code == 0)
                    state->latch_x = true;
                else if (event.user.code == 1)
                    state->latch_y = true;
                if (capture_input)
                    to_engine(*state, event);
                break;
            default:
                if (capture_input)
                    to_engine(*state, event);
                break;
            }
        }

        if (!modal_shown && services::is_game_started()) {
            bool open = (event.type == SDL_KEYDOWN && event.key.keysym.scancode == kScancodeEscape) ||
                        (event.type == SDL_CONTROLLERBUTTONDOWN && button_opens_menu(event.cbutton));
            if (open && menu_services().open_config_modal)
                menu_services().open_config_modal();
        }
    }

    if (held_key != 0 && now_ticks() >= repeat_deadline) {
        inject_key(*state, held_key);
        repeat_deadline += kRepeatInterval;
    }
    if (keyboard || controller || mouse)
        state->last_input_controller = controller;
    update_input_mode(*state, mouse, other);
    update_focus_for_input_mode(*state, mouse, other);

    update_debug_overlay(*state);
    bool predicate = call_render_predicate(false);
    if (state->shown.empty() && !predicate) {
        report_settled(nullptr, presses, true);
        return;
    }
    ContextId launcher = services::launcher_context();
    if (launcher != ContextId::null() && is_context_shown(launcher) && menu_services().update_launcher_menu)
        menu_services().update_launcher_menu();
    if (menu_services().show_posted_notice)
        menu_services().show_posted_notice();
    process_shown_updates(*state);
    state->context->SetDensityIndependentPixelRatio(float(height) / 1080.0f);
    // A restarted UI has a new main context, which needs the size even when it did not change.
    if (width != last_width || height != last_height || !state->frame_size_pushed) {
        state->context->SetDimensions({width, height});
        last_width = width;
        last_height = height;
        state->frame_size_pushed = true;
    }
    state->context->Update();
    report_focus_if_moved(*state->context);
    report_settled(state->context, presses, top_context_serial() == serial);
    // A menu standing still: the renderer shows its picture of the last frame again.
    if (state->renderer && state->context->IsRenderUnchanged() &&
        state->renderer->repeat_frame(width, height))
        return;
    if (state->renderer)
        state->renderer->begin_frame(width, height);
    state->context->Render();
    if (state->renderer)
        state->renderer->end_frame();
}

void update_input_mode(UIState& state, bool mouse, bool other) {
    state.mode_changed = false;
    if (other) {
        if (state.mouse_mode) {
            state.mouse_mode = false;
            state.mode_changed = true;
        }
        state.mode_known = true;
    } else if (mouse) {
        if (!state.mouse_mode) {
            state.mouse_mode = true;
            state.mode_changed = true;
        }
        state.mode_known = true;
    }
    if (state.mode_known)
        mouse_flag.exchange(state.mouse_mode);
    // The search for the window walks the whole document: only when the top context or the mode changed.
    const uint64_t serial = top_context_serial();
    if (serial == state.marked_serial && state.mouse_mode == state.marked_mouse_mode)
        return;
    ContextId top = top_context();
    state.marked_serial = serial;
    if (top == state.marked_context && state.mouse_mode == state.marked_mouse_mode)
        return;
    state.marked_context = top;
    state.marked_mouse_mode = state.mouse_mode;
    if (top == ContextId::null())
        return;
    Rml::ElementDocument* document = top.get_document();
    Rml::Element* window = document ? document->GetElementById("window") : nullptr;
    if (!window)
        return;
    if (state.mouse_mode) {
        if (!window->HasAttribute("mouse-active"))
            window->SetAttribute("mouse-active", "true");
    } else if (window->HasAttribute("mouse-active")) {
        window->RemoveAttribute("mouse-active");
    }
}

void update_focus_for_input_mode(UIState& state, bool, bool other) {
    // Only input other than the mouse, or the switch to the mouse, moves the focus.
    if (!other && (state.last_input_controller || !state.mouse_mode || !state.mode_changed))
        return;
    ContextId top = top_context();
    if (top == ContextId::null())
        return;
    Rml::ElementDocument* document = top.get_document();
    if (!document)
        return;
    if (other) {
        bool opened = top.open_if_not_open();
        Element* focused = top.get_focused_element();
        if (!focused || focused->get_navigability() != 1) {
            Element* hovered = top.get_root_element()->get_last_hovered_element();
            if (hovered && hovered->get_navigability() == 1)
                hovered->focus();
            else if (Rml::Element* autofocus = find_autofocus_element(document))
                autofocus->Focus(false);
        }
        if (opened)
            top.close();
    } else if (state.last_input_controller) {
        return;
    } else if (state.mouse_mode && state.mode_changed) {
        Rml::Context* context = document->GetContext();
        if (Rml::Element* focused = context ? context->GetFocusElement() : nullptr)
            focused->Blur();
    }
}

void enter_mouse_input_mode() {
    ScopedContextRelease release;
    std::lock_guard lock(ui_lock());
    std::lock_guard documents(Rml::GetDocumentLock()); // marks the top window, may move the focus
    if (UIState* state = ui_state()) {
        update_input_mode(*state, true, false);
        update_focus_for_input_mode(*state, true, false);
    }
}

Rml::Element* find_autofocus_element(Rml::Element* start) {
    Rml::ElementDocument* document = start ? start->GetOwnerDocument() : nullptr;
    if (!document)
        document = dynamic_cast<Rml::ElementDocument*>(start);
    if (!document)
        return nullptr;
    Rml::Element* current = start;
    Rml::Element* first = nullptr;
    const auto& next_tab_element = menu_services().next_tab_element;
    for (;;) {
        if (current->HasAttribute("autofocus"))
            return current;
        Rml::Element* next =
            next_tab_element ? next_tab_element(current, true) : document->FindNextTabElement(current, true);
        if (!next)
            return nullptr;
        if (!first)
            first = next;
        else if (next == first)
            return first;
        current = next;
    }
}

} // namespace recompui
