/*
 * Builds the warp panel from the shared module state and turns button presses into changes of that
 * state. Callbacks work on an entry index: they change the list or a flag, write the list if it
 * changed, and request a rebuild instead of patching widgets. During a build each row registers
 * its controls with the modal, and that table serves both the directional moves and the choice of
 * the next focus. A modal lasts for one build, so whatever must survive a rebuild is kept in
 * DevModeUiState.
 */
#include "game/dev_mode_ui/warp_modal.h"

#include <algorithm>
#include <cmath>

#include "game/dev_mode_ui/dev_mode_tab.h"
#include "input/input.h"
#include "menus/config_modal.h"
#include "platform/clock.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/engine/event.h"
#include "ui/engine/input.h"
#include "ui/widgets/prompt.h"

namespace velto_dev_mode_ui {

namespace {

using recompui::ContextId;
using recompui::Element;
using recompui::ThemeColor;
using recompui::Unit;

constexpr float kEntryHeight = 76.0f;
constexpr float kMaxListHeight = 420.0f;
constexpr float kScrollSpeed = 900.0f; // dp per second at full deflection
// In seconds: after a stall one update scrolls by at most 900 * 0.1 = 90 dp.
constexpr double kMaxScrollStep = 0.1;
constexpr float kStickThreshold = 0.1f;
// Negative ids cannot collide with entry indices, and the focus code tells entry rows from the
// others by the sign.
constexpr int kSaveRow = -1;
constexpr int kCloseRow = -2;

// Callbacks hold an index from build time, so it is tested against the current list before an
// entry is read or changed.
bool valid_index(int i) {
    return i >= 0 && static_cast<size_t>(i) < ui_state().warps.size();
}

void rebuild() {
    ui_state().rebuild_requested = true;
    request_view_update();
}

// The row is an entry index or a negative id, not a position in the modal's row table; the column
// counts that row's controls from the left.
void rebuild_with_focus(int row, int column) {
    DevModeUiState& s = ui_state();
    s.focus_row = row;
    s.focus_column = column;
    s.focus_modal_requested = true;
    rebuild();
}

Element* styled_column(ContextId context, Element* parent, float gap) {
    return build_flex(context, parent, recompui::FlexDirection::Column, recompui::AlignItems::FlexStart, gap);
}

recompui::Button* build_row_button(ContextId context, Element* parent, const std::string& text, int style) {
    recompui::Button* button = build_button(context, parent, text, style);
    button->set_flex_shrink(0);
    button->set_min_width(104);
    return button;
}

void save_current_position() {
    // Asked again at the press, because the position seen at build time may be gone.
    const std::optional<velto_warps::WarpPosition> position = velto_warps::current_position();
    if (!position) {
        return;
    }
    DevModeUiState& s = ui_state();
    // Named before the push, since the name counts the entries already on the map; the other order
    // would start at "#2".
    const std::string name = new_warp_name(s.warps, position->map);
    s.warps.push_back({name, *position});
    // Set before the write, so that save_warp_list can replace it with the error on failure.
    s.status_message = "Saved \"" + name + "\".";
    save_warp_list();
    rebuild_with_focus(kSaveRow, 0);
}

void teleport_to(int i) {
    if (!valid_index(i)) {
        return;
    }
    DevModeUiState& s = ui_state();
    if (velto_warps::current_position()) {
        const velto_warps::WarpEntry& entry = s.warps[static_cast<size_t>(i)];
        velto_warps::request_teleport(entry.position);
        s.status_message = "Teleporting to " + entry.name + ".";
        // The page is built again with the message, so that the menus opened again show it rather than
        // the message of the page's last build.
        rebuild_with_focus(i, 0);
        recompui::config::close_config_modal();
    } else {
        s.status_message = "Teleporting needs Pomki in a level, unpaused and outside cutscenes.";
        rebuild_with_focus(i, 0);
    }
}

// One index holds the edit state, so starting a rename ends any other one. Column 0 is the text
// field in an edited row.
void rename(int i) {
    ui_state().editing_index = i;
    rebuild_with_focus(i, 0);
}

void confirm_rename(int i, const recompui::TextInput* input) {
    DevModeUiState& s = ui_state();
    // An empty text keeps the old name and skips the write, but still ends the edit.
    if (valid_index(i) && !input->get_text().empty()) {
        s.warps[static_cast<size_t>(i)].name = input->get_text();
        save_warp_list();
    }
    s.editing_index = -1;
    // The rebuilt row has its normal buttons again, where column 1 is "Rename".
    rebuild_with_focus(i, 1);
}

void cancel_rename(int i) {
    ui_state().editing_index = -1;
    rebuild_with_focus(i, 1);
}

void erase_entry(int i) {
    DevModeUiState& s = ui_state();
    s.warps.erase(s.warps.begin() + i);
    // These positions count entries, so those past the removed one move down. Deleting entry 1
    // turns a value of 3 into 2 and leaves 1 unchanged, now ahead of the entry that took that
    // place.
    for (velto_warps::KeptElement& kept : s.kept_warps) {
        if (kept.before > static_cast<size_t>(i)) {
            kept.before--;
        }
    }
}

void delete_entry(int i) {
    if (!valid_index(i)) {
        return;
    }
    const std::string& name = ui_state().warps[static_cast<size_t>(i)].name;
    recompui::open_choice_prompt(
        "Delete position", "Delete \"" + name + "\"?", "Delete", "Cancel",
        [i] {
            if (valid_index(i)) {
                erase_entry(i);
                save_warp_list();
            }
            // Entries after i have shifted, so an old edit index could name another entry. The
            // focus goes to the entry now at i, or to the one above if i was the last.
            ui_state().editing_index = -1;
            rebuild_with_focus(i, 0);
        },
        [] {}, recompui::ButtonStyle::Danger, recompui::ButtonStyle::Tertiary, 1);
}

// Shared by the "Close" button and the back action. Clearing the edit index and message lets the
// next opening start with normal rows; the loaded list stays in memory.
void close_modal() {
    DevModeUiState& s = ui_state();
    s.warp_modal_open = false;
    s.editing_index = -1;
    s.status_message.clear();
    s.focus_warp_button_requested = true;
    rebuild();
}

// Builds either an edit row or a normal row, both with three controls, so a remembered column fits
// either. The order passed to add_nav_row defines the column numbers used by the focus requests.
void build_entry_row(ContextId context, WarpModal* modal, Element* list, int i) {
    const velto_warps::WarpEntry& entry = ui_state().warps[static_cast<size_t>(i)];
    Element* row = build_row(context, list, 12);
    row->set_padding(8);
    row->set_border_width(recompui::theme_border_width);
    row->set_border_radius(recompui::theme_radius_medium);
    row->set_border_color(ThemeColor::Border);
    if (i == ui_state().editing_index) {
        auto* input = context.create_element<recompui::TextInput>(row, true);
        input->set_flex(1, 1);
        input->set_text(entry.name);
        recompui::Button* save = build_row_button(context, row, "Save", 3);
        save->add_pressed_callback([i, input] { confirm_rename(i, input); });
        recompui::Button* cancel = build_row_button(context, row, "Cancel", 2);
        cancel->add_pressed_callback([i] { cancel_rename(i); });
        modal->add_nav_row(i, row, {input, save, cancel});
        return;
    }
    Element* info = styled_column(context, row, 2);
    info->set_flex(1, 1);
    info->set_min_width(0);
    build_label(context, info, entry.name, 4);
    build_label(context, info,
                velto_warps::map_label(entry.position.map) + ", entrance " +
                    std::to_string(entry.position.entrance),
                5);
    recompui::Button* teleport = build_row_button(context, row, "Teleport", 0);
    teleport->add_pressed_callback([i] { teleport_to(i); });
    recompui::Button* rename_button = build_row_button(context, row, "Rename", 1);
    rename_button->add_pressed_callback([i] { rename(i); });
    recompui::Button* remove = build_row_button(context, row, "Delete", 5);
    remove->add_pressed_callback([i] { delete_entry(i); });
    modal->add_nav_row(i, row, {teleport, rename_button, remove});
}

} // namespace

// 3 entries give 228 and 5 give 380; 6 would need 456 and get 420, beyond which the list scrolls.
// An empty list keeps one entry's height for its text.
float warp_list_height(size_t entries) {
    return entries == 0 ? kEntryHeight : std::min(kMaxListHeight, kEntryHeight * static_cast<float>(entries));
}

std::string new_warp_name(const std::vector<velto_warps::WarpEntry>& warps, int16_t map) {
    const char* known = velto_warps::map_name(map);
    const std::string base = known != nullptr ? known : "Map " + std::to_string(map);
    const size_t same_map =
        static_cast<size_t>(std::count_if(warps.begin(), warps.end(), [map](const velto_warps::WarpEntry& e) {
            return e.position.map == map;
        }));
    return base + " #" + std::to_string(same_map + 1);
}

bool save_warp_list() {
    DevModeUiState& s = ui_state();
    // The positions in kept_warps must already match the entries here, which is why erase_entry
    // adjusts them before the save.
    if (velto_warps::save_warps(velto_warps::warps_path(), s.warps, s.kept_warps)) {
        return true;
    }
    // The callbacks ignore the result and rely on this message, shown by the rebuild they request
    // next.
    s.status_message = "Could not write " + velto_warps::warps_path().string() + ".";
    return false;
}

WarpModal::WarpModal(recompui::ResourceId id, Element* parent)
    : Element(id, parent,
              recompui::event_bit(recompui::EventType::Update) |
                  recompui::event_bit(recompui::EventType::Navigate),
              "div", false),
      last_update_ns(static_cast<int64_t>(platform::monotonic_ns())) {}

// Rows must be added from top to bottom, as vertical moves follow this order. Each needs at least
// one control, because columns are clamped to size - 1.
void WarpModal::add_nav_row(int32_t index, Element* scroll_target, std::vector<Element*> controls) {
    rows.push_back({index, scroll_target, std::move(controls)});
}

bool WarpModal::handle_navigation_key(Rml::Event& event) {
    if (event.GetId() != Rml::EventId::Keydown || !event.IsPropagating()) {
        return false;
    }
    const int key = event.GetParameter<int>("key_identifier", 0);
    // Tested ahead of the arrows, so a key mapped to Back closes the modal whatever else it could
    // do here.
    if (recompui::lookup_key_mapping(static_cast<uint8_t>(key & 0xFF)) == recompui::MenuAction::Back) {
        event.StopPropagation();
        close_modal();
        return true;
    }
    int dx = 0;
    int dy = 0;
    switch (key) {
    case Rml::Input::KI_LEFT:
        dx = -1;
        break;
    case Rml::Input::KI_RIGHT:
        dx = 1;
        break;
    case Rml::Input::KI_UP:
        dy = -1;
        break;
    case Rml::Input::KI_DOWN:
        dy = 1;
        break;
    default:
        return false;
    }
    event.StopPropagation();
    move_focus(dx, dy);
    return true;
}

bool WarpModal::move_focus(int dx, int dy) {
    if (rows.empty()) {
        return true;
    }
    Element* focused = recompui::get_current_context().get_focused_element();
    int row = -1;
    int column = 0;
    for (size_t r = 0; r < rows.size() && row < 0; r++) {
        for (size_t c = 0; c < rows[r].controls.size(); c++) {
            if (rows[r].controls[c] == focused) {
                row = static_cast<int>(r);
                column = static_cast<int>(c);
                break;
            }
        }
    }
    // If the focus is on no control of the table, any direction leads to the first control of the
    // first row.
    int target_row = 0;
    int target_column = 0;
    if (row >= 0) {
        const int last_row = static_cast<int>(rows.size()) - 1;
        if (dy != 0) {
            target_row = std::clamp(row + dy, 0, last_row);
            if (target_row == row) {
                return true;
            }
            // Moving right twice from "Teleport" remembers 2; down from the last entry to "Close"
            // uses 0, and up again lands on "Delete". Only entry rows store a column below, or
            // passing "Close" would reset it.
            target_column = rows[static_cast<size_t>(target_row)].index < 0 ? 0 : remembered_column;
        } else {
            target_row = row;
            target_column = column + dx;
        }
    }
    const NavRow& target = rows[static_cast<size_t>(target_row)];
    target_column = std::clamp(target_column, 0, static_cast<int>(target.controls.size()) - 1);
    target.controls[static_cast<size_t>(target_column)]->focus();
    if (target.scroll_target != nullptr) {
        target.scroll_target->scroll_into_view(true);
    }
    if (target.index >= 0) {
        remembered_column = target_column;
    }
    return true;
}

void WarpModal::process_event(const recompui::Event& e) {
    if (e.type != recompui::EventType::Update) {
        return;
    }
    // Measured on every update, stick at rest or not, so the first scrolling step does not include
    // the idle time before it.
    const int64_t now = static_cast<int64_t>(platform::monotonic_ns());
    const int64_t dt = now - last_update_ns;
    last_update_ns = now;
    float x = 0.0f;
    float y = 0.0f;
    recompinput::get_right_analog(-1, x, y);
    if (list != nullptr && std::fabs(y) > kStickThreshold) {
        const double step = std::min(kMaxScrollStep, static_cast<double>(dt) / 1e9);
        // Whole units are applied and the fraction is carried over: full deflection for 16 ms at
        // ratio 1 gives 14.4, which scrolls 14 and keeps 0.4. Without the carry, steps below one
        // unit would never scroll.
        scroll_remainder += y * kScrollSpeed * static_cast<float>(step) * list->get_dp_ratio();
        const float whole = std::trunc(scroll_remainder);
        if (whole != 0.0f) {
            list->set_scroll_top(list->get_scroll_top() + whole);
            scroll_remainder -= whole;
        }
    } else {
        scroll_remainder = 0.0f;
    }
    // Each update asks for the next, which keeps the stick polled; build_warp_modal queues the
    // first.
    queue_update();
}

void build_warp_modal(ContextId context, Element* parent) {
    DevModeUiState& s = ui_state();
    // Later builds use the list in memory. A read error also sets the flag, so the file is not
    // read again until the state is reset.
    if (!s.warps_loaded) {
        velto_warps::WarpFile file = velto_warps::load_warp_file(velto_warps::warps_path());
        s.warps = std::move(file.entries);
        s.kept_warps = std::move(file.kept);
        if (!file.error.empty()) {
            s.status_message = file.error;
        }
        s.warps_loaded = true;
    }
    auto* modal = context.create_element<WarpModal>(parent);
    modal->queue_update();
    modal->set_position(recompui::Position::Absolute);
    modal->set_top(0);
    modal->set_right(0);
    modal->set_bottom(0);
    modal->set_left(0);
    modal->set_display(recompui::Display::Flex);
    modal->set_align_items(recompui::AlignItems::Center);
    modal->set_justify_content(recompui::JustifyContent::Center);
    modal->set_background_color(ThemeColor::BGOverlay);

    Element* panel = styled_column(context, modal, 16);
    panel->set_max_width(820);
    panel->set_max_height(95, Unit::Percent);
    panel->set_padding(20);
    panel->set_border_width(recompui::theme_border_width);
    panel->set_border_radius(recompui::theme_radius_large);
    panel->set_border_color(ThemeColor::Border);
    panel->set_background_color(ThemeColor::ModalOverlay);

    Element* header = context.create_element<Element>(panel, 0u, "div", false);
    header->set_display(recompui::Display::Block);
    header->set_width(100, Unit::Percent);
    header->set_height_auto();
    header->set_padding_bottom(12);
    build_label(context, header, "Warp", 2);

    const std::optional<velto_warps::WarpPosition> position = velto_warps::current_position();
    build_label(context, panel,
                position ? "Pomki is in " + velto_warps::map_label(position->map) + "."
                         : "Pomki is not in a level right now (title screen, pause, loading or a cutscene).",
                7);
    recompui::Button* save = build_button(context, panel, "Save current position", 3);
    save->set_enabled(position.has_value());
    save->add_pressed_callback(save_current_position);
    // Without a position the button is disabled and gets no row, so directional moves skip it.
    if (position) {
        modal->add_nav_row(kSaveRow, save, {save});
    }

    const float height = warp_list_height(s.warps.size());
    auto* list =
        context.create_element<recompui::ScrollContainer>(panel, recompui::ScrollDirection::Vertical);
    list->set_width(100, Unit::Percent);
    list->set_flex(0, 0, height, Unit::Dp);
    list->set_height(height);
    list->set_max_height(height);
    modal->list = list;
    Element* entries = styled_column(context, list, 8);
    if (s.warps.empty()) {
        build_label(context, entries, "No saved positions.", 5);
    }
    for (size_t i = 0; i < s.warps.size(); i++) {
        build_entry_row(context, modal, entries, static_cast<int>(i));
    }
    if (!s.status_message.empty()) {
        build_label(context, panel, s.status_message, 5);
    }
    Element* footer = build_row(context, panel, 12);
    footer->set_justify_content(recompui::JustifyContent::FlexEnd);
    recompui::Button* close = build_button(context, footer, "Close", 2);
    close->add_pressed_callback(close_modal);
    // Always added, so the table is never empty when the focus is chosen below.
    modal->add_nav_row(kCloseRow, close, {close});

    if (s.focus_modal_requested) {
        s.focus_modal_requested = false;
        const std::vector<NavRow>& rows = modal->nav_rows();
        size_t k = 0;
        // Takes the requested row or else the nearest entry above it; entry indices rise, so the
        // last match is the closest. After deleting entry 2 of three, the rows are -1, 0, 1, -2
        // and a request for 2 ends at entry 1. With no match the first row is used.
        for (size_t r = 0; r < rows.size(); r++) {
            if (rows[r].index == s.focus_row ||
                (s.focus_row >= 0 && rows[r].index >= 0 && rows[r].index <= s.focus_row)) {
                k = r;
            }
        }
        const NavRow& row = rows[k];
        const int column = std::clamp(s.focus_column, 0, static_cast<int>(row.controls.size()) - 1);
        s.focus_target = row.controls[static_cast<size_t>(column)];
        s.scroll_target = row.scroll_target;
    }
}

} // namespace velto_dev_mode_ui
