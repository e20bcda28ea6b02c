/*
 * Turns a frame's draw instructions into commands on a command list. For each frame,
 * resetFramebuffers empties the lists, updateTextureCache takes a snapshot of the textures,
 * resolveTileTextures gives tiles their texture indices, and submitUploads fills buffers and
 * descriptor sets. Then recordSetup records copies and compute work, and recordFramebuffer records
 * the passes. The later steps rely on the indices, views and sets left in members by the earlier
 * ones. Textures reach the shaders either through two large arrays or, in texture-slot mode,
 * through small sets chosen for each draw.
 */
#include "renderer/draw/framebuffer_renderer.h"

#include "renderer/app/texture_streaming.h"
#include "renderer/draw/rsp_processor.h"
#include "renderer/framebuffer/framebuffer_manager.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace RO64 {

using namespace rhi;

namespace {

// Serves as "nothing here" both for texture indices in the slot table and for the slot set last
// bound. As the largest 32-bit value it fails the bounds checks on lookup, so it yields an empty
// pair without a test of its own.
constexpr uint32_t kNoTexture = UINT32_MAX;

RenderTextureViewDesc viewOf(RenderFormat format) {
    RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = RenderTextureViewDimension::TEXTURE_2D;
    return desc;
}

// What the renderer reads of a framebuffer tile copy.
struct TileCopyView {
    RenderTexture* texture = nullptr;
    uint32_t textureWidth = 0, textureHeight = 0;
    uint32_t width = 0, height = 0;
    uint8_t scaleFlags[2] = {1, 1};
    uint64_t reinterpretWords[2] = {0, ~0ull};
};

// The framebuffer manager's copy of this id; no texture when there is none.
TileCopyView findTileCopy(FramebufferManager* manager, uint64_t id) {
    // A null manager, an unknown id and a copy without a texture all end in the same empty view,
    // so callers need to test only the texture pointer.
    const FramebufferTileCopy* copy = manager != nullptr ? manager->findTileCopy(id) : nullptr;
    if (copy == nullptr || copy->texture == nullptr) {
        return {};
    }
    TileCopyView view;
    view.texture = copy->texture.get();
    view.textureWidth = copy->textureWidth;
    view.textureHeight = copy->textureHeight;
    view.width = copy->width;
    view.height = copy->height;
    view.scaleFlags[0] = copy->scaleFlags[0];
    view.scaleFlags[1] = copy->scaleFlags[1];
    view.reinterpretWords[0] = copy->reinterpretWords[0];
    view.reinterpretWords[1] = copy->reinterpretWords[1];
    return view;
}

} // namespace

// Remembers what is already bound on the command list so that recordInstructions can leave out
// repeated binds. It holds only while nothing else changes the bindings; after compute work it
// must be renewed through resetRecordingState.
struct FramebufferRenderer::RecordingState {
    InstructionType lastType = InstructionType::None;
    // Indexed draws have two possible index buffers, so the instruction type alone does not tell
    // whether the bound one still fits.
    bool lastGroupIndices = false;
    const RenderPipeline* lastPipeline = nullptr;
    ScaledRect lastScissor;
    uint32_t lastSlotSet = kNoTexture;
};

FramebufferRenderer::FramebufferRenderer(RenderDevice* device, const BuiltinShaderSet* shaderSet)
    : device(device), shaderSet(shaderSet) {
    bufferUploader = std::make_unique<BufferUploader>(device);
    textureSlotMode = useTextureSlots(device->getCapabilities());
    // The set layouts depend on the slot mode, so the mode is settled first; rasterSet is then
    // created from the first layout, and the texture sets later use the second and third.
    setDescs = std::make_unique<RasterDescriptorSets>(textureSlotMode);
    rasterSet = device->createDescriptorSet(setDescs->sets()[0]);
    // The raster shaders fetch texels through the shared nearest wrap/wrap sampler; a renderer made
    // without the shader set (pass building on its own) makes one of the same description.
    const RenderSampler* sampler =
        shaderSet != nullptr ? shaderSet->nearestSamplers[SamplerSet::WrapWrap] : nullptr;
    // The sampler is kept in a member when it is made here, because rasterSet goes on referring to
    // it after the constructor ends.
    if (sampler == nullptr) {
        nearestSampler =
            device->createSampler(SamplerSet::description(RenderFilter::NEAREST, SamplerSet::WrapWrap));
        sampler = nearestSampler.get();
    }
    rasterSet->setSampler(RasterSet0::NearestSampler, sampler);
    if (textureSlotMode) {
        std::printf("VX64: texture-slot mode enabled%s.\n", forceTextureSlots() ? " (forced)" : "");
        std::fflush(stdout);
    }
    // Stand-ins for texture slots that have nothing to show.
    dummyTexture = device->createTexture(RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::R8G8B8A8_UNORM));
    dummyTexture->setName("Framebuffer Renderer Texture Dummy");
    RenderTextureDesc tmem = RenderTextureDesc::Texture2D(4096, 1, 1, RenderFormat::R8_UINT);
    tmem.dimension = RenderTextureDimension::TEXTURE_1D;
    dummyTMEMTexture = device->createTexture(tmem);
    dummyTMEMTexture->setName("Framebuffer Renderer Texture Memory Dummy");
}

FramebufferRenderer::~FramebufferRenderer() {
    resetResources();
    instructions.clear();
    drawParams.clear();
    passes.clear();
    slotSets.clear();
    tmemArraySet.reset();
    textureArraySet.reset();
    rasterSet.reset();
    bufferUploader.reset();
}

void FramebufferRenderer::resetResources() {
    dummyColorView.reset();
    dummyDepthView.reset();
    dummyColorTexture.reset();
    dummyDepthTexture.reset();
}

// Starts a new frame. The pass and slot set vectors keep their elements and only their used counts
// return to zero, so earlier allocations can serve again; anything beyond those counts is stale
// and must not be read.
void FramebufferRenderer::resetFramebuffers(RenderWorker*, uint8_t flag, float value,
                                            const RenderMultisampling& multisampling) {
    instructions.clear();
    drawParams.clear();
    slotSetsUsed = 0;
    frameParams.flag = flag;
    frameParams.value = value;
    passCount_ = 0;
    if (dummyColorTexture == nullptr) {
        const RenderFormat format =
            RenderTarget::colorBufferFormat(shaderSet != nullptr && shaderSet->usesHDR);
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(4, 4, 1, format, RenderTextureFlags::RENDER_TARGET);
        desc.multisampling = multisampling;
        dummyColorTexture = device->createTexture(desc);
        dummyColorTexture->setName("Framebuffer Renderer Color Dummy");
        dummyColorView = dummyColorTexture->createTextureView(viewOf(format));
        // A new texture has not been given its layout yet. Clearing the flag makes the next
        // recordSetup add the first transition, which it then leaves out for as long as this
        // texture lives.
        dummyColorReady = false;
    }
    if (dummyDepthTexture == nullptr) {
        RenderTextureDesc desc =
            RenderTextureDesc::Texture2D(4, 4, 1, RenderFormat::D32_FLOAT, RenderTextureFlags::DEPTH_TARGET);
        desc.multisampling = multisampling;
        dummyDepthTexture = device->createTexture(desc);
        dummyDepthTexture->setName("Framebuffer Renderer Depth Dummy");
        dummyDepthView = dummyDepthTexture->createTextureView(viewOf(RenderFormat::D32_FLOAT));
        dummyDepthReady = false;
    }
}

// Must run before resolveTileTextures, which draws on the free indices and the count set here.
// Without a source the snapshot is empty, so the count is zero and tile copies are numbered from
// 0.
void FramebufferRenderer::updateTextureCache(RendererTextureSource* textures) {
    if (textures != nullptr) {
        textures->snapshot(snapshot);
    } else {
        snapshot = TextureSnapshot();
    }
    // A working copy: tile copies take indices out of it during the frame while the snapshot's own
    // list stays whole.
    freeTextureIndices = snapshot.freeIndices;
    textureCount = uint32_t(snapshot.entries.size());
    tileCopyBindings.clear();
    tileCopyBarriers.clear();
}

// Fills the GPU record of each tile from a framebuffer copy or from the texture cache. The tile
// and record arrays are read from element 0, while firstTile only offsets the slot table. May be
// called several times between two cache updates, as the bindings and the index count accumulate.
void FramebufferRenderer::resolveTileTextures(const DrawCallTile* tiles, uint32_t firstTile,
                                              uint32_t tileCount, GPUTile* tileTextures,
                                              FramebufferManager* framebufferManager,
                                              RendererTextureSource* textures, uint64_t workloadId,
                                              bool trackResidency, float lodBias) {
    const bool tracked = trackResidency && textures != nullptr && isTextureResidencyTracked();
    // The table grows to cover the highest tile seen and does not shrink here: firstTile 8 with 4
    // tiles needs 12 entries. New entries start out as having no texture.
    if (textureSlotMode && slotIndexTable.size() < size_t(firstTile) + tileCount) {
        slotIndexTable.resize(size_t(firstTile) + tileCount, kNoTexture);
    }
    for (uint32_t i = 0; i < tileCount; i++) {
        const DrawCallTile& tile = tiles[i];
        GPUTile& r = tileTextures[i];
        // In slot mode the record carries the tile number and the real texture index goes to the
        // table, where textureSlotSet looks it up. Resetting the entry first keeps a tile that is
        // skipped below from showing the texture of an earlier frame.
        if (textureSlotMode) {
            slotIndexTable[firstTile + i] = kNoTexture;
            r.textureIndex = tile.tileNumber;
        }
        if (tile.valid != 1) {
            continue;
        }
        if (tile.fromTileCopy == 1) {
            const TileCopyView copy = findTileCopy(framebufferManager, tile.textureHash);
            if (copy.texture == nullptr) {
                continue; // keeps whatever the record held
            }
            // The ratio relates the copy's real size to the size the tile samples: a copy 640 wide
            // sampled as 320 gives 2.0. A sample size of zero gives 1.0 and so avoids a division
            // by zero. The flags can hold ulScale at 1.0 on either axis, while tcScale takes the
            // ratio regardless.
            const float ratioX = tile.sampleWidth != 0 ? float(copy.width) / float(tile.sampleWidth) : 1.0f;
            const float ratioY =
                tile.sampleHeight != 0 ? float(copy.height) / float(tile.sampleHeight) : 1.0f;
            r.ulScale[0] = copy.scaleFlags[0] != 0 ? ratioX : 1.0f;
            r.ulScale[1] = copy.scaleFlags[1] != 0 ? ratioY : 1.0f;
            r.tcScale[0] = ratioX;
            r.tcScale[1] = ratioY;
            // Each 64-bit word is split for the shader, low half first. The first word supplies
            // the shift and the second the mask.
            r.texelShift[0] = uint32_t(copy.reinterpretWords[0]);
            r.texelShift[1] = uint32_t(copy.reinterpretWords[0] >> 32);
            r.texelMask[0] = uint32_t(copy.reinterpretWords[1]);
            r.texelMask[1] = uint32_t(copy.reinterpretWords[1] >> 32);
            uint32_t index;
            // Copies share the index space of cached textures. They fill free indices first, from
            // the back of the list, and otherwise extend the count: with 50 entries and none free,
            // the first copy gets 50 and the count becomes 51.
            if (!freeTextureIndices.empty()) {
                index = freeTextureIndices.back();
                freeTextureIndices.pop_back();
            } else {
                index = textureCount++;
            }
            // The descriptor is written later, in updateDescriptorSets, and the layout change is
            // recorded in recordSetup. Both must happen before a draw samples this index.
            tileCopyBindings.push_back({copy.texture, index});
            tileCopyBarriers.push_back({copy.texture, RenderTextureLayout::SHADER_READ});
            r.textureIndex = index;
            r.textureDimensions[0] = float(copy.textureWidth);
            r.textureDimensions[1] = float(copy.textureHeight);
            r.textureDimensions[2] = 1.0f;
            // Replaces the low five bits and keeps the others. With flags 0xE3 and fmt 2, 2 ^ 7 is
            // 5, so the result is 0xE5.
            r.flags = (r.flags & ~31u) | ((tile.fmt ^ 7u) & 31u);
            if (textureSlotMode) {
                slotIndexTable[firstTile + i] = index;
                r.textureIndex = tile.tileNumber;
            }
            continue;
        }
        TileTextureLookup lookup;
        // When the cache does not know the hash, the record stays as it was, apart from the tile
        // number written above in slot mode.
        if (textures == nullptr || !textures->getTextureIndex(tile.textureHash, workloadId, lookup)) {
            continue;
        }
        r.ulScale[0] = r.tcScale[0] = lookup.ratio[0];
        r.ulScale[1] = r.tcScale[1] = lookup.ratio[1];
        r.textureDimensions[0] = lookup.size[0];
        r.textureDimensions[1] = lookup.size[1];
        r.texelShift[0] = r.texelShift[1] = 0;
        // A cached texture needs no reinterpretation: a zero shift and a full mask overwrite
        // whatever a tile copy may have left in this record.
        r.texelMask[0] = r.texelMask[1] = ~0u;
        r.textureIndex = lookup.index;
        // Clears six bits here, one more than for a tile copy, since bit 5 is also in use. Mipmaps
        // together with flagC give 2 + 32 = 34 in the low bits.
        r.flags = (r.flags & ~63u) | (lookup.hasMipmaps ? 2u : 0u) | (lookup.flagB ? 16u : 0u) |
                  (lookup.flagC ? 32u : 0u);
        if (lookup.hasMipmaps && tracked) {
            // A finite level is moved by the base-2 logarithm of the larger ratio, less the bias
            // and one half: minLod 1, ratios of 2 and no bias give 1 + 1 - 0.5 = 1.5. The floor of
            // 1e-6 keeps the logarithm finite for a zero ratio. An infinite level is passed on
            // unchanged.
            float lod = tile.minLod;
            if (lod < std::numeric_limits<float>::infinity()) {
                lod +=
                    std::log2(std::max(1e-6f, std::max(lookup.ratio[0], lookup.ratio[1]))) - lodBias - 0.5f;
            }
            textures->requestResidency(lookup.index, lod);
        }
        if (textureSlotMode) {
            slotIndexTable[firstTile + i] = lookup.index;
            r.textureIndex = tile.tileNumber;
        }
    }
    // Scheduled once, after the loop, so that the requests of all tiles in this call have been
    // made by then.
    if (tracked && isTextureStreamingEnabled()) {
        textures->scheduleStreaming();
    }
}

// Order matters: the descriptor sets name the buffers the uploader fills, and updateDescriptorSets
// reads the group index buffer and capacity that updateVertexViews stores. The instructions and
// tiles must be complete by now, because slot sets are chosen from them.
void FramebufferRenderer::submitUploads(RenderWorker* worker, DrawBuffers& drawBuffers) {
    std::vector<BufferUploader::Upload> uploads(2);
    uploads[0].source = drawParams.data();
    uploads[0].begin = 0;
    uploads[0].end = drawParams.size();
    uploads[0].stride = sizeof(DrawParams);
    uploads[0].bufferFlags = RenderBufferFlags::STORAGE;
    uploads[0].destination = &drawParamsBuffer;
    uploads[1].source = &frameParams;
    uploads[1].begin = 0;
    uploads[1].end = 1;
    uploads[1].stride = sizeof(FrameParams);
    uploads[1].bufferFlags = RenderBufferFlags::CONSTANT;
    uploads[1].destination = &frameParamsBuffer;
    bufferUploader->submit(worker, uploads);
    updateVertexViews(drawBuffers);
    updateDescriptorSets(worker, drawBuffers);
}

// Sizes the views by the element counts of viewWorkload, not by buffer capacity. With 100
// processed vertices the three streams span 1600, 800 and 1600 bytes. Without a workload the sizes
// are zero, and a missing buffer gives an empty reference.
void FramebufferRenderer::updateVertexViews(DrawBuffers& buffers) {
    const uint64_t v = viewWorkload != nullptr ? viewWorkload->drawData.vertexCount() : 0;
    const uint64_t r = viewWorkload != nullptr ? viewWorkload->drawData.rectPositions.size() : 0;
    const uint64_t f = viewWorkload != nullptr ? viewWorkload->drawData.faceIndices.size() : 0;
    auto view = [](RenderBuffer* buffer, uint64_t bytes) {
        return RenderVertexBufferView{buffer != nullptr ? buffer->at(0) : RenderBufferReference{},
                                      uint32_t(bytes)};
    };
    processedVertexViews[0] = view(buffers.outputs[0].buffer.get(), 16 * v);
    processedVertexViews[1] = view(buffers.outputs[1].buffer.get(), 8 * v);
    processedVertexViews[2] = view(buffers.outputs[2].buffer.get(), 16 * v);
    rawVertexViews[0] = view(buffers.buffer(DrawSlot::RawPositions), 16 * r);
    rawVertexViews[1] = view(buffers.buffer(DrawSlot::RawTexcoords), 8 * r);
    rawVertexViews[2] = view(buffers.buffer(DrawSlot::RawColors), 16 * r);
    faceIndexView = {view(buffers.buffer(DrawSlot::FaceIndices), 0).buffer, uint32_t(4 * f),
                     RenderFormat::R32_UINT};
    // The group indices are written on the GPU, so their view spans the whole buffer. Pointer and
    // capacity are kept because recordVertexTest checks its writes against them.
    groupIndexBuffer = buffers.groupIndices.buffer.get();
    groupIndexCapacity = groupIndexBuffer != nullptr ? buffers.groupIndices.capacity : 0;
    groupIndexView = {view(groupIndexBuffer, 0).buffer, uint32_t(buffers.groupIndices.capacity),
                      RenderFormat::R32_UINT};
}

void FramebufferRenderer::updateDescriptorSets(RenderWorker* worker, DrawBuffers& drawBuffers) {
    if (!textureSlotMode) {
        // The arrays are rebuilt only when they are too small, with about half as much room again:
        // 100 textures give (300 + 3) / 2 = 151 descriptors, enough until the count passes 150.
        // TextureArraySize caps the size. Both arrays share one capacity because a texture and its
        // texture memory use the same index.
        if (textureArraySet == nullptr || textureArrayCapacity < textureCount + 1) {
            textureArrayCapacity = std::min<uint32_t>((3 * textureCount + 3) / 2, TextureArraySize);
            RenderDescriptorSetDesc desc = setDescs->sets()[1];
            desc.boundlessRangeSize = textureArrayCapacity;
            textureArraySet = device->createDescriptorSet(desc);
            desc = setDescs->sets()[2];
            desc.boundlessRangeSize = textureArrayCapacity;
            tmemArraySet = device->createDescriptorSet(desc);
            // New sets hold none of the earlier descriptors, so the record of what was bound is
            // dropped and the loop below writes the entries afresh.
            boundTextureVersions.clear();
            boundCacheCounter = 0;
            boundUseReplacements = snapshot.useReplacements;
            // Index 0 always holds something, so that draws without textures read a valid descriptor.
            textureArraySet->setTexture(0, dummyTexture.get(), RenderTextureLayout::SHADER_READ);
            tmemArraySet->setTexture(0, dummyTMEMTexture.get(), RenderTextureLayout::SHADER_READ);
        } else if (boundUseReplacements != snapshot.useReplacements) {
            boundTextureVersions.clear();
            boundCacheCounter = 0;
            boundUseReplacements = snapshot.useReplacements;
        }
    }
    const RenderBufferStructuredView params{sizeof(RDPParams), 0}, tiles{64, 0}, records{20, 0};
    // A structured view must cover whole elements, so the size is rounded down to a multiple of
    // the stride: 4096 bytes at stride 20 become 204 records, or 4080 bytes.
    auto bind = [&](uint32_t index, DrawSlot slot, const RenderBufferStructuredView& view) {
        const uint64_t size =
            drawBuffers.allocatedSize(slot) / view.structureByteStride * view.structureByteStride;
        rasterSet->setBuffer(index, drawBuffers.buffer(slot), size, &view);
    };
    rasterSet->setBuffer(RasterSet0::FrameParams, frameParamsBuffer.defaultBuffer.get(), sizeof(FrameParams));
    bind(RasterSet0::RDPParams, DrawSlot::CallParams, params);
    bind(RasterSet0::RDPTiles, DrawSlot::Tiles, tiles);
    bind(RasterSet0::GPUTiles, DrawSlot::TileTextures, tiles);
    rasterSet->setBuffer(RasterSet0::RenderIndices, drawParamsBuffer.defaultBuffer.get(),
                         drawParamsBuffer.allocatedSize / 20 * 20, &records);
    bind(RasterSet0::RenderParams, DrawSlot::CallDescriptions, records);
    // The vertex tests' set: processed positions, face indices and the group indices they write.
    if (shaderSet != nullptr && groupIndexBuffer != nullptr && drawBuffers.outputs[0].buffer != nullptr &&
        drawBuffers.buffer(DrawSlot::FaceIndices) != nullptr) {
        if (groupSet == nullptr) {
            groupSet = device->createDescriptorSet(BuiltinShaderSet::vertexTestSetDesc());
        }
        const RenderBufferStructuredView positions{16, 0}, indices{4, 0};
        groupSet->setBuffer(0, drawBuffers.outputs[0].buffer.get(), drawBuffers.outputs[0].capacity / 16 * 16,
                            &positions);
        groupSet->setBuffer(1, drawBuffers.buffer(DrawSlot::FaceIndices),
                            drawBuffers.allocatedSize(DrawSlot::FaceIndices) / 4 * 4, &indices);
        groupSet->setBuffer(2, groupIndexBuffer, groupIndexCapacity / 4 * 4, &indices);
    }
    // Slot mode has no large arrays to maintain; its sets are picked for each instruction, and the
    // rest of this method deals only with the arrays.
    if (textureSlotMode) {
        updateTextureSlotSets(worker);
        return;
    }
    // Indices that are new this frame start at version 0, which stands for nothing bound. The
    // count is at least the number of snapshot entries, so the loop below stays within this
    // vector.
    boundTextureVersions.resize(textureCount, 0);
    auto textureOf = [&](const TextureSnapshotEntry& e) {
        if (snapshot.useReplacements && e.replacement != nullptr) {
            return e.replacement;
        }
        return e.texture != nullptr ? e.texture : e.fallback;
    };
    // An unchanged counter lets the whole walk be skipped. A bound counter of 0 forces it, which
    // is how the rebuild and the replacement switch above ask for a rewrite.
    if (snapshot.changeCounter != boundCacheCounter || boundCacheCounter == 0) {
        for (uint32_t i = 0;
             i < snapshot.versions.size() && i < snapshot.entries.size() && i < textureArrayCapacity; i++) {
            if (snapshot.versions[i] == boundTextureVersions[i]) {
                continue;
            }
            boundTextureVersions[i] = snapshot.versions[i];
            const TextureSnapshotEntry& e = snapshot.entries[i];
            if (const RenderTexture* t = textureOf(e)) {
                textureArraySet->setTexture(i, t, RenderTextureLayout::SHADER_READ);
            }
            if (e.tmemTexture != nullptr) {
                tmemArraySet->setTexture(i, e.tmemTexture, RenderTextureLayout::SHADER_READ);
            }
        }
        boundCacheCounter = snapshot.changeCounter;
    }
    // Written after the cached textures, so a copy wins at the index it borrowed. Its bound
    // version goes back to 0 so that the next walk finds a mismatch when a cached texture with a
    // nonzero version takes the index over.
    for (const TileCopyBinding& b : tileCopyBindings) {
        if (b.index < textureArrayCapacity) {
            textureArraySet->setTexture(b.index, b.texture, RenderTextureLayout::SHADER_READ);
            if (b.index < boundTextureVersions.size()) {
                boundTextureVersions[b.index] = 0;
            }
        }
    }
}

// Turns the list of bindings into a table by texture index, then gives every drawing instruction
// the number of a descriptor set. Clears and compute tests sample no tile textures and are passed
// over.
void FramebufferRenderer::updateTextureSlotSets(RenderWorker* worker) {
    tileCopiesByIndex.assign(textureCount, nullptr);
    for (const TileCopyBinding& b : tileCopyBindings) {
        if (b.index >= tileCopiesByIndex.size()) {
            tileCopiesByIndex.resize(b.index + 1, nullptr);
        }
        tileCopiesByIndex[b.index] = b.texture;
    }
    for (Instruction& instruction : instructions) {
        if (instruction.type == InstructionType::IndexedTriangles ||
            instruction.type == InstructionType::RawTriangles ||
            instruction.type == InstructionType::Rectangle) {
            instruction.slotSet = textureSlotSet(worker, instruction.tileStart, instruction.tileCount);
        }
    }
}

// Returns the number of a set holding the textures of up to TextureSlotCount tiles, starting at
// firstTile. The tiles become texture pairs, gaps are filled, and the result is compared with the
// previous set before another one is used up.
uint32_t FramebufferRenderer::textureSlotSet(RenderWorker*, uint32_t firstTile, uint32_t count) {
    using Pair = std::pair<const RenderTexture*, const RenderTexture*>; // decoded, texture memory
    auto textureOf = [&](const TextureSnapshotEntry& e) {
        if (snapshot.useReplacements && e.replacement != nullptr) {
            return e.replacement;
        }
        return e.texture != nullptr ? e.texture : e.fallback;
    };
    auto pairOf = [&](uint32_t index) -> Pair {
        if (index < tileCopiesByIndex.size() && tileCopiesByIndex[index] != nullptr) {
            return {tileCopiesByIndex[index], nullptr};
        }
        if (index < snapshot.entries.size()) {
            const TextureSnapshotEntry& e = snapshot.entries[index];
            return {textureOf(e), e.tmemTexture};
        }
        return {nullptr, nullptr};
    };
    Pair pairs[TextureSlotCount] = {};
    for (uint32_t s = 0; s < TextureSlotCount && s < count; s++) {
        const size_t at = size_t(firstTile) + s;
        const uint32_t index = at < slotIndexTable.size() ? slotIndexTable[at] : kNoTexture;
        pairs[s] = pairOf(index);
    }
    // Every empty slot shows the first texture found: the draw's own, else the first tile copy, else the
    // first cached texture, else the stand-ins.
    Pair fallback{nullptr, nullptr};
    for (const Pair& p : pairs) {
        if (p.first != nullptr || p.second != nullptr) {
            fallback = p;
            break;
        }
    }
    if (fallback.first == nullptr && fallback.second == nullptr) {
        if (!tileCopiesByIndex.empty() && tileCopiesByIndex[0] != nullptr) {
            fallback = {tileCopiesByIndex[0], nullptr};
        } else if (!snapshot.entries.empty()) {
            fallback = pairOf(0);
        }
    }
    std::array<const RenderTexture*, 2 * TextureSlotCount> textures{};
    for (uint32_t s = 0; s < TextureSlotCount; s++) {
        const Pair& p = (pairs[s].first != nullptr || pairs[s].second != nullptr) ? pairs[s] : fallback;
        textures[s] = p.first != nullptr ? p.first : dummyTexture.get();
        textures[TextureSlotCount + s] = p.second != nullptr ? p.second : dummyTMEMTexture.get();
    }
    // Only the set made last is compared, which catches runs of draws with the same textures. For
    // textures A, A, B, A three sets are used: the second draw shares the first set, the fourth
    // gets a new one.
    if (slotSetsUsed > 0 && textures == lastSlotTextures) {
        return slotSetsUsed - 1;
    }
    // Sets are created only when a frame needs more than any before it; otherwise an older one is
    // overwritten. The vector may therefore be longer than the number in use.
    if (slotSetsUsed == slotSets.size()) {
        SlotSet set;
        set.textures = device->createDescriptorSet(setDescs->sets()[1]);
        set.tmem = device->createDescriptorSet(setDescs->sets()[2]);
        slotSets.push_back(std::move(set));
    }
    SlotSet& set = slotSets[slotSetsUsed++];
    for (uint32_t s = 0; s < TextureSlotCount; s++) {
        set.textures->setTexture(s, textures[s], RenderTextureLayout::SHADER_READ);
        set.tmem->setTexture(s, textures[TextureSlotCount + s], RenderTextureLayout::SHADER_READ);
    }
    lastSlotTextures = textures;
    return slotSetsUsed - 1;
}

// A draw that samples a slot with nothing loaded reads these stand-ins, so they must read as zero, as an
// untouched texture memory does: a new texture's contents are undefined (a driver may hand out memory
// that held anything).
void FramebufferRenderer::clearDummyTextures(RenderCommandList* list) {
    constexpr uint32_t kTMEMBytes = 4096, kDummySide = 4;
    // One zeroed buffer serves both copies: the 4 x 4 texture of four-byte texels needs 64 bytes,
    // the texture memory all 4096. It is a member because the GPU reads it when the list executes,
    // after this method has returned.
    dummyZeros = device->createBuffer(RenderBufferDesc::Make(kTMEMBytes, RenderHeapType::UPLOAD));
    void* mapped = dummyZeros != nullptr ? dummyZeros->map() : nullptr;
    if (mapped == nullptr) {
        std::fprintf(stderr,
                     "[RO64] the empty texture slots could not be cleared: they read what memory held\n");
        return;
    }
    std::memset(mapped, 0, kTMEMBytes);
    dummyZeros->unmap();
    const RenderTextureBarrier toCopy[2] = {{dummyTexture.get(), RenderTextureLayout::COPY_DEST},
                                            {dummyTMEMTexture.get(), RenderTextureLayout::COPY_DEST}};
    list->barriers(RenderBarrierStages::COPY, nullptr, 0, toCopy, 2);
    list->copyTextureRegion(
        RenderTextureCopyLocation::Subresource(dummyTexture.get()),
        RenderTextureCopyLocation::PlacedFootprint(dummyZeros.get(), RenderFormat::R8G8B8A8_UNORM, kDummySide,
                                                   kDummySide, 1, kDummySide));
    list->copyTextureRegion(RenderTextureCopyLocation::Subresource(dummyTMEMTexture.get()),
                            RenderTextureCopyLocation::PlacedFootprint(
                                dummyZeros.get(), RenderFormat::R8_UINT, kTMEMBytes, 1, 1, kTMEMBytes));
}

// Records what must come before any pass, outside a framebuffer: first layouts, buffer copies,
// vertex processing and the tile copies' transitions. A world pass may be given only if the
// renderer has a shader set, since its pipeline comes from there.
void FramebufferRenderer::recordSetup(RenderWorker* worker, std::vector<BufferUploader*> uploaders,
                                      RSPProcessor* rsp, DrawBuffers& drawBuffers,
                                      const TransformComputePass* worldPass) {
    RenderCommandList* list = worker->commandList.get();
    std::vector<RenderTextureBarrier> initial;
    // The ready flags are set while recording, so the first transition is recorded once for each
    // texture. This list therefore has to be executed before any later one that relies on those
    // layouts.
    if (!dummyColorReady && dummyColorTexture != nullptr) {
        initial.push_back({dummyColorTexture.get(), RenderTextureLayout::SHADER_READ});
        dummyColorReady = true;
    }
    if (!dummyDepthReady && dummyDepthTexture != nullptr) {
        initial.push_back({dummyDepthTexture.get(), RenderTextureLayout::DEPTH_READ});
        dummyDepthReady = true;
    }
    if (!dummyTexturesReady) {
        clearDummyTextures(list);
        initial.push_back({dummyTexture.get(), RenderTextureLayout::SHADER_READ});
        initial.push_back({dummyTMEMTexture.get(), RenderTextureLayout::SHADER_READ});
        dummyTexturesReady = true;
    }
    if (!initial.empty()) {
        list->barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE, nullptr, 0,
                       initial.data(), uint32_t(initial.size()));
    }
    // The uploaders go through each stage together, so the barriers of all of them precede the
    // first copy, and the given uploaders finish their closing barriers before the compute passes
    // below read the buffers.
    for (BufferUploader* u : uploaders) {
        u->commandListBeforeBarriers(worker);
    }
    bufferUploader->commandListBeforeBarriers(worker);
    for (BufferUploader* u : uploaders) {
        u->commandListCopyBuffers(worker);
    }
    bufferUploader->commandListCopyBuffers(worker);
    for (BufferUploader* u : uploaders) {
        u->commandListAfterBarriers(worker);
    }
    // The world pass places the vertices the vertex pass reads.
    if (worldPass != nullptr) {
        worldPass->record(list, shaderSet->rspWorld, TransformComputePass::outputsOf(drawBuffers));
    }
    if (rsp != nullptr) {
        rsp->recordCommandList(worker, drawBuffers);
    }
    bufferUploader->commandListAfterBarriers(worker);
    // Moved only after the last loop over the parameter. The pointers are not owned: the uploaders
    // must stay alive until waitForUploaders has been called.
    extraUploaders = std::move(uploaders);
    if (!tileCopyBarriers.empty()) {
        list->barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE, nullptr, 0,
                       tileCopyBarriers.data(), uint32_t(tileCopyBarriers.size()));
    }
}

// Waits for this renderer's uploader and for those handed to the latest recordSetup; before the
// first recordSetup there are no others.
void FramebufferRenderer::waitForUploaders() {
    bufferUploader->wait();
    for (BufferUploader* u : extraUploaders) {
        u->wait();
    }
}

void FramebufferRenderer::recordFramebuffer(RenderWorker* worker, uint32_t passIndex) {
    // The vector can hold passes of earlier frames beyond the count, so the check is against the
    // count and not the vector's size.
    if (passIndex >= passCount_) {
        return;
    }
    Pass& pass = passes[passIndex];
    RenderFramebufferCache::Entry* storage = pass.storage;
    // Keeps its storage from pass to pass, and being separate for each thread it is not shared
    // when passes are recorded on several workers.
    thread_local std::vector<RenderTextureBarrier> barriers;
    barriers.clear();
    // Targets that this pass samples are read through their resolved texture, while the pass's own
    // targets are written through the main one. All the transitions go in one call, before the
    // framebuffer is bound.
    for (RenderTarget* target : pass.sampledTargets) {
        barriers.push_back({target->getResolvedTexture(), RenderTextureLayout::SHADER_READ});
    }
    if (storage->colorTarget != nullptr) {
        barriers.push_back({storage->colorTarget->texture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    if (storage->depthTarget != nullptr) {
        barriers.push_back({storage->depthTarget->texture.get(), RenderTextureLayout::DEPTH_WRITE});
    }
    RenderCommandList* list = worker->commandList.get();
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    list->setFramebuffer(storage->framebuffer.get());
    bool depthRead = false;
    for (uint32_t batch : pass.batchList) {
        // A batch may end with the depth read-only. The next one must start writable again,
        // because recordInstructions then binds the set that matches the flag it is given.
        if (depthRead) {
            switchDepthRead(worker, pass, false);
            depthRead = false;
        }
        recordInstructions(worker, pass, pass.batches[batch], depthRead);
    }
    // The drawing changed these targets, so their resolved textures no longer match until they are
    // resolved again.
    if (storage->colorTarget != nullptr) {
        storage->colorTarget->markForResolve();
    }
    if (storage->depthTarget != nullptr) {
        storage->depthTarget->markForResolve();
    }
}

// Runs one compute dispatch that reads the pass's depth and writes indices for later draws. The
// caller must already have made the depth readable, and must rebind its graphics state afterwards.
void FramebufferRenderer::recordVertexTest(RenderWorker* worker, Pass& pass, const Instruction& in) {
    VertexTestConstants constants;
    std::memcpy(&constants, in.groupConstants.data(), sizeof(constants));
    // Computed in 64 bits so that a large start plus count cannot wrap and slip past the capacity
    // check. A start of 300 with 6 indices needs 4 * 306 = 1224 bytes.
    const uint64_t indexBytes = 4 * (uint64_t(constants.dstIndexStart) + constants.indexCount);
    if (shaderSet == nullptr || groupSet == nullptr || groupIndexBuffer == nullptr ||
        pass.storage->depthTarget == nullptr || indexBytes > groupIndexCapacity ||
        constants.indexCount == 0) {
        return;
    }
    RenderCommandList* list = worker->commandList.get();
    const bool multisampled = pass.storage->depthTarget->multisampling.sampleCount > 1;
    const BuiltinPipeline& pipeline = multisampled ? shaderSet->vertexTestZMS : shaderSet->vertexTestZ;
    // The buffer is made writable for the dispatch and readable again after it. Without the second
    // barrier an indexed draw could fetch indices before the shader has written them.
    RenderBufferBarrier toWrite{groupIndexBuffer, RenderBufferAccess::WRITE};
    list->barriers(RenderBarrierStages::COMPUTE, &toWrite, 1, nullptr, 0);
    list->setPipeline(pipeline.pipeline.get());
    list->setComputePipelineLayout(pipeline.layout.get());
    list->setComputePushConstants(0, &constants);
    list->setComputeDescriptorSet(groupSet.get(), 0);
    list->setComputeDescriptorSet(pass.depthReadSet.get(), 1);
    list->dispatch(1, 1, 1);
    RenderBufferBarrier toRead{groupIndexBuffer, RenderBufferAccess::READ};
    list->barriers(RenderBarrierStages::GRAPHICS, &toRead, 1, nullptr, 0);
}

// Changes the depth layout and binds the framebuffer that matches it. Descriptor set 3 is left
// alone, so a caller in the middle of a batch has to bind the matching set itself. Does nothing
// for a pass without depth.
void FramebufferRenderer::switchDepthRead(RenderWorker* worker, Pass& pass, bool depthRead) {
    RenderCommandList* list = worker->commandList.get();
    RenderFramebufferCache::Entry* storage = pass.storage;
    if (storage->depthTarget == nullptr) {
        return;
    }
    RenderTextureBarrier barrier{storage->depthTarget->texture.get(), depthRead
                                                                          ? RenderTextureLayout::DEPTH_READ
                                                                          : RenderTextureLayout::DEPTH_WRITE};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &barrier, 1);
    list->setFramebuffer(depthRead ? storage->readOnlyDepthFramebuffer.get() : storage->framebuffer.get());
}

// Forgets what was bound and sets the layout, the shared sets and the viewport again. Vertex
// buffers, scissor, pipeline and slot sets are left to the next draw, which finds the remembered
// state empty. In slot mode sets 1 and 2 are bound there too.
void FramebufferRenderer::resetRecordingState(RenderWorker* worker, Pass& pass, RecordingState& state,
                                              bool depthRead) {
    RenderCommandList* list = worker->commandList.get();
    state = RecordingState();
    list->setGraphicsPipelineLayout(pipelineLayout);
    list->setGraphicsDescriptorSet(rasterSet.get(), 0);
    if (!textureSlotMode) {
        list->setGraphicsDescriptorSet(textureArraySet.get(), 1);
        list->setGraphicsDescriptorSet(tmemArraySet.get(), 2);
    }
    list->setGraphicsDescriptorSet(depthRead ? pass.depthReadSet.get() : pass.depthWriteSet.get(), 3);
    list->setViewports(&pass.viewport, 1);
}

// Walks one batch in order and binds only what changed since the last draw. The depthRead flag
// goes in and out: on return it tells recordFramebuffer which state the depth was left in.
void FramebufferRenderer::recordInstructions(RenderWorker* worker, Pass& pass,
                                             const std::vector<uint32_t>& batch, bool& depthRead) {
    RenderCommandList* list = worker->commandList.get();
    RenderFramebufferCache::Entry* storage = pass.storage;
    RecordingState state;
    // Every pass sets its layout, sets and viewport before its first draw, with or without a colour target.
    resetRecordingState(worker, pass, state, depthRead);
    for (uint32_t n : batch) {
        const Instruction& in = instructions[n];
        switch (in.type) {
        case InstructionType::IndexedTriangles:
        case InstructionType::RawTriangles:
        case InstructionType::Rectangle: {
            if (in.type == InstructionType::IndexedTriangles) {
                const bool groupIndices = (in.flags & FromGroupIndices) != 0;
                // Changing between face indices and group indices needs a new index buffer even
                // though the instruction type stays the same.
                if (state.lastType != in.type || state.lastGroupIndices != groupIndices) {
                    list->setVertexBuffers(0, processedVertexViews, 3, rasterInputSlots);
                    list->setIndexBuffer(groupIndices ? &groupIndexView : &faceIndexView);
                    state.lastType = in.type;
                    state.lastGroupIndices = groupIndices;
                }
            } else if (state.lastType != in.type) {
                list->setVertexBuffers(0, rawVertexViews, 3, rasterInputSlots);
                state.lastType = in.type;
            }
            if (in.scissor.isEmpty() || in.pipeline == nullptr || in.triangleCount == 0) {
                break;
            }
            // Bits 10 and 11 of omL form the mode: 0xC00 gives 3, which asks for readable depth. A
            // draw in another mode goes back to writable depth only if bit 5 is set; without that
            // bit it keeps the current state, which saves a transition.
            const uint32_t zmode = (in.description.omL >> 10) & 3;
            if (zmode == 3 && !depthRead && storage->readOnlyDepthFramebuffer != nullptr) {
                switchDepthRead(worker, pass, true);
                depthRead = true;
                list->setGraphicsDescriptorSet(pass.depthReadSet.get(), 3);
            } else if (zmode != 3 && (in.description.omL & (1u << 5)) != 0 && depthRead) {
                switchDepthRead(worker, pass, false);
                depthRead = false;
                list->setGraphicsDescriptorSet(pass.depthWriteSet.get(), 3);
            }
            if (!(in.scissor == state.lastScissor)) {
                const RenderRect rect{in.scissor.left, in.scissor.top, in.scissor.right, in.scissor.bottom};
                list->setScissors(&rect, 1);
                state.lastScissor = in.scissor;
            }
            if (in.pipeline != state.lastPipeline) {
                list->setPipeline(in.pipeline);
                state.lastPipeline = in.pipeline;
            }
            // Instructions with the same slot set number in a row share one bind. The bounds check
            // also rejects kNoTexture.
            if (textureSlotMode && in.slotSet != state.lastSlotSet && in.slotSet < slotSets.size()) {
                list->setGraphicsDescriptorSet(slotSets[in.slotSet].textures.get(), 1);
                list->setGraphicsDescriptorSet(slotSets[in.slotSet].tmem.get(), 2);
                state.lastSlotSet = in.slotSet;
            }
            RasterParams push;
            // This is the instruction's place in the frame's whole list, not in the batch, so it
            // stays valid whichever batches a pass records.
            push.renderIndex = n;
            push.nativeGridOrigin = in.nativeGrid.origin;
            push.nativePixelWidth = in.nativeGrid.width;
            push.nativePixelHeight = in.nativeGrid.height;
            push.screenScale[0] = in.scale[0];
            push.screenScale[1] = in.scale[1];
            push.screenOffset[0] = in.offset[0];
            push.screenOffset[1] = in.offset[1];
            list->setGraphicsPushConstants(0, &push);
            // The start counts indices for indexed draws and vertices for raw ones. Two triangles
            // mean six of either.
            auto draw = [&] {
                if (in.type == InstructionType::IndexedTriangles) {
                    list->drawIndexedInstanced(in.triangleCount * 3, 1, in.start, 0, 0);
                } else {
                    list->drawInstanced(in.triangleCount * 3, 1, in.start, 0);
                }
            };
            draw();
            // Repeats the same geometry on top of the first draw, with the constants and sets
            // still bound. A single extra draw uses pipeline C, otherwise A is followed by B; a
            // null pipeline is skipped and not counted.
            if ((in.flags & ExtraDraws) != 0) {
                const bool single = (in.flags & ExtraDrawSingle) != 0;
                for (rhi::RenderPipeline* extra :
                     {single ? extraPipelineC : extraPipelineA, single ? nullptr : extraPipelineB}) {
                    if (extra != nullptr) {
                        list->setPipeline(extra);
                        draw();
                        ++noiseDraws_;
                    }
                }
                // An extra pipeline may now be bound, so the next draw must set its own even if it
                // matches the one used before the extras.
                state.lastPipeline = nullptr;
            }
            break;
        }
        case InstructionType::Clear: {
            // The colour target is cleared if there is one; only a pass without colour clears its
            // depth, with the first clear value as the depth.
            const RenderTarget* target =
                storage->colorTarget != nullptr ? storage->colorTarget : storage->depthTarget;
            if (target == nullptr || in.clearRect.isEmpty()) {
                break;
            }
            // A rectangle covering the target, such as 0, 0, 320, 240 on a 320 x 240 target, is
            // passed as no rectangle at all, which clears the entire view.
            const bool whole = in.clearRect.left == 0 && in.clearRect.top == 0 &&
                               uint32_t(in.clearRect.right) == target->width &&
                               uint32_t(in.clearRect.bottom) == target->height;
            const RenderRect rect{in.clearRect.left, in.clearRect.top, in.clearRect.right,
                                  in.clearRect.bottom};
            const RenderRect* rects = whole ? nullptr : &rect;
            const uint32_t rectCount = whole ? 0 : 1;
            if (storage->colorTarget != nullptr) {
                list->clearColor(0, {in.clearValue[0], in.clearValue[1], in.clearValue[2], in.clearValue[3]},
                                 rects, rectCount);
            } else {
                list->clearDepthStencil(true, false, in.clearValue[0], 0, rects, rectCount);
            }
            // A clear may leave another program bound on some backends: the next draw sets its own.
            state.lastPipeline = nullptr;
            break;
        }
        case InstructionType::GroupCompute: {
            // The test reads the depth drawn so far: the pass goes on with depth read-only.
            if (!depthRead && storage->readOnlyDepthFramebuffer != nullptr) {
                switchDepthRead(worker, pass, true);
                depthRead = true;
                list->setGraphicsDescriptorSet(pass.depthReadSet.get(), 3);
            }
            recordVertexTest(worker, pass, in);
            // Some backends share their bindings between compute and graphics work.
            resetRecordingState(worker, pass, state, depthRead);
            break;
        }
        case InstructionType::None:
            break;
        }
    }
}

} // namespace RO64
