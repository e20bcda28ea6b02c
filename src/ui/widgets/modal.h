// Dialogs that cover the whole window: a dimmed layer, a centred panel with a header bar and a body,
// and a bar of input prompts naming the menu actions the dialog answers to. Each modal lives in a
// context of its own; opening shows that context, closing hides it.
//
// A TabbedModal adds a tab strip in the header, one body builder per tab and a veto on leaving a tab.
// The body is rebuilt lazily at the next Update after the current tab changes.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ui/core/document.h"
#include "ui/widgets/tabs.h"

namespace recompui {

enum class ModalType : uint32_t { Default = 0 };
enum class TabCloseContext : uint32_t { TabChange = 0, ModalClose = 1 };

class ModalOverlay : public Element {
public:
    ModalOverlay(ResourceId id, Element* parent);
    std::string_view get_type_name() const override { return "ModalOverlay"; }
    void process_event(const Event&) override {}

private:
    Element* modal;
};

class Modal : public Element {
public:
    Modal(ResourceId id, Element* parent, ContextId context, ModalType type);
    // Makes a new context holding a new modal. The calling thread must have no context open.
    static Modal* create(ModalType type = ModalType::Default);

    std::string_view get_type_name() const override { return "Modal"; }
    void process_event(const Event& e) override;
    virtual void open();
    // False when the modal refused to close.
    virtual bool close();

    // Stores or replaces the action's callable and label and rebuilds the prompts (context open).
    void add_menu_action(MenuAction action, std::function<void()> callback, std::string label);
    // Rebuilds the prompt bar for the current input device (context open).
    void update_prompts();
    void set_on_close_callback(std::function<void()> callback) { on_close_callback = std::move(callback); }

    bool is_modal_open() const { return is_open; }
    ContextId get_context() const { return context; }
    Element* get_prompt_bar() const { return prompt_bar; }
    uint32_t get_prompt_device_kind() const { return prompt_device_kind; }
    int32_t get_prompt_profile() const { return prompt_profile; }

    Element* panel = nullptr;
    ModalOverlay* overlay = nullptr;
    ConfigHeaderFooter* header = nullptr;
    Element* body = nullptr;

protected:
    bool is_open = false;
    ContextId context;

    void show_modal();
    void hide_modal();

private:
    // The device kind and profile whose bindings the prompts show now.
    std::pair<uint32_t, int32_t> prompt_source() const;

    ModalType modal_type;
    Element* prompt_bar = nullptr;
    std::function<void()> on_close_callback;
    std::unordered_map<MenuAction, std::pair<std::function<void()>, std::string>> menu_actions;
    uint32_t prompt_device_kind = 2;
    int32_t prompt_profile = -1;
};

class TabContext {
public:
    TabContext(std::string label, std::string id, std::function<void(ContextId, Element*)> builder,
               std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close)
        : label(std::move(label)), id(std::move(id)), builder(std::move(builder)),
          can_close(std::move(can_close)), on_close(std::move(on_close)) {}
    virtual ~TabContext() = default;
    TabContext(const TabContext&) = default;
    TabContext& operator=(const TabContext&) = default;

    std::string label;
    std::string id;
    std::function<void(ContextId, Element*)> builder;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_close;
};

class TabbedModal : public Modal {
public:
    TabbedModal(ResourceId id, Element* parent, ContextId context, ModalType type);
    static TabbedModal* create(ModalType type = ModalType::Default);

    std::string_view get_type_name() const override { return "TabbedModal"; }
    void process_event(const Event& e) override;
    void open() override;
    bool close() override;

    void add_tab(std::string label, std::string id, std::function<void(ContextId, Element*)> builder,
                 std::function<bool(TabCloseContext)> can_close = {},
                 std::function<void(TabCloseContext)> on_close = {});
    void select_tab(int index);
    void select_tab_by_id(const std::string& id);
    void set_tab_enabled(const std::string& id, bool enabled);

    TabSet* get_tab_set() const { return tab_set; }
    int get_current_tab() const { return current_tab; }
    int get_built_tab() const { return built_tab; }

protected:
    void initialize_tab(TabContext& tab);

private:
    bool valid_tab(int index) const { return index >= 0 && index < int(tabs.size()); }
    // Asks the current tab to let go; false when it refuses (the tab set then shows it again).
    bool leave_current_tab(TabCloseContext why);
    void on_tab_changed(int index);
    void step_tab(int step);
    int find_tab(const std::string& id) const;

    std::vector<TabContext> tabs;
    TabSet* tab_set = nullptr;
    int built_tab = -1;
    int current_tab = -1;
};

} // namespace recompui
