// The controls tab's page: the bindings of every game input in the profile being edited, two slots
// per input, recorded through the input mapping's binding scan; a switch between the controller and
// the keyboard profile and "Reset to defaults" in the footer.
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
    recompinput::InputDevice device_kind() const;

private:
    void render_header();
    void render_body();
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
    bool multiplayer = false;
    bool show_keyboard[2] = {false, false};
    bool scan_pending = false;
    bool scan_was_menu_input = false;
    GameInputGroup game_group{"", {}};
    GameInputGroup menu_group{"Menu Inputs", {}};
    std::vector<GameInputRowsWrapper*> row_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Button* reset_button = nullptr;
    Element* description = nullptr;
};

// Builds the controls page in the parent (the modal's body), with the context open.
void create_controls_page(ContextId context, Element* parent);

} // namespace recompui
