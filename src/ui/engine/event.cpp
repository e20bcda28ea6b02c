// Event names, bubbling, and the listener-instancer slot.
#include "ui/engine/event.h"

namespace Rml {

namespace {
struct EventInfo {
    const char* name;
    bool bubbles;
};
const EventInfo kEvents[] = {
    {"", false},         {"mousedown", true},    {"mousescroll", true},
    {"mouseover", true}, {"mouseout", true},     {"focus", false},
    {"blur", false},     {"keydown", true},      {"keyup", true},
    {"textinput", true}, {"mouseup", true},      {"click", true},
    {"dblclick", true},  {"load", false},        {"unload", false},
    {"show", false},     {"hide", false},        {"mousemove", true},
    {"dragmove", true},  {"drag", true},         {"dragstart", true},
    {"dragover", true},  {"dragdrop", true},     {"dragout", true},
    {"dragend", true},   {"handledrag", false},  {"resize", false},
    {"scroll", false},   {"animationend", true}, {"transitionend", true},
    {"change", true},    {"submit", true},       {"tabchange", true},
};
static_assert(sizeof(kEvents) / sizeof(kEvents[0]) == size_t(EventId::NumDefinedIds));
EventListenerInstancer* g_listener_instancer = nullptr;
} // namespace

const String& GetEventName(EventId id) {
    static const std::vector<String> names = [] {
        std::vector<String> v;
        for (auto& e : kEvents)
            v.emplace_back(e.name);
        return v;
    }();
    return names[size_t(id) < names.size() ? size_t(id) : 0];
}

EventId GetEventId(const String& name) {
    for (size_t i = 1; i < size_t(EventId::NumDefinedIds); ++i)
        if (name == kEvents[i].name)
            return EventId(i);
    // "wheel" is accepted as the scroll-wheel event.
    if (name == "wheel")
        return EventId::Mousescroll;
    return EventId::Invalid;
}

bool EventBubbles(EventId id) {
    return size_t(id) < size_t(EventId::NumDefinedIds) && kEvents[size_t(id)].bubbles;
}

Event::Event(Element* target, EventId id, Dictionary parameters, bool interruptible)
    : target_(target), id_(id), parameters_(std::move(parameters)), interruptible_(interruptible) {}

void SetEventListenerInstancer(EventListenerInstancer* instancer) {
    g_listener_instancer = instancer;
}
EventListenerInstancer* GetEventListenerInstancer() {
    return g_listener_instancer;
}

} // namespace Rml
