/*
 * Builds the Dev Mode page from one shared state object and rebuilds it whole when that state
 * changes. Button handlers set fields and flags there and call request_view_update; the view's
 * next Update event then clears its children and runs build_contents again, or carries out a
 * pending focus move. Until the page is unlocked it holds only a warning and the unlock button.
 * Changes to the settings go through edit_settings, which applies them, saves them and keeps the
 * text of a failed save for the page to show.
 */
#include "game/dev_mode_ui/dev_mode_tab.h"

#include "game/dev_mode/character_menu.h"
#include "game/dev_mode_ui/warp_modal.h"
#include "game/options/port_features.h"
#include "menus/config_modal.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/choice.h"

namespace velto_dev_mode_ui {

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::ThemeColor;
using recompui::Unit;
using velto_dev_cheats::Cheat;
using velto_dev_cheats::Direction;
using velto_dev_cheats::Settings;

// Outlives the page, so flags and messages survive a rebuild. The view, focus and scroll pointers
// in it do not own their elements and must be cleared when those are destroyed.
DevModeUiState state;

// The label styles of the page by their typography index.
recompui::Typography typography(int style) {
    // An unchecked cast: the style numbers passed to build_label depend on the order of the enum,
    // and reordering it would restyle the page.
    return static_cast<recompui::Typography>(style);
}

Element* build_section_card(ContextId context, Element* parent) {
    Element* card = context.create_element<Element>(parent, 0u, "div", false);
    card->set_display(recompui::Display::Flex);
    card->set_flex_direction(recompui::FlexDirection::Column);
    card->set_align_items(recompui::AlignItems::FlexStart);
    card->set_gap(12);
    card->set_width(100, Unit::Percent);
    card->set_height_auto();
    card->set_padding(12);
    card->set_border_width(recompui::theme_border_width);
    card->set_border_radius(recompui::theme_radius_medium);
    card->set_border_color(ThemeColor::Border);
    return card;
}

void build_option_text(ContextId context, Element* parent, const std::string& title,
                       const std::string& text) {
    Element* column = context.create_element<Element>(parent, 0u, "div", false);
    column->set_display(recompui::Display::Flex);
    column->set_flex_direction(recompui::FlexDirection::Column);
    column->set_align_items(recompui::AlignItems::FlexStart);
    column->set_gap(4);
    column->set_width(100, Unit::Percent);
    column->set_height_auto();
    // Starts from zero width and takes the space the switch and the list leave in the row. The
    // minimum of 160 below makes a wrapping row break before the text gets too narrow to read.
    column->set_flex(1, 1, 0, Unit::Dp);
    column->set_min_width(160);
    build_label(context, column, title, 4);
    build_label(context, column, text, 5)->set_color(ThemeColor::TextDim);
}

// Each option carries direction_name as its value and the callback turns it back with
// parse_direction, so the two must agree on the names. A value that does not parse changes
// nothing. on_change is copied into the callback because it is called long after this function has
// returned.
template <typename OnChange>
void direction_picker(ContextId context, Element* parent, Direction current, OnChange on_change) {
    Element* holder = context.create_element<Element>(parent, 0u, "div", false);
    // Neither grows nor shrinks, so the lists of different rows keep one width.
    holder->set_flex(0, 0, 224, Unit::Dp);
    holder->set_width(224);
    std::vector<recompui::SelectOption> options;
    for (auto [text, direction] :
         {std::pair{"D-Pad Up", Direction::up}, std::pair{"D-Pad Down", Direction::down},
          std::pair{"D-Pad Left", Direction::left}, std::pair{"D-Pad Right", Direction::right}}) {
        options.push_back({text, velto_dev_cheats::direction_name(direction)});
    }
    auto* select = context.create_element<recompui::Select>(holder, std::move(options),
                                                            velto_dev_cheats::direction_name(current));
    select->set_width(100, Unit::Percent);
    select->set_padding_right(48);
    // In the tab order, which the arrows and the D-pad move along: a select alone is reached by the mouse.
    select->enable_focus();
    select->add_change_callback([on_change](recompui::SelectOption& option, int) {
        if (const std::optional<Direction> direction = velto_dev_cheats::parse_direction(option.value)) {
            on_change(*direction);
        }
    });
}

template <typename OnChange>
void build_toggle(ContextId context, Element* parent, bool on, OnChange on_change) {
    auto* toggle = context.create_element<recompui::Toggle>(parent, 0u);
    toggle->set_flex_shrink(0);
    toggle->set_as_primary_focus(); // moving up or down into a row lands on its switch
    toggle->set_checked(on);
    // Attached after the initial state is set, so that filling in the switch does not count as a
    // change and save the settings.
    toggle->add_checked_callback(on_change);
}

// A settings control changes one field of the current settings and writes them all.
template <typename Change> auto settings_edit(Change change) {
    return [change](auto value) {
        // Read when the control is used, not when the page is built. Otherwise switching Fly on
        // and then picking its direction would write back the settings from before the switch.
        Settings settings = velto_dev_cheats::get_settings();
        change(settings, value);
        edit_settings(settings);
    };
}

// A switch, its text and its direction list in one row, a horizontal navigation container: Up and Down
// go from row to row, Left and Right between the switch and the list.
Element* build_setting_row(ContextId context, Element* card) {
    Element* row = build_row(context, card, 16);
    row->set_flex_wrap(recompui::FlexWrap::Wrap);
    row->set_as_navigation_container(recompui::NavigationType::Horizontal);
    return row;
}

// The cheat's enum value is its index in settings.cheats, and the switch and the list edit the
// same slot. The lambdas capture the index by value since they outlive this call.
void build_cheat_row(ContextId context, Element* parent, Cheat cheat, const std::string& title,
                     const std::string& text) {
    const int index = static_cast<int>(cheat);
    const Settings settings = velto_dev_cheats::get_settings();
    Element* row = build_setting_row(context, build_section_card(context, parent));
    build_toggle(context, row, settings.cheats[index].enabled,
                 settings_edit([index](Settings& s, bool on) { s.cheats[index].enabled = on; }));
    build_option_text(context, row, title, text);
    direction_picker(context, row, settings.cheats[index].direction,
                     settings_edit([index](Settings& s, Direction d) { s.cheats[index].direction = d; }));
}

// Enables the selection before asking for the menu, in case it was still off, and saves that like
// a change made with the switch. All contexts are hidden last because the character menu overlay
// is not drawn while a menu that captures input is shown.
void open_menu_for(int player) {
    Settings settings = velto_dev_cheats::get_settings();
    settings.character_menu = true;
    edit_settings(settings);
    velto_dev_cheats::character_menu_state().request_open(player);
    recompui::hide_all_contexts();
}

void build_character_selection(ContextId context, Element* parent) {
    const Settings settings = velto_dev_cheats::get_settings();
    build_label(context, parent, "Character selection", 2);
    Element* card = build_section_card(context, parent);
    Element* row = build_setting_row(context, card);
    build_toggle(context, row, settings.character_menu,
                 settings_edit([](Settings& s, bool on) { s.character_menu = on; }));
    build_option_text(context, row, "Enable character selection",
                      "Choose a form independently for each player.");
    direction_picker(context, row, settings.character_menu_direction,
                     settings_edit([](Settings& s, Direction d) { s.character_menu_direction = d; }));
    // The gaps between the parts are the hint's layout: kept, while the line may still wrap.
    build_label(context, card, "D-pad / stick: select    A: transform    B: cancel", 5)
        ->set_white_space(recompui::WhiteSpace::PreWrap);
    // Taken once per build: the "Ready" and "Waiting for gameplay" texts describe the moment the
    // page was built.
    const std::array<velto_dev_cheats::PlayerView, 2> views =
        velto_dev_cheats::character_menu_state().snapshot();
    Element* players = context.create_element<Element>(card, 0u, "div", false);
    players->set_display(recompui::Display::Flex);
    players->set_flex_direction(recompui::FlexDirection::Row);
    players->set_gap(16);
    players->set_width(100, Unit::Percent);
    players->set_height_auto();
    players->set_align_items(recompui::AlignItems::Stretch);
    players->set_flex_wrap(recompui::FlexWrap::Wrap);
    for (int p = 0; p < 2; p++) {
        Element* column = context.create_element<Element>(players, 0u, "div", false);
        column->set_display(recompui::Display::Flex);
        column->set_flex_direction(recompui::FlexDirection::Column);
        column->set_align_items(recompui::AlignItems::FlexStart);
        column->set_gap(8);
        column->set_width(100, Unit::Percent);
        column->set_height_auto();
        // Both columns start from zero width and share the row equally. With the minimum of 240
        // each and the gap of 16 they need 496; in a narrower card the second one wraps below the
        // first.
        column->set_flex(1, 1, 0, Unit::Dp);
        column->set_min_width(240);
        const std::string number = std::to_string(p + 1);
        build_label(context, column,
                    "Player " + number + (views[p].available ? " - Ready" : " - Waiting for gameplay"), 5)
            ->set_color(ThemeColor::TextDim);
        recompui::Button* open = build_button(context, column, "Open for Player " + number, 1);
        open->set_width(100, Unit::Percent);
        open->set_flex_shrink(0);
        // Captures the player number by value, as the loop variable is gone when the button is
        // pressed.
        open->add_pressed_callback([p] { open_menu_for(p); });
    }
    build_label(context, card,
                "Opening returns to the game and enables selection. The player must be active. This shortcut "
                "takes priority if another cheat uses the same direction.",
                5)
        ->set_color(ThemeColor::TextDim);
}

void build_experimental(ContextId context, Element* parent) {
    build_label(context, parent, "Experimental", 2);
    Element* card = build_section_card(context, parent);
    Element* row = build_row(context, card, 16);
    build_toggle(context, row, velto_dev_cheats::get_settings().two_players,
                 settings_edit([](Settings& s, bool on) { s.two_players = on; }));
    build_option_text(
        context, row, "Two players (split screen)",
        "Applies on the next map load. Paused in minigame rooms; resumes on the next eligible map. "
        "Assign controllers in General > Multiplayer.");
    // Read at build time. Each value other than 1 gets the recommendation instead of the notice.
    if (velto_memory::expanded_memory_state.load() == 1) {
        build_label(context, card, "Expanded Memory is active. Split screen uses more memory.", 5)
            ->set_color(ThemeColor::TextDim);
    } else {
        build_label(
            context, card,
            "Recommended before co-op: enable General > Expanded Memory and restart. Split screen uses "
            "more memory.",
            5)
            ->set_color(ThemeColor::Warning);
    }
    build_label(context, card, "Object Distance uses Original during story co-op.", 5)
        ->set_color(ThemeColor::TextDim);
}

// Sets the page's own flag and the one of the cheats, which are separate. The rebuild is only
// requested here: done at once, it would destroy the button whose callback is still running.
void unlock() {
    state.unlocked = true;
    velto_dev_cheats::set_unlocked(true);
    // The pressed button goes with the rebuild; the keyboard and the pad go on from "Warp".
    state.focus_warp_button_requested = true;
    state.rebuild_requested = true;
    request_view_update();
}

// The modal is part of the page, so opening it means rebuilding with warp_modal_open set. The
// message and the focus position of an earlier visit are dropped first.
void open_warps() {
    state.warp_modal_open = true;
    state.status_message.clear();
    state.focus_row = 0;
    state.focus_column = 0;
    state.rebuild_requested = true;
    state.focus_modal_requested = true;
    request_view_update();
}

} // namespace

DevModeUiState& ui_state() {
    return state;
}

// Also forgets the view, so the destructor of a view that is still alive finds another pointer and
// leaves the new state alone. The next unlocked build loads the settings from the file again.
void reset_ui_state() {
    state = DevModeUiState{};
}

// Starts at full width and automatic height; callers change the returned box where they need
// something else.
Element* build_flex(ContextId context, Element* parent, recompui::FlexDirection direction,
                    recompui::AlignItems align, float gap) {
    Element* box = context.create_element<Element>(parent, 0u, "div", false);
    box->set_display(recompui::Display::Flex);
    box->set_flex_direction(direction);
    box->set_align_items(align);
    box->set_gap(gap);
    box->set_width(100, Unit::Percent);
    box->set_height_auto();
    return box;
}

Element* build_row(ContextId context, Element* parent, float gap) {
    return build_flex(context, parent, recompui::FlexDirection::Row, recompui::AlignItems::Center, gap);
}

recompui::Label* build_label(ContextId context, Element* parent, const std::string& text, int style) {
    return context.create_element<recompui::Label>(parent, text, typography(style));
}

recompui::Button* build_button(ContextId context, Element* parent, const std::string& text, int style) {
    return context.create_element<recompui::Button>(parent, text, static_cast<recompui::ButtonStyle>(style),
                                                    48);
}

// The settings take effect before they are saved, so a failed write loses them only for the next
// start. A successful save clears the stored problem without a rebuild, so a warning already on
// the page stays until the next one.
void edit_settings(const Settings& settings) {
    velto_dev_cheats::set_settings(settings);
    std::string reason;
    if (velto_dev_cheats::save_settings(velto_dev_cheats::settings_path(), settings, &reason)) {
        state.settings_problem.clear();
    } else {
        // Compared as a whole with the problem already stored: a second failure for the same
        // reason does not rebuild the page under the control in use.
        const std::string problem =
            "Could not write " + velto_dev_cheats::settings_path().string() + ": " + reason;
        // The page shows the warning from its next build on.
        if (problem != state.settings_problem) {
            state.settings_problem = problem;
            state.rebuild_requested = true;
            request_view_update();
        }
    }
}

DevModeView::DevModeView(recompui::ResourceId id, Element* parent)
    : Element(id, parent, recompui::event_bit(recompui::EventType::Update), "div", false) {}

DevModeView::~DevModeView() {
    // A new page may have been created before the old view is destroyed. The state then points to
    // the new view and must keep its pointers.
    if (state.view == this) {
        state.view = nullptr;
        state.view_context = ContextId::null();
        state.focus_target = nullptr;
        state.scroll_target = nullptr;
    }
}

// Does one thing per event: a rebuild comes first and returns, and the focus move waits for the
// updates that build_contents queues.
void DevModeView::process_event(const recompui::Event& e) {
    if (e.type != recompui::EventType::Update) {
        return;
    }
    if (state.rebuild_requested) {
        // Cleared before the build, so a request made while building is not lost.
        state.rebuild_requested = false;
        clear_children();
        build_contents(recompui::get_current_context(), this);
        return;
    }
    if (state.focus_target != nullptr) {
        // With a delay of 2 the first update counts down to 1, the second to 0 and the third moves
        // the focus. Each step has to queue the next update itself, or the countdown would stop.
        if (focus_delay > 0) {
            focus_delay--;
            queue_update();
            return;
        }
        state.focus_target->focus();
        if (state.scroll_target != nullptr) {
            state.scroll_target->scroll_into_view(false);
        }
        // Forgotten once used, or later updates would keep pulling the focus back to this element.
        state.focus_target = nullptr;
        state.scroll_target = nullptr;
    }
}

void create_page(ContextId context, Element* parent) {
    state.editing_index = -1;
    // The build below already shows the current state, so an older request would only repeat it.
    state.rebuild_requested = false;
    auto* view = context.create_element<DevModeView>(parent);
    view->set_display(recompui::Display::Flex);
    view->set_flex_direction(recompui::FlexDirection::Column);
    view->set_align_items(recompui::AlignItems::FlexStart);
    view->set_gap(16);
    view->set_position(recompui::Position::Relative);
    view->set_width(100, Unit::Percent);
    view->set_height(100, Unit::Percent);
    // Lets the view become smaller than its content when its parent is a flex box; the content
    // then scrolls inside it instead of stretching it.
    view->set_min_height(0);
    view->set_overflow_y(recompui::Overflow::Auto);
    view->set_overflow_x(recompui::Overflow::Hidden);
    view->set_padding(24);
    state.view = view;
    // Kept so that request_view_update can open the page's context from code that runs in another
    // one or in none.
    state.view_context = recompui::get_current_context();
    build_contents(context, view);
}

void build_contents(ContextId context, Element* view) {
    // After a rebuild these would point to destroyed children. They are cleared before anything is
    // built, since the builders may set them anew.
    state.focus_target = nullptr;
    state.scroll_target = nullptr;
    build_label(context, view, "Dev Mode", 1);
    if (!state.unlocked) {
        build_label(
            context, view,
            "These tools change the game's state directly. Used the wrong way they can soft-lock the game, "
            "corrupt your progress or crash it. Save your game before using them; they are meant for "
            "testing.",
            7);
        build_button(context, view, "Accept and unlock", 5)->add_pressed_callback(unlock);
    } else {
        build_label(context, view, "Game functions. Unlocked until the game is closed.", 5);
        Element* row = build_row(context, view, 12);
        recompui::Button* warp = build_button(context, row, "Warp", 0);
        warp->add_pressed_callback(open_warps);
        // While the modal is open the request stays set, and the first build without the modal
        // puts the focus on "Warp".
        if (state.focus_warp_button_requested && !state.warp_modal_open) {
            state.focus_warp_button_requested = false;
            state.focus_target = warp;
            state.scroll_target = warp;
        }
        // Runs at the first unlocked build, ahead of the rows that read the settings. Loading
        // again at each rebuild would undo changes that are in use but could not be saved.
        if (!state.settings_loaded) {
            velto_dev_cheats::SettingsLoad load =
                velto_dev_cheats::load_settings_report(velto_dev_cheats::settings_path());
            velto_dev_cheats::set_settings(load.settings);
            state.settings_problem = std::move(load.error);
            state.settings_loaded = true;
        }
        // Follows the load, which may itself have set the problem.
        if (!state.settings_problem.empty()) {
            build_label(context, view, state.settings_problem, 5)->set_color(ThemeColor::Warning);
        }
        build_label(context, view, "Cheats", 2);
        build_label(
            context, view,
            "Hold R3 or your Debug Button + the selected direction. Each shortcut controls your own player.",
            5);
        build_cheat_row(context, view, Cheat::fly, "Fly", "Take off as from a flight pad.");
        build_cheat_row(context, view, Cheat::blaster, "Dozeruzi Blaster",
                        "Switch first-person mode on or off.");
        build_character_selection(context, view);
        build_experimental(context, view);
        if (state.warp_modal_open) {
            build_warp_modal(context, view);
        }
    }
    // Comes after all the builders, so the target set last wins. The delay exists only in
    // DevModeView, hence the cast; the queued update starts the countdown.
    if (state.focus_target != nullptr) {
        if (auto* dev_view = dynamic_cast<DevModeView*>(view)) {
            dev_view->focus_delay = 2;
        }
        view->queue_update();
    }
}

// Only queues an update, so it can be called from a callback of an element that the rebuild will
// destroy. Without a live page it does nothing; the flags stay in the state, and create_page
// builds from that.
void request_view_update() {
    if (state.view == nullptr || state.view_context == ContextId::null() ||
        !recompui::context_exists(state.view_context)) {
        return;
    }
    // The context that is open now is closed before the page's own is opened, and opened again at
    // the end, so the caller goes on in the context it had. This also covers a call from the page
    // itself, where both are the same.
    ContextId previous = recompui::try_close_current_context();
    state.view_context.open();
    state.view->queue_update();
    state.view_context.close();
    if (previous != ContextId::null()) {
        previous.open();
    }
}

void create_tab() {
    recompui::config::create_tab("Dev Mode", "dev_mode", create_page);
}

} // namespace velto_dev_mode_ui
