#include "ui/widgets/basic.h"

#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

constexpr uint32_t kButtonEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable);

void apply_label_style(Style& s, LabelStyle style) {
    switch (style) {
    case LabelStyle::Small:
        s.set_typography(Typography::Label);
        break;
    case LabelStyle::Normal:
        s.set_typography(Typography::Body);
        break;
    case LabelStyle::Large:
        s.set_typography(Typography::Header4);
        break;
    case LabelStyle::Header:
        s.set_typography(Typography::Header3);
        break;
    }
}

} // namespace

Label::Label(ResourceId id, Element* parent, LabelStyle style) : Element(id, parent, 0, "div", true) {
    apply_label_style(*this, style);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, Typography typography)
    : Element(id, parent, 0, "div", true) {
    set_typography(typography);
    Element::set_text(text);
}

Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style)
    : Label(id, parent, style) {
    Element::set_text(text);
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float gap)
    : Element(id, parent, 0, "div", false) {
    if (width > 0) {
        set_border_width(width);
    } else {
        width = theme_border_width;
        set_border_width(width);
    }
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    float offset = inside ? width : -(width + gap);
    set_top(offset);
    set_right(offset);
    set_bottom(offset);
    set_left(offset);
}

FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2 * theme_border_width, (wide ? 4 : 2) * theme_border_width) {
    set_border_color(ThemeColor::PrimaryL, 0);
}

void FocusBorder::process_event(const Event& e) {
    if (e.type != EventType::Update)
        return;
    if (parent && parent->is_style_enabled(focus_state))
        set_border_color(get_pulse_color(750));
    else
        set_border_color(ThemeColor::PrimaryL, 0);
    queue_update();
}

Button::Button(ResourceId id, Element* parent, const std::string& text, ButtonStyle style, int32_t height)
    : Element(id, parent, kButtonEvents, "button", false), button_style(style), size(height) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    float w = theme_border_width;
    float side = (size == 32 || size == 48) ? 12 : 24;
    set_padding_right(side - 2 * w);
    set_padding_left(side - 2 * w);
    set_width_auto();
    set_height(size - 2 * w);
    set_min_height(size - 2 * w);
    set_max_height(size - 2 * w);
    set_border_width(w);
    set_border_radius(theme_radius_medium);
    ContextId ctx = get_current_context();
    FocusBorder* border = ctx.create_element<FocusBorder>(this, true);
    border->set_border_radius(4 * w + theme_radius_medium);
    LabelStyle label_style = size == 48   ? LabelStyle::Normal
                             : size == 32 ? LabelStyle::Small
                                          : LabelStyle::Large;
    label = ctx.create_element<Label>(this, text, label_style);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_tab_index_auto();
    hover_style.set_color(ThemeColor::Text);
    focus_style.set_color(ThemeColor::Text);
    disabled_style.set_color(ThemeColor::TextDim, 128);
    hover_disabled_style.set_color(ThemeColor::Text, 128);
    apply_button_style(style);
}

void Button::apply_button_style(ButtonStyle style) {
    button_style = style;
    switch (style) {
    case ButtonStyle::Primary:
        return apply_theme_colors(ThemeColor::Primary, true);
    case ButtonStyle::Secondary:
        return apply_theme_colors(ThemeColor::Secondary, true);
    case ButtonStyle::Tertiary:
        return apply_theme_colors(ThemeColor::Elevated, true);
    case ButtonStyle::Success:
        return apply_theme_colors(ThemeColor::Success, true);
    case ButtonStyle::Warning:
        return apply_theme_colors(ThemeColor::Warning, true);
    case ButtonStyle::Danger:
        return apply_theme_colors(ThemeColor::Danger, true);
    case ButtonStyle::Basic:
        return apply_theme_colors(ThemeColor::Elevated, false);
    }
}

void Button::apply_theme_colors(ThemeColor c, bool filled) {
    int border, background, border_hot, background_hot;
    if (c != ThemeColor::Elevated) {
        border = filled ? 204 : 0;
        background = filled ? 13 : 0;
        border_hot = filled ? 255 : 77;
        background_hot = 77;
    } else if (filled) {
        background = get_theme_color(ThemeColor::ElevatedSoft).a;
        border = get_theme_color(ThemeColor::ElevatedBorder).a;
        border_hot = get_theme_color(ThemeColor::ElevatedBorderHard).a;
        background_hot = get_theme_color(ThemeColor::Elevated).a;
    } else {
        border = background = 0;
        border_hot = background_hot = get_theme_color(ThemeColor::Elevated).a;
    }
    set_border_color(c, border);
    set_background_color(c, background);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_border_color(c, border_hot);
        s->set_background_color(c, background_hot);
    }
    disabled_style.set_border_color(c, border / 4);
    disabled_style.set_background_color(c, background / 4);
    hover_disabled_style.set_border_color(c, border_hot / 4);
    hover_disabled_style.set_background_color(c, background_hot / 4);
    add_style(&hover_style, hover_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);
    add_style(&hover_disabled_style, {hover_state, disabled_state});
}

void Button::set_text(std::string_view text) {
    label->set_text(text);
}

void Button::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled())
            for (auto& callback : pressed_callbacks)
                callback();
        break;
    case EventType::Focus:
        set_style_enabled(focus_state, std::get<EventFocus>(e.variant).active);
        break;
    case EventType::Hover:
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        bool on = std::get<EventEnable>(e.variant).active;
        set_style_enabled(disabled_state, !on);
        set_cursor(on ? Cursor::Pointer : Cursor::None);
        set_focus(on ? Focus::Auto : Focus::None);
        break;
    }
    default:
        break;
    }
}

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false) {
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

Svg::Svg(ResourceId id, Element* parent, const std::string& src) : Element(id, parent, 0, "svg", false) {
    set_src(src);
}

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false) {
    if (!text_visible)
        set_attribute("type", "password");
    set_min_width(60);
    set_border_color(ThemeColor::TextA50);
    set_border_width(theme_border_width);
    set_padding(8 - theme_border_width);
    set_border_radius(theme_radius_small);
    set_focus(Focus::Auto);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style.set_border_color(ThemeColor::Primary);
    add_style(&focus_style, focus_state);
}

void TextInput::set_text(std::string_view new_text) {
    text = std::string(new_text);
    set_input_text(text);
}

void TextInput::process_event(const Event& e) {
    if (e.type == EventType::Focus) {
        bool active = std::get<EventFocus>(e.variant).active;
        if (focus_callback)
            focus_callback(active);
        set_style_enabled(focus_state, active);
    } else if (e.type == EventType::Text) {
        text = std::get<EventText>(e.variant).text;
        for (auto& callback : text_changed_callbacks)
            callback(text);
    }
}

Clickable::Clickable(ResourceId id, Element* parent, bool draggable)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Hover) | event_bit(EventType::Enable) |
                  event_bit(EventType::MouseButton) | (draggable ? event_bit(EventType::Drag) : 0),
              "div", false) {
    set_cursor(Cursor::Pointer);
    if (draggable)
        set_drag(Drag::Drag);
}

void Clickable::process_event(const Event& e) {
    if (e.type == EventType::MouseButton) {
        const auto& b = std::get<EventMouseButton>(e.variant);
        if (b.button == 0 && b.pressed && is_enabled())
            for (auto& callback : pressed)
                callback(b.x, b.y);
    } else if (e.type == EventType::Drag) {
        const auto& d = std::get<EventDrag>(e.variant);
        for (auto& callback : dragged)
            callback(d.x, d.y, d.phase);
    }
}

Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events)
    : Element(id, parent, events, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

namespace {

// Colours its text by the first theme attribute it carries.
class ElementColor : public Rml::Element {
public:
    explicit ElementColor(const std::string& tag) : Rml::Element(tag) { SetProperty("display", "inline"); }
    void OnAttributeChange(const Rml::ElementAttributes& changed) override {
        Rml::Element::OnAttributeChange(changed);
        static const std::pair<const char*, ThemeColor> kinds[] = {{"primary", ThemeColor::Primary},
                                                                   {"secondary", ThemeColor::Secondary},
                                                                   {"warning", ThemeColor::Warning},
                                                                   {"danger", ThemeColor::Danger},
                                                                   {"success", ThemeColor::Success}};
        for (auto& [name, colour] : kinds) {
            if (HasAttribute(name)) {
                const Color& c = get_theme_color(colour);
                SetProperty(Rml::PropertyId::Color,
                            Rml::Property(Rml::Colourb(c.r, c.g, c.b, c.a), Rml::Property::COLOUR));
                return;
            }
        }
    }
};

} // namespace

void register_color_element() {
    static Rml::ElementInstancerGeneric<ElementColor> instancer;
    Rml::Factory::RegisterElementInstancer("recomp-color", &instancer);
}

} // namespace recompui
