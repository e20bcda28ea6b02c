// The GPU side of a workload's draw data: one uploaded copy of each array the renderer's shaders read,
// the buffers the vertex pass writes, and the group index buffer.
//
// Uploads are incremental: each array keeps an upload range {begin, end} in elements; `update` queues the
// elements appended since the last `commitRanges`, so a workload that is synchronised several times
// uploads each element once. `beginWorkload` starts a new workload (ranges and output counters to zero).
//
// Used on the owner's thread (the graphics thread at full sync, or the workload thread); the source
// arrays must not be reallocated between `update` and the uploader's `wait`.
#pragma once

#include "renderer/app/render_worker.h"
#include "renderer/display_list/draw_call.h"
#include "renderer/display_list/vector_types.h"
#include "renderer/shaders/raster/shader_description.h"
#include "rhi/render_interface.h"

#include <cstdint>
#include <vector>

namespace RO64 {

struct Workload;

// The texture record of one tile as the raster shaders read it (64 bytes).
struct GPUTile {
    float ulScale[2] = {1.0f, 1.0f}; // scale applied to texture coordinates
    float tcScale[2] = {1.0f, 1.0f}; // texture size over tile size
    uint32_t texelShift[2] = {0, 0}; // reinterpretation words of a tile copy
    uint32_t texelMask[2] = {~0u, ~0u};
    float textureDimensions[3] = {0.0f, 0.0f, 0.0f}; // texels; the third is 1.0 for tile copies
    uint32_t textureIndex = 0;                       // texture-slot mode: the tile's slot (0-7)
    uint32_t flags = 0;                              // bits 0-5 set by the renderer, higher bits kept
    uint32_t padding[3] = {};
};
static_assert(sizeof(GPUTile) == 64);

// One output buffer of the vertex pass, or the group index buffer.
struct OutputBuffer {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    uint64_t capacity = 0; // bytes
    uint64_t used = 0;     // bytes written so far in this workload
};

// The slots of the uploaded arrays. Arrays of 8- and 16-bit elements are read by the shaders as 32-bit
// words (their buffers always have room for the last partial word).
enum class DrawSlot : uint32_t {
    ClipPositions,   // Float4 per vertex
    Texcoords,       // Float2 per vertex
    Colors,          // RGBA8 per vertex
    ProjectionIndex, // 16-bit per vertex
    TransformIndex,  // 16-bit per vertex
    VertexLighting,  // two words per vertex: first light record | lights in use << 16 (the ambient one
                    // included, 0: unlit), then the texture-generation word (look-at << 2 | linear << 1 | on)
    LookAts,          // 32-byte look-at records: the directions texture generation measures normals against
    WorldTransforms,  // Matrix4 per world transform
    LightRecords,     // 48-byte light records
    Viewports,        // 32-byte viewport records
    Modifications,    // two words per vertex modification
    FaceIndices,      // 32-bit, three per triangle
    RawPositions,     // Float4 per raw vertex
    RawTexcoords,     // Float2 per raw vertex
    RawColors,        // Float4 per raw vertex
    CallParams,       // 144-byte per-call colours and constants
    CallDescriptions, // 20-byte shader description per call
    Tiles,            // 64-byte RDP tile per draw-call tile
    TileTextures,     // 64-byte GPU tile per draw-call tile
    // Uploaded only for a frame whose vertices the vertex pass places (`DrawData::frameViewProjections`).
    Positions,        // Float3 per vertex
    PositionDeltas,   // Float3 per vertex
    ViewProjections,  // Matrix4 per projection, then the words of the transforms the frame moves
    NormalTransforms, // Matrix4 per world transform: the inverse-transpose of the frame's
    PreviousWorlds,   // Matrix4 per world transform: at the weight of the frame shown before
    Count
};

class DrawBuffers {
public:
    static constexpr uint32_t SlotCount = uint32_t(DrawSlot::Count);

    struct Range {
        uint64_t begin = 0;
        uint64_t end = 0;
    };

    // Starts a new workload: every range and output counter back to zero (buffers are kept).
    void beginWorkload();
    // Sets every range's end to its array's element count.
    void updateCounts(const Workload& workload);
    // Queues the uploads of the new elements: the 64-byte matrices on `uploaders.matrices`, the GPU tile
    // records (`tileTextures`, filled by the renderer's `resolveTileTextures`) on `uploaders.tiles`, the
    // rest on `uploaders.drawData`; every uploader given gets one submission, also when it has nothing
    // new. All three must be set.
    void update(const Workload& workload, RenderWorker* worker, const DrawUploaders& uploaders);
    void update(const Workload& workload, RenderWorker* worker, BufferUploader& uploader) {
        update(workload, worker, DrawUploaders{&uploader, &uploader, &uploader});
    }
    // Grows the vertex pass's outputs to the workload's vertex count and the group index buffer to
    // `groupIndexCount` indices. Old contents are dropped when a buffer is replaced.
    void growBuffers(const Workload& workload, RenderWorker* worker, uint32_t groupIndexCount = 0);
    // Marks everything queued as sent.
    void commitRanges();
    // Vertices the vertex pass has processed in this workload.
    uint32_t processedVertexCount() const { return uint32_t(outputs[0].used / 16); }

    rhi::RenderBuffer* buffer(DrawSlot slot) const { return slots[uint32_t(slot)].defaultBuffer.get(); }
    uint64_t allocatedSize(DrawSlot slot) const { return slots[uint32_t(slot)].allocatedSize; }
    const Range& range(DrawSlot slot) const { return ranges[uint32_t(slot)]; }

    // GPU tile records of the workload, one per draw-call tile; the renderer fills them.
    std::vector<GPUTile> tileTextures;
    // Positions, texture coordinates, colours written by the vertex pass.
    OutputBuffer outputs[3];
    // World-space positions, normals and motion written by the world pass for a frame whose vertices the
    // vertex pass places; the vertex pass reads the first two. Sized and reset with `outputs`.
    OutputBuffer worldOutputs[3];
    OutputBuffer groupIndices;

    BufferUploader::BufferPair slots[SlotCount];
    Range ranges[SlotCount];

private:
    // Per-call records gathered from the draw calls when the workload carries none of its own.
    std::vector<ShaderDescription> descriptions_;
    std::vector<RDPParams> params_;
    std::vector<Float4> rawPositions_;
    std::vector<Float2> rawTexcoords_;
    std::vector<uint32_t> vertexLighting_; // four words per vertex, as the slot holds them
    std::vector<BufferUploader::Upload> uploads_;
    std::vector<BufferUploader::Upload> submitted_;
};

} // namespace RO64
