// The vertex pass: transforms every new vertex of a workload on the GPU. A compute pass over the vertices
// appended since the last call writes screen positions (native pixels times w), texture coordinates and
// colours into the draw buffers' three outputs; a second pass applies the game's vertex modifications to
// the written positions. The framebuffer renderer records both ahead of its passes.
//
// Used on its owner's thread only.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/draw/draw_buffers.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <memory>

namespace RO64 {

struct Workload;

class RSPProcessor {
public:
    // Push constants of the vertex pass (44 bytes). `weights[0]` is the frame's weight between the previous
    // game frame (0) and the current one (1), `weights[1]` the weight of the frame shown before it.
    struct ProcessParams {
        uint32_t vertexStart = 0;
        uint32_t vertexCount = 0;
        float weights[2] = {0.0f, 0.0f};
        uint32_t forceEndpointCurrent = 0;
        uint32_t markWCrossing = 0;
        uint32_t transformPositions = 0; // clip positions from positions where the frame's words say
        uint32_t worldCount = 0;         // world transforms with a word (the projections' words follow)
        uint32_t projectionCount = 0;    // view-projections of the frame, ahead of the words
        uint32_t lookAtCount = 0;        // look-at records a texture-generating vertex may name
        uint32_t modelPositions = 0;     // point lights read the vertices' own positions (not placed)
    };
    static_assert(sizeof(ProcessParams) == 44);

    // What the owner hands over for one workload or interpolated frame.
    struct UpdateParams {
        RenderWorker* worker = nullptr;
        const Workload* workload = nullptr;
        DrawBuffers* drawBuffers = nullptr;
        float weights[2] = {0.0f, 0.0f};
        bool endpointIsCurrent = false; // the frame interpolation's state
    };

    explicit RSPProcessor(rhi::RenderDevice* device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    // False when the device could not build the pass's programs.
    bool isValid() const { return processPipeline != nullptr && modifyPipeline != nullptr; }

    // Fills the push constants, binds the current buffers and advances the outputs' counters.
    void updateDescriptorSets(const UpdateParams& params);
    // Records the two passes into the worker's open command list.
    void recordCommandList(RenderWorker* worker, DrawBuffers& drawBuffers);

    const ProcessParams& processParams() const { return process; }
    uint32_t modifyCount() const { return modify; }

    // Groups of 64 threads for `count` items.
    static uint32_t groupCount(uint32_t count) { return (count + 63) / 64; }
    // The diagnostic switches, read from the environment once per process. A value decides when it is
    // set and not empty: its first character '0' means off.
    static int diagnosticForceEndpointCurrent(); // -1 when unset
    static bool diagnosticMarkWCrossing();

private:
    rhi::RenderDevice* device;
    ProcessParams process;
    uint32_t modify = 0;
    std::unique_ptr<rhi::RenderPipelineLayout> processLayout;
    std::unique_ptr<rhi::RenderPipelineLayout> modifyLayout;
    std::unique_ptr<rhi::RenderShader> processShader;
    std::unique_ptr<rhi::RenderShader> modifyShader;
    std::unique_ptr<rhi::RenderPipeline> processPipeline;
    std::unique_ptr<rhi::RenderPipeline> modifyPipeline;
    std::unique_ptr<rhi::RenderDescriptorSet> processSet;
    std::unique_ptr<rhi::RenderDescriptorSet> modifySet;
};

} // namespace RO64
