/*
 * Builds a fixed-height rounded button and then drives its look from events. The icon and the
 * label are made only for non-empty strings, so either pointer can stay null and the event code
 * tests the icon before recolouring it. The background and border looks are left to the shared
 * state styles, attached by set_button_style, while the icon's tint is set by hand on each focus,
 * hover or enable change.
 */
#include "menus/pill_button.h"

#include "ui/core/ui_context.h"

namespace recompui {

namespace {

constexpr uint32_t kPillEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                 event_bit(EventType::Hover) | event_bit(EventType::Enable);

// Icon heights are picked per pill size rather than scaled: 20 gives 16 but 32 gives only 12. A
// size of 56, like any size not listed, gets 32.
float icon_height(int size) {
    switch (size) {
    case 20:
        return 16;
    case 32:
        return 12;
    case 72:
        return 40;
    default:
        return 32;
    }
}

// The small sizes get tight sides, 6 for 32 and 2 for 20; 56 and 72 share 16.
float side_padding(int size) {
    return size == 32 ? 6 : size == 20 ? 2 : 16;
}

} // namespace

// Needs the owning context to be open, since the children are created through the current context.
PillButton::PillButton(ResourceId id, Element* parent, const std::string& text, const std::string& svg_src,
                       ButtonStyle button_style_, int size_)
    : Element(id, parent, kPillEvents, "button", false), button_style(button_style_), size(size_) {
    enable_focus();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    // The border is drawn outside this height, so its two edges are taken off to make the outer
    // height equal size.
    const float h = float(size) - 2 * theme_border_width;
    // The minimum width equals the height, which keeps a pill with little content from getting
    // narrower than its round ends.
    set_min_width(h);
    set_width_auto();
    set_padding_left(side_padding(size));
    set_padding_right(side_padding(size));
    set_height(h);
    set_min_height(h);
    set_max_height(h);
    set_border_width(theme_border_width);
    set_border_radius(h / 2);
    set_border_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextDim);
    set_tab_index_auto();
    set_opacity(1);
    states.set_text_looks_fading_when_disabled();

    ContextId ctx = get_current_context();
    FocusBorder* border = ctx.create_element<FocusBorder>(this, true);
    // The focus ring lies outside the pill, so its radius is larger than the pill's h / 2 to keep
    // the curves in line.
    border->set_border_radius(h / 2 + 4 * theme_border_width);
    if (!svg_src.empty()) {
        icon = ctx.create_element<Svg>(this, svg_src);
        icon->set_height(icon_height(size));
        icon->set_image_color(ThemeColor::TextDim);
    }
    if (!text.empty()) {
        label = ctx.create_element<Label>(this, text, LabelStyle::Large);
        // The gap is needed only between an icon and a text; a label alone stays centred without
        // it.
        if (icon != nullptr) {
            label->set_margin_left(8);
        }
    }
    set_button_style(button_style);
}

void PillButton::set_button_style(ButtonStyle style) {
    button_style = style;
    // Unlike the framework's buttons, the tertiary and basic pills take the text colour.
    ThemeColor c;
    bool filled = true;
    switch (style) {
    case ButtonStyle::Primary:
        c = ThemeColor::Primary;
        break;
    case ButtonStyle::Secondary:
        c = ThemeColor::Secondary;
        break;
    case ButtonStyle::Tertiary:
        c = ThemeColor::Text;
        break;
    case ButtonStyle::Success:
        c = ThemeColor::Success;
        break;
    case ButtonStyle::Warning:
        c = ThemeColor::Warning;
        break;
    case ButtonStyle::Danger:
        c = ThemeColor::Danger;
        break;
    case ButtonStyle::Basic:
        c = ThemeColor::Text;
        filled = false;
        break;
    default:
        // Returning here keeps the colours attached earlier and avoids using c, which has no value
        // on this path.
        return;
    }
    states.attach(*this, c, filled);
}

void PillButton::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // Clicks on a disabled pill are dropped here. Callbacks run in the order they were added,
        // and the list is walked in place, so a callback must not add another to the same pill.
        if (is_enabled()) {
            for (auto& callback : pressed_callbacks) {
                callback();
            }
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, active);
        if (icon != nullptr) {
            icon->set_image_color(active ? ThemeColor::Text : ThemeColor::TextDim);
        }
        break;
    }
    case EventType::Hover: {
        // Hover counts only while the pill is enabled, so a disabled one never lights up, yet the
        // event for the pointer leaving still clears the state.
        bool hovered = std::get<EventHover>(e.variant).active && is_enabled();
        set_style_enabled(hover_state, hovered);
        if (icon != nullptr) {
            icon->set_image_color(hovered ? ThemeColor::Text : ThemeColor::TextDim);
        }
        break;
    }
    case EventType::Enable: {
        show_enabled(*this, std::get<EventEnable>(e.variant).active);
        if (icon != nullptr) {
            icon->set_image_color(ThemeColor::TextDim);
        }
        break;
    }
    default:
        break;
    }
}

} // namespace recompui
