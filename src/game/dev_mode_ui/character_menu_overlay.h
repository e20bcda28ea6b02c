// The character menus drawn over the game picture: one box per player in that player's part of the
// screen, with a header, seven rows of forms around the cursor and a hint. It is no menu page: the
// present-overlay callback runs it every presented frame, before its own frame counter.
//
// Runs on the thread that draws the menus only. A frame whose menus did not change sets no text and
// no style; the document is built the first time a menu is open and lives until the UI shuts down.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "game/dev_mode/character_menu.h"
#include "ui/core/handles.h"

namespace recompui {
class Element;
class Label;
} // namespace recompui

namespace velto_dev_cheats {

// False while nothing of the overlay needs drawing; `reset` forgets the document (the UI is ending).
bool update_character_menu_overlay(bool reset);
// Texts the program's overlay has set since it was built (the benchmark's count).
uint64_t character_menu_overlay_text_updates();

// The header of a player's menu, "Player 1 - Transformation (3/17)".
std::string character_menu_header(int player, int cursor);
// A row's text: "> " and the label on the cursor's row, two spaces and the label on the others.
std::string character_menu_row(int form, bool is_cursor);

class CharacterMenuOverlay {
public:
    bool frame(bool reset, bool menu_document_shown, const std::array<PlayerView, 2>& views);

    recompui::ContextId context() const { return context_; }
    bool shown() const { return shown_; }
    // Texts set since the overlay was built (the benchmark's count).
    uint64_t text_updates() const { return text_updates_; }
    const std::string& header_text(int player) const { return players_[player].header_text; }
    const std::string& row_text(int player, int row) const { return players_[player].row_texts[row]; }

private:
    struct PlayerBox {
        recompui::Element* container = nullptr;
        recompui::Label* header = nullptr;
        std::array<recompui::Label*, kMenuVisibleRows> rows{};
        std::string header_text;
        std::array<std::string, kMenuVisibleRows> row_texts;
        std::array<bool, kMenuVisibleRows> row_is_cursor{};
        bool open = false;
        bool placed = false;
        float viewport[4] = {};
    };
    void build();
    void update_player(int player, const PlayerView& view);
    void set_label(recompui::Label* label, std::string& shown_text, std::string text);

    recompui::ContextId context_ = recompui::ContextId::null();
    std::array<PlayerBox, 2> players_;
    // The menus the document shows, once it was filled.
    std::array<PlayerView, 2> drawn_views_{};
    bool drawn_ = false;
    bool shown_ = false;
    uint64_t text_updates_ = 0;
};

} // namespace velto_dev_cheats
