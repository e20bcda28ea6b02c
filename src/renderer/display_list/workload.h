// The workload: everything one frame's display lists recorded, from one full sync to the next. The
// interpreter writes into the workload at the workload processor's write cursor; full sync hands it
// over. Draw calls are grouped by framebuffer pair (one colour and depth image) and, inside a pair,
// by projection (one camera or one kind of 2D geometry).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "renderer/display_list/debugger_camera.h"
#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/draw_data.h"
#include "renderer/display_list/fixed_point_rect.h"
#include "renderer/display_list/light_records.h"
#include "renderer/display_list/rdp_records.h"

namespace RO64 {

enum class ProjectionType : uint32_t {
    None = 0,
    Perspective = 1, // triangles under a perspective projection
    Triangles = 2,   // other triangles
    Rectangle = 3,
    RawTriangle = 4,
};

// The calls of a projection are a run of the workload's `drawCalls`: calls are only ever appended to
// the last projection of the last pair, so each projection's calls are consecutive.
struct Projection {
    ProjectionType type = ProjectionType::None;
    uint32_t transformIndex = 0;
    uint32_t firstCall = 0;
    uint32_t callCount = 0;
    // The game's lights of the projection's lit calls, summed by direction: one light stands for them.
    ProjectionLights lights;

    bool isTriangles() const {
        return type == ProjectionType::Perspective || type == ProjectionType::Triangles;
    }
};

// Why a framebuffer pair was closed.
enum class FlushReason : uint32_t {
    None = 0,
    SamplesColorImage = 1,
    SamplesDepthImage = 2,
    ColorImageChanged = 3,
    DepthImageChanged = 4,
    ProcessDisplayListsEnd = 5,
};
const char* flushReasonMessage(FlushReason reason);

struct FramebufferPair {
    ImageDescriptor colorImage;
    uint32_t depthImageAddress = 0;
    bool depthWriteSeen = false; // a call with Z_UPD was added
    FixedPointRect scissorUnionRect;
    FixedPointRect drawColorRect;
    FixedPointRect drawDepthRect;
    uint32_t flags = 0;
    uint32_t displayListAddress = 0;
    uint64_t displayListCount = 0;
    uint32_t callCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool needsSync = false;
    bool fillOnly = true;
    uint32_t cycleCounts[4] = {}; // calls per cycle type
    FlushReason flushReason = FlushReason::None;
    std::vector<Projection> projections;

    bool empty() const { return projections.empty(); }

    bool findLastProjection(uint32_t transformIndex, ProjectionType type) const {
        return !projections.empty() && projections.back().transformIndex == transformIndex &&
               projections.back().type == type;
    }
    // `nextCall` is the workload's call count: where this projection's calls will start.
    uint32_t addProjection(uint32_t transformIndex, ProjectionType type, uint32_t nextCall) {
        projections.push_back(Projection{type, transformIndex, nextCall, 0});
        return uint32_t(projections.size() - 1);
    }
    // Whether the frames between two game frames may stand for this pair's image. Not for a pair whose
    // one draw is a rectangle blending with memory (a fade or an overlay over the frame before): drawn
    // part of the way between two frames it would blend with itself. `drawCalls` is the workload's list.
    bool canUseSimpleResolve(const std::vector<DrawCall>& drawCalls) const {
        if (callCount != 1) {
            return true;
        }
        for (const Projection& projection : projections) {
            if (projection.type != ProjectionType::Rectangle || projection.callCount == 0 ||
                projection.firstCall >= drawCalls.size()) {
                continue;
            }
            const DrawCall& call = drawCalls[projection.firstCall];
            const uint32_t low = call.otherMode[0];
            const uint32_t cycle = otherModeCycleType(call.otherMode[1]);
            // The blender cycles that run: both in two-cycle mode, one otherwise; one fewer without
            // force-blend.
            uint32_t cycles = cycle == CycleOne ? 1 : cycle == CycleTwo ? 2 : 0;
            if ((low & kForceBlendBit) == 0 && cycles > 0) {
                cycles--;
            }
            // The blender inputs of such draws, in the first cycle or in the second.
            return !((cycles != 0 && (low & 0xCCC0000u) == 0xC840000u) ||
                     (cycles == 2 && (low & 0x3330000u) == 0x3210000u));
        }
        return true;
    }
    // Counts a call the workload appended to its call list for the last projection.
    void addDrawCall(const DrawCall& call) {
        const uint32_t low = call.otherMode[0];
        const uint32_t cycle = otherModeCycleType(call.otherMode[1]);
        depthRead |= (low & OtherModeL::ZCompareBit) != 0;
        if (low & OtherModeL::ZUpdateBit) {
            depthWrite = true;
            depthWriteSeen = true;
        }
        fillOnly &= (cycle == CycleFill);
        cycleCounts[cycle]++;
        callCount++;
        projections.back().callCount++;
    }
};

// Groups of calls opened by the renderer's own command set, read by the inspector.
struct CallGroup {
    uint32_t framebufferPairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0; // within the projection
    uint32_t callCount = 0;
    uint64_t tag = 0;
};

struct WorkloadWarning {
    uint32_t kind = 0; // 0 load operation (index in `indices[0]`)
    std::string message;
    uint32_t indices[3] = {};
};

struct InspectorMessage {
    uint32_t kind = 0; // 0 load operation, 1 texture tile, 2 draw call
    std::string text;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
    uint32_t callIndex = 0;
};

struct RAMUploadRange {
    uint64_t key = 0;
    uint32_t address = 0;
    uint32_t size = 0;
};

struct Workload {
    uint64_t beginValue = 0;
    uint32_t callCounter = 0;
    uint32_t framebufferPairCount = 0;
    uint32_t finishedPairCount = 0;
    std::vector<FramebufferPair> framebufferPairs;
    std::vector<DrawCall> drawCalls; // every pair's projections index into it
    std::vector<LoadOperation> loadOperations;
    uint32_t lastLoadCount = 0;
    std::vector<DrawCallTile> drawCallTiles;
    std::vector<RDPTile> rdpTiles;
    std::vector<RDPTile> gpuTiles;
    std::vector<RDPParams> rdpParams;
    std::vector<ShaderDescription> renderParams;
    std::vector<DrawCallMaterial> materials;
    std::vector<SceneLightRecord> lights; // scene lights the presets add
    std::vector<Matrix4> worldTransforms;
    std::vector<WorkloadWarning> warnings;
    std::vector<InspectorMessage> inspectorMessages;
    std::vector<CallGroup> callGroups;
    uint32_t triangleFaceIndexCount = 0;
    uint32_t rectIndexBytes = 0;
    uint32_t replayCursors[2] = {};
    std::vector<RAMUploadRange> ramUploads;
    std::vector<uint32_t> changes;
    uint32_t displayRate = 0;
    uint32_t viFramebufferSize[2] = {};
    uint64_t workloadId = 0;
    uint64_t presentId = 0;
    DebuggerCamera debuggerCamera; // the inspector's free camera as the frame was handed over
    bool rerun = false;
    // Of a rerun: the debugger's weight (drawn with w and 1 - w) and how many of the calls it draws
    // ("View Draw Call"; -1 all).
    float debuggerWeight = 1.0f;
    int32_t debuggerCallLimit = -1;
    // The frame's values of the renderer's own display-list commands: a scale and a pair of values
    // carried for the workload's processing, and whether the frame is drawn into console memory at full
    // sync (0 no, 1 yes, 0xFF as the user's option says).
    struct ExtendedValues {
        float scale = 1.0f;
        float pair[2] = {8092.0f, 8092.0f};
        uint8_t renderToRAM = 0xFF;
    } extended;
    uint32_t vertexTestIndexCount = 0;
    DrawData drawData;

    // Resets the workload and stores `value`. Arrays keep their storage, so a steady stream of
    // frames does not allocate.
    void begin(uint64_t value) {
        auto clear = [](auto&... arrays) { (arrays.clear(), ...); };
        clear(framebufferPairs, drawCalls, loadOperations, drawCallTiles, rdpTiles, gpuTiles, rdpParams,
              renderParams, materials, lights, worldTransforms, warnings, inspectorMessages, callGroups,
              ramUploads, changes);
        beginValue = value;
        callCounter = framebufferPairCount = finishedPairCount = lastLoadCount = 0;
        triangleFaceIndexCount = rectIndexBytes = 0;
        replayCursors[0] = replayCursors[1] = 0;
        displayRate = 0;
        viFramebufferSize[0] = viFramebufferSize[1] = 0;
        workloadId = presentId = 0;
        debuggerCamera = DebuggerCamera();
        rerun = false;
        debuggerWeight = 1.0f;
        debuggerCallLimit = -1;
        extended = ExtendedValues();
        vertexTestIndexCount = 0;
        drawData.reset();
    }

    // Appends a pair for these images, or reuses the last pair while it has recorded nothing.
    uint32_t addFramebufferPair(uint32_t colorAddress, uint8_t fmt, uint8_t siz, uint16_t width,
                                uint32_t depthAddress) {
        if (framebufferPairs.empty() || !framebufferPairs.back().empty()) {
            framebufferPairs.emplace_back();
        }
        FramebufferPair& pair = framebufferPairs.back();
        pair = FramebufferPair();
        pair.colorImage = ImageDescriptor{colorAddress, fmt, siz, width};
        pair.depthImageAddress = depthAddress;
        framebufferPairCount = uint32_t(framebufferPairs.size());
        // A reused pair is open again.
        finishedPairCount = std::min(finishedPairCount, framebufferPairCount - 1);
        return framebufferPairCount - 1;
    }

    // Appends a closed call to the last projection of the last pair.
    void addDrawCall(const DrawCall& call) {
        drawCalls.push_back(call);
        framebufferPairs.back().addDrawCall(call);
    }
    uint32_t addProjection(uint32_t transformIndex, ProjectionType type) {
        return framebufferPairs.back().addProjection(transformIndex, type, uint32_t(drawCalls.size()));
    }

    uint32_t currentFramebufferPairIndex() const {
        return framebufferPairs.empty() ? 0 : uint32_t(framebufferPairs.size() - 1);
    }

    // Every draw call in recording order; convenient for tools and tests.
    template <typename F> void forEachDrawCall(F&& f) const {
        for (const FramebufferPair& pair : framebufferPairs) {
            for (const Projection& projection : pair.projections) {
                for (uint32_t i = 0; i < projection.callCount; i++) {
                    f(pair, projection, drawCalls[projection.firstCall + i]);
                }
            }
        }
    }
};

inline const char* flushReasonMessage(FlushReason reason) {
    switch (reason) {
    case FlushReason::SamplesColorImage:
        return "The next framebuffer pair samples from this color image.";
    case FlushReason::SamplesDepthImage:
        return "The next framebuffer pair samples from this depth image.";
    case FlushReason::ColorImageChanged:
        return "The color image was changed.";
    case FlushReason::DepthImageChanged:
        return "The depth image was changed.";
    case FlushReason::ProcessDisplayListsEnd:
        return "All display lists were processed.";
    case FlushReason::None:
        break;
    }
    return "No valid reason provided.";
}

} // namespace RO64
