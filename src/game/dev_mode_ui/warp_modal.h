// The warp modal: a panel over the Dev Mode page listing the saved positions, with "Save current
// position", and per entry "Teleport", "Rename" and "Delete"; the list is written to
// "dev_warps.json" after every change. It is rebuilt with the rest of the page after each change, has
// its own arrow-key and D-pad moves between its rows (an entry row remembers its column), closes on
// the back action and scrolls its list with the right stick.
//
// Runs on the thread that processes the menus' events and updates only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/dev_mode/warps.h"
#include "ui/core/element.h"

namespace velto_dev_mode_ui {

struct NavRow {
    int32_t index = 0; // entry index; -1 the save row, -2 the close row
    recompui::Element* scroll_target = nullptr;
    std::vector<recompui::Element*> controls;
};

class WarpModal : public recompui::Element {
public:
    WarpModal(recompui::ResourceId id, recompui::Element* parent);
    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const recompui::Event& e) override;
    std::string_view get_type_name() const override { return "WarpModal"; }

    void add_nav_row(int32_t index, recompui::Element* scroll_target,
                     std::vector<recompui::Element*> controls);
    const std::vector<NavRow>& nav_rows() const { return rows; }
    // Moves the focus one row (dy) or one control (dx) from the focused control, as the arrow keys do.
    bool move_focus(int dx, int dy);

    recompui::Element* list = nullptr;

private:
    std::vector<NavRow> rows;
    float scroll_remainder = 0.0f;
    int32_t remembered_column = 0;
    int64_t last_update_ns;
};

void build_warp_modal(recompui::ContextId context, recompui::Element* parent);
// Writes the list; on failure the status message says so. False on failure.
bool save_warp_list();
// The list's height in dp for a number of entries.
float warp_list_height(size_t entries);
// The name a newly saved position gets: the map's name (or "Map N") and " #" with one more than the
// entries already on that map.
std::string new_warp_name(const std::vector<velto_warps::WarpEntry>& warps, int16_t map);

} // namespace velto_dev_mode_ui
