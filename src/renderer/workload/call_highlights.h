// The debugger's tints of draw calls: the view colours ("View Native Samplers", "View Transform Groups")
// and the hover highlight of a header or popup entry under the mouse.
//
// The debugger paints them into the frame it shows, and the frames the game goes on to draw get them
// from `tintCalls` before they are handed to the renderer: a tint shows while the game runs, not only in
// a held frame. Hover tints are kept by draw-call index from one inspector frame to the next frames
// drawn; the next inspector frame starts them again, so a hover tint lasts as long as the hover.
//
// Graphics thread only, like the debugger state.
#pragma once

#include <cstdint>
#include <vector>

#include "renderer/workload/debugger_state.h"

namespace RO64 {

struct DrawCall;
struct Projection;
struct Workload;

// Packed as the renderer reads it: red in the top byte, alpha in the low byte; 0 is no highlight.
uint32_t hoverHighlightColor();
// The native-sampler view's colour of a call: grey without tiles, green when every tile samples
// natively, blue when some do, red when none does.
uint32_t nativeSamplerColor(const Workload& workload, const DrawCall& call);
// The transform-group view's colour: a random red per group, a random blue per ungrouped call's matrix,
// grey for group 0; the same for a group in every frame.
uint32_t groupColor(const Workload& workload, const DrawCall& call);
// What the view switches give a call of `projection` (0: none); native samplers win over groups.
uint32_t viewHighlightColor(const DebuggerState& state, const Workload& workload,
                            const Projection& projection, const DrawCall& call);

// A new inspector frame: the hover tints of the last one end.
void beginHoverTints(DebuggerState& state);
// Call `drawCallIndex` (into the workload's draw calls) is under the mouse in this inspector frame.
void hoverTint(DebuggerState& state, Workload& workload, uint32_t drawCallIndex);

// A frame about to be drawn, its calls' colours cleared: the view colours and the last inspector frame's
// hover tints, while the inspector is shown.
void tintCalls(const DebuggerState& state, Workload& workload);

// What the tints of the frames drawn follow. A game that holds its last frame draws no new one to take
// a change: its owner then draws that frame again.
struct CallTints {
    bool shown = false;
    bool transformGroups = false;
    bool nativeSamplers = false;
    std::vector<uint32_t> hovered;
    bool operator==(const CallTints&) const = default;
};
CallTints callTints(const DebuggerState& state);

} // namespace RO64
