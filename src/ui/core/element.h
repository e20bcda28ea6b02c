// The base of every visible menu object: wraps one engine element and adds re-appliable properties,
// named style states, an enabled flag that reaches the children, escaped text applied by the context,
// navigation-container bookkeeping, guest callbacks and the conversion of engine events into UI events.
//
// Elements are made and destroyed only through their UI context (ContextId::create_element,
// destroy_resource), which owns them. Every operation runs on the thread that has the element's
// context open; the engine listener side opens the right context itself.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "ui/core/event.h"
#include "ui/core/style.h"
#include "ui/engine/element.h"
#include "ui/engine/event.h"

namespace recompui {

enum class NavigationType : uint32_t {
    Spatial = 1,
    Vertical = 2,
    Horizontal = 3,
    VerticalGrid = 4,
    HorizontalGrid = 5
};

using InputValue = std::variant<uint32_t, float, double, std::monostate>;

// Names of the framework's own style states.
inline constexpr std::string_view hover_state = "hover";
inline constexpr std::string_view focus_state = "focus";
inline constexpr std::string_view disabled_state = "disabled";
inline constexpr std::string_view checked_state = "checked";
inline constexpr std::string_view active_state = "active";

class Element : public Style, public Rml::EventListener {
    friend class Document;

public:
    Element(ResourceId id, Element* parent, uint32_t events_enabled = 0, const char* tag = "div",
            bool can_set_text = false);
    // Wraps an engine element it does not own (a context's root, the parts of a select).
    Element(ResourceId id, Rml::Element* wrapped);
    ~Element() override;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void remove_property(Rml::PropertyId id) override;
    PropertyList properties() const override;
    bool is_element() const override { return true; }
    virtual bool handle_navigation_key(Rml::Event& event);
    virtual void process_event(const Event&) {}
    virtual InputValue get_input_value() const { return std::monostate{}; }
    virtual void set_input_value(const InputValue&) {}
    virtual std::string_view get_type_name() const { return "Element"; }
    virtual void set_text(std::string_view text);

    // Engine listener side: converts and delivers (event conversion).
    void ProcessEvent(Rml::Event& event) override;
    void handle_event(const Event& event);

    void clear_children();
    bool remove_child(ResourceId id, bool destroy = true);
    void set_parent(Element* new_parent);
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }

    void add_style(Style* style, std::string_view state);
    void add_style(Style* style, std::initializer_list<std::string_view> states);
    // Room for `count` more state styles gated by `states` states in all, for a widget that knows
    // what it will add: the lists then take one allocation each.
    void reserve_styles(size_t count, size_t states);
    void set_style_enabled(std::string_view state, bool enable);
    bool is_style_enabled(std::string_view state) const;
    void apply_styles();
    void apply_style(Style* style);

    void set_enabled(bool enable);
    bool is_enabled() const;
    void update_disabled(bool from_parent);

    void set_text_unescaped(std::string_view text);
    static std::string escape_text(std::string_view text);
    std::string get_input_text() const;
    void set_input_text(std::string_view text);
    void set_src(std::string_view src);
    void set_attribute(const std::string& name, const std::string& value);
    void set_selected_value(std::string_view value);
    bool is_pseudo_class_set(const std::string& name) const;
    void set_id(std::string id);
    // The engine element's id, which is the only copy.
    const std::string& get_id() const;

    uint32_t get_input_value_u32() const;
    float get_input_value_float() const;

    float get_absolute_left();
    float get_absolute_top();
    float get_offset_top();
    float get_client_width();
    float get_client_height();
    float get_scroll_top();
    void set_scroll_top(float top);
    float get_dp_ratio() const;

    void focus();
    void enable_focus();
    void queue_update();
    void scroll_into_view(bool smooth);

    void set_as_navigation_container(NavigationType type);
    void set_nav_wrapping(bool wrap) { nav_wrapping = wrap; }
    void set_as_primary_focus(bool primary = true) { primary_focus = primary; }
    Element* get_nav_container() const;
    // 0 reachable only through its descendants, 1 a navigation target, 2 unreachable.
    int get_navigability();
    void collect_navigable_descendants(Element* container);
    void build_nav_children(Element* container, Element* focused);
    bool is_nav_container_element() const { return is_nav_container; }
    NavigationType get_nav_type() const { return NavigationType(nav_type); }
    const std::vector<Element*>& get_nav_children() const { return nav_children; }

    void register_callback(ContextId context, uint32_t callback, uint32_t userdata);
    void register_event_listeners(uint32_t mask);
    uint32_t get_events_enabled() const { return events_enabled; }

    Rml::Element* get_base() const { return base; }
    bool is_shim() const { return shim; }
    bool accepts_text() const { return can_set_text; }
    // Replaces the inner markup, keeping hosted elements attached after the new content.
    void replace_inner_markup(const std::string& rml);

protected:
    Rml::Element* base = nullptr;
    std::unique_ptr<Rml::Element> base_owning;
    uint32_t events_enabled = 0;
    // State styles: each with the number of its states that are off (applied at 0), the states that
    // are on, and which style each state gates. An element has a few of each.
    struct StateStyle {
        Style* style;
        uint32_t inactive;
    };
    std::vector<StateStyle> styles;
    std::vector<std::string_view> active_states;
    std::vector<std::pair<std::string_view, uint32_t>> state_styles;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    std::vector<Element*> children;
    bool shim = false;
    // Whether the element keeps its own properties apart from the engine element's. Until a style of
    // another (a state style) is laid over it, the engine element holds exactly its own, so an owned
    // element keeps no copy until then; one wrapping an engine element of another's always does.
    bool own_copy = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool is_nav_container = false;
    bool nav_wrapping = false;
    uint32_t nav_type = uint32_t(NavigationType::Spatial);
    bool primary_focus = false;
    std::vector<Element*> nav_children;
    // Elements made under this one while it holds text: not children (no clearing, no disabled
    // state), but they live inside this element's engine subtree, so they go when it goes.
    std::vector<Element*> hosted;

private:
    void keep_own_copy();
    void attach_to(Element* new_parent);
    void add_style_states(Style* style, const std::string_view* states, size_t count);
    void convert_event(Rml::Event& event);
};

} // namespace recompui
