// Choice widgets: a drop-down Select over the engine's select control, its Option entries, and the
// animated on/off Toggle with its icon variant. User choices call the change callbacks; program
// changes (set_options, set_checked) are silent.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

struct SelectOption {
    std::string text;
    std::string value;
    uint64_t user_data = 0;
};

class Option : public Element {
public:
    Option(ResourceId id, Element* parent, const SelectOption& option);
    std::string_view get_type_name() const override { return "Option"; }
    void process_event(const Event& e) override;
    const SelectOption& get_option() const { return option; }
    bool selected = false;

private:
    SelectOption option;
    Style hover_style, focus_style, disabled_style, active_style;
};

class Select : public Element {
public:
    Select(ResourceId id, Element* parent, std::vector<SelectOption> options, std::string selected_value);
    std::string_view get_type_name() const override { return "Select"; }
    void process_event(const Event& e) override;
    bool handle_navigation_key(Rml::Event& event) override;

    void add_change_callback(std::function<void(SelectOption&, int)> cb) {
        change_callbacks.push_back(std::move(cb));
    }
    void set_options(std::vector<SelectOption> options, std::string selected_value);
    // The option elements are built when the box first opens (or when asked for here); until then
    // the select shows the chosen option's text alone.
    void create_options();
    // A wrapper (not registered) of the engine part with that tag; throws std::runtime_error when
    // the select has none.
    std::unique_ptr<Element> get_element_by_tag(const std::string& tag);

    int get_selected_index() const { return selected_index; }
    Element* get_wrapper() const { return wrapper; }
    Svg* get_caret() const { return caret; }
    const std::vector<Option*>& get_option_elements();
    bool is_open() const { return open; }

private:
    void show_without_options();

    int selected_index = -1;
    std::string selected_value;
    Element* wrapper = nullptr;
    Svg* caret = nullptr;
    std::vector<SelectOption> options;
    std::vector<Option*> option_elements;
    bool open = false;
    bool updating = false;
    bool options_built = false;
    std::vector<std::function<void(SelectOption&, int)>> change_callbacks;
};

struct ToggleColors {
    ThemeColor border;
    ThemeColor hover_background;
    ThemeColor knob;
    ThemeColor knob_disabled;
};

// The state styles a toggle's parts or a select take (defined with them): shared by every widget of
// the same colours.
struct ToggleLook;
struct SelectLook;

class Toggle : public Element {
public:
    Toggle(ResourceId id, Element* parent, uint32_t large = 0);
    std::string_view get_type_name() const override { return "Toggle"; }
    void process_event(const Event& e) override;

    virtual ToggleColors get_unchecked_colors() const;
    virtual ToggleColors get_checked_colors() const;
    virtual void set_checked_internal(bool checked, bool animate, bool force, bool call_callbacks);

    void set_checked(bool on) { set_checked_internal(on, false, false, false); }
    bool is_checked() const { return checked; }
    void add_checked_callback(std::function<void(bool)> cb) { checked_callbacks.push_back(std::move(cb)); }
    // The knob's left offset in dp.
    float get_floater_left() const { return floater_left; }
    Element* get_floater() const { return floater; }
    Element* get_edge() const { return border; }

protected:
    // For a variant in other colours when unchecked (the constructor cannot ask the variant's
    // override yet).
    Toggle(ResourceId id, Element* parent, uint32_t large, const ToggleColors& unchecked);
    float target_offset(bool on) const;

private:
    void set_state_on_all(std::string_view state, bool on);

    Element* floater = nullptr;
    PseudoBorder* border = nullptr;
    FocusBorder* focus_border = nullptr;
    float floater_left = 0;
    uint64_t last_update_time = 0;
    std::vector<std::function<void(bool)>> checked_callbacks;
    bool checked = false;
    uint32_t large;
};

class IconToggle : public Toggle {
public:
    IconToggle(ResourceId id, Element* parent, const std::string& unchecked_icon,
               const std::string& checked_icon, uint32_t large = 0);
    std::string_view get_type_name() const override { return "IconToggle"; }
    ToggleColors get_unchecked_colors() const override;
    void set_checked_internal(bool checked, bool animate, bool force, bool call_callbacks) override;
    Svg* get_unchecked_icon() const { return unchecked_icon; }
    Svg* get_checked_icon() const { return checked_icon; }

private:
    bool icons_ready = false;
    Svg* unchecked_icon = nullptr;
    Svg* checked_icon = nullptr;
};

} // namespace recompui
