// The preset editor and its "Draw call library" window: the library's presets listed (each with its
// switch, its material and a delete button), a new preset taken over from a draw call of the debugger
// and added under a typed name, and the library saved to or loaded from its file. Every change makes the
// library forget its resolutions, so the next full sync matches anew.
//
// Runs on the state hub's thread inside an inspector frame.
#pragma once

#include <filesystem>
#include <string>

#include "renderer/state_hub/presets.h"

namespace RO64 {

class PresetEditor {
public:
    static constexpr const char* kLibraryWindowName = "Draw call library";

    PresetDrawCall preset; // the preset being edited: enabled, no material yet
    bool drawCallSelected = false;
    std::string newPresetName;
    std::string message; // the outcome of the last save or load, shown in the window

    // Takes a draw call's key as the edited pattern, every attribute and mode bit compared, and brings
    // the library window to the front (when it exists).
    void selectDrawCall(const DrawCallKey& key);
    // The window, for one frame. `file` is the library's file.
    void libraryWindow(PresetLibrary& library, const std::filesystem::path& file);
};

} // namespace RO64
