/*
 * Builds the launcher screen and decides what a click on its rows leads to: picking a ROM,
 * choosing a game mode, starting the game or opening a settings tab. One process-wide state holds
 * the context, the menu, the callbacks and the current mod id, and the free functions read and
 * write it. init_launcher_menu() must run before the menu exists, so callbacks and the file dialog
 * are meant to be set ahead of it or of the click that uses them. A start row first obtains a
 * valid ROM, then either shows the game-mode menu or marks the game started and hides the menus.
 */
#include "menus/launcher.h"

#include <stdexcept>

#include "guestos/run_state.h"
#include "guestos/start.h"
#include "menus/config_modal.h"
#include "menus/game_mode_menu.h"
#include "menus/mod_queries.h"
#include "menus/path_prompt.h"
#include "platform/file_dialog.h"
#include "runtime/game_registration.h"
#include "runtime/stored_image.h"
#include "runtime/version.h"
#include "ui/core/document.h"
#include "ui/core/program.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/prompt.h"
#include "ui/widgets/pulse.h"

namespace recompui {

namespace {

// The menu pointer is not owned here: the element is created in the context and placed under its
// root. It stays null until init_launcher_menu() has run.
struct LauncherState {
    ContextId context = ContextId::null();
    LauncherMenu* menu = nullptr;
    std::function<void()> game_started_callback;
    bool game_started = false;
    LauncherCallback init_callback;
    LauncherCallback update_callback;
    std::string game_mod_id;
    FileDialogFunction file_dialog;
};

LauncherState& launcher_state() {
    static LauncherState state;
    return state;
}

// Update is not in this mask. The row requests it with queue_update() while it has focus.
constexpr uint32_t kGameOptionEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                       event_bit(EventType::Hover) | event_bit(EventType::Enable);

JustifyContent justify_for(GameOptionsMenuLayout layout) {
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        return JustifyContent::FlexStart;
    case GameOptionsMenuLayout::Right:
        return JustifyContent::FlexEnd;
    default:
        return JustifyContent::Center;
    }
}

// The text after "v" in the corner: the program's version as the runtime was given it.
std::string version_text() {
    const std::string& text = guestos::program_version();
    recomp::Version version;
    // A version that does not parse is shown exactly as given, so the corner is not left blank for
    // an unusual string.
    if (recomp::Version::parse(text, version)) {
        return version.to_string();
    }
    return text;
}

} // namespace

// ---- GameOption ----

GameOption::GameOption(ResourceId id, Element* parent, std::string text, std::function<void()> callback,
                       GameOptionsMenuLayout layout)
    : Element(id, parent, kGameOptionEvents, "button", false), text(std::move(text)),
      callback(std::move(callback)) {
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    set_justify_content(justify_for(layout));
    set_height_auto();
    set_width(100, Unit::Percent);
    set_padding(16);
    set_border_radius(theme_radius_small);
    set_background_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);

    hover_style.set_background_color(ThemeColor::Elevated);
    hover_style.set_color(ThemeColor::TextActive);
    focus_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::TextActive);
    disabled_style.set_opacity(0.5f);
    disabled_style.set_background_color(ThemeColor::Transparent);
    // Takes a disabled row out of the tab order, so that keyboard focus does not stop on a row
    // whose click does nothing.
    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);
    hover_disabled_style.set_opacity(0.5f);
    hover_disabled_style.set_background_color(ThemeColor::Transparent);
    add_style(&hover_style, hover_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);
    // A row can be hovered and disabled together. This style covers the pair, so the highlight
    // from hover_style does not show on a disabled row.
    add_style(&hover_disabled_style, {hover_state, disabled_state});

    // The member is named explicitly because the parameter of the same name has already been moved
    // from.
    label = get_current_context().create_element<Label>(this, this->text, Typography::Header3);
}

// Changes the highlighted backgrounds only; the resting and disabled ones stay transparent.
// apply_styles() makes the change show on a row that is focused or hovered right now.
void GameOption::set_state_background(ThemeColor color) {
    hover_style.set_background_color(color);
    focus_style.set_background_color(color);
    apply_styles();
}

void GameOption::set_option_text(std::string new_text) {
    text = std::move(new_text);
    label->set_text(text);
}

void GameOption::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        if (is_enabled() && callback) {
            // The callback may replace itself (the start row's first click); run a copy.
            auto run = callback;
            run();
        }
        break;
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, active);
        // Gaining focus starts the pulse: each Update recolours the text and queues the next one.
        // Losing focus turns the style off, so the Update still pending finds it disabled and the
        // chain ends.
        if (active) {
            queue_update();
        }
        break;
    }
    case EventType::Hover:
        // Hover is shown only on an enabled row, while the end of a hover always clears it.
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        show_enabled(*this, std::get<EventEnable>(e.variant).active);
        break;
    }
    case EventType::Update:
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

// ---- GameOptionsMenu ----

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string game_mod_id,
                                 std::string display_name, ThumbnailView thumbnail,
                                 GameOptionsMenuLayout layout)
    : Element(id, parent, 0, "div", false), game_id(std::move(game_id)), game_mod_id(std::move(game_mod_id)),
      display_name(std::move(display_name)), thumbnail(thumbnail), layout(layout) {
    // Checked once here and kept. Afterwards only a successful selection in the start row changes
    // it. The member is read because the parameter was moved from above.
    rom_valid = recomp::is_rom_valid(this->game_id);
    // The notice needs both an invalid ROM and a problem text, so an invalid ROM with nothing to
    // report stays quiet.
    if (const std::string problem = recomp::stored_rom_problem(this->game_id);
        !rom_valid && !problem.empty()) {
        post_notice("Load ROM", problem);
    }
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8);
    set_align_items(AlignItems::Center);
    set_as_navigation_container(NavigationType::Vertical);
    set_nav_wrapping(true);
    switch (layout) {
    case GameOptionsMenuLayout::Right:
        set_right(24);
        set_bottom(24);
        break;
    case GameOptionsMenuLayout::Left:
        set_left(24);
        set_bottom(24);
        break;
    default:
        // Left 50% places the menu's left edge on the middle; shifting it back by half its own
        // width centres it.
        set_left(50, Unit::Percent);
        set_bottom(25, Unit::Percent);
        set_translate_2D(-50, 0, Unit::Percent);
        break;
    }
}

// Rejects an empty callback at once, so a row without an action is noticed when the menu is built
// and not at the first click. The returned pointer is valid as long as this menu keeps the row.
GameOption* GameOptionsMenu::add_option(std::string text, std::function<void()> callback) {
    if (!callback) {
        throw std::invalid_argument("A game option needs a callback.");
    }
    GameOption* option =
        get_current_context().create_element<GameOption>(this, std::move(text), std::move(callback), layout);
    options.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(std::string load_text,
                                                               std::string start_text) {
    // The empty lambda only satisfies add_option(), which refuses a missing callback. The real one
    // needs the row's pointer and so can be set only after the row exists.
    GameOption* row = add_option(rom_valid ? start_text : load_text, [] {});
    row->set_as_primary_focus();
    get_current_context().set_autofocus_element(row);
    row->set_callback([this, row, start_text] {
        // Decided at each click, not when the row is built. The first successful selection turns
        // the same row from loading a ROM into starting the game, without replacing its callback.
        if (rom_valid) {
            start_or_choose();
            return;
        }
        select_rom([this, row, start_text](bool success) {
            if (!success) {
                return;
            }
            rom_valid = true;
            ContextId launcher = get_launcher_context_id();
            // The answer can arrive with or without the launcher's context open. It is opened for
            // the text change if needed, and closed again only if it was opened here, so a
            // caller's open context stays open.
            bool opened = launcher.open_if_not_open();
            row->set_option_text(start_text);
            if (opened) {
                launcher.close();
            }
        });
    });
    start_option = row;
    return row;
}

// Shows the game-mode menu if the query counts any mod with its own mode, and otherwise starts the
// game directly with an empty mode id. The mod id is stored first, so it already names this game
// by the time the menu opens.
void GameOptionsMenu::start_or_choose() {
    update_game_mod_id(game_mod_id);
    if (mod_queries().count_custom_gamemode_mods(game_mod_id, false) != 0) {
        if (LauncherMenu* launcher = get_launcher_menu()) {
            launcher->show_game_mode_menu(game_id, display_name, thumbnail);
        }
        // Returns without marking the game started, because the player may still go back from the
        // game-mode menu.
        return;
    }
    // Only the first start in the process reaches start_game(). Later calls just hide the menus.
    if (mark_game_started()) {
        recomp::start_game(game_id, "");
    }
    hide_all_contexts();
}

void GameOptionsMenu::select_rom(const std::function<void(bool)>& done) {
    FileDialogFunction dialog = launcher_state().file_dialog;
    if (!dialog) {
        // Used unless set_launcher_file_dialog() installed a replacement, which lets the platform
        // dialog be swapped out.
        dialog = [](const auto& callback) { platform::open_file_dialog(callback); };
    }
    // Copied so that the check carries its own id and does not reach through this menu when the
    // path prompt answers later.
    std::string id = game_id;
    auto check = [id](const std::filesystem::path& path) {
        recomp::ImageCheckResult result = recomp::select_rom(path, id);
        if (result == recomp::ImageCheckResult::Accepted) {
            return true;
        }
        // A rejected file is explained here, so the receiver of false has nothing more to show.
        message_box(recomp::image_check_result_text(result));
        return false;
    };
    dialog([&done, check](bool chosen, const std::filesystem::path& path, const std::string& error) {
        if (chosen) {
            done(check(path));
            return;
        }
        // Only this error leads to the path prompt. A cancelled dialog or any other error ends as
        // a plain failure.
        if (error == "unavailable") {
            // No dialog on this system: ask for the path; the answer arrives after this call returns.
            open_path_prompt("Load ROM", [check, done](std::vector<std::filesystem::path> paths) {
                done(check(paths.front()));
            });
            return;
        }
        done(false);
    });
}

GameOption* GameOptionsMenu::add_config_option(std::string text, const char* tab_id) {
    // Both values are copied into strings because the callback runs long after this call. tab_id
    // must not be null, as it initialises a std::string.
    std::string mod_id = game_mod_id;
    std::string tab = tab_id;
    return add_option(std::move(text), [mod_id, tab] {
        update_game_mod_id(mod_id);
        config::set_config_tab(tab);
        // Hiding comes before opening; the other way round would hide the settings modal as well.
        hide_all_contexts();
        config::open_config_modal();
    });
}

GameOption* GameOptionsMenu::add_setup_controls_option(std::string text) {
    return add_config_option(std::move(text), "controls");
}

GameOption* GameOptionsMenu::add_settings_option(std::string text) {
    return add_config_option(std::move(text), "general");
}

GameOption* GameOptionsMenu::add_mods_option(std::string text) {
    return add_config_option(std::move(text), "mods");
}

GameOption* GameOptionsMenu::add_exit_option(std::string text) {
    return add_option(std::move(text), [] { recomp::request_exit(); });
}

// ---- LauncherMenu ----

LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId context)
    : Element(id, parent, 0, "div", false), context(context) {
    set_position(Position::Relative);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(ThemeColor::Background1);

    ContextId ctx = get_current_context();
    background_container = ctx.create_element<Element>(this, 0u, "div", false);
    background_container->set_position(Position::Absolute);
    background_container->set_top(0);
    background_container->set_left(0);
    background_container->set_height(100, Unit::Percent);
    background_container->set_width(100, Unit::Percent);

    title_container = ctx.create_element<Element>(this, 0u, "div", false);
    title_container->set_position(Position::Absolute);
    title_container->set_top(25, Unit::Percent);
    title_container->set_left(50, Unit::Percent);
    // Shifts the title by half its own size, so its centre, not its corner, sits at 50% across and
    // 25% down.
    title_container->set_translate_2D(-50, -50, Unit::Percent);
    title_container->set_width_auto();
    title_container->set_height_auto();
    Label* title =
        ctx.create_element<Label>(title_container, programconfig::get_program_name(), Typography::Header1);
    title->set_color(ThemeColor::Primary);

    game_options_container = ctx.create_element<Element>(this, 0u, "div", false);
    game_options_container->set_position(Position::Absolute);
    game_options_container->set_top(24);
    game_options_container->set_right(24);
    game_options_container->set_bottom(24);
    game_options_container->set_left(24);

    version_label = ctx.create_element<Label>(this, "v" + version_text(), Typography::Body);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4);
    version_label->set_left(4);
}

void LauncherMenu::remove_title() {
    // The pointer doubles as the "still there" flag, so a second call does nothing.
    if (title_container == nullptr) {
        return;
    }
    remove_child(title_container->get_resource_id());
    title_container = nullptr;
}

// Restyles the rows that exist at the time of the call, so it belongs after the options have been
// added. Rows added later keep the look from their constructor.
void LauncherMenu::place_rows_right_of_picture() {
    if (game_options_menu == nullptr) {
        return;
    }
    GameOptionsMenu* options = game_options_menu;
    options->set_width(30, Unit::Percent);
    for (GameOption* option : options->get_options()) {
        option->set_justify_content(JustifyContent::FlexEnd);
        option->set_border_radius(0);
        // The launcher's rows stand on its picture: a focused or hovered row shows by its text alone.
        option->set_state_background(ThemeColor::Transparent);
    }
    game_options_container->set_width(1440);
    // The constructor pinned the left edge at 24. Width and right edge now define the box, so the
    // old left value must go.
    game_options_container->clear_left();
    game_options_container->set_top(96);
    // Top 96 with bottom -96 moves the box down without changing its height: in a launcher 1080
    // high it spans 96 to 1176.
    game_options_container->set_bottom(-96);
    game_options_container->set_right(50, Unit::Percent);
    game_options_container->set_translate_2D(50, 0, Unit::Percent);
    options->clear_left();
    // Bottom 50% followed by a shift down of half the menu's own height centres the rows
    // vertically, however many there are.
    options->set_bottom(50, Unit::Percent);
    options->set_translate_2D(0, 50, Unit::Percent);
    options->set_right(96);
}

GameOptionsMenu* LauncherMenu::init_game_options_menu(std::string game_id, std::string game_mod_id,
                                                      std::string display_name, ThumbnailView thumbnail,
                                                      GameOptionsMenuLayout layout) {
    // A second call replaces the menu. Pointers to the old menu or its rows must not be used after
    // this.
    if (game_options_menu != nullptr) {
        game_options_container->clear_children();
        game_options_menu = nullptr;
    }
    // Copied before the parameter is moved into the new menu, because the process-wide id is set
    // from it afterwards.
    std::string mod_id = game_mod_id;
    game_options_menu = get_current_context().create_element<GameOptionsMenu>(
        game_options_container, std::move(game_id), std::move(game_mod_id), std::move(display_name),
        thumbnail, layout);
    update_game_mod_id(mod_id);
    return game_options_menu;
}

// ---- process-wide functions ----

void set_game_started_callback(std::function<void()> callback) {
    launcher_state().game_started_callback = std::move(callback);
}

// Lets one caller start the game: the first gets true, every later one false until the state is
// reset.
bool mark_game_started() {
    LauncherState& state = launcher_state();
    if (state.game_started) {
        return false;
    }
    // Set before the callback runs, so a callback that ends up here again gets false instead of
    // calling itself in a loop.
    state.game_started = true;
    if (state.game_started_callback) {
        state.game_started_callback();
    }
    return true;
}

void set_launcher_init_callback(LauncherCallback callback) {
    launcher_state().init_callback = std::move(callback);
}

void set_launcher_update_callback(LauncherCallback callback) {
    launcher_state().update_callback = std::move(callback);
}

void init_launcher_menu() {
    LauncherState& state = launcher_state();
    state.context = create_context();
    // Kept open while the elements are created and closed at the end, so an init callback can add
    // its own without opening the context.
    state.context.open();
    state.menu = state.context.create_element<LauncherMenu>(state.context.get_root_element(), state.context);
    // An init callback takes over completely: the default rows below are built only without one.
    if (state.init_callback) {
        state.init_callback(state.menu);
    } else {
        std::vector<std::string> ids = recomp::registered_game_ids();
        // Only the first registered game gets rows. With none registered, the launcher shows its
        // title and version but no options.
        const recomp::GameRegistration* game = ids.empty() ? nullptr : recomp::find_game(ids.front());
        if (game != nullptr) {
            GameOptionsMenu* options = state.menu->init_game_options_menu(
                game->game_id, game->mod_game_id, game->display_name,
                ThumbnailView(game->thumbnail, size_t(game->thumbnail_size)), GameOptionsMenuLayout::Center);
            update_game_mod_id(game->mod_game_id);
            options->add_start_game_or_load_rom_option("Load ROM", "Start Game");
            options->add_setup_controls_option("Controls");
            options->add_settings_option("Settings");
            options->add_mods_option("Mods");
            options->add_exit_option("Exit");
        }
    }
    state.context.close();
}

void update_launcher_menu() {
    LauncherState& state = launcher_state();
    // Makes the call harmless before init_launcher_menu(), when there is no context to open yet.
    if (state.menu == nullptr) {
        return;
    }
    state.context.open();
    if (state.update_callback) {
        state.update_callback(state.menu);
    }
    state.context.close();
}

ContextId get_launcher_context_id() {
    return launcher_state().context;
}

LauncherMenu* get_launcher_menu() {
    return launcher_state().menu;
}

void update_game_mod_id(const std::string& game_mod_id) {
    launcher_state().game_mod_id = game_mod_id;
}

// Returns a reference into the shared state, so its text changes with the next
// update_game_mod_id(). Copy it to keep the current id.
const std::string& get_game_mod_id() {
    return launcher_state().game_mod_id;
}

void set_launcher_file_dialog(FileDialogFunction dialog) {
    launcher_state().file_dialog = std::move(dialog);
}

// Forgets the menu and context along with every callback, and lets mark_game_started() succeed
// again.
void reset_launcher_for_tests() {
    launcher_state() = LauncherState{};
}

} // namespace recompui
