// Room dev_mode_ui/ owns developer mode's menus: the settings tab, the warp modal, the character overlay.
// It may include dev_mode/ and options/.
//
// The "Dev Mode" tab of the settings modal: a warning until the player unlocks developer mode for this
// run, then the cheat shortcuts, the character selection, the two-player switch and the "Warp" button
// that opens the warp modal (warp_modal.h) over the page.
//
// The page is built in code and never patched: a change sets flags in the one module state and asks
// for an update, whose handler destroys the page's content and builds it again from the state. A
// focus chosen by a build is applied two updates later, once the new content is laid out.
//
// Runs on the thread that processes the menus' events and updates only; DevModeUiState has no lock.
#pragma once

#include <string>
#include <vector>

#include "game/dev_mode/cheat_settings.h"
#include "game/dev_mode/warps.h"
#include "ui/widgets/basic.h"

namespace velto_dev_mode_ui {

class DevModeView;

struct DevModeUiState {
    bool unlocked = false;
    bool warp_modal_open = false;
    bool warps_loaded = false;
    bool settings_loaded = false;
    std::vector<velto_warps::WarpEntry> warps;
    // Elements of the file the reader could not use, written back where they were.
    std::vector<velto_warps::KeptElement> kept_warps;
    int editing_index = -1;
    std::string status_message;
    // Why "dev_cheats.json" could not be read, or the last settings write failed; shown as a warning.
    std::string settings_problem;
    DevModeView* view = nullptr;
    recompui::ContextId view_context = recompui::ContextId::null();
    bool rebuild_requested = false;
    bool focus_modal_requested = false;
    int focus_row = 0;
    int focus_column = 0;
    bool focus_warp_button_requested = false;
    recompui::Element* focus_target = nullptr;
    recompui::Element* scroll_target = nullptr;
};

DevModeUiState& ui_state();
// Back to the state of a new process (tests).
void reset_ui_state();

class DevModeView : public recompui::Element {
public:
    DevModeView(recompui::ResourceId id, recompui::Element* parent);
    ~DevModeView() override;
    void process_event(const recompui::Event& e) override;
    std::string_view get_type_name() const override { return "DevModeView"; }

    int focus_delay = 0;
};

// Registers the tab ("Dev Mode", id "dev_mode").
void create_tab();
// The tab's create callback.
void create_page(recompui::ContextId context, recompui::Element* parent);
void build_contents(recompui::ContextId context, recompui::Element* parent);
void request_view_update();

// Stores and writes one settings change; a failed write is shown as a warning at the next build.
void edit_settings(const velto_dev_cheats::Settings& settings);

// Building blocks shared with the warp modal: a flex box of the whole width, a row of it (items
// centred), a label in a typography entry and a button of a style, both by index.
recompui::Element* build_flex(recompui::ContextId context, recompui::Element* parent,
                              recompui::FlexDirection direction, recompui::AlignItems align, float gap);
recompui::Element* build_row(recompui::ContextId context, recompui::Element* parent, float gap);
recompui::Label* build_label(recompui::ContextId context, recompui::Element* parent, const std::string& text,
                             int style);
recompui::Button* build_button(recompui::ContextId context, recompui::Element* parent,
                               const std::string& text, int style);

} // namespace velto_dev_mode_ui
