// The options page: every option of one configuration as a scrolling column of rows, with a column
// beside it for the description of the option under the pointer or with focus. A configuration
// that needs confirmation gets an "Apply" footer, enabled while something is pending.
//
// The page keeps no values: edits go to the configuration, and once per frame it carries the
// configuration's queued state changes (disabled, hidden, texts, values, descriptions) into the rows.
// Every touch of the configuration happens under the settings lock, so the graphics thread's and the
// main thread's changes never meet a page mid-frame. Runs on the menus' thread with the page's
// context open.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "menus/config_page.h"
#include "menus/option_rows.h"

namespace recompui {

// The lock of every configuration the settings pages edit. Recursive: a save runs the configuration's
// after-save callback, which may read the configuration again.
std::recursive_mutex& settings_mutex();

class ConfigPageOptionsMenu : public ConfigPage {
public:
    ConfigPageOptionsMenu(ResourceId id, Element* parent, recomp::config::Config& config,
                          bool markup_descriptions);
    std::string_view get_type_name() const override { return "ConfigPageOptionsMenu"; }
    void process_event(const Event& e) override;

    void process_config_updates();
    void on_option_changed(const std::string& id, recomp::config::ConfigValueVariant value);
    void show_option_description(const std::string& id);

    const std::vector<ConfigOptionElement*>& get_rows() const { return rows; }
    Element* get_description_element() const { return description_element; }
    Button* get_apply_button() const { return apply_button; }
    ConfigOptionElement* find_row(const std::string& id) const;

private:
    void render_config_options();
    void render_confirmation_footer();
    void set_description_text(const std::string& text);
    void save_config();

    recomp::config::Config* config;
    bool markup_descriptions;
    std::vector<ConfigOptionElement*> rows;
    Element* description_element = nullptr;
    std::string described_option_id;
    Button* apply_button = nullptr;
    OptionDescriptionCallback description_callback;
    OptionChangeCallback change_callback;
};

} // namespace recompui
