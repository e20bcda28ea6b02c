// Handles of the menu framework: 32-bit values naming a UI context or a resource inside one.
//
// Layout of both kinds: slot in bits 0-11, page in bits 12-19 (together the index), version in bits
// 20-29, tag in bits 30-31 (1 for element handles). 0xFFFFFFFF names nothing. Handles carry no
// pointer, so callers and mods copy them freely; a stale copy fails the version check.
#pragma once

#include <cstdint>
#include <string>

namespace Rml {
class ElementDocument;
}

namespace recompui {

class Style;
class Element;
class Document;

constexpr uint32_t kNullHandle = 0xFFFFFFFF;
constexpr uint32_t kHandleIndexMask = 0x000FFFFF;
constexpr uint32_t kHandleVersionShift = 20;
constexpr uint32_t kHandleVersionMask = 0x3FF;
constexpr uint32_t kHandleTagShift = 30;

constexpr uint32_t handle_index(uint32_t key) {
    return key & kHandleIndexMask;
}
constexpr uint32_t handle_version(uint32_t key) {
    return (key >> kHandleVersionShift) & kHandleVersionMask;
}
constexpr uint32_t handle_tag(uint32_t key) {
    return key >> kHandleTagShift;
}

struct ResourceId {
    uint32_t slot_id = kNullHandle;
    bool operator==(const ResourceId&) const = default;
};

// A UI context. The operations below act on the calling thread's open context (see ui_context.h).
struct ContextId {
    uint32_t slot_id = kNullHandle;
    bool operator==(const ContextId&) const = default;

    static constexpr ContextId null() { return ContextId{kNullHandle}; }

    void open();
    void close();
    bool open_if_not_open();

    ResourceId create_resource_id(bool tagged);
    Style* add_resource(ResourceId id, Style* owned);
    Style* create_style();
    Style* get_resource(ResourceId id);
    // Whether the handle still names a resource of the open context; never raises for a stale handle.
    bool resource_alive(ResourceId id);
    void destroy_resource(ResourceId id);
    void destroy_resource(Style* resource);
    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string text);
    void add_loose_element(Element* element);
    void process_updates();

    // Element factory: reserves a tagged handle, constructs T(handle, parent, args...), registers it.
    template <typename T, typename... Args> T* create_element(Element* parent, Args&&... args) {
        ResourceId id = create_resource_id(true);
        T* element = new T(id, parent, std::forward<Args>(args)...);
        add_resource(id, element);
        return element;
    }

    Document* get_root_element();
    Rml::ElementDocument* get_document();
    Element* get_autofocus_element();
    void set_autofocus_element(Element* element);
    Element* get_last_focused_element();
    bool captures_input();
    bool captures_mouse();
    void set_captures_input(bool value);
    void set_captures_mouse(bool value);
    Element* get_focused_element();
};

} // namespace recompui
