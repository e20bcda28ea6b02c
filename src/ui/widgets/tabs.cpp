/*
 * Builds a bar with two groups of controls and a strip of selectable tabs. A click on a tab runs
 * the callback its strip gave it, which leads to set_active_tab: that stores the index, restyles
 * the tabs and then calls on_change. The strip holds the selection and each tab keeps only a flag
 * copied from it, so a selection is changed through the strip. A focused tab animates itself by
 * queueing another update from each one it handles.
 */
#include "ui/widgets/tabs.h"

#include "ui/core/ui_context.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

constexpr uint32_t kTabEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                                event_bit(EventType::Update);

Container* make_group(Element* parent, JustifyContent justify) {
    auto* group = get_current_context().create_element<Container>(parent, FlexDirection::Row, justify);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(8);
    group->set_as_navigation_container(NavigationType::Horizontal);
    return group;
}

} // namespace

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(20);
    set_background_color(ThemeColor::BGShadow);
    // The border goes on the side facing the page content; a footer also rounds its lower corners.
    if (is_header) {
        set_border_bottom_width(theme_border_width);
        set_border_bottom_color(ThemeColor::BorderSoft);
    } else {
        set_border_top_width(theme_border_width);
        set_border_top_color(ThemeColor::BorderSoft);
        set_border_bottom_left_radius(theme_radius_large);
        set_border_bottom_right_radius(theme_radius_large);
    }
    set_as_navigation_container(NavigationType::Horizontal);
    left_container = make_group(this, JustifyContent::FlexStart);
    right_container = make_group(this, JustifyContent::FlexEnd);
}

Tab::Tab(ResourceId id, Element* parent, int tab_index, std::string text, std::function<void(int)> click)
    : Element(id, parent, kTabEvents, "button", false), index(tab_index), on_click(std::move(click)) {
    set_enabled(true);
    set_focus(Focus::Auto);
    set_display(Display::Block);
    set_position(Position::Relative);
    set_margin(0);
    set_padding_top(20);
    set_padding_bottom(20);
    set_padding_left(24);
    set_padding_right(24);
    set_tab_index_auto();
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextInactive);
    set_background_color(ThemeColor::Transparent);
    set_opacity(1);
    hover_style.set_color(ThemeColor::WhiteA80);
    checked_style.set_color(ThemeColor::White);
    focus_style.set_color(ThemeColor::WhiteA80);
    disabled_style.set_cursor(Cursor::None);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);
    // The styles are registered by address and are members of the tab, so process_event can later
    // recolour focus_style in place.
    add_style(&hover_style, hover_state);
    add_style(&checked_style, checked_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);
    ContextId ctx = get_current_context();
    label = ctx.create_element<Label>(this, text, Typography::Header3);
    indicator = ctx.create_element<Element>(this, 0u, "div", false);
    indicator->set_display(Display::Block);
    // Absolute inside the relatively positioned tab: a strip 2 high, 2 above the bottom edge and
    // as wide as the tab, invisible until a colour is set.
    indicator->set_position(Position::Absolute);
    indicator->set_height(2);
    indicator->set_bottom(2);
    indicator->set_left(0);
    indicator->set_right(0);
    indicator->set_background_color(ThemeColor::Transparent);
}

// Touches this tab alone and calls no callback; the strip has to clear the other tabs itself.
void Tab::set_active(bool is_active) {
    active = is_active;
    set_as_primary_focus(is_active);
    set_style_enabled(checked_state, is_active);
    indicator->set_background_color(is_active ? ThemeColor::BorderSolid : ThemeColor::Transparent);
}

void Tab::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // Called without a test for an empty function, so a tab must be constructed with a
        // callable one.
        on_click(index);
        break;
    case EventType::Focus: {
        bool on = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, on);
        // Starts the pulse; the Update case keeps it going.
        if (on)
            queue_update();
        break;
    }
    case EventType::Hover:
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active);
        break;
    case EventType::Enable: {
        bool on = std::get<EventEnable>(e.variant).active;
        set_style_enabled(disabled_state, !on);
        indicator->set_background_color(on ? ThemeColor::BorderSolid : ThemeColor::Transparent);
        break;
    }
    case EventType::Update:
        // Once focus is gone this queues nothing more, which ends the chain of updates.
        if (is_style_enabled(focus_state)) {
            Color c = get_pulse_color(750);
            focus_style.set_color(c);
            if (active)
                indicator->set_background_color(c);
            else
                indicator->set_background_color(ThemeColor::Transparent);
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

TabSet::TabSet(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_justify_content(JustifyContent::FlexStart);
    set_align_items(AlignItems::Stretch);
    set_gap(0);
    set_as_navigation_container(NavigationType::Horizontal);
}

int TabSet::add_tab(std::string_view text) {
    int index = int(tabs.size());
    // The callback captures this strip, so it must not run after the strip is destroyed.
    Tab* tab = get_current_context().create_element<Tab>(this, index, std::string(text),
                                                         [this](int i) { set_active_tab(i, true); });
    tabs.push_back(tab);
    // Sets the state directly instead of through set_active_tab, so on_change is not called.
    if (active_tab < 0) {
        active_tab = 0;
        tab->set_active(true);
    } else {
        tab->set_active(false);
    }
    return int(tabs.size()) - 1;
}

void TabSet::set_active_tab(int index, bool notify) {
    // The size is cast to int so that -1 compares as negative and passes; against an unsigned size
    // it would count as past the end.
    if (index >= int(tabs.size()) || index == active_tab)
        return;
    // Stored before the callback runs, so on_change sees the new selection, and selecting the same
    // index again from inside it returns here.
    active_tab = index;
    for (size_t i = 0; i < tabs.size(); ++i)
        tabs[i]->set_active(int(i) == index);
    if (notify && on_change)
        on_change(active_tab);
}

void TabSet::focus_active_tab() {
    if (active_tab >= 0 && active_tab < int(tabs.size()))
        tabs[size_t(active_tab)]->focus();
}

int TabSet::find_enabled_tab(int from, int step) const {
    int count = int(tabs.size());
    if (count == 0)
        return -1;
    int r = from;
    // Each tab is visited at most once, also when `from` names no tab.
    for (int visited = 0; visited <= count; ++visited) {
        // The wrap comes before any indexing, so `from` may be -1: with step +1 the search then
        // begins at tab 0.
        r += step;
        if (r < 0)
            r = count - 1;
        else if (r >= count)
            r = 0;
        // Back at the start, with step +1 or -1, the other tabs have all been ruled out. With
        // three tabs and only tab 1 enabled, a search from 1 tries 2 and 0, then answers 1.
        if (r == from)
            return tabs[size_t(from)]->is_tab_enabled() ? from : -1;
        if (tabs[size_t(r)]->is_tab_enabled())
            return r;
    }
    return -1;
}

void TabSet::set_tab_enabled(int index, bool enabled) {
    if (index < 0 || index >= int(tabs.size()))
        return;
    Tab* tab = tabs[size_t(index)];
    // Must precede the search below, which reads this flag; otherwise the tab being disabled could
    // be chosen again.
    tab->set_tab_enabled_flag(enabled);
    tab->set_enabled(enabled);
    tab->set_focus(enabled ? Focus::Auto : Focus::None);
    if (enabled) {
        tab->set_display(Display::Block);
    } else {
        tab->set_display(Display::None);
        tab->set_as_primary_focus(false);
    }
    // With tabs 0 to 2 and tab 2 active, disabling 2 wraps to 0 if that is enabled. When no tab is
    // left the search gives -1, which deactivates all and passes -1 to on_change.
    if (!enabled && index == active_tab)
        set_active_tab(find_enabled_tab(index, +1), true);
}

} // namespace recompui
