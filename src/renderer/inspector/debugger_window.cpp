/*
 * Builds the debugger tab and the call popup from immediate-mode ImGui calls, with everything that
 * must last from one frame to the next kept in DebuggerState. A right click goes through
 * drawCallPicker, which stores the candidates, then drawCallIndexPopup, which turns a chosen entry
 * into selectedCall plus openSelection. debuggerWindow then lets callTree use openSelection to
 * open the path to that call, and clears the flag at its end, so the popup has to run before the
 * tab for a choice to show in the same frame. Colours follow an order too: recolour writes the
 * base colours first, and hovered headers paint over them afterwards.
 */
#include "renderer/inspector/debugger_window.h"

#include <algorithm>
#include <cstdio>

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include "renderer/display_list/blender_analysis.h"
#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/framebuffer_operation.h"
#include "renderer/framebuffer/pixel_conversions.h"
#include "renderer/inspector/debugger_sections.h"
#include "renderer/inspector/draw_call_picker.h"
#include "renderer/inspector/draw_call_texts.h"
#include "renderer/inspector/framebuffer_operation_text.h"
#include "renderer/inspector/render_state_text.h"
#include "renderer/inspector/shader_dump.h"
#include "renderer/textures/texture_cache.h"
#include "renderer/workload/call_highlights.h"

namespace RO64 {
namespace {

// ImGui hides everything from "##" on and uses the string only as an ID. That ID is hashed with
// the current window's ID stack, so OpenPopup in drawCallPicker and BeginPopup in
// drawCallIndexPopup must be reached at the same stack level to mean the same popup.
constexpr const char* kPopup = "##popupCallindices";

// A view switch says when it changes, as the Render tab's do: a tester or a script reading the log
// knows the click took before the tint reaches the screen.
void viewSwitch(const char* label, bool& on) {
    // Checkbox returns true only in the frame the value changes, so one click logs one line, with
    // `on` already holding the new value.
    if (ImGui::Checkbox(label, &on)) {
        std::fprintf(stderr, "[RO64] %s: %s\n", label, on ? "on" : "off");
    }
}

// Resolves a popup candidate to the call itself, or null when the workload no longer has that
// position; candidates stay in the state across frames while the workload may change. The pointer
// goes into w.drawCalls, which drawCallIndexPopup relies on to get the index back by subtraction.
DrawCall* callAt(Workload& w, const CallIndices& c) {
    if (!callExists(w, c)) {
        return nullptr;
    }
    // callIndex counts within its projection, while drawCalls is one array for the whole frame.
    // With firstCall 10 and callIndex 3 the call is drawCalls[13].
    const Projection& p = w.framebufferPairs[c.fbPairIndex].projections[c.projectionIndex];
    return &w.drawCalls[p.firstCall + c.callIndex];
}

// Tints a whole projection by passing its calls' frame-wide indices to the single-call hoverTint.
void hoverTint(DebuggerState& state, Workload& w, const Projection& p) {
    for (uint32_t i = 0; i < p.callCount; i++) {
        hoverTint(state, w, p.firstCall + i);
    }
}

// The calls of a background command's group.
void hoverTint(DebuggerState& state, Workload& w, const CallGroup& group) {
    if (group.framebufferPairIndex >= w.framebufferPairs.size()) {
        return;
    }
    const FramebufferPair& pair = w.framebufferPairs[group.framebufferPairIndex];
    if (group.projectionIndex >= pair.projections.size()) {
        return;
    }
    const Projection& p = pair.projections[group.projectionIndex];
    // The group is clipped to the projection's calls. A group starting at 6 with 4 calls, in a
    // projection of 8, tints calls 6 and 7 and stops there.
    for (uint32_t i = group.callIndex; i < group.callIndex + group.callCount && i < p.callCount; i++) {
        hoverTint(state, w, p.firstCall + i);
    }
}

// The frame's 2D background commands, each the group of calls it drew and the texture of its whole
// image (what a replacement for the background is keyed on).
void s2dCommandsSection(DebuggerState& state, Workload& w, const ReplacementPanelContext* panel) {
    if (w.callGroups.empty()) {
        return;
    }
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    // IsItemHovered refers to the last item drawn, so it has to come straight after the header. It
    // also comes before the early return, so that a closed header still tints its calls.
    if (ImGui::IsItemHovered()) {
        for (const CallGroup& group : w.callGroups) {
            hoverTint(state, w, group);
        }
    }
    if (!open) {
        return;
    }
    ImGui::Indent();
    for (uint32_t n = 0; n < w.callGroups.size(); n++) {
        // The pushed index gives the widgets inside each command their own IDs, so two commands
        // showing the same texture do not share widget state.
        ImGui::PushID(int(n));
        const bool commandOpen = ImGui::CollapsingHeader(("Command #" + std::to_string(n)).c_str());
        if (ImGui::IsItemHovered()) {
            hoverTint(state, w, w.callGroups[n]);
        }
        if (commandOpen && panel != nullptr) {
            textureReplacementPanel(*panel, w.callGroups[n].tag, ReplacementShift::Auto);
        }
        ImGui::PopID();
    }
    ImGui::Unindent();
}

// Figures that recolour gathers while it walks the calls, so the tab needs no second pass over the
// frame.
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
        // The last pair counts as a synchronization whether or not it asks for one. Three pairs of
        // which only the first has needsSync give 2.
        if (pair.needsSync || f + 1 == w.framebufferPairs.size()) {
            stats.syncs++;
        }
        // Only a matching pair writes the address; at -1 nothing matches and the old address
        // stays. viewSliders has already limited the index to this frame's pairs by the time this
        // runs.
        if (int32_t(f) == state.viewFramebufferIndex) {
            state.viewedImageAddress =
                state.viewDepthBuffer ? pair.depthImageAddress : pair.colorImage.address;
        }
        for (uint32_t p = 0; p < pair.projections.size(); p++) {
            const Projection& projection = pair.projections[p];
            stats.calls += projection.callCount;
            for (uint32_t c = 0; c < projection.callCount; c++) {
                DrawCall& call = w.drawCalls[projection.firstCall + c];
                stats.triangles += call.triangleCount;
                // The call hovered in the popup was tinted by drawCallIndexPopup before this pass;
                // recolouring it here would wipe that tint. It is still counted in the statistics
                // above.
                if (state.hoveredCall == CallIndices{f, p, c}) {
                    continue;
                }
                call.highlightColor = viewHighlightColor(state, w, projection, call);
            }
        }
    }
    return stats;
}

// Whether the next header is forced open (the selection's path) or closed while a selection opens.
void forceOpen(const DebuggerState& state, bool onPath) {
    // SetNextItemOpen applies to the next header drawn, so this must be called directly before it.
    // Outside the frame of a selection nothing is forced, and the user's own opening and closing
    // of headers is kept.
    if (state.openSelection) {
        ImGui::SetNextItemOpen(onPath);
    }
}

// "Dump Pixel Shader" and "Dump Vertex Shader": the call's specialised shaders as GLSL, to a file the
// player names.
void shaderDumpButtons(const RasterShaderCache& shaders, const SaveFileDialog& saveFile,
                       const DrawCall& call) {
    // Both buttons are drawn before either result is tested; returning after the first would make
    // the second vanish from the row.
    const bool pixel = ImGui::Button("Dump Pixel Shader");
    ImGui::SameLine();
    const bool vertex = ImGui::Button("Dump Vertex Shader");
    if (!pixel && !vertex) {
        return;
    }
    // The sources are built before the dialog is shown, so a failure is logged without first
    // asking for a file name. saveFile is called untested here: callTree shows these buttons only
    // when it is set.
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
    // The first argument is the node's ID and the second its visible text. Keeping the numbers out
    // of the ID lets the node stay open when the selected values change from frame to frame. The
    // nodes below do the same.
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
    // otherMode[0] is the low word and otherMode[1] the high one. The low word's lines are made
    // from both words and the blender analysis, not from the low word alone.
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
// "Dump TMEM": the texture-memory bytes the cache holds for a texture, to a file the player names.
void dumpTMEMButton(TextureCache* cache, const SaveFileDialog& saveFile, uint64_t hash, uint64_t frame) {
    // Button is evaluated first, so it is drawn even when there is no cache or no dialog; a click
    // then does nothing.
    if (!ImGui::Button("Dump TMEM") || cache == nullptr || !saveFile) {
        return;
    }
    std::string bytes;
    TextureUse use;
    if (!cache->getTextureIndex(hash, frame, use)) {
        return;
    }
    if (const Texture* texture = cache->getTexture(use.slot)) {
        // The bytes are copied out before the dialog opens, so the write afterwards does not
        // depend on the cache's texture pointer.
        bytes.assign(texture->bytesTMEM.begin(), texture->bytesTMEM.end());
    } else {
        return;
    }
    const std::filesystem::path path = saveFile({FileDialogFilter("BIN Files", "bin")});
    if (!path.empty()) {
        writeDumpFile(path, bytes, "TMEM dump");
    }
}

void textureTileNodes(const DebuggerState& state, const Workload& w, const DrawCall& call,
                      const ReplacementPanelContext* panel, TextureCache* cache,
                      const SaveFileDialog& saveFile) {
    // Filtered textures not drawn in copy mode get a replacement's automatic half-texel shift.
    const uint32_t filter = (call.otherMode[1] >> 12) & 3;
    // Both conditions are needed for the shift. With otherMode[1] at 0x2000 the filter field is
    // (0x2000 >> 12) & 3 = 2, so the hint is Auto unless the cycle type is copy.
    const ReplacementShift hint = filter != 0 && otherModeCycleType(call.otherMode[1]) != CycleCopy
                                      ? ReplacementShift::Auto
                                      : ReplacementShift::None;
    for (uint32_t k = 0; k < call.tileCount && call.tileIndex + k < w.drawCallTiles.size(); k++) {
        const DrawCallTile& tile = w.drawCallTiles[call.tileIndex + k];
        ImGui::PushID(int(k));
        // When a tile was named, it is opened and its siblings are closed. When none was (-1), the
        // tiles keep the state the user left them in.
        if (state.openSelection && state.selectedTextureTile >= 0) {
            ImGui::SetNextItemOpen(uint32_t(state.selectedTextureTile) == call.tileIndex + k);
        }
        if (ImGui::TreeNode("Texture tile", "Texture tile #%d:", int(k))) {
            // selectedTextureTile is an index into the frame's drawCallTiles, not the number shown
            // in the label. A value of -1 becomes 4294967295 in the cast and so matches no tile in
            // the array.
            if (state.openSelection && uint32_t(state.selectedTextureTile) == call.tileIndex + k) {
                ImGui::SetScrollHereY(0.0f);
            }
            drawTextLines(textureTileLines(tile));
            // A tile copy shows its textureHash as a plain ID and gets neither a replacement panel
            // nor a TMEM dump.
            if (tile.fromTileCopy) {
                ImGui::Text("Tile Copy ID %llu", static_cast<unsigned long long>(tile.textureHash));
            } else {
                if (panel != nullptr) {
                    textureReplacementPanel(*panel, tile.textureHash, hint);
                }
                dumpTMEMButton(cache, saveFile, tile.textureHash, w.beginValue);
            }
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// Each load operation of the call, opened (and scrolled to) when a warning named it.
void loadOperationNodes(const DebuggerState& state, const Workload& w, const DrawCall& call) {
    for (uint32_t m = 0; m < call.loadCount && call.loadIndex + m < w.loadOperations.size(); m++) {
        // The label counts from 0 within the call, but the selection uses the frame-wide index:
        // with loadIndex 10, "Load operation #2" is loadOperations[12].
        const uint32_t index = call.loadIndex + m;
        ImGui::PushID(int(m));
        if (state.openSelection && state.selectedLoadOperation >= 0) {
            ImGui::SetNextItemOpen(uint32_t(state.selectedLoadOperation) == index);
        }
        if (ImGui::TreeNode("Load operation", "Load operation #%d:", int(m))) {
            // This runs after callTree has asked to scroll to the call's header. ImGui keeps the
            // last request of the frame, so the view ends at the named operation rather than at
            // the call.
            if (state.openSelection && uint32_t(state.selectedLoadOperation) == index) {
                ImGui::SetScrollHereY(0.0f);
            }
            drawTextLines(loadOperationLines(w.loadOperations[index]));
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
}

// What a call recorded besides its render state: attributes, geometry, vertices and model matrices.
void callGeometryNodes(const Workload& w, const Projection& projection, const DrawCall& call) {
    drawTextLines(callHeaderLines(projection, call));
    // The model matrix range is shown only for projections where isTriangles() holds; the others
    // end after their vertex contents.
    if (!projection.isTriangles()) {
        if (ImGui::TreeNode("Triangle contents")) {
            drawTextLines(vertexContentLines(w, projection, call));
            ImGui::TreePop();
        }
        return;
    }
    if (ImGui::TreeNode("Vertex contents")) {
        drawTextLines(vertexContentLines(w, projection, call));
        ImGui::TreePop();
    }
    if (ImGui::TreeNode("Min/Max model matrix", "Min/Max model matrix: %u/%u", call.minTransformIndex,
                        call.maxTransformIndex)) {
        drawTextLines(modelMatrixLines(w, call));
        ImGui::TreePop();
    }
    ImGui::Separator();
}

// "Framebuffer Operations(Start)" or "(End)": what the pair did to its targets before or after its calls.
void framebufferOperationNodes(const char* label, const std::vector<std::vector<FramebufferOperation>>* lists,
                               uint32_t pair) {
    // The order of these tests matters: the null and range checks protect the indexing, and
    // TreeNode comes last so that a pair without operations draws no node. TreePop is owed only
    // when TreeNode returned true, so returning here is balanced.
    if (lists == nullptr || pair >= lists->size() || (*lists)[pair].empty() || !ImGui::TreeNode(label)) {
        return;
    }
    const std::vector<FramebufferOperation>& operations = (*lists)[pair];
    for (uint32_t i = 0; i < operations.size(); i++) {
        ImGui::PushID(int(i));
        if (ImGui::TreeNode("Operation", "Operation #%u", i)) {
            drawTextLines(framebufferOperationLines(operations[i]));
            ImGui::TreePop();
        }
        ImGui::PopID();
    }
    ImGui::TreePop();
}

// Draws the three nested levels of headers and, inside open ones, their details. The frame's
// warnings or the popup set the selection beforehand; here it is only read. `request` is written
// only when the mod button of a call is pressed and otherwise keeps its defaults.
void callTree(DebuggerState& state, Workload& w, const DebuggerWindowInputs& in,
              const ReplacementPanelContext* panel, DebuggerWindowRequest& request) {
    const CallIndices& s = state.selectedCall;
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        // Labels repeat between branches, such as "Call #0" in different projections. The indices
        // pushed at each level keep their IDs apart; without them, headers with the same text
        // would open and close together.
        ImGui::PushID(int(f));
        forceOpen(state, f == s.fbPairIndex);
        const bool pairOpen = ImGui::CollapsingHeader(framebufferPairLabel(f).c_str());
        const FramebufferPair& pair = w.framebufferPairs[f];
        if (ImGui::IsItemHovered()) {
            for (const Projection& p : pair.projections) {
                hoverTint(state, w, p);
            }
        }
        if (pairOpen) {
            ImGui::Indent();
            drawTextLines(pairInformationLines(pair));
            framebufferOperationNodes("Framebuffer Operations(Start)", in.pairOperations[0], f);
            framebufferOperationNodes("Framebuffer Operations(End)", in.pairOperations[1], f);
            for (uint32_t p = 0; p < pair.projections.size(); p++) {
                const Projection& projection = pair.projections[p];
                ImGui::PushID(int(p));
                // A projection index alone is not enough, since projection 0 exists in many pairs;
                // the pair has to match as well for the header to be on the selection's path.
                forceOpen(state, f == s.fbPairIndex && p == s.projectionIndex);
                const bool projectionOpen = ImGui::CollapsingHeader(projectionLabel(w, f, p).c_str());
                if (ImGui::IsItemHovered()) {
                    hoverTint(state, w, projection);
                }
                if (projectionOpen) {
                    ImGui::Indent();
                    drawTextLines(projectionLines(w, projection));
                    for (uint32_t c = 0; c < projection.callCount; c++) {
                        ImGui::PushID(int(c));
                        const bool selected = CallIndices{f, p, c} == s;
                        forceOpen(state, selected);
                        const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(c)).c_str());
                        DrawCall& call = w.drawCalls[projection.firstCall + c];
                        if (ImGui::IsItemHovered()) {
                            hoverTint(state, w, projection.firstCall + c);
                        }
                        // The scroll position is taken from the cursor just after the header, so
                        // this must stay ahead of the call's contents. The 0.0f ratio puts that
                        // spot at the top of the view.
                        if (selected && state.openSelection) {
                            ImGui::SetScrollHereY(0.0f);
                        }
                        if (callOpen) {
                            ImGui::Indent();
                            if (ImGui::Button("Create draw call mod")) {
                                request.key = DrawCallKey(call, w);
                                request.createPreset = true;
                            }
                            callGeometryNodes(w, projection, call);
                            loadOperationNodes(state, w, call);
                            textureTileNodes(state, w, call, panel, in.textures, in.saveFile);
                            renderStateNodes(call);
                            drawTextLines(callColorLines(pair, call));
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
    // Checkbox returns true only on the click, so the camera is set up once when switched on and
    // not again while the user moves it. Switching off returns here too.
    if (!ImGui::Checkbox("Free Camera Enabled", &state.camera.enabled) || !state.camera.enabled) {
        return;
    }
    for (uint32_t f = 0; f < w.framebufferPairs.size(); f++) {
        const std::vector<Projection>& projections = w.framebufferPairs[f].projections;
        for (uint32_t p = 0; p < projections.size(); p++) {
            if (projections[p].type == ProjectionType::Perspective) {
                state.initializeCameraFromProjection(w, f, p);
                // This leaves only the inner loop. Later pairs still run and overwrite the camera,
                // which is how the last pair with a perspective projection wins.
                break;
            }
        }
    }
}

// What the renderer shows instead of the game's picture: another framebuffer pair's image (or its depth),
// the held frame drawn up to a call, and the weight the held frame is drawn with.
void viewSliders(DebuggerState& state, const Workload& w) {
    const int32_t lastPair = int32_t(w.framebufferPairs.size()) - 1;
    ImGui::SliderInt("View Framebuffer", &state.viewFramebufferIndex, -1, lastPair, "%d");
    // The pair count can drop between frames while the index is kept. Viewing pair 4 when the next
    // frame has 3 pairs gives lastPair 2, and the index becomes 2; with no pairs it becomes -1.
    state.viewFramebufferIndex = std::min(state.viewFramebufferIndex, lastPair);
    ImGui::SameLine();
    // The depth switch is greyed out while no pair is viewed, but its value is kept for the next
    // time one is.
    ImGui::BeginDisabled(state.viewFramebufferIndex < 0);
    ImGui::Checkbox("View Depth Buffer", &state.viewDepthBuffer);
    ImGui::EndDisabled();
    const int32_t calls = int32_t(w.drawCalls.size());
    ImGui::SliderInt("View Draw Call", &state.viewDrawCallIndex, -1, calls, "%d");
    state.viewDrawCallIndex = std::min(state.viewDrawCallIndex, calls);
    ImGui::SliderFloat("Interpolation Weight", &state.interpolationWeight, 0.0f, 1.0f, "%.3f");
}

} // namespace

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
        viewSliders(state, *workload);
        viewSwitch("View Transform Groups", state.viewTransformGroups);
        viewSwitch("View Native Samplers", state.viewNativeSamplers);
        ImGui::Separator();
        // Must come after the sliders and view switches, whose values it reads, and before the
        // sections below, whose hover tints would otherwise be overwritten.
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
        // Drawn ahead of callTree so that a selection made by clicking a warning can be opened by
        // the tree in the same pass.
        warningsSection(state, *workload);
        s2dCommandsSection(state, *workload, &panel);
        listSections(*workload);
        ImGui::Separator();
        callTree(state, *workload, in, in.textures != nullptr ? &panel : nullptr, request);
    }
    replacementPopups(panel);
    // ImGui requires EndChild after BeginChild whatever the latter returned, so no path may return
    // before this.
    ImGui::EndChild();
    // The request to open a selection lasts for one drawing of the tab. Left set, it would force
    // the headers and the scroll position every frame and the user could not move away.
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
    // Cleared each frame and set again only by an entry under the mouse; otherwise recolour would
    // go on skipping a call that is no longer hovered.
    state.hoveredCall = kNoCall;
    beginHoverTints(state);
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
                // The subtraction recovers the frame-wide index, for example 13 for
                // &drawCalls[13], which the tint needs instead of the three-part position.
                hoverTint(state, *workload, uint32_t(call - workload->drawCalls.data()));
                state.hoveredCall = c;
            }
            if (chosen) {
                state.selectedCall = c;
                // Drops a tile or load operation named by an earlier warning, so that the tree
                // stops at the chosen call.
                state.selectedLoadOperation = state.selectedTextureTile = -1;
                state.openSelection = true;
                ImGui::CloseCurrentPopup();
                break;
            }
        }
        ImGui::EndPopup();
    } else {
        // Reached when the popup is closed or there is no workload. The candidates are dropped so
        // that stale ones do not outlive the popup.
        state.callCandidates.clear();
    }
    // The flag stays set until debuggerWindow clears it, so this keeps returning true for as long
    // as the tab has not been drawn.
    return state.openSelection;
}

} // namespace RO64
