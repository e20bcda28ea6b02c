// Element tree dump.
#include "ui/engine/debug_dump.h"

#include <cstdio>

#include "ui/engine/element.h"

namespace Rml::Debug {

namespace {
// Walks the tree depth first and appends one line per node to a shared string, indented two spaces
// per level, with tag, id, classes, pseudo-classes, position and border-box size for elements.
void Dump(Element* e, int depth, String& out) {
    out.append(size_t(depth) * 2, ' ');
    if (e->IsTextNode()) {
        // Text is cut to 32 bytes and its newlines become spaces, so a node stays on one line.
        String t = static_cast<ElementText*>(e)->GetText().substr(0, 32);
        for (char& c : t)
            if (c == '\n')
                c = ' ';
        out += "\"" + t + "\"\n";
        return;
    }
    out += e->GetTagName();
    if (!e->GetId().empty())
        out += "#" + e->GetId();
    String classes = e->GetClassNames();
    if (!classes.empty()) {
        out += '.';
        // Classes "a b" come out as ".a.b", like a selector.
        for (char c : classes)
            out += c == ' ' ? '.' : c;
    }
    for (const auto& p : e->GetActivePseudoClasses())
        out += ":" + p;
    if (!e->IsDomElement())
        out += " (generated)";
    Vector2f p = e->layout().absolute;
    Vector2f s = e->box_ref().GetSize(BoxArea::Border);
    char buf[96];
    std::snprintf(buf, sizeof buf, " [%.1f %.1f %.1f x %.1f]\n", double(p.x), double(p.y), double(s.x),
                  double(s.y));
    out += buf;
    for (int i = 0; i < e->GetNumChildren(true); ++i)
        Dump(e->GetChild(i), depth + 1, out);
}
} // namespace

String DumpTree(Element* root) {
    String out;
    // A null root gives an empty string.
    if (root)
        Dump(root, 0, out);
    return out;
}

} // namespace Rml::Debug
