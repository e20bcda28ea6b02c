/*
 * Lets the player pick how to start a game: as it is, or in a custom mode supplied by a mod. The
 * launcher creates the menu once and hands it a game through set_game, which marks the list for
 * rebuilding; the next update builds the cards, and a later one scrolls to the preselected card. A
 * click on a card stores its mode id in scroll_target_id and starts the game with it. An empty
 * mode id stands for the game without a custom mode. Closing hides the menu and releases its
 * thumbnails, so the cards themselves last until the next set_game.
 */
#include "menus/game_mode_menu.h"

#include "guestos/run_state.h"
#include "menus/mod_queries.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/pulse.h"

namespace recompui {

namespace {

// Update is in the set because a focused card animates its color through updates it queues for
// itself.
constexpr uint32_t kCardEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                 event_bit(EventType::Hover) | event_bit(EventType::Update);

// The name ties the queued image bytes to the Image that shows them. The differing middle part
// keeps a game and a mod with the same id apart: "?/game/abc/thumb" against "?/mods/abc/thumb".
std::string game_thumbnail_name(const std::string& game_id) {
    return "?/game/" + game_id + "/thumb";
}

std::string mod_thumbnail_name(const std::string& mod_id) {
    return "?/mods/" + mod_id + "/thumb";
}

} // namespace

// ---- GameModeOption ----

GameModeOption::GameModeOption(ResourceId id, Element* parent,
                               std::function<void(const std::string&)> on_select, std::string mode_id,
                               const std::string& name, const std::string& image_name)
    : Element(id, parent, kCardEvents, "div", false), mode_id(std::move(mode_id)),
      on_select(std::move(on_select)) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height(136);
    set_padding(8);
    set_border_left_width(2);
    set_border_color(ThemeColor::Transparent);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    set_focus(Focus::Auto);
    set_tab_index_auto();
    hover_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::SecondaryA80);
    add_style(&hover_style, hover_state);
    add_style(&focus_style, focus_state);

    ContextId ctx = get_current_context();
    thumbnail_image = ctx.create_element<Image>(this, image_name);
    thumbnail_image->set_width(120);
    thumbnail_image->set_height(120);
    thumbnail_image->set_min_width(120);
    thumbnail_image->set_min_height(120);

    text_box = ctx.create_element<Element>(this, 0u, "div", false);
    text_box->set_display(Display::Flex);
    text_box->set_flex_direction(FlexDirection::Column);
    text_box->set_justify_content(JustifyContent::Center);
    text_box->set_align_items(AlignItems::FlexStart);
    text_box->set_width_auto();
    text_box->set_margin_left(16);
    text_box->set_padding_top(8);
    text_box->set_padding_bottom(8);
    text_box->set_height(120);
    text_box->set_max_height(120);
    text_box->set_overflow_y(Overflow::Hidden);
    name_label = ctx.create_element<Label>(text_box, name, Typography::Header2);
}

void GameModeOption::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        on_select(mode_id);
        break;
    case EventType::Focus:
        // This event reports both gaining and losing focus; active tells which.
        set_style_enabled(focus_state, std::get<EventFocus>(e.variant).active);
        scroll_into_view(!scroll_instantly);
        // The flag counts for one focus event only. make_options sets it so that the first
        // selection jumps into place, and later moves between cards scroll the ordinary way.
        scroll_instantly = false;
        // Starts the color pulse, which then keeps itself going in the Update case.
        queue_update();
        break;
    case EventType::Hover:
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active);
        break;
    case EventType::Update:
        // A card that has lost focus does not queue another update, so its pulse ends here. The
        // color is changed inside the registered style, and apply_styles puts it on the element.
        if (is_style_enabled(focus_state)) {
            focus_style.set_color(get_pulse_color(750));
            apply_styles();
            queue_update();
        }
        break;
    default:
        break;
    }
}

// ---- GameModeMenu ----

GameModeMenu::GameModeMenu(ResourceId id, Element* parent)
    : Element(id, parent, event_bit(EventType::MenuAction), "div", false) {
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0);
    set_top(0);
    set_height(100, Unit::Percent);
    set_width(100, Unit::Percent);
    set_background_color(ThemeColor::ModalOverlay);

    ContextId ctx = get_current_context();
    container = ctx.create_element<Element>(this, 0u, "div", false);
    container->set_position(Position::Relative);
    container->set_height_auto();
    container->set_width(100, Unit::Percent);
    container->set_max_width(1376);
    container->set_as_navigation_container(NavigationType::Vertical);

    Element* header = ctx.create_element<Element>(container, 0u, "div", false);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112);
    header->set_width(100, Unit::Percent);
    header->set_gap(16);
    ctx.create_element<Label>(header, "Select Game Mode", Typography::Header3);

    Element* scroll = ctx.create_element<Element>(container, 0u, "div", false);
    scroll->set_position(Position::Relative);
    scroll->set_height_auto();
    scroll->set_max_height(612);
    scroll->set_width(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    // The outer element has the height limit and scrolls, while this inner one grows with its
    // cards and can be emptied on its own. Five cards of height 136 need at least 680, more than
    // the limit of 612, so the list scrolls from there.
    options_list = ctx.create_element<Element>(scroll, 0u, "div", false);
    options_list->set_position(Position::Relative);
    options_list->set_height_auto();
    options_list->set_width(100, Unit::Percent);
    options_list->set_as_navigation_container(NavigationType::Vertical);

    Element* footer = ctx.create_element<Element>(container, 0u, "div", false);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112);
    footer->set_width(100, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    Element* left = ctx.create_element<Element>(footer, 0u, "div", false);
    // Taking up the free width keeps the button at the left edge of the footer.
    left->set_flex(1, 1);
    left->set_display(Display::Flex);
    left->set_flex_direction(FlexDirection::Row);
    left->set_justify_content(JustifyContent::FlexStart);
    left->set_align_items(AlignItems::Center);
    back_button = ctx.create_element<Button>(left, "Go back", ButtonStyle::Basic, 48);
    back_button->set_width_auto();
    back_button->set_white_space(WhiteSpace::Nowrap);
    // The launcher is looked up at press time, so the callback holds no pointer to it.
    back_button->add_pressed_callback([] {
        if (LauncherMenu* launcher = get_launcher_menu()) {
            launcher->close_game_mode_menu();
        }
    });
}

GameModeMenu::~GameModeMenu() {
    for (const std::string& name : loaded_images) {
        release_menu_image(name);
    }
}

// Clearing the set makes repeated calls harmless: after a close has released the names, the
// destructor or the next rebuild finds nothing to release a second time.
void GameModeMenu::release_images() {
    for (const std::string& name : loaded_images) {
        release_menu_image(name);
    }
    loaded_images.clear();
}

// Only records the game and asks for a rebuild in the next update. The thumbnail is kept as a view
// until make_options copies its bytes, so the data behind it must last until then.
void GameModeMenu::set_game(std::string new_game_id, std::string new_display_name,
                            ThumbnailView new_thumbnail) {
    game_id = std::move(new_game_id);
    display_name = std::move(new_display_name);
    thumbnail = new_thumbnail;
    unhide();
    // The options vector holds plain pointers to these children, so both are emptied together;
    // otherwise the scroll step could reach a destroyed card.
    options_list->clear_children();
    options.clear();
    needs_rebuild = true;
    queue_update();
}

// Puts the game's own card first, then one card per usable game mode, and focuses the mode given
// by get_latest_game_mode if it is among them. The previous images are released first because the
// new cards may queue the same names again.
void GameModeMenu::make_options() {
    release_images();
    // The id is copied into scroll_target_id, which from here on serves as the chosen mode rather
    // than a scroll position.
    auto select = [this](const std::string& id) {
        scroll_target_id = id;
        start_selected_game_mode();
    };
    scroll_target_id.clear();
    const ModQueries& mods = mod_queries();
    std::string latest = mods.get_latest_game_mode();
    ContextId ctx = get_current_context();

    std::string base_image = game_thumbnail_name(game_id);
    // A name enters loaded_images only when bytes were queued under it, so releases match what was
    // queued. A card without a thumbnail still gets its image name.
    if (!thumbnail.empty()) {
        queue_menu_image(base_image, std::vector<char>(thumbnail.begin(), thumbnail.end()));
        loaded_images.insert(base_image);
    }
    GameModeOption* base =
        ctx.create_element<GameModeOption>(options_list, select, "", display_name, base_image);
    options.push_back(base);

    bool found = false;
    for (const recomp::mods::ModDetails& details : mods.get_all_mod_details(get_game_mod_id())) {
        // A mod needs custom_gamemode and must be enabled in one of two ways: one that is not
        // enabled itself but is auto-enabled still gets a card.
        if (!details.custom_gamemode ||
            !(mods.is_mod_enabled(details.mod_id) || mods.is_mod_auto_enabled(details.mod_id))) {
            continue;
        }
        std::string image = mod_thumbnail_name(details.mod_id);
        std::vector<char> bytes = mods.get_mod_thumbnail(details.mod_id);
        if (!bytes.empty()) {
            queue_menu_image(image, std::move(bytes));
            loaded_images.insert(image);
        }
        GameModeOption* card = ctx.create_element<GameModeOption>(options_list, select, details.mod_id,
                                                                  details.display_name, image);
        options.push_back(card);
        if (details.mod_id == latest) {
            // Must be set before focus(), since the focus event reads and resets it.
            card->scroll_instantly = true;
            card->focus();
            found = true;
        }
    }
    // If the latest mode's mod has been disabled or removed, nothing matches and the game's own
    // card takes the focus. scroll_target_id then stays empty, which is that card's id.
    if (found && !latest.empty()) {
        scroll_target_id = latest;
    } else {
        base->scroll_instantly = true;
        base->focus();
    }
}

// Closes the menu, starts the game with the chosen mode and hides the remaining contexts. game_id
// and scroll_target_id are still valid after the close because it only hides this element.
void GameModeMenu::start_selected_game_mode() {
    if (LauncherMenu* launcher = get_launcher_menu()) {
        launcher->close_game_mode_menu();
    }
    // start_game depends on this result, so a further selection that gets false back starts
    // nothing and just hides the menus.
    if (mark_game_started()) {
        recomp::start_game(game_id, scroll_target_id);
    }
    hide_all_contexts();
}

void GameModeMenu::process_event(const Event& e) {
    if (e.type == EventType::MenuAction) {
        MenuAction action = std::get<EventMenuAction>(e.variant).action;
        // Back and Toggle both return to the launcher's options; other menu actions have no effect
        // here.
        if (action == MenuAction::Back || action == MenuAction::Toggle) {
            if (LauncherMenu* launcher = get_launcher_menu()) {
                launcher->close_game_mode_menu();
            }
        }
        return;
    }
    if (e.type != EventType::Update) {
        return;
    }
    if (needs_rebuild) {
        make_options();
        needs_rebuild = false;
        // The scroll waits for the second update after the build, giving the new cards time to be
        // laid out: the first lowers 2 to 1 and queues another, the second reaches 0 and scrolls.
        scroll_delay = 2;
        queue_update();
        return;
    }
    if (scroll_delay > 0) {
        --scroll_delay;
        if (scroll_delay > 0) {
            queue_update();
            return;
        }
        // An empty target matches the game's own card, whose mode id is empty too.
        for (GameModeOption* card : options) {
            if (card->get_mode_id() == scroll_target_id) {
                card->scroll_into_view(false);
                break;
            }
        }
    }
}

// ---- the launcher's side ----

void LauncherMenu::show_game_mode_menu(std::string game_id, std::string display_name,
                                       ThumbnailView thumbnail) {
    if (game_options_menu != nullptr) {
        game_options_menu->hide();
    }
    // Created on first use in the context open at that moment and reused afterwards; set_game
    // makes it visible again.
    if (game_mode_menu == nullptr) {
        game_mode_menu = get_current_context().create_element<GameModeMenu>(this);
    }
    game_mode_menu->set_game(std::move(game_id), std::move(display_name), thumbnail);
}

// Hides the menu instead of destroying it, because the call can come from a click handler of one
// of its own cards. Does nothing for a menu that was not created.
void LauncherMenu::close_game_mode_menu() {
    if (game_mode_menu != nullptr) {
        game_mode_menu->hide();
        game_mode_menu->release_images();
    }
    if (game_options_menu != nullptr) {
        // The options are shown again before the start option is focused, so the focus goes to a
        // visible element.
        game_options_menu->unhide();
        if (GameOption* start = game_options_menu->get_start_option()) {
            start->focus();
        }
    }
}

} // namespace recompui
