/*
 * Builds the controls settings page, which shows either the binding rows of one profile or, in
 * multiplayer, the player cards with the list of connected devices. User actions mostly set flags
 * and request a refresh; the page's Update handler then rebuilds header, body and footer, so
 * elements are not torn down inside their own callbacks. The same handler polls for the end of a
 * binding scan and for devices that come or go. Bindings flow from the input profile through
 * refresh_bindings to the rows and their buttons, while presses travel back through callbacks that
 * carry the input and slot. The cached edited_profile links both directions and has to be
 * recomputed whenever player, device or toggle changes.
 */
#include "menus/controls_page.h"

#include <cmath>

#include "guestos/clock.h"
#include "menus/assign_players_modal.h"
#include "menus/config_modal.h"
#include "ui/core/ui_context.h"
#include "ui/widgets/pulse.h"

namespace recompui {

using recompinput::GameInput;
using recompinput::InputDevice;
using recompinput::InputField;

namespace {

// Update is handled by the button too but is not in this mask; it is asked for through
// queue_update.
constexpr uint32_t kBindingButtonEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                          event_bit(EventType::Hover) | event_bit(EventType::Enable);

// The top and left offsets put the element's corner at the parent's centre, and the translation
// moves it back by half its own size: a 32 pixel icon shifts by 16 pixels.
void center_in_parent(Element* e) {
    e->set_position(Position::Absolute);
    e->set_top(50, Unit::Percent);
    e->set_left(50, Unit::Percent);
    e->set_translate_2D(-50, -50, Unit::Percent);
}

} // namespace

// ---- BindingButton ----

BindingButton::BindingButton(ResourceId id, Element* parent, const std::string& text)
    : Element(id, parent, kBindingButtonEvents, "button", false), binding_text(text) {
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_width(100, Unit::Percent);
    set_height(56 - 2 * theme_border_width);
    set_padding(8);
    set_border_width(theme_border_width);
    set_border_radius(theme_radius_small);
    set_border_color(ThemeColor::ElevatedSoft);
    set_background_color(ThemeColor::ElevatedSoft);
    set_color(ThemeColor::TextDim);
    set_cursor(Cursor::Pointer);
    focus_style.set_border_color(ThemeColor::ElevatedBorderHard);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::TextActive);
    hover_style.set_border_color(ThemeColor::ElevatedBorder);
    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_color(ThemeColor::Text);
    disabled_style.set_color(ThemeColor::TextDim);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_cursor(Cursor::None);
    add_style(&hover_style, hover_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);

    ContextId ctx = get_current_context();
    text_element = ctx.create_element<Element>(this, 0u, "div", true);
    center_in_parent(text_element);
    text_element->set_font_family("promptfont");
    text_element->set_font_size(32);
    text_element->set_font_style(FontStyle::Normal);
    text_element->set_font_weight(400);
    text_element->set_line_height(32);
    text_element->set_opacity(1);
    question_icon = ctx.create_element<Svg>(this, "icons/Question.svg");
    question_icon->set_width(32);
    question_icon->set_height(32);
    center_in_parent(question_icon);
    // Has to come after both text_element and question_icon exist, because set_binding touches the
    // two of them.
    set_binding(text);

    // The overlay stays in the layout at zero opacity, so recording can start and stop without
    // creating elements or moving anything in the button.
    recording_overlay = ctx.create_element<Element>(this, 0u, "div", false);
    recording_overlay->set_display(Display::Flex);
    recording_overlay->set_position(Position::Absolute);
    recording_overlay->set_inset(0);
    recording_overlay->set_align_items(AlignItems::Center);
    recording_overlay->set_justify_content(JustifyContent::Center);
    recording_overlay->set_opacity(0);
    dot = ctx.create_element<Element>(recording_overlay, 0u, "div", false);
    dot->set_width(24);
    dot->set_height(24);
    dot->set_border_radius(12);
    dot->set_background_color(ThemeColor::Danger);
    // The holder is centred by offsets rather than by the overlay's flex layout, so the ring lies
    // around the dot instead of beside it. Only the dot is animated.
    ring_holder = ctx.create_element<Element>(recording_overlay, 0u, "div", false);
    center_in_parent(ring_holder);
    ring_holder->set_width(36);
    ring_holder->set_height(36);
    ring = ctx.create_element<Svg>(ring_holder, "icons/RecordBorder.svg");
    ring->set_width(36);
    ring->set_height(36);
    ring->set_image_color(ThemeColor::Danger);
}

// The text "UNKNOWN" swaps the glyph for the question icon. Any other text, the empty string
// included, goes to the text element, so an empty binding shows as a blank button.
void BindingButton::set_binding(const std::string& text) {
    binding_text = text;
    if (text == "UNKNOWN") {
        text_element->set_text("");
        text_element->set_display(Display::None);
        question_icon->set_display(Display::Block);
    } else {
        text_element->set_text(text);
        text_element->set_display(Display::Block);
        question_icon->set_display(Display::None);
    }
}

// Works on opacity alone, leaving the choice between text and icon that set_binding made through
// display. Either order of the two calls therefore gives the right picture once recording ends.
void BindingButton::set_recording(bool on) {
    recording = on;
    float shown = on ? 0.0f : 1.0f;
    text_element->set_opacity(shown);
    question_icon->set_opacity(shown);
    recording_overlay->set_opacity(on ? 1.0f : 0.0f);
    if (on) {
        // Starts the animation; the Update handler then queues itself again for as long as
        // recording stays set, and stops by itself afterwards.
        queue_update();
    }
}

void BindingButton::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled()) {
            // Callbacks run before the toggle, so they still see the old recording state. In a
            // controls row the recording look ends when update_bindings runs after the scan.
            for (auto& callback : pressed_callbacks) {
                callback();
            }
            set_recording(!recording);
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, active);
        if (active) {
            // Gets the focus pulse going; Update keeps it alive while the focus style is enabled.
            queue_update();
        }
        break;
    }
    case EventType::Hover:
        // A disabled button does not light up, yet the pointer leaving still clears the style,
        // because active is false then.
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        show_enabled(*this, std::get<EventEnable>(e.variant).active);
        break;
    }
    case EventType::Update:
        if (recording) {
            queue_update();
            // Nanoseconds become whole milliseconds before the conversion to double, matching the
            // 1500 millisecond period used below.
            double t = double(guestos::time_since_start_ns() / 1000000);
            // The scale swings around 0.85 by 0.075. At t = 375 the sine is 1 and the scale 0.925;
            // at t = 1125 it is -1 and the scale 0.775, so the 24 pixel dot never reaches its full
            // size.
            float scale = float(1 - 0.15 + 0.5 * 0.15 * std::sin(2 * 3.14159 * t / 1500));
            dot->set_scale_2D(scale, scale);
        }
        if (is_style_enabled(focus_state)) {
            Color pulse = get_pulse_color(750);
            focus_style.set_color(pulse);
            focus_style.set_border_color(pulse);
            // The style was registered by address in the constructor, so changing its colours in
            // place has no visible effect until the styles are applied again.
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- rows ----

ScrollBuffer::ScrollBuffer(ResourceId id, Element* parent, float margin)
    : Element(id, parent, 0, "div", false) {
    // Negative offsets stretch this invisible box past its parent on each side. With a margin of
    // 16 it is 32 pixels taller than the area it covers, so scrolling it into view leaves some of
    // the neighbouring rows visible.
    set_position(Position::Absolute);
    set_top(-margin);
    set_left(-margin);
    set_right(-margin);
    set_bottom(-margin);
    // The box overlaps the rows above and below; without this it would take their hover and
    // clicks.
    set_pointer_events(PointerEvents::None);
}

GameInputRow::GameInputRow(ResourceId id, Element* parent, const GameInputContext& context,
                           std::function<void()> on_focus_, std::function<void(GameInput, int)> on_bind,
                           std::function<void(GameInput, bool)> on_clear_or_reset)
    : Element(id, parent, event_bit(EventType::Hover), "div", false), input(context.input),
      on_focus(std::move(on_focus_)) {
    // The focus lands on a binding or the icon button, never on the row itself, and focus events do not
    // bubble: the row hears its buttons' focus on the way down (ProcessEvent).
    get_base()->AddEventListener(Rml::EventId::Focus, this, true);
    // Blur is needed along with Focus, or the row would stay lit after its button lost the focus.
    // The last argument subscribes to the capture phase, which ProcessEvent checks for.
    get_base()->AddEventListener(Rml::EventId::Blur, this, true);
    set_id("GameInputRow (" + context.name + ")");
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(64);
    set_padding_top(4);
    set_padding_right(16);
    set_padding_bottom(4);
    set_padding_left(20);
    set_border_radius(theme_radius_small);
    set_background_color(ThemeColor::Transparent);
    active_style.set_background_color(ThemeColor::ElevatedSoft);
    // The style name doubles as the key that process_event switches on and off, so both places
    // must use the same string.
    add_style(&active_style, "cont_opt_active");

    ContextId ctx = get_current_context();
    Label* name = ctx.create_element<Label>(this, context.name, LabelStyle::Header);
    name->set_flex(2, 1, 300, Unit::Percent);
    name->set_height_auto();
    Element* box = ctx.create_element<Element>(this, 0u, "div", false);
    box->set_display(Display::Flex);
    box->set_position(Position::Relative);
    box->set_flex(2, 1, 400, Unit::Percent);
    box->set_flex_direction(FlexDirection::Row);
    box->set_align_items(AlignItems::Center);
    box->set_justify_content(JustifyContent::SpaceBetween);
    box->set_width(100, Unit::Percent);
    box->set_height(56);
    box->set_padding_right(12);
    box->set_padding_left(4);
    box->set_gap(4);
    // The loop index is the binding slot: it is passed to on_bind and matches the order in which
    // refresh_bindings supplies the two bindings.
    for (int slot = 0; slot < 2; ++slot) {
        BindingButton* button = ctx.create_element<BindingButton>(box, "");
        button->set_id("BindingButton (" + context.name + " Binding " + std::to_string(slot) + ")");
        // A local copy lets the callback capture the input by value, without holding on to the row
        // or to the context, which may be rebuilt.
        GameInput which = input;
        button->add_pressed_callback([on_bind, which, slot] { on_bind(which, slot); });
        binding_buttons.push_back(button);
    }
    binding_buttons[0]->set_as_primary_focus();
    // Clearable inputs get a button that empties their bindings; the others can only be put back
    // to their default, so they are not left unbound from here. The flag passed to the callback
    // tells the two apart.
    if (context.clearable) {
        action_button = ctx.create_element<IconButton>(this, "icons/Trash.svg", ButtonStyle::Danger, 56);
        GameInput which = input;
        action_button->add_pressed_callback([on_clear_or_reset, which] { on_clear_or_reset(which, false); });
    } else {
        action_button = ctx.create_element<IconButton>(this, "icons/Reset.svg", ButtonStyle::Warning, 56);
        GameInput which = input;
        action_button->add_pressed_callback([on_clear_or_reset, which] { on_clear_or_reset(which, true); });
    }
    // Must be as long as binding_buttons, since update_bindings indexes both with the same
    // counter. The default fields stand for the empty text the buttons start with: a slot whose
    // binding equals the default is never redrawn and stays blank.
    shown_bindings.assign(2, InputField{});
    scroll_buffer = ctx.create_element<ScrollBuffer>(this, 16.0f);
}

void GameInputRow::ProcessEvent(Rml::Event& event) {
    // A button's focus, heard on its way down to the button, counts as the row's own: the row lights
    // up, shows the input's description and scrolls into view whichever of its buttons has the focus.
    const bool focus = event.GetId() == Rml::EventId::Focus || event.GetId() == Rml::EventId::Blur;
    if (focus && event.GetPhase() == Rml::EventPhase::Capture) {
        // The base handler sees the event as if the row were its target. The phase is put back
        // afterwards because the same event object travels on to the button.
        event.SetPhase(Rml::EventPhase::Target);
        Element::ProcessEvent(event);
        event.SetPhase(Rml::EventPhase::Capture);
        return;
    }
    Element::ProcessEvent(event);
}

void GameInputRow::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active && on_focus) {
            on_focus();
        }
        scroll_buffer->scroll_into_view(false);
        break;
    }
    // Hover shares the highlight and the description with focus but does not scroll, so the list
    // stays still under the pointer.
    case EventType::Hover: {
        bool active = std::get<EventHover>(e.variant).active;
        set_style_enabled("cont_opt_active", active);
        if (active && on_focus) {
            on_focus();
        }
        break;
    }
    default:
        break;
    }
}

// Brings the buttons in line with the given bindings, redrawing only the slots that differ from
// what is shown. Surplus bindings are ignored, and missing ones leave their button untouched.
void GameInputRow::update_bindings(const std::vector<InputField>& bindings) {
    for (size_t i = 0; i < bindings.size() && i < binding_buttons.size(); ++i) {
        // Done before the comparison, so a scan that was cancelled or gave the same binding again
        // also restores its button.
        binding_buttons[i]->set_recording(false);
        if (!(bindings[i] == shown_bindings[i])) {
            binding_buttons[i]->set_binding(bindings[i].to_string());
            shown_bindings[i] = bindings[i];
        }
    }
}

GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& name,
                                           bool is_menu_group_)
    : Element(id, parent, 0, "div", false), is_menu_group(is_menu_group_) {
    set_display(Display::Block);
    // An empty group name gives a wrapper without a title, so its rows start directly at the top.
    if (!name.empty()) {
        Label* label = get_current_context().create_element<Label>(this, name, LabelStyle(5));
        label->set_margin_top(24);
        label->set_margin_left(20);
        label->set_margin_bottom(8);
        label->set_color(ThemeColor::PrimaryL);
    }
}

// ---- the page ----

ConfigPageControls* ConfigPageControls::live_page = nullptr;

// Reads the player mode before the first render, because each render step branches on it. Single
// player goes straight to the mapping view and has no player view to return to.
ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0) {
    multiplayer = !recompinput::is_single_player();
    player_count = multiplayer ? recompinput::get_player_count() : 1;
    editing_mapping = !multiplayer;
    // Taken before the page is built, so requests made earlier do not cause a second build, while
    // one that arrives during construction is still noticed.
    seen_refresh_count = refresh_count.load();
    live_page = this;
    set_as_navigation_container(NavigationType::Vertical);
    set_id("ConfigPageControls");
    render_header();
    render_body();
    render_footer();
}

ConfigPageControls::~ConfigPageControls() {
    // A newer page may already have registered itself before this one is destroyed; its pointer
    // must survive.
    if (live_page == this) {
        live_page = nullptr;
    }
}

// Decides which device's bindings are shown and edited. The toggle counts in single player, or
// when the player holds both a controller and the keyboard; otherwise the assigned device wins. A
// player with only a controller gets Controller even if show_keyboard[1] is still true, and so
// does a player whose device type is anything other than 1.
InputDevice ConfigPageControls::device_kind() const {
    if (!multiplayer) {
        return show_keyboard[0] ? InputDevice::Keyboard : InputDevice::Controller;
    }
    bool controller = recompinput::get_player_controller(edited_player) != nullptr;
    bool keyboard = recompinput::get_player_uses_keyboard(edited_player);
    if (controller && keyboard) {
        return show_keyboard[1] ? InputDevice::Keyboard : InputDevice::Controller;
    }
    return recompinput::get_player_device_type(edited_player, false) == 1 ? InputDevice::Keyboard
                                                                          : InputDevice::Controller;
}

// The result is cached because the clear and reset callbacks act on edited_profile directly. A
// change of player, toggle or device has to pass through here before they run, or they would alter
// the previous profile.
void ConfigPageControls::update_edited_profile() {
    if (!multiplayer) {
        edited_profile = show_keyboard[0] ? recompinput::get_sp_keyboard_profile()
                                          : recompinput::get_sp_controller_profile();
    } else if (device_kind() == InputDevice::Keyboard) {
        edited_profile = recompinput::get_player_keyboard_profile(edited_player);
    } else {
        edited_profile = recompinput::get_player_controller_profile(edited_player);
    }
}

// Can be called repeatedly: each widget is created on first need and afterwards only shown or
// hidden, unlike the footer, whose contents are rebuilt on each call.
void ConfigPageControls::render_header() {
    if (!multiplayer) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* bar = show_header();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    ContextId ctx = get_current_context();
    if (editing_mapping) {
        // The label names the profile, so the cached one must be brought up to date first.
        update_edited_profile();
        std::string text = "Editing: " + recompinput::get_profile_name(edited_profile);
        if (editing_label == nullptr) {
            editing_label = ctx.create_element<Label>(bar->left_container, text, LabelStyle::Large);
        } else if (text != editing_text) {
            editing_label->set_text(text);
        }
        // Moved only after the label has used the text; the stored copy lets later calls skip an
        // unchanged label.
        editing_text = std::move(text);
        editing_label->set_display(Display::Block);
        if (go_back_button == nullptr) {
            go_back_button =
                ctx.create_element<Button>(bar->right_container, "Go back", ButtonStyle::Tertiary);
            go_back_button->set_as_primary_focus();
            // Only flags are set here. The view changes in a later Update, when this button is no
            // longer in the middle of its own callback, and the card of the player just edited
            // then gets the focus back.
            go_back_button->add_pressed_callback([this] {
                editing_mapping = false;
                refocus_player_card = true;
                request_refresh();
            });
        }
        go_back_button->set_display(Display::Flex);
        if (assign_players_button != nullptr) {
            assign_players_button->set_display(Display::None);
        }
        return;
    }
    if (editing_label != nullptr) {
        editing_label->set_display(Display::None);
    }
    if (assign_players_button == nullptr) {
        assign_players_button =
            ctx.create_element<Button>(bar->right_container, "Assign players", ButtonStyle::Primary);
        assign_players_button->set_id("AssignPlayersButton");
        assign_players_button->set_as_primary_focus();
        assign_players_button->add_pressed_callback([] {
            // A running assignment is started only when players are still lacking; with enough
            // assigned, the modal opens on the existing assignment.
            if (!recompinput::has_enough_players_assigned()) {
                recompinput::start_player_assignment();
            }
            open_assign_players_modal();
        });
    }
    if (go_back_button != nullptr) {
        go_back_button->set_display(Display::None);
    }
    assign_players_button->set_display(Display::Flex);
}

void ConfigPageControls::render_body() {
    if (multiplayer && !editing_mapping) {
        body->right_column->set_display(Display::None);
        render_body_players();
        return;
    }
    // The cards and device rows live in the left column, which render_control_mappings is about to
    // clear. Dropping the pointers first, along with the built flag, keeps Update from reaching
    // them and makes the next player view start afresh.
    players_view_built = false;
    player_cards.clear();
    device_rows.clear();
    devices_container = nullptr;
    body->right_column->set_display(Display::Flex);
    body->set_as_navigation_container(NavigationType::Horizontal);
    render_control_mappings();
    // Rows find the description through the page when they are focused, so the element can be
    // replaced here without touching them.
    body->right_column->clear_children();
    description = get_current_context().create_element<Element>(body->right_column, 0u, "p", true);
    description->set_text("");
}

// Switches from the player cards to the mappings of one player. The view itself is rebuilt by the
// refresh requested at the end.
void ConfigPageControls::edit_player(int player) {
    edited_player = player;
    // Opens on the controller whenever the player has one; the keyboard comes first only for a
    // player without a controller.
    show_keyboard[1] = recompinput::get_player_controller(player) == nullptr;
    // With no device there is nothing to map, so the page stays on the player cards.
    if (recompinput::get_player_device_type(player, false) == recompinput::kNoDevice) {
        return;
    }
    // These two record what the view was built for. Update compares them with the live state to
    // notice a device that was added or removed.
    player_has_controller = recompinput::get_player_controller(player) != nullptr;
    player_has_keyboard = recompinput::get_player_uses_keyboard(player);
    update_edited_profile();
    editing_mapping = true;
    // Consumed once by render_control_mappings, so later rebuilds do not pull the focus back to
    // the top.
    focus_first_binding = true;
    request_refresh();
}

void ConfigPageControls::render_body_players() {
    // A refresh leaves a finished player view alone; its changing parts are kept current by
    // update_connected_devices on each Update.
    if (players_view_built) {
        return;
    }
    ContextId ctx = get_current_context();
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_max_height(100, Unit::Percent);
    Element* column = body->left_column;
    // The mapping rows sit in the column cleared below, so the page's pointers to them have to go
    // as well.
    input_rows.clear();
    row_wrappers.clear();
    // The right column is merely hidden here and is refilled by the next mapping view, so nothing
    // should write to the old description meanwhile.
    description = nullptr;
    column->clear_children();
    player_cards.clear();
    column->set_display(Display::Block);
    column->set_padding_top(0);
    column->set_padding_bottom(16);
    column->set_padding_right(64);
    column->set_padding_left(64);
    column->set_position(Position::Relative);
    column->set_height_auto();
    column->set_max_height(100, Unit::Percent);
    column->set_overflow_y(Overflow::Auto);
    column->set_as_navigation_container(NavigationType::Vertical);

    // Cards are laid out two to a row, and the inner bound cuts the last row short. Five players
    // give rows with cards 0 and 1, 2 and 3, and 4 alone.
    for (int64_t r = 0; r < player_count; r += 2) {
        Element* row = ctx.create_element<Element>(column, 0u, "div", false);
        row->set_as_navigation_container(NavigationType::Horizontal);
        row->set_display(Display::Flex);
        row->set_flex_direction(FlexDirection::Row);
        row->set_justify_content(JustifyContent::Center);
        row->set_align_items(AlignItems::FlexStart);
        row->set_width(100, Unit::Percent);
        row->set_height_auto();
        row->set_gap(16);
        row->set_margin_top(16);
        for (int64_t p = r; p < r + 2 && p < player_count; ++p) {
            PlayerCard* card = ctx.create_element<PlayerCard>(row, int(p), false);
            if (p == 0) {
                card->set_as_primary_focus();
            }
            card->edit_profile_callback = [this](int player) { edit_player(player); };
            player_cards.push_back(card);
        }
    }
    Label* devices_label = ctx.create_element<Label>(column, "Connected devices", LabelStyle::Header);
    devices_label->set_margin_top(16);
    devices_label->set_margin_bottom(8);
    devices_container = ctx.create_element<Element>(column, 0u, "div", false);
    devices_container->set_display(Display::Flex);
    devices_container->set_flex_direction(FlexDirection::Column);
    devices_container->set_gap(8);
    devices_container->set_as_navigation_container(NavigationType::Vertical);
    Element* spacer = ctx.create_element<Element>(column, 0u, "div", false);
    spacer->set_height(32);
    // Without this the flex layout could squeeze the spacer away and leave the last device against
    // the edge.
    spacer->set_flex_shrink(0);

    // Emptying both lists makes the call below build the rows from scratch, whatever was connected
    // when the view was last open.
    known_controllers.clear();
    device_rows.clear();
    players_view_built = true;
    update_connected_devices();
    if (refocus_player_card) {
        refocus_player_card = false;
        // The card may not exist for this index, so the focus is moved only when it lies within
        // the cards just built.
        if (edited_player >= 0 && size_t(edited_player) < player_cards.size()) {
            player_cards[size_t(edited_player)]->request_refocus();
        }
    }
}

// Runs on each Update while the player view is open. It rebuilds the device list only when the
// controllers changed, and otherwise just refreshes the owner and activity of each row.
void ConfigPageControls::update_connected_devices() {
    std::vector<recompinput::ConnectedController> controllers = recompinput::get_connected_controllers();
    // A difference in count already settles the matter and skips the loop, which keeps the index
    // into known_controllers within range.
    bool changed = controllers.size() != known_controllers.size();
    for (size_t i = 0; !changed && i < controllers.size(); ++i) {
        const recompinput::ConnectedController& a = controllers[i];
        const recompinput::ConnectedController& b = known_controllers[i];
        changed = a.instance_id != b.instance_id || a.controller != b.controller || a.number != b.number ||
                  a.name != b.name;
    }
    for (PlayerCard* card : player_cards) {
        card->update_multiplayer_controls(controllers, changed);
    }
    // The second test covers the first build with no controller connected: both lists are empty,
    // nothing has changed, yet the keyboard row is still needed.
    if (changed || device_rows.empty()) {
        ContextId ctx = get_current_context();
        // Rebuilding destroys the focused row, so the focus is remembered by instance id, which
        // still identifies the controller when its position changes.
        Element* focused = ctx.get_focused_element();
        int focused_row = -1;
        for (size_t i = 0; i < device_rows.size(); ++i) {
            if (device_rows[i] == focused) {
                focused_row = int(i);
            }
        }
        int32_t focused_instance = -1;
        // Row 0 is the keyboard, so row n belongs to known_controllers[n - 1]. If the focus is on
        // row 2 and the first controller disappears, the same device is found again and focused at
        // row 1.
        if (focused_row >= 1 && size_t(focused_row - 1) < known_controllers.size()) {
            focused_instance = known_controllers[size_t(focused_row - 1)].instance_id;
        }
        devices_container->clear_children();
        device_rows.clear();
        device_rows.push_back(ctx.create_element<ConnectedDeviceRow>(devices_container, "Keyboard"));
        // Falls back to the keyboard row when the focused controller is gone or the keyboard
        // itself had the focus.
        size_t refocus = 0;
        for (const recompinput::ConnectedController& c : controllers) {
            if (focused_instance >= 0 && c.instance_id == focused_instance) {
                // Taken before the row is added, the current size is the index the new row will
                // have.
                refocus = device_rows.size();
            }
            device_rows.push_back(ctx.create_element<ConnectedDeviceRow>(
                devices_container, std::to_string(c.number) + ": " + c.name));
        }
        // The new list must be stored only after the rows are made from it, and before the update
        // loop below, which pairs rows with known_controllers.
        known_controllers = std::move(controllers);
        // Only a list that held the focus gets it back; plugging in a controller does not pull the
        // focus away from a card or button.
        if (focused_row >= 0) {
            device_rows[refocus]->focus();
        }
    }
    device_rows[0]->update(recompinput::get_keyboard_player(), recompinput::get_time_since_keyboard_input(),
                           "Keyboard");
    for (size_t i = 0; i < known_controllers.size(); ++i) {
        const recompinput::ConnectedController& c = known_controllers[i];
        // The offset of one skips the keyboard row.
        device_rows[i + 1]->update(recompinput::get_controller_player(c.controller),
                                   recompinput::get_time_since_device_input(c.instance_id),
                                   "Controller " + std::to_string(c.number));
    }
}

// Refills both groups from the input table, keeping their names and the table's order. Hidden
// inputs are left out, so they get neither row nor description.
void ConfigPageControls::build_input_groups() {
    game_group.inputs.clear();
    menu_group.inputs.clear();
    for (size_t i = 0; i < recompinput::kGameInputCount; ++i) {
        GameInput input = GameInput(i);
        if (recompinput::is_input_hidden(input)) {
            continue;
        }
        GameInputContext context{recompinput::get_input_display_name(input),
                                 recompinput::get_input_description(input), input,
                                 recompinput::is_input_clearable(input)};
        (recompinput::is_menu_input(input) ? menu_group : game_group).inputs.push_back(std::move(context));
    }
}

// Rows look their context up by input instead of keeping a pointer, since build_input_groups
// replaces the stored contexts. Returns null for an input in neither group.
const GameInputContext* ConfigPageControls::find_input_context(GameInput input) const {
    for (const GameInputGroup* group : {&game_group, &menu_group}) {
        for (const GameInputContext& context : group->inputs) {
            if (context.input == input) {
                return &context;
            }
        }
    }
    return nullptr;
}

void ConfigPageControls::render_control_mappings() {
    ContextId ctx = get_current_context();
    Element* column = body->left_column;
    column->clear_children();
    column->set_display(Display::Block);
    column->set_padding(0);
    column->set_position(Position::Relative);
    column->set_height(100, Unit::Percent);
    column->set_max_height(100, Unit::Percent);
    column->set_overflow_y(Overflow::Auto);
    column->set_as_navigation_container(NavigationType::Vertical);

    Element* scroll = ctx.create_element<Element>(column, 0u, "div", false);
    scroll->set_display(Display::Block);
    scroll->set_width(100, Unit::Percent);
    scroll->set_max_height(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_padding_left(8);
    scroll->set_padding_right(8);
    scroll->set_as_navigation_container(NavigationType::VerticalGrid);
    scroll->set_id("Mappings Scroll Container");

    // The old rows went with the column's children above, so their pointers are dropped before new
    // ones are collected.
    input_rows.clear();
    build_input_groups();
    update_edited_profile();
    row_wrappers.clear();
    for (GameInputGroup* group : {&game_group, &menu_group}) {
        // A group without visible inputs gets no wrapper, and so no title standing over nothing.
        if (group->inputs.empty()) {
            continue;
        }
        auto* wrapper = ctx.create_element<GameInputRowsWrapper>(scroll, group->name, group == &menu_group);
        row_wrappers.push_back(wrapper);
        for (const GameInputContext& context : group->inputs) {
            GameInput input = context.input;
            auto* row = ctx.create_element<GameInputRow>(
                wrapper, context,
                [this, input] {
                    // The focus given at the end of this method can arrive before render_body has
                    // created the description.
                    if (description != nullptr) {
                        const GameInputContext* found = find_input_context(input);
                        description->set_text(found != nullptr ? found->description : "");
                    }
                },
                [this](GameInput which, int slot) {
                    // Player, slot and device are read at the moment of the press, so a toggle
                    // flipped after the rows were built is respected. The scan finishes later, and
                    // process_event watches for its end.
                    recompinput::start_binding_scan(edited_player, which, slot, device_kind());
                    scan_pending = true;
                    // Kept because the modal's button prompts depend on menu inputs and need
                    // updating once the scan is over.
                    scan_was_menu_input = recompinput::is_menu_input(which);
                },
                [this](GameInput which, bool reset) { clear_or_reset_input(which, reset); });
            row->set_as_navigation_container(NavigationType::HorizontalGrid);
            input_rows.push_back(row);
        }
    }
    // Rows are created blank; this fills in their bindings and sets the groups' visibility and
    // margins.
    refresh_bindings();
    // The request stays pending if there are no rows, and is dropped once a row exists.
    if (focus_first_binding && !input_rows.empty()) {
        const std::vector<BindingButton*>& buttons = input_rows.front()->get_binding_buttons();
        if (!buttons.empty()) {
            buttons.front()->focus();
        }
        focus_first_binding = false;
    }
}

// Shows the current bindings of the edited profile in the existing rows. It also ends any
// recording look, because update_bindings switches it off on each button it covers.
void ConfigPageControls::refresh_bindings() {
    if (!multiplayer) {
        edited_player = 0;
    } else if (!editing_mapping) {
        // The player view has no mapping rows, so there is nothing to bring up to date.
        return;
    }
    update_edited_profile();
    bool keyboard = device_kind() == InputDevice::Keyboard;
    std::vector<GameInputRowsWrapper*> shown;
    for (GameInputRowsWrapper* wrapper : row_wrappers) {
        // Margins are cleared first because the first and last visible group depend on the device.
        // With a controller the game group gets the top 8 and the menu group the bottom 8; with
        // the keyboard the game group gets both.
        wrapper->set_margin_top(0);
        wrapper->set_margin_bottom(0);
        if (wrapper->is_menu_group) {
            // Menu inputs are offered for controllers only; the group is hidden rather than
            // removed, so switching back needs no rebuild.
            if (keyboard) {
                wrapper->hide();
                continue;
            }
            wrapper->unhide();
        }
        shown.push_back(wrapper);
    }
    if (!shown.empty()) {
        shown.front()->set_margin_top(8);
        shown.back()->set_margin_bottom(8);
    }
    for (GameInputRow* row : input_rows) {
        row->update_bindings({recompinput::get_input_binding(edited_profile, row->get_input(), 0),
                              recompinput::get_input_binding(edited_profile, row->get_input(), 1)});
    }
}

// Resetting needs the device kind to pick the right defaults, while clearing only empties the
// profile's entries. The refresh then redraws the slots that changed.
void ConfigPageControls::clear_or_reset_input(GameInput input, bool reset) {
    if (reset) {
        recompinput::reset_input_to_default(edited_profile, device_kind(), input);
    } else {
        recompinput::clear_input_bindings(edited_profile, input);
    }
    refresh_bindings();
}

void ConfigPageControls::render_footer() {
    if (multiplayer && !editing_mapping) {
        hide_footer();
        return;
    }
    ConfigHeaderFooter* bar = show_footer();
    bar->set_as_navigation_container(NavigationType::Horizontal);
    ContextId ctx = get_current_context();
    // The containers are emptied and refilled because the toggle may come or go with the player's
    // devices.
    bar->left_container->clear_children();
    device_toggle = nullptr;
    // In multiplayer the toggle makes sense only when the player has both devices; with one,
    // device_kind ignores it.
    if (!multiplayer || (player_has_controller && player_has_keyboard)) {
        // The reference points into the page's own array, so the callback can write the choice
        // back after this method returns. Single player and multiplayer keep separate choices.
        bool& keyboard = show_keyboard[multiplayer ? 1 : 0];
        device_toggle =
            ctx.create_element<IconToggle>(bar->left_container, "icons/Cont.svg", "icons/Keyboard.svg", 1u);
        device_toggle->set_checked(keyboard);
        // Added after set_checked, so setting the initial state cannot trigger a refresh from
        // here.
        device_toggle->add_checked_callback([this, &keyboard](bool on) {
            keyboard = on;
            refresh_bindings();
            // The multiplayer header names the edited profile, which differs between keyboard and
            // controller; in single player the header is hidden.
            if (multiplayer) {
                render_header();
            }
        });
    }
    bar->right_container->clear_children();
    reset_button =
        ctx.create_element<Button>(bar->right_container, "Reset to defaults", ButtonStyle::Warning);
    reset_button->add_pressed_callback([this] {
        // Acts on the profile and device shown at the time of the press, not on those present when
        // the footer was built.
        recompinput::reset_profile_to_defaults(edited_profile, device_kind());
        refresh_bindings();
    });
}

void ConfigPageControls::process_event(const Event& e) {
    if (e.type != EventType::Update) {
        return;
    }
    // The scan reports no result to the page, so its end is found by polling. Clearing the flag
    // first makes this run once per scan, whether or not a binding was made.
    if (scan_pending && !recompinput::is_binding_scan_active()) {
        scan_pending = false;
        refresh_bindings();
        if (scan_was_menu_input) {
            config::get_config_modal()->update_prompts();
        }
    }
    // The counter is read once, so a request arriving during the rebuild still differs from the
    // stored value and is served by the next Update. Several requests in between lead to a single
    // rebuild.
    int32_t wanted = refresh_count.load();
    if (seen_refresh_count != wanted) {
        seen_refresh_count = wanted;
        render_header();
        render_body();
        render_footer();
    }
    if (multiplayer) {
        if (players_view_built) {
            update_connected_devices();
        } else if (editing_mapping) {
            const bool controller = recompinput::get_player_controller(edited_player) != nullptr;
            const bool keyboard = recompinput::get_player_uses_keyboard(edited_player);
            // With both devices gone nothing is left to edit, so the page returns to the player
            // cards. The refresh check above has already run, so the switch happens on the next
            // Update.
            if (!controller && !keyboard) {
                editing_mapping = false;
                refocus_player_card = true;
                // A player who had only the keyboard and gains a controller ends up here: the
                // toggle appears in the footer, and bindings and header follow the device now
                // chosen by device_kind.
                request_refresh();
            } else if (controller != player_has_controller || keyboard != player_has_keyboard) {
                player_has_controller = controller;
                player_has_keyboard = keyboard;
                refresh_bindings();
                render_header();
                render_footer();
                // Rebuilding the footer removes the toggle and reset button, either of which may
                // have held the focus, so it moves to the first binding.
                if (!input_rows.empty() && !input_rows.front()->get_binding_buttons().empty()) {
                    input_rows.front()->get_binding_buttons().front()->focus();
                }
            }
        }
    }
    // Keeps the polling going; without it the page would miss finished scans, refresh requests and
    // device changes.
    queue_update();
}

// ---- device rows ----

ConnectedDeviceRow::ConnectedDeviceRow(ResourceId id, Element* parent, const std::string& name)
    : Element(id, parent, event_bit(EventType::Focus), "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_gap(16);
    set_padding(8);
    set_border_width(theme_border_width);
    set_border_radius(theme_radius_small);
    set_border_color(ThemeColor::BorderSoft);
    enable_focus();
    focus_style.set_border_color(ThemeColor::PrimaryL);
    focus_style.set_background_color(ThemeColor::PrimaryA20);
    add_style(&focus_style, "device_focus");
    ContextId ctx = get_current_context();
    Label* name_label = ctx.create_element<Label>(this, name, LabelStyle(5));
    name_label->set_flex(1, 1);
    // Lets a long device name shrink instead of pushing the fixed-width player and activity
    // columns out of the row.
    name_label->set_min_width(0);
    player_label = ctx.create_element<Label>(this, "", LabelStyle(5));
    player_label->set_width(144);
    player_label->set_flex_shrink(0);
    activity = ctx.create_element<InputActivity>(this);
    activity->set_width(200);
    activity->set_flex_shrink(0);
}

void ConnectedDeviceRow::process_event(const Event& e) {
    if (e.type != EventType::Focus) {
        return;
    }
    bool active = std::get<EventFocus>(e.variant).active;
    set_style_enabled("device_focus", active);
    if (active) {
        // Focus can reach a row outside the visible part of the scrolling column, so the row
        // brings itself into view.
        scroll_into_view(true);
    }
}

// Called on each Update, so the label text is set only when the owner changes. Players count from
// 0 internally and from 1 on screen: 0 reads "Player 1", and a negative value reads "Not
// assigned".
void ConnectedDeviceRow::update(int32_t player, int64_t ns_since_input, const std::string& activity_label) {
    if (player != shown_player) {
        player_label->set_text(player < 0 ? "Not assigned" : "Player " + std::to_string(player + 1));
        shown_player = player;
    }
    activity->update(ns_since_input, activity_label);
}

// The signature matches TabCreateFunction, so the function can be registered directly as a tab's
// content.
void create_controls_page(ContextId context, Element* parent) {
    context.create_element<ConfigPageControls>(parent);
}

} // namespace recompui
