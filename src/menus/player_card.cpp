/*
 * Shows one player's input assignment by polling the input mapping, not by being notified. In the
 * multiplayer form, the widgets' callbacks write to the mapping and the next
 * update_multiplayer_controls reads the result back, touching most widgets only when the device or
 * keyboard flag differs from the last call. In the compact form, update_assignment redraws the
 * icon, its animation and the keyboard pill from the assignment's present state. The pointers of
 * the form not built stay null, which is how each update knows to do nothing.
 */
#include "menus/player_card.h"

#include <limits>

#include "guestos/clock.h"
#include "ui/core/ui_context.h"
#include "ui/widgets/pulse.h"

namespace recompui {

namespace {

// Side of the compact card's square; the device icon takes half of it, 64.
constexpr float kCompactSize = 128;

// A plain row of the multiplayer card: its children spread to both ends, Left and Right move between them.
Element* create_card_row(ContextId ctx, Element* parent) {
    Element* row = ctx.create_element<Element>(parent, 0u, "div", false);
    row->set_display(Display::Flex);
    row->set_align_items(AlignItems::Center);
    row->set_justify_content(JustifyContent::SpaceBetween);
    row->set_as_navigation_container(NavigationType::Horizontal);
    row->set_gap(12);
    return row;
}

// Turns the result code of a rumble test into a message. Codes without one, 0 among them, give an
// empty text, which lets the caller fall back to the running or "No rumble" status.
const char* rumble_status_for(int code) {
    switch (code) {
    case 1:
        return "No rumble";
    case 2:
        return "Press a button on it first";
    case 3:
        return "Rumble failed";
    default:
        return "";
    }
}

bool has_focus(Element* e) {
    return e != nullptr && get_current_context().get_focused_element() == e;
}

} // namespace

// The player index counts from 0 and the labels from 1, so player 0 is shown as "P1". The card
// must be built with its context open, as the children come from the current context.
PlayerCard::PlayerCard(ResourceId id, Element* parent, int player_, bool compact_)
    : Element(id, parent, event_bit(EventType::Focus), "div", false), player(player_), compact(compact_) {
    if (!compact) {
        create_multiplayer_controls();
        return;
    }
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_width(kCompactSize);
    set_height_auto();
    set_gap(8);

    ContextId ctx = get_current_context();
    frame = ctx.create_element<Element>(this, 0u, "div", false);
    frame->set_display(Display::Flex);
    frame->set_position(Position::Relative);
    frame->set_flex_direction(FlexDirection::Column);
    frame->set_align_items(AlignItems::Center);
    frame->set_justify_content(JustifyContent::Center);
    frame->set_width(kCompactSize);
    frame->set_height(kCompactSize);
    frame->set_border_color(ThemeColor::BorderSoft);
    frame->set_border_width(theme_border_width);
    frame->set_border_radius(theme_radius_small);
    frame->set_background_color(ThemeColor::Transparent);

    Label* number = ctx.create_element<Label>(frame, "P" + std::to_string(player + 1), LabelStyle::Small);
    number->set_position(Position::Absolute);
    number->set_top(8);
    number->set_left(8);
    number->set_color(ThemeColor::TextDim);

    device_icon = ctx.create_element<Svg>(frame, "icons/RecordBorder.svg");
    device_icon->set_width(kCompactSize / 2);
    device_icon->set_height(kCompactSize / 2);
    device_icon->set_image_color(ThemeColor::TextDim);
    // Hidden until the first update_device_icon picks a picture and shows it.
    device_icon->set_display(Display::None);
}

void PlayerCard::create_multiplayer_controls() {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_as_navigation_container(NavigationType::Vertical);
    set_flex(1, 1, 0, Unit::Percent);
    set_min_width(0);
    set_padding(12);
    set_gap(8);
    set_border_width(theme_border_width);
    set_border_radius(theme_radius_small);
    set_border_color(ThemeColor::BorderSoft);

    ContextId ctx = get_current_context();
    ctx.create_element<Label>(this, "Player " + std::to_string(player + 1), LabelStyle::Header);
    ctx.create_element<Label>(this, "Controller", LabelStyle(5));
    // Starts with "None" alone; the first update fills in the connected controllers, because
    // initialised is still false then.
    device_select = ctx.create_element<Select>(this, std::vector<SelectOption>{{"None", "none"}}, "none");
    device_select->set_min_width(0);
    device_select->add_change_callback([this](SelectOption& option, int) { choose_device(option.value); });

    Element* first_row = create_card_row(ctx, this);
    Element* rumble_group = ctx.create_element<Element>(first_row, 0u, "div", false);
    rumble_group->set_display(Display::Flex);
    rumble_group->set_flex(1, 1);
    rumble_group->set_min_width(0);
    rumble_group->set_flex_wrap(FlexWrap::Wrap);
    rumble_group->set_align_items(AlignItems::Center);
    rumble_group->set_gap(8);
    rumble_button = ctx.create_element<Button>(rumble_group, "Rumble 1 s", ButtonStyle::Secondary, 32);
    rumble_button->set_flex_shrink(0);
    rumble_button->add_pressed_callback([this] { run_rumble_test(); });
    // The label begins with the text held in rumble_status_text, so the later comparison against
    // that member matches what is on screen.
    rumble_status_label = ctx.create_element<Label>(rumble_group, rumble_status_text, LabelStyle(5));
    rumble_status_label->set_min_width(0);
    rumble_status_label->set_white_space(WhiteSpace::Normal);
    rumble_status_label->set_color(ThemeColor::TextDim);

    Element* keyboard_group = ctx.create_element<Element>(first_row, 0u, "div", false);
    keyboard_group->set_display(Display::Flex);
    keyboard_group->set_align_items(AlignItems::Center);
    keyboard_group->set_gap(8);
    keyboard_group->set_flex_shrink(0);
    ctx.create_element<Label>(keyboard_group, "Keyboard", LabelStyle(5));
    keyboard_toggle = ctx.create_element<Toggle>(keyboard_group, 0u);
    keyboard_toggle->add_checked_callback([this](bool on) { recompinput::set_player_keyboard(player, on); });

    Element* second_row = create_card_row(ctx, this);
    input_activity = ctx.create_element<InputActivity>(second_row);
    edit_button = ctx.create_element<Button>(second_row, "Edit mapping", ButtonStyle::Secondary, 32);
    edit_button->set_flex_shrink(0);
    // The callback is looked up at the press, so the page may set edit_profile_callback after
    // building the card.
    edit_button->add_pressed_callback([this] {
        if (edit_profile_callback) {
            edit_profile_callback(player);
        }
    });
}

// The value is "none" or a controller's instance id in decimal, as written by
// update_multiplayer_controls. The id is looked up in a fresh list, so a controller unplugged
// while the list was open is not found and the assignment stays as it was. Choosing the present
// device again does nothing.
void PlayerCard::choose_device(const std::string& value) {
    SDL_GameController* current = recompinput::get_player_controller(player);
    if (value == "none") {
        if (current != nullptr) {
            recompinput::assign_controller_to_player(player, nullptr);
        }
        return;
    }
    SDL_GameController* chosen = nullptr;
    for (const recompinput::ConnectedController& c : recompinput::get_connected_controllers()) {
        if (std::to_string(c.instance_id) == value) {
            chosen = c.controller;
        }
    }
    if (chosen != nullptr && chosen != current) {
        recompinput::assign_controller_to_player(player, chosen);
    }
}

void PlayerCard::run_rumble_test() {
    recompinput::test_controller_rumble(recompinput::get_player_controller(player), uint32_t(kRumbleTestMs),
                                        &rumble_status_code);
    // A message for the result code may show for three seconds, longer than the one-second test,
    // so a failure can still be read after the test would have ended.
    rumble_status_until = widget_clock_ns() + uint64_t(kRumbleStatusNs);
}

// Resolves the player's controller first, then compares it with the last call to decide what to
// refresh. The last_ members are written only after all comparisons; moving that up would hide a
// change from the later steps.
void PlayerCard::update_multiplayer_controls(const std::vector<recompinput::ConnectedController>& controllers,
                                             bool force) {
    if (device_select == nullptr) {
        return;
    }
    SDL_GameController* handle = recompinput::get_player_controller(player);
    // -1 stands for no controller. It also stays -1 when the player has a handle that is not in
    // the given list, and the card then shows "None".
    int device_id = -1;
    int number = 0;
    if (handle != nullptr) {
        for (const recompinput::ConnectedController& c : controllers) {
            if (c.controller == handle) {
                device_id = c.instance_id;
                number = c.number;
                break;
            }
        }
    }
    const bool keyboard = recompinput::get_player_uses_keyboard(player);
    const std::string selected = device_id < 0 ? "none" : std::to_string(device_id);
    const bool device_changed = device_id != last_device_id;

    if (force || !initialised || device_changed) {
        // The list is the same one when only the selection moved; rebuilding it is as cheap as a search.
        std::vector<SelectOption> options{{"None", "none"}};
        for (const recompinput::ConnectedController& c : controllers) {
            options.push_back({std::to_string(c.number) + ": " + c.name, std::to_string(c.instance_id)});
        }
        device_select->set_options(std::move(options), selected);
    }
    if (force || !initialised || device_changed) {
        // The rumble query is made only for a controller found in the list, never for a null
        // handle.
        const bool rumble = device_id >= 0 && recompinput::controller_has_rumble(handle);
        // Focus is read before the button is disabled, so the answer does not depend on what
        // disabling does to it. It then moves to the device select, which keeps keyboard and
        // controller navigation on a usable widget.
        const bool focused = has_focus(rumble_button);
        rumble_button->set_enabled(rumble);
        if (!rumble && focused) {
            device_select->focus();
        }
    }
    // A result still on show belongs to the previous controller; an end time of 0 makes the
    // comparison below fail and drops it.
    if (device_changed) {
        rumble_status_until = 0;
    }

    // The first text that applies wins: the message of a recent test, then the running test, then
    // "No rumble" for a disabled button. Otherwise the status is empty and the label is hidden.
    std::string status;
    if (widget_clock_ns() < rumble_status_until) {
        status = rumble_status_for(rumble_status_code);
    }
    if (status.empty()) {
        if (handle != nullptr && recompinput::is_rumble_test_running(handle)) {
            status = "Rumbling\xE2\x80\xA6";
        } else if (!rumble_button->is_enabled()) {
            status = "No rumble";
        }
    }
    // The label is touched only when the text changes, as this runs again and again. The move
    // comes last because status is still read above it.
    if (status != rumble_status_text) {
        rumble_status_label->set_text(status);
        rumble_status_label->set_display(status.empty() ? Display::None : Display::Block);
        rumble_status_text = std::move(status);
    }

    if (!initialised || keyboard != last_keyboard) {
        keyboard_toggle->set_checked(keyboard);
    }
    if (!initialised || device_changed || keyboard != last_keyboard) {
        // A mapping can be edited when the player has either kind of input, so unplugging the
        // controller leaves the button enabled if the keyboard is on.
        const bool editable = keyboard || device_id >= 0;
        const bool focused = has_focus(edit_button);
        edit_button->set_enabled(editable);
        if (!editable && focused) {
            device_select->focus();
        }
    }
    last_device_id = device_id;
    last_keyboard = keyboard;
    initialised = true;

    // The activity display follows whichever device was used last. Without a controller the time
    // is the largest possible, so any real key press is more recent; with a controller used 400
    // units ago and a key pressed 100 ago, "Keyboard" and 100 are shown. A tie keeps the
    // controller.
    int64_t since = device_id < 0 ? std::numeric_limits<int64_t>::max()
                                  : recompinput::get_time_since_device_input(device_id);
    std::string label = "Controller " + std::to_string(number);
    if (keyboard) {
        int64_t since_key = recompinput::get_time_since_keyboard_input();
        if (since_key < since) {
            since = since_key;
            label = "Keyboard";
        }
    }
    input_activity->update(since, label);
}

// A player with neither a keyboard nor a controller gets the spinner picture when next in line for
// a device and the plain border otherwise. icon_state records the choice, and update_assignment
// reads it to decide whether to rotate.
void PlayerCard::update_device_icon() {
    const bool in_progress = recompinput::is_player_assignment_active();
    const int type = recompinput::get_player_device_type(player, in_progress);
    if (type == int(recompinput::InputDevice::Keyboard)) {
        icon_state = KeyboardIcon;
        device_icon->set_src("icons/Keyboard.svg");
    } else if (type == int(recompinput::InputDevice::Controller)) {
        icon_state = ControllerIcon;
        device_icon->set_src("icons/Cont.svg");
    } else {
        const bool awaiting = recompinput::is_player_awaiting_assignment(player);
        icon_state = awaiting ? NextUp : Waiting;
        device_icon->set_src(awaiting ? "icons/RecordSpinner.svg" : "icons/RecordBorder.svg");
    }
    device_icon->set_display(Display::Block);
}

void PlayerCard::update_assignment() {
    if (device_icon == nullptr) {
        return;
    }
    update_device_icon();
    if (icon_state == NextUp) {
        const int64_t ms = guestos::time_since_start_ns() / 1'000'000;
        // The angle comes from the clock, so the speed does not depend on the frame rate: 0.18
        // degrees per millisecond, 90 degrees after 500 ms and a full turn every two seconds. The
        // product is formed in double, as a float would lose the small steps once the time grows
        // large.
        device_icon->set_rotation(float(double(ms) * 0.001 * 360 * 0.5));
    } else {
        // Set back to upright, or a keyboard or controller icon would keep the angle the spinner
        // stopped at.
        device_icon->set_rotation(0);
    }

    const bool awaiting = recompinput::is_player_awaiting_assignment(player);
    if (awaiting) {
        // Runs each frame, so the null test keeps it to one pill per wait. No pill is made once
        // the keyboard takes part in the assignment.
        if (!recompinput::is_keyboard_in_assignment() && keyboard_pill == nullptr) {
            ContextId ctx = get_current_context();
            keyboard_pill = ctx.create_element<PillButton>(frame, "", "icons/PlusKeyboard.svg",
                                                           ButtonStyle::Tertiary, 32);
            keyboard_pill->add_pressed_callback([] { recompinput::assign_keyboard_in_assignment(); });
            keyboard_pill->set_position(Position::Absolute);
            keyboard_pill->set_right(4);
            keyboard_pill->set_bottom(4);
            keyboard_pill->set_id("AddMultiplayerPill");
        }
        // Scrolls only on the frame the wait begins; doing so every frame would fight the user's
        // own scrolling.
        if (!was_awaiting) {
            scroll_into_view(true);
        }
    } else if (keyboard_pill != nullptr) {
        // The id is read before the child is removed, and the pointer is cleared after it so that
        // the next wait builds a new pill.
        frame->remove_child(keyboard_pill->get_resource_id());
        keyboard_pill = nullptr;
    }
    was_awaiting = awaiting;

    const bool in_progress = recompinput::is_player_assignment_active();
    // Having a device wins over waiting for one. Styles persist between frames, so each of the
    // three branches sets the background, the scale and the icon colour, leaving nothing over from
    // the previous state.
    if (recompinput::is_player_device_assigned(player, in_progress)) {
        frame->set_background_color(ThemeColor::PrimaryA20);
        // Whole milliseconds turned into seconds, so anything under one millisecond counts as 0
        // and takes the resting look.
        const double s = double(recompinput::get_time_since_player_assigned(player) / 1'000'000) / 1000.0;
        if (s > 0 && s < 0.25) {
            // f falls from 1 to 0 over a quarter of a second. At 0.125 s it is 0.5, giving a scale
            // of 1.075 and an opacity of 227; at 0.25 s it would reach 0, so the icon joins the
            // resting scale of 1 and opacity of 200 without a jump.
            const double f = 1 - 4 * s;
            device_icon->set_scale_2D(float(1 + 0.15 * f), float(1 + 0.15 * f));
            device_icon->set_image_color(ThemeColor::Text, 200 + int(55 * f));
        } else {
            device_icon->set_scale_2D(1, 1);
            device_icon->set_image_color(ThemeColor::Text, 200);
        }
    } else if (awaiting) {
        device_icon->set_scale_2D(1.1f, 1.1f);
        frame->set_background_color(ThemeColor::PrimaryL, 51);
        device_icon->set_image_color(ThemeColor::PrimaryL);
    } else {
        device_icon->set_scale_2D(1, 1);
        frame->set_background_color(ThemeColor::Transparent);
        device_icon->set_image_color(ThemeColor::TextDim);
    }
}

void PlayerCard::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Update:
        // Serves request_refocus, which queues this update. The flag is cleared first, so one
        // request moves the focus once, and the device select stands in when the edit button is
        // disabled.
        if (refocus_requested) {
            refocus_requested = false;
            if (edit_button != nullptr) {
                // Set before the focus call so that the focus event it causes jumps to the card
                // instead of scrolling smoothly; that event then resets the flag.
                instant_scroll = true;
                if (edit_button->is_enabled()) {
                    edit_button->focus();
                } else if (device_select != nullptr) {
                    device_select->focus();
                }
            }
        }
        break;
    case EventType::Focus:
        if (!compact && std::get<EventFocus>(e.variant).active) {
            scroll_into_view(!instant_scroll);
            instant_scroll = false;
        }
        break;
    default:
        break;
    }
}

} // namespace recompui
