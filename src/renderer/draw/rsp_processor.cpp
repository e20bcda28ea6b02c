/*
 * Runs a workload's new vertices through a vertex compute pass and then applies position edits in
 * a second one. updateDescriptorSets works out which vertices are still unprocessed, fills the
 * push constants, advances the outputs' counters and binds the buffers. recordCommandList takes
 * its counts from that stored state, so it must follow the update for the same draw buffers. The
 * edit pass rewrites the first output of the vertex pass, which fixes their order; each pass is
 * skipped when its count is zero.
 */
#include "renderer/draw/rsp_processor.h"

#include "renderer/display_list/workload.h"
#include "renderer/draw/rsp_modify_comp.h"
#include "renderer/draw/rsp_vertex_comp.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace RO64 {

using namespace rhi;

namespace {

constexpr uint32_t kProcessInputs = 13;
constexpr uint32_t kProcessOutputs = 3;
constexpr uint32_t kOutputBinding = 10; // the outputs' first binding; inputs take the others in order
// Descriptors are numbered in the order of the set's ranges: the inputs, then the outputs.

// Binding order of the vertex pass's inputs: the first ten before the outputs, the rest after them.
// `DrawSlot::Count` stands for the world pass's outputs (positions, then normals).
constexpr DrawSlot kProcessSlots[kProcessInputs] = {
    DrawSlot::ClipPositions,   DrawSlot::Texcoords,      DrawSlot::Colors,  DrawSlot::ProjectionIndex,
    DrawSlot::TransformIndex,  DrawSlot::VertexLighting, DrawSlot::LookAts, DrawSlot::Viewports,
    DrawSlot::WorldTransforms, DrawSlot::LightRecords,   DrawSlot::Count,   DrawSlot::Count,
    DrawSlot::ViewProjections,
};
// The world positions are read as floats: four a vertex from the world pass, three from the vertices.
constexpr uint32_t kProcessStrides[kProcessInputs] = {16, 8, 4, 4, 4, 16, 32, 32, 64, 48, 4, 16, 64};
// Index of the first world output among the inputs, not a binding: inputs 10 and 11 read
// worldOutputs[0] and [1].
constexpr uint32_t kFirstWorldOutput = 10;
constexpr uint32_t kOutputStrides[kProcessOutputs] = {16, 8, 16};

constexpr uint32_t inputBinding(uint32_t i) {
    // Leaves bindings 10 to 12 free for the outputs: input 9 stays at 9, input 10 moves to 13 and
    // input 12 to 15.
    return i < kOutputBinding ? i : i + kProcessOutputs;
}

const RenderDescriptorSetDesc& processSetDesc() {
    static const auto ranges = [] {
        std::vector<RenderDescriptorRange> r;
        for (uint32_t i = 0; i < kProcessInputs; i++) {
            r.push_back({RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, inputBinding(i)});
        }
        for (uint32_t i = 0; i < kProcessOutputs; i++) {
            r.push_back({RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, kOutputBinding + i});
        }
        return r;
    }();
    // Points into the vector above, which is static too so that it lives as long as the
    // description.
    static const RenderDescriptorSetDesc desc{ranges.data(), uint32_t(ranges.size())};
    return desc;
}

const RenderDescriptorSetDesc& modifySetDesc() {
    static const RenderDescriptorRange ranges[] = {
        {RenderDescriptorRangeType::STRUCTURED_BUFFER, 1, 0},
        {RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER, 1, 1},
    };
    static const RenderDescriptorSetDesc desc{ranges, 2};
    return desc;
}

std::unique_ptr<RenderPipelineLayout> computeLayout(RenderDevice* device, const RenderDescriptorSetDesc& set,
                                                    uint32_t pushBytes) {
    const RenderPushConstantRange push{0, 0, 0, pushBytes, RenderShaderStageFlags::COMPUTE};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    return device->createPipelineLayout(desc);
}

// -1 unset or empty, else 0 or 1 by the first character.
int environmentSwitch(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        return -1;
    }
    // Only a leading '0' means off, so a value such as "false" gives 1.
    return value[0] == '0' ? 0 : 1;
}

} // namespace

int RSPProcessor::diagnosticForceEndpointCurrent() {
    static std::once_flag once;
    static int value = -1;
    std::call_once(once, [] { value = environmentSwitch("VELTO_DIAG_RSP_FORCE_ENDPOINT_CURRENT"); });
    return value;
}

bool RSPProcessor::diagnosticMarkWCrossing() {
    // Comparing with 1 folds the unset state (-1) into off.
    static const bool value = environmentSwitch("VELTO_DIAG_RSP_MARK_W_CROSSING") == 1;
    return value;
}

RSPProcessor::RSPProcessor(RenderDevice* device) : device(device) {
    processSet = device->createDescriptorSet(processSetDesc());
    modifySet = device->createDescriptorSet(modifySetDesc());
    // The push constant sizes match what recordCommandList pushes: the whole ProcessParams block,
    // and the single edit count.
    processLayout = computeLayout(device, processSetDesc(), sizeof(ProcessParams));
    modifyLayout = computeLayout(device, modifySetDesc(), sizeof(uint32_t));
    processShader = device->createShader(spv_rsp_vertex_comp, sizeof(spv_rsp_vertex_comp), "main",
                                         RenderShaderFormat::SPIRV);
    modifyShader = device->createShader(spv_rsp_modify_comp, sizeof(spv_rsp_modify_comp), "main",
                                        RenderShaderFormat::SPIRV);
    processPipeline = device->createComputePipeline({processLayout.get(), processShader.get()});
    modifyPipeline = device->createComputePipeline({modifyLayout.get(), modifyShader.get()});
}

RSPProcessor::~RSPProcessor() {
    modifySet.reset();
    processSet.reset();
}

void RSPProcessor::updateDescriptorSets(const UpdateParams& params) {
    DrawBuffers& buffers = *params.drawBuffers;
    const DrawData& dd = params.workload->drawData;
    process.vertexStart = buffers.processedVertexCount();
    const uint64_t vertices = dd.vertexCount();
    // The comparison keeps the unsigned difference from wrapping when the workload holds no more
    // vertices than were processed. With 300 processed and 420 in the workload, the pass covers
    // 120 starting at vertex 300.
    process.vertexCount = vertices > process.vertexStart ? uint32_t(vertices - process.vertexStart) : 0;
    process.weights[0] = params.weights[0];
    process.weights[1] = params.weights[1];
    const int forced = diagnosticForceEndpointCurrent();
    // An environment value of 0 or 1 overrides the caller's state; -1 lets it through.
    process.forceEndpointCurrent = forced >= 0 ? uint32_t(forced) : uint32_t(params.endpointIsCurrent);
    process.markWCrossing = diagnosticMarkWCrossing() ? 1 : 0;
    // A frame between two game frames: vertices its transforms move are placed here from their positions.
    const uint64_t moveWords = dd.frameMoveWords;
    // The move words sit in the same array behind the matrices, 16 words to a 64-byte element, and
    // are rounded up to whole elements. With 10 elements and 20 words, 2 elements hold words and 8
    // are projections. The min keeps the subtraction from wrapping.
    const uint64_t projections = dd.frameViewProjections.size() -
                                 std::min<uint64_t>(dd.frameViewProjections.size(), (moveWords + 15) / 16);
    process.transformPositions = dd.frameViewProjections.empty() ? 0 : 1;
    // World transforms claim the words first and projections get the remainder: 20 words with 14
    // transforms and 8 projections give counts of 14 and 6. As worldCount never exceeds moveWords,
    // the next subtraction cannot wrap.
    process.worldCount = uint32_t(std::min<uint64_t>(dd.worldTransforms.size(), moveWords));
    process.projectionCount = uint32_t(std::min<uint64_t>(projections, moveWords - process.worldCount));
    process.lookAtCount = uint32_t(std::min<uint64_t>(dd.lookAtRecords.size(), UINT32_MAX));
    // Outside a placed frame a point light measures its distance from the vertex's own position.
    process.modelPositions = process.transformPositions == 0 && dd.hasPointLights() &&
                                     buffers.allocatedSize(DrawSlot::Positions) != 0
                                 ? 1
                                 : 0;
    // The byte sizes repeat kOutputStrides and must change with it. The 64-bit factors keep large
    // vertex counts from overflowing. The counters move here, before the pass that fills the range
    // is recorded.
    buffers.outputs[0].used += 16ull * process.vertexCount;
    buffers.outputs[1].used += 8ull * process.vertexCount;
    buffers.outputs[2].used += 16ull * process.vertexCount;

    for (uint32_t i = 0; i < kProcessInputs; i++) {
        const RenderBufferStructuredView view{kProcessStrides[i], 0};
        // Point lighting without placed positions reads the vertices' own positions through the
        // input that otherwise carries the world pass's. The view's stride of 4 suits both layouts
        // because the shader input is made of single floats.
        if (i == kFirstWorldOutput && process.modelPositions != 0) {
            processSet->setBuffer(i, buffers.buffer(DrawSlot::Positions),
                                  buffers.allocatedSize(DrawSlot::Positions) / 4 * 4, &view);
            continue;
        }
        if (kProcessSlots[i] == DrawSlot::Count) {
            const OutputBuffer& world = buffers.worldOutputs[i - kFirstWorldOutput];
            processSet->setBuffer(i, world.buffer.get(), world.capacity / 16 * 16, &view);
            continue;
        }
        // Rounded down to whole elements so the range agrees with the view: 100 bytes at a stride
        // of 48 bind 96.
        const uint64_t size =
            buffers.allocatedSize(kProcessSlots[i]) / kProcessStrides[i] * kProcessStrides[i];
        processSet->setBuffer(i, buffers.buffer(kProcessSlots[i]), size, &view);
    }
    for (uint32_t i = 0; i < kProcessOutputs; i++) {
        const RenderBufferStructuredView view{kOutputStrides[i], 0};
        const OutputBuffer& out = buffers.outputs[i];
        // Addressed by descriptor index, 13 to 15, although the shader bindings of these outputs
        // are 10 to 12.
        processSet->setBuffer(kProcessInputs + i, out.buffer.get(),
                              out.capacity / kOutputStrides[i] * kOutputStrides[i], &view);
    }
    // Each edit takes two entries of the list, so 6 entries make 3 edits.
    modify = uint32_t(dd.screenPositionEdits.size() / 2);
    const RenderBufferStructuredView words{4, 0};
    modifySet->setBuffer(0, buffers.buffer(DrawSlot::Modifications),
                         buffers.allocatedSize(DrawSlot::Modifications) / 4 * 4, &words);
    const RenderBufferStructuredView positions{16, 0};
    modifySet->setBuffer(1, buffers.outputs[0].buffer.get(), buffers.outputs[0].capacity / 16 * 16,
                         &positions);
}

void RSPProcessor::recordCommandList(RenderWorker* worker, DrawBuffers& buffers) {
    RenderCommandList* list = worker->commandList.get();
    // With no new vertices the outputs keep what earlier passes wrote, and the edits below can
    // still run on them.
    if (process.vertexCount != 0) {
        RenderBufferBarrier write[kProcessOutputs];
        RenderBufferBarrier read[kProcessOutputs];
        for (uint32_t i = 0; i < kProcessOutputs; i++) {
            write[i] = {buffers.outputs[i].buffer.get(), RenderBufferAccess::WRITE};
            read[i] = {buffers.outputs[i].buffer.get(), RenderBufferAccess::READ};
        }
        list->barriers(RenderBarrierStages::COMPUTE, write, kProcessOutputs, nullptr, 0);
        list->setPipeline(processPipeline.get());
        list->setComputePipelineLayout(processLayout.get());
        list->setComputePushConstants(0, &process);
        list->setComputeDescriptorSet(processSet.get(), 0);
        // Rounded up to whole groups: 130 vertices take 3 groups of 64, the last one partly
        // filled.
        list->dispatch(groupCount(process.vertexCount), 1, 1);
        list->barriers(RenderBarrierStages::GRAPHICS, read, kProcessOutputs, nullptr, 0);
    }
    if (modify != 0) {
        RenderBufferBarrier write{buffers.outputs[0].buffer.get(), RenderBufferAccess::WRITE};
        RenderBufferBarrier read{buffers.outputs[0].buffer.get(), RenderBufferAccess::READ};
        // The vertex pass left the positions readable for drawing. Turning them back to writable
        // also makes the edits wait for its writes; without this the two dispatches could overlap
        // and an edit could be lost.
        list->barriers(RenderBarrierStages::COMPUTE, &write, 1, nullptr, 0);
        list->setPipeline(modifyPipeline.get());
        list->setComputePipelineLayout(modifyLayout.get());
        list->setComputePushConstants(0, &modify);
        list->setComputeDescriptorSet(modifySet.get(), 0);
        list->dispatch(groupCount(modify), 1, 1);
        list->barriers(RenderBarrierStages::GRAPHICS, &read, 1, nullptr, 0);
    }
}

} // namespace RO64
