// The engine's process-wide set-up: interfaces, plugins, element factory, fonts, log and the lock.
//
// Lifecycle: SetSystemInterface / SetRenderInterface, then Initialise(), then CreateContext().
// Shutdown() destroys every context. Documents may be changed from any thread that holds the
// document lock (GetDocumentLock); Context::Update and Context::Render take it themselves.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

#include "ui/engine/types.h"

namespace Rml {

class Context;
class Element;
class ElementDocument;
class RenderInterface;
class SystemInterface;
class XMLAttributes;

namespace Log {
enum Type { LT_ALWAYS = 0, LT_ERROR, LT_ASSERT, LT_WARNING, LT_INFO, LT_DEBUG, LT_MAX };
void Message(Type type, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Tests install a sink to see (and count) messages; null restores standard error.
void SetSink(std::function<void(Type, const String&)> sink);
} // namespace Log

// Hook for code that wants to hear about documents and elements.
class Plugin {
public:
    enum EventClasses {
        EVT_BASIC = 1 << 0,
        EVT_DOCUMENT = 1 << 1,
        EVT_ELEMENT = 1 << 2,
        EVT_ALL = EVT_BASIC | EVT_DOCUMENT | EVT_ELEMENT
    };
    virtual ~Plugin() = default;
    virtual int GetEventClasses() { return EVT_ALL; }
    virtual void OnInitialise() {}
    virtual void OnShutdown() {}
    virtual void OnContextCreate(Context*) {}
    virtual void OnContextDestroy(Context*) {}
    virtual void OnDocumentOpen(Context*, const String&) {}
    virtual void OnDocumentLoad(ElementDocument*) {}
    virtual void OnDocumentUnload(ElementDocument*) {}
    virtual void OnElementCreate(Element*) {}
    virtual void OnElementDestroy(Element*) {}
};

// Makes elements for a tag.
class ElementInstancer {
public:
    virtual ~ElementInstancer() = default;
    virtual std::unique_ptr<Element> InstanceElement(Element* parent, const String& tag,
                                                     const XMLAttributes& attributes) = 0;
};

template <typename T> class ElementInstancerGeneric : public ElementInstancer {
public:
    std::unique_ptr<Element> InstanceElement(Element*, const String& tag, const XMLAttributes&) override {
        return std::make_unique<T>(tag);
    }
};

bool Initialise();
void Shutdown();
bool IsInitialised();
void SetSystemInterface(SystemInterface* system_interface);
SystemInterface* GetSystemInterface();
void SetRenderInterface(RenderInterface* render_interface);
RenderInterface* GetRenderInterface();
void RegisterPlugin(Plugin* plugin);
void UnregisterPlugin(Plugin* plugin);

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface = nullptr);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
Context* GetContext(int index);
int GetNumContexts();

// Hands back the textures loaded from `source` through every render interface; elements showing it load
// it again when they next draw.
void ReleaseTexture(const String& source);

// Loads a font face from a file. weight 0 takes the face's own weight (variable faces: all weights).
// A non-empty family name is a second name the face is found under (the file's own still works).
bool LoadFontFace(const String& file_path, bool fallback_face = false, int weight = 0,
                  const String& family_name = String());
// The family that draws text whose own family has no face, so a font that failed to load leaves its
// text in this family instead of invisible.
void SetDefaultFontFamily(const String& family_name);

// The one lock that guards every document of every context.
std::recursive_mutex& GetDocumentLock();

namespace Factory {
void RegisterElementInstancer(const String& tag, ElementInstancer* instancer);
// Makes an element by tag (custom instancers first, then the built-in controls, then a plain element).
std::unique_ptr<Element> InstanceElement(Element* parent, const String& tag, const XMLAttributes& attributes);
} // namespace Factory

namespace detail {
// Announcements to plugins, used by documents and elements.
void NotifyDocumentLoad(ElementDocument* document);
void NotifyDocumentUnload(ElementDocument* document);
void NotifyElementCreate(Element* element);
void NotifyElementDestroy(Element* element);
} // namespace detail

} // namespace Rml
