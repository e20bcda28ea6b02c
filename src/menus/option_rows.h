// Option rows: one row per option of a settings page, its control chosen by the option's kind
// (radio row for a choice, slider for a number, text input for a string, toggle for a switch).
//
// A row never writes the configuration: it reports edits through the change callback and its option
// id through the description callback (on focus or hover); the page decides. The page calls the
// update operations when the configuration's state changes; they read the configuration again.
#pragma once

#include <functional>
#include <string>

#include "config/config.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/radio.h"
#include "ui/widgets/slider.h"

namespace recompui {

using OptionChangeCallback = std::function<void(const std::string&, recomp::config::ConfigValueVariant)>;
using OptionDescriptionCallback = std::function<void(const std::string&)>;

// What every row kind is built from, in this order: the option's id and its place in the
// configuration's schema, the configuration, and the page's two callbacks.
struct OptionRowArgs {
    std::string option_id;
    size_t option_index = 0;
    const recomp::config::Config* config = nullptr;
    OptionChangeCallback change_callback;
    OptionDescriptionCallback description_callback;
};

class ConfigOptionElement : public Element {
public:
    ConfigOptionElement(ResourceId id, Element* parent, OptionRowArgs args);
    std::string_view get_type_name() const override { return "ConfigOptionElement"; }
    void process_event(const Event& e) override;

    virtual void update_value() = 0;
    virtual void update_disabled() = 0;
    void update_hidden();

    const std::string& get_option_id() const { return option_id; }
    Label* get_name_label() const { return name_label; }

protected:
    // The value the row shows: the pending one under confirmation, else the committed one.
    recomp::config::ConfigValueVariant current_value() const;
    const recomp::config::ConfigOption& option() const { return config->get_option(option_index); }
    // A control's focus callback: gaining the focus shows this option's description.
    std::function<void(bool)> describe_on_focus();
    // The tighter gap under the name of rows whose control sits right below it.
    void tighten_name_gap();

    std::string option_id;
    size_t option_index;
    const recomp::config::Config* config;
    OptionChangeCallback change_callback;
    OptionDescriptionCallback description_callback;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, OptionRowArgs args);
    std::string_view get_type_name() const override { return "ConfigOptionEnum"; }
    void update_value() override;
    void update_disabled() override;
    void update_value_override_text();
    void update_enum_value_disabled();

    Radio* get_radio() const { return radio; }
    Label* get_override_text_label() const { return override_text_label; }

private:
    Radio* radio = nullptr;
    Label* override_text_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, OptionRowArgs args);
    std::string_view get_type_name() const override { return "ConfigOptionNumber"; }
    void update_value() override;
    void update_disabled() override;
    Slider* get_slider() const { return slider; }

private:
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, OptionRowArgs args);
    std::string_view get_type_name() const override { return "ConfigOptionString"; }
    void update_value() override;
    void update_disabled() override;
    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, OptionRowArgs args);
    std::string_view get_type_name() const override { return "ConfigOptionBool"; }
    void update_value() override;
    void update_disabled() override;
    Toggle* get_toggle() const { return toggle; }

private:
    Toggle* toggle = nullptr;
};

} // namespace recompui
