// Conversion of engine events into UI events. The handler runs inside the element's own context:
// whatever context the thread had open is closed first and reopened afterwards, so handlers may build
// and destroy elements of their context. No exception leaves event dispatch: a handler that throws
// is reported and the event counts as handled by nobody.
#include <cstdio>
#include <exception>

#include "ui/core/document.h"
#include "ui/core/element.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"

namespace recompui {
namespace {

// A parameter the event does not carry reads as 0.
std::pair<float, float> pointer(const Rml::Event& event) {
    return {event.GetParameter<float>("mouse_x", 0.0f), event.GetParameter<float>("mouse_y", 0.0f)};
}

} // namespace

// Switches the thread to the context that owns the event's target, converts the event there, then
// restores what was open before. Catching the exception here also makes sure the closing and
// reopening below still happen.
void Element::ProcessEvent(Rml::Event& event) {
    ContextId previous = try_close_current_context();
    ContextId own = ContextId::null();
    if (Rml::Element* target = event.GetTargetElement())
        own = get_context_from_document(target->GetOwnerDocument());
    // opened is true only if this call did the opening, so a context that was already open is not
    // closed below.
    bool opened = own != ContextId::null() && own.open_if_not_open();
    try {
        convert_event(event);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Menu event handler failed: %s\n", e.what());
    }
    // The own context is closed before the previous one is reopened, mirroring the order in which
    // they were switched.
    if (opened)
        own.close();
    if (previous != ContextId::null())
        previous.open();
}

// Works in two stages. The first switch handles events in whatever phase they arrive, so presses,
// clicks, drags and keys that bubble up from descendants count too. The second handles events only
// at their target.
void Element::convert_event(Rml::Event& event) {
    using Id = Rml::EventId;
    switch (event.GetId()) {
    case Id::Mousedown:
    case Id::Mouseup: {
        int button = event.GetParameter<int>("button", -1);
        // A missing button reads as -1 and is dropped along with any number above 2, so the cast
        // to unsigned below only sees 0 to 2.
        if (button < 0 || button >= 3)
            break;
        auto [x, y] = pointer(event);
        handle_event(Event::mouse_button(x, y, uint32_t(button), event.GetId() == Id::Mousedown));
        break;
    }
    case Id::Click: {
        auto [x, y] = pointer(event);
        handle_event(Event::click(x, y));
        break;
    }
    case Id::Drag: {
        auto [x, y] = pointer(event);
        handle_event(Event::drag(x, y, DragPhase::Move));
        break;
    }
    case Id::Keydown: {
        uint8_t key = uint8_t(event.GetParameter<int>("key_identifier", 0) & 0xFF);
        if (events_enabled & event_bit(EventType::Navigate)) {
            // A key consumed here ends the conversion, so it produces neither a navigate event nor
            // a menu action.
            if (handle_navigation_key(event))
                return;
            switch (key) {
            case Rml::Input::KI_LEFT:
                handle_event(Event::navigate(NavDirection::Left));
                break;
            case Rml::Input::KI_UP:
                handle_event(Event::navigate(NavDirection::Up));
                break;
            case Rml::Input::KI_RIGHT:
                handle_event(Event::navigate(NavDirection::Right));
                break;
            case Rml::Input::KI_DOWN:
                handle_event(Event::navigate(NavDirection::Down));
                break;
            default:
                break;
            }
        }
        // Checked separately from navigation, so with both bits set one unconsumed arrow key can
        // give a navigate event and then a mapped menu action.
        if (events_enabled & event_bit(EventType::MenuAction)) {
            MenuAction action = lookup_key_mapping(key);
            if (action != MenuAction::None)
                handle_event(Event::menu_action(action));
        }
        break;
    }
    default:
        break;
    }

    // Without this check, an ancestor listening for hover or focus would be told it gained or lost
    // them whenever one of its descendants did.
    if (event.GetPhase() != Rml::EventPhase::Target)
        return;
    switch (event.GetId()) {
    case Id::Mouseover:
        handle_event(Event::hover(true));
        // The root is told after the handler has run, and only when the element's document belongs
        // to a known context.
        if (ContextId c = get_context_from_document(base ? base->GetOwnerDocument() : nullptr);
            c != ContextId::null())
            c.get_root_element()->note_hovered_element(this);
        break;
    case Id::Mouseout:
        handle_event(Event::hover(false));
        break;
    case Id::Focus:
        handle_event(Event::focus(true));
        if (ContextId c = get_context_from_document(base ? base->GetOwnerDocument() : nullptr);
            c != ContextId::null()) {
            Document* root = c.get_root_element();
            // Focus landing on the root itself is not recorded; only other elements schedule a
            // record.
            if (root != this)
                root->schedule_focus_record();
        }
        break;
    case Id::Blur:
        handle_event(Event::focus(false));
        break;
    case Id::Dragstart: {
        auto [x, y] = pointer(event);
        handle_event(Event::drag(x, y, DragPhase::Start));
        break;
    }
    case Id::Dragend: {
        auto [x, y] = pointer(event);
        handle_event(Event::drag(x, y, DragPhase::End));
        break;
    }
    case Id::Change:
        // The new text is read from the value attribute, so an element without one sends no text
        // event.
        if ((events_enabled & event_bit(EventType::Text)) && base && base->HasAttribute("value"))
            handle_event(Event::text(base->GetAttribute("value")));
        break;
    default:
        break;
    }
}

} // namespace recompui
