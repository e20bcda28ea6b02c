// The state hub's inspector frame: when the present queue holds an inspector, one frame of its windows
// is built (under the queue's inspector mutex, at the swap chain's size). Called on the state hub's
// thread after each display list and, while the debugger holds the picture, at each screen update.
#pragma once

#include "renderer/inspector/game_editor.h"

namespace RO64 {

class PresentQueue;

// False when there was no inspector.
bool runInspector(PresentQueue& queue, const GameEditorInputs& inputs);

} // namespace RO64
