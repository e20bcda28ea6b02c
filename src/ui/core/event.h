// The framework's own UI events, converted from engine events by each element, and the records of
// guest callbacks registered on elements.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "ui/core/handles.h"
#include "ui/core/style.h"

namespace recompui {

// The numeric values are bit positions for event_bit, so they must stay distinct and below 32.
enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
    MenuAction = 10,
};
// Turns a type into a one-bit mask, so several types combine with OR: Click gives 1 << 1 = 2,
// MenuAction gives 1 << 10 = 1024. None gives 1, not an empty mask.
constexpr uint32_t event_bit(EventType t) {
    return 1u << uint32_t(t);
}

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };
enum class MenuAction : uint32_t {
    None = 0,
    Accept = 1,
    Apply = 2,
    Back = 3,
    Toggle = 4,
    TabLeft = 5,
    TabRight = 6
};

struct EventClick {
    float x, y;
};
struct EventFocus {
    bool active;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x, y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x, y;
    uint32_t button;
    bool pressed;
};
struct EventMenuAction {
    MenuAction action;
};
// Payload for types that carry no data: None and Update both hold it, so only the type field tells
// them apart.
struct EventNone {};

using EventPayload = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText,
                                  EventNavigate, EventMouseButton, EventMenuAction, EventNone>;

// A type tag with its payload. Nothing checks that the two agree; the factories below set them as
// a pair, and code that fills the fields by hand must do the same.
struct Event {
    EventType type = EventType::None;
    // Without this initializer the variant would start as its first alternative, EventClick, under
    // the type None.
    EventPayload variant = EventNone{};

    static Event click(float x, float y) { return {EventType::Click, EventClick{x, y}}; }
    static Event focus(bool active) { return {EventType::Focus, EventFocus{active}}; }
    static Event hover(bool active) { return {EventType::Hover, EventHover{active}}; }
    static Event enable(bool active) { return {EventType::Enable, EventEnable{active}}; }
    static Event drag(float x, float y, DragPhase p) { return {EventType::Drag, EventDrag{x, y, p}}; }
    // Takes the string by value and moves it into the payload, so a caller passing a temporary
    // pays for no copy.
    static Event text(std::string t) { return {EventType::Text, EventText{std::move(t)}}; }
    static Event update() { return {EventType::Update, EventNone{}}; }
    static Event navigate(NavDirection d) { return {EventType::Navigate, EventNavigate{d}}; }
    static Event mouse_button(float x, float y, uint32_t b, bool p) {
        return {EventType::MouseButton, EventMouseButton{x, y, b, p}};
    }
    static Event menu_action(MenuAction a) { return {EventType::MenuAction, EventMenuAction{a}}; }
};

// A guest callback: the context open when it was registered, its guest address and its user data.
struct UICallback {
    ContextId context;
    uint32_t callback;
    uint32_t userdata;
};

} // namespace recompui
