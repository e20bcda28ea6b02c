/*
 * Turns pointer positions, navigation steps and values set by the program into one number, shown
 * as a label and a handle on a rail. Pointer and navigation input both end in set_value_internal,
 * which snaps the value to the step, moves the handle, rewrites the label and optionally tells the
 * callbacks. The focused state is kept on the handle, whose colour pulses through self-renewing
 * updates.
 */
#include "ui/widgets/slider.h"

#include <cmath>
#include <cstdio>

#include "ui/core/ui_context.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

// Converting an out-of-range double to int32_t is undefined, so values beyond the limits are
// pinned to them and NaN becomes 0.
int32_t saturate_i32(double v) {
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}

} // namespace

Slider::Slider(ResourceId id, Element* parent, SliderType type)
    : Element(id, parent,
              event_bit(EventType::Focus) | event_bit(EventType::Enable) | event_bit(EventType::Update) |
                  event_bit(EventType::Navigate),
              "div", false),
      slider_type(type) {
    set_cursor(Cursor::Pointer);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_text_align(TextAlign::Left);
    set_min_width(120);
    enable_focus();
    // Left and Right are kept from moving the focus because the Navigate handler uses them to step
    // the value.
    set_nav_none(NavDirection::Left);
    set_nav_none(NavDirection::Right);

    ContextId ctx = get_current_context();
    value_label = ctx.create_element<Label>(this, "0", LabelStyle::Normal);
    value_label->set_margin_right(20);
    value_label->set_min_width(60);
    value_label->set_max_width(60);
    track = ctx.create_element<Clickable>(this, true);
    track->set_flex(1, 0);
    rail = ctx.create_element<Clickable>(track, true);
    rail->set_width(100, Unit::Percent);
    rail->set_height(2);
    rail->set_margin_top(8);
    rail->set_background_color(ThemeColor::WhiteA20);
    handle = ctx.create_element<Clickable>(rail, true);
    handle->set_position(Position::Relative);
    handle->set_width(16);
    handle->set_height(16);
    // Centres the 16-high handle on the 2-high rail: its middle lies at -7 + 8 = 1, the middle of
    // the rail. The side margins of -8 likewise put its centre, not its edge, at the left
    // percentage.
    handle->set_margin_top(-7);
    handle->set_margin_right(-8);
    handle->set_margin_left(-8);
    handle->set_background_color(ThemeColor::TextDim);
    handle->set_border_radius(theme_radius_small);
    handle->set_cursor(Cursor::Pointer);

    auto on_pointer = [this](float x, float) { pointer_at(x); };
    auto on_drag = [this](float x, float, DragPhase) { pointer_at(x); };
    for (Clickable* c : {track, rail}) {
        c->add_pressed_callback(on_pointer);
        c->add_dragged_callback(on_drag);
    }
    handle->add_dragged_callback(on_drag);
    // A press on the handle takes focus through this callback without setting a value; dragging it
    // does set one.
    handle->add_pressed_callback([this](float, float) { focus(); });
    // The value is compared with itself here, so only force gets past the early return to place
    // the handle and write the label.
    set_value_internal(value, true, false);
}

void Slider::set_value_internal(double v, bool force, bool notify) {
    if (!std::isfinite(v))
        return;
    if (step_value != 0 && std::isfinite(step_value)) {
        // Snaps to multiples of the step counted from zero, not from the minimum: with a step of
        // 5, 12 gives 2 steps and 10, while 13 gives 3 steps and 15.
        double steps = std::round(v / step_value);
        v = double(saturate_i32(steps)) * step_value;
        if (!std::isfinite(v))
            return;
    }
    // Tested after snapping, so dragging within one step does not call the callbacks again.
    if (!force && v == value)
        return;
    value = v;
    double span = max_value - min_value;
    // With a range of 0 to 200, a value of 50 gives 0.25 and puts the handle at 25%. An empty
    // range puts it at 0. The clamp limits the handle alone, not the stored value.
    double r = span != 0 && std::isfinite(span) ? (v - min_value) / span : 0.0;
    r = std::isnan(r) ? 0.0 : std::clamp(r, 0.0, 1.0);
    handle->set_left(float(r * 100), Unit::Percent);
    update_label_text();
    if (notify)
        for (auto& callback : value_changed_callbacks)
            callback(v);
}

// Returns -1 when the handle has no left property.
float Slider::handle_percent() const {
    auto it = handle->properties().find(Rml::PropertyId::Left);
    return it == handle->properties().end() ? -1 : it->second.Get<float>();
}

void Slider::update_label_text() {
    char buffer[32];
    switch (slider_type) {
    case SliderType::Decimal:
        std::snprintf(buffer, sizeof(buffer), "%.*f", precision, value);
        break;
    case SliderType::Percent:
        // The fraction is cut off, so 49.9 shows as 49%.
        std::snprintf(buffer, sizeof(buffer), "%d%%", saturate_i32(value));
        break;
    default:
        std::snprintf(buffer, sizeof(buffer), "%d", saturate_i32(value));
        break;
    }
    value_label->set_text(buffer);
}

void Slider::pointer_at(float x) {
    float left = track->get_absolute_left();
    float width = track->get_client_width();
    // Written as a negated comparison so that a NaN width is rejected too.
    if (!(width > 0) || !std::isfinite(x))
        return; // a collapsed track maps no position to a value
    // With the track starting at 100 and 200 wide, a pointer at 150 gives 0.25, which is 25 on a
    // range of 0 to 100 before snapping. Positions beyond the ends give the limits.
    double f = std::clamp(double(x - left) / width, 0.0, 1.0);
    set_value_internal((max_value - min_value) * f + min_value, false, true);
    focus();
}

void Slider::set_input_value(const InputValue& v) {
    if (auto* u = std::get_if<uint32_t>(&v))
        set_value(*u);
    else if (auto* f = std::get_if<float>(&v))
        set_value(*f);
    else if (auto* d = std::get_if<double>(&v))
        set_value(*d);
}

void Slider::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        handle->set_style_enabled(focus_state, active);
        if (active)
            queue_update();
        if (focus_callback)
            focus_callback(active);
        break;
    }
    case EventType::Enable: {
        bool on = std::get<EventEnable>(e.variant).active;
        set_cursor(on ? Cursor::Pointer : Cursor::None);
        set_focus(on ? Focus::Auto : Focus::None);
        handle->set_background_color(on ? ThemeColor::TextDim : ThemeColor::BW25);
        break;
    }
    // The update still queued when focus goes away paints the plain colour and queues no more,
    // which ends the pulse.
    case EventType::Update:
        if (!is_enabled()) {
            handle->set_background_color(ThemeColor::BW25);
        } else if (handle->is_style_enabled(focus_state)) {
            handle->set_background_color(get_pulse_color(750));
            queue_update();
        } else {
            handle->set_background_color(ThemeColor::TextDim);
        }
        break;
    case EventType::Navigate: {
        if (!is_enabled())
            break;
        NavDirection d = std::get<EventNavigate>(e.variant).direction;
        if (d != NavDirection::Left && d != NavDirection::Right)
            break;
        double candidate = d == NavDirection::Right ? value + step_value : value - step_value;
        // At a maximum of 100 with a step of 10, Right gives 110, is limited to 100 and equals the
        // value, so nothing is notified.
        if (candidate > max_value)
            candidate = max_value;
        else if (candidate < min_value)
            candidate = min_value;
        if (candidate != value)
            set_value_internal(candidate, false, true);
        break;
    }
    default:
        break;
    }
}

} // namespace recompui
