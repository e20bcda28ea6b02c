// The launcher: the first screen, a full-window document with the program name, the version and a
// column of rows for the registered game (start or load the game image, settings, mods, exit).
//
// The program installs three callbacks before the menus start (init, per-frame update, game
// started); the menus build the launcher once (init_launcher_menu) and run the update callback every
// frame while the launcher is shown (update_launcher_menu). Starting the game goes only through
// mark_game_started, so the first start wins whichever path (row, chooser, automatic start) makes it.
//
// Runs on the menus' thread only (the present thread); the launcher state has no lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

class GameModeMenu;

enum class GameOptionsMenuLayout : uint32_t { Left = 0, Center = 1, Right = 2 };

// A non-owning view of a game's encoded thumbnail (the bytes belong to the game's registration).
using ThumbnailView = std::span<const uint8_t>;

// One clickable row of the game options column.
class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, std::string text, std::function<void()> callback,
               GameOptionsMenuLayout layout);
    std::string_view get_type_name() const override { return "GameOption"; }
    void process_event(const Event& e) override;

    void set_option_text(std::string text);
    // The background of the hover and focus states (the theme's `Elevated` until set).
    void set_state_background(ThemeColor color);
    void set_callback(std::function<void()> callback) { this->callback = std::move(callback); }
    const std::string& get_option_text() const { return text; }
    Label* get_label() const { return label; }

private:
    std::string text;
    std::function<void()> callback;
    Label* label = nullptr;
    Style hover_style, focus_style, disabled_style, hover_disabled_style;
};

// The column of rows for one game.
class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string game_mod_id,
                    std::string display_name, ThumbnailView thumbnail, GameOptionsMenuLayout layout);
    std::string_view get_type_name() const override { return "GameOptionsMenu"; }

    GameOption* add_option(std::string text, std::function<void()> callback);
    GameOption* add_start_game_or_load_rom_option(std::string load_text, std::string start_text);
    GameOption* add_setup_controls_option(std::string text);
    GameOption* add_settings_option(std::string text);
    GameOption* add_mods_option(std::string text);
    GameOption* add_exit_option(std::string text);

    const std::vector<GameOption*>& get_options() const { return options; }
    GameOption* get_start_option() const { return start_option; }
    const std::string& get_game_id() const { return game_id; }
    const std::string& get_game_mod_id() const { return game_mod_id; }
    bool is_rom_valid() const { return rom_valid; }

private:
    GameOption* add_config_option(std::string text, const char* tab_id);
    void select_rom(const std::function<void(bool)>& done);
    void start_or_choose();

    std::vector<GameOption*> options;
    GameOption* start_option = nullptr;
    std::string game_id;
    std::string game_mod_id;
    std::string display_name;
    ThumbnailView thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;
};

// The root element of the launcher document.
class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Element* parent, ContextId context);
    std::string_view get_type_name() const override { return "LauncherMenu"; }

    void remove_title();
    // The program's arrangement of the game's rows: a column in the right half of a 1440-wide band
    // centred on the screen, its labels flush right, clear of the launcher picture on the left.
    void place_rows_right_of_picture();
    GameOptionsMenu* init_game_options_menu(std::string game_id, std::string game_mod_id,
                                            std::string display_name, ThumbnailView thumbnail,
                                            GameOptionsMenuLayout layout);
    void show_game_mode_menu(std::string game_id, std::string display_name, ThumbnailView thumbnail);
    // Hides the chooser and gives the start row the focus again.
    void close_game_mode_menu();

    Element* background_container = nullptr;
    Element* game_options_container = nullptr;
    Label* version_label = nullptr;
    Element* title_container = nullptr;
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;

private:
    ContextId context;
};

using LauncherCallback = std::function<void(LauncherMenu*)>;

void set_game_started_callback(std::function<void()> callback);
// True only for the first call; that call runs the game-started callback.
bool mark_game_started();
void set_launcher_init_callback(LauncherCallback callback);
void set_launcher_update_callback(LauncherCallback callback);
void init_launcher_menu();
void update_launcher_menu();
ContextId get_launcher_context_id();
LauncherMenu* get_launcher_menu();
void update_game_mod_id(const std::string& game_mod_id);
const std::string& get_game_mod_id();

// The single-file open dialog the "Load ROM" row uses: calls its callback with (chosen, path,
// error). The default runs the platform dialog; tests install their own. An empty function restores
// the default.
using FileDialogFunction = std::function<void(
    const std::function<void(bool, const std::filesystem::path&, const std::string&)>& done)>;
void set_launcher_file_dialog(FileDialogFunction dialog);

// Forgets the launcher (context, menu, flags, callbacks) so a test can build it again after
// end_ui. Not for the program.
void reset_launcher_for_tests();

} // namespace recompui
