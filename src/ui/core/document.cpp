/*
 * Moves focus between elements on arrow keys and remembers which element was last focused or
 * hovered. A key event passes through handle_navigation_key to navigate, which rebuilds the
 * navigation lists, climbs from the focused element with find_target until a container offers a
 * neighbour, and descends with enter_target to the element to focus. Grids carry a column along
 * the climb, and spatial containers compare boxes on screen. The last focused element is recorded
 * later, on the document's next update event.
 */
#include "ui/core/document.h"

#include <cmath>
#include <limits>
#include <stdexcept>

#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"

namespace recompui {
namespace {

struct Box {
    float left, top, right, bottom;
};

Box box_of(Element* e) {
    Rml::Element* base = e->get_base();
    // Without an engine element all edges are NaN. Every comparison with NaN is false, so such an
    // element is never picked by the searches below.
    if (!base)
        return {NAN, NAN, NAN, NAN};
    Rml::Vector2f pos = base->GetAbsoluteOffset(Rml::BoxArea::Content);
    Rml::Vector2f size = base->GetBox().GetSize(Rml::BoxArea::Content);
    return {pos.x, pos.y, pos.x + size.x, pos.y + size.y};
}

// Reduces a grid type to the axis its children run along. find_target also compares the raw type
// where a grid must behave differently from a plain list.
NavigationType normalised(NavigationType t) {
    switch (t) {
    case NavigationType::VerticalGrid:
        return NavigationType::Vertical;
    case NavigationType::HorizontalGrid:
        return NavigationType::Horizontal;
    default:
        return t;
    }
}

bool is_grid(NavigationType t) {
    return t == NavigationType::VerticalGrid || t == NavigationType::HorizontalGrid;
}

// Returns false for keys other than the four arrows and leaves the move untouched. step is the
// change of index in a list, so left and up are -1.
bool fill_move(Rml::Input::KeyIdentifier key, NavigationMove& move) {
    switch (key) {
    case Rml::Input::KI_LEFT:
        move.step = -1, move.axis = NavigationType::Horizontal, move.direction = NavDirection::Left;
        return true;
    case Rml::Input::KI_UP:
        move.step = -1, move.axis = NavigationType::Vertical, move.direction = NavDirection::Up;
        return true;
    case Rml::Input::KI_RIGHT:
        move.step = 1, move.axis = NavigationType::Horizontal, move.direction = NavDirection::Right;
        return true;
    case Rml::Input::KI_DOWN:
        move.step = 1, move.axis = NavigationType::Vertical, move.direction = NavDirection::Down;
        return true;
    default:
        return false;
    }
}

} // namespace

Document::Document(ResourceId id, Rml::ElementDocument* document) : Element(id, document) {
    shim = false; // the document owns the elements made under it
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    is_nav_container = true;
    nav_type = uint32_t(NavigationType::Vertical);
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Update) |
                             event_bit(EventType::Navigate));
}

// Removes this object as a listener while it is still whole, because the engine document may
// outlive it.
Document::~Document() {
    // The engine document belongs to the engine context; its children were cleared by the context.
    if (base)
        for (Rml::EventId id : {Rml::EventId::Focus, Rml::EventId::Blur, Rml::EventId::Keydown})
            base->RemoveEventListener(id, this, false);
    // Element's destructor runs after this body and therefore finds the flag true, not the false
    // set by the constructor.
    shim = true;
}

void Document::process_event(const Event& event) {
    if (event.type != EventType::Update || !focus_record_pending)
        return;
    if (Element* focused = get_current_context().get_focused_element())
        // Other threads read it through get_last_focused_element, under the table lock.
        with_context_table_lock([&] { last_focused_element = focused; });
    // Cleared even when nothing has focus; the earlier record then stays in place.
    focus_record_pending = false;
}

// Several focus changes before the next update queue one update, and process_event then records
// whichever element has focus at that time.
void Document::schedule_focus_record() {
    if (focus_record_pending)
        return;
    focus_record_pending = true;
    queue_update();
}

void Document::note_hovered_element(Element* element) {
    // Passing over an element with another navigability keeps the previous one on record.
    if (element->get_navigability() == 1)
        last_hovered_element = element;
}

// Both records are raw pointers, so they must be cleared before the element goes away or they
// would dangle.
void Document::forget_element(Element* element) {
    if (last_focused_element == element)
        last_focused_element = nullptr;
    if (last_hovered_element == element)
        last_hovered_element = nullptr;
}

bool Document::handle_navigation_key(Rml::Event& event) {
    // Acting only in the bubble phase lets elements below the document see the key first, and one
    // that stops the event keeps it from navigating.
    if (event.GetId() != Rml::EventId::Keydown || event.GetPhase() != Rml::EventPhase::Bubble ||
        !event.IsPropagating())
        return false;
    auto key = Rml::Input::KeyIdentifier(event.GetParameter<int>("key_identifier", 0));
    bool handled = false;
    try {
        handled = navigate(key);
    } catch (const std::exception&) {
        // A broken navigation tree leaves the key to the engine rather than escaping dispatch.
        return false;
    }
    // A key that moved nothing goes on propagating, so the engine or other listeners can still use
    // it.
    if (handled)
        event.StopPropagation();
    return handled;
}

// Returns true when the key is used up, which includes the case where focus stays where it is.
bool Document::navigate(Rml::Input::KeyIdentifier key) {
    NavigationMove move;
    if (!fill_move(key, move))
        return false;
    move.start = get_current_context().get_focused_element();
    nav_children.clear();
    build_nav_children(this, move.start);
    if (!move.start)
        return false;
    Element* target = find_target(move, move.start, -1);
    if (!target)
        return false;
    // The climb reached the document without finding a neighbour. The key counts as handled and
    // focus does not move.
    if (target == this)
        return true;
    target = enter_target(move, target);
    if (!target)
        return false;
    target->focus();
    schedule_focus_record();
    return true;
}

// Climbs from p through its containers until one has a neighbour in the direction of the move, and
// returns the topmost element if none has. column is p's former child's index in a grid line, or
// -1 when there is none to keep.
Element* Document::find_target(const NavigationMove& move, Element* p, int column) {
    for (;;) {
        Element* q = p->get_nav_container();
        if (!q)
            return p;
        const std::vector<Element*>& list = q->nav_children;
        auto it = std::find(list.begin(), list.end(), p);
        if (it == list.end())
            throw std::runtime_error(
                "This should never ever ever happen. Element not found in its parent's nav children.");
        int c = int(it - list.begin());
        int next = c + move.step;
        bool inside = next >= 0 && next < int(list.size());
        NavigationType qt = q->get_nav_type();
        NavigationType pt = p->get_nav_type();
        // Moves between the lines of a grid and keeps the column. Going down from index 2 of a
        // HorizontalGrid line inside a VerticalGrid, the first pass stores column 2 and the second
        // picks the next line's child 2, or its last child if the line is shorter. This has to
        // precede the axis test, which would return the line itself and lose the column.
        if (column >= 0 && is_grid(qt) && is_grid(pt) && pt != qt && inside && list[next]) {
            Element* line = list[next];
            if (!line->nav_children.empty())
                return line->nav_children[std::min<size_t>(column, line->nav_children.size() - 1)];
            // A line with nothing to focus: keep searching past it as if it were one element.
            return line;
        }
        if (normalised(qt) == move.axis) {
            if (inside && list[next])
                return list[next];
            // The raw type is compared, so a grid never wraps. In a wrapping list of three, moving
            // forward from index 2 gives next = 3, which is outside, and lands on the first
            // element.
            if (qt == move.axis && q->nav_wrapping && !list.empty())
                return move.step > 0 ? list.front() : list.back();
            p = q;
            column = -1;
            continue;
        }
        // The move runs across this grid line, so the index is remembered for the container above.
        if (is_grid(qt)) {
            p = q;
            column = c;
            continue;
        }
        if (qt == NavigationType::Spatial) {
            if (Element* found = find_in_direction(move, p, list))
                return found;
        }
        p = q;
        column = -1;
    }
}

// Descends from the chosen neighbour until it reaches an element without navigation children,
// which is the one to focus.
Element* Document::enter_target(const NavigationMove& move, Element* t) {
    for (;;) {
        if (t->nav_children.empty())
            return t;
        // Along the axis of the move, entry is at the near end: moving down into a vertical list
        // starts at its first child, moving up at its last.
        if (normalised(t->get_nav_type()) == normalised(move.axis)) {
            t = move.step > 0 ? t->nav_children.front() : t->nav_children.back();
            continue;
        }
        Element* primary = nullptr;
        for (Element* child : t->nav_children)
            if (child->primary_focus) {
                primary = child;
                break;
            }
        // With no child marked as primary, the one closest to where the move began is taken, so
        // crossing between columns stays near the old position.
        if (!primary)
            primary = find_nearest(move.start, t->nav_children);
        // Happens when no child has a usable box or the start is the sole candidate; navigate then
        // reports the key as unhandled.
        if (!primary)
            return nullptr;
        t = primary;
    }
}

// Considers only elements lying wholly past p's edge in the direction of the move; touching edges
// count as past. Null means there are none, and find_target goes on climbing.
Element* find_in_direction(const NavigationMove& move, Element* p, const std::vector<Element*>& list) {
    Box P = box_of(p);
    float best_primary = std::numeric_limits<float>::max();
    float best_secondary = std::numeric_limits<float>::max();
    Element* best = nullptr;
    bool horizontal = move.direction == NavDirection::Left || move.direction == NavDirection::Right;
    for (Element* q : list) {
        if (q == p)
            continue;
        Box Q = box_of(q);
        bool beyond = false;
        switch (move.direction) {
        case NavDirection::Up:
            beyond = P.top >= Q.bottom;
            break;
        case NavDirection::Right:
            beyond = Q.left >= P.right;
            break;
        case NavDirection::Down:
            beyond = Q.top >= P.bottom;
            break;
        case NavDirection::Left:
            beyond = P.left >= Q.right;
            break;
        }
        if (!beyond)
            continue;
        float dx = std::min(std::fabs(P.right - Q.left), std::fabs(P.left - Q.right));
        float dy = std::min(std::fabs(P.bottom - Q.top), std::fabs(P.top - Q.bottom));
        float primary = horizontal ? dx : dy;
        float secondary = horizontal ? dy : dx;
        // The gap along the move decides first, and the cross-axis distance only breaks exact
        // ties. If both are equal, the earlier element in the list stays.
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best_primary = primary;
            best_secondary = secondary;
            best = q;
        }
    }
    return best;
}

Element* find_nearest(Element* start, const std::vector<Element*>& list) {
    Box S = box_of(start);
    float best_distance = std::numeric_limits<float>::max();
    Element* best = nullptr;
    for (Element* q : list) {
        if (q == start)
            continue;
        Box Q = box_of(q);
        // Takes the smallest of four edge distances, each along one axis. With a start spanning x
        // 0 to 100 and y 0 to 20, and q spanning x 110 to 210 and y 300 to 320, they are 10, 210,
        // 280 and 320, so d is 10.
        float d = std::min(std::min(std::fabs(S.right - Q.left), std::fabs(S.left - Q.right)),
                           std::min(std::fabs(S.bottom - Q.top), std::fabs(S.top - Q.bottom)));
        if (d < best_distance) {
            best_distance = d;
            best = q;
        }
    }
    return best;
}

} // namespace recompui
