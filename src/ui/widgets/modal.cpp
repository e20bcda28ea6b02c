/*
 * Builds full-screen modals, each in a UI context of its own, and shows or hides the modal
 * together with that context. Menu actions are looked up in a map that also supplies the labels of
 * the prompt bar, which is rebuilt when the input device or profile changes. The tabbed variant
 * separates choosing a page from building it: a tab change only moves current_tab once the old tab
 * agrees to close, and the next update event fills the body. Element creation goes through the
 * current context, so that context must be open whenever prompts or tabs are added.
 */
#include "ui/widgets/modal.h"

#include "ui/core/event_pump.h"
#include "ui/core/services.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/core/ui_state.h"

namespace recompui {
namespace {

constexpr uint32_t kOverlayEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                    event_bit(EventType::Hover) | event_bit(EventType::Enable);
constexpr uint32_t kModalEvents = event_bit(EventType::MenuAction);
constexpr uint32_t kKeyboardBinding = 1;
constexpr uint32_t kDeviceNone = 2;

// The context is open only while the constructor runs, because the modal creates its children
// through get_current_context(). It is closed again on return, so a caller that adds more elements
// has to reopen it.
template <typename T> T* create_in_new_context(ModalType type) {
    ContextId context = create_context();
    context.open();
    T* modal = context.create_element<T>(context.get_root_element(), context, type);
    context.close();
    return modal;
}

} // namespace

ModalOverlay::ModalOverlay(ResourceId id, Element* parent)
    : Element(id, parent, kOverlayEvents, "div", false), modal(parent) {
    set_display(Display::Block);
    set_position(Position::Absolute);
    set_inset(0);
    set_background_color(ThemeColor::BGOverlay);
}

Modal::Modal(ResourceId id, Element* parent, ContextId ctx, ModalType type)
    : Element(id, parent, kModalEvents, "div", false), context(ctx), modal_type(type) {
    // Stays hidden until show_modal switches the display to Block.
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0);

    ContextId c = get_current_context();
    overlay = c.create_element<ModalOverlay>(this);

    Element* centring = c.create_element<Element>(overlay, 0u, "div", false);
    centring->set_display(Display::Flex);
    centring->set_position(Position::Absolute);
    centring->set_inset(0);
    // The padding keeps the panel clear of the screen edges. At the bottom it leaves the 64-high
    // strip where update_prompts places the prompt bar.
    centring->set_padding(64);
    centring->set_align_items(AlignItems::Center);
    centring->set_justify_content(JustifyContent::Center);

    panel = c.create_element<Element>(centring, 0u, "div", false);
    panel->set_display(Display::Flex);
    panel->set_position(Position::Relative);
    panel->set_flex(1, 1);
    panel->set_flex_basis_auto();
    panel->set_flex_basis(100, Unit::Percent);
    panel->set_flex_direction(FlexDirection::Column);
    panel->set_width(100, Unit::Percent);
    panel->set_max_width(1920);
    panel->set_height(100, Unit::Percent);
    panel->set_margin_auto();
    panel->set_border_width(theme_border_width);
    panel->set_border_radius(theme_radius_large);
    panel->set_border_color(ThemeColor::Border);
    panel->set_background_color(ThemeColor::ModalOverlay);
    panel->set_as_navigation_container(NavigationType::Vertical);
    panel->set_nav_wrapping(true);

    header = c.create_element<ConfigHeaderFooter>(panel, true);
    header->set_padding_top(0);
    header->set_padding_bottom(0);
    header->set_padding_left(8);
    header->set_padding_right(8);
    // Same radius as the panel, so the header's background follows its rounded top corners.
    header->set_border_top_left_radius(theme_radius_large);
    header->set_border_top_right_radius(theme_radius_large);

    body = c.create_element<Element>(panel, 0u, "div", false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex_grow(1);
    body->set_flex_shrink(1);
    body->set_flex_basis_auto();
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100, Unit::Percent);
    body->set_min_height(0); // a taller page scrolls inside the panel instead of stretching it

    // Has to come after the overlay exists, since add_menu_action builds the prompt bar inside it
    // straight away.
    add_menu_action(
        MenuAction::Toggle, [this] { close(); }, "Close");
}

Modal* Modal::create(ModalType type) {
    return create_in_new_context<Modal>(type);
}

// A second call for the same action replaces its callback and label. An empty label keeps the
// action working but leaves it out of the prompt bar.
void Modal::add_menu_action(MenuAction action, std::function<void()> callback, std::string label) {
    menu_actions[action] = {std::move(callback), std::move(label)};
    update_prompts();
}

// Gives the device kind and profile whose bindings the prompts show. With several players that is
// player 0's device; in single player it follows the last input used, 0 for a controller and 1 for
// the keyboard.
std::pair<uint32_t, int32_t> Modal::prompt_source() const {
    if (!services::is_single_player()) {
        int kind = services::player_device_type(0);
        // Both ways of having no device become the same pair, so switching between them does not
        // count as a change in process_event.
        if (kind == int(kDeviceNone) || kind < 0)
            return {kDeviceNone, -1};
        return {uint32_t(kind), services::player_profile(0, kind)};
    }
    if (is_last_input_controller())
        return {0, services::sp_controller_profile()};
    return {1, services::sp_keyboard_profile()};
}

void Modal::update_prompts() {
    ContextId c = get_current_context();
    // The bar is created once and later only emptied, so it keeps its place in the overlay.
    if (prompt_bar) {
        prompt_bar->clear_children();
    } else {
        prompt_bar = c.create_element<Element>(overlay, 0u, "div", false);
        prompt_bar->set_position(Position::Absolute);
        prompt_bar->set_bottom(0);
        prompt_bar->set_margin_left_auto();
        prompt_bar->set_margin_right_auto();
        prompt_bar->set_padding_left(64);
        prompt_bar->set_padding_right(64);
        prompt_bar->set_width(100, Unit::Percent);
        prompt_bar->set_max_width(2048);
        prompt_bar->set_height(64);
        prompt_bar->set_display(Display::Flex);
        prompt_bar->set_justify_content(JustifyContent::FlexStart);
        prompt_bar->set_align_items(AlignItems::Center);
        prompt_bar->set_gap(32);
    }
    auto [kind, profile] = prompt_source();
    // Stored before the early return below; otherwise, with no device, the pair would never match
    // and process_event would rebuild the bar on every update.
    prompt_device_kind = kind;
    prompt_profile = profile;
    if (kind == kDeviceNone)
        return;

    // Fixes the left-to-right order of the prompts. An action not listed here gets no prompt, even
    // with a label.
    static constexpr MenuAction kOrder[] = {MenuAction::Accept,  MenuAction::Back,     MenuAction::Toggle,
                                            MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};
    for (MenuAction action : kOrder) {
        auto it = menu_actions.find(action);
        if (it == menu_actions.end() || it->second.second.empty())
            continue;
        std::vector<InputBinding> shown;
        // Each action has up to two bindings. Unset slots and reserved menu keys are skipped: with
        // slot 0 bound and slot 1 unset one glyph appears, and with both skipped the whole group
        // is left out.
        for (int slot = 0; slot < 2; ++slot) {
            InputBinding b = services::input_binding(profile, action, slot);
            if (b.type == 0 || (b.type == kKeyboardBinding && is_reserved_menu_scancode(b.id)))
                continue;
            shown.push_back(b);
        }
        if (shown.empty())
            continue;
        Element* group = c.create_element<Element>(prompt_bar, 0u, "span", false);
        group->set_display(Display::Flex);
        group->set_flex_direction(FlexDirection::Row);
        group->set_align_items(AlignItems::Center);
        group->set_gap(4);
        group->set_color(ThemeColor::TextA80);
        c.create_element<Label>(group, it->second.second + ":", Typography::Header5);
        for (const InputBinding& b : shown) {
            Label* glyph = c.create_element<Label>(group, services::binding_text(b), Typography::Header5);
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

void Modal::process_event(const Event& e) {
    if (e.type == EventType::MenuAction) {
        // Actions without an entry, or with an empty callback, are ignored.
        auto it = menu_actions.find(std::get<EventMenuAction>(e.variant).action);
        if (it != menu_actions.end() && it->second.first)
            it->second.first();
    } else if (e.type == EventType::Update) {
        if (is_open) {
            auto [kind, profile] = prompt_source();
            if (kind != prompt_device_kind || profile != prompt_profile)
                update_prompts();
        }
        // Each update requests the next one, even while the modal is closed. This keeps the device
        // check going, and also the page building in TabbedModal, which relies on the same event.
        queue_update();
    }
}

void Modal::show_modal() {
    if (!is_context_shown(context))
        show_context(context);
    is_open = true;
    set_display(Display::Block);
}

// The callback runs last, when is_open is already false, and it runs even if the context was not
// shown.
void Modal::hide_modal() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    is_open = false;
    if (on_close_callback)
        on_close_callback();
}

void Modal::open() {
    show_modal();
}

// A plain modal has nothing that could refuse, so this succeeds every time; the tabbed version can
// return false.
bool Modal::close() {
    hide_modal();
    return true;
}

TabbedModal::TabbedModal(ResourceId id, Element* parent, ContextId ctx, ModalType type)
    : Modal(id, parent, ctx, type) {
    add_menu_action(
        MenuAction::Back,
        [this] {
            if (tab_set)
                tab_set->focus_active_tab();
        },
        "Back");
    add_menu_action(
        MenuAction::TabLeft, [this] { step_tab(-1); }, "Previous Tab");
    add_menu_action(
        MenuAction::TabRight, [this] { step_tab(+1); }, "Next Tab");
}

TabbedModal* TabbedModal::create(ModalType type) {
    return create_in_new_context<TabbedModal>(type);
}

// Moves from the active tab to an enabled one in the given direction. Focus follows only if
// current_tab has reached the new index, because a refusal in on_tab_changed leaves it on the old
// tab.
void TabbedModal::step_tab(int step) {
    if (tabs.empty() || !tab_set)
        return;
    int next = tab_set->find_enabled_tab(tab_set->active_tab, step);
    tab_set->set_active_tab(next, true);
    if (current_tab == next)
        tab_set->focus_active_tab();
}

void TabbedModal::add_tab(std::string label, std::string id, std::function<void(ContextId, Element*)> builder,
                          std::function<bool(TabCloseContext)> can_close,
                          std::function<void(TabCloseContext)> on_close) {
    // Tabs are appended here and to the tab set in the same order, so one index serves both.
    // Anything that inserts or removes tabs must keep the two in step.
    tabs.emplace_back(std::move(label), std::move(id), std::move(builder), std::move(can_close),
                      std::move(on_close));
    initialize_tab(tabs.back());
}

// The first tab creates the tab set and removes the header's left padding. Until then tab_set is
// null, which is why the other methods test it.
void TabbedModal::initialize_tab(TabContext& tab) {
    if (!tab_set) {
        header->set_padding_left(0);
        tab_set = get_current_context().create_element<TabSet>(header->left_container);
        tab_set->set_on_change([this](int index) { on_tab_changed(index); });
    }
    tab_set->add_tab(tab.label);
}

// Asks the current tab whether it may close and, if so, runs its on_close. With no valid current
// tab there is nothing to ask and the result is true. It leaves current_tab alone; updating it is
// up to the caller.
bool TabbedModal::leave_current_tab(TabCloseContext why) {
    if (!valid_tab(current_tab))
        return true;
    TabContext& tab = tabs[size_t(current_tab)];
    if (tab.can_close && !tab.can_close(why))
        return false;
    if (tab.on_close)
        tab.on_close(why);
    return true;
}

void TabbedModal::on_tab_changed(int index) {
    if (!leave_current_tab(TabCloseContext::TabChange)) {
        // The tab set has already moved on, so a refusal puts it back on the tab whose page is
        // still shown.
        tab_set->set_active_tab(current_tab, false);
        return;
    }
    current_tab = index;
}

// Returns the first tab with this id, or -1, which the callers treat as nothing to do.
int TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].id == id)
            return int(i);
    return -1;
}

void TabbedModal::select_tab(int index) {
    if (tab_set)
        tab_set->set_active_tab(index, true);
}

void TabbedModal::select_tab_by_id(const std::string& id) {
    int index = find_tab(id);
    if (index >= 0 && tab_set)
        tab_set->set_active_tab(index, true);
}

void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    int index = find_tab(id);
    if (index >= 0 && tab_set)
        tab_set->set_tab_enabled(index, enabled);
}

void TabbedModal::process_event(const Event& e) {
    // Building is put off until an update, so going from tab 0 to 1 to 2 between two updates
    // builds only page 2. An invalid index or a missing builder leaves the body empty.
    if (e.type == EventType::Update && built_tab != current_tab) {
        body->clear_children();
        if (valid_tab(current_tab) && tabs[size_t(current_tab)].builder)
            tabs[size_t(current_tab)].builder(context, body);
        built_tab = current_tab;
    }
    Modal::process_event(e);
}

void TabbedModal::open() {
    show_modal();
    if (!tab_set)
        return;
    tab_set->focus_active_tab();
    // The tab set's active tab may differ from current_tab, so it is adopted here under the same
    // closing rule as a tab change. The next update then builds its page if needed.
    int active = tab_set->active_tab;
    if (!leave_current_tab(TabCloseContext::TabChange)) {
        tab_set->set_active_tab(current_tab, false);
        return;
    }
    current_tab = active;
}

// A refusal by the current tab leaves the modal open and its state unchanged. ModalClose lets the
// tab's callbacks tell this case from a tab change.
bool TabbedModal::close() {
    if (!leave_current_tab(TabCloseContext::ModalClose))
        return false;
    hide_modal();
    return true;
}

} // namespace recompui
