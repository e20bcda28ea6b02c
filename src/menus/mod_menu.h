// The mods tab's page: the game's mods in the game's mod order with thumbnail, name and short
// description; the selected mod in a details panel with its enable switch and "Configure"; entries
// reordered by dragging (a drop writes the new position into the mod system at once); a footer with
// "Install Mods", a rescan button and "Open Mods Folder".
//
// At most one page is live; update_mod_list and refresh_mod_menu reach it from outside by opening
// the settings modal's context first, so no other thread or context ever touches the page directly.
// Runs on the menus' thread.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

#include "menus/config_page.h"
#include "mods/mod_context.h"
#include "ui/widgets/choice.h"
#include "ui/widgets/modal.h"

namespace recompui {

std::string get_mod_thumbnail_image_name(const std::string& mod_id);
// The details panel's authors line: "Authors:", then the names, the first after a space and the others
// after a comma and a space.
std::string authors_line(const std::vector<std::string>& authors);

class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "ModEntryView"; }
    void process_event(const Event& e) override;
    void set_mod_details(const recomp::mods::ModDetails& details);
    void set_mod_thumbnail(const std::string& image_name);
    void set_mod_enabled(bool enabled);
    Label* get_name_label() const { return name_label; }

private:
    Image* thumbnail = nullptr;
    Element* text_column = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style, hover_style, checked_hover_style, focus_style;
};

class ModEntryButton : public Element {
public:
    ModEntryButton(ResourceId id, Element* parent, int mod_index);
    std::string_view get_type_name() const override { return "ModEntryButton"; }
    void process_event(const Event& e) override;
    ModEntryView* get_view() const { return view; }

    std::function<void(int)> selected_callback;
    std::function<void(int, const EventDrag&)> drag_callback;

private:
    int mod_index;
    ModEntryView* view = nullptr;
};

class ModEntrySpacer : public Element {
public:
    ModEntrySpacer(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "ModEntrySpacer"; }
    void process_event(const Event& e) override;
    void set_height_now(float dp);
    void set_target_height(float dp);
    void set_highlighted(bool on);
    float get_target_height() const { return target_height; }

private:
    float height = 0;
    float target_height = 0;
    int64_t last_update_time = 0;
};

// The selected mod: thumbnail, name, version and authors, description, the enable switch, the reason
// a switch is locked, and "Configure".
class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "ModDetailsPanel"; }
    void set_mod_details(const recomp::mods::ModDetails& details, const std::string& thumbnail, bool checked,
                         bool toggle_enabled, bool locked, bool configure_enabled, int32_t reason);
    void set_mod_toggled_callback(std::function<void(bool)> callback) { toggled = std::move(callback); }
    void set_mod_configure_pressed_callback(std::function<void()> callback) {
        configure = std::move(callback);
    }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Button* get_configure_button() const { return configure_button; }
    Label* get_reason_label() const { return reason_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_description_label() const { return description; }
    ScrollContainer* get_body() const { return body; }
    // Locks the switch until the next mod is shown (the game's state forbids toggling the mod).
    void disable_toggle();

private:
    Image* thumbnail = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    ScrollContainer* body = nullptr;
    Label* authors_label = nullptr;
    Label* description = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* reason_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> toggled;
    std::function<void()> configure;
};

class ModMenu : public Element {
public:
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    std::string_view get_type_name() const override { return "ModMenu"; }
    void process_event(const Event& e) override;

    static ModMenu* live_page;
    void request_list_update(bool scan);

    const std::vector<ModEntryButton*>& get_entries() const { return entries; }
    const std::vector<ModEntrySpacer*>& get_spacers() const { return spacers; }
    const std::vector<recomp::mods::ModDetails>& get_mod_details() const { return mod_details; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    Element* get_empty_notice() const { return empty_notice; }
    Element* get_body() const { return body; }
    Button* get_install_button() const { return install_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    int get_selected_index() const { return selected_index; }
    int get_drop_index() const { return drop_index; }

    void mod_selected(int index);
    void mod_dragged(int index, const EventDrag& drag);
    void mod_configure_requested();
    void refresh_mods(bool scan);

private:
    void create_mod_list();
    void open_install_dialog();
    void set_entry_look(size_t index);
    ModEntrySpacer* drop_marker(int position, int dragged) const;

    Container* body = nullptr;
    Container* list_panel = nullptr;
    ScrollContainer* list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Container* empty_notice = nullptr;
    Container* footer = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* folder_button = nullptr;
    int selected_index = -1;
    std::vector<ModEntryButton*> entries;
    std::vector<ModEntrySpacer*> spacers;
    std::vector<float> entry_tops;
    ModEntryView* drag_view = nullptr;
    float drag_start_y = 0;
    float dragged_entry_top = 0;
    int drop_index = 0;
    std::vector<recomp::mods::ModDetails> mod_details;
    std::unordered_set<std::string> thumbnail_names;
    std::string game_mod_id;
    bool list_update_requested = false;
    bool scan_requested = false;
};

// The modal in which a mod's configuration is edited (created by the first page).
Modal* get_mod_config_modal();

// Builds the mods page in the parent (the modal's body), with the context open.
void create_mods_page(ContextId context, Element* parent);
// Asks the live mods page to rebuild its list at its next update (after a rescan of the mods folder
// when asked); without a live page, a rescan is made by the next page built. Opens the settings
// modal's context itself.
void update_mod_list(bool rescan);
// Asks the live mods page, if any, for an update (the game may have started meanwhile).
void refresh_mod_menu();
// Forgets a rescan asked for while no page was live, as at the start of a process.
void reset_mod_menu_for_tests();

// The multi-file dialog "Install Mods" uses; tests install their own, empty restores the platform's.
using MultiFileDialogFunction = std::function<void(
    const std::function<void(bool, const std::vector<std::filesystem::path>&, const std::string&)>& done)>;
void set_mods_file_dialog(MultiFileDialogFunction dialog);

} // namespace recompui
