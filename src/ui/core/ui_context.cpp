// Contexts and their resource tables.
//
// The context table and the document map are guarded by a recursive table lock that is held only for
// a lookup or a field access. Everything a thread does inside its open context goes through the
// thread-local pointer without the table lock: the context's own lock, held from open to close,
// keeps other threads out. Loose elements (children of shim elements) leave the context's list when
// they are destroyed, so tearing the context down never reaches a destroyed element.
#include "ui/core/ui_context.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "runtime/errors.h"
#include "ui/core/document.h"
#include "ui/core/program.h"
#include "ui/core/slot_map.h"
#include "ui/core/ui_state.h"
#include "ui/engine/rml.h"

namespace recompui {
namespace {

struct ContextState {
    explicit ContextState(Rml::ElementDocument* doc) : document(doc), root_element(ResourceId{0}, doc) {}

    std::mutex mutex;
    SlotMap<std::unique_ptr<Style>> resources;
    Rml::ElementDocument* document;
    Document root_element;
    Element* autofocus_element = nullptr;
    std::vector<Element*> loose_elements;
    // Elements to send an update event on the next pass (repeats are sent once), and the list the
    // pass works through: both keep their room from pass to pass.
    std::vector<uint32_t> to_update;
    std::vector<uint32_t> updating;
    // Texts to set on the next pass, and the list that pass works through, likewise.
    std::vector<std::pair<std::string, ResourceId>> to_set_text;
    std::vector<std::pair<std::string, ResourceId>> setting_text;
    bool captures_input = true;
    bool captures_mouse = true;
};

struct PointerHash {
    size_t operator()(const Rml::ElementDocument* p) const {
        uint64_t v = reinterpret_cast<uintptr_t>(p);
        uint64_t h = 0xcbf29ce484222325ull;
        for (int i = 0; i < 8; ++i) {
            h ^= (v >> (i * 8)) & 0xFF;
            h *= 0x100000001b3ull;
        }
        return size_t(h);
    }
};

std::recursive_mutex context_table_mutex;
// A program holds a handful of contexts, each state several hundred bytes: small pages, so the first
// context does not zero megabytes of slots nobody takes.
using ContextTable = SlotMap<ContextState, 64>;
ContextTable& context_table() {
    static auto* table = new ContextTable(); // lives to exit: threads may still ask at shutdown
    return *table;
}
std::unordered_map<Rml::ElementDocument*, ContextId, PointerHash> document_contexts;
DocumentFactory document_factory;
std::string document_source;
Rml::ElementDocument* placeholder_document = nullptr;

thread_local ContextId opened_context_id = ContextId::null();
thread_local ContextState* opened_context = nullptr;

ContextState* lookup(ContextId id) {
    std::lock_guard lock(context_table_mutex);
    return context_table().get(id.slot_id);
}

// The open context when it is this one; raises the first code when none is open, else the second.
ContextState* require_open(ContextId id, uint32_t none_code, uint32_t other_code) {
    if (opened_context_id == ContextId::null())
        context_error(none_code);
    if (opened_context_id != id)
        context_error(other_code);
    return opened_context;
}

constexpr const char* kMessages[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

} // namespace

const char* context_error_message(uint32_t code) {
    return code < std::size(kMessages) ? kMessages[code] : "Unknown UI context error";
}

void context_error(uint32_t code) {
    message_box(std::string("Fatal error in mod - ") + context_error_message(code) + ".");
    GUESTOS_FATAL_EXIT(1);
}

void set_document_factory(DocumentFactory factory) {
    document_factory = std::move(factory);
}
void set_document_source(std::string source) {
    document_source = std::move(source);
}

ContextId create_context() {
    if (opened_context_id != ContextId::null())
        context_error(0);
    Rml::ElementDocument* document = document_factory ? document_factory() : nullptr;
    if (!document)
        context_error(20);
    ContextId id = create_context_for_document(document);
    id.open();
    Rml::DocumentHeader header{document_source};
    document->ProcessHeader(&header);
    document->Hide(); // while the document lock is held: hiding touches the engine's context
    id.close();
    return id;
}

ContextId create_context_for_document(Rml::ElementDocument* document) {
    // The document is in the engine's context already, where the pump reaches it: the root element
    // styles it under the document lock.
    std::lock_guard documents(Rml::GetDocumentLock());
    std::lock_guard lock(context_table_mutex);
    bool real = document != nullptr;
    if (!document) {
        if (!placeholder_document)
            placeholder_document = new Rml::ElementDocument(nullptr);
        document = placeholder_document;
    }
    uint32_t key = context_table().allocate();
    if (key == kNullHandle)
        context_error(20);
    std::optional<ContextState>* slot = context_table().lookup(key);
    ContextState& state = slot->emplace(document);
    uint32_t root = state.resources.allocate();
    state.root_element.set_root_id(ResourceId{root});
    state.resources.lookup(root)->emplace(new Element(ResourceId{root}, document));
    if (real)
        document_contexts[document] = ContextId{key};
    return ContextId{key};
}

void ContextId::open() {
    if (opened_context_id != ContextId::null())
        context_error(0);
    // Looked up under the document lock: contexts are torn down only while it is held, so a context
    // found here outlives the open, and one torn down while this thread waited is not found.
    Rml::GetDocumentLock().lock();
    ContextState* state = lookup(*this);
    if (!state) {
        Rml::GetDocumentLock().unlock();
        context_error(1);
    }
    state->mutex.lock();
    opened_context = state;
    opened_context_id = *this;
}

void ContextId::close() {
    if (opened_context_id == ContextId::null())
        context_error(2);
    if (opened_context_id != *this)
        context_error(3);
    ContextState* state = opened_context;
    opened_context = nullptr;
    opened_context_id = ContextId::null();
    state->mutex.unlock();
    Rml::GetDocumentLock().unlock();
}

bool ContextId::open_if_not_open() {
    if (opened_context_id == *this)
        return false;
    open();
    return true;
}

ContextId try_close_current_context() {
    ContextId id = opened_context_id;
    if (id != ContextId::null())
        id.close();
    return id;
}

ContextId get_current_context() {
    if (opened_context_id == ContextId::null())
        context_error(5);
    return opened_context_id;
}

ResourceId ContextId::create_resource_id(bool tagged) {
    ContextState* state = require_open(*this, 6, 7);
    uint32_t key = state->resources.allocate();
    if (key == kNullHandle)
        context_error(20);
    if (tagged)
        key = (key & 0x3FFFFFFF) | 0x40000000;
    return ResourceId{key};
}

Style* ContextId::add_resource(ResourceId id, Style* owned) {
    ContextState* state = require_open(*this, 6, 7);
    std::unique_ptr<Style> object(owned);
    std::optional<std::unique_ptr<Style>>* slot = state->resources.lookup(id.slot_id & 0x3FFFFFFF);
    if (!slot)
        context_error(20);
    *slot = std::move(object); // an object already there is destroyed
    if (owned->is_element()) {
        auto* element = static_cast<Element*>(owned);
        const std::string_view type = element->get_type_name();
        char number[16];
        const size_t digits = size_t(std::to_chars(number, number + sizeof(number), id.slot_id).ptr - number);
        std::string name;
        name.reserve(type.size() + 1 + digits);
        name.append(type).append(1, '-').append(number, digits);
        element->set_id(std::move(name));
        state->to_update.push_back(id.slot_id);
    }
    return owned;
}

Style* ContextId::create_style() {
    ResourceId id = create_resource_id(false);
    return add_resource(id, new Style(id));
}

Style* ContextId::get_resource(ResourceId id) {
    if (opened_context_id == ContextId::null())
        context_error(12);
    std::optional<std::unique_ptr<Style>>* slot = opened_context->resources.lookup(id.slot_id);
    if (!slot)
        context_error(13);
    return slot->has_value() ? slot->value().get() : nullptr;
}

bool ContextId::resource_alive(ResourceId id) {
    ContextState* state = require_open(*this, 12, 12);
    return state->resources.get(id.slot_id) != nullptr;
}

void with_context_table_lock(const std::function<void()>& f) {
    std::lock_guard lock(context_table_mutex);
    f();
}

bool context_exists(ContextId id) {
    return lookup(id) != nullptr;
}

void ContextId::destroy_resource(ResourceId id) {
    ContextState* state = require_open(*this, 14, 15);
    std::optional<std::unique_ptr<Style>>* slot = state->resources.lookup(id.slot_id);
    if (!slot)
        context_error(16);
    std::unique_ptr<Style> object = slot->has_value() ? std::move(**slot) : nullptr;
    state->resources.erase(id.slot_id);
    if (object && object->is_element()) {
        auto* element = static_cast<Element*>(object.get());
        auto& loose = state->loose_elements;
        loose.erase(std::remove(loose.begin(), loose.end(), element), loose.end());
    }
    object.reset(); // after the slot is released, so children it destroys see a consistent table
}

void ContextId::destroy_resource(Style* resource) {
    if (opened_context && resource->is_element())
        opened_context->root_element.forget_element(static_cast<Element*>(resource));
    destroy_resource(resource->get_resource_id());
}

void ContextId::queue_element_update(ResourceId id) {
    if (opened_context_id == ContextId::null())
        context_error(8);
    if (opened_context_id != *this)
        context_error(9);
    ContextState* state = opened_context;
    if (id != state->root_element.get_resource_id() && !state->resources.lookup(id.slot_id))
        context_error(9);
    state->to_update.push_back(id.slot_id);
}

void ContextId::queue_set_text(Element* element, std::string text) {
    ContextState* state = require_open(*this, 10, 11);
    state->to_set_text.emplace_back(std::move(text), element->get_resource_id());
}

void ContextId::add_loose_element(Element* element) {
    ContextState* state = require_open(*this, 6, 7);
    state->loose_elements.push_back(element);
}

void ContextId::process_updates() {
    if (opened_context_id != *this)
        context_error(20);
    ContextState* state = opened_context;
    if (state->to_update.empty() && state->to_set_text.empty())
        return;
    // Updates queued while these run wait for the next pass.
    std::vector<uint32_t>& updates = state->updating;
    updates.swap(state->to_update);
    std::sort(updates.begin(), updates.end());
    updates.erase(std::unique(updates.begin(), updates.end()), updates.end());
    uint32_t root = state->root_element.get_resource_id().slot_id;
    for (uint32_t key : updates) {
        if (key == root) {
            state->root_element.handle_event(Event::update());
            continue;
        }
        if (handle_tag(key) != 1)
            continue;
        std::unique_ptr<Style>* object = state->resources.get(key);
        if (!object || !*object)
            continue;
        static_cast<Element*>(object->get())->handle_event(Event::update());
    }
    updates.clear();
    std::vector<std::pair<std::string, ResourceId>>& texts = state->setting_text;
    texts.swap(state->to_set_text);
    for (auto& [text, id] : texts) {
        std::unique_ptr<Style>* object = state->resources.get(id.slot_id);
        if (!object || !*object || !(*object)->is_element())
            continue;
        static_cast<Element*>(object->get())->replace_inner_markup(text);
    }
    texts.clear();
}

Document* ContextId::get_root_element() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    if (!state)
        context_error(17);
    return &state->root_element;
}

Rml::ElementDocument* ContextId::get_document() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    if (!state)
        context_error(17);
    return state->document;
}

Element* ContextId::get_autofocus_element() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    if (!state)
        context_error(18);
    return state->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    if (!state)
        context_error(19);
    state->autofocus_element = element;
}

Element* ContextId::get_last_focused_element() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    if (!state)
        context_error(17);
    return state->root_element.last_focused();
}

bool ContextId::captures_input() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    return state && state->captures_input;
}
bool ContextId::captures_mouse() {
    std::lock_guard lock(context_table_mutex);
    ContextState* state = context_table().get(slot_id);
    return state && state->captures_mouse;
}
void ContextId::set_captures_input(bool value) {
    {
        std::lock_guard lock(context_table_mutex);
        if (ContextState* state = context_table().get(slot_id))
            state->captures_input = value;
    }
    note_top_context_change(); // what is_context_capturing_input answers may change
}
void ContextId::set_captures_mouse(bool value) {
    {
        std::lock_guard lock(context_table_mutex);
        if (ContextState* state = context_table().get(slot_id))
            state->captures_mouse = value;
    }
    note_top_context_change();
}

Element* ContextId::get_focused_element() {
    ContextState* state = require_open(*this, 6, 7);
    Rml::ElementDocument* document = state->document;
    Rml::Context* rml_context = document ? document->GetContext() : nullptr;
    Rml::Element* focused = rml_context ? rml_context->GetFocusElement() : nullptr;
    if (!focused)
        return nullptr;
    Element* found = nullptr;
    state->resources.for_each([&](uint32_t, std::unique_ptr<Style>& object) {
        if (found || !object || !object->is_element())
            return;
        // By the engine element itself: ids are numbered within a context, so another context's
        // focused element may carry the id of one of this context's.
        auto* element = static_cast<Element*>(object.get());
        if (element->get_base() == focused)
            found = element;
    });
    return found;
}

ContextId get_context_from_document(Rml::ElementDocument* document) {
    std::lock_guard lock(context_table_mutex);
    auto it = document_contexts.find(document);
    return it == document_contexts.end() ? ContextId::null() : it->second;
}

void hide_all_contexts();

void destroy_all_contexts() {
    hide_all_contexts();
    // Same order as open: the document lock before any context lock, the table lock innermost and
    // only around the table's own reads and writes (element code inside a context takes it).
    std::lock_guard doc_lock(Rml::GetDocumentLock());
    std::vector<uint32_t> ids;
    with_context_table_lock(
        [&] { context_table().for_each([&](uint32_t key, ContextState&) { ids.push_back(key); }); });
    for (uint32_t key : ids) {
        ContextState* state = lookup(ContextId{key});
        std::lock_guard state_lock(state->mutex);
        opened_context = state;
        opened_context_id = ContextId{key};
        state->root_element.clear_children();
        std::vector<Element*> loose = std::move(state->loose_elements);
        state->loose_elements.clear();
        for (Element* element : loose)
            ContextId{key}.destroy_resource(element->get_resource_id());
        // What is left (styles, detached elements, children of text elements) goes deepest first, so
        // no element outlives the engine element of its parent.
        std::vector<std::pair<int, uint32_t>> rest;
        state->resources.for_each([&](uint32_t k, std::unique_ptr<Style>& object) {
            int depth = 0;
            if (object && object->is_element() && !static_cast<Element*>(object.get())->is_shim())
                for (Element* p = static_cast<Element*>(object.get())->get_parent(); p; p = p->get_parent())
                    ++depth;
            rest.emplace_back(depth, k);
        });
        std::stable_sort(rest.begin(), rest.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (auto& [depth, k] : rest)
            state->resources.erase(k);
        opened_context = nullptr;
        opened_context_id = ContextId::null();
    }
    // The table itself stays: its slots' versions keep growing, so a handle kept past end_ui never
    // names a context of the next start_ui.
    std::lock_guard lock(context_table_mutex);
    for (uint32_t key : ids)
        context_table().erase(key);
    document_contexts.clear();
}

} // namespace recompui
