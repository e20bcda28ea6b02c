#include "renderer/inspector/debugger_window.h"

#include <cstdio>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include "renderer/display_list/blender_analysis.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/inspector/debugger_sections.h"
#include "renderer/inspector/draw_call_picker.h"
#include "renderer/inspector/pixel_conversions.h"
#include "renderer/inspector/render_state_text.h"
#include "renderer/inspector/shader_dump.h"
#include "renderer/workload/workload.h"

namespace RO64 {
namespace {

constexpr const char* kPopup = "##popupCallindices";

// The fixed colours, packed once.
struct Colors {
    uint32_t hover = float4ToRgba8({1.0f, 0.0f, 1.0f, 0.5f});
    uint32_t groupZero = float4ToRgba8({0.25f, 0.25f, 0.25f, 0.5f});
};
const Colors& colors() {
    static const Colors c;
    return c;
}

DrawCall* callAt(Workload& w, const CallIndices& c) {
    if (!callExists(w, c)) {
        return nullptr;
    }
    const Projection& p = w.framebufferPairs[c.fbPairIndex].projections[c.projectionIndex];
    return &w.drawCalls[p.firstCall + c.callIndex];
}

void paint(Workload& w, const Projection& p, uint32_t color) {
    for (uint32_t i = 0; i < p.callCount; i++) {
        w.drawCalls[p.firstCall + i].highlightColor = color;
    }
}

// The transform-group view: a random red per group, a random blue per ungrouped call's matrix, grey for
// group 0; the same for a group in every frame.
uint32_t groupColor(const Workload& w, const DrawCall& call) {
    const DrawData& dd = w.drawData;
    const uint32_t matrix = call.minTransformIndex;
    uint32_t group = 0xFFFFFFFF;
    if (matrix < dd.transformGroupIndices.size() &&
        dd.transformGroupIndices[matrix] < dd.transformGroups.size()) {
        group = dd.transformGroups[dd.transformGroupIndices[matrix]].groupId;
    }
    if (group == 0) {
        return colors().groupZero;
    }
    RandomGenerator random(group == 0xFFFFFFFF ? matrix : group);
    const float r1 = random.nextFloat();
    const float r2 = random.nextFloat();
    if (group == 0xFFFFFFFF) {
        return float4ToRgba8({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f});
    }
    return float4ToRgba8({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f});
}

struct FrameStats {
    uint32_t calls = 0;
    uint32_t triangles = 0;
    uint32_t syncs = 0;
};

// Every call's colour for this frame (before any hover paints over it) and the frame's figures.
FrameStats recolour(DebuggerState& state, Workload& w) {
    FrameStats stats;
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        const FramebufferPair& pair = w.framebufferPairs[f];
        if (pair.needsSync || f + 1 == w.framebufferPairs.size()) {
            stats.syncs++;
        }
        for (uint32_t p = 0; p < pair.projections.size(); p++) {
            const Projection& projection = pair.projections[p];
            stats.calls += projection.callCount;
            for (uint32_t c = 0; c < projection.callCount; c++) {
                DrawCall& call = w.drawCalls[projection.firstCall + c];
                stats.triangles += call.triangleCount;
                if (state.hoveredCall == CallIndices{f, p, c}) {
                    continue;
                }
                if (state.viewNativeSamplers) {
                    call.highlightColor = nativeSamplerColor(w, call);
                } else {
                    call.highlightColor =
                        state.viewTransformGroups && projection.isTriangles() ? groupColor(w, call) : 0;
                }
            }
        }
    }
    return stats;
}

// Whether the next header is forced open (the selection's path) or closed while a selection opens.
void forceOpen(const DebuggerState& state, bool onPath) {
    if (state.openSelection) {
        ImGui::SetNextItemOpen(onPath);
    }
}

// "Dump Pixel Shader" and "Dump Vertex Shader": the call's specialised shaders as GLSL, to a file the
// player names.
void shaderDumpButtons(const RasterShaderCache& shaders, const SaveFileDialog& saveFile,
                       const DrawCall& call) {
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    ImGui::SameLine();
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (!pixel && !vertex) {
        return;
    }
    const ShaderSources sources = specializedShaderSources(shaders, call.shaderDescription);
    if (!sources.success) {
        std::fprintf(stderr, "[RO64] Shader dump: %s\n", sources.error.c_str());
        return;
    }
    const std::filesystem::path path = saveFile({FileDialogFilter("GLSL", "glsl")});
    if (!path.empty()) {
        writeShaderDump(path, pixel ? sources.pixel : sources.vertex);
    }
}

void textLines(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        ImGui::TextUnformatted(line.c_str());
    }
}

// The call's combiner, other modes and geometry mode in the display list's words.
void renderStateNodes(const DrawCall& call) {
    const uint32_t first = call.colorCombiner[0], second = call.colorCombiner[1];
    if (ImGui::TreeNode("Combine", "Combine: %u %u", first, second)) {
        for (uint32_t cycle = 0; cycle < 2; cycle++) {
            ImGui::Text("Cycle #%u:", cycle);
            ImGui::Indent();
            ImGui::Text("Color: %s", combinerColorText(first, second, cycle).c_str());
            ImGui::Text("Alpha: %s", combinerAlphaText(first, second, cycle).c_str());
            ImGui::Unindent();
        }
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode low", "Other mode low: %u", call.otherMode[0])) {
        textLines(
            otherModeLowLines(call.otherMode[0], call.otherMode[1], BlenderAnalysis(call.otherMode64())));
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Other mode high", "Other mode high: %u", call.otherMode[1])) {
        textLines(otherModeHighLines(call.otherMode[1]));
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", call.geometryMode)) {
        textLines(geometryModeLines(call.geometryMode, call.cullBothMask, call.shadingSmoothMask));
        ImGui::TreePop();
    }
}

// Each texture tile of the call with the panel of its texture; tiles that copy a framebuffer have
// no texture of their own.
void textureTileNodes(const DebuggerState& state, const Workload& w, const DrawCall& call,
                      const ReplacementPanelContext* panel) {
    // Filtered textures not drawn in copy mode get a replacement's automatic half-texel shift.
    const uint32_t filter = (call.otherMode[1] >> 12) & 3;
    const ReplacementShift hint = filter != 0 && otherModeCycleType(call.otherMode[1]) != CycleCopy
                                      ? ReplacementShift::Auto
                                      : ReplacementShift::None;
    for (uint32_t k = 0; k < call.tileCount && call.tileIndex + k < w.drawCallTiles.size(); k++) {
        const DrawCallTile& tile = w.drawCallTiles[call.tileIndex + k];
        ImGui::PushID(int(k));
        if (state.openSelection && state.selectedTextureTile >= 0) {
            ImGui::SetNextItemOpen(uint32_t(state.selectedTextureTile) == call.tileIndex + k);
        }
        if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(k))) {
            ImGui::Text("Line %u", tile.line);
            ImGui::Text("TMEM %u", tile.tmem);
            ImGui::Text("Palette %u", tile.palette);
            ImGui::Text("Sample Width %u", tile.sampleWidth);
            ImGui::Text("Sample Height %u", tile.sampleHeight);
            if (tile.fromTileCopy) {
                ImGui::Text("Tile Copy ID %llu", static_cast<unsigned long long>(tile.textureHash));
            } else if (panel != nullptr) {
                textureReplacementPanel(*panel, tile.textureHash, hint);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

void callTree(DebuggerState& state, Workload& w, const DebuggerWindowInputs& in,
              const ReplacementPanelContext* panel, DebuggerWindowRequest& request) {
    const CallIndices& s = state.selectedCall;
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        ImGui::PushID(int(f));
        forceOpen(state, f == s.fbPairIndex);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairLabel(f).c_str());
        const FramebufferPair& pair = w.framebufferPairs[f];
        if (ImGui::IsItemHovered()) {
            for (const Projection& p : pair.projections) {
                paint(w, p, colors().hover);
            }
        }
        if (pairOpen) {
            ImGui::Indent();
            ImGui::Text("Display List Address: 0x%08X", pair.displayListAddress);
            ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCount));
            ImGui::Separator();
            for (uint32_t p = 0; p < pair.projections.size(); p++) {
                const Projection& projection = pair.projections[p];
                ImGui::PushID(int(p));
                forceOpen(state, f == s.fbPairIndex && p == s.projectionIndex);
                const bool projectionOpen = ImGui::CollapsingHeader(projectionLabel(w, f, p).c_str());
                if (ImGui::IsItemHovered()) {
                    paint(w, projection, colors().hover);
                }
                if (projectionOpen) {
                    ImGui::Indent();
                    for (uint32_t c = 0; c < projection.callCount; c++) {
                        ImGui::PushID(int(c));
                        const bool selected = CallIndices{f, p, c} == s;
                        forceOpen(state, selected);
                        const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(c)).c_str());
                        DrawCall& call = w.drawCalls[projection.firstCall + c];
                        if (ImGui::IsItemHovered()) {
                            call.highlightColor = colors().hover;
                        }
                        if (selected && state.openSelection) {
                            ImGui::SetScrollHereY(0.0f);
                        }
                        if (callOpen) {
                            ImGui::Indent();
                            if (ImGui::Button("Create draw call mod")) {
                                request.key = DrawCallKey(call, w);
                                request.createPreset = true;
                            }
                            ImGui::Separator();
                            ImGui::Text("Triangle count: %u", call.triangleCount);
                            textureTileNodes(state, w, call, panel);
                            renderStateNodes(call);
                            if (in.shaders != nullptr && in.saveFile) {
                                shaderDumpButtons(*in.shaders, in.saveFile, call);
                            }
                            ImGui::Unindent();
                        }
                        ImGui::PopID();
                    }
                    ImGui::Unindent();
                }
                ImGui::PopID();
            }
            ImGui::Unindent();
        }
        ImGui::PopID();
    }
}

// Switched on, the camera starts from the first perspective projection of the last pair that has one
// (the frame's view as the game set it); with none it keeps what it had.
void freeCameraSwitch(DebuggerState& state, const Workload& w) {
    if (!ImGui::Checkbox("Free Camera Enabled", &state.camera.enabled) || !state.camera.enabled) {
        return;
    }
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        const std::vector<Projection>& projections = w.framebufferPairs[f].projections;
        for (uint32_t p = 0; p < projections.size(); p++) {
            if (projections[p].type == ProjectionType::Perspective) {
                state.initializeCameraFromProjection(w, f, p);
                break;
            }
        }
    }
}

} // namespace

uint32_t hoverHighlightColor() {
    return colors().hover;
}

DebuggerWindowRequest debuggerWindow(DebuggerState& state, Workload* workload,
                                     const DebuggerWindowInputs& in) {
    DebuggerWindowRequest request;
    ImGui::BeginChild("##debugger", ImVec2(0, 0), false, 0);
    // 1.86 names no F4: the scancode is the key index the SDL glue writes.
    if (ImGui::Button(state.paused ? "Resume (F4)" : "Pause (F4)") ||
        ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
        state.paused = !state.paused;
    }
    // One set of refusal popups for every panel of the frame.
    const ReplacementPanelContext panel = makeReplacementPanelContext(in.textures, in.openFile);
    if (workload != nullptr) {
        ImGui::Checkbox("View Transform Groups", &state.viewTransformGroups);
        ImGui::Checkbox("View Native Samplers", &state.viewNativeSamplers);
        ImGui::Separator();
        const FrameStats stats = recolour(state, *workload);
        ImGui::TextUnformatted("Frame stats");
        ImGui::Text("Draw calls: %u", stats.calls);
        ImGui::Text("Triangles: %u", stats.triangles);
        ImGui::Text("Framebuffer Pairs: %u", uint32_t(workload->framebufferPairs.size()));
        ImGui::Text("RDRAM Synchronizations: %u", stats.syncs);
        ImGui::Separator();
        freeCameraSwitch(state, *workload);
    }
    if (in.vi != nullptr && ImGui::CollapsingHeader("VI")) {
        ImGui::Indent();
        drawTextLines(viText(*in.vi));
        ImGui::Unindent();
    }
    if (workload != nullptr) {
        warningsSection(state, *workload);
        listSections(*workload);
        ImGui::Separator();
        callTree(state, *workload, in, in.textures != nullptr ? &panel : nullptr, request);
    }
    replacementPopups(panel);
    ImGui::EndChild();
    state.openSelection = false;
    return request;
}

bool drawCallPicker(DebuggerState& state, const Workload& workload, float x, float y) {
    if (!pickDrawCalls(state, workload, x, y)) {
        return false;
    }
    ImGui::OpenPopup(kPopup);
    return true;
}

bool drawCallIndexPopup(DebuggerState& state, Workload* workload) {
    state.hoveredCall = kNoCall;
    if (workload != nullptr && ImGui::BeginPopup(kPopup)) {
        for (const CallIndices& c : state.callCandidates) {
            DrawCall* call = callAt(*workload, c);
            if (call == nullptr) {
                continue;
            }
            const std::string label = framebufferPairLabel(c.fbPairIndex) + " - " +
                                      projectionLabel(*workload, c.fbPairIndex, c.projectionIndex) +
                                      " - Call #" + std::to_string(c.callIndex);
            const bool chosen = ImGui::Selectable(label.c_str());
            if (ImGui::IsItemHovered()) {
                call->highlightColor = colors().hover;
                state.hoveredCall = c;
            }
            if (chosen) {
                state.selectedCall = c;
                state.selectedLoadOperation = state.selectedTextureTile = -1;
                state.openSelection = true;
                ImGui::CloseCurrentPopup();
                break;
            }
        }
        ImGui::EndPopup();
    } else {
        state.callCandidates.clear();
    }
    return state.openSelection;
}

} // namespace RO64
