// Tab order through a document's element tree, as keyboard focus moves with Tab and Shift+Tab.
//
// An element takes the focus when its own visibility is visible, its focus property is not none and its
// tab-index is auto. A hidden element or one whose focus property is none hides its whole subtree from
// the search; only the document tree's own children are visited (scrollbars and the like are not).
#pragma once

namespace Rml {
class Element;
}

namespace recompui {

// The next (forward) or previous element in tab order after `current` within its document, wrapping
// around at the end; null when nothing in the document can take the focus. Under the document lock.
Rml::Element* find_next_tab_element(Rml::Element* current, bool forward);

} // namespace recompui
