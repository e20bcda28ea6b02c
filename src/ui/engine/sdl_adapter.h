// The SDL side of the engine: SDL events become context input, cursors and the clipboard go
// through SDL. Runs on the thread that owns the context.
#pragma once

#include <SDL2/SDL.h>

#include <map>

#include "ui/engine/context.h"
#include "ui/engine/interfaces.h"

namespace Rml::SDL {

Input::KeyIdentifier ConvertKey(SDL_Keycode key);
// SDL's button numbering (1 left, 2 middle, 3 right) to ours (0 left, 1 right, 2 middle).
int ConvertMouseButton(int sdl_button);
int ConvertModifiers(Uint16 sdl_mods);
// Feeds one event to the context. Returns true when nothing consumed it.
bool InputEventHandler(Context* context, const SDL_Event& event);

class SystemInterface_SDL : public SystemInterface {
public:
    ~SystemInterface_SDL() override;
    double GetElapsedTime() override;
    void SetMouseCursor(const String& cursor_name) override;
    void SetClipboardText(const String& text) override;
    void GetClipboardText(String& text) override;

private:
    std::map<String, SDL_Cursor*> cursors_;
};

} // namespace Rml::SDL
