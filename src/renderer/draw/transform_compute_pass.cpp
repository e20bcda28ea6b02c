/*
 * Runs a compute dispatch that appends 16-byte entries to three output buffers, covering just the
 * vertices not yet processed. Inputs and outputs are views gathered from the draw buffers. After a
 * successful `setup`, `prepare` works out the new range, advances the outputs and writes the
 * descriptor set, then `record` dispatches that range. The range lives in `params`, so each
 * `prepare` needs its `record` before the next one overwrites it.
 */
#include "renderer/draw/transform_compute_pass.h"

namespace RO64 {

using namespace rhi;

TransformComputePass::Inputs TransformComputePass::inputsOf(const DrawBuffers& buffers) {
    auto input = [&](DrawSlot slot) { return Input{buffers.buffer(slot), buffers.allocatedSize(slot)}; };
    return Inputs{input(DrawSlot::Positions),       input(DrawSlot::PositionDeltas),
                  input(DrawSlot::Colors),          input(DrawSlot::TransformIndex),
                  input(DrawSlot::WorldTransforms), input(DrawSlot::NormalTransforms),
                  input(DrawSlot::PreviousWorlds)};
}

// These point into `buffers`, so the growth of `used` in `prepare` persists there and sets the
// next call's start.
TransformComputePass::Outputs TransformComputePass::outputsOf(DrawBuffers& buffers) {
    return Outputs{&buffers.worldOutputs[0], &buffers.worldOutputs[1], &buffers.worldOutputs[2]};
}

bool TransformComputePass::setup(RenderDevice* device) {
    descriptorSet.reset();
    descriptorSet = device->createDescriptorSet(BuiltinShaderSet::transformComputeSetDesc());
    return descriptorSet != nullptr;
}

void TransformComputePass::prepare(const Inputs& inputs, const Outputs& outputs, uint32_t vertexCount,
                                   float curW, float prevW) {
    // `vertexCount` is a running total, not the number to add. With 1600 bytes used and a total of
    // 164, the start is 100 and 64 vertices are new. The start comes from positions alone, so all
    // three outputs must advance together.
    params.vertexStart = uint32_t(outputs.positions->used / 16);
    params.vertexCount = vertexCount > params.vertexStart ? vertexCount - params.vertexStart : 0;
    params.prevFrameWeight = prevW;
    params.curFrameWeight = curW;
    for (OutputBuffer* out : {outputs.positions, outputs.normals, outputs.velocities}) {
        // Nothing here grows the buffers, so their capacity must already cover the total.
        out->used += 16ull * params.vertexCount;
    }
    // Array order is binding order, 0 to 6, and must stay in step with `strides`.
    const Input* bound[] = {&inputs.positions,     &inputs.deltas, &inputs.normals,
                            &inputs.worldIndices,  &inputs.worlds, &inputs.inverseTransposeWorlds,
                            &inputs.previousWorlds};
    constexpr uint32_t strides[] = {4, 4, 4, 4, 64, 64, 64};
    for (uint32_t i = 0; i < 7; i++) {
        const RenderBufferStructuredView view{strides[i], 0};
        // Rounds the size down to whole elements: 100 bytes at stride 64 binds 64.
        descriptorSet->setBuffer(i, bound[i]->buffer, bound[i]->size / strides[i] * strides[i], &view);
    }
    uint32_t descriptor = 7; // bindings 8 to 10
    for (OutputBuffer* out : {outputs.positions, outputs.normals, outputs.velocities}) {
        const RenderBufferStructuredView view{16, 0};
        descriptorSet->setBuffer(descriptor++, out->buffer.get(), out->capacity / 16 * 16, &view);
    }
}

void TransformComputePass::record(RenderCommandList* list, const BuiltinPipeline& program,
                                  const Outputs& outputs) const {
    // A total that has not grown leaves nothing to dispatch.
    if (params.vertexCount == 0) {
        return;
    }
    RenderBufferBarrier write[3], read[3];
    const OutputBuffer* outs[3] = {outputs.positions, outputs.normals, outputs.velocities};
    for (uint32_t i = 0; i < 3; i++) {
        write[i] = {outs[i]->buffer.get(), RenderBufferAccess::WRITE};
        read[i] = {outs[i]->buffer.get(), RenderBufferAccess::READ};
    }
    list->barriers(RenderBarrierStages::COMPUTE, write, 3, nullptr, 0);
    list->setPipeline(program.pipeline.get());
    list->setComputePipelineLayout(program.layout.get());
    list->setComputePushConstants(0, &params);
    list->setComputeDescriptorSet(descriptorSet.get(), 0);
    // Rounds up to groups of 64, so 65 vertices take two groups.
    list->dispatch((params.vertexCount + 63) / 64, 1, 1);
    // Makes the results readable by later compute work.
    list->barriers(RenderBarrierStages::COMPUTE, read, 3, nullptr, 0);
}

} // namespace RO64
