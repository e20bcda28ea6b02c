/*
 * Keeps a tree of UI objects in step with the engine's own element tree, where each object points
 * at one engine element and most calls write straight through to it. Ownership of an engine
 * element starts here and passes to the engine tree on attachment, after which only a raw pointer
 * remains. Calls that create, destroy or queue work need an open context. State styles are laid
 * over an element's own properties, so a separate copy of those is kept once another style
 * arrives. Key navigation uses per-container lists rebuilt by walking the children.
 */
#include "ui/core/element.h"

#include <algorithm>
#include <cmath>

#include "ui/core/document.h"
#include "ui/core/ui_callbacks.h"
#include "ui/core/ui_context.h"
#include "ui/engine/rml.h"

namespace recompui {

// With no parent the engine element stays in base_owning until set_parent attaches it. Attachment
// comes before the first properties are set; they go through base, which is valid either way.
Element::Element(ResourceId id, Element* parent_element, uint32_t events, const char* tag, bool text)
    : Style(id), can_set_text(text) {
    get_current_context(); // an element is only ever made inside its open context
    base_owning = Rml::Factory::InstanceElement(nullptr, tag, {});
    base = base_owning.get();
    if (parent_element)
        attach_to(parent_element);
    set_display(Display::Block);
    set_property(Rml::PropertyId::BoxSizing,
                 Rml::Property(int(Rml::Style::BoxSizing::BorderBox), Rml::Property::KEYWORD));
    register_event_listeners(events);
}

// own_copy is true from the start because the wrapped engine element may already hold properties
// that did not come through this object, so its local properties can't stand in for our own.
Element::Element(ResourceId id, Rml::Element* wrapped)
    : Style(id), base(wrapped), shim(true), own_copy(true) {}

// A shim leaves at once and touches neither the engine element nor its lists. Otherwise children
// and hosted elements are destroyed first, because their engine elements sit inside this one's
// subtree and would dangle once it is gone.
Element::~Element() {
    if (shim)
        return;
    // Both lists are emptied before anything is destroyed, so the loop walks a local vector that
    // no destructor can change.
    std::vector<Element*> owned = std::move(children);
    children.clear();
    owned.insert(owned.end(), hosted.begin(), hosted.end());
    hosted.clear();
    for (Element* child : owned) {
        child->parent = nullptr; // it is leaving with us; no need to unlink from our lists
        get_current_context().destroy_resource(child);
    }
    // Parent is still set only when this element is destroyed on its own; an owner that destroys
    // it clears the pointer first. Both lists are searched because it may be a child or hosted.
    if (parent) {
        for (auto* list : {&parent->children, &parent->hosted})
            list->erase(std::remove(list->begin(), list->end(), this), list->end());
    }
    // A never-attached element still owns its engine element. An attached one is taken out of the
    // engine tree, and the pointer returned by RemoveChild is dropped at once, which frees it.
    if (base_owning) {
        base_owning.reset();
    } else if (base && base->GetParentNode()) {
        base->GetParentNode()->RemoveChild(base);
    }
    base = nullptr;
}

// Moves the engine element under the new parent's and records the parent-child link.
void Element::attach_to(Element* new_parent) {
    // Needs base_owning to be filled: ownership moves into the engine tree here, and base_owning
    // is empty afterwards.
    base = new_parent->base->AppendChild(std::move(base_owning));
    parent = new_parent;
    // A parent that holds text can have its markup replaced at any time, so what is attached to it
    // goes into hosted, which replace_inner_markup preserves and clear_children ignores.
    if (new_parent->can_set_text) {
        new_parent->hosted.push_back(this);
    } else {
        if (new_parent->children.capacity() == 0)
            new_parent->children.reserve(4); // a row or a widget: a few children at once
        new_parent->children.push_back(this);
        // A shim's destructor does not destroy its children, so the context has to be told about
        // elements attached to one.
        if (new_parent->shim)
            get_current_context().add_loose_element(this);
    }
}

// SetInnerRML discards the current engine children, so hosted elements are detached first and held
// in kept, then appended in their old order. Only direct engine children are taken out, since
// RemoveChild works on those alone.
void Element::replace_inner_markup(const std::string& rml) {
    if (!base)
        return;
    std::vector<std::unique_ptr<Rml::Element>> kept;
    for (Element* e : hosted)
        if (e->base && e->base->GetParentNode() == base)
            kept.push_back(base->RemoveChild(e->base));
    base->SetInnerRML(rml);
    for (auto& k : kept)
        base->AppendChild(std::move(k));
}

// The engine element is written first; the separate copy is updated only when one exists or there
// is no engine element to hold the value.
void Element::set_property(Rml::PropertyId id, const Rml::Property& property) {
    if (base)
        base->SetProperty(id, property);
    if (own_copy || !base)
        Style::set_property(id, property);
}

void Element::remove_property(Rml::PropertyId id) {
    if (base)
        base->RemoveProperty(id);
    if (own_copy || !base)
        Style::remove_property(id);
}

// Without a separate copy the engine element's local properties are exactly this element's own, so
// they are returned instead.
PropertyList Element::properties() const {
    return own_copy || !base ? Style::properties() : PropertyList(base->GetLocalProperties());
}

// Before another style is laid over the engine element: what it holds now is the element's own.
void Element::keep_own_copy() {
    if (own_copy)
        return;
    own_copy = true;
    // This must run before the first foreign property is written, or that property would be copied
    // as the element's own. Style::set_property is called directly, so only the copy is filled.
    if (base)
        for (const auto& [id, property] : base->GetLocalProperties().GetProperties())
            Style::set_property(id, property);
}

bool Element::handle_navigation_key(Rml::Event&) {
    return false;
}

void Element::clear_children() {
    if (children.empty())
        return;
    // The children are moved out and their parent cleared, so each destructor skips unlinking from
    // a list that is already empty. Hosted elements stay.
    std::vector<Element*> owned = std::move(children);
    children.clear();
    for (Element* child : owned) {
        child->parent = nullptr;
        get_current_context().destroy_resource(child);
    }
}

// Searches only children, so the id of a hosted element or an unknown id gives false. With destroy
// off, the element keeps its parent pointer and its place in the engine tree.
bool Element::remove_child(ResourceId child_id, bool destroy) {
    auto it = std::find_if(children.begin(), children.end(),
                           [&](Element* c) { return c->get_resource_id() == child_id; });
    if (it == children.end())
        return false;
    Element* child = *it;
    children.erase(it);
    if (destroy) {
        child->parent = nullptr;
        get_current_context().destroy_resource(child);
    } else {
        hosted.push_back(child); // still inside our engine subtree: it must not outlive us
    }
    return true;
}

// Also attaches an element that has no parent yet: that is how a detached element joins the tree.
void Element::set_parent(Element* new_parent) {
    if (!new_parent || new_parent == parent || !base)
        return;
    if (parent) {
        for (auto* list : {&parent->children, &parent->hosted}) {
            auto it = std::find(list->begin(), list->end(), this);
            if (it != list->end())
                list->erase(it);
        }
        // RemoveChild hands ownership back, which is what lets attach_to move the same engine
        // element under the new parent.
        if (Rml::Element* old_parent = base->GetParentNode())
            base_owning = old_parent->RemoveChild(base);
    }
    if (!base_owning)
        return; // the engine element belongs to someone else (a shim's target); leave it
    attach_to(new_parent);
}

void Element::add_style(Style* style, std::string_view state) {
    add_style_states(style, &state, 1);
}

void Element::add_style(Style* style, std::initializer_list<std::string_view> states) {
    add_style_states(style, states.begin(), states.size());
}

void Element::reserve_styles(size_t count, size_t states) {
    styles.reserve(styles.size() + count);
    state_styles.reserve(state_styles.size() + states);
}

// Counts how many of the style's states are off now. With "hover" on, adding a style for hover and
// focus stores inactive = 1, and turning focus on later brings it to 0. The names are kept as
// views, so their characters must outlive the element. Nothing is applied until apply_styles runs.
void Element::add_style_states(Style* style, const std::string_view* states, size_t count) {
    keep_own_copy();
    if (styles.capacity() == 0) {
        // Widgets give their parts a few state styles each.
        styles.reserve(4);
        state_styles.reserve(4);
    }
    uint32_t index = uint32_t(styles.size());
    uint32_t inactive = 0;
    for (size_t i = 0; i < count; ++i) {
        state_styles.emplace_back(states[i], index);
        if (!is_style_enabled(states[i]))
            ++inactive;
    }
    styles.push_back({style, inactive});
}

void Element::set_style_enabled(std::string_view state, bool enable) {
    auto on = std::find(active_states.begin(), active_states.end(), state);
    // Repeating the current setting must change nothing: a second decrement would take the
    // unsigned inactive count below zero and wrap it.
    if ((on != active_states.end()) == enable)
        return;
    if (enable)
        active_states.push_back(state);
    else
        active_states.erase(on);
    // A state can gate several styles, so the whole list is walked and each matching entry adjusts
    // its own style's count.
    for (const auto& [name, index] : state_styles) {
        if (name != state)
            continue;
        if (enable)
            --styles[index].inactive;
        else
            ++styles[index].inactive;
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view state) const {
    return std::find(active_states.begin(), active_states.end(), state) != active_states.end();
}

// Own properties go on first, then the active state styles in the order they were added, so a
// later style wins where two set the same property.
void Element::apply_styles() {
    if (!own_copy)
        return; // no other style was ever laid over its own
    apply_style(this);
    for (const StateStyle& entry : styles)
        if (entry.inactive == 0)
            apply_style(entry.style);
}

void Element::apply_style(Style* style) {
    if (!base)
        return;
    if (style != this)
        keep_own_copy();
    for (const auto& [id, property] : style->properties()) {
        // Values that already match are skipped, which spares the engine a needless property
        // change.
        const Rml::Property* current = base->GetLocalProperty(id);
        if (current && current->unit == property.unit && current->value == property.value)
            continue;
        // Written to the engine element directly, not through set_property, which would store a
        // state style's value in the own copy.
        base->SetProperty(id, property);
    }
}

// Only the element's own flag changes; the parent's part is passed on unchanged. Enabling a child
// under a disabled parent therefore leaves it disabled until the parent is enabled.
void Element::set_enabled(bool enable) {
    enabled = enable;
    update_disabled(disabled_from_parent);
}

bool Element::is_enabled() const {
    return enabled && !disabled_from_parent;
}

// Combines the parent's state with the own flag and passes the result down. A child disabled by
// itself stays disabled when its parent is enabled again.
void Element::update_disabled(bool from_parent) {
    disabled_from_parent = from_parent;
    bool disabled = from_parent || !enabled;
    // If the combined state is the same, the attribute, the event and the children are already
    // right, so the walk stops here.
    if (disabled == disabled_attribute)
        return;
    disabled_attribute = disabled;
    if (base) {
        if (disabled)
            base->SetAttribute("disabled", "true");
        else
            base->RemoveAttribute("disabled");
    }
    // Enable events have no engine counterpart, so they are delivered directly instead of through
    // a listener.
    if (events_enabled & event_bit(EventType::Enable))
        handle_event(Event::enable(!disabled));
    for (Element* child : children)
        child->update_disabled(disabled);
}

// Makes text show literally when parsed as markup: a<b followed by a newline becomes a&lt;b<br/>.
// Each input character is handled once, so the ampersands it writes are not escaped again.
std::string Element::escape_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n':
            out += "<br/>";
            break;
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

void Element::set_text(std::string_view text) {
    // Text is queued on the context rather than applied here, so the engine element does not
    // change during this call. Elements not made for text ignore it.
    if (can_set_text)
        get_current_context().queue_set_text(this, escape_text(text));
}

void Element::set_text_unescaped(std::string_view text) {
    if (can_set_text)
        get_current_context().queue_set_text(this, std::string(text));
}

std::string Element::get_input_text() const {
    return base ? base->GetAttribute("value") : std::string();
}
void Element::set_input_text(std::string_view text) {
    if (base)
        base->SetAttribute("value", std::string(text));
}
void Element::set_src(std::string_view src) {
    if (base)
        base->SetAttribute("src", std::string(src));
}
void Element::set_attribute(const std::string& name, const std::string& value) {
    if (base)
        base->SetAttribute(name, value);
}
void Element::set_selected_value(std::string_view value) {
    if (base && base->GetTagName() == "select")
        base->SetAttribute("value", std::string(value));
}
bool Element::is_pseudo_class_set(const std::string& name) const {
    return base && base->IsPseudoClassSet(name);
}
void Element::set_id(std::string new_id) {
    if (base)
        base->SetId(std::move(new_id));
}

const std::string& Element::get_id() const {
    // The function returns a reference, so the empty result needs an object that outlives the
    // call.
    static const std::string none;
    return base ? base->GetId() : none;
}

uint32_t Element::get_input_value_u32() const {
    InputValue v = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return *u;
    // Truncation toward zero, saturating at the type's ends (NaN reads as 0).
    auto saturate = [](double d) -> uint32_t {
        // The comparison is negated so that NaN, for which d > 0 is false, is caught here too.
        // Converting an out-of-range double to an integer is undefined, so both ends are handled
        // first: 3.9 gives 3, -2 gives 0 and 5e9 gives the maximum.
        if (!(d > 0))
            return 0;
        return d >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(d);
    };
    if (auto* f = std::get_if<float>(&v))
        return saturate(*f);
    if (auto* d = std::get_if<double>(&v))
        return saturate(*d);
    return 0;
}

float Element::get_input_value_float() const {
    InputValue v = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&v))
        return float(*u);
    if (auto* f = std::get_if<float>(&v))
        return *f;
    if (auto* d = std::get_if<double>(&v))
        return float(*d);
    return 0.0f;
}

float Element::get_absolute_left() {
    return base ? base->GetAbsoluteLeft() : 0;
}
float Element::get_absolute_top() {
    return base ? base->GetAbsoluteTop() : 0;
}
float Element::get_offset_top() {
    return base ? base->GetOffsetTop() : 0;
}
float Element::get_client_width() {
    return base ? base->GetClientWidth() : 0;
}
float Element::get_client_height() {
    return base ? base->GetClientHeight() : 0;
}
float Element::get_scroll_top() {
    return base ? base->GetScrollTop() : 0;
}
void Element::set_scroll_top(float top) {
    if (base)
        base->SetScrollTop(top);
}
// An element outside any engine context has no ratio to ask for, so 1 is used.
float Element::get_dp_ratio() const {
    Rml::Context* c = base ? base->GetContext() : nullptr;
    return c ? c->GetDensityIndependentPixelRatio() : 1.0f;
}

void Element::focus() {
    if (base)
        base->Focus(false);
}

// Tab index auto together with a focus value other than none is what get_navigability reports as a
// target.
void Element::enable_focus() {
    set_tab_index_auto();
    set_focus(Focus::Auto);
    for (NavDirection d : {NavDirection::Up, NavDirection::Down, NavDirection::Left, NavDirection::Right})
        set_nav_auto(d);
}

void Element::queue_update() {
    get_current_context().queue_element_update(resource_id);
}

void Element::scroll_into_view(bool smooth) {
    if (!base)
        return;
    Rml::ScrollIntoViewOptions options;
    options.behavior =
        smooth ? Rml::ScrollIntoViewOptions::Behavior::Smooth : Rml::ScrollIntoViewOptions::Behavior::Instant;
    base->ScrollIntoView(options);
}

void Element::set_as_navigation_container(NavigationType type) {
    is_nav_container = true;
    nav_type = uint32_t(type);
    // Registers with the nearest container above only, so the parent chain must be in place by
    // now. build_nav_children later clears and refills nested lists.
    for (Element* p = parent; p; p = p->parent) {
        if (p->is_nav_container) {
            p->nav_children.push_back(this);
            break;
        }
    }
}

Element* Element::get_nav_container() const {
    for (Element* p = parent; p; p = p->parent)
        if (p->is_nav_container)
            return p;
    return nullptr;
}

// Visibility and the own enabled flag are checked before the computed style. Focus none rules the
// element out; otherwise tab index auto makes it a target and any other value leaves only its
// descendants to try.
int Element::get_navigability() {
    if (!base || !base->IsVisible(false) || !enabled)
        return 2;
    const Rml::ComputedValues& v = base->GetComputedValues();
    if (v.focus == Rml::Style::Focus::None)
        return 2;
    return v.tab_index == Rml::Style::TabIndex::Auto ? 1 : 0;
}

// Descent stops at each target, so nothing below one is collected. A hidden, disabled or
// focus-none child cuts off its whole branch.
void Element::collect_navigable_descendants(Element* container) {
    for (Element* child : children) {
        if (!child->base || !child->base->IsVisible(false) || !child->enabled)
            continue;
        const Rml::ComputedValues& v = child->base->GetComputedValues();
        if (v.focus == Rml::Style::Focus::None)
            continue;
        if (v.tab_index == Rml::Style::TabIndex::Auto)
            container->nav_children.push_back(child);
        else
            child->collect_navigable_descendants(container);
    }
}

// Fills container's list in tree order, passing through plain elements and starting a fresh list
// at each nested container. The caller clears the outermost list; nested ones are cleared here.
void Element::build_nav_children(Element* container, Element* focused) {
    if (!base || !base->IsVisible(false))
        return;
    for (Element* child : children) {
        // The focused element is listed even if it is now hidden or disabled, so that a move still
        // has its starting point in the list. Its descendants are not walked.
        if (child == focused) {
            container->nav_children.push_back(child);
            continue;
        }
        if (!child->base || !child->base->IsVisible(false) || !child->enabled)
            continue;
        // A nested container is listed as a single entry in the outer list, even when it is not a
        // target itself.
        if (child->get_navigability() == 1 || child->is_nav_container)
            container->nav_children.push_back(child);
        if (child->is_nav_container) {
            child->nav_children.clear();
            child->build_nav_children(child, focused);
            // The fallback can still find something: a nested container with tab index auto and no
            // targets inside was dropped by the walk, but counts as a target here.
            if (child->nav_children.empty())
                child->collect_navigable_descendants(child);
            // A container that leads nowhere is taken out again. It is still the last entry,
            // because the recursion added only to the child's own list.
            if (child->nav_children.empty() && !container->nav_children.empty() &&
                container->nav_children.back() == child)
                container->nav_children.pop_back();
        } else {
            // Unlike collect_navigable_descendants, this also goes below targets, so a target and
            // the targets inside it can share one list.
            child->build_nav_children(container, focused);
        }
    }
}

// Entries are appended without a check for duplicates, so registering the same callback twice
// queues it twice per event.
void Element::register_callback(ContextId context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back(UICallback{context, callback, userdata});
}

void Element::register_event_listeners(uint32_t mask) {
    events_enabled = mask;
    if (!base)
        return;
    using Id = Rml::EventId;
    auto listen = [&](EventType t, std::initializer_list<Id> ids) {
        if (mask & event_bit(t))
            for (Id id : ids)
                base->AddEventListener(id, this, false);
    };
    listen(EventType::Click, {Id::Click});
    listen(EventType::MouseButton, {Id::Mousedown, Id::Mouseup});
    listen(EventType::Focus, {Id::Focus, Id::Blur});
    listen(EventType::Hover, {Id::Mouseover, Id::Mouseout});
    listen(EventType::Drag, {Id::Drag, Id::Dragstart, Id::Dragend});
    listen(EventType::Text, {Id::Change});
    // Both event types come from the same key press, so one listener serves them and convert_event
    // sorts them out by mask.
    if (mask & (event_bit(EventType::Navigate) | event_bit(EventType::MenuAction)))
        base->AddEventListener(Id::Keydown, this, false);
}

// Callbacks are only queued, while process_event runs right away. They are queued first, so they
// remain queued even if process_event throws.
void Element::handle_event(const Event& event) {
    for (const UICallback& callback : callbacks)
        queue_ui_callback(resource_id, event, callback);
    process_event(event);
}

} // namespace recompui
