/*
 * Draw calls get a debug tint here, packed as an RGBA8 colour in `highlightColor`, where 0 stands
 * for no tint. Hovered calls are gathered with beginHoverTints and then hoverTint, which also
 * colours them at once; tintCalls applies the view colours and the gathered hover list to a whole
 * workload. callTints hands the same choices on as a value instead of writing to the calls.
 */
#include "renderer/workload/call_highlights.h"

#include "renderer/display_list/matrix_math.h"
#include "renderer/display_list/workload.h"
#include "renderer/framebuffer/pixel_conversions.h"

namespace RO64 {
namespace {

// The fixed colours, packed once.
struct Colors {
    uint32_t hover = float4ToRgba8({1.0f, 0.0f, 1.0f, 0.5f});
    uint32_t noTiles = float4ToRgba8({0.25f, 0.25f, 0.25f, 0.5f});
    uint32_t allNative = float4ToRgba8({0.25f, 0.75f, 0.25f, 0.5f});
    uint32_t someNative = float4ToRgba8({0.25f, 0.25f, 0.75f, 0.5f});
    uint32_t noneNative = float4ToRgba8({0.75f, 0.25f, 0.25f, 0.5f});
    uint32_t groupZero = float4ToRgba8({0.25f, 0.25f, 0.25f, 0.5f});
};
// The colours are built on the first call, and the language makes that initialisation happen once
// even with several threads.
const Colors& colors() {
    static const Colors c;
    return c;
}

} // namespace

uint32_t hoverHighlightColor() {
    return colors().hover;
}

uint32_t nativeSamplerColor(const Workload& w, const DrawCall& call) {
    const uint32_t n = call.tileCount;
    if (n == 0) {
        return colors().noTiles;
    }
    uint32_t k = 0;
    // Tiles past the end of rdpTiles are not counted as native: a call with 3 tiles, of which 2
    // are in range and native, gets k = 2 and the "some" colour.
    for (uint32_t i = 0; i < n && call.tileIndex + i < w.rdpTiles.size(); i++) {
        k += w.rdpTiles[call.tileIndex + i].nativeSampler != 0;
    }
    return k == n ? colors().allNative : k == 0 ? colors().noneNative : colors().someNative;
}

uint32_t groupColor(const Workload& w, const DrawCall& call) {
    const DrawData& dd = w.drawData;
    const uint32_t matrix = call.minTransformIndex;
    // 0xFFFFFFFF stands for "no group" and remains when either index is out of range; the matrix
    // index then seeds the colour instead.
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
    // Calls without a group come out blue and grouped ones red, so the two kinds stay apart: with
    // r1 and r2 both 0.5 the colours are (0, 0.125, 0.625) and (0.625, 0.125, 0).
    if (group == 0xFFFFFFFF) {
        return float4ToRgba8({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f});
    }
    return float4ToRgba8({0.25f + 0.75f * r2, 0.25f * r1, 0.0f, 0.5f});
}

// The sampler view wins when both views are on. In the group view, projections that are not
// triangles get 0.
uint32_t viewHighlightColor(const DebuggerState& state, const Workload& w, const Projection& projection,
                            const DrawCall& call) {
    if (state.viewNativeSamplers) {
        return nativeSamplerColor(w, call);
    }
    return state.viewTransformGroups && projection.isTriangles() ? groupColor(w, call) : 0;
}

void beginHoverTints(DebuggerState& state) {
    state.hoverTints.clear();
}

void hoverTint(DebuggerState& state, Workload& w, uint32_t drawCallIndex) {
    if (drawCallIndex >= w.drawCalls.size()) {
        return;
    }
    w.drawCalls[drawCallIndex].highlightColor = colors().hover;
    state.hoverTints.push_back(drawCallIndex);
}

CallTints callTints(const DebuggerState& state) {
    if (!state.tintFrames) {
        return {};
    }
    return {true, state.viewTransformGroups, state.viewNativeSamplers, state.hoverTints};
}

void tintCalls(const DebuggerState& state, Workload& w) {
    if (!state.tintFrames) {
        return;
    }
    if (state.viewNativeSamplers || state.viewTransformGroups) {
        for (const FramebufferPair& pair : w.framebufferPairs) {
            for (const Projection& projection : pair.projections) {
                for (uint32_t c = 0; c < projection.callCount; c++) {
                    DrawCall& call = w.drawCalls[projection.firstCall + c];
                    call.highlightColor = viewHighlightColor(state, w, projection, call);
                }
            }
        }
    }
    // Hover comes last so that it overrides the view colour. The indices were checked against the
    // workload given to hoverTint, which need not be this one, so they are checked again.
    for (const uint32_t index : state.hoverTints) {
        if (index < w.drawCalls.size()) {
            w.drawCalls[index].highlightColor = colors().hover;
        }
    }
}

} // namespace RO64
