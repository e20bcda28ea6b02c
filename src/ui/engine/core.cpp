// Process-wide engine state: interfaces, contexts, plugins, instancers, log and the document lock.
#include "ui/engine/core.h"

#include "ui/engine/texture_database.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <vector>

#include "ui/engine/context.h"
#include "ui/engine/controls.h"
#include "ui/engine/font_engine.h"
#include "ui/engine/interfaces.h"
#include "ui/engine/raster_jobs.h"

namespace Rml {

namespace {

// Keeps one lazily built state object that the free functions here read and change through
// State(). Plugins registered before start-up hear of it from Initialise(), later ones at
// registration; after that, context, document and element events go out to them in registration
// order. Contexts are owned here, while interfaces, plugins and instancers are plain pointers that
// are dropped and not deleted. Log text goes to the sink if one is set, otherwise to the system
// interface, which decides whether it is also printed. Shutdown() takes the document lock and ends
// the contexts before the services.
struct CoreState {
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    bool initialised = false;
    std::vector<Plugin*> plugins;
    std::map<String, ElementInstancer*> instancers;
    std::vector<std::unique_ptr<Context>> contexts;
    std::function<void(Log::Type, const String&)> sink;
};

// Built on first use, so a registration made from another file's static initialiser finds it
// ready.
CoreState& State() {
    static CoreState s;
    return s;
}

SystemInterface& DefaultSystem() {
    static SystemInterface s;
    return s;
}

} // namespace

// Turns premultiplied pixels with blue first into straight-alpha pixels with red first, for a
// renderer that implements just GenerateTexture. The source must hold width * height * 4 bytes.
bool RenderInterface::GeneratePremultipliedTexture(TextureHandle& handle, const uint8_t* source,
                                                   const Vector2i& dimensions) {
    // Empty sizes skip the conversion, so source is not read here.
    if (dimensions.x <= 0 || dimensions.y <= 0)
        return GenerateTexture(handle, source, dimensions);
    std::vector<uint8_t> rgba(size_t(dimensions.x) * size_t(dimensions.y) * 4);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        const uint8_t a = source[i + 3];
        auto straight = [a](uint8_t c) {
            // Adding a / 2 rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 =
            // 128. A colour above its alpha would pass 255 and wrap in the cast, hence the clamp.
            // Zero alpha gives 0 and avoids the division.
            return a ? uint8_t(std::min(255u, (uint32_t(c) * 255u + a / 2) / a)) : uint8_t(0);
        };
        rgba[i] = straight(source[i + 2]);
        rgba[i + 1] = straight(source[i + 1]);
        rgba[i + 2] = straight(source[i]);
        rgba[i + 3] = a;
    }
    return GenerateTexture(handle, rgba.data(), dimensions);
}

double SystemInterface::GetElapsedTime() {
    using namespace std::chrono;
    // The clock starts at the first call, not at program start, so that call returns about zero.
    static const auto start = steady_clock::now();
    return duration<double>(steady_clock::now() - start).count();
}

void Log::SetSink(std::function<void(Type, const String&)> sink) {
    State().sink = std::move(sink);
}

void Log::Message(Type type, const char* format, ...) {
    char buf[1024];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 1023 characters plus the terminator.
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    if (State().sink) {
        State().sink(type, buf);
        return;
    }
    bool print = GetSystemInterface()->LogMessage(type, buf);
    if (print) {
        static const char* names[] = {"", "ERROR", "ASSERT", "WARNING", "INFO", "DEBUG"};
        std::fprintf(stderr, "[ui] %s: %s\n", names[type < LT_MAX ? type : 0], buf);
    }
}

// Recursive, so a thread already holding it can call Shutdown(), which locks again.
std::recursive_mutex& GetDocumentLock() {
    static std::recursive_mutex m;
    return m;
}

bool Initialise() {
    CoreState& s = State();
    if (s.initialised)
        return true;
    // Set before the plugins run, so a plugin that calls Initialise() again gets true at once
    // instead of starting a second round.
    s.initialised = true;
    for (Plugin* p : s.plugins)
        p->OnInitialise();
    return true;
}

void Shutdown() {
    CoreState& s = State();
    std::lock_guard lock(GetDocumentLock());
    // Newest context first. Plugins are told while it is still alive, and it leaves the list after
    // that.
    while (!s.contexts.empty()) {
        for (Plugin* p : s.plugins)
            p->OnContextDestroy(s.contexts.back().get());
        s.contexts.pop_back();
    }
    for (Plugin* p : s.plugins)
        p->OnShutdown();
    // Plugins and instancers must be registered again before the next Initialise(). The system
    // interface and the log sink stay set.
    s.plugins.clear();
    s.instancers.clear();
    FontEngine::Shutdown();
    RasterJobs::Shutdown();
    s.initialised = false;
    s.render = nullptr;
}

bool IsInitialised() {
    return State().initialised;
}
void SetSystemInterface(SystemInterface* si) {
    State().system = si;
}
SystemInterface* GetSystemInterface() {
    return State().system ? State().system : &DefaultSystem();
}
void SetRenderInterface(RenderInterface* ri) {
    State().render = ri;
}
RenderInterface* GetRenderInterface() {
    return State().render;
}

void RegisterPlugin(Plugin* plugin) {
    State().plugins.push_back(plugin);
    // A late plugin gets OnInitialise at once, but no OnContextCreate for contexts that already
    // exist.
    if (State().initialised)
        plugin->OnInitialise();
}

void UnregisterPlugin(Plugin* plugin) {
    auto& v = State().plugins;
    // Removes every entry for the plugin, even if it was registered twice, and does not call
    // OnShutdown.
    v.erase(std::remove(v.begin(), v.end(), plugin), v.end());
}

Context* CreateContext(const String& name, Vector2i dimensions, RenderInterface* render_interface) {
    CoreState& s = State();
    if (GetContext(name)) {
        Log::Message(Log::LT_WARNING, "Context '%s' already exists", name.c_str());
        return nullptr;
    }
    // Stored before the plugins hear of it, so GetContext(name) already finds it inside
    // OnContextCreate.
    s.contexts.push_back(std::make_unique<Context>(name, dimensions, render_interface));
    for (Plugin* p : s.plugins)
        p->OnContextCreate(s.contexts.back().get());
    return s.contexts.back().get();
}

bool RemoveContext(const String& name) {
    auto& v = State().contexts;
    for (auto it = v.begin(); it != v.end(); ++it)
        if ((*it)->GetName() == name) {
            for (Plugin* p : State().plugins)
                p->OnContextDestroy(it->get());
            v.erase(it);
            return true;
        }
    return false;
}

Context* GetContext(const String& name) {
    for (auto& c : State().contexts)
        if (c->GetName() == name)
            return c.get();
    return nullptr;
}

Context* GetContext(int index) {
    auto& contexts = State().contexts;
    // Indices follow creation order, and removing a context shifts the later ones down by one.
    return index >= 0 && index < int(contexts.size()) ? contexts[size_t(index)].get() : nullptr;
}

void ReleaseTexture(const String& source) {
    TextureDatabase::ReleaseSource(source);
}

int GetNumContexts() {
    return int(State().contexts.size());
}

bool LoadFontFace(const String& file_path, bool fallback_face, int weight, const String& family_name) {
    return FontEngine::LoadFace(file_path, fallback_face, weight, family_name);
}

void SetDefaultFontFamily(const String& family_name) {
    FontEngine::SetDefaultFamily(family_name);
}

void Factory::RegisterElementInstancer(const String& tag, ElementInstancer* instancer) {
    State().instancers[tag] = instancer;
}

std::unique_ptr<Element> Factory::InstanceElement(Element* parent, const String& tag,
                                                  const XMLAttributes& attributes) {
    std::unique_ptr<Element> e;
    auto it = State().instancers.find(tag);
    // A null instancer counts as unregistered and leads to the built-in controls. An instancer
    // that returns null does not: its tag ends up as a plain element.
    if (it != State().instancers.end() && it->second)
        e = it->second->InstanceElement(parent, tag, attributes);
    else
        e = Controls::Instance(tag, attributes);
    if (!e)
        e = std::make_unique<Element>(tag);
    detail::NotifyElementCreate(e.get());
    return e;
}

void detail::NotifyDocumentLoad(ElementDocument* document) {
    for (Plugin* p : State().plugins)
        if (p->GetEventClasses() & Plugin::EVT_DOCUMENT)
            p->OnDocumentLoad(document);
}

void detail::NotifyDocumentUnload(ElementDocument* document) {
    for (Plugin* p : State().plugins)
        if (p->GetEventClasses() & Plugin::EVT_DOCUMENT)
            p->OnDocumentUnload(document);
}

void detail::NotifyElementCreate(Element* element) {
    for (Plugin* p : State().plugins)
        if (p->GetEventClasses() & Plugin::EVT_ELEMENT)
            p->OnElementCreate(element);
}

void detail::NotifyElementDestroy(Element* element) {
    for (Plugin* p : State().plugins)
        if (p->GetEventClasses() & Plugin::EVT_ELEMENT)
            p->OnElementDestroy(element);
}

} // namespace Rml
