/*
 * Walks the element tree depth first, taking children forwards or backwards, to find where the
 * focus goes next. find_next_tab_element looks below the current element when going forward, then
 * at the siblings beyond each ancestor on the way up, and finally wraps around to the document.
 * The two search functions call each other: one judges an element, the other runs through its
 * children. No state is kept between calls.
 */
#include "menus/tab_order.h"

#include "ui/engine/element.h"
#include "ui/engine/element_document.h"

namespace recompui {
namespace {

bool shows_and_may_focus(const Rml::Element* e) {
    const Rml::ComputedValues& v = e->computed();
    return v.visibility == Rml::Style::Visibility::Visible && v.focus != Rml::Style::Focus::None;
}

bool can_take_focus(const Rml::Element* e) {
    return shows_and_may_focus(e) && e->computed().tab_index == Rml::Style::TabIndex::Auto;
}

Rml::Element* search_children(Rml::Element* parent, bool forward);

// The first element of the subtree in tab order: the element itself when it can take the focus,
// else the first hit among its children.
Rml::Element* search_subtree(Rml::Element* e, bool forward) {
    if (e->IsTextNode() || !shows_and_may_focus(e))
        return nullptr;
    if (e->computed().tab_index == Rml::Style::TabIndex::Auto)
        return e;
    return search_children(e, forward);
}

// Backwards, the children are taken from the last: with n = 3 the indexes are 2, 1, 0.
Rml::Element* search_children(Rml::Element* parent, bool forward) {
    const int n = parent->GetNumChildren();
    for (int k = 0; k < n; ++k) {
        if (Rml::Element* hit = search_subtree(parent->GetChild(forward ? k : n - 1 - k), forward))
            return hit;
    }
    return nullptr;
}

} // namespace

Rml::Element* find_next_tab_element(Rml::Element* current, bool forward) {
    if (current == nullptr)
        return nullptr;
    Rml::ElementDocument* document = current->GetOwnerDocument();
    if (document == nullptr)
        return nullptr;
    if (forward) {
        if (Rml::Element* hit = search_children(current, true))
            return hit;
    }
    // Up the path to the document: the siblings after the path's child at each level.
    for (Rml::Element* child = current; child != document && child->GetParentNode() != nullptr;
         child = child->GetParentNode()) {
        Rml::Element* parent = child->GetParentNode();
        const int n = parent->GetNumChildren();
        bool passed = false;
        for (int k = 0; k < n; ++k) {
            Rml::Element* sibling = parent->GetChild(forward ? k : n - 1 - k);
            // Only siblings beyond the path's child count; without the flag the walk would turn
            // back into the branch it came from.
            if (!passed) {
                passed = sibling == child;
                continue;
            }
            if (Rml::Element* hit = search_subtree(sibling, forward))
                return hit;
        }
    }
    if (current != document && can_take_focus(document))
        return document;
    // This can come back to `current` itself when nothing else takes the focus.
    return search_children(document, forward);
}

} // namespace recompui
