// Layout: block and inline flow, flexbox, absolute positioning and scroll containers.
//
// Terms: every element gets a Box (content size and edges) and an offset of its border box from
// its parent's border box. Layout runs top-down from the document; intrinsic widths (min-content,
// max-content) are measured on demand for shrink-to-fit boxes and flex bases. Absolutely
// positioned elements are laid out when their containing block (nearest positioned ancestor, or
// the viewport) has its final size. The position pass then turns offsets into screen positions,
// applying scroll offsets, which is why scrolling never needs a relayout.
#pragma once

#include "ui/engine/types.h"

namespace Rml {
class Element;
namespace Layout {
// Lays out a document's tree within a viewport.
void LayoutDocument(Element* document, Vector2f viewport);
// Recomputes screen positions from offsets and scroll offsets.
void UpdatePositions(Element* root);
// Scrollbar elements of a scroll container (created when it first becomes one).
void EnsureScrollbars(Element* element);
} // namespace Layout
} // namespace Rml
