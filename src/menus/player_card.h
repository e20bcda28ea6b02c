// One player of the input mapping, in one of two forms chosen when it is built:
//   - the multiplayer card of the controls page: the player's controller chosen from the connected
//     ones, a one-second rumble test with its result, a keyboard switch, the player's recent input and
//     "Edit mapping";
//   - the compact card of the assign-players modal: a numbered square whose icon shows who waits for a
//     device (spinning), who just received one (a short pop) and which device each player has; the
//     waiting card offers a pill that hands the keyboard to that player.
// Runs on the menus' thread with its context open; every question to the input mapping takes that
// layer's own lock inside the call.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/input.h"
#include "menus/input_activity.h"
#include "menus/pill_button.h"
#include "ui/widgets/choice.h"

namespace recompui {

class PlayerCard : public Element {
public:
    enum IconState : int { Hidden = 0, KeyboardIcon = 1, ControllerIcon = 2, Waiting = 3, NextUp = 4 };
    static constexpr int64_t kRumbleTestMs = 1000;
    static constexpr int64_t kRumbleStatusNs = 3'000'000'000;

    PlayerCard(ResourceId id, Element* parent, int player, bool compact);
    std::string_view get_type_name() const override { return "PlayerCard"; }
    void process_event(const Event& e) override;

    // Multiplayer card only: refreshes from the input mapping; `force` when the list of connected
    // controllers changed since the last call.
    void update_multiplayer_controls(const std::vector<recompinput::ConnectedController>& controllers,
                                     bool force);
    // Compact card: one frame of the running (or last) assignment.
    void update_assignment();
    void update_device_icon();
    // Puts the focus back on the edit button (or the device select) at the card's next update.
    void request_refocus() {
        refocus_requested = true;
        queue_update();
    }

    std::function<void(int player)> edit_profile_callback;

    int get_player() const { return player; }
    int get_icon_state() const { return icon_state; }
    Element* get_frame() const { return frame; }
    Svg* get_device_icon() const { return device_icon; }
    PillButton* get_keyboard_pill() const { return keyboard_pill; }
    Button* get_edit_button() const { return edit_button; }
    Select* get_device_select() const { return device_select; }
    Toggle* get_keyboard_toggle() const { return keyboard_toggle; }
    Button* get_rumble_button() const { return rumble_button; }
    Label* get_rumble_status_label() const { return rumble_status_label; }
    const std::string& get_rumble_status_text() const { return rumble_status_text; }
    InputActivity* get_input_activity() const { return input_activity; }

private:
    void create_multiplayer_controls();
    void choose_device(const std::string& value);
    void run_rumble_test();

    Element* frame = nullptr;
    Svg* device_icon = nullptr;
    PillButton* keyboard_pill = nullptr;
    Button* edit_button = nullptr;
    int player;
    bool compact;
    int icon_state = Hidden;
    bool was_awaiting = false;
    bool refocus_requested = false;
    bool instant_scroll = false;
    Select* device_select = nullptr;
    Toggle* keyboard_toggle = nullptr;
    Button* rumble_button = nullptr;
    Label* rumble_status_label = nullptr;
    InputActivity* input_activity = nullptr;
    int last_device_id = -1;
    bool last_keyboard = false;
    bool initialised = false;
    int rumble_status_code = 0;
    uint64_t rumble_status_until = 0;
    std::string rumble_status_text = "No rumble";
};

} // namespace recompui
