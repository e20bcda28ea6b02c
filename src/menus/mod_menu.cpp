/*
 * Builds the mods page: a list of entries that can be dragged into a new order, a details panel
 * for the selected one and a footer of actions. The mod list comes from the mod queries into
 * mod_details, and the entry at index i shows element i of it. Selecting an entry fills the panel;
 * a toggle, a drag or a refresh goes to the queries first, and the looks are then read back from
 * them. Outside callers reach the page through with_live_page, which opens the settings modal's
 * context first. The modal for a mod's own settings is shared between pages, and its close
 * callback saves the settings and applies the texture-pack switch.
 */
#include "menus/mod_menu.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "guestos/clock.h"
#include "guestos/run_state.h"
#include "menus/config_modal.h"
#include "menus/drop_files.h"
#include "menus/image_store.h"
#include "menus/launcher.h"
#include "menus/mod_installer.h"
#include "menus/mod_queries.h"
#include "menus/options_page.h"
#include "menus/path_prompt.h"
#include "mods/mod_api.h"
#include "platform/file_dialog.h"
#include "runtime/app_folder.h"
#include "runtime/mods_front/mod_front.h"
#include "ui/core/ui_context.h"
#include "ui/renderer/texture_packs.h"
#include "ui/widgets/prompt.h"
#include "ui/widgets/pulse.h"

namespace recompui {

namespace {

// Valid only as long as mod_config_context exists: the pointer is not reset when that context goes
// away, so test the context before using it.
Modal* mod_config_modal = nullptr;
ContextId mod_config_context = ContextId::null();
// Left empty, the platform's own dialog is used; see open_install_dialog.
MultiFileDialogFunction mods_file_dialog;
// Set by update_mod_list(true) when no page is live; taken by the next page built.
std::atomic<bool> rescan_without_page{false};

// A mod switched on because another one needs it counts as on too. The opacity of the entries and
// the state of the switch both come from here, so the two agree.
bool mod_enabled_look(const std::string& id) {
    return mod_queries().is_mod_enabled(id) || mod_queries().is_mod_auto_enabled(id);
}

// Runs f on the live page with the settings modal's context open on this thread: the page is made and
// destroyed under that context, so the pointer is read only there. Another context open on this
// thread is closed for the time. False when no page is live.
template <typename F> bool with_live_page(F&& f) {
    // The page lives in the settings modal's context, so without that modal there is no context to
    // open and no page to find.
    if (!config::config_modal_exists()) {
        return false;
    }
    ContextId ctx = config::get_config_modal_context();
    // Remembers what the caller had open, which may be nothing (null) or the modal's context
    // itself.
    ContextId previous = try_close_current_context();
    ctx.open();
    const bool live = ModMenu::live_page != nullptr;
    if (live) {
        f(ModMenu::live_page);
    }
    // A caller that already had the modal's context open keeps it open. Otherwise the context is
    // closed again and the caller's own, if there was one, is put back.
    if (previous != ctx) {
        ctx.close();
        if (previous != ContextId::null()) {
            previous.open();
        }
    }
    return live;
}

// A texture-pack switch among the mod's options (the first one counts) turns its pack on or off.
void apply_texture_pack_switch(const std::string& mod_id, const recomp::config::Config& config) {
    const std::vector<recomp::config::ConfigOption> options = config.get_schema().options;
    for (const recomp::config::ConfigOption& option : options) {
        if (!renderer::is_texture_pack_enable_option(option, true)) {
            continue;
        }
        const recomp::config::ConfigValueVariant value = config.get_option_value(option.id);
        // Stays empty when the value holds neither of the expected types; the pack is then left as
        // it is rather than switched off.
        std::optional<bool> on;
        if (option.type == recomp::config::ConfigOptionType::Bool) {
            if (const bool* flag = std::get_if<bool>(&value)) {
                on = *flag;
            }
        } else if (const uint32_t* number = std::get_if<uint32_t>(&value)) {
            // An option that is not a Bool carries its choice as a number: 0 turns the pack off,
            // and 1 or anything higher turns it on.
            on = *number != 0;
        }
        if (on.has_value()) {
            *on ? renderer::secondary_enable_texture_pack(mod_id)
                : renderer::secondary_disable_texture_pack(mod_id);
        }
        return;
    }
}

// A mod's configuration modal closed: its settings are written, "Configure" takes the focus again and
// the mod's texture-pack switch takes effect.
void mod_configuration_closed(const std::string& mod_id) {
    // Looked up again by id instead of being kept from when the modal opened; a mod that has no
    // configuration by now ends the matter here.
    recomp::config::Config* config = recomp::mods::get_mod_config(mod_id);
    if (config == nullptr) {
        return;
    }
    {
        // The lock covers the save alone. The braces release it before the page is focused and the
        // renderer is called, so neither runs under it.
        std::lock_guard lock(settings_mutex());
        config->save();
    }
    // Does nothing when no page is live; the texture-pack switch below is applied either way.
    with_live_page([](ModMenu* page) { page->get_details_panel()->get_configure_button()->focus(); });
    apply_texture_pack_switch(mod_id, *config);
}

} // namespace

// Joins the names with commas: "A" and "B" give "Authors: A, B". An empty list leaves the bare
// "Authors:".
std::string authors_line(const std::vector<std::string>& authors) {
    std::string line = "Authors:";
    for (size_t i = 0; i < authors.size(); ++i) {
        line += i == 0 ? " " : ", ";
        line += authors[i];
    }
    return line;
}

// The one key for a mod's thumbnail: the bytes are queued, shown and released under this name, so
// a change to the format has to be made here for all three. The id "abc" gives "?/mods/abc/thumb".
std::string get_mod_thumbnail_image_name(const std::string& mod_id) {
    return "?/mods/" + mod_id + "/thumb";
}

// ---- entries ----

ModEntryView::ModEntryView(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height_auto();
    set_padding(4);
    set_border_left_width(2);
    set_border_color(ThemeColor::WhiteA5);
    set_background_color(ThemeColor::WhiteA5);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    checked_style.set_border_color(ThemeColor::BorderSolid);
    checked_style.set_color(ThemeColor::White);
    checked_style.set_background_color(ThemeColor::WhiteA20);
    hover_style.set_border_color(ThemeColor::BorderHard);
    checked_hover_style.set_border_color(ThemeColor::Text);
    focus_style.set_border_color(ThemeColor::SecondaryA80);
    // The styles are handed over by address and process_event changes focus_style later, so they
    // have to be members that live as long as the element.
    add_style(&checked_style, checked_state);
    add_style(&hover_style, hover_state);
    // Needs both states at once, so a selected entry under the pointer gets its own border colour
    // rather than the plain hover one.
    add_style(&checked_hover_style, {checked_state, hover_state});
    add_style(&focus_style, focus_state);

    ContextId ctx = get_current_context();
    thumbnail = ctx.create_element<Image>(this, "");
    // The minimum sizes go with the plain ones because a flex row may shrink its children: a long
    // text beside the thumbnail would otherwise squeeze it below 120.
    for (auto set : {&Style::set_width, &Style::set_height, &Style::set_min_width, &Style::set_min_height}) {
        (thumbnail->*set)(120, Unit::Dp);
    }
    thumbnail->set_background_color(ThemeColor::Background3);
    text_column = ctx.create_element<Element>(this, 0u, "div", false);
    text_column->set_width_auto();
    text_column->set_margin_left(16);
    text_column->set_padding_top(8);
    text_column->set_padding_bottom(8);
    // Together with the hidden overflow this cuts a long description off, so the text cannot
    // stretch an entry.
    text_column->set_max_height(120);
    text_column->set_overflow_y(Overflow::Hidden);
    name_label = ctx.create_element<Label>(text_column, "", LabelStyle::Large);
    description_label = ctx.create_element<Label>(text_column, "", LabelStyle::Normal);
    description_label->set_margin_top(4);
    description_label->set_color(ThemeColor::TextDim);
}

// Animates the focus colour by asking for the next update from within the current one. The chain
// ends by itself at the first update after focus_state is turned off, and has to be started again
// with queue_update when it is turned on.
void ModEntryView::process_event(const Event& e) {
    if (e.type == EventType::Update && is_style_enabled(focus_state)) {
        focus_style.set_color(get_pulse_color(750));
        apply_styles();
        queue_update();
    }
}

void ModEntryView::set_mod_details(const recomp::mods::ModDetails& details) {
    name_label->set_text(details.display_name);
    description_label->set_text(details.short_description);
}

void ModEntryView::set_mod_thumbnail(const std::string& image_name) {
    thumbnail->set_src(image_name);
}

void ModEntryView::set_mod_enabled(bool enabled) {
    set_opacity(enabled ? 1.0f : 0.5f);
}

// The interactive shell around a view. mod_index is a place in the list and not the identity of a
// mod: after a drag the buttons stay where they are and are given new contents.
ModEntryButton::ModEntryButton(ResourceId id, Element* parent, int mod_index_)
    : Element(id, parent,
              event_bit(EventType::Click) | event_bit(EventType::Focus) | event_bit(EventType::Hover) |
                  event_bit(EventType::Drag),
              "div", false),
      mod_index(mod_index_) {
    enable_focus();
    set_drag(Drag::Drag);
    view = get_current_context().create_element<ModEntryView>(this);
}

void ModEntryButton::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus: {
        bool active = std::get<EventFocus>(e.variant).active;
        // Selection follows the focus: the callback leads to ModMenu::mod_selected, which fills
        // the details panel.
        if (selected_callback) {
            selected_callback(mod_index);
        }
        view->set_style_enabled(focus_state, active);
        // Starts the pulse in ModEntryView::process_event, which keeps itself going from then on.
        view->queue_update();
        if (active) {
            scroll_into_view(false);
        }
        break;
    }
    case EventType::Hover:
        view->set_style_enabled(hover_state, std::get<EventHover>(e.variant).active);
        break;
    case EventType::Drag:
        if (drag_callback) {
            drag_callback(mod_index, std::get<EventDrag>(e.variant));
        }
        break;
    default:
        break;
    }
}

// The gap above an entry, of height 0 until a drag opens it as the place to drop. height is what
// is shown now and target_height is where it is heading; while the two differ, process_event moves
// one towards the other.
ModEntrySpacer::ModEntrySpacer(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_height(0);
    // The border is there from the start, though transparent, so that highlighting changes colours
    // alone and does not shift the entries below.
    set_border_width(theme_border_width);
    set_border_color(ThemeColor::Transparent);
}

// Jumps without animation. Setting both heights also ends an animation under way, because the next
// update finds nothing left to cover.
void ModEntrySpacer::set_height_now(float dp) {
    height = target_height = dp;
    set_height(dp);
}

void ModEntrySpacer::set_target_height(float dp) {
    target_height = dp;
    // Restarts the clock, so the first step measures time from this call and not from the end of
    // some earlier animation, which would make the gap jump.
    last_update_time = guestos::time_since_start_ns();
    if (std::fabs(target_height - height) < 0.01f) {
        height = target_height;
        set_height(height);
    } else {
        queue_update();
    }
}

void ModEntrySpacer::set_highlighted(bool on) {
    if (on) {
        set_border_color(ThemeColor::PrimaryL);
        set_background_color(ThemeColor::PrimaryL, 63);
    } else {
        set_border_color(ThemeColor::Transparent);
        set_background_color(ThemeColor::Transparent);
    }
}

void ModEntrySpacer::process_event(const Event& e) {
    if (e.type != EventType::Update) {
        return;
    }
    int64_t now = guestos::time_since_start_ns();
    // Seconds since the last step, never negative, so a clock reading that went back cannot move
    // the height the wrong way.
    float dt = std::max(0.0f, float(now - last_update_time) / 1e9f);
    last_update_time = now;
    // Moves at 1000 units a second and cannot overshoot, since the step is limited to the distance
    // left. From 0 to 128 with 16 ms between updates, the height goes 16, 32, 48 and so on,
    // arriving after about 0.13 s.
    if (height > target_height) {
        height += std::max(target_height - height, -1000 * dt);
    } else {
        height += std::min(target_height - height, 1000 * dt);
    }
    set_height(height);
    // Close enough counts as arrived: the height is set to the exact target and no further update
    // is queued, which ends the animation.
    if (std::fabs(target_height - height) < 0.01f) {
        height = target_height;
        set_height(height);
        return;
    }
    queue_update();
}

// ---- details panel ----

// A fixed header (thumbnail, name, version), a body that scrolls however long the description is, and a
// fixed footer with the switch, the reason it is locked and "Configure".
ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    // A flex child does not shrink below its content by default; 0 lets the panel stay within the
    // page so that the body inside it can scroll.
    set_min_height(0);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::Background3);
    set_as_navigation_container(NavigationType::Vertical);
    ContextId ctx = get_current_context();

    Container* header = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    header->set_flex(0, 0);
    header->set_padding(16);
    header->set_gap(16);
    header->set_background_color(ThemeColor::BGShadow);
    header->set_border_bottom_width(theme_border_width);
    header->set_border_bottom_color(ThemeColor::BorderSoft);
    Container* thumbnail_box =
        ctx.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    thumbnail_box->set_flex(0, 0);
    thumbnail = ctx.create_element<Image>(thumbnail_box, "");
    thumbnail->set_width(100);
    thumbnail->set_height(100);
    thumbnail->set_background_color(ThemeColor::Background3);
    Container* title_column =
        ctx.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    title_column->set_flex(1, 1);
    title_column->set_flex_basis(100, Unit::Percent);
    title_column->set_text_align(TextAlign::Left);
    title_label = ctx.create_element<Label>(title_column, "", LabelStyle::Header);
    version_label = ctx.create_element<Label>(title_column, "", LabelStyle::Large);

    body = ctx.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body->set_min_height(0); // a long description scrolls here instead of stretching the panel
    body->set_text_align(TextAlign::Left);
    body->set_padding(16);
    body->enable_key_scrolling();
    authors_label = ctx.create_element<Label>(body, "", LabelStyle::Large);
    authors_label->set_margin_bottom(16);
    description = ctx.create_element<Label>(body, "", LabelStyle::Large);

    Container* footer = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceBetween);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_flex(0, 0);
    footer->set_padding(16);
    footer->set_border_top_width(theme_border_width);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_background_color(ThemeColor::BGShadow);
    Container* toggle_row =
        ctx.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16);
    enable_toggle = ctx.create_element<Toggle>(toggle_row, 0u);
    // The callback is looked up at each change and not at construction, because the page sets it
    // after the panel has been built.
    enable_toggle->add_checked_callback([this](bool on) {
        if (toggled) {
            toggled(on);
        }
    });
    reason_label = ctx.create_element<Label>(toggle_row, "", LabelStyle::Small);
    reason_label->set_color(ThemeColor::Primary);
    reason_label->set_display(Display::None);
    configure_button = ctx.create_element<Button>(footer, "Configure", ButtonStyle::Secondary, 72);
    configure_button->add_pressed_callback([this] {
        if (configure) {
            configure();
        }
    });
}

// Works in one direction only. The switch becomes usable again when set_mod_details next fills the
// panel.
void ModDetailsPanel::disable_toggle() {
    enable_toggle->set_enabled(false);
}

// toggle_enabled and locked are separate because a switch can be unusable without a reason to
// show: a mod that cannot be toggled while the game runs has toggle_enabled false and locked
// false. reason is read only when locked is true.
void ModDetailsPanel::set_mod_details(const recomp::mods::ModDetails& details, const std::string& image,
                                      bool checked, bool toggle_enabled, bool locked, bool configure_enabled,
                                      int32_t reason) {
    thumbnail->set_src(image);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(authors_line(details.authors));
    description->set_text(details.description);
    enable_toggle->set_checked(checked);
    enable_toggle->set_enabled(toggle_enabled);
    configure_button->set_enabled(configure_enabled);
    // Hidden while the switch is free; the text an earlier mod left stays behind the hidden line.
    reason_label->set_display(locked ? Display::Block : Display::None);
    if (locked) {
        // A reason of 0 on a locked mod means it is not locked for incompatibility, which leaves
        // the other cause: an enabled mod depends on it. A reason other than 0 wins when both
        // apply.
        reason_label->set_text(reason != 0 ? recomp::mods::get_incompatibility_reason_text(reason)
                                           : std::string("A currently enabled mod requires this mod"));
    }
}

// ---- the page ----

ModMenu* ModMenu::live_page = nullptr;

ModMenu::ModMenu(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    // The id selects which game's mods are listed and reordered, so it has to be set before the
    // page is made; the page keeps its own copy for its lifetime.
    if (get_game_mod_id().empty()) {
        throw std::runtime_error(
            "ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
    game_mod_id = get_game_mod_id();
    live_page = this;
    set_display(Display::Flex);
    // Makes the page the reference for drag_view, which is positioned absolutely: its top is
    // counted from the top of the page.
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    ContextId ctx = get_current_context();
    body = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_flex(1, 1, 100, Unit::Percent);
    body->set_width(100, Unit::Percent);
    body->set_height(100, Unit::Percent);
    body->set_min_height(0); // leaves the footer its room below, whatever the panels hold
    list_panel = ctx.create_element<Container>(body, FlexDirection::Column, JustifyContent::Center);
    list_panel->set_as_navigation_container(NavigationType::Vertical);
    list_panel->set_as_primary_focus();
    list_panel->set_display(Display::Block);
    list_panel->set_flex_basis(100, Unit::Percent);
    list_panel->set_align_items(AlignItems::Center);
    list_panel->set_height(100, Unit::Percent);
    list_panel->set_background_color(ThemeColor::BGShadow);
    list_panel->set_border_bottom_left_radius(16);
    list = ctx.create_element<ScrollContainer>(list_panel, ScrollDirection::Vertical);
    details_panel = ctx.create_element<ModDetailsPanel>(body);
    details_panel->set_mod_toggled_callback([this](bool on) {
        if (selected_index >= 0) {
            mod_queries().enable_mod(mod_details[size_t(selected_index)].mod_id, on);
        }
        // All entries are looked at again, not just the toggled one, because switching one mod can
        // change which others are enabled automatically.
        for (size_t i = 0; i < entries.size(); ++i) {
            entries[i]->get_view()->set_mod_enabled(mod_enabled_look(mod_details[i].mod_id));
        }
    });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    // The two blank elements take the ends of the column, and the even spacing between three
    // children leaves the label in the middle.
    empty_notice = ctx.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween);
    empty_notice->set_flex(1, 1, 100, Unit::Percent);
    empty_notice->set_display(Display::None);
    ctx.create_element<Element>(empty_notice, 0u, "div", false);
    ctx.create_element<Label>(empty_notice, "You have no mods. Go get some!", LabelStyle::Header);
    ctx.create_element<Element>(empty_notice, 0u, "div", false);

    footer = ctx.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_width(100, Unit::Percent);
    footer->set_align_items(AlignItems::Center);
    footer->set_background_color(ThemeColor::BGShadow);
    footer->set_border_top_width(theme_border_width);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_padding(20);
    footer->set_gap(20);
    footer->set_border_bottom_left_radius(16);
    footer->set_border_bottom_right_radius(16);
    install_button = ctx.create_element<Button>(footer, "Install Mods", ButtonStyle::Primary, 72);
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    // A blank element that takes up the free width, pushing the refresh and folder buttons to the
    // right end of the footer.
    ctx.create_element<Element>(footer, 0u, "div", false)->set_flex(1, 0);
    refresh_button = ctx.create_element<IconButton>(footer, "icons/Reset.svg", ButtonStyle::Secondary, 72);
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    folder_button = ctx.create_element<Button>(footer, "Open Mods Folder", ButtonStyle::Tertiary, 72);
    folder_button->add_pressed_callback([] {
        std::string url = "file://" + recomp::get_mods_folder().string();
        if (SDL_OpenURL(url.c_str()) != 0) {
            std::fprintf(stderr, "Failed to open the mods folder: %s\n", SDL_GetError());
        }
    });

    // The copy that follows the pointer during a drag while the real entry is hidden. It is made
    // once, stays hidden between drags and is filled at each start.
    drag_view = ctx.create_element<ModEntryView>(this);
    drag_view->set_display(Display::None);
    drag_view->set_position(Position::Absolute);
    drag_view->set_style_enabled(checked_state, true);

    // Made once per menu session: a modal whose context went with an earlier session is made again.
    if (mod_config_modal == nullptr || !context_exists(mod_config_context)) {
        // The page is being built with its own context open, which is let go while the modal is
        // set up and is back once this scope ends, before refresh_mods creates entries.
        ScopedContextRelease release;
        mod_config_modal = Modal::create(ModalType::Default);
        mod_config_context = mod_config_modal->get_context();
    }
    // A rescan asked for while no page was live (mods installed before the tab was built) is made now,
    // or the page would list the mods as they were before the installation.
    refresh_mods(rescan_without_page.exchange(false));
}

ModMenu::~ModMenu() {
    // A newer page may have registered itself before this one is destroyed; its pointer must then
    // be left alone.
    if (live_page == this) {
        live_page = nullptr;
    }
}

// Only notes the request. The list is rebuilt at the page's next Update event, so the caller's own
// work is not interrupted by elements being destroyed.
void ModMenu::request_list_update(bool scan) {
    list_update_requested = true;
    scan_requested = scan;
    queue_update();
}

void ModMenu::process_event(const Event& e) {
    if (e.type != EventType::Update) {
        return;
    }
    if (list_update_requested) {
        // Cleared before the refresh, so a request made during it is kept for the next update.
        list_update_requested = false;
        refresh_mods(scan_requested);
    }
    const bool started = recomp::is_game_started();
    // A running game takes no new mods and no rescan: both wait for the next start.
    if (started) {
        install_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    // Checked again at each update because the game may have started, or another mod may have come
    // to need this one, since mod_selected filled the panel. This can only lock the switch;
    // unlocking is left to the next selection.
    if (selected_index >= 0 && size_t(selected_index) < mod_details.size()) {
        const recomp::mods::ModDetails& details = mod_details[size_t(selected_index)];
        if (mod_queries().is_mod_auto_enabled(details.mod_id) ||
            recomp::mods::is_mod_incompatible(details.mod_id, details.version) ||
            (started && !details.runtime_toggleable)) {
            details_panel->disable_toggle();
        }
    }
}

// Rebuilds the list from the queries, and the selection returns to the first entry. Without scan
// the details are still read again, but the mods folder is not; a running game turns a requested
// scan into such a plain reread.
void ModMenu::refresh_mods(bool scan) {
    // Released before the list changes, while the names of the old thumbnails are still known; a
    // mod that has gone since would otherwise keep its image.
    for (const std::string& name : thumbnail_names) {
        release_menu_image(name);
    }
    thumbnail_names.clear();
    if (scan && !recomp::is_game_started()) {
        mod_queries().scan_mods();
    }
    mod_details = mod_queries().get_all_mod_details(game_mod_id);
    create_mod_list();
}

// Shows mod i in entry i. It is used both for new entries and after a drag, where the buttons stay
// and only their contents move.
void ModMenu::set_entry_look(size_t i) {
    ModEntryView* view = entries[i]->get_view();
    view->set_mod_details(mod_details[i]);
    view->set_mod_thumbnail(get_mod_thumbnail_image_name(mod_details[i].mod_id));
    view->set_mod_enabled(mod_enabled_look(mod_details[i].mod_id));
}

void ModMenu::create_mod_list() {
    ContextId ctx = get_current_context();
    // Destroys the old buttons and gaps. entries and spacers hold plain pointers to them and are
    // emptied along with them, and selected_index goes to -1 so that mod_selected does not reach
    // for an old entry.
    list->clear_children();
    entries.clear();
    spacers.clear();
    selected_index = -1;
    for (size_t i = 0; i < mod_details.size(); ++i) {
        std::string name = get_mod_thumbnail_image_name(mod_details[i].mod_id);
        std::vector<char> bytes = mod_queries().get_mod_thumbnail(mod_details[i].mod_id);
        // A mod without a thumbnail queues nothing and is not recorded for release, though its
        // entry still asks for the image by name.
        if (!bytes.empty()) {
            queue_menu_image(name, std::move(bytes));
            thumbnail_names.insert(name);
        }
        // Created before the button, so spacers[i] sits directly above entries[i]; drop_marker and
        // the start of a drag rely on this.
        spacers.push_back(ctx.create_element<ModEntrySpacer>(list));
        ModEntryButton* entry = ctx.create_element<ModEntryButton>(list, int(i));
        entry->selected_callback = [this](int index) { mod_selected(index); };
        entry->drag_callback = [this](int index, const EventDrag& drag) { mod_dragged(index, drag); };
        entries.push_back(entry);
        set_entry_look(i);
    }
    // Two more gaps than entries. With 3 entries, spacers 0 to 2 lie above them, 3 lies below the
    // last one as a place to drop, and 4 only adds room at the bottom during a drag.
    for (int extra = 0; extra < 2; ++extra) {
        spacers.push_back(ctx.create_element<ModEntrySpacer>(list));
    }
    entry_tops.resize(entries.size());
    if (!mod_details.empty()) {
        body->set_display(Display::Flex);
        empty_notice->set_display(Display::None);
        mod_selected(0);
    } else {
        body->set_display(Display::None);
        empty_notice->set_display(Display::Flex);
    }
}

// Moves the checked look and the primary focus from the old entry to the new one and fills the
// details panel. An index outside the list clears the old entry and stops there, leaving the panel
// as it was.
void ModMenu::mod_selected(int index) {
    if (selected_index >= 0 && size_t(selected_index) < entries.size()) {
        entries[size_t(selected_index)]->get_view()->set_style_enabled(checked_state, false);
        entries[size_t(selected_index)]->set_as_primary_focus(false);
    }
    selected_index = index;
    if (index < 0 || size_t(index) >= mod_details.size()) {
        return;
    }
    const recomp::mods::ModDetails& details = mod_details[size_t(index)];
    const std::string& id = details.mod_id;
    recomp::config::ConfigSchema schema = recomp::mods::get_mod_config_schema(id);
    bool auto_enabled = mod_queries().is_mod_auto_enabled(id);
    int32_t reason = recomp::mods::get_incompatibility_reason(id);
    bool incompatible = recomp::mods::is_mod_incompatible(id, details.version);
    bool locked = auto_enabled || incompatible;
    // A lock always disables the switch. Without one, a mod that cannot be toggled at runtime is
    // still free before the game starts and fixed once it runs.
    bool toggle_enabled = !locked && (details.runtime_toggleable || !recomp::is_game_started());
    details_panel->set_mod_details(details, get_mod_thumbnail_image_name(id), mod_enabled_look(id),
                                   toggle_enabled, locked, !schema.options.empty(), reason);
    entries[size_t(index)]->get_view()->set_style_enabled(checked_state, true);
    entries[size_t(index)]->set_as_primary_focus(true);
}

// Finds the gap that stands for a final position, with the dragged entry taken out of the list.
// Moving A in A B C D to position 2 should give B C A D: 2 lies beyond A's own index 0, so the gap
// is spacers[3], between C and D. Moving D to position 1 gives spacers[1], above B. The highest
// result is spacers[n], so the last spacer is never a marker.
ModEntrySpacer* ModMenu::drop_marker(int position, int dragged) const {
    return spacers[size_t(position <= dragged ? position : position + 1)];
}

// Handles one drag from start to end. In between, drop_index is the position the entry would take
// if released now, and its marker is the one open gap apart from the room at the bottom. The order
// of the mods changes only at the end.
void ModMenu::mod_dragged(int a, const EventDrag& drag) {
    int n = int(entries.size());
    if (a < 0 || a >= n) {
        return;
    }
    switch (drag.phase) {
    case DragPhase::Start: {
        float page_top = get_absolute_top();
        // Measured before the entry is hidden below, since hiding it would move those after it.
        // The moves compare against these fixed tops, so gaps opening and closing do not disturb
        // the choice.
        for (int i = 0; i < n; ++i) {
            entry_tops[size_t(i)] = entries[size_t(i)]->get_offset_top();
        }
        ModEntryButton* entry = entries[size_t(a)];
        float w = entry->get_client_width();
        float h = entry->get_client_height();
        float t = entry->get_absolute_top();
        entry->set_display(Display::None);
        entry->get_view()->set_style_enabled(focus_state, false);
        entry->get_view()->queue_update();
        drag_view->set_display(Display::Flex);
        drag_view->set_mod_details(mod_details[size_t(a)]);
        drag_view->set_mod_thumbnail(get_mod_thumbnail_image_name(mod_details[size_t(a)].mod_id));
        drag_view->set_mod_enabled(mod_enabled_look(mod_details[size_t(a)].mod_id));
        drag_view->set_left(0, Unit::Px);
        drag_view->set_top(t - page_top, Unit::Px);
        drag_view->set_width(w, Unit::Px);
        drag_view->set_height(h, Unit::Px);
        drag_start_y = drag.y;
        dragged_entry_top = t;
        drop_index = a;
        // Opened at once to fill the hole left by the hidden entry: 128 is the thumbnail's 120
        // plus the padding of 4 above and below. This is also drop_marker(a, a), matching the
        // drop_index just set.
        spacers[size_t(a)]->set_height_now(128);
        spacers[size_t(a)]->set_highlighted(true);
        spacers.back()->set_height_now(128);
        break;
    }
    case DragPhase::Move: {
        float page_top = get_absolute_top();
        float scroll = list->get_scroll_top();
        float dy = drag.y - drag_start_y;
        drag_view->set_left(0, Unit::Px);
        drag_view->set_top(dragged_entry_top + dy - page_top, Unit::Px);
        int k = 0;
        // The top of the dragged copy in the list's scrolled content, the same measure as
        // entry_tops; without the scroll offset, a list scrolled down would pick an entry too far
        // up.
        float target = scroll + dragged_entry_top + dy - page_top;
        float best = std::fabs(target - entry_tops[0]);
        if (best < FLT_MAX) {
            // Walks down while the next top is closer and stops at the first that is not, which is
            // enough because the tops increase. With tops 0, 128 and 256, a target of 200 is 200,
            // 72 and 56 away and gives position 2; at 192 the last two tie at 64 and the earlier
            // position 1 stays.
            while (k + 1 < n && std::fabs(target - entry_tops[size_t(k + 1)]) < best) {
                ++k;
                best = std::fabs(target - entry_tops[size_t(k)]);
            }
        }
        if (k == drop_index) {
            break;
        }
        // The old gap has to be closed while drop_index still names it; only then is the index
        // changed and the new gap opened. Both animate.
        drop_marker(drop_index, a)->set_target_height(0);
        drop_marker(drop_index, a)->set_highlighted(false);
        drop_index = k;
        drop_marker(k, a)->set_target_height(128);
        drop_marker(k, a)->scroll_into_view(true);
        drop_marker(k, a)->set_highlighted(true);
        break;
    }
    case DragPhase::End: {
        entries[size_t(a)]->set_display(Display::Block);
        entries[size_t(a)]->get_view()->set_style_enabled(checked_state, false);
        entries[size_t(a)]->set_as_primary_focus(false);
        drop_marker(drop_index, a)->set_height_now(0);
        drop_marker(drop_index, a)->set_highlighted(false);
        drag_view->set_display(Display::None);
        // drop_index already counts without the dragged entry, so it is the mod's final index and
        // needs no correction for the direction of the move.
        mod_queries().set_mod_index(game_mod_id, mod_details[size_t(a)].mod_id, uint64_t(drop_index));
        // The new order is read back from the queries rather than worked out here, and the
        // existing entries are refilled with it. No element is created or destroyed by a drag.
        mod_details = mod_queries().get_all_mod_details(game_mod_id);
        for (size_t i = 0; i < entries.size() && i < mod_details.size(); ++i) {
            set_entry_look(i);
        }
        mod_selected(drop_index);
        // For the last position the bottom spacer is scrolled to instead of the entry, which
        // brings the very end of the list into view.
        if (drop_index < n - 1) {
            entries[size_t(drop_index)]->scroll_into_view(true);
        } else {
            spacers.back()->scroll_into_view(true);
        }
        spacers.back()->set_height_now(0);
        break;
    }
    default:
        break;
    }
}

void ModMenu::mod_configure_requested() {
    // Nothing to build or save without a selected mod that has a configuration.
    if (selected_index < 0 || size_t(selected_index) >= mod_details.size()) {
        return;
    }
    const recomp::mods::ModDetails& details = mod_details[size_t(selected_index)];
    recomp::config::Config* config = recomp::mods::get_mod_config(details.mod_id);
    if (config == nullptr) {
        return;
    }
    Modal* modal = mod_config_modal;
    // Copies, because details refers into mod_details, which a refresh replaces, and the close
    // callback may run long after this call.
    std::string mod_id = details.mod_id;
    std::string title = details.display_name;
    {
        // Closes the page's context for this block so that the modal's own can be opened; the
        // page's returns when the block ends.
        ScopedContextRelease release;
        ContextId ctx = modal->get_context();
        ctx.open();
        // Set at each opening, since one modal serves all mods and the callback has to name the
        // one being configured now.
        modal->set_on_close_callback([mod_id] { mod_configuration_closed(mod_id); });
        Element* header = modal->header;
        header->set_padding(16);
        header->set_padding_left(20);
        header->set_gap(24);
        // The header keeps its own height: grown in the panel's column it pushed the options to the
        // bottom edge. The body takes what is left.
        header->set_flex(0, 0);
        // Removes the button and title of the mod shown before, as the body is also emptied
        // further down; otherwise they would pile up with each opening.
        modal->header->left_container->clear_children();
        Button* back =
            ctx.create_element<Button>(modal->header->left_container, "Back", ButtonStyle::Secondary, 48);
        back->add_pressed_callback([modal] { modal->close(); });
        modal->add_menu_action(
            MenuAction::Back,
            [modal, back] {
                // Back works in two steps: from anywhere among the options it first moves the
                // focus to the button, and pressed again there it closes the modal.
                if (modal->get_context().get_focused_element() == back) {
                    modal->close();
                } else {
                    back->focus();
                }
            },
            "");
        ctx.create_element<Label>(modal->header->left_container, title, Typography::Header3);
        modal->body->clear_children();
        ctx.create_element<ConfigPageOptionsMenu>(modal->body, *config, false);
        modal->open();
        back->focus();
        ctx.close();
    }
}

void ModMenu::open_install_dialog() {
    MultiFileDialogFunction dialog = mods_file_dialog;
    if (!dialog) {
        dialog = [](const auto& done) { platform::open_file_dialog_multiple(done); };
    }
    // Captures nothing of the page, so it does not matter whether the page still exists when the
    // dialog answers. Chosen files go to drop_files, as typed paths do.
    dialog([](bool ok, const std::vector<std::filesystem::path>& paths, const std::string& error) {
        // This exact error text means there is no dialog to show, and the player is asked to type
        // paths instead. Any other failure, or an empty choice, ends without a message.
        if (!ok && error == "unavailable") {
            open_path_prompt("Install Mods",
                             [](std::vector<std::filesystem::path> typed) { drop_files(typed); });
            return;
        }
        if (!ok || paths.empty()) {
            return;
        }
        drop_files(paths);
    });
}

// Null before a page has first made the modal, and again once its context is gone, so a stale
// pointer is not handed out.
Modal* get_mod_config_modal() {
    return context_exists(mod_config_context) ? mod_config_modal : nullptr;
}

// An empty function brings the platform dialog back.
void set_mods_file_dialog(MultiFileDialogFunction dialog) {
    mods_file_dialog = std::move(dialog);
}

void create_mods_page(ContextId context, Element* parent) {
    context.create_element<ModMenu>(parent);
}

void update_mod_list(bool rescan) {
    // Raised first: a page built right after the look finds it.
    if (rescan) {
        rescan_without_page = true;
    }
    // A live page carries out the scan itself, so the flag is lowered again; left raised, it would
    // make the next page scan a second time.
    if (with_live_page([rescan](ModMenu* page) { page->request_list_update(rescan); })) {
        rescan_without_page = false;
    }
}

// Makes the page run its update checks without rebuilding the list, which is how the footer
// buttons and the switch get locked after a game has started.
void refresh_mod_menu() {
    with_live_page([](ModMenu* page) { page->queue_update(); });
}

// The flag belongs to the process and not to a page, so one left raised by a test would make the
// first page of the next test scan.
void reset_mod_menu_for_tests() {
    rescan_without_page = false;
}

} // namespace recompui
