/*
 * Connects SDL's events, clipboard and mouse cursor to the inspector. For each event the system's
 * text goes in first, then the event, then copied text and the wanted pointer shape come out. The
 * last shape and the cursors live in statics without a lock, so calls must stay on one thread.
 */
#include "renderer/inspector/event_thread.h"

#include <array>
#include <string>

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_mouse.h>
#include <SDL2/SDL_stdinc.h>
#include <imgui.h>

#include "renderer/inspector/inspector.h"

namespace RO64 {
namespace {

// Event thread only: the shape applied last (-1: the system's default) and the cursors made for it.
int32_t appliedShape = -1;

SDL_Cursor* systemCursor(int32_t shape) {
    // Indexed by ImGuiMouseCursor, so the order must follow that enum.
    static constexpr SDL_SystemCursor kShapes[ImGuiMouseCursor_COUNT] = {
        SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEALL,
        SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
        SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO};
    static std::array<SDL_Cursor*, ImGuiMouseCursor_COUNT> cursors{};
    if (shape < 0 || shape >= ImGuiMouseCursor_COUNT) {
        return SDL_GetDefaultCursor();
    }
    // Each cursor is made on first use and kept for later calls. A failed creation leaves the
    // entry null, so the default is returned and creation is tried again next time.
    if (cursors[size_t(shape)] == nullptr) {
        cursors[size_t(shape)] = SDL_CreateSystemCursor(kShapes[shape]);
    }
    return cursors[size_t(shape)] != nullptr ? cursors[size_t(shape)] : SDL_GetDefaultCursor();
}

void applyShape(int32_t shape) {
    if (shape == appliedShape) {
        return;
    }
    appliedShape = shape;
    if (SDL_Cursor* cursor = shape < 0 ? SDL_GetDefaultCursor() : systemCursor(shape)) {
        SDL_SetCursor(cursor);
    }
}

} // namespace

bool passEventToInspector(Inspector& inspector, const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN && (event.key.keysym.mod & KMOD_CTRL) != 0 && SDL_HasClipboardText()) {
        // SDL allocates this string, and it must be released with SDL_free.
        char* text = SDL_GetClipboardText();
        inspector.setClipboardText(text != nullptr ? text : "");
        SDL_free(text);
    }
    const bool captured = inspector.capturesEvent(event);
    if (const std::string copied = inspector.takeClipboardText(); !copied.empty()) {
        SDL_SetClipboardText(copied.c_str());
    }
    applyShape(inspector.pointerShape());
    return captured;
}

void releaseInspectorPointer() {
    applyShape(-1);
}

} // namespace RO64
