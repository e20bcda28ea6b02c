// The "Game editor" window, built once per inspector frame: its tabs "Configuration", "Textures",
// "Debugger" and "Render", and beside it the presets' "Draw call library".
//
// Runs on the state hub's thread between the inspector's `newFrame` and `endFrame`.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace RO64 {

class ProfilingTimer;
class PresetEditor;
struct PresetLibrary;

// A line of the "Frametimes" plot.
struct FrameTimeLine {
    const char* name;
    const ProfilingTimer* timer;
};

struct GameEditorInputs {
    int32_t graphicsAPI = 1;
    PresetLibrary* presets = nullptr; // none: no library window
    PresetEditor* editor = nullptr;
    std::filesystem::path presetFile;
    std::vector<FrameTimeLine> frameTimes;
};

void buildGameEditor(const GameEditorInputs& inputs);

// "Graphics API: ..." of the Render tab.
const char* graphicsAPIText(int32_t graphicsAPI);

} // namespace RO64
