/*
 * Builds the rows of a settings page: the base class lays out a column with the option's name, and
 * each derived constructor adds its control below and loads the current value. Edits leave through
 * the control's callback as a typed variant, and state comes back when the update methods read the
 * configuration again. Rows keep a raw configuration pointer and a schema position, so the
 * configuration must outlive them and its options must keep their order.
 */
#include "menus/option_rows.h"

#include "ui/core/ui_context.h"

namespace recompui {

using recomp::config::ConfigOptionEnumData;
using recomp::config::ConfigOptionNumberData;
using recomp::config::ConfigValueVariant;

namespace {

constexpr uint32_t kRowEvents = event_bit(EventType::Focus) | event_bit(EventType::Hover);

} // namespace

// ---- ConfigOptionElement ----

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, OptionRowArgs args)
    : Element(id, parent, kRowEvents, "div", false), option_id(std::move(args.option_id)),
      option_index(args.option_index), config(args.config), change_callback(std::move(args.change_callback)),
      description_callback(std::move(args.description_callback)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(NavigationType::Spatial);

    // option() reads through config and option_index, which the initialiser list has already set;
    // config must not be null.
    const std::string& name = option().name;
    name_label = get_current_context().create_element<Label>(this, name, Typography::Header4);
    // A nameless row still gets its label, so name_label is never null after construction; the row
    // drops its top padding of 12 instead of adding a gap below the name.
    if (name.empty()) {
        set_padding_top(0);
    } else {
        name_label->set_margin_bottom(8);
    }
    // Callable here because it isn't virtual. update_value and update_disabled are still pure
    // virtual at this point, so they are left to the derived constructors and the page.
    update_hidden();
}

// For controls that take the focus themselves. Losing the focus is ignored, so the description
// stays until something else replaces or clears it.
std::function<void(bool)> ConfigOptionElement::describe_on_focus() {
    return [this](bool active) {
        if (active) {
            description_callback(option_id);
        }
    };
}

// Narrows the base constructor's gap from 8 to 4. Nameless rows are skipped, or they would gain a
// margin under an empty label.
void ConfigOptionElement::tighten_name_gap() {
    if (!option().name.empty()) {
        name_label->set_margin_bottom(4);
    }
}

// Callers unpack the result with std::get: uint32_t for a choice, double for a number, std::string
// for text, bool for a switch. A row class that doesn't match its option's kind would throw
// std::bad_variant_access.
ConfigValueVariant ConfigOptionElement::current_value() const {
    return config->requires_confirmation() ? config->get_temp_option_value(option_id)
                                           : config->get_option_value(option_id);
}

void ConfigOptionElement::update_hidden() {
    bool hidden = config->is_option_hidden(option_index);
    // Showing the row again uses Flex because the constructor laid it out as a flex column.
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
}

void ConfigOptionElement::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus:
        if (std::get<EventFocus>(e.variant).active) {
            description_callback(option_id);
            // Focus can move to a row outside the visible part of a scrolling list, so it is
            // brought into view. Hover needs no scrolling, as the pointer is already on the row.
            scroll_into_view(false);
        }
        break;
    case EventType::Hover:
        if (std::get<EventHover>(e.variant).active) {
            description_callback(option_id);
        }
        break;
    default:
        break;
    }
}

// ---- ConfigOptionEnum ----

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, OptionRowArgs args)
    : ConfigOptionElement(id, parent, std::move(args)) {
    ContextId ctx = get_current_context();
    Element* value_line = ctx.create_element<Element>(this, 0u, "div", false);
    value_line->set_display(Display::Flex);
    value_line->set_flex_direction(FlexDirection::Row);
    value_line->set_align_items(AlignItems::Center);
    value_line->set_justify_content(JustifyContent::FlexStart);
    value_line->set_width(100, Unit::Percent);
    value_line->set_gap(12);
    tighten_name_gap();
    radio = ctx.create_element<Radio>(value_line);
    radio->set_focus_callback(describe_on_focus());
    // Radio positions match the order of the values, but the number reported is the value's own:
    // with values 2, 5 and 9, position 1 reports 5. The bounds check drops the "nothing matches"
    // position that update_value can set.
    radio->add_index_changed_callback([this](uint32_t index) {
        const auto& values = std::get<ConfigOptionEnumData>(option().kind_data).values;
        if (index < values.size()) {
            change_callback(option_id, ConfigValueVariant{values[index].value});
        }
    });
    override_text_label = ctx.create_element<Label>(value_line, "", Typography::Label);
    override_text_label->set_color(ThemeColor::Primary);
    // Options must exist before the update calls below; update_enum_value_disabled returns early
    // when there are none.
    for (const auto& value : std::get<ConfigOptionEnumData>(option().kind_data).values) {
        radio->add_option(value.name);
    }
    update_value();
    update_value_override_text();
    update_enum_value_disabled();
}

void ConfigOptionEnum::update_value() {
    uint32_t value = std::get<uint32_t>(current_value());
    const auto& values = std::get<ConfigOptionEnumData>(option().kind_data).values;
    // Starts one past the last position, meaning no match. With values 2, 5 and 9, a stored 5
    // gives position 1, while a stored 7 leaves 3, which belongs to no option.
    uint32_t index = uint32_t(values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].value == value) {
            index = uint32_t(i);
            break;
        }
    }
    radio->set_index(index);
}

void ConfigOptionEnum::update_disabled() {
    update_enum_value_disabled();
}

void ConfigOptionEnum::update_value_override_text() {
    override_text_label->set_text(config->get_option_value_override_text(option_index));
}

void ConfigOptionEnum::update_enum_value_disabled() {
    const std::vector<RadioOption*>& options = radio->get_options();
    if (options.empty()) {
        return;
    }
    // A disabled option turns off all its choices; otherwise each choice follows its own state,
    // looked up by position and not by value.
    bool disabled = config->is_option_disabled(option_index);
    for (size_t i = 0; i < options.size(); ++i) {
        options[i]->set_enabled(!disabled && !config->is_enum_value_disabled(option_index, uint32_t(i)));
    }
}

// ---- ConfigOptionNumber ----

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, OptionRowArgs args)
    : ConfigOptionElement(id, parent, std::move(args)) {
    const auto& data = std::get<ConfigOptionNumberData>(option().kind_data);
    slider = get_current_context().create_element<Slider>(this, data.percent ? SliderType::Percent
                                                                             : SliderType::Decimal);
    slider->set_width(100, Unit::Percent);
    slider->set_max_width(512);
    // Range, step and precision come before update_value, so the first value meets a slider that
    // is already configured.
    slider->set_min_value(data.min);
    slider->set_max_value(data.max);
    slider->set_step_value(data.step);
    slider->set_precision(data.precision);
    slider->add_value_changed_callback(
        [this](double value) { change_callback(option_id, ConfigValueVariant{value}); });
    slider->set_focus_callback(describe_on_focus());
    update_value();
    update_disabled();
}

void ConfigOptionNumber::update_value() {
    slider->set_value(std::get<double>(current_value()));
}

void ConfigOptionNumber::update_disabled() {
    bool disabled = config->is_option_disabled(option_index);
    // Unlike the other kinds, this one switches the row element as well as its control.
    set_enabled(!disabled);
    slider->set_enabled(!disabled);
}

// ---- ConfigOptionString ----

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, OptionRowArgs args)
    : ConfigOptionElement(id, parent, std::move(args)) {
    tighten_name_gap();
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100, Unit::Percent);
    text_input->set_max_width(100, Unit::Percent);
    // The text is loaded before the change callback is attached, so filling the input during
    // construction can't be reported as an edit.
    update_value();
    text_input->add_text_changed_callback(
        [this](const std::string& text) { change_callback(option_id, ConfigValueVariant{text}); });
    text_input->set_focus_callback(describe_on_focus());
}

void ConfigOptionString::update_value() {
    text_input->set_text(std::get<std::string>(current_value()));
}

void ConfigOptionString::update_disabled() {
    text_input->set_enabled(!config->is_option_disabled(option_index));
}

// ---- ConfigOptionBool ----

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, OptionRowArgs args)
    : ConfigOptionElement(id, parent, std::move(args)) {
    tighten_name_gap();
    toggle = get_current_context().create_element<Toggle>(this, 0u);
    // Set before the callback is attached, for the same reason as in the text row. The disabled
    // state isn't read in this constructor; the page calls update_disabled once the row exists.
    update_value();
    toggle->add_checked_callback([this](bool on) { change_callback(option_id, ConfigValueVariant{on}); });
}

void ConfigOptionBool::update_value() {
    toggle->set_checked(std::get<bool>(current_value()));
}

void ConfigOptionBool::update_disabled() {
    toggle->set_enabled(!config->is_option_disabled(option_index));
}

} // namespace recompui
