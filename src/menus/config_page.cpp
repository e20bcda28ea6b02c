/*
 * Lays out the frame of a settings page as a vertical stack of header, body and footer, with the
 * body split into two columns. The page creates the three bars once and keeps them for its
 * lifetime; the show and hide methods only switch their display and hand back the bar for the
 * caller to fill.
 */
#include "menus/config_page.h"

#include "ui/core/ui_context.h"

namespace recompui {

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_min_height(0); // shrinks to the page's height; the rows scroll inside the left column
    ContextId ctx = get_current_context();
    // Both columns get the same flex basis and automatic size, so neither gains width from its
    // content; pages restyle them later.
    for (Element** column : {&left_column, &right_column}) {
        *column = ctx.create_element<Element>(this, 0u, "div", false);
        (*column)->set_flex(1, 1, 100, Unit::Percent);
        (*column)->set_width_auto();
        (*column)->set_height_auto();
        (*column)->set_padding(16);
    }
}

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_border_bottom_left_radius(theme_radius_large);
    set_border_bottom_right_radius(theme_radius_large);
    ContextId ctx = get_current_context();
    header = ctx.create_element<ConfigHeaderFooter>(this, true);
    // Hidden by display rather than opacity, so an unused bar takes no room and the body fills the
    // page.
    header->set_display(Display::None);
    body = ctx.create_element<ConfigBody>(this);
    footer = ctx.create_element<ConfigHeaderFooter>(this, false);
    footer->set_display(Display::None);
}

ConfigHeaderFooter* ConfigPage::show_header() {
    header->set_display(Display::Flex);
    return header;
}

void ConfigPage::hide_header() {
    header->set_display(Display::None);
}

ConfigHeaderFooter* ConfigPage::show_footer() {
    footer->set_display(Display::Flex);
    // The page's corners must be square here, or they would round off behind the footer's own.
    set_border_bottom_left_radius(0);
    set_border_bottom_right_radius(0);
    return footer;
}

void ConfigPage::hide_footer() {
    footer->set_display(Display::None);
    set_border_bottom_left_radius(theme_radius_large);
    set_border_bottom_right_radius(theme_radius_large);
}

} // namespace recompui
