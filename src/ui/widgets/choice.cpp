/*
 * Builds a drop-down select over the engine's own select control, and a sliding on/off toggle with
 * a variant that carries two icons. The colours for hover, focus, disabled and checked states sit
 * in looks shared between widgets, while events merely switch named states on the elements. A
 * select shows its value with no option elements at first; the first click, or the first request
 * for the elements, builds them. User choices come back as Text events and run the change
 * callbacks, which the updating flag holds off during a program change. A toggle's change is made
 * in one internal setter, and its knob then slides through self-queued Update events until it
 * arrives.
 */
#include "ui/widgets/choice.h"

#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <stdexcept>

#include "ui/core/ui_context.h"
#include "ui/engine/controls.h"
#include "ui/engine/rml.h"
#include "ui/widgets/pulse.h"

namespace recompui {
namespace {

// The events an element subscribes to when it is made. Update is in neither mask though the select
// and the toggle handle it: they ask for it with queue_update().
constexpr uint32_t kButtonEvents = event_bit(EventType::Click) | event_bit(EventType::Focus) |
                                   event_bit(EventType::Hover) | event_bit(EventType::Enable);
constexpr uint32_t kSelectEvents =
    kButtonEvents | event_bit(EventType::Text) | event_bit(EventType::Navigate);

// The Enable handling every clickable choice shares: the disabled state, cursor and focus ability.
void apply_enable(Element& e, bool on) {
    e.set_style_enabled(disabled_state, !on);
    e.set_cursor(on ? Cursor::Pointer : Cursor::None);
    e.set_focus(on ? Focus::Auto : Focus::None);
}

// Sizes in dp. The knob rests one margin from the left edge when off and one margin from the right
// edge when on, so width has to exceed knob plus twice the margin for it to have any travel.
struct ToggleSize {
    float width, height, knob, margin;
};
// Any nonzero value picks the large size. The large knob travels from 8 to 144 - 8 - 56 = 80, the
// small one from 6 to 64 - 6 - 24 = 34.
ToggleSize toggle_size(uint32_t large) {
    return large ? ToggleSize{144, 72, 56, 8} : ToggleSize{64, 36, 24, 6};
}

// The speed is the same for both sizes, so the large knob's 72 dp take about 0.1 s and the small
// knob's 28 dp about 0.04 s.
constexpr float kKnobSpeed = 740; // dp per second

} // namespace

// A toggle's state styles in one pair of colour sets: for each of its three parts (the toggle, the
// edge inside it and the knob) the unchecked part's hover, focus and disabled looks and the checked
// part's four. Their unchecked base colours are the parts' own properties.
struct ToggleLook {
    // The seven styles of one part. attach() hands out pointers to them, so a Part must stay at
    // its address for as long as an element it was attached to lives; shared_look() sees to that.
    // Styles left unfilled, such as the knob's hover and focus, are attached too and change
    // nothing.
    struct Part {
        Style hover, focus, disabled;
        Style on, on_hover, on_focus, on_disabled;
        void attach(Element& e) {
            // Seven styles with ten state names between them: four styles with one state each and
            // three with two. Keep both numbers in step with the calls below.
            e.reserve_styles(7, 10);
            e.add_style(&hover, hover_state);
            e.add_style(&focus, focus_state);
            e.add_style(&disabled, disabled_state);
            e.add_style(&on, checked_state);
            e.add_style(&on_hover, {checked_state, hover_state});
            e.add_style(&on_focus, {checked_state, focus_state});
            e.add_style(&on_disabled, {checked_state, disabled_state});
        }
    };
    std::array<Color, 8> key; // the unchecked then the checked colours, as the theme had them
    Part toggle, edge, knob;
};

// A select's state styles.
struct SelectLook {
    // hover_disabled belongs to the two states together, so a disabled select with hover still on
    // has a look of its own.
    Style hover, focus, disabled, hover_disabled;
    // The colours select_look() read from the theme, in the order it lists them. A colour newly
    // used in the look has to join the key, or selects made under different themes could share a
    // look that fits just one of them.
    std::array<Color, 6> key;
};

namespace {

// A settings page has dozens of toggles and selects, and each would otherwise make and fill its own
// state styles: widgets of the same colours share one look instead. A look is made in the theme's
// colours of the moment it is first asked for (its key) and never changed after, and it is kept for
// the life of the process (widgets made on any thread point at it; a theme change makes new looks for
// the widgets made after it, as each widget kept the colours it was made in).
template <typename Look, typename Fill> Look& shared_look(const decltype(Look::key)& key, Fill fill) {
    // Each instantiation has its own lock and its own list, so toggle and select looks never mix.
    // The lock is held while fill runs, so a fill must not ask for a look of its own kind: the
    // mutex is not recursive and the thread would block on itself.
    static std::mutex lock;
    static auto* looks = new std::deque<Look>(); // never freed: widgets point into it
    std::lock_guard guard(lock);
    // A linear search is enough because the list grows by one for each distinct colour set, not
    // for each widget.
    for (Look& look : *looks)
        if (look.key == key)
            return look;
    // A deque keeps its elements where they are when it grows at the end, so the pointers held by
    // earlier widgets stay valid. A vector would move them.
    Look& look = looks->emplace_back();
    look.key = key;
    fill(look);
    return look;
}

// One state set's looks (hover and focus alike, disabled at half alpha) in one colour set.
void fill_toggle_states(const ToggleColors& c, Style& toggle_hover, Style& toggle_focus,
                        Style& toggle_disabled, Style& edge_hover, Style& edge_focus, Style& edge_disabled,
                        Style& knob_disabled) {
    // The plain knob colour is not used in this function: the unchecked knob has it as its own
    // property and the checked one gets it from the "on" style in toggle_look().
    for (Style* s : {&toggle_hover, &toggle_focus}) {
        s->set_border_color(c.border);
        s->set_background_color(c.hover_background);
    }
    edge_hover.set_border_color(c.border);
    edge_focus.set_border_color(c.border);
    toggle_disabled.set_border_color(c.border, 128);
    edge_disabled.set_border_color(c.border, 128);
    knob_disabled.set_background_color(c.knob_disabled, 128);
}

// The key holds resolved colours rather than ThemeColor names, four for unchecked followed by four
// for checked. The same names under another theme therefore give another key and a new look, while
// two toggle kinds whose colours come out equal share one.
ToggleLook& toggle_look(const ToggleColors& unchecked, const ToggleColors& on) {
    std::array<Color, 8> key;
    size_t i = 0;
    for (const ToggleColors* c : {&unchecked, &on})
        for (ThemeColor t : {c->border, c->hover_background, c->knob, c->knob_disabled})
            key[i++] = get_theme_color(t);
    return shared_look<ToggleLook>(key, [&](ToggleLook& look) {
        ToggleLook::Part &t = look.toggle, &e = look.edge, &k = look.knob;
        fill_toggle_states(unchecked, t.hover, t.focus, t.disabled, e.hover, e.focus, e.disabled, k.disabled);
        fill_toggle_states(on, t.on_hover, t.on_focus, t.on_disabled, e.on_hover, e.on_focus, e.on_disabled,
                           k.on_disabled);
        // Checked without hover, focus or disabled changes just the two border colours and the
        // knob; the background stays the toggle's own transparent one.
        t.on.set_border_color(on.border);
        e.on.set_border_color(on.border);
        k.on.set_background_color(on.knob);
    });
}

SelectLook& select_look() {
    std::array<Color, 6> key;
    size_t i = 0;
    for (ThemeColor t : {ThemeColor::TextActive, ThemeColor::Elevated, ThemeColor::ElevatedBorder,
                         ThemeColor::ElevatedBorderHard, ThemeColor::TextDim, ThemeColor::Transparent})
        key[i++] = get_theme_color(t);
    return shared_look<SelectLook>(key, [](SelectLook& look) {
        look.hover.set_color(ThemeColor::TextActive);
        look.hover.set_background_color(ThemeColor::Elevated);
        look.hover.set_border_color(ThemeColor::ElevatedBorder);
        look.focus.set_color(ThemeColor::TextActive);
        look.focus.set_background_color(ThemeColor::Elevated);
        look.focus.set_border_color(ThemeColor::ElevatedBorderHard);
        // Both disabled looks are filled alike, so moving the pointer over a disabled select does
        // not change how it appears.
        for (Style* s : {&look.disabled, &look.hover_disabled}) {
            s->set_color(ThemeColor::TextDim, 128);
            s->set_background_color(ThemeColor::Transparent);
            s->set_border_color(ThemeColor::ElevatedBorder);
            s->set_cursor(Cursor::None);
        }
    });
}

} // namespace

Option::Option(ResourceId id, Element* parent, const SelectOption& opt)
    : Element(id, parent, kButtonEvents, "option", false), option(opt) {
    // Gives the engine's option element its value, which is what comes back in the select's Text
    // event and is compared with options[i].value there.
    set_input_text(option.value);
    set_position(Position::Relative);
    Label* label = get_current_context().create_element<Label>(this, option.text, Typography::Label);
    label->set_padding_left(8);
    // The border is there from the start but transparent, so the active mark only has to colour
    // it. Adding the width with the active state would shift the text by 4.
    set_border_left_width(4);
    set_border_left_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    set_padding(12);
    set_height_auto();
    set_width_auto();
    set_overflow(Overflow::Hidden);
    set_min_width(128);
    set_typography(Typography::Label);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    for (Style* s : {&hover_style, &focus_style}) {
        s->set_color(ThemeColor::TextActive);
        s->set_background_color(ThemeColor::Elevated);
        s->set_border_left_color(ThemeColor::Elevated);
    }
    disabled_style.set_color(ThemeColor::TextDim, 128);
    disabled_style.set_background_color(ThemeColor::Transparent);
    disabled_style.set_border_left_color(ThemeColor::Transparent);
    disabled_style.set_cursor(Cursor::None);
    active_style.set_border_left_color(ThemeColor::PrimaryL);
    active_style.set_color(ThemeColor::PrimaryL);
    add_style(&hover_style, hover_state);
    add_style(&focus_style, focus_state);
    add_style(&disabled_style, disabled_state);
    add_style(&active_style, active_state);
}

void Option::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Focus:
        set_style_enabled(focus_state, std::get<EventFocus>(e.variant).active);
        break;
    case EventType::Hover:
        // Hover is switched on only while the option is enabled, but a leave event always switches
        // it off.
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enable(*this, std::get<EventEnable>(e.variant).active);
        break;
    default:
        break;
    }
}

// The select is first made under the given parent and then moved into a wrapper of its own. The
// wrapper holds what cannot be a child of the select, whose children are the options and are
// cleared on a rebuild: the focus border and the caret.
Select::Select(ResourceId id, Element* parent, std::vector<SelectOption> opts, std::string value)
    : Element(id, parent, kSelectEvents, "select", false), selected_value(std::move(value)),
      options(std::move(opts)) {
    ContextId ctx = get_current_context();
    // Subscribes to no events. Its focus state is set by the select's Focus event, and that is
    // what makes the FocusBorder inside it show.
    wrapper = ctx.create_element<Element>(parent, 0u, "div", false);
    set_parent(wrapper);
    wrapper->set_display(Display::Block);
    wrapper->set_height(48);
    wrapper->set_width(100, Unit::Percent);
    wrapper->set_position(Position::Relative);
    FocusBorder* border = ctx.create_element<FocusBorder>(wrapper, true);
    border->set_border_radius(4 * theme_border_width + theme_radius_medium);

    set_display(Display::Block);
    set_text_align(TextAlign::Left);
    set_position(Position::Relative);
    set_padding_right(16);
    set_padding_left(16);
    set_height(48);
    set_width(100, Unit::Percent);
    set_min_width(192);
    set_border_width(theme_border_width);
    set_border_radius(theme_radius_medium);
    set_border_color(ThemeColor::ElevatedBorder);
    set_typography(Typography::Body);
    set_focus(Focus::Auto);
    set_color(ThemeColor::Text);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    for (NavDirection d : {NavDirection::Up, NavDirection::Right, NavDirection::Down, NavDirection::Left})
        set_nav_auto(d);

    // The drop-down box is styled with its options, when it first opens; the engine keeps its arrow
    // hidden and its value shown as a block.
    auto shown_value = get_element_by_tag("selectvalue");
    shown_value->set_position(Position::Absolute);
    shown_value->set_top(50, Unit::Percent);
    shown_value->set_left(16);
    shown_value->set_width_auto();
    shown_value->set_height_auto();
    shown_value->set_translate_2D(0, -50, Unit::Percent);

    // Gives the closed select its value and text without making any Option, which spares a page
    // with many selects the elements of lists that are never opened.
    show_without_options();

    caret = ctx.create_element<Svg>(wrapper, "icons/Caret.svg");
    caret->set_display(Display::Block);
    caret->set_position(Position::Absolute);
    caret->set_top(50, Unit::Percent);
    caret->set_right(16);
    caret->set_translate_2D(0, -50, Unit::Percent);
    caret->set_width(24);
    caret->set_height(24);
    caret->set_color(ThemeColor::TextDim);
    // The caret lies over the select's right end, so it must let the pointer through for a click
    // there to open the list.
    caret->set_pointer_events(PointerEvents::None);

    SelectLook& look = select_look();
    add_style(&look.hover, hover_state);
    add_style(&look.focus, focus_state);
    add_style(&look.disabled, disabled_state);
    add_style(&look.hover_disabled, {hover_state, disabled_state});
}

// Finds a child the engine made for the control itself. Passing true counts the children outside
// the normal document tree as well, which is where the engine keeps parts such as "selectvalue"
// and "selectbox". The caller owns the returned Element and drops it once the styling is done. A
// missing tag throws.
std::unique_ptr<Element> Select::get_element_by_tag(const std::string& tag) {
    for (int i = 0, n = base->GetNumChildren(true); i < n; ++i) {
        Rml::Element* child = base->GetChild(i);
        if (child && child->GetTagName() == tag)
            return std::make_unique<Element>(ResourceId{}, child);
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

// Replaces the option elements with one for each entry of options, at the same indices. It does
// not reset selected_index, so a caller that changes the list sets it to -1 first. The box is
// styled on the first build only, as it outlives later rebuilds.
void Select::create_options() {
    clear_children();
    // These pointers refer to the children just cleared, so they have to go before anything reads
    // them.
    option_elements.clear();
    if (!options_built) {
        auto box = get_element_by_tag("selectbox");
        box->set_margin_top(4);
        box->set_width_auto();
        box->set_padding_top(8);
        box->set_padding_bottom(8);
        box->set_background_color(ThemeColor::Background3);
        box->set_border_width(theme_border_width);
        box->set_border_radius(theme_radius_small);
        box->set_border_color(ThemeColor::BorderSoft);
    }
    options_built = true;
    // The value is set again below by the option holding it; without one the engine takes the first.
    set_selected_value({});
    ContextId ctx = get_current_context();
    for (size_t i = 0; i < options.size(); ++i) {
        Option* option = ctx.create_element<Option>(this, options[i]);
        option_elements.push_back(option);
        // An empty selected_value marks no option, even one whose own value is empty. With
        // duplicate values each match is marked and selected_index ends at the last, as in
        // show_without_options().
        if (!selected_value.empty() && options[i].value == selected_value) {
            set_selected_value(selected_value);
            selected_index = int(i);
            option->selected = true;
            option->set_style_enabled(active_state, true);
        }
    }
}

// What the engine would show once the options are in: the last option holding the value, else the
// first option (whose value the engine then takes).
void Select::show_without_options() {
    // Stays at -1 when no option holds the value, even though the first option is then shown. With
    // options a, b, c the value "b" gives index 1 and shows b; the value "x" gives index -1 and
    // shows a.
    selected_index = -1;
    for (size_t i = 0; i < options.size(); ++i)
        if (!selected_value.empty() && options[i].value == selected_value)
            selected_index = int(i);
    // For an empty list this is 0, which is not below the size, so no value is set and the shown
    // text becomes empty.
    size_t shown = selected_index < 0 ? 0 : size_t(selected_index);
    if (shown < options.size())
        set_selected_value(options[shown].value);
    // There is no option element yet for the engine to take the text from, so it is handed over
    // directly.
    if (auto* control = dynamic_cast<Rml::ElementFormControlSelect*>(base))
        control->SetShownText(shown < options.size() ? options[shown].text : std::string());
}

const std::vector<Option*>& Select::get_option_elements() {
    if (!options_built) {
        // May be called when the select's context is not open, while creating elements needs it to
        // be. The context is closed again only if it was opened here, so a caller that already had
        // it open keeps it.
        ContextId own = base ? get_context_from_document(base->GetOwnerDocument()) : ContextId::null();
        bool opened = own != ContextId::null() && own.open_if_not_open();
        create_options();
        if (opened)
            own.close();
    }
    return option_elements;
}

void Select::set_options(std::vector<SelectOption> opts, std::string value) {
    ContextId ctx = get_current_context();
    if (Element* focused = ctx.get_focused_element())
        for (Element* e = focused->get_parent(); e; e = e->get_parent())
            if (e == this) {
                // The focus is on something inside the select, such as an option about to be
                // destroyed by the rebuild. Moving it to the select first keeps it from being
                // lost. The search starts at the parent, so a select that has the focus itself is
                // left alone.
                focus();
                break;
            }
    // Setting the value can raise Text events. While this flag is up process_event() ignores them,
    // so the change callbacks stay silent and selected_value is not overwritten halfway through.
    updating = true;
    options = std::move(opts);
    selected_value = std::move(value);
    if (options_built) {
        // create_options() sets the index only when it finds the value, so without this the index
        // from the old list would remain. show_without_options() resets it itself.
        selected_index = -1;
        create_options();
    } else {
        show_without_options();
    }
    updating = false;
}

bool Select::handle_navigation_key(Rml::Event& event) {
    // While the list is open, the arrows move its highlight and Return or Escape close it: none of them
    // may go on to move the focus, close the menu or click the select again.
    // (The engine marks the select "checked" while its list is open.)
    if (event.GetId() != Rml::EventId::Keydown || base == nullptr || !base->IsPseudoClassSet("checked"))
        return false;
    switch (event.GetParameter<int>("key_identifier", 0)) {
    case Rml::Input::KI_UP:
    case Rml::Input::KI_DOWN:
    case Rml::Input::KI_LEFT:
    case Rml::Input::KI_RIGHT:
    case Rml::Input::KI_RETURN:
    case Rml::Input::KI_NUMPADENTER:
    case Rml::Input::KI_ESCAPE:
        event.StopPropagation();
        return true;
    // Other keys are left to the usual handling even while the list is open.
    default:
        return false;
    }
}

void Select::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // Runs before the engine opens the box, so the box opens with its options in.
        if (!options_built)
            get_option_elements();
        break;
    case EventType::Focus: {
        bool on = std::get<EventFocus>(e.variant).active;
        set_style_enabled(focus_state, on);
        wrapper->set_style_enabled(focus_state, on);
        break;
    }
    case EventType::Hover:
        set_style_enabled(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable:
        apply_enable(*this, std::get<EventEnable>(e.variant).active);
        break;
    case EventType::Text: {
        if (updating)
            break;
        const std::string& chosen = std::get<EventText>(e.variant).text;
        int found = -1;
        for (size_t i = 0; i < options.size(); ++i) {
            bool match = options[i].value == chosen;
            // option_elements is empty until the list is first built, so a value can arrive with
            // options to match but no elements to mark.
            if (i < option_elements.size()) {
                option_elements[i]->selected = match;
                option_elements[i]->set_style_enabled(active_state, match);
            }
            if (match)
                found = int(i);
        }
        // A value that belongs to no option leaves the stored choice as it was and runs no
        // callback.
        if (found < 0)
            break;
        selected_index = found;
        selected_value = chosen;
        // With no option elements the shown text does not follow the value by itself, so it is set
        // again from the new selected_value.
        if (!options_built)
            show_without_options();
        // The index and value are stored before the callbacks run, so a callback that asks the
        // select for its choice gets the new one.
        for (auto& callback : change_callbacks)
            callback(options[size_t(found)], found);
        break;
    }
    case EventType::Update: {
        // The engine marks the select itself "checked" while its drop-down box is open.
        bool now_open = base->IsPseudoClassSet("checked");
        // The caret is turned only when the state differs from the last one seen, as this runs on
        // every Update.
        if (now_open != open) {
            open = now_open;
            caret->set_rotation(open ? 180.0f : 0.0f);
        }
        // Queues the next Update from this one, so the polling goes on whether the list is open or
        // closed.
        queue_update();
        break;
    }
    default:
        break;
    }
}

constexpr ToggleColors kToggleUnchecked{ThemeColor::BW50, ThemeColor::WhiteA5, ThemeColor::TextDim,
                                        ThemeColor::TextDim};
constexpr ToggleColors kIconToggleUnchecked{ThemeColor::Secondary, ThemeColor::SecondaryA30,
                                            ThemeColor::Secondary, ThemeColor::SecondaryD};

Toggle::Toggle(ResourceId id, Element* parent, uint32_t size_kind)
    : Toggle(id, parent, size_kind, kToggleUnchecked) {}

// The unchecked colours come in as an argument because IconToggle's override cannot be reached
// from here: while this constructor runs, a virtual call lands on Toggle's own version.
Toggle::Toggle(ResourceId id, Element* parent, uint32_t size_kind, const ToggleColors& unchecked)
    : Element(id, parent, kButtonEvents, "button", false), large(size_kind) {
    ToggleSize s = toggle_size(large);
    float w = theme_border_width;
    enable_focus();
    set_position(Position::Relative);
    set_width(s.width);
    set_height(s.height);
    // Half the height makes the ends full semicircles. The focus border outside and the edge
    // inside get radii half of their own heights for the same reason, so the three outlines stay
    // parallel.
    set_border_radius(s.height / 2);
    set_opacity(0.9f);
    set_cursor(Cursor::Pointer);
    set_background_color(ThemeColor::Transparent);
    set_border_color(unchecked.border);

    ContextId ctx = get_current_context();
    focus_border = ctx.create_element<FocusBorder>(this, false);
    focus_border->set_border_radius((s.height + 8 * w) / 2);
    border = ctx.create_element<PseudoBorder>(this, true, 0.0f, 0.0f);
    border->set_border_radius((s.height - 2 * w) / 2);
    border->set_border_color(unchecked.border);
    floater = ctx.create_element<Element>(this, 0u, "div", false);
    floater->set_position(Position::Absolute);
    floater->set_top(50, Unit::Percent);
    floater->set_translate_2D(0, -50, Unit::Percent);
    floater->set_width(s.knob);
    floater->set_height(s.knob);
    floater->set_border_radius(s.knob / 2);
    floater->set_background_color(unchecked.knob);

    // No state is on yet, so none of the look's styles applies: the parts show their own properties,
    // which their engine elements already hold.
    ToggleLook& look = toggle_look(unchecked, get_checked_colors());
    look.toggle.attach(*this);
    look.edge.attach(*border);
    look.knob.attach(*floater);
    // Starts the knob at the unchecked rest position. From here on floater_left is the knob's true
    // position, and the animation moves on from it.
    floater_left = target_offset(false);
    floater->set_left(floater_left);
}

ToggleColors Toggle::get_unchecked_colors() const {
    return kToggleUnchecked;
}

ToggleColors Toggle::get_checked_colors() const {
    return {ThemeColor::Primary, ThemeColor::PrimaryA30, ThemeColor::Primary, ThemeColor::PrimaryD};
}

// The left offset at which the knob rests. The large toggle gives 8 when off and 80 when on.
float Toggle::target_offset(bool on) const {
    ToggleSize s = toggle_size(large);
    return on ? s.width - s.margin - s.knob : s.margin;
}

// The toggle, its edge and its knob each have their own styles in the look, so a state has to be
// switched on all three or their colours would disagree.
void Toggle::set_state_on_all(std::string_view state, bool on) {
    set_style_enabled(state, on);
    border->set_style_enabled(state, on);
    floater->set_style_enabled(state, on);
}

// The one place where checked changes. Without force, setting the current value does nothing and
// runs no callback. With animate the knob stays where it is and Update events carry it over;
// otherwise it jumps to its rest position at once.
void Toggle::set_checked_internal(bool on, bool animate, bool force, bool call_callbacks) {
    if (!force && on == checked)
        return;
    checked = on;
    if (animate) {
        // Restarts the clock, so the first step covers the time since this change and not since
        // the last animation, which would make the knob jump straight to its target.
        last_update_time = widget_clock_ns();
        queue_update();
    } else {
        floater_left = target_offset(checked);
    }
    floater->set_left(floater_left);
    if (call_callbacks)
        for (auto& callback : checked_callbacks)
            callback(checked);
    // Uses the member rather than the argument and comes after the callbacks, so if a callback
    // sets the toggle back, the looks still follow the final value.
    set_state_on_all(checked_state, checked);
}

void Toggle::process_event(const Event& e) {
    switch (e.type) {
    case EventType::Click:
        // A click flips the value, animated and reported to the callbacks. A disabled toggle
        // ignores it.
        if (is_enabled())
            set_checked_internal(!checked, true, false, true);
        break;
    case EventType::Focus:
        set_state_on_all(focus_state, std::get<EventFocus>(e.variant).active);
        break;
    case EventType::Hover:
        set_state_on_all(hover_state, std::get<EventHover>(e.variant).active && is_enabled());
        break;
    case EventType::Enable: {
        bool on = std::get<EventEnable>(e.variant).active;
        // Does the work of apply_enable(), but the disabled state must reach the edge and the knob
        // too.
        set_state_on_all(disabled_state, !on);
        set_cursor(on ? Cursor::Pointer : Cursor::None);
        set_focus(on ? Focus::Auto : Focus::None);
        break;
    }
    case EventType::Update: {
        uint64_t now = widget_clock_ns();
        // The difference of unsigned times would wrap to a huge number if the clock had not
        // advanced, so that case counts as no time passed.
        double dt = now > last_update_time ? double(now - last_update_time) / 1e9 : 0.0;
        last_update_time = now;
        float target = target_offset(checked);
        // The step follows elapsed time, not the number of updates. After 16 ms it is 740 * 0.016
        // = 11.84 dp, so at that pace the large knob arrives on the seventh update and the small
        // one on the third.
        float step = float(kKnobSpeed * dt);
        float distance = target - floater_left;
        // The last step lands exactly on the target instead of overshooting it. Since the
        // direction comes from the distance's sign, a click in mid-slide simply turns the knob
        // round where it is.
        if (std::abs(distance) <= step)
            floater_left = target;
        else
            floater_left += distance > 0 ? step : -step;
        if (std::abs(target - floater_left) < 0.0001f) {
            floater_left = target;
            floater->set_left(floater_left);
        } else {
            floater->set_left(floater_left);
            // Only an unfinished slide asks for another Update, so a resting toggle costs nothing
            // per frame.
            queue_update();
        }
        break;
    }
    default:
        break;
    }
}

IconToggle::IconToggle(ResourceId id, Element* parent, const std::string& unchecked_path,
                       const std::string& checked_path, uint32_t size_kind)
    : Toggle(id, parent, size_kind, kIconToggleUnchecked) {
    ToggleSize s = toggle_size(size_kind);
    // Leaves one margin between icon and knob edge on each side, and the offset of two margins
    // centres the icon on the resting knob. Large: the icon is 56 - 16 = 40 wide at 16, centre 36;
    // the knob is 56 wide at 8, centre 36 too.
    float icon = s.knob - 2 * s.margin;
    float offset = 2 * s.margin;
    ContextId ctx = get_current_context();
    auto make_icon = [&](const std::string& path, bool left) {
        Svg* svg = ctx.create_element<Svg>(this, path);
        svg->set_position(Position::Absolute);
        svg->set_width(icon);
        svg->set_height(icon);
        svg->set_top(50, Unit::Percent);
        svg->set_translate_2D(0, -50, Unit::Percent);
        if (left)
            svg->set_left(offset);
        else
            svg->set_right(offset);
        svg->set_image_color(ThemeColor::White);
        // The icons lie over the toggle, so they let the pointer through and clicks still reach
        // it.
        svg->set_pointer_events(PointerEvents::None);
        return svg;
    };
    unchecked_icon = make_icon(unchecked_path, true);
    checked_icon = make_icon(checked_path, false);
    // Set last, once both icon pointers are valid; until then set_checked_internal() leaves the
    // icons alone.
    icons_ready = true;
}

ToggleColors IconToggle::get_unchecked_colors() const {
    return kIconToggleUnchecked;
}

void IconToggle::set_checked_internal(bool on, bool animate, bool force, bool call_callbacks) {
    // Has to be read before the base call, which stores the new value and would make the
    // comparison always come out equal.
    bool changed = on != is_checked();
    Toggle::set_checked_internal(on, animate, force, call_callbacks);
    if (!icons_ready || !(force || changed))
        return;
    // The icon of the current side is fully opaque and the other half transparent. They switch at
    // once, without waiting for the knob.
    unchecked_icon->set_opacity(on ? 0.5f : 1.0f);
    checked_icon->set_opacity(on ? 1.0f : 0.5f);
}

} // namespace recompui
