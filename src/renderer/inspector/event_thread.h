// What the window's event thread does with each event while an inspector exists: the inspector's input,
// and the system clipboard, which only this thread touches (SDL's clipboard belongs to the thread that
// pumps the window's events).
#pragma once

#include <SDL2/SDL_events.h>

namespace RO64 {

class Inspector;

// Hands `event` to the inspector and the clipboard over in both directions: the system's text before a
// Ctrl key could paste it, and whatever the inspector copied in its last frame; over the inspector's
// windows the pointer takes the shape its last frame asked for. True when the event is the inspector's.
// The caller holds the present queue's inspector mutex.
bool passEventToInspector(Inspector& inspector, const SDL_Event& event);
// The pointer shape the inspector asked for goes back to the system's default (the inspector closed).
void releaseInspectorPointer();

} // namespace RO64
