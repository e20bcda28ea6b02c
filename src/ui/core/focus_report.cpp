// The line, for a focus inside a scrolling list:
//   [ui] focus row "<name>" at <x> <baseline> width <w> font <px> <weight> <letter spacing> view <x> <y> <w>
//   <h>
// in window pixels: the first line of the focused row's first text, its baseline's left end and width, the
// font it is drawn in, and the list's visible box. A focus outside every list gives "[ui] focus outside a
// list".
#include "ui/core/focus_report.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ui/engine/rml.h"

namespace recompui {
namespace {

bool scrolls(const Rml::Element& e) {
    const Rml::ComputedValues& v = const_cast<Rml::Element&>(e).GetComputedValues();
    return v.overflow_y == Rml::Style::Overflow::Auto || v.overflow_y == Rml::Style::Overflow::Scroll;
}

// The first element under `e`, in document order, holding text that was laid out.
Rml::ElementText* first_text(Rml::Element* e) {
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* child = e->GetChild(i);
        if (child->IsTextNode()) {
            auto* text = static_cast<Rml::ElementText*>(child);
            if (!text->fragments().empty() &&
                text->fragments().front().text.find_first_not_of(" \t\n") != std::string::npos)
                return text;
            continue;
        }
        if (!child->IsVisible(false))
            continue;
        if (Rml::ElementText* found = first_text(child))
            return found;
    }
    return nullptr;
}

} // namespace

void report_focus_if_moved(Rml::Context& context) {
    static const bool wanted = std::getenv("VELTO_UI_FOCUS_LOG") != nullptr;
    if (!wanted)
        return;
    static std::string last;
    Rml::Element* focus = context.GetFocusElement();
    if (focus == nullptr || focus->GetOwnerDocument() == focus)
        return;
    Rml::Element* list = focus->GetParentNode();
    while (list != nullptr && !scrolls(*list))
        list = list->GetParentNode();
    // The row: as the focus is revealed, the largest element around the focus that the list's view
    // holds (a page's wrapper of all its rows is no row).
    Rml::Element* row = focus;
    if (list != nullptr) {
        const float view_height = list->GetClientHeight();
        for (Rml::Element* e = focus->GetParentNode(); e != nullptr && e != list; e = e->GetParentNode())
            if (e->GetBox().GetSize(Rml::BoxArea::Border).y <= view_height)
                row = e;
    }
    std::string line;
    char buffer[256];
    Rml::ElementText* text = list != nullptr ? first_text(row) : nullptr;
    if (text == nullptr) {
        line = "[ui] focus outside a list\n";
    } else {
        const Rml::ElementText::Fragment& first = text->fragments().front();
        Rml::Element* block = text->GetParentNode();
        const Rml::Vector2f origin = block->GetAbsoluteOffset(Rml::BoxArea::Content) + first.position;
        const Rml::ComputedValues& font = block->GetComputedValues();
        const Rml::Vector2f view = list->GetAbsoluteOffset(Rml::BoxArea::Padding);
        std::snprintf(buffer, sizeof buffer,
                      " at %.1f %.1f width %.1f font %.2f %d %.2f view %.1f %.1f %.1f %.1f\n", origin.x,
                      origin.y, first.width, font.font_size, font.font_weight, font.letter_spacing, view.x,
                      view.y, list->GetClientWidth(), list->GetClientHeight());
        line = "[ui] focus row \"" + first.text + "\"" + buffer;
    }
    if (line == last)
        return;
    last = line;
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace recompui
