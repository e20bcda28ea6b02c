// The state hub's inspector frame: when the present queue holds an inspector, one frame of its windows
// is built (under the queue's inspector mutex, at the swap chain's size). Called on the state hub's
// thread after each display list and, while the debugger holds the picture, at each screen update.
#pragma once

#include "renderer/framebuffer/render_target.h"
#include "renderer/inspector/game_editor.h"

namespace RO64 {

class Inspector;
class PresentQueue;
struct SharedQueueResources;
struct VI;

// How the present pass places the picture: the output's resolution scale (x carries the horizontal
// stretch), the downsample multiplier and the black-border switch.
struct PickPresentation {
    ResolutionScale resolutionScale;
    uint32_t downsampleMultiplier = 1;
    bool removeBlackBorders = true;
};

// Where the picture the video interface shows lies in a window of `width` x `height`, placed as the
// present pass places it, as the pick's mapping from window pixels to the framebuffer's.
PickMapping pickMappingFor(const VI& vi, uint32_t width, uint32_t height,
                           const PickPresentation& presentation);
// The present pass's settings, read under the resources' mutex.
PickPresentation pickPresentationOf(SharedQueueResources& shared);

// The inspector the present queue draws over its frames, or null; the caller holds `inspectorMutex`.
Inspector* presentedInspector(const PresentQueue& queue);

// False when there was no inspector. With `vi`, right clicks on the picture pick and the debugger shows
// the registers. `changes` gets what the frame's controls changed, for the caller to hand on.
bool runInspector(PresentQueue& queue, GameEditorInputs inputs, const VI* vi = nullptr,
                  ConfigurationChanges* changes = nullptr);

} // namespace RO64
