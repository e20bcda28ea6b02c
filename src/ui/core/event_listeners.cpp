/*
 * Resolves event attribute values to cached listeners. A cached value keeps the callback it was
 * first resolved with, even if its name is registered again.
 */
#include "ui/core/event_listeners.h"

namespace recompui {

Rml::EventListener* UiEventListenerInstancer::InstanceEventListener(const Rml::String& value, Rml::Element*) {
    if (auto cached = listeners_.find(value); cached != listeners_.end()) {
        return &cached->second;
    }
    const size_t colon = value.find(':');
    const std::string name = value.substr(0, colon);
    const std::string argument = colon == std::string::npos ? std::string() : value.substr(colon);
    auto callback = callbacks_.find(name);
    if (callback == callbacks_.end()) {
        return nullptr;
    }
    // Map nodes stay put on rehash, so pointers handed out earlier remain valid.
    return &listeners_.try_emplace(value, callback->second, argument).first->second;
}

void UiEventListenerInstancer::register_callback(const std::string& name, UiEventCallback callback) {
    callbacks_[name] = callback;
}

} // namespace recompui
