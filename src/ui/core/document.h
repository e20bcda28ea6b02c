// The root element of every UI context: wraps the context's engine document, moves the keyboard and
// controller focus between elements on arrow keys, and remembers the last focused and last hovered
// navigation targets for the shown-context and input-mode code.
//
// Navigation works on containers (Element::set_as_navigation_container): lists along one axis,
// grids of lines that keep the column, and spatial containers that pick by on-screen boxes. The lists
// are rebuilt from the element tree at every arrow key, so each key sees the current tree.
#pragma once

#include "ui/core/element.h"
#include "ui/engine/input.h"

namespace recompui {

struct NavigationMove {
    Element* start = nullptr;
    int32_t step = 0;
    NavigationType axis = NavigationType::Vertical;
    NavDirection direction = NavDirection::Up;
};

class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);
    ~Document() override;

    std::string_view get_type_name() const override { return "Document"; }
    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& event) override;

    void schedule_focus_record();
    void note_hovered_element(Element* element);
    void forget_element(Element* element);
    Element* get_last_hovered_element() const { return last_hovered_element; }
    // Read under the context table lock by ContextId::get_last_focused_element.
    Element* last_focused() const { return last_focused_element; }
    void set_root_id(ResourceId id) { resource_id = id; }

    // Moves focus for one arrow key; false when there is no focused element or no target.
    bool navigate(Rml::Input::KeyIdentifier key);

private:
    Element* find_target(const NavigationMove& move, Element* p, int column);
    Element* enter_target(const NavigationMove& move, Element* t);

    Element* last_focused_element = nullptr;
    Element* last_hovered_element = nullptr;
    bool focus_record_pending = false;
};

// Picks, among the list, the element wholly beyond p in the move's direction that is closest.
Element* find_in_direction(const NavigationMove& move, Element* p, const std::vector<Element*>& list);
// The element of the list nearest to start, start excluded.
Element* find_nearest(Element* start, const std::vector<Element*>& list);

} // namespace recompui
