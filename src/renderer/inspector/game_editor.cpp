#include "renderer/inspector/game_editor.h"

#include <algorithm>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include "renderer/app/timer.h"
#include "renderer/inspector/debugger_state.h"
#include "renderer/inspector/debugger_window.h"
#include "renderer/inspector/preset_editor.h"

namespace RO64 {

const char* graphicsAPIText(int32_t graphicsAPI) {
    switch (graphicsAPI) {
    case 0:
        return "Graphics API: D3D12";
    case 1:
        return "Graphics API: Vulkan";
    case 2:
        return "Graphics API: Metal";
    default:
        return "Graphics API: Unknown";
    }
}

namespace {

// The frame times of every line, oldest first, as polylines over the full width; the y range starts at
// 0 to 20 ms and grows to the largest sample.
void frameTimesPlot(const std::vector<FrameTimeLine>& lines) {
    static constexpr ImU32 kColors[] = {IM_COL32(255, 99, 71, 255),   IM_COL32(100, 200, 100, 255),
                                        IM_COL32(90, 160, 255, 255),  IM_COL32(240, 200, 60, 255),
                                        IM_COL32(200, 120, 255, 255), IM_COL32(80, 220, 220, 255)};
    ImGui::TextUnformatted("Frametimes");
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x, 50.0f), 150.0f);
    ImGui::InvisibleButton("##frametimes", size);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(origin, ImVec2(origin.x + size.x, origin.y + size.y), IM_COL32(20, 20, 20, 255));
    double top = 20.0;
    for (const FrameTimeLine& line : lines) {
        const double* history = line.timer->getHistory();
        top = std::max(top, *std::max_element(history, history + line.timer->getHistorySize()));
    }
    size_t colour = 0;
    for (const FrameTimeLine& line : lines) {
        const uint64_t count = line.timer->getHistorySize();
        if (count < 2) {
            continue;
        }
        std::vector<ImVec2> points(count);
        for (uint64_t i = 0; i < count; i++) {
            const double value = line.timer->getHistory()[(line.timer->getIndex() + i) % count];
            points[i] = ImVec2(origin.x + size.x * float(i) / float(count - 1),
                               origin.y + size.y * (1.0f - float(std::clamp(value / top, 0.0, 1.0))));
        }
        const ImU32 c = kColors[colour++ % std::size(kColors)];
        draw->AddPolyline(points.data(), int(points.size()), c, 0, 1.0f);
        ImGui::TextColored(ImGui::ColorConvertU32ToFloat4(c), "Average %s: %fms (%.1f FPS)", line.name,
                           line.timer->getAverage(),
                           line.timer->getAverage() > 0 ? 1000.0 / line.timer->getAverage() : 0.0);
    }
    ImGui::Text("ms (top %.1f)", top);
}

} // namespace

ConfigurationChanges buildGameEditor(const GameEditorInputs& in) {
    ConfigurationChanges changes;
    // A right click on the game's picture (not on a window) picks; a call chosen in the popup brings the
    // debugger to the front with the tree open at it.
    bool showDebugger = in.showDebugger;
    if (in.debugger != nullptr) {
        const ImGuiIO& io = ImGui::GetIO();
        if (in.debugger->camera.enabled) {
            const CameraInput input{io.MouseDown[2], io.KeysDown[SDL_SCANCODE_LCTRL],
                                    io.KeysDown[SDL_SCANCODE_LALT], io.WantCaptureMouse};
            DebuggerCamera::update(in.debugger->cameraMouse, in.debugger->camera,
                                   {{int32_t(io.MousePos.x), int32_t(io.MousePos.y)}},
                                   {{int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)}}, input);
        }
        if (in.workload != nullptr && in.pick.valid && ImGui::IsMouseClicked(ImGuiMouseButton_Right) &&
            !io.WantCaptureMouse) {
            drawCallPicker(*in.debugger, *in.workload, (io.MousePos.x - in.pick.origin[0]) * in.pick.scale[0],
                           (io.MousePos.y - in.pick.origin[1]) * in.pick.scale[1]);
        }
        showDebugger = drawCallIndexPopup(*in.debugger, in.workload) || showDebugger;
    }
    // Side by side at the top left until the player moves them (the settings file keeps their places).
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(340, 220), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                changes = configurationTab(in.configuration);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                texturesTab(in.textures);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, showDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                if (in.debugger != nullptr) {
                    const DebuggerWindowInputs debugger{in.shaders, in.saveFile, in.vi, in.textures.cache,
                                                        in.textures.openFile};
                    const DebuggerWindowRequest request = debuggerWindow(*in.debugger, in.workload, debugger);
                    if (request.createPreset && in.editor != nullptr) {
                        in.editor->selectDrawCall(request.key);
                    }
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                frameTimesPlot(in.frameTimes);
                ImGui::NewLine();
                ImGui::TextUnformatted(graphicsAPIText(in.graphicsAPI));
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
    if (in.presets != nullptr && in.editor != nullptr) {
        ImGui::SetNextWindowPos(ImVec2(356, 8), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(276, 130), ImGuiCond_FirstUseEver);
        in.editor->libraryWindow(*in.presets, in.presetFile);
    }
    return changes;
}

} // namespace RO64
