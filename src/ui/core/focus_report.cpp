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

#include "ui/core/services.h"
#include "ui/engine/rml.h"

namespace recompui {
namespace {

bool scrolls(const Rml::Element& e) {
    const Rml::ComputedValues& v = const_cast<Rml::Element&>(e).GetComputedValues();
    return v.overflow_y == Rml::Style::Overflow::Auto || v.overflow_y == Rml::Style::Overflow::Scroll;
}

// Whether a text node was laid out with something more than white space.
bool has_words(Rml::ElementText& text) {
    return !text.fragments().empty() &&
           text.fragments().front().text.find_first_not_of(" \t\n") != std::string::npos;
}

// The first element under `e`, in document order, holding text that was laid out.
Rml::ElementText* first_text(Rml::Element* e) {
    for (int i = 0; i < e->GetNumChildren(); ++i) {
        Rml::Element* child = e->GetChild(i);
        if (child->IsTextNode()) {
            auto* text = static_cast<Rml::ElementText*>(child);
            if (has_words(*text))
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

bool focusable(Rml::Element* e) {
    const Rml::ComputedValues& v = e->GetComputedValues();
    return v.tab_index == Rml::Style::TabIndex::Auto && v.focus != Rml::Style::Focus::None &&
           e->IsVisible(true);
}

// What a part of a row holds: a control (something that takes the focus) and a label (text outside
// every control).
struct Holds {
    bool control = false;
    bool label = false;
};

void add_holds(Rml::Element* e, Holds& holds) {
    if (e->IsTextNode()) {
        holds.label = holds.label || has_words(*static_cast<Rml::ElementText*>(e));
        return;
    }
    if (!e->IsVisible(false)) {
        return;
    }
    if (focusable(e)) {
        holds.control = true;
        return; // a control's own text is its value, not a row's name
    }
    for (int i = 0; i < e->GetNumChildren() && !(holds.control && holds.label); ++i) {
        add_holds(e->GetChild(i), holds);
    }
}

// A group of rows (a heading over rows that each have their name and control) is no row, however
// little of the list it takes.
bool holds_rows(Rml::Element* e) {
    int rows = 0;
    for (int i = 0; i < e->GetNumChildren() && rows < 2; ++i) {
        Holds holds;
        add_holds(e->GetChild(i), holds);
        rows += holds.control && holds.label ? 1 : 0;
    }
    return rows >= 2;
}

bool log_wanted() {
    static const bool wanted = std::getenv("VELTO_UI_FOCUS_LOG") != nullptr;
    return wanted;
}

} // namespace

uint64_t presses_before_pass() {
    return log_wanted() ? services::presses_handled() : 0;
}

void report_settled(const Rml::Context* context, uint64_t presses, bool same_contexts) {
    // Steps that settle after the frame that read a key do so within a few frames: the unlocked developer
    // page hands the focus on after two updates of its own.
    constexpr int kSettledFrames = 4;
    static uint64_t reported = 0;
    static uint64_t seen = 0; // the presses at the previous pass's start
    static int quiet = 0;     // frames in a row that read no press, moved no focus and kept the contexts
    static const Rml::Element* last_focus = nullptr;
    const Rml::Element* focus = context != nullptr ? context->GetFocusElement() : nullptr;
    quiet = presses != seen || focus != last_focus || !same_contexts ? 0 : quiet + 1;
    seen = presses;
    last_focus = focus;
    if (quiet < kSettledFrames || presses <= reported)
        return;
    reported = presses;
    std::fprintf(stderr, "[ui] took press %llu\n", static_cast<unsigned long long>(presses));
    std::fflush(stderr);
}

void report_focus_if_moved(Rml::Context& context) {
    if (!log_wanted())
        return;
    static std::string last;
    Rml::Element* focus = context.GetFocusElement();
    if (focus == nullptr || focus->GetOwnerDocument() == focus)
        return;
    Rml::Element* list = focus->GetParentNode();
    while (list != nullptr && !scrolls(*list))
        list = list->GetParentNode();
    // The row: as the focus is revealed, the largest element around the focus that the list's view
    // holds, below any group of rows (a page's wrapper of all its rows, a heading and the rows under it).
    Rml::Element* row = focus;
    if (list != nullptr) {
        const float view_height = list->GetClientHeight();
        for (Rml::Element* e = focus->GetParentNode(); e != nullptr && e != list; e = e->GetParentNode()) {
            if (holds_rows(e))
                break;
            if (e->GetBox().GetSize(Rml::BoxArea::Border).y <= view_height)
                row = e;
        }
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
