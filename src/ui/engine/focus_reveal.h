// Scrolls the containers around a focused element so that its item shows with a margin to spare.
#pragma once

#include "ui/engine/element.h"

namespace Rml {

// The context calls it at its next update after the focus moved; `margin` is in pixels.
void RevealFocusedElement(Element& focused, float margin);

} // namespace Rml
