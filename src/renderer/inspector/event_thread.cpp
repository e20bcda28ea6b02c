#include "renderer/inspector/event_thread.h"

#include <string>

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_stdinc.h>

#include "renderer/inspector/inspector.h"

namespace RO64 {

bool passEventToInspector(Inspector& inspector, const SDL_Event& event) {
    if (event.type == SDL_KEYDOWN && (event.key.keysym.mod & KMOD_CTRL) != 0 && SDL_HasClipboardText()) {
        char* text = SDL_GetClipboardText();
        inspector.setClipboardText(text != nullptr ? text : "");
        SDL_free(text);
    }
    const bool captured = inspector.capturesEvent(event);
    if (const std::string copied = inspector.takeClipboardText(); !copied.empty()) {
        SDL_SetClipboardText(copied.c_str());
    }
    return captured;
}

} // namespace RO64
