#include "game/dev_mode_ui/character_menu_overlay.h"

#include <algorithm>
#include <iterator>

#include "ui/core/document.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"
#include "ui/widgets/basic.h"

namespace velto_dev_cheats {

namespace {

using recompui::Color;

constexpr Color kCursorColour{255, 221, 90, 255};
constexpr Color kRowColour{235, 235, 245, 255};
constexpr Color kBoxColour{8, 12, 24, 225};
constexpr recompui::Typography kOverlayText = recompui::Typography::Header3;

CharacterMenuOverlay overlay;
// The last answer of is_context_capturing_input and the shown-contexts serial it was given at.
bool menu_shown = false;
bool menu_shown_known = false;
uint64_t menu_shown_serial = 0;
// The menus' change count the shown document was filled at.
uint64_t shown_changes = 0;

void line_style(recompui::Element* label, float font_size, float height) {
    label->set_font_size(font_size);
    label->set_width(100, recompui::Unit::Percent);
    label->set_height(height);
    label->set_line_height(height);
    label->set_flex_shrink(0);
    // One line each, blanks as written: the hint's gaps and the two blanks that keep a row off the
    // cursor in line with the cursor's "> ".
    label->set_white_space(recompui::WhiteSpace::Pre);
    label->set_text_align(recompui::TextAlign::Center);
}

bool same_views(const std::array<PlayerView, 2>& a, const std::array<PlayerView, 2>& b) {
    for (size_t p = 0; p < a.size(); p++) {
        if (a[p].available != b[p].available || a[p].open != b[p].open || a[p].cursor != b[p].cursor ||
            !std::equal(std::begin(a[p].viewport), std::end(a[p].viewport), std::begin(b[p].viewport))) {
            return false;
        }
    }
    return true;
}

} // namespace

std::string character_menu_header(int player, int cursor) {
    return "Player " + std::to_string(player + 1) + " - Transformation (" + std::to_string(cursor + 1) + "/" +
           std::to_string(kCharacterFormCount) + ")";
}

std::string character_menu_row(int form, bool is_cursor) {
    return (is_cursor ? "> " : "  ") + std::string(character_forms[form].label);
}

namespace {

// Whether a menu that takes the input is shown, asked of the UI again only when the shown contexts
// changed since the last frame (every show, hide and input-capture change moves the serial).
bool menu_document_shown() {
    const uint64_t serial = recompui::top_context_serial();
    if (!menu_shown_known || serial != menu_shown_serial) {
        menu_shown = recompui::is_context_capturing_input();
        menu_shown_serial = serial;
        menu_shown_known = true;
    }
    return menu_shown;
}

} // namespace

bool update_character_menu_overlay(bool reset) {
    if (reset) {
        menu_shown_known = false;
    }
    if (reset) {
        return overlay.frame(true, false, {});
    }
    const bool menu_shown = menu_document_shown();
    CharacterMenuState& menus = character_menu_state();
    // Read before the snapshot: a change in between is taken again at the next frame.
    const uint64_t changes = menus.changes();
    if (overlay.shown() && !menu_shown && changes == shown_changes) {
        return true; // the document shows the menus as they still are
    }
    const bool drawing = overlay.frame(false, menu_shown, menus.snapshot());
    shown_changes = changes;
    return drawing;
}

uint64_t character_menu_overlay_text_updates() {
    return overlay.text_updates();
}

bool CharacterMenuOverlay::frame(bool reset, bool menu_document_shown,
                                 const std::array<PlayerView, 2>& views) {
    if (reset) {
        // The framework destroys the document with every other context right after this call.
        context_ = recompui::ContextId::null();
        players_ = {};
        shown_ = false;
        drawn_ = false;
        return false;
    }
    const bool show = !menu_document_shown && (views[0].open || views[1].open);
    if (!show) {
        if (shown_) {
            recompui::hide_context(context_);
            shown_ = false;
        }
        return false;
    }
    if (context_ == recompui::ContextId::null()) {
        build();
    }
    if (!shown_) {
        recompui::show_context(context_, false);
        shown_ = true;
    }
    // The document already shows these menus: the frame opens nothing and builds no text.
    if (drawn_ && same_views(views, drawn_views_)) {
        return true;
    }
    drawn_views_ = views;
    drawn_ = true;
    context_.open();
    for (int p = 0; p < 2; p++) {
        update_player(p, views[p]);
    }
    context_.process_updates();
    context_.close();
    return true;
}

void CharacterMenuOverlay::set_label(recompui::Label* label, std::string& shown_text, std::string text) {
    if (text != shown_text) {
        label->set_text(text);
        shown_text = std::move(text);
        text_updates_++;
    }
}

void CharacterMenuOverlay::update_player(int p, const PlayerView& view) {
    PlayerBox& box = players_[p];
    if (!box.placed || box.open != bool(view.open)) {
        box.container->set_display(view.open ? recompui::Display::Flex : recompui::Display::None);
        box.open = view.open;
    }
    bool moved = !box.placed;
    for (int i = 0; i < 4; i++) {
        moved = moved || box.viewport[i] != view.viewport[i];
    }
    if (moved) {
        box.container->set_left(view.viewport[0] * 100, recompui::Unit::Percent);
        box.container->set_top(view.viewport[1] * 100, recompui::Unit::Percent);
        box.container->set_width(view.viewport[2] * 100, recompui::Unit::Percent);
        box.container->set_height(view.viewport[3] * 100, recompui::Unit::Percent);
        for (int i = 0; i < 4; i++) {
            box.viewport[i] = view.viewport[i];
        }
    }
    box.placed = true;
    if (!view.open) {
        return;
    }
    const int cursor = view.cursor;
    set_label(box.header, box.header_text, character_menu_header(p, cursor));
    const int first = first_visible_row(cursor);
    for (int i = 0; i < kMenuVisibleRows; i++) {
        const int form = first + i;
        const bool is_cursor = form == cursor;
        set_label(box.rows[i], box.row_texts[i], character_menu_row(form, is_cursor));
        if (box.row_is_cursor[i] != is_cursor) {
            box.rows[i]->set_color(is_cursor ? kCursorColour : kRowColour);
            box.row_is_cursor[i] = is_cursor;
        }
    }
}

void CharacterMenuOverlay::build() {
    context_ = recompui::create_context();
    // A display only: the menus and the game keep the input, the mouse and the focus.
    context_.set_captures_input(false);
    context_.set_captures_mouse(false);
    context_.open();
    for (PlayerBox& box : players_) {
        recompui::Element* container =
            context_.create_element<recompui::Element>(context_.get_root_element(), 0u, "div", false);
        container->set_position(recompui::Position::Absolute);
        container->set_display(recompui::Display::Flex);
        container->set_flex_direction(recompui::FlexDirection::Column);
        container->set_align_items(recompui::AlignItems::Center);
        container->set_justify_content(recompui::JustifyContent::Center);
        container->set_background_color(kBoxColour);
        container->set_overflow(recompui::Overflow::Hidden);
        container->set_pointer_events(recompui::PointerEvents::None);
        box.container = container;
        box.header = context_.create_element<recompui::Label>(container, "", kOverlayText);
        line_style(box.header, 26, 36);
        box.header->set_margin_bottom(12);
        box.header->set_color(kCursorColour);
        for (recompui::Label*& row : box.rows) {
            row = context_.create_element<recompui::Label>(container, "", kOverlayText);
            line_style(row, 24, 32);
            row->set_color(kRowColour);
        }
        recompui::Label* hint =
            context_.create_element<recompui::Label>(container, "A: Transform     B: Cancel", kOverlayText);
        line_style(hint, 18, 24);
        hint->set_margin_top(12);
    }
    context_.close();
}

} // namespace velto_dev_cheats
