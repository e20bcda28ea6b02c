// The game-mode chooser: when enabled mods offer their own game modes, starting the game from the
// launcher covers it with a list of cards (the base game first, then one per such mod); choosing a
// card starts the game in that mode, "Go back" returns to the launcher's rows.
//
// Created on first use in the launcher's context and reused: closing only hides it, and every
// opening rebuilds the cards at the next update. Runs on the menus' thread only.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "menus/image_store.h"
#include "menus/launcher.h"

namespace recompui {

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> on_select,
                   std::string mode_id, const std::string& name, const std::string& image_name);
    std::string_view get_type_name() const override { return "GameModeOption"; }
    void process_event(const Event& e) override;

    const std::string& get_mode_id() const { return mode_id; }
    Label* get_name_label() const { return name_label; }
    Image* get_thumbnail_image() const { return thumbnail_image; }
    bool scroll_instantly = false;

private:
    std::string mode_id;
    std::function<void(const std::string&)> on_select;
    Image* thumbnail_image = nullptr;
    Element* text_box = nullptr;
    Label* name_label = nullptr;
    Style hover_style, focus_style;
};

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;
    std::string_view get_type_name() const override { return "GameModeMenu"; }
    void process_event(const Event& e) override;

    void set_game(std::string game_id, std::string display_name, ThumbnailView thumbnail);
    void make_options();
    void start_selected_game_mode();
    void release_images();

    const std::vector<GameModeOption*>& get_options() const { return options; }
    const std::set<std::string>& get_loaded_images() const { return loaded_images; }
    const std::string& get_scroll_target_id() const { return scroll_target_id; }
    Button* get_back_button() const { return back_button; }

private:
    Element* container = nullptr;
    Element* options_list = nullptr;
    Button* back_button = nullptr;
    std::vector<GameModeOption*> options;
    bool needs_rebuild = false;
    int32_t scroll_delay = 0;
    std::string game_id;
    std::string display_name;
    ThumbnailView thumbnail;
    std::string scroll_target_id;
    std::set<std::string> loaded_images;
};

} // namespace recompui
