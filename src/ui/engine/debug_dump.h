// A text dump of an element tree with boxes and states, in place of an interactive debugger.
#pragma once

#include "ui/engine/types.h"

namespace Rml {
class Element;
namespace Debug {
// One line per element: indentation, tag#id.classes, :pseudo-classes, border box, and the first
// characters of text nodes.
String DumpTree(Element* root);
} // namespace Debug
} // namespace Rml
