/*
 * Builds one frame of the editor's windows and returns the configuration changes made in it. Input
 * over the game's picture is handled first, moving the debug camera and picking draw calls,
 * because a choice in the pick popup decides whether the debugger tab is brought forward. The tabs
 * follow, and a preset request from the debugger reaches the preset editor before its library
 * window is drawn.
 */
#include "renderer/inspector/game_editor.h"

#include <algorithm>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include "renderer/inspector/debugger_window.h"
#include "renderer/inspector/preset_editor.h"
#include "renderer/inspector/render_tab.h"
#include "renderer/workload/debugger_state.h"

namespace RO64 {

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
            // Maps window pixels to framebuffer pixels: with an origin of 100 and a scale of 0.5,
            // a click at 300 picks at (300 - 100) * 0.5 = 100.
            drawCallPicker(*in.debugger, *in.workload, (io.MousePos.x - in.pick.origin[0]) * in.pick.scale[0],
                           (io.MousePos.y - in.pick.origin[1]) * in.pick.scale[1]);
        }
        // The popup call stands on the left because || would skip it, and the popup with it, on
        // frames where showDebugger is already true.
        showDebugger = drawCallIndexPopup(*in.debugger, in.workload) || showDebugger;
    }
    // Side by side at the top left until the player moves them (the settings file keeps their places).
    ImGui::SetNextWindowPos(ImVec2(8, 8), ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSize(ImVec2(340, 220), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Configuration")) {
                // Runs only while this tab is open; otherwise the changes keep their default
                // value.
                changes = configurationTab(in.configuration);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Textures")) {
                texturesTab(in.textures);
                ImGui::EndTabItem();
            }
            // The flag forces the selection, so it is passed only on request and the player's own
            // choice of tab holds otherwise.
            if (ImGui::BeginTabItem("Debugger", nullptr, showDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                if (in.debugger != nullptr) {
                    const DebuggerWindowInputs debugger{in.shaders,
                                                        in.saveFile,
                                                        in.vi,
                                                        in.textures.cache,
                                                        in.textures.openFile,
                                                        {in.pairOperations[0], in.pairOperations[1]}};
                    const DebuggerWindowRequest request = debuggerWindow(*in.debugger, in.workload, debugger);
                    if (request.createPreset && in.editor != nullptr) {
                        in.editor->selectDrawCall(request.key);
                    }
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                renderTab(in.render, in.graphicsAPI);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // ImGui needs End even when Begin returned false, unlike the tab calls, which are ended only
    // if they opened.
    ImGui::End();
    if (in.presets != nullptr && in.editor != nullptr) {
        // 356 is the first window's left edge 8, its width 340 and a gap of 8.
        ImGui::SetNextWindowPos(ImVec2(356, 8), ImGuiCond_FirstUseEver);
        ImGui::SetNextWindowSize(ImVec2(276, 130), ImGuiCond_FirstUseEver);
        in.editor->libraryWindow(*in.presets, in.presetFile);
    }
    return changes;
}

} // namespace RO64
