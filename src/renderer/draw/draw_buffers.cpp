/*
 * Feeds a workload's vertex, matrix, call and tile arrays to GPU buffers and sizes the buffers
 * that the vertex and world passes write. Per workload, beginWorkload zeroes the ranges, then
 * updateCounts sets their ends and update submits the elements between begin and end, so the
 * counts must be set before update. commitRanges then moves each begin up to its end, which makes
 * a later round in the same workload send just what was appended. growBuffers works apart from the
 * ranges: it follows the vertex and index counts and resets the output counters when contents are
 * lost. The slot table, the DrawSlot enum and the source list in update share one order and must
 * change together.
 */
#include "renderer/draw/draw_buffers.h"

#include "renderer/display_list/workload.h"

#include <algorithm>
#include <bit>

namespace RO64 {

using namespace rhi;

namespace {

// Ranges count elements, not bytes, so the stride goes to the uploader along with them.
struct SlotSpec {
    uint32_t stride;
    RenderBufferFlags flags;
};

constexpr RenderBufferFlags Storage = RenderBufferFlags::STORAGE;
constexpr RenderBufferFlags Vertex = RenderBufferFlags::VERTEX;

// Element size and buffer usage of each slot, in slot order.
constexpr SlotSpec kSlots[DrawBuffers::SlotCount] = {
    {16, Storage},                           // ClipPositions
    {8, Storage},                            // Texcoords
    {4, Storage},                            // Colors
    {2, Storage},                            // ProjectionIndex
    {2, Storage},                            // TransformIndex
    {16, Storage},                           // VertexLighting
    {32, Storage},                           // LookAts
    {64, Storage},                           // WorldTransforms
    {48, Storage},                           // LightRecords
    {32, Storage},                           // Viewports
    {8, Storage},                            // Modifications (two words)
    {4, RenderBufferFlags::INDEX | Storage}, // FaceIndices
    {16, Vertex},                            // RawPositions
    {8, Vertex},                             // RawTexcoords
    {16, Vertex},                            // RawColors
    {sizeof(RDPParams), Storage},            // CallParams
    {sizeof(ShaderDescription), Storage},    // CallDescriptions
    {sizeof(RDPTile), Storage},              // Tiles
    {sizeof(GPUTile), Storage},              // TileTextures
    {12, Storage},                           // Positions
    {12, Storage},                           // PositionDeltas
    {64, Storage},                           // ViewProjections
    {64, Storage},                           // NormalTransforms
    {64, Storage},                           // PreviousWorlds
};

// The LookAts stride is a literal 32 in the table above; this stops the build if the record's size
// drifts from it.
static_assert(sizeof(LookAtRecord) == 32);

// Which of a drawing object's uploaders carries a slot.
BufferUploader* uploaderOf(DrawSlot slot, const DrawUploaders& uploaders) {
    switch (slot) {
    case DrawSlot::WorldTransforms:
    case DrawSlot::ViewProjections:
    case DrawSlot::NormalTransforms:
    case DrawSlot::PreviousWorlds:
        return uploaders.matrices;
    case DrawSlot::TileTextures:
        return uploaders.tiles;
    default:
        return uploaders.drawData;
    }
}

// Works because 256 is a power of two: 1200 becomes 1280, and 1280 stays 1280.
uint64_t roundUp256(uint64_t bytes) {
    return (bytes + 255) & ~uint64_t(255);
}

// True when the buffer was replaced (its contents dropped).
bool growOutput(RenderDevice* device, OutputBuffer& output, uint64_t needed, uint64_t capacity,
                RenderBufferFlags flags) {
    // `needed` decides whether to replace, while `capacity` is the larger size then allocated, so
    // small growth does not reallocate each time.
    if (output.buffer != nullptr && output.capacity >= needed) {
        return false;
    }
    // The floor of 256 gives a workload without vertices or indices a real buffer instead of one
    // of zero bytes.
    output.capacity = std::max<uint64_t>(capacity, 256);
    output.buffer =
        device->createBuffer(RenderBufferDesc::Make(output.capacity, RenderHeapType::DEFAULT, flags));
    output.used = 0;
    return true;
}

} // namespace

// The gathered arrays must be emptied along with the ranges: update continues from their current
// sizes, so leftovers would stand in for the new workload's first calls and raw vertices.
void DrawBuffers::beginWorkload() {
    for (Range& r : ranges) {
        r = Range();
    }
    for (OutputBuffer& o : outputs) {
        o.used = 0;
    }
    for (OutputBuffer& o : worldOutputs) {
        o.used = 0;
    }
    groupIndices.used = 0;
    tileTextures.clear();
    descriptions_.clear();
    params_.clear();
    rawTexcoords_.clear();
    rawPositions_.clear();
    vertexLighting_.clear();
}

// Sets just the ends; begins stay where commitRanges left them. Call it after the tile records are
// filled, since their count is taken here. A vertex counts for VertexLighting once all four of its
// source arrays hold it, hence the minimum, and a modification is two words, hence the halving.
void DrawBuffers::updateCounts(const Workload& workload) {
    const DrawData& dd = workload.drawData;
    auto set = [this](DrawSlot slot, size_t count) { ranges[uint32_t(slot)].end = count; };
    set(DrawSlot::ClipPositions, dd.clipPositions.size());
    set(DrawSlot::Texcoords, dd.texcoords.size());
    set(DrawSlot::Colors, dd.colors.size());
    set(DrawSlot::ProjectionIndex, dd.projectionIndices.size());
    set(DrawSlot::TransformIndex, dd.transformIndices.size());
    set(DrawSlot::VertexLighting, std::min({dd.lightIndices.size(), dd.lightCounts.size(),
                                            dd.texGenWords.size(), dd.fogIndices.size()}));
    set(DrawSlot::LookAts, dd.lookAtRecords.size());
    set(DrawSlot::WorldTransforms, dd.worldTransforms.size());
    set(DrawSlot::LightRecords, dd.lightRecords.size());
    set(DrawSlot::Viewports, dd.viewports.size());
    set(DrawSlot::Modifications, dd.screenPositionEdits.size() / 2);
    set(DrawSlot::FaceIndices, dd.faceIndices.size());
    set(DrawSlot::RawPositions, dd.rectPositions.size());
    set(DrawSlot::RawTexcoords, dd.rectTexcoords.size());
    set(DrawSlot::RawColors, dd.rectColors.size());
    set(DrawSlot::CallParams, workload.drawCalls.size());
    set(DrawSlot::CallDescriptions, workload.drawCalls.size());
    set(DrawSlot::Tiles, workload.rdpTiles.size());
    set(DrawSlot::TileTextures, tileTextures.size());
    // While a slot is held at zero its begin stays at zero too, so if point lights first appear in
    // a later round, Positions is sent from vertex 0 and not just from the newest vertex.
    const bool placed = !dd.frameViewProjections.empty();
    // Point lights outside a placed frame read the vertices' own positions too.
    set(DrawSlot::Positions, placed || dd.hasPointLights() ? dd.positions.size() : 0);
    set(DrawSlot::PositionDeltas, placed ? dd.positionDeltas.size() : 0);
    set(DrawSlot::ViewProjections, dd.frameViewProjections.size());
    set(DrawSlot::NormalTransforms, placed ? dd.frameNormalTransforms.size() : 0);
    set(DrawSlot::PreviousWorlds, placed ? dd.framePreviousWorlds.size() : 0);
}

// Builds the gathered arrays first and takes their data pointers afterwards, because appending may
// reallocate them. The upload entries point into this object's vectors and slots, so it must stay
// in place while an uploader still uses its list.
void DrawBuffers::update(const Workload& workload, RenderWorker* worker, const DrawUploaders& uploaders) {
    const DrawData& dd = workload.drawData;
    // Per-call records: the workload's own when it has one per call, else gathered from the calls.
    const void* params = workload.rdpParams.data();
    if (workload.rdpParams.size() != workload.drawCalls.size()) {
        // Resumes after the calls gathered in earlier rounds; a call changed after it was gathered
        // keeps its old record here.
        for (size_t i = params_.size(); i < workload.drawCalls.size(); i++) {
            params_.push_back(workload.drawCalls[i].rdpParams);
        }
        params = params_.data();
    }
    const void* descriptions = workload.renderParams.data();
    if (workload.renderParams.size() != workload.drawCalls.size()) {
        for (size_t i = descriptions_.size(); i < workload.drawCalls.size(); i++) {
            descriptions_.push_back(workload.drawCalls[i].shaderDescription);
        }
        descriptions = descriptions_.data();
    }
    // Raw vertices as the raster input expects them: positions multiplied by w, two texture coordinates.
    for (size_t i = rawPositions_.size(); i < dd.rectPositions.size(); i++) {
        const Float4& p = dd.rectPositions[i];
        // The divide by w undoes this: x 2 with w 0.5 is stored as 1, and 1 / 0.5 gives 2 again.
        rawPositions_.push_back({p.x * p.w, p.y * p.w, p.z * p.w, p.w});
    }
    for (size_t i = rawTexcoords_.size(); i < dd.rectTexcoords.size(); i++) {
        rawTexcoords_.push_back({dd.rectTexcoords[i].x, dd.rectTexcoords[i].y});
    }
    // The vertex pass reads each vertex's lights, texture generation and fog as one record: it may bind
    // no more buffers than it does. A fog index past the records leaves the vertex unfogged.
    const Range& lighting = ranges[uint32_t(DrawSlot::VertexLighting)];
    // Resizing keeps the words of earlier vertices, so the loop fills in just the new ones.
    vertexLighting_.resize(4 * lighting.end);
    for (uint64_t n = lighting.begin; n < lighting.end; n++) {
        const uint32_t fog = dd.fogIndices[n];
        // Fog indices count from 1, with 0 for none: index 1 reads fogRecords[0].
        const bool fogged = fog != 0 && fog <= dd.fogRecords.size();
        const FogRecord record = fogged ? dd.fogRecords[fog - 1] : FogRecord();
        uint32_t* words = &vertexLighting_[4 * n];
        // First light 5 with 3 lights and fog gives 0x01030005. The count has to fit in 8 bits, or
        // it would run into the fog flag at bit 24.
        words[0] = uint32_t(dd.lightIndices[n]) | uint32_t(dd.lightCounts[n]) << 16 | uint32_t(fogged) << 24;
        words[1] = dd.texGenWords[n];
        words[2] = std::bit_cast<uint32_t>(record.multiplier);
        words[3] = std::bit_cast<uint32_t>(record.offset);
    }
    const void* sources[SlotCount] = {
        dd.clipPositions.data(),
        dd.texcoords.data(),
        dd.colors.data(),
        dd.projectionIndices.data(),
        dd.transformIndices.data(),
        vertexLighting_.data(),
        dd.lookAtRecords.data(),
        dd.worldTransforms.data(),
        dd.lightRecords.data(),
        dd.viewports.data(),
        dd.screenPositionEdits.data(),
        dd.faceIndices.data(),
        rawPositions_.data(),
        rawTexcoords_.data(),
        dd.rectColors.data(),
        params,
        descriptions,
        workload.rdpTiles.data(),
        tileTextures.data(),
        dd.positions.data(),
        dd.positionDeltas.data(),
        dd.frameViewProjections.data(),
        dd.frameNormalTransforms.data(),
        dd.framePreviousWorlds.data(),
    };
    uploads_.resize(SlotCount);
    for (uint32_t k = 0; k < SlotCount; k++) {
        BufferUploader::Upload& u = uploads_[k];
        u.source = sources[k];
        u.begin = ranges[k].begin;
        u.end = ranges[k].end;
        u.stride = kSlots[k].stride;
        u.bufferFlags = kSlots[k].flags;
        u.formats.clear();
        u.destination = &slots[k];
    }
    // An uploader keeps the list it was given last and records its copies from it: each one is given
    // its own slots now, once.
    for (BufferUploader* uploader : uploaders.distinct()) {
        // When one uploader fills several roles, its slots go out in a single list; a second
        // submit would replace the first.
        submitted_.clear();
        for (uint32_t k = 0; k < SlotCount; k++) {
            if (uploaderOf(DrawSlot(k), uploaders) == uploader) {
                submitted_.push_back(uploads_[k]);
            }
        }
        uploader->submit(worker, submitted_);
    }
}

// Outputs get room for half as many vertices again: 100 vertices need 1600 bytes of positions and
// get 2560, enough for 160.
void DrawBuffers::growBuffers(const Workload& workload, RenderWorker* worker, uint32_t groupIndexCount) {
    RenderDevice* device = worker->device;
    const uint64_t v = workload.drawData.vertexCount();
    const uint64_t full = (24 * v + 255) & ~uint64_t(255);
    const RenderBufferFlags outputFlags = Vertex | Storage | RenderBufferFlags::UNORDERED_ACCESS;
    bool replaced = growOutput(device, outputs[0], 16 * v, full, outputFlags);
    // `|=` does not short-circuit, so the remaining buffers are still grown after one was
    // replaced.
    replaced |= growOutput(device, outputs[1], 8 * v, roundUp256(12 * v), outputFlags);
    replaced |= growOutput(device, outputs[2], 16 * v, full, outputFlags);
    for (OutputBuffer& o : worldOutputs) {
        replaced |= growOutput(device, o, 16 * v, full, outputFlags);
    }
    // The world pass writes the vertices the vertex pass reads next: a replaced buffer starts both again.
    if (replaced) {
        // Zeroing outputs[0].used also brings processedVertexCount back to 0.
        for (OutputBuffer* o :
             {&outputs[0], &outputs[1], &outputs[2], &worldOutputs[0], &worldOutputs[1], &worldOutputs[2]}) {
            o->used = 0;
        }
    }
    const uint64_t n = groupIndexCount;
    // The result is ignored because the vertex outputs do not depend on the indices; growOutput
    // has already reset this buffer's own counter.
    growOutput(device, groupIndices, 4 * n, roundUp256(6 * n),
               RenderBufferFlags::INDEX | Storage | RenderBufferFlags::UNORDERED_ACCESS);
}

// Call it after update has queued the ranges, or the elements in between are never sent. With 100
// vertices committed and 140 counted next, update sends 100 to 139.
void DrawBuffers::commitRanges() {
    for (Range& r : ranges) {
        r.begin = r.end;
    }
}

} // namespace RO64
