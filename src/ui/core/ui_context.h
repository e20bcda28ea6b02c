// UI contexts: one engine document each, the styles and elements built on it, and the work that waits
// for the next frame. Callers hold 32-bit handles (handles.h) and resolve them here; a stale handle is
// a fatal context error, never a dereference.
//
// A thread works on one context at a time: open (locks it for the thread), build, close. Lock order,
// outermost first: the UI lock, the prompt lock, the engine's document lock, one context's lock, and
// the context-table lock (recursive, innermost, never held while waiting for another). open takes the
// document lock before the context's own lock and keeps both until close, so the pump, which renders
// and dispatches under the document lock, never sees a document that a game thread is changing.
#pragma once

#include <functional>
#include <string>

#include "ui/core/handles.h"

namespace Rml {
class ElementDocument;
}

namespace recompui {

ContextId create_context();
ContextId create_context_for_document(Rml::ElementDocument* document);
ContextId try_close_current_context();
ContextId get_current_context();
ContextId get_context_from_document(Rml::ElementDocument* document);
void destroy_all_contexts();
bool context_exists(ContextId id);
// Runs f under the context-table lock (for fields other threads read through the table).
void with_context_table_lock(const std::function<void()>& f);

// Closes the calling thread's open context for the scope and reopens it at the end. Declared before
// any lock guard, it reopens only after those locks are released, so no thread waits for the UI or
// prompt lock while holding a context.
class ScopedContextRelease {
public:
    ScopedContextRelease() : previous_(try_close_current_context()) {}
    ~ScopedContextRelease() {
        if (previous_ != ContextId::null())
            previous_.open();
    }
    ScopedContextRelease(const ScopedContextRelease&) = delete;
    ScopedContextRelease& operator=(const ScopedContextRelease&) = delete;

private:
    ContextId previous_;
};

// Ends the process with the message of the code (see ui_context.cpp); never returns.
[[noreturn]] void context_error(uint32_t code);
const char* context_error_message(uint32_t code);

// Where a new context's empty document comes from; the UI start-up installs the main engine context's.
using DocumentFactory = std::function<Rml::ElementDocument*()>;
void set_document_factory(DocumentFactory factory);
// The source every new document resolves relative paths against (the assets folder, with a trailing
// separator).
void set_document_source(std::string source);

} // namespace recompui
