// A row of mutually exclusive text options; its value is the index of the selected option. Options
// are linked left and right among themselves; navigation set on the radio reaches the row's ends.
// A user's click tells the index callbacks; program and mod selections are silent.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

class RadioOption : public Element {
public:
    RadioOption(ResourceId id, Element* parent, std::string_view text, uint32_t index);
    std::string_view get_type_name() const override { return "LabelRadioOption"; }
    void process_event(const Event& e) override;
    void set_pressed_callback(std::function<void(uint32_t)> cb) { pressed_callback = std::move(cb); }
    void set_focus_callback(std::function<void(bool)> cb) { focus_callback = std::move(cb); }

private:
    Style hover_style, checked_style, focus_style, disabled_style;
    std::function<void(uint32_t)> pressed_callback;
    std::function<void(bool)> focus_callback;
    uint32_t index;
};

class Radio : public Container {
public:
    Radio(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "LabelRadio"; }

    void add_option(std::string_view text);
    // Selects without telling the callbacks; the index may name no option.
    void set_index(uint32_t index) { set_index_internal(index, false, false); }
    void set_index_internal(uint32_t index, bool force, bool notify);
    uint32_t get_index() const { return index; }
    void add_index_changed_callback(std::function<void(uint32_t)> cb) {
        index_changed_callbacks.push_back(std::move(cb));
    }
    void set_focus_callback(std::function<void(bool)> cb) { focus_callback = std::move(cb); }
    const std::vector<RadioOption*>& get_options() const { return options; }

    void set_nav_auto(NavDirection direction) override;
    void set_nav_none(NavDirection direction) override;
    void set_nav(NavDirection direction, Element& target) override;
    void set_nav_manual(NavDirection direction, const std::string& target) override;
    void process_event(const Event& e) override;
    InputValue get_input_value() const override { return index; }
    void set_input_value(const InputValue& value) override;

private:
    // The options a navigation change on the radio reaches as well.
    template <typename F> void for_nav_options(NavDirection direction, F&& apply);

    std::vector<RadioOption*> options;
    uint32_t index = 0;
    std::vector<std::function<void(uint32_t)>> index_changed_callbacks;
    std::function<void(bool)> focus_callback;
};

} // namespace recompui
