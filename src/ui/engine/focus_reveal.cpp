// Keeping the focus in sight. Once the focus has moved, every scrolling container around the focused
// element scrolls, at once and to the nearest edge, so that the focused element's item shows whole with
// a margin to spare. The item is the largest ancestor inside the container that still fits its view
// with the margin (an option row around the radio, slider or button that took the focus), else the
// focused element itself. A container already moving smoothly, because the element scrolled itself on
// its focus event, keeps that movement; a container that only clips its overflow never moves.
#include "ui/engine/focus_reveal.h"

#include <algorithm>

#include "ui/engine/context.h"

namespace Rml {
namespace {

// How far a view of `view_length` at `view_start` must move so that [start, start + length) shows in it
// with `margin` on both sides; an item too long for the view shows from its start.
float nearest_delta(float start, float length, float view_start, float view_length, float margin) {
    const float before = start - margin - view_start;
    const float after = start + length + margin - (view_start + view_length);
    if (before < 0)
        return before;
    if (after > 0)
        return std::min(after, before);
    return 0;
}

Element* item_in(Element& focused, Element& container, Vector2f view, float margin) {
    Element* item = &focused;
    for (Element* e = focused.GetParentNode(); e && e != &container; e = e->GetParentNode()) {
        const Vector2f size = e->GetBox().GetSize(BoxArea::Border);
        if (size.y + 2 * margin <= view.y && size.x <= view.x + 0.5f)
            item = e;
    }
    return item;
}

} // namespace

void RevealFocusedElement(Element& focused, float margin) {
    Context* context = focused.GetContext();
    for (Element* s = focused.GetParentNode(); s; s = s->GetParentNode()) {
        // Only a container the player can scroll moves: one that clips its overflow stays where it is.
        const ComputedValues& values = s->GetComputedValues();
        const auto scrolls = [](Style::Overflow o) {
            return o == Style::Overflow::Auto || o == Style::Overflow::Scroll;
        };
        if (!scrolls(values.overflow_x) && !scrolls(values.overflow_y))
            continue;
        if (context && context->IsScrollingSmoothly(s))
            continue;
        const Vector2f view{s->GetClientWidth(), s->GetClientHeight()};
        if (view.x <= 0 || view.y <= 0)
            continue;
        Element* item = item_in(focused, *s, view, margin);
        // Positions are laid out afresh for every container: the inner ones' scrolling moved the item.
        const Vector2f at = item->GetAbsoluteOffset(BoxArea::Border);
        const Vector2f size = item->GetBox().GetSize(BoxArea::Border);
        const Vector2f origin = s->GetAbsoluteOffset(BoxArea::Padding);
        const float dy = nearest_delta(at.y, size.y, origin.y, view.y, margin);
        const float dx = nearest_delta(at.x, size.x, origin.x, view.x, margin);
        if (dy != 0)
            s->SetScrollTop(s->GetScrollTop() + dy);
        if (dx != 0)
            s->SetScrollLeft(s->GetScrollLeft() + dx);
    }
}

} // namespace Rml
