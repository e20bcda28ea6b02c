// Draw-call picking: which calls of a recorded frame cover a point of the game's framebuffer, nearest
// first. Rectangles are tested in quarter pixels and have no depth of their own (the later one drawn is
// nearer); triangles by barycentric coordinates over the recorded screen positions (raw triangles over
// their own positions), a hit counting only inside the depth window [0, 1].
//
// Runs on the graphics thread, on a workload the workload thread is not drawing.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "renderer/display_list/workload.h"
#include "renderer/workload/debugger_state.h"

namespace RO64 {

struct CallCandidate {
    CallIndices call;
    float depth = 0.0f;
};

// Every call that covers (x, y), in frame order, each with its depth.
std::vector<CallCandidate> hitTestDrawCalls(const Workload& workload, float x, float y);
// The candidates nearest first (a stable order among equal depths), each call once.
std::vector<CallIndices> orderCandidates(std::vector<CallCandidate> candidates);

// Sets `callCandidates` from a pick at (x, y); false (and nothing changed) when no call is hit.
bool pickDrawCalls(DebuggerState& state, const Workload& workload, float x, float y);

std::string framebufferPairLabel(uint32_t pairIndex);
// "Perspective #1", ...: our kinds by the names the debugger shows.
std::string projectionLabel(const Workload& workload, uint32_t pairIndex, uint32_t projectionIndex);
const char* projectionKindName(ProjectionType type);

// Whether the indices name a call of `workload`.
bool callExists(const Workload& workload, const CallIndices& call);

} // namespace RO64
