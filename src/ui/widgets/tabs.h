// The header bar of modals and settings pages, and the tab strip of the tabbed modal.
//
// A TabSet is a horizontal row of Tabs with at most one active tab. Program changes to the active tab
// are silent unless asked to notify; a click on a tab selects it and notifies.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/widgets/basic.h"

namespace recompui {

// A bar with a left and a right group of controls: a page's header or footer, a modal's header.
class ConfigHeaderFooter : public Element {
public:
    ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header);
    std::string_view get_type_name() const override { return "ConfigHeaderFooter"; }

    Container* left_container = nullptr;
    Container* right_container = nullptr;
};

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int index, std::string label, std::function<void(int)> on_click);
    std::string_view get_type_name() const override { return "Tab"; }
    void process_event(const Event& e) override;

    // The TabSet's side: marks the tab active (checked state, primary focus, indicator).
    void set_active(bool is_active);
    bool is_active() const { return active; }
    bool is_tab_enabled() const { return enabled_tab; }
    void set_tab_enabled_flag(bool on) { enabled_tab = on; }
    int get_index() const { return index; }
    Label* get_label() const { return label; }
    Element* get_indicator() const { return indicator; }

private:
    Style hover_style, checked_style, focus_style, disabled_style;
    int index;
    bool active = false;
    std::function<void(int)> on_click;
    Label* label = nullptr;
    Element* indicator = nullptr;
    bool enabled_tab = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "TabSet"; }

    void set_on_change(std::function<void(int)> callback) { on_change = std::move(callback); }
    // Appends a tab and returns its index; the first tab becomes active silently.
    int add_tab(std::string_view label);
    // Ignored for an index at or past the end, or the active one; a negative index deactivates all.
    void set_active_tab(int index, bool notify);
    void focus_active_tab();
    // The next enabled tab from `from` in the direction of step, wrapping; -1 when none.
    int find_enabled_tab(int from, int step) const;
    // Disabling the active tab makes the next enabled one active, with notification.
    void set_tab_enabled(int index, bool enabled);

    const std::vector<Tab*>& get_tabs() const { return tabs; }
    int active_tab = -1;

private:
    std::vector<Tab*> tabs;
    std::function<void(int)> on_change;
};

} // namespace recompui
