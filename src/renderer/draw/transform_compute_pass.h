// The world pass: the built-in RSPWorld program over the vertices of a workload, which writes each
// vertex's world-space position at the frame's weight, its turned normal and its motion since the frame
// shown before into three output buffers (16 bytes a vertex each). `prepare` takes the vertices appended
// since the outputs were last filled (their counters say how far) and binds the buffers; `record` records
// the dispatch, one thread per vertex in groups of 64, between write and read barriers of the outputs.
//
// Used on its owner's thread only.
#pragma once

#include "renderer/draw/draw_buffers.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <memory>

namespace RO64 {

class TransformComputePass {
public:
    // A bound buffer and its size in bytes.
    struct Input {
        rhi::RenderBuffer* buffer = nullptr;
        uint64_t size = 0;
    };
    // The program's inputs, bindings 1 to 7: positions and their deltas (three floats a vertex), normals
    // (signed bytes x, y, z in a word a vertex), world indices (16 bits a vertex), and the world,
    // inverse-transpose world and previous world matrices (64 bytes each).
    struct Inputs {
        Input positions, deltas, normals, worldIndices, worlds, inverseTransposeWorlds, previousWorlds;
    };
    // Positions, normals and velocities written.
    struct Outputs {
        OutputBuffer* positions = nullptr;
        OutputBuffer* normals = nullptr;
        OutputBuffer* velocities = nullptr;
    };

    // A workload's: its uploaded positions, deltas, colours (the normals ride in them), world indices,
    // world matrices, and the frame's normal transforms and previous worlds; written into its world
    // outputs.
    static Inputs inputsOf(const DrawBuffers& buffers);
    static Outputs outputsOf(DrawBuffers& buffers);

    // False when the device could not make the descriptor set.
    bool setup(rhi::RenderDevice* device);

    // The vertices from the outputs' fill to `vertexCount`, at weights `curW` (the frame drawn) and `prevW`
    // (the frame shown before); the counters grow by what the dispatch will write.
    void prepare(const Inputs& inputs, const Outputs& outputs, uint32_t vertexCount, float curW, float prevW);
    // Nothing when `prepare` found no new vertex.
    void record(rhi::RenderCommandList* list, const BuiltinPipeline& program, const Outputs& outputs) const;

    const RSPWorldConstants& constants() const { return params; }

private:
    RSPWorldConstants params;
    std::unique_ptr<rhi::RenderDescriptorSet> descriptorSet;
};

} // namespace RO64
