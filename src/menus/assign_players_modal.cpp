/*
 * Builds the player assignment dialog, keeps its cards and buttons in step with the input side's
 * assignment state, and shows or hides it. The constructor lays out a fixed frame once, while the
 * cards are rebuilt at each opening and whenever the player count changes. While the modal is
 * open, each Update event polls the assignment and queues the next Update, so the polling sustains
 * itself until a close request is found. Three file-level variables link the free functions to the
 * one modal. init_assign_players_modal must run before opening has an effect.
 */
#include "menus/assign_players_modal.h"

#include "ui/core/document.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"

namespace recompui {

namespace {

// Null until init_assign_players_modal creates the context. open_assign_players_modal tests
// g_modal first, so the null id is not used there.
ContextId g_context = ContextId::null();
// Not an owner: the constructor sets it and the destructor clears it.
AssignPlayersModal* g_modal = nullptr;
// Atomic because the request is raised on one thread and taken on another. The Update handler
// takes it with exchange, so one request closes the modal once.
std::atomic<bool> g_close_requested{false};

// Enough rows of four that the body scrolls rather than grows.
constexpr int kManyPlayers = 13;

// Wraps footer buttons in a group sized by its content, so the footer's SpaceBetween pushes one
// group to the left edge and the other to the right.
Container* create_footer_group(ContextId ctx, Element* parent, JustifyContent justify) {
    Container* group = ctx.create_element<Container>(parent, FlexDirection::Row, justify);
    group->set_align_items(AlignItems::Center);
    group->set_width_auto();
    group->set_height_auto();
    group->set_flex_basis_auto();
    group->set_gap(12);
    return group;
}

// Runs from the modal's own Update event, with its context open. The open flag is cleared even if
// the context was already hidden, because process_event goes on polling as long as it is set.
void carry_out_close(AssignPlayersModal* modal, ContextId ctx) {
    if (is_context_shown(ctx)) {
        modal->set_display(Display::None);
        hide_context(ctx);
    }
    modal->set_open(false);
}

} // namespace

// Builds the parts that don't depend on the player count and leaves the modal hidden and not open.
// The body stays empty until create_player_cards fills it. It uses the current context, so the
// caller must have one open.
AssignPlayersModal::AssignPlayersModal(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    g_modal = this;
    set_id("AssignPlayersModal");
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::Transparent);
    set_display(Display::None);
    set_as_navigation_container(NavigationType::Spatial);

    ContextId ctx = get_current_context();
    Element* backdrop = ctx.create_element<Element>(this, 0u, "div", false);
    backdrop->set_background_color(ThemeColor::BGOverlay);
    backdrop->set_position(Position::Absolute);
    backdrop->set_inset(0);

    // Covers the same area as the backdrop and is created after it, so the box it centres is drawn
    // on top of the overlay.
    Element* centring = ctx.create_element<Element>(this, 0u, "div", false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    Element* box = ctx.create_element<Element>(centring, 0u, "div", false);
    box->set_display(Display::Flex);
    box->set_position(Position::Relative);
    box->set_flex(1, 1, 100, Unit::Percent);
    box->set_flex_direction(FlexDirection::Column);
    box->set_width(100, Unit::Percent);
    box->set_gap(20);
    box->set_max_width(700);
    box->set_height_auto();
    box->set_margin_auto();
    box->set_border_width(theme_border_width);
    box->set_border_radius(theme_radius_large);
    box->set_border_color(ThemeColor::Border);
    box->set_background_color(ThemeColor::ModalOverlay);

    // An invisible button of no size that can still hold the focus. hold_focus parks the focus
    // here while too few players have a device, so that no visible button has it. Absolute
    // positioning keeps it out of the box's column and its gaps.
    focus_holder = ctx.create_element<Element>(box, 0u, "button", false);
    focus_holder->set_position(Position::Absolute);
    focus_holder->set_width(0);
    focus_holder->set_height(0);
    focus_holder->set_opacity(0);
    focus_holder->enable_focus();

    Element* header = ctx.create_element<Element>(box, 0u, "div", false);
    header->set_display(Display::Block);
    header->set_width(100, Unit::Percent);
    header->set_height_auto();
    header->set_padding_top(16);
    header->set_padding_left(20);
    header->set_padding_right(20);
    ctx.create_element<Label>(header, "Assign Players", LabelStyle::Large);

    body = ctx.create_element<Element>(box, 0u, "div", false);
    body->set_width(100, Unit::Percent);
    body->set_padding_left(20);
    body->set_padding_right(20);
    body->set_padding_top(0);
    body->set_padding_bottom(0);

    Element* footer = ctx.create_element<Element>(box, 0u, "div", false);
    footer->set_display(Display::Flex);
    footer->set_position(Position::Relative);
    footer->set_flex_direction(FlexDirection::Row);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_align_items(AlignItems::Center);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_width(100, Unit::Percent);
    footer->set_height_auto();
    footer->set_padding_top(0);
    footer->set_padding_bottom(20);
    footer->set_padding_left(20);
    footer->set_padding_right(20);

    Container* left = create_footer_group(ctx, footer, JustifyContent::FlexStart);
    // The three buttons start disabled. update_buttons and the Update event enable them once the
    // assignment state is known.
    keep_button = ctx.create_element<Button>(left, "Keep players", ButtonStyle::Tertiary);
    keep_button->set_id("KeepPlayersButton");
    keep_button->set_enabled(false);
    keep_button->add_pressed_callback([] { recompinput::finish_player_assignment(); });

    Container* right = create_footer_group(ctx, footer, JustifyContent::FlexEnd);
    retry_button = ctx.create_element<Button>(right, "Retry", ButtonStyle::Warning);
    retry_button->set_id("RetryPlayerAssignmentButton");
    retry_button->set_enabled(false);
    retry_button->add_pressed_callback([this] { retry(); });
    confirm_button = ctx.create_element<Button>(right, "Confirm", ButtonStyle::Primary);
    confirm_button->set_id("ConfirmPlayerAssignmentButton");
    confirm_button->set_enabled(false);
    confirm_button->add_pressed_callback([] { recompinput::confirm_player_assignment(); });
}

AssignPlayersModal::~AssignPlayersModal() {
    // Clears the pointer only if it still names this modal, so destroying an older modal leaves a
    // newer one registered.
    if (g_modal == this) {
        g_modal = nullptr;
    }
}

// Serves the same button under both its labels, "Retry" and "Reassign". The focus moves to the
// holder first, because update_buttons then disables the button that was just pressed. It must
// also come after start_player_assignment, since it reads whether an assignment is active.
void AssignPlayersModal::retry() {
    focus_holder->set_enabled(true);
    focus_holder->set_focus(Focus::Auto);
    focus_holder->focus();
    recompinput::start_player_assignment();
    update_buttons();
}

// Switches the footer between its two sets of buttons. It runs when the modal opens and when an
// assignment starts from retry, not at each update, so its focus change doesn't fight the player's
// own navigation.
void AssignPlayersModal::update_buttons() {
    if (recompinput::is_player_assignment_active()) {
        keep_button->set_display(Display::None);
        keep_button->set_enabled(false);
        // Disabled only to begin with: the next Update enables it, together with Confirm, once
        // enough players have a device.
        retry_button->set_enabled(false);
        retry_button->set_text("Retry");
        confirm_button->set_display(Display::Flex);
        return;
    }
    keep_button->set_display(Display::Flex);
    retry_button->set_enabled(true);
    retry_button->set_text("Reassign");
    // Without enough assigned players there is nothing to keep, so the focus goes to "Reassign"
    // instead of the disabled "Keep players".
    const bool keep = recompinput::has_enough_players_assigned();
    keep_button->set_enabled(keep);
    (keep ? keep_button : retry_button)->focus();
    confirm_button->set_display(Display::None);
}

// Called at every update. With hold set, it takes the focus back each time, enabling the holder
// first if it was off. Without it, the holder is switched off only after the focus has moved to
// another element, so the focused element is never disabled under the player.
void AssignPlayersModal::hold_focus(bool hold) {
    if (hold) {
        if (!focus_holder->is_enabled()) {
            focus_holder->set_enabled(true);
            focus_holder->set_focus(Focus::Auto);
        }
        focus_holder->focus();
    } else if (focus_holder->is_enabled() && get_current_context().get_focused_element() != focus_holder) {
        focus_holder->set_enabled(false);
        focus_holder->set_focus(Focus::None);
    }
}

void AssignPlayersModal::create_player_cards() {
    // The old cards are children of the body, so the pointers to them are dropped along with them.
    // The caller must have the modal's context open.
    body->clear_children();
    cards.clear();
    const int n = recompinput::get_player_count();
    // Thirteen players need a fourth row (4 + 4 + 4 + 1), and from there the body gets a lower
    // height limit and borders that mark the scrolling area. The other branch resets each of these
    // values, as the body outlives its cards and the count can fall again.
    const bool many = n >= kManyPlayers;
    body->set_overflow_y(Overflow::Auto);
    if (many) {
        body->set_max_height(528);
        body->set_padding_top(20);
        body->set_padding_bottom(20);
        body->set_border_top_width(theme_border_width);
        body->set_border_bottom_width(theme_border_width);
        body->set_border_color(ThemeColor::Border);
    } else {
        body->set_max_height(1080);
        body->set_padding_top(0);
        body->set_padding_bottom(0);
        body->set_border_top_width(0);
        body->set_border_bottom_width(0);
        body->set_border_color(ThemeColor::Transparent);
    }
    ContextId ctx = get_current_context();
    Element* row = nullptr;
    for (int i = 0; i < n; ++i) {
        // Starts a new row at players 0, 4, 8 and so on. Player 9 falls in row 9 / 4 = 2, whose id
        // is "PlayerCardRowWrapper2".
        if (i % 4 == 0) {
            row = ctx.create_element<Element>(body, 0u, "div", false);
            row->set_display(Display::Flex);
            row->set_flex_direction(FlexDirection::Row);
            row->set_justify_content(JustifyContent::SpaceBetween);
            row->set_align_items(AlignItems::Center);
            row->set_width(100, Unit::Percent);
            row->set_gap(12);
            row->set_as_navigation_container(NavigationType::Horizontal);
            row->set_id("PlayerCardRowWrapper" + std::to_string(i / 4));
        }
        PlayerCard* card = ctx.create_element<PlayerCard>(row, i, true);
        if (many) {
            // The negative margin offsets the card's own top padding, leaving the bottom padding
            // to space the rows.
            card->set_margin_top(-20);
            card->set_padding_top(20);
            card->set_padding_bottom(20);
        } else if (i + 4 < n) {
            // Only a card with another one right below it gets the space: with 6 players those are
            // cards 0 and 1, above 4 and 5.
            card->set_padding_bottom(20);
        }
        cards.push_back(card);
    }
    // Fills a short last row with blank elements so that SpaceBetween keeps its cards under the
    // columns above. With 6 players, 4 - 6 % 4 = 2 blanks are added. A single row of up to 4
    // players gets none and spreads its cards out.
    if (n > 4 && n % 4 != 0) {
        for (int i = 0; i < 4 - n % 4; ++i) {
            ctx.create_element<Element>(row, 0u, "div", false)->set_width(128);
        }
    }
}

void AssignPlayersModal::process_event(const Event& e) {
    // A closed modal ignores even Update and so queues no further one. open_assign_players_modal
    // starts the chain again.
    if (!open) {
        return;
    }
    switch (e.type) {
    case EventType::MenuAction: {
        if (recompinput::is_assignment_blocking_input()) {
            break;
        }
        if (std::get<EventMenuAction>(e.variant).action != MenuAction::Back) {
            break;
        }
        // Back takes two presses: the first moves the focus to "Keep players", and a second one
        // there finishes the assignment.
        if (get_current_context().get_focused_element() == keep_button) {
            recompinput::finish_player_assignment();
        } else {
            keep_button->focus();
        }
        break;
    }
    case EventType::Update: {
        // Checked before any polling, and leaves without queue_update, which ends the chain of
        // updates.
        if (g_close_requested.exchange(false)) {
            carry_out_close(this, get_current_context());
            break;
        }
        const int n = recompinput::get_player_count();
        // The player count can change while the modal is open, and there must be one card per
        // player before they are refreshed.
        if (cards.empty() || int(cards.size()) != n) {
            create_player_cards();
        }
        for (PlayerCard* card : cards) {
            card->update_assignment();
        }
        if (recompinput::is_player_assignment_active()) {
            const bool enough = recompinput::has_enough_players_in_assignment();
            // Until enough players have joined, the holder keeps the focus and both footer buttons
            // stay disabled. After that the focus may leave it.
            hold_focus(!enough);
            confirm_button->set_enabled(enough);
            retry_button->set_enabled(enough);
        } else {
            hold_focus(false);
        }
        queue_update();
        break;
    }
    default:
        break;
    }
}

void init_assign_players_modal() {
    // Releases any context the caller has open for the length of the function, so that the modal's
    // own can be opened.
    ScopedContextRelease release;
    g_context = create_context();
    g_context.open();
    // The returned pointer isn't stored here, as the constructor registers itself in g_modal.
    g_context.create_element<AssignPlayersModal>(g_context.get_root_element());
    g_context.close();
}

void open_assign_players_modal() {
    if (g_modal == nullptr) {
        return;
    }
    ScopedContextRelease release;
    if (!is_context_shown(g_context)) {
        show_context(g_context);
    }
    // Drops a request left over from a time when the modal was closed, which would otherwise hide
    // it again at its first update.
    g_close_requested.store(false);
    g_context.open();
    // Must be set before the first Update arrives, since process_event returns at once while it is
    // false.
    g_modal->set_open(true);
    g_modal->set_display(Display::Block);
    g_modal->create_player_cards();
    g_modal->update_buttons();
    g_modal->queue_update();
    g_context.close();
}

void close_assign_players_modal() {
    g_close_requested.store(true);
}

ContextId get_assign_players_modal_context() {
    return g_context;
}

AssignPlayersModal* get_assign_players_modal() {
    return g_modal;
}

void reset_assign_players_modal_for_tests() {
    g_modal = nullptr;
    g_context = ContextId::null();
    g_close_requested.store(false);
}

} // namespace recompui
