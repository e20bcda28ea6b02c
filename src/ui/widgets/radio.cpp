/*
 * Builds a row of text options of which one at most is marked as checked. A click travels from the
 * option's event handler through the callback that add_option installed, into set_index_internal,
 * which moves the checked state and tells the index callbacks. Values set through set_input_value
 * take the same path without notifying. Focus changes on the options are passed to the radio's own
 * focus callback, and a focused option keeps queueing updates to animate its colour.
 */
#include "ui/widgets/radio.h"

#include <cmath>

#include "ui/core/ui_context.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

constexpr uint32_t kOptionEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                                   event_bit(EventType::Update) | event_bit(EventType::MouseButton);
constexpr uint32_t kRadioEvents =
    event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update);

// A float or double taken as an index: truncated toward zero, low 32 bits kept. Values outside
// the 64-bit range (and NaN) have no integer part to keep and select nothing new.
template <typename T> bool to_index(T v, uint32_t& out) {
    // 9.2e18 lies just below 2 to the power 63, so the cast to int64_t stays defined.
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18)
        return false;
    // 2.9 becomes 2, while -1.5 becomes -1 and wraps to 4294967295, an index that normally names
    // no option.
    out = uint32_t(int64_t(v));
    return true;
}

} // namespace

RadioOption::RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t option_index)
    : Element(id, parent, kOptionEvents, "label", true), index(option_index) {
    enable_focus();
    set_text(text);
    set_cursor(Cursor::Pointer);
    set_typography(Typography::Header5);
    set_border_color(ThemeColor::Text, 0);
    set_border_bottom_width(theme_border_width);
    set_color(ThemeColor::TextInactive);
    set_padding_top(8);
    // Bottom padding and border add up to 8, matching the top padding. The border keeps its width
    // in each state and only changes colour, so the text does not shift.
    set_padding_bottom(8 - theme_border_width);
    set_text_transform(TextTransform::Uppercase);
    set_height_auto();
    set_opacity(1);
    hover_style.set_color(ThemeColor::WhiteA80);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);
    disabled_style.set_color(ThemeColor::TextInactive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    // The styles are registered by address, which lets the Update handler edit focus_style in
    // place and reapply it.
    add_style(&hover_style, hover_state);
    add_style(&checked_style, checked_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);
}

void RadioOption::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // Called without a check, so a callback must be set before the first click; add_option
        // does this right after creating the option.
        pressed_callback(index);
        break;
    case EventType::Hover:
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active);
        break;
    case EventType::Focus: {
        bool on = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, on);
        if (on)
            queue_update();
        if (focus_callback)
            focus_callback(on);
        break;
    }
    case EventType::Enable: {
        bool on = std::get<EventEnable>(e.variant).active;
        set_style_enabled(disabled_state, !on);
        set_cursor(on ? Cursor::Pointer : Cursor::None);
        set_focus(on ? Focus::Auto : Focus::None);
        break;
    }
    // Each update queues the next while the option has focus, so the pulse ends by itself once
    // focus is lost.
    case EventType::Update:
        if (is_style_enabled(focus_state)) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

Radio::Radio(ResourceId id, Element* parent)
    : Container(id, parent, FlexDirection::Row, JustifyContent::FlexStart, kRadioEvents) {
    set_gap(24);
    set_align_items(AlignItems::FlexStart);
    set_as_navigation_container(NavigationType::Horizontal);
}

void Radio::add_option(std::string_view text) {
    uint32_t i = uint32_t(options.size());
    RadioOption* option = get_current_context().create_element<RadioOption>(this, text, i);
    // Pressing the option already selected still focuses it, but set_index_internal then returns
    // early and no index callback runs.
    option->set_pressed_callback([this](uint32_t pressed) {
        options[pressed]->focus();
        set_index_internal(pressed, false, true);
    });
    // The radio's callback is looked up at the time of the event, so it may be set after the
    // options are added.
    option->set_focus_callback([this](bool active) {
        if (focus_callback)
            focus_callback(active);
    });
    options.push_back(option);
    // The first option is checked by hand because index already starts at 0 and set_index_internal
    // would see no change. An index set before this point is replaced by 0.
    if (options.size() == 1) {
        option->set_style_enabled(checked_state, true);
        option->set_as_primary_focus(true);
        index = 0;
    } else {
        RadioOption* previous = options[options.size() - 2];
        previous->set_nav(NavDirection::Right, *option);
        option->set_nav(NavDirection::Left, *previous);
    }
}

// An index past the end unchecks the old option and checks none: with 3 options, 7 is stored and
// returned by get_index. The force flag skips the test for an unchanged index.
void Radio::set_index_internal(uint32_t i, bool force, bool notify) {
    if (!force && i == index)
        return;
    if (index < options.size()) {
        options[index]->set_style_enabled(checked_state, false);
        options[index]->set_as_primary_focus(false);
    }
    if (i < options.size()) {
        options[i]->set_style_enabled(checked_state, true);
        options[i]->set_as_primary_focus(true);
    }
    // Stored before the callbacks run, so get_index already gives them the new value.
    index = i;
    if (notify)
        for (auto& callback : index_changed_callbacks)
            callback(i);
}

// Up and Down go to all options, Left and Right only to the end that faces outwards, which keeps
// the links between neighbours. Only options already present are reached, and add_option
// overwrites the Right link of the former last one, so add the options before setting outer
// navigation.
template <typename F> void Radio::for_nav_options(NavDirection direction, F&& apply) {
    if (options.empty())
        return;
    switch (direction) {
    case NavDirection::Up:
    case NavDirection::Down:
        for (RadioOption* option : options)
            apply(*option);
        break;
    case NavDirection::Right:
        apply(*options.back());
        break;
    case NavDirection::Left:
        apply(*options.front());
        break;
    default:
        break;
    }
}

void Radio::set_nav_auto(NavDirection direction) {
    Element::set_nav_auto(direction);
    for_nav_options(direction, [&](Element& o) { o.set_nav_auto(direction); });
}

void Radio::set_nav_none(NavDirection direction) {
    Element::set_nav_none(direction);
    for_nav_options(direction, [&](Element& o) { o.set_nav_none(direction); });
}

void Radio::set_nav(NavDirection direction, Element& target) {
    Element::set_nav(direction, target);
    for_nav_options(direction, [&](Element& o) { o.set_nav(direction, target); });
}

void Radio::set_nav_manual(NavDirection direction, const std::string& target) {
    Element::set_nav_manual(direction, target);
    for_nav_options(direction, [&](Element& o) { o.set_nav_manual(direction, target); });
}

void Radio::process_event(const Event& e) {
    if (e.type == EventType::Focus) {
        if (!options.empty() && focus_callback)
            focus_callback(std::get<EventFocus>(e.variant).active);
    } else if (e.type == EventType::Enable) {
        bool on = std::get<EventEnable>(e.variant).active;
        for (RadioOption* option : options)
            option->set_enabled(on);
    }
}

// Other value types, and numbers that to_index rejects, leave the selection as it is.
void Radio::set_input_value(const InputValue& value) {
    uint32_t i = 0;
    if (auto* u = std::get_if<uint32_t>(&value))
        set_index(*u);
    else if (auto* f = std::get_if<float>(&value); f && to_index(*f, i))
        set_index(i);
    else if (auto* d = std::get_if<double>(&value); d && to_index(*d, i))
        set_index(i);
}

} // namespace recompui
