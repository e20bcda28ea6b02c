/*
 * Builds a settings page from a configuration's schema: option rows on the left, a description on
 * the right and, if changes need confirming, a footer with "Apply". A row's edit arrives in
 * on_option_changed, which refuses it or writes it to the configuration. Changes of state come
 * back through the configuration's update queue, which each Update event drains into calls on the
 * affected rows. The page's methods take settings_mutex around this work.
 */
#include "menus/options_page.h"

#include <cstdio>

#include "ui/core/ui_context.h"

namespace recompui {

using recomp::config::ConfigOptionType;
using recomp::config::ConfigOptionUpdate;
using recomp::config::ConfigOptionUpdateType;
using recomp::config::ConfigValueVariant;

// One mutex shared by all callers. It is recursive so that a thread already holding it can enter
// another locking method, such as a control callback reaching on_option_changed during
// process_config_updates.
std::recursive_mutex& settings_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {
constexpr uint32_t kPageEvents =
    event_bit(EventType::Hover) | event_bit(EventType::Update) | event_bit(EventType::MenuAction);
} // namespace

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, recomp::config::Config& config_,
                                             bool markup_descriptions_)
    : ConfigPage(id, parent, kPageEvents), config(&config_), markup_descriptions(markup_descriptions_) {
    std::lock_guard lock(settings_mutex());
    ContextId ctx = get_current_context();
    set_as_navigation_container(NavigationType::Vertical);
    // Rows are built before description_element exists, which is why show_option_description
    // checks it for null.
    render_config_options();

    description_element = ctx.create_element<Element>(body->right_column, 0u, "p", true);
    description_element->set_typography(Typography::Body);
    description_element->set_line_height(28);
    description_element->set_padding(8);
    set_description_text("");

    if (config->requires_confirmation()) {
        render_confirmation_footer();
    }
}

void ConfigPageOptionsMenu::render_config_options() {
    ContextId ctx = get_current_context();
    Element* column = body->left_column;
    // The old rows go with the column's children, so the rows vector must be cleared too before it
    // is refilled, or find_row would follow stale pointers.
    column->clear_children();
    column->set_padding(0);
    column->set_display(Display::Block);
    column->set_position(Position::Relative);
    column->set_height(100, Unit::Percent);

    Element* list = ctx.create_element<Element>(column, 0u, "div", false);
    list->set_display(Display::Block);
    list->set_width(100, Unit::Percent);
    // Equal minimum and maximum heights pin the list to the column, so a long list scrolls inside
    // it instead of growing.
    list->set_min_height(100, Unit::Percent);
    list->set_max_height(100, Unit::Percent);
    list->set_padding(16);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::Vertical);

    rows.clear();
    // Both callbacks capture this and are copied into each row, so rows must not outlive the page.
    description_callback = [this](const std::string& option_id) { show_option_description(option_id); };
    change_callback = [this](const std::string& option_id, ConfigValueVariant value) {
        on_option_changed(option_id, std::move(value));
    };

    recomp::config::ConfigSchema schema = config->get_schema();
    // The loop position becomes the row's option_index, the key for its later queries to the
    // configuration, so hidden options get a row as well and are not skipped.
    for (size_t i = 0; i < schema.options.size(); ++i) {
        const std::string& option_id = schema.options[i].id;
        OptionRowArgs args{option_id, i, config, change_callback, description_callback};
        ConfigOptionElement* row = nullptr;
        switch (schema.options[i].type) {
        case ConfigOptionType::Number:
            row = ctx.create_element<ConfigOptionNumber>(list, std::move(args));
            break;
        case ConfigOptionType::String:
            row = ctx.create_element<ConfigOptionString>(list, std::move(args));
            break;
        case ConfigOptionType::Bool:
            row = ctx.create_element<ConfigOptionBool>(list, std::move(args));
            break;
        // Choices land here, as would any type without a case of its own; ConfigOptionEnum needs
        // ConfigOptionEnumData in kind_data, or its std::get throws.
        default:
            row = ctx.create_element<ConfigOptionEnum>(list, std::move(args));
            break;
        }
        // Runs after construction, when the virtual call reaches the derived class. Text and
        // switch rows depend on it, since their constructors don't read the disabled state.
        row->update_disabled();
        row->update_hidden();
        rows.push_back(row);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    ConfigHeaderFooter* bar = show_footer();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    apply_button =
        get_current_context().create_element<Button>(bar->right_container, "Apply", ButtonStyle::Secondary);
    // Nothing has been edited through this page yet; the Update event enables the button if the
    // configuration already has pending changes.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus();
    apply_button->add_pressed_callback([this] {
        std::lock_guard lock(settings_mutex());
        config->save();
        // Asks again instead of simply disabling, so the button stays usable if anything is still
        // pending after the save.
        apply_button->set_enabled(config->has_pending_changes());
    });
}

// Unescaped text is parsed as markup, so characters such as < have meaning only on pages built
// with markup_descriptions. The description element must exist when this is called.
void ConfigPageOptionsMenu::set_description_text(const std::string& text) {
    if (markup_descriptions) {
        description_element->set_text_unescaped(text);
    } else {
        description_element->set_text(text);
    }
}

// Returns null when no row has the id; callers must check.
ConfigOptionElement* ConfigPageOptionsMenu::find_row(const std::string& id) const {
    for (ConfigOptionElement* row : rows) {
        if (row->get_option_id() == id) {
            return row;
        }
    }
    return nullptr;
}

void ConfigPageOptionsMenu::show_option_description(const std::string& id) {
    if (description_element == nullptr) {
        return;
    }
    // Remembered so that a later Description update can tell whether it concerns the option last
    // described.
    described_option_id = id;
    std::lock_guard lock(settings_mutex());
    set_description_text(config->find_option(id).description);
}

void ConfigPageOptionsMenu::on_option_changed(const std::string& id, ConfigValueVariant value) {
    std::lock_guard lock(settings_mutex());
    const auto& by_id = config->get_schema().options_by_id;
    auto found = by_id.find(id);
    // An edit to a disabled option is refused, and its row reloads the configuration's value;
    // otherwise a switch flipped on would keep showing on while the configuration still says off.
    // An id that isn't in the map skips this check.
    if (found != by_id.end() && config->is_option_disabled(found->second)) {
        if (ConfigOptionElement* row = find_row(id)) {
            row->update_value();
        }
        return;
    }
    config->set_option_value(id, std::move(value));
    if (config->requires_confirmation() && apply_button != nullptr) {
        apply_button->set_enabled(config->has_pending_changes());
    }
}

void ConfigPageOptionsMenu::save_config() {
    std::lock_guard lock(settings_mutex());
    config->save();
}

void ConfigPageOptionsMenu::process_event(const Event& e) {
    switch (e.type) {
    case EventType::MenuAction:
        // Does the same as pressing the button. The button's state isn't touched here; the next
        // Update event brings it in line.
        if (std::get<EventMenuAction>(e.variant).action == MenuAction::Apply &&
            config->requires_confirmation()) {
            save_config();
        }
        break;
    case EventType::Update: {
        if (apply_button != nullptr) {
            std::lock_guard lock(settings_mutex());
            // Polled because pending changes can also appear or vanish without an edit on this
            // page. The button is touched only when its state differs.
            bool pending = config->has_pending_changes();
            if (apply_button->is_enabled() != pending) {
                apply_button->set_enabled(pending);
            }
        }
        process_config_updates();
        break;
    }
    case EventType::Hover:
        // Only the page losing the hover clears the text; a row losing it does nothing, so moving
        // between rows doesn't blank the description.
        if (!std::get<EventHover>(e.variant).active && description_element != nullptr) {
            set_description_text("");
        }
        break;
    default:
        break;
    }
}

void ConfigPageOptionsMenu::process_config_updates() {
    // Requests the next Update event, so the queue keeps being polled even when this pass finds it
    // empty.
    queue_update();
    std::lock_guard lock(settings_mutex());
    std::vector<ConfigOptionUpdate> updates;
    // Swapping empties the configuration's queue before any row is touched. Updates queued while
    // rows react wait for the next pass, and the loop never walks a vector that is growing.
    updates.swap(config->update_queue);
    for (const ConfigOptionUpdate& entry : updates) {
        const std::string& option_id = config->get_option(size_t(entry.option_index)).id;
        ConfigOptionElement* row = find_row(option_id);
        // An option without a row is logged and skipped, so the remaining updates still run.
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option_id.c_str());
            continue;
        }
        // Null for the other row kinds, which then ignore the two updates that only concern
        // choices.
        auto* enum_row = dynamic_cast<ConfigOptionEnum*>(row);
        for (ConfigOptionUpdateType kind : entry.updates) {
            switch (kind) {
            case ConfigOptionUpdateType::Disabled:
                row->update_disabled();
                break;
            case ConfigOptionUpdateType::Hidden:
                row->update_hidden();
                break;
            case ConfigOptionUpdateType::OverrideText:
                if (enum_row != nullptr) {
                    enum_row->update_value_override_text();
                }
                break;
            case ConfigOptionUpdateType::EnumValueDisabled:
                if (enum_row != nullptr) {
                    enum_row->update_enum_value_disabled();
                }
                break;
            case ConfigOptionUpdateType::Value:
                row->update_value();
                break;
            case ConfigOptionUpdateType::Description:
                // Replaces the text only for the option last described. If B was described last, a
                // new description for A changes nothing on screen; it is read when A is next
                // focused or hovered.
                if (option_id == described_option_id && description_element != nullptr) {
                    set_description_text(config->get_option(size_t(entry.option_index)).description);
                }
                break;
            }
        }
    }
}

} // namespace recompui
