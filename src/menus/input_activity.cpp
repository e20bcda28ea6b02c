/*
 * Builds a dot and a label, then redraws them from the age of the last input, comparing with the
 * state kept from the previous update.
 */
#include "menus/input_activity.h"

#include "ui/core/ui_context.h"

namespace recompui {

InputActivity::InputActivity(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_gap(8);
    ContextId ctx = get_current_context();
    dot = ctx.create_element<Element>(this, 0u, "div", false);
    dot->set_width(8);
    dot->set_height(8);
    dot->set_flex_shrink(0);
    dot->set_border_radius(4);
    dot->set_background_color(ThemeColor::TextInactive);
    // The text and colours set here must match the initial shown_text and active, since update()
    // writes only differences.
    label = ctx.create_element<Label>(this, shown_text, LabelStyle(5));
    label->set_color(ThemeColor::TextDim);
}

void InputActivity::update(int64_t ns_since_input, const std::string& activity_label) {
    // The limit is exclusive: exactly 250,000,000 ns already counts as idle.
    const bool now_active = ns_since_input < kActiveWindowNs;
    std::string text = now_active ? "Input: " + activity_label : "Input: Idle";
    // Compared separately from the flag, because the device name can change while input continues.
    if (text != shown_text) {
        label->set_text(text);
        shown_text = std::move(text);
    }
    if (now_active != active) {
        active = now_active;
        dot->set_background_color(active ? ThemeColor::Success : ThemeColor::TextInactive);
        label->set_color(active ? ThemeColor::SuccessL : ThemeColor::TextDim);
    }
}

} // namespace recompui
