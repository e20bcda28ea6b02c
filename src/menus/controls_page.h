// The controls tab's page: the bindings of every game input in the profile being edited, two slots
// per input, recorded through the input mapping's binding scan; a switch between the controller and
// the keyboard profile and "Reset to defaults" in the footer.
//
// With several players the page first shows the players view: a card per player, the connected devices
// with their player and recent input, and "Assign players". A card's "Edit mapping" opens the editor
// on that player's profile; "Go back" (or the player losing both devices) returns.
//
// The page redraws from a refresh counter that other threads may raise (request_refresh is atomic);
// it compares the counter in its own per-frame update. A recording starts a binding scan; the first
// update that sees the scan ended refreshes every row. Runs on the menus' thread with the settings
// modal's context open.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "menus/config_page.h"
#include "menus/input_activity.h"
#include "menus/player_card.h"
#include "ui/widgets/choice.h"

namespace recompui {

struct GameInputContext {
    std::string name;
    std::string description;
    recompinput::GameInput input;
    bool clearable;
};

struct GameInputGroup {
    std::string name;
    std::vector<GameInputContext> inputs;
};

// One binding slot: the binding's glyph or key name, a question mark for "UNKNOWN", and a pulsing
// dot while it records.
class BindingButton : public Element {
public:
    BindingButton(ResourceId id, Element* parent, const std::string& binding_text);
    std::string_view get_type_name() const override { return "BindingButton"; }
    void process_event(const Event& e) override;

    void add_pressed_callback(std::function<void()> callback) {
        pressed_callbacks.push_back(std::move(callback));
    }
    void set_binding(const std::string& text);
    void set_recording(bool on);
    bool is_recording() const { return recording; }
    const std::string& get_binding_text() const { return binding_text; }

private:
    bool recording = false;
    std::string binding_text;
    Element* text_element = nullptr;
    Svg* question_icon = nullptr;
    Element* recording_overlay = nullptr;
    Element* dot = nullptr;
    Element* ring_holder = nullptr;
    Svg* ring = nullptr;
    Style hover_style, focus_style, disabled_style;
    std::vector<std::function<void()>> pressed_callbacks;
};

class ScrollBuffer : public Element {
public:
    ScrollBuffer(ResourceId id, Element* parent, float margin);
    std::string_view get_type_name() const override { return "ScrollBuffer"; }
};

class GameInputRow : public Element {
public:
    GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                 std::function<void()> on_focus, std::function<void(recompinput::GameInput, int)> on_bind,
                 std::function<void(recompinput::GameInput, bool)> on_clear_or_reset);
    std::string_view get_type_name() const override { return "GameInputRow"; }
    void ProcessEvent(Rml::Event& event) override;
    void process_event(const Event& e) override;

    void update_bindings(const std::vector<recompinput::InputField>& bindings);
    recompinput::GameInput get_input() const { return input; }
    const std::vector<BindingButton*>& get_binding_buttons() const { return binding_buttons; }
    IconButton* get_action_button() const { return action_button; }

private:
    recompinput::GameInput input;
    std::vector<recompinput::InputField> shown_bindings;
    ScrollBuffer* scroll_buffer = nullptr;
    std::vector<BindingButton*> binding_buttons;
    IconButton* action_button = nullptr;
    Style active_style;
    std::function<void()> on_focus;
};

class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& name, bool is_menu_group);
    std::string_view get_type_name() const override { return "GameInputRowsWrapper"; }
    bool is_menu_group;
};

// One connected device on the players view: its name, the player holding it and its recent input.
class ConnectedDeviceRow : public Element {
public:
    ConnectedDeviceRow(ResourceId id, Element* parent, const std::string& name);
    void process_event(const Event& e) override;
    void update(int32_t player, int64_t ns_since_input, const std::string& activity_label);

    Label* get_player_label() const { return player_label; }
    InputActivity* get_activity() const { return activity; }

private:
    Label* player_label = nullptr;
    InputActivity* activity = nullptr;
    int32_t shown_player = -2; // neither a player nor "not assigned": the first update writes the label
    Style focus_style;
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    std::string_view get_type_name() const override { return "ConfigPageControls"; }
    void process_event(const Event& e) override;

    // Any thread, page or not: raises the process-wide refresh counter; the live page (if any)
    // rebuilds at its next update. No other thread ever touches the page itself.
    static void request_refresh() { refresh_count.fetch_add(1); }
    // The page that exists now, or null; only the menus' thread reads it.
    static ConfigPageControls* live_page;

    const std::vector<GameInputRow*>& get_input_rows() const { return input_rows; }
    const std::vector<GameInputRowsWrapper*>& get_row_wrappers() const { return row_wrappers; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Button* get_reset_button() const { return reset_button; }
    Element* get_description() const { return description; }
    int32_t get_edited_profile() const { return edited_profile; }
    int32_t get_edited_player() const { return edited_player; }
    bool is_editing_mapping() const { return editing_mapping; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    const std::vector<ConnectedDeviceRow*>& get_device_rows() const { return device_rows; }
    Label* get_editing_label() const { return editing_label; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }
    recompinput::InputDevice device_kind() const;

private:
    void render_header();
    void render_body();
    void render_body_players();
    void update_connected_devices();
    void edit_player(int player);
    void render_control_mappings();
    void render_footer();
    void refresh_bindings();
    void update_edited_profile();
    void build_input_groups();
    void clear_or_reset_input(recompinput::GameInput input, bool reset);
    const GameInputContext* find_input_context(recompinput::GameInput input) const;

    static inline std::atomic<int32_t> refresh_count{0};
    int32_t seen_refresh_count = refresh_count.load();
    int32_t edited_player = 0;
    int32_t edited_profile = -1;
    int64_t player_count = 1;
    bool multiplayer = false;
    bool editing_mapping = true;
    bool show_keyboard[2] = {false, false};
    bool player_has_controller = false;
    bool player_has_keyboard = false;
    bool players_view_built = false;
    bool scan_pending = false;
    bool scan_was_menu_input = false;
    bool focus_first_binding = false;
    bool refocus_player_card = false;
    GameInputGroup game_group{"", {}};
    GameInputGroup menu_group{"Menu Inputs", {}};
    std::vector<PlayerCard*> player_cards;
    Element* devices_container = nullptr;
    std::vector<ConnectedDeviceRow*> device_rows;
    std::vector<recompinput::ConnectedController> known_controllers;
    std::vector<GameInputRowsWrapper*> row_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Button* reset_button = nullptr;
    Element* description = nullptr;
    Label* editing_label = nullptr;
    std::string editing_text;
    Button* go_back_button = nullptr;
    Button* assign_players_button = nullptr;
};

// Builds the controls page in the parent (the modal's body), with the context open.
void create_controls_page(ContextId context, Element* parent);

} // namespace recompui
