// Shared pieces of the layout passes (not part of the public interface).
#pragma once

#include <limits>

#include "ui/engine/element.h"

namespace Rml::Layout {

constexpr float kInf = std::numeric_limits<float>::infinity();

struct Constraint {
    float cb_width = 0;       // containing block width (percent base, auto width)
    float cb_height = -1;     // containing block height; -1 when indefinite
    float avail_width = 0;    // space for the margin box when shrinking to fit
    float forced_width = -1;  // content-box width imposed by a flex container, -1 for none
    float forced_height = -1; // content-box height imposed by a flex container
    bool shrink_to_fit = false;
    bool in_block_flow = false; // an in-flow block of a block container: margins may collapse
};

inline bool IsDisplayed(Element* e) {
    return e->computed().display != Style::Display::None;
}
inline bool IsOutOfFlow(Element* e) {
    auto p = e->computed().position;
    return p == Style::Position::Absolute || p == Style::Position::Fixed;
}
inline bool IsScrollbarPart(Element* e) {
    return !e->IsDomElement() && e->GetTagName().rfind("scrollbar", 0) == 0;
}
inline bool IsInlineLevel(Element* e) {
    if (e->IsTextNode())
        return true;
    auto d = e->computed().display;
    return d == Style::Display::Inline || d == Style::Display::InlineBlock || d == Style::Display::InlineFlex;
}
inline bool IsAtomicInline(Element* e) {
    auto d = e->computed().display;
    return !e->IsTextNode() && (d == Style::Display::InlineBlock || d == Style::Display::InlineFlex);
}
inline bool IsFlexContainer(Element* e) {
    auto d = e->computed().display;
    return d == Style::Display::Flex || d == Style::Display::InlineFlex;
}

// Padding, border and (non-auto) margins from the computed values; percentages against cb_width.
void ComputeEdges(Element* e, float cb_width);
// Lays out e's box and its subtree; sets the box, not the offset.
void LayoutBox(Element* e, const Constraint& c);
// Lays out a flex container's items inside a content box; returns the content height.
float LayoutFlex(Element* e, float content_width, float content_height, float min_height, float max_height);
// Width contribution (margin box) of an element: max-content, or min-content when min is set.
float IntrinsicContribution(Element* e, bool min);
// Intrinsic width of e's content box.
float IntrinsicContentWidth(Element* e, bool min);
// Loose text inside a flex container, laid out as an anonymous item: its min-/max-content widths,
// and its lines at a width with the item's top-left at origin (container border-box coordinates).
void TextIntrinsicWidths(Element* text, float& min_width, float& max_width);
float LayoutLooseText(Element* container, Element* text, float width, Vector2f origin, float& baseline);
// Records an absolutely positioned element with its static position relative to its parent.
void RegisterAbsolute(Element* e, Vector2f static_position);

} // namespace Rml::Layout
