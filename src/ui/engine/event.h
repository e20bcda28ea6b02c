// Events: ids, phases, parameters, and the listener interface.
#pragma once

#include <unordered_map>

#include "ui/engine/property.h"

namespace Rml {

class Element;

enum class EventId : uint16_t {
    Invalid = 0,
    Mousedown,
    Mousescroll,
    Mouseover,
    Mouseout,
    Focus,
    Blur,
    Keydown,
    Keyup,
    Textinput,
    Mouseup,
    Click,
    Dblclick,
    Load,
    Unload,
    Show,
    Hide,
    Mousemove,
    Dragmove,
    Drag,
    Dragstart,
    Dragover,
    Dragdrop,
    Dragout,
    Dragend,
    Handledrag,
    Resize,
    Scroll,
    Animationend,
    Transitionend,
    Change,
    Submit,
    Tabchange,
    NumDefinedIds
};

enum class EventPhase { None = 0, Capture = 1, Target = 2, Bubble = 4 };

using Dictionary = std::unordered_map<String, Variant>;

// Event names and whether they bubble, by id.
const String& GetEventName(EventId id);
EventId GetEventId(const String& name);
bool EventBubbles(EventId id);

class Event {
public:
    Event(Element* target, EventId id, Dictionary parameters, bool interruptible = true);
    EventId GetId() const { return id_; }
    const String& GetType() const { return GetEventName(id_); }
    EventPhase GetPhase() const { return phase_; }
    void SetPhase(EventPhase p) { phase_ = p; }
    Element* GetTargetElement() const { return target_; }
    Element* GetCurrentElement() const { return current_; }
    void SetCurrentElement(Element* e) { current_ = e; }
    template <typename T> T GetParameter(const String& key, const T& default_value) const {
        auto it = parameters_.find(key);
        return it == parameters_.end() ? default_value : it->second.Get<T>(default_value);
    }
    const Dictionary& GetParameters() const { return parameters_; }
    void StopPropagation() {
        if (interruptible_)
            propagating_ = false;
    }
    void StopImmediatePropagation() {
        if (interruptible_)
            propagating_ = immediate_ = false;
    }
    bool IsPropagating() const { return propagating_; }
    bool IsImmediatePropagating() const { return immediate_; }
    bool IsInterruptible() const { return interruptible_; }

private:
    Element* target_;
    Element* current_ = nullptr;
    EventId id_;
    EventPhase phase_ = EventPhase::None;
    Dictionary parameters_;
    bool interruptible_;
    bool propagating_ = true;
    bool immediate_ = true;
};

class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void ProcessEvent(Event& event) = 0;
    virtual void OnAttach(Element*) {}
    virtual void OnDetach(Element*) {}
};

// Makes listeners for event attributes written in markup ("onclick" and the like).
class EventListenerInstancer {
public:
    virtual ~EventListenerInstancer() = default;
    virtual EventListener* InstanceEventListener(const String& value, Element* element) = 0;
};
void SetEventListenerInstancer(EventListenerInstancer* instancer);
EventListenerInstancer* GetEventListenerInstancer();

} // namespace Rml
