// Handlers named in a document's event attributes (onclick="name:argument" and the like). The engine
// asks the installed instancer for a listener per attribute value; the instancer splits the value at
// its first colon, looks the name up among the registered callbacks and hands out one shared listener
// per distinct value, which calls the callback with the argument (colon included) and the event.
// Unknown names give no listener, so the engine attaches nothing.
//
// The program builds its menus in code and registers no callback here: the registry stays empty for
// the life of the UI, and markup handlers do nothing. The instancer lives in the UI state, is installed
// before the engine starts and outlives the engine's shutdown; listeners live in its cache until then.
#pragma once

#include <string>
#include <unordered_map>

#include "ui/engine/event.h"

namespace recompui {

using UiEventCallback = void (*)(const std::string& argument, Rml::Event& event);

class UiEventListener final : public Rml::EventListener {
public:
    UiEventListener(UiEventCallback callback, std::string argument)
        : callback_(callback), argument_(std::move(argument)) {}
    void ProcessEvent(Rml::Event& event) override { callback_(argument_, event); }
    const std::string& argument() const { return argument_; }

private:
    UiEventCallback callback_;
    std::string argument_;
};

class UiEventListenerInstancer final : public Rml::EventListenerInstancer {
public:
    Rml::EventListener* InstanceEventListener(const Rml::String& value, Rml::Element* element) override;
    void register_callback(const std::string& name, UiEventCallback callback);

private:
    std::unordered_map<std::string, UiEventCallback> callbacks_;
    std::unordered_map<std::string, UiEventListener> listeners_;
};

} // namespace recompui
