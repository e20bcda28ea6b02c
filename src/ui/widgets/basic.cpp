/*
 * Builds the menus' basic widgets: labels, borders, buttons, scrolling boxes, text fields,
 * clickable areas and images. Constructors set the resting look and name the events the widget
 * wants; `process_event` then turns those events into style states and callbacks. Both button
 * classes share one colour path, from a style to a theme colour, then to alphas, then to the
 * styles attached for each state. Widgets with children create them in the current UI context, so
 * one has to be current while they are constructed.
 */
#include "ui/widgets/basic.h"

#include <algorithm>

#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

// The events both button classes handle; each bit pairs with a case in their `process_event`.
constexpr uint32_t kButtonEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable);

void apply_label_style(Style& s, LabelStyle style) {
    // A value outside the enumeration leaves the typography as it was.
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

// Delegates to the style constructor, so the typography is in place before the text is set.
Label::Label(ResourceId id, Element* parent, const std::string& text, LabelStyle style)
    : Label(id, parent, style) {
    Element::set_text(text);
}

PseudoBorder::PseudoBorder(ResourceId id, Element* parent, bool inside, float width, float gap)
    : Element(id, parent, 0, "div", false) {
    if (width > 0) {
        set_border_width(width);
    } else {
        // The parameter is overwritten too, because the offset below is worked out from it.
        width = theme_border_width;
        set_border_width(width);
    }
    // Absolute placement keeps the border out of its parent's layout, and without pointer events
    // clicks reach what lies under it.
    set_position(Position::Absolute);
    set_pointer_events(PointerEvents::None);
    // A positive offset moves the edges inward, a negative one outward. Outside, width 3 and gap 5
    // give -8 on all four sides; inside, only the width counts and the gap is ignored.
    float offset = inside ? width : -(width + gap);
    set_top(offset);
    set_right(offset);
    set_bottom(offset);
    set_left(offset);
}

// Both its width and its gap are multiples of the theme border: the edges lie 6 border widths
// outside the parent when wide and 4 otherwise. It starts at alpha 0, so it takes its place
// unseen.
FocusBorder::FocusBorder(ResourceId id, Element* parent, bool wide)
    : PseudoBorder(id, parent, false, 2 * theme_border_width, (wide ? 4 : 2) * theme_border_width) {
    set_border_color(ThemeColor::PrimaryL, 0);
}

// The border gets no focus event of its own. On each update it looks at the parent's focus state
// and shows either the pulsing colour or nothing.
void FocusBorder::process_event(const Event& e) {
    if (e.type != EventType::Update)
        return;
    if (parent && parent->is_style_enabled(focus_state))
        set_border_color(get_pulse_color(750));
    else
        set_border_color(ThemeColor::PrimaryL, 0);
    // Requests the next update in both cases. Without it the pulse would freeze, and a later focus
    // change would go unnoticed.
    queue_update();
}

// The height is the outer one, borders included. Subclass-like variants come only from the style
// and from sizes 32 and 48, which get tighter padding and smaller text.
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
    // The border is added on both sides of this height: size 48 with a border of 1 gives 46 + 2 =
    // 48. Minimum and maximum match it, so a flex parent cannot stretch or squash the button.
    set_height(size - 2 * w);
    set_min_height(size - 2 * w);
    set_max_height(size - 2 * w);
    set_border_width(w);
    set_border_radius(theme_radius_medium);
    ContextId ctx = get_current_context();
    FocusBorder* border = ctx.create_element<FocusBorder>(this, true);
    // The wide focus border stands 4 border widths away, so its radius grows by the same amount
    // and the curves run parallel.
    border->set_border_radius(4 * w + theme_radius_medium);
    LabelStyle label_style = size == 48   ? LabelStyle::Normal
                             : size == 32 ? LabelStyle::Small
                                          : LabelStyle::Large;
    label = ctx.create_element<Label>(this, text, label_style);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_tab_index_auto();
    states.hover.set_color(ThemeColor::Text);
    states.focus.set_color(ThemeColor::Text);
    // An alpha of 128 out of 255 draws the text at about half strength.
    states.disabled.set_color(ThemeColor::TextDim, 128);
    states.hover_disabled.set_color(ThemeColor::Text, 128);
    // Adds the border and fill colours to the text colours above and attaches the state styles to
    // the button.
    apply_button_style(style);
}

namespace {

// The theme colour and fill of a button style; false for a value outside the enumeration.
bool button_colors(ButtonStyle style, ThemeColor& color, bool& filled) {
    // Holds for all styles but Basic, which shares the Elevated colour with Tertiary and differs
    // only in being unfilled.
    filled = true;
    switch (style) {
    case ButtonStyle::Primary:
        color = ThemeColor::Primary;
        return true;
    case ButtonStyle::Secondary:
        color = ThemeColor::Secondary;
        return true;
    case ButtonStyle::Tertiary:
        color = ThemeColor::Elevated;
        return true;
    case ButtonStyle::Success:
        color = ThemeColor::Success;
        return true;
    case ButtonStyle::Warning:
        color = ThemeColor::Warning;
        return true;
    case ButtonStyle::Danger:
        color = ThemeColor::Danger;
        return true;
    case ButtonStyle::Basic:
        color = ThemeColor::Elevated;
        filled = false;
        return true;
    }
    // `color` has not been set here, so a caller may read it only after a true result.
    return false;
}

// Alphas of a button's border and fill, plain and hovered or focused.
struct ButtonAlphas {
    // The scale is 0 to 255, and "hot" covers hover and focus alike.
    int border, background, border_hot, background_hot;
};
ButtonAlphas button_alphas(ThemeColor c, bool filled) {
    // A filled Primary button gets a border of 204 and a fill of 13, rising to 255 and 77 when
    // hot.
    if (c != ThemeColor::Elevated)
        return {filled ? 204 : 0, filled ? 13 : 0, filled ? 255 : 77, 77};
    // Elevated takes its strengths from the theme's related colours, but only their alpha; the
    // caller still applies them to the Elevated colour.
    if (filled)
        return {get_theme_color(ThemeColor::ElevatedBorder).a, get_theme_color(ThemeColor::ElevatedSoft).a,
                get_theme_color(ThemeColor::ElevatedBorderHard).a, get_theme_color(ThemeColor::Elevated).a};
    // An unfilled button shows no border or fill until it is hovered or focused.
    int hot = get_theme_color(ThemeColor::Elevated).a;
    return {0, 0, hot, hot};
}

} // namespace

// An unknown style is remembered, but the colours stay as they were.
void Button::apply_button_style(ButtonStyle style) {
    button_style = style;
    ThemeColor color;
    bool filled;
    if (button_colors(style, color, filled))
        apply_theme_colors(color, filled);
}

// Sets the resting colours on the element itself and the hot ones on two styles. The styles are
// passed by address, so this object has to live as long as the button that holds it.
void ButtonStateStyles::attach(Element& button, ThemeColor c, bool filled) {
    auto [border, background, border_hot, background_hot] = button_alphas(c, filled);
    button.set_border_color(c, border);
    button.set_background_color(c, background);
    for (Style* s : {&hover, &focus}) {
        s->set_border_color(c, border_hot);
        s->set_background_color(c, background_hot);
    }
    button.add_style(&hover, hover_state);
    button.add_style(&focus, focus_state);
    button.add_style(&disabled, disabled_state);
    // Tied to both states at once, so it applies to a button that is hovered and disabled
    // together.
    button.add_style(&hover_disabled, {hover_state, disabled_state});
}

// Text colours, cursor and opacity for the icon button, whose colour step sets no disabled colours
// of its own.
void ButtonStateStyles::set_text_looks_fading_when_disabled() {
    hover.set_color(ThemeColor::Text);
    focus.set_color(ThemeColor::Text);
    disabled.set_color(ThemeColor::TextDim);
    disabled.set_cursor(Cursor::None);
    disabled.set_opacity(0.5f);
    hover_disabled.set_color(ThemeColor::TextDim);
}

// Keeps three things in step: the disabled state, the pointer shape and whether the button can
// take the focus. Changing one alone would let a dimmed button still be reached.
void show_enabled(Element& button, bool on) {
    button.set_style_enabled(disabled_state, !on);
    button.set_cursor(on ? Cursor::Pointer : Cursor::None);
    button.set_focus(on ? Focus::Auto : Focus::None);
}

void Button::apply_theme_colors(ThemeColor c, bool filled) {
    auto [border, background, border_hot, background_hot] = button_alphas(c, filled);
    // A disabled button gets a quarter of the enabled alphas, in whole numbers: 204 becomes 51, 13
    // becomes 3, 255 becomes 63 and 77 becomes 19.
    states.disabled.set_border_color(c, border / 4);
    states.disabled.set_background_color(c, background / 4);
    states.hover_disabled.set_border_color(c, border_hot / 4);
    states.hover_disabled.set_background_color(c, background_hot / 4);
    states.attach(*this, c, filled);
}

void Button::set_text(std::string_view text) {
    label->set_text(text);
}

void Button::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // A disabled button swallows the click; otherwise the callbacks run in the order they are
        // stored.
        if (is_enabled())
            for (auto& callback : pressed_callbacks)
                callback();
        break;
    case EventType::Focus:
        set_style_enabled(focus_state, std::get<EventFocus>(e.variant).active);
        break;
    case EventType::Hover:
        // Hover is not switched on while the button is disabled. One that is disabled under the
        // pointer keeps its hover state, and that is when the combined style shows.
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable:
        show_enabled(*this, std::get<EventEnable>(e.variant).active);
        break;
    default:
        break;
    }
}

ScrollContainer::ScrollContainer(ResourceId id, Element* parent, ScrollDirection direction)
    : Element(id, parent, 0, "div", false), direction(direction) {
    set_flex(1, 1, 100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    // The size cap on the scrolling axis makes longer content overflow, and Auto then scrolls it.
    // The other axis gets neither.
    if (direction == ScrollDirection::Vertical) {
        set_max_height(100, Unit::Percent);
        set_overflow_y(Overflow::Auto);
    } else if (direction == ScrollDirection::Horizontal) {
        set_max_width(100, Unit::Percent);
        set_overflow_x(Overflow::Auto);
    }
}

void ScrollContainer::enable_key_scrolling() {
    // A second call does nothing, so the listeners and the focus style are added once.
    if (key_scrolling)
        return;
    key_scrolling = true;
    enable_focus();
    register_event_listeners(event_bit(EventType::Focus) | event_bit(EventType::Navigate));
    // The frame is always there, so taking the focus moves nothing.
    set_border_width(2 * theme_border_width);
    // Alpha 0 hides the frame until the focus style gives it a visible colour.
    set_border_color(ThemeColor::PrimaryL, 0);
    focus_style.set_border_color(ThemeColor::PrimaryL);
    add_style(&focus_style, focus_state);
}

// Returns true only when it has scrolled and consumed the key. On false the event is untouched, so
// the caller can let it move the focus.
bool ScrollContainer::handle_navigation_key(Rml::Event& event) {
    // Only while the container itself has the focus: a key from a focused element inside goes on.
    if (!key_scrolling || base == nullptr || event.GetId() != Rml::EventId::Keydown ||
        event.GetTargetElement() != base)
        return false;
    const bool vertical = direction == ScrollDirection::Vertical;
    // -1 is towards the start and 1 towards the end; 0 means the arrow lies across the scrolling
    // axis.
    int toward = 0;
    switch (event.GetParameter<int>("key_identifier", 0)) {
    case Rml::Input::KI_UP:
        toward = vertical ? -1 : 0;
        break;
    case Rml::Input::KI_DOWN:
        toward = vertical ? 1 : 0;
        break;
    case Rml::Input::KI_LEFT:
        toward = vertical ? 0 : -1;
        break;
    case Rml::Input::KI_RIGHT:
        toward = vertical ? 0 : 1;
        break;
    default:
        return false;
    }
    if (toward == 0)
        return false;
    const float at = vertical ? base->GetScrollTop() : base->GetScrollLeft();
    const float view = vertical ? base->GetClientHeight() : base->GetClientWidth();
    // The furthest scroll position, 0 when the content fits. Content of 1000 in a view of 300
    // gives 700; from 600 a step down of 200 would reach 800 and is held at 700.
    const float end = std::max(0.0f, (vertical ? base->GetScrollHeight() : base->GetScrollWidth()) - view);
    // Half a pixel of tolerance, so a fractional position next to an end counts as being there.
    if ((toward < 0 && at <= 0.5f) || (toward > 0 && at >= end - 0.5f))
        return false; // nothing more that way: the focus moves on
    // A step keeps a third of the view in sight, so the reader finds the line they were on.
    const float next = std::clamp(at + float(toward) * std::max(view * 2 / 3, 1.0f), 0.0f, end);
    if (vertical)
        base->SetScrollTop(next);
    else
        base->SetScrollLeft(next);
    // Stops elements further up from acting on a key that has already scrolled.
    event.StopPropagation();
    return true;
}

void ScrollContainer::process_event(const Event& e) {
    if (e.type == EventType::Focus)
        set_style_enabled(focus_state, std::get<EventFocus>(e.variant).active);
}

Svg::Svg(ResourceId id, Element* parent, const std::string& src) : Element(id, parent, 0, "svg", false) {
    set_src(src);
}

TextInput::TextInput(ResourceId id, Element* parent, bool text_visible)
    : Element(id, parent, event_bit(EventType::Focus) | event_bit(EventType::Text), "input", false) {
    // The password type makes the field show placeholder marks instead of the typed characters.
    if (!text_visible)
        set_attribute("type", "password");
    set_min_width(60);
    set_border_color(ThemeColor::TextA50);
    set_border_width(theme_border_width);
    // Border and padding together make 8, so the text keeps its distance from the outer edge if
    // the theme's border changes.
    set_padding(8 - theme_border_width);
    set_border_radius(theme_radius_small);
    set_focus(Focus::Auto);
    // Only up and down may leave the field automatically; left and right are not set, as a text
    // field needs them for its cursor.
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_tab_index_auto();
    focus_style.set_border_color(ThemeColor::Primary);
    add_style(&focus_style, focus_state);
}

// Keeps the stored copy and the visible field equal. The change callbacks are not called from
// here.
void TextInput::set_text(std::string_view new_text) {
    text = std::string(new_text);
    set_input_text(text);
}

void TextInput::process_event(const Event& e) {
    if (e.type == EventType::Focus) {
        bool active = std::get<EventFocus>(e.variant).active;
        // The callback is optional, and it runs before the focus style changes.
        if (focus_callback)
            focus_callback(active);
        set_style_enabled(focus_state, active);
    } else if (e.type == EventType::Text) {
        // Stored before the callbacks run, so one that reads the widget's text sees the new value.
        text = std::get<EventText>(e.variant).text;
        for (auto& callback : text_changed_callbacks)
            callback(text);
    }
}

// Drag events are requested and dragging switched on only when asked for; both are needed for the
// drag callbacks to run.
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
        // Reacts when button 0 goes down, not on the finished click, and passes on the pointer
        // position. Releases, other buttons and a disabled element are ignored.
        if (b.button == 0 && b.pressed && is_enabled())
            for (auto& callback : pressed)
                callback(b.x, b.y);
    } else if (e.type == EventType::Drag) {
        const auto& d = std::get<EventDrag>(e.variant);
        // All phases go to the same callbacks, which tell start, movement and end apart by the
        // third argument.
        for (auto& callback : dragged)
            callback(d.x, d.y, d.phase);
    }
}

// The caller names the events, since the container handles none itself.
Container::Container(ResourceId id, Element* parent, FlexDirection direction, JustifyContent justify,
                     uint32_t events)
    : Element(id, parent, events, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(direction);
    set_justify_content(justify);
}

Image::Image(ResourceId id, Element* parent, std::string_view source) : Element(id, parent, 0, "img", false) {
    set_src(source);
}

IconButton::IconButton(ResourceId id, Element* parent, const std::string& svg_src, ButtonStyle style,
                       int32_t diameter)
    : Element(id, parent, kButtonEvents, "button", false), button_style(style), size(diameter) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    float w = theme_border_width;
    // The diameter includes the border: 32 with a border of 1 leaves 30 for the content, and 30 +
    // 2 = 32. Width and height are both pinned to it, which keeps the button round.
    float d = float(size) - 2 * w;
    set_width(d);
    set_min_width(d);
    set_max_width(d);
    set_height(d);
    set_min_height(d);
    set_max_height(d);
    set_border_width(w);
    set_border_radius(d * 0.5f);
    set_border_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::TextDim);
    set_tab_index_auto();
    // The resting value that the disabled style lowers to 0.5.
    set_opacity(1);
    states.set_text_looks_fading_when_disabled();
    // Icon widths for the known diameters: 20 gives 16, 32 gives 24 and 72 gives 40; all others
    // get 32.
    float icon_size = size == 20 ? 16 : size == 72 ? 40 : size == 32 ? 24 : 32;
    ContextId ctx = get_current_context();
    FocusBorder* border = ctx.create_element<FocusBorder>(this, true);
    border->set_border_radius(4 * w + float(size));
    icon = ctx.create_element<Svg>(this, svg_src);
    icon->set_width(icon_size);
    // The icon has a colour of its own, which the button's state styles do not set, so
    // `process_event` changes it alongside them.
    icon->set_color(ThemeColor::TextDim);
    apply_button_style(style);
}

void IconButton::apply_button_style(ButtonStyle style) {
    button_style = style;
    ThemeColor color;
    bool filled;
    if (button_colors(style, color, filled))
        apply_theme_colors(color, filled);
}

void IconButton::apply_theme_colors(ThemeColor c, bool filled) {
    // Unlike `Button`, sets no quarter-strength disabled colours; the fading set up in the
    // constructor marks that state.
    states.attach(*this, c, filled);
}

void IconButton::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled())
            for (auto& callback : pressed_callbacks)
                callback();
        break;
    case EventType::Focus: {
        bool on = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, on);
        icon->set_color(on ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Hover: {
        // As in `Button`, a disabled one does not light up, and here the icon stays dim as well.
        bool on = std::get<EventHover>(e.variant).active && is_enabled();
        set_style_enabled(hover_state, on);
        icon->set_color(on ? ThemeColor::Text : ThemeColor::TextDim);
        break;
    }
    case EventType::Enable:
        show_enabled(*this, std::get<EventEnable>(e.variant).active);
        // The icon goes back to dim whether the button was enabled or disabled; the next focus or
        // hover event lights it again.
        icon->set_color(ThemeColor::TextDim);
        break;
    default:
        break;
    }
}

} // namespace recompui
