/*
 * Copies regions of framebuffer colour targets into tile textures, and reinterprets such tiles in
 * another pixel size or format with a compute shader. Preparation comes first: it sizes the tiles
 * and creates their textures and targets. Recording then runs from beginRecording through record
 * to finishRecording; record brings the source targets up to date and queues draws and dispatches,
 * which finishRecording emits with the copies first, so a reinterpretation can read a copy of the
 * same batch. Both phases share the manager's tile entries, where the invalid flag makes recording
 * skip a tile. Descriptor sets are pooled until resetFrame.
 */
#include "renderer/draw/tile_operations.h"

#include "renderer/app/render_worker.h"
#include "renderer/draw/depth_to_color_frag.h"
#include "renderer/draw/tile_copy_frag.h"
#include "renderer/draw/tile_copy_vert.h"
#include "renderer/draw/tile_reinterpret_comp.h"
#include "renderer/draw/tile_reinterpret_hdr_comp.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

using namespace rhi;

namespace {

constexpr uint32_t kMaxTileLength = 16384;

// One sampled texture, used by both the copy pipeline and the depth conversion, which share a
// pipeline layout.
const RenderDescriptorSetDesc& copySetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0}};
    static const RenderDescriptorSetDesc desc{ranges, 1};
    return desc;
}

// Binding 0 is the source tile, 1 the tile written and 2 the palette, matching the indices
// recordTileReinterpretation sets.
const RenderDescriptorSetDesc& reinterpretSetDesc() {
    static const RenderDescriptorRange ranges[] = {{RenderDescriptorRangeType::TEXTURE, 1, 0},
                                                   {RenderDescriptorRangeType::READ_WRITE_TEXTURE, 1, 1},
                                                   {RenderDescriptorRangeType::TEXTURE, 1, 2}};
    static const RenderDescriptorSetDesc desc{ranges, 3};
    return desc;
}

std::unique_ptr<RenderPipelineLayout> layoutOf(RenderDevice* device, const RenderDescriptorSetDesc& set,
                                               uint32_t pushBytes, RenderShaderStageFlags stages) {
    const RenderPushConstantRange push{0, 0, 0, pushBytes, stages};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = &push;
    desc.pushConstantRangesCount = 1;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    return device->createPipelineLayout(desc);
}

uint32_t roundUp32(uint32_t v) {
    // Next multiple of 32, leaving exact multiples alone: 33 gives 64 and 64 gives 64.
    return (v + 31u) & ~31u;
}

// A scaled position: results of 0 or less give 0, capped at 16384.
uint32_t clampTilePosition(long position) {
    return uint32_t(std::clamp<long>(position, 0, kMaxTileLength));
}

template <typename T> void appendOnce(std::vector<T*>& list, T* value) {
    // Drops null and repeated pointers and keeps first-seen order. The search is linear, which
    // suits the short lists of one batch.
    if (value != nullptr && std::find(list.begin(), list.end(), value) == list.end()) {
        list.push_back(value);
    }
}

} // namespace

// Never returns 0, so a tile always has a size a texture can be created with: -5, 0 and 1 give 1,
// and 20000 gives 16384.
uint32_t clampTileLength(long length) {
    return length < 2 ? 1u : uint32_t(std::min<long>(length, kMaxTileLength));
}

FramebufferTileWork::FramebufferTileWork(RenderDevice* device, bool usesHDR)
    : device(device), usesHDR(usesHDR) {
    // The 16 bytes are the four floats of a copy's region: left, top, width and height.
    copyLayout = layoutOf(device, copySetDesc(), 16, RenderShaderStageFlags::PIXEL);
    auto vertex = device->createShader(spv_tile_copy_vert, sizeof(spv_tile_copy_vert), "main",
                                       RenderShaderFormat::SPIRV);
    auto pixel = device->createShader(spv_tile_copy_frag, sizeof(spv_tile_copy_frag), "main",
                                      RenderShaderFormat::SPIRV);
    // A failed shader or layout leaves the pipelines that depend on it null rather than stopping
    // construction, and isValid reports it afterwards. The shaders are locals, needed only while
    // the pipelines are built.
    if (copyLayout != nullptr && vertex != nullptr && pixel != nullptr) {
        RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = copyLayout.get();
        desc.vertexShader = vertex.get();
        desc.pixelShader = pixel.get();
        // Tile textures are created with this same format in ensureCopyTexture; the two must agree
        // for the copies to be drawn into them.
        desc.renderTargetFormat[0] = RenderTarget::colorBufferFormat(usesHDR);
        desc.renderTargetCount = 1;
        copyPipeline = device->createGraphicsPipeline(desc);
        auto depthPixel = device->createShader(spv_depth_to_color_frag, sizeof(spv_depth_to_color_frag),
                                               "main", RenderShaderFormat::SPIRV);
        if (depthPixel != nullptr) {
            // The depth conversion differs from the copy only in its pixel shader. It draws into a
            // colour target, so the render target format stays as it is.
            desc.pixelShader = depthPixel.get();
            depthPipeline = device->createGraphicsPipeline(desc);
        }
    }
    reinterpretLayout = layoutOf(device, reinterpretSetDesc(), sizeof(TileReinterpretConstants),
                                 RenderShaderStageFlags::COMPUTE);
    auto compute =
        usesHDR ? device->createShader(spv_tile_reinterpret_hdr_comp, sizeof(spv_tile_reinterpret_hdr_comp),
                                       "main", RenderShaderFormat::SPIRV)
                : device->createShader(spv_tile_reinterpret_comp, sizeof(spv_tile_reinterpret_comp), "main",
                                       RenderShaderFormat::SPIRV);
    if (reinterpretLayout != nullptr && compute != nullptr) {
        reinterpretPipeline = device->createComputePipeline({reinterpretLayout.get(), compute.get()});
    }
    // A tiny 1D texture that fills the palette binding when a reinterpretation has none. Nothing
    // is uploaded to it here; the constants tell the shader separately whether a palette is
    // present.
    RenderTextureDesc dummy = RenderTextureDesc::Texture2D(4, 1, 1, RenderFormat::R8_UINT);
    dummy.dimension = RenderTextureDimension::TEXTURE_1D;
    paletteDummy = device->createTexture(dummy);
    if (paletteDummy != nullptr) {
        paletteDummy->setName("Tile Reinterpretation Palette Dummy");
    }
}

FramebufferTileWork::~FramebufferTileWork() = default;

bool FramebufferTileWork::isValid() const {
    // Checking the pipelines covers layouts and shaders too, since a pipeline is created only when
    // its layout and shaders exist.
    return copyPipeline != nullptr && depthPipeline != nullptr && reinterpretPipeline != nullptr &&
           paletteDummy != nullptr;
}

void FramebufferTileWork::resetFrame() {
    // The sets stay allocated and are rewritten as the next frame takes them, so the commands that
    // used them must have completed before this call.
    copySets.used = 0;
    reinterpretSets.used = 0;
    // The map points into the pool just rewound. A kept entry would return a set that has since
    // been rewritten for another texture.
    copySetBySource.clear();
}

RenderDescriptorSet* FramebufferTileWork::takeSet(SetPool& pool, const RenderDescriptorSetDesc& desc) {
    // The pool grows only when its sets are used up, and a set stays in place while the vector
    // grows because the vector holds owning pointers. A pool must be asked for one description
    // only, as a reused set is not checked against it.
    if (pool.used == pool.sets.size()) {
        pool.sets.push_back(device->createDescriptorSet(desc));
    }
    return pool.sets[pool.used++].get();
}

RenderDescriptorSet* FramebufferTileWork::copySourceSet(RenderTexture* source,
                                                        const RenderTextureView* view) {
    // One set per source texture and frame. The key is the texture alone, so the view counts only
    // on the first request, and callers must pass the same view for a texture throughout the
    // frame.
    auto it = copySetBySource.find(source);
    if (it != copySetBySource.end()) {
        return it->second;
    }
    RenderDescriptorSet* set = takeSet(copySets, copySetDesc());
    set->setTexture(0, source, RenderTextureLayout::SHADER_READ, view);
    copySetBySource.emplace(source, set);
    return set;
}

bool FramebufferTileWork::ensureCopyTexture(FramebufferTileCopy& t) const {
    // A texture too small for the tile goes with the framebuffer over it; a larger one is kept.
    if (t.textureWidth < t.width || t.textureHeight < t.height) {
        // The framebuffer refers to the texture and so goes first. createTileCopy builds a new one
        // when it finds none.
        t.framebuffer.reset();
        t.texture.reset();
    }
    if (t.texture != nullptr) {
        return true;
    }
    // Rounding up lets a tile change size a little without a new texture: a 70 by 20 tile gets 96
    // by 32, which a later 90 by 30 tile can reuse.
    t.textureWidth = roundUp32(t.width);
    t.textureHeight = roundUp32(t.height);
    // The flags cover both ways a tile is filled: copies draw into it as a render target,
    // reinterpretations write it as a storage texture.
    const RenderTextureDesc desc = RenderTextureDesc::Texture2D(
        t.textureWidth, t.textureHeight, 1, RenderTarget::colorBufferFormat(usesHDR),
        RenderTextureFlags::RENDER_TARGET | RenderTextureFlags::STORAGE |
            RenderTextureFlags::UNORDERED_ACCESS);
    t.texture = device->createTexture(desc);
    if (t.texture == nullptr) {
        // The sizes must not describe a texture that does not exist; at 0 the next preparation
        // tries again.
        t.textureWidth = t.textureHeight = 0;
        t.invalid = true;
        return false;
    }
    t.texture->setName("Framebuffer Tile Copy");
    // Tells recording that the texture still needs its first layout change and discard. The flag
    // is cleared once the texture is queued for them.
    t.newTexture = true;
    return true;
}

// Preparation -------------------------------------------------------------------------------------------

void FramebufferTileWork::prepare(FramebufferManager& manager, RenderWorker* worker,
                                  const FramebufferOperation& operation, const ResolutionScale& scale,
                                  RenderTargetManager& targetManager,
                                  std::vector<RenderTarget*>& resizedTargets) {
    // Operations of other types pass through here and through record without effect.
    if (operation.type == FramebufferOperationType::TileCopy) {
        createTileCopy(manager, worker, operation, scale, targetManager, resizedTargets);
    } else if (operation.type == FramebufferOperationType::TileReinterpretation) {
        createTileReinterpretation(manager, worker, operation);
    }
}

void FramebufferTileWork::createTileCopy(FramebufferManager& manager, RenderWorker* worker,
                                         const FramebufferOperation& operation, const ResolutionScale& scale,
                                         RenderTargetManager& targetManager,
                                         std::vector<RenderTarget*>& resizedTargets) {
    FramebufferTileCopy& t = manager.tileCopy(operation.tileCopyId);
    Framebuffer* entry = manager.find(operation.tileKey.address);
    // An inverted region would wrap to a huge size: it is as unusable as a missing framebuffer.
    if (entry == nullptr || !operation.tileKey.valid()) {
        t.invalid = true;
        return;
    }
    const FramebufferTileKey& key = operation.tileKey;
    const float sx = scale.x, sy = scale.y;
    t.address = key.address;
    // Length and position are scaled and rounded separately. With left 3, right 6 and a scale of
    // 1.5, both the width and the left edge round from 4.5 to 5, so the tile ends at 10 although
    // the scaled right edge is 9. recordTileCopy trims what passes the target's edge.
    t.width = clampTileLength(std::lround(float(key.right - key.left) * sx));
    t.height = clampTileLength(std::lround(float(key.bottom - key.top) * sy));
    t.left = clampTilePosition(std::lround(float(key.left) * sx));
    t.top = clampTilePosition(std::lround(float(key.top) * sy));
    // Entries are reused by id, so the fields a reinterpretation may have set go back to neutral
    // values here.
    t.scaleFlags[0] = 1;
    t.reinterpretWords[0] = 0;
    t.reinterpretWords[1] = ~uint64_t(0);
    // Kept with the tile so that a reinterpretation of it can inherit the offset into the
    // framebuffer.
    t.sourceOffset[0] = t.left;
    t.sourceOffset[1] = t.top;
    t.ditherIndex = key.ditherIndex;
    t.pixelScale = 1.0f;
    // Cleared before the work below, which sets them again as it resizes targets or fails to
    // create the texture.
    t.colourTargetNew = t.depthTargetNew = t.invalid = false;
    if (!ensureCopyTexture(t)) {
        return;
    }
    if (t.framebuffer == nullptr) {
        RenderFramebufferDesc desc;
        const RenderTexture* attachment = t.texture.get();
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        t.framebuffer = device->createFramebuffer(desc);
    }
    // The target is sized for the whole framebuffer, not for the tile, because other regions of it
    // are drawn and copied as well.
    const ScaledSize size = scaledFramebufferSize(entry->width, entry->height, scale);
    // The last field of the key separates the colour target (1) from the depth target (2) of the
    // same framebuffer.
    RenderTarget* color =
        targetManager.get(RenderTargetKey{entry->addressStart, entry->width, entry->siz, 1}, false);
    // A resized target is reported to the caller, and the flag makes recordTileCopy refill it from
    // console memory before copying.
    if (color->resize(worker, size.width, size.height)) {
        color->resolutionScale = scale;
        resizedTargets.push_back(color);
        t.colourTargetNew = true;
    }
    if (entry->usedAsDepth) {
        RenderTarget* depth =
            targetManager.get(RenderTargetKey{entry->addressStart, entry->width, entry->siz, 2}, false);
        if (depth->resize(worker, size.width, size.height)) {
            depth->resolutionScale = scale;
            resizedTargets.push_back(depth);
            t.depthTargetNew = true;
        }
    }
}

void FramebufferTileWork::createTileReinterpretation(FramebufferManager& manager, RenderWorker*,
                                                     const FramebufferOperation& operation) {
    FramebufferTileCopy& s = manager.tileCopy(operation.sourceId);
    // The source has to be prepared earlier in the operation order. Without its texture the
    // destination entry is left untouched.
    if (s.texture == nullptr) {
        s.invalid = true;
        return;
    }
    // Each step up in pixel size halves the width and doubles the scale, since the same bytes hold
    // fewer pixels. A 64-wide source going up two steps becomes 16 wide with a scale of 4; going
    // down one step it becomes 128 wide with a scale of 0.5.
    const int d = int(operation.destinationSiz) - int(operation.sourceSiz);
    uint64_t width = s.width;
    float pixelScale = 1.0f;
    if (d > 0) {
        width = s.width >> d;
        pixelScale = float(1u << d);
    } else if (d < 0) {
        // Widened to 64 bits so the shift cannot overflow before the cap is applied.
        width = uint64_t(s.width) << -d;
        pixelScale = 1.0f / float(1u << -d);
    }
    FramebufferTileCopy& t = manager.tileCopy(operation.destinationId);
    t.scaleFlags[0] = operation.horizontalScale;
    t.reinterpretWords[0] = operation.reinterpretWords[0];
    t.reinterpretWords[1] = operation.reinterpretWords[1];
    // A narrow source can shift down to 0, which the clamp turns into a width of 1.
    t.width = clampTileLength(long(std::min<uint64_t>(width, kMaxTileLength)));
    t.height = clampTileLength(long(s.height));
    t.pixelScale = pixelScale;
    t.sourceOffset[0] = s.sourceOffset[0];
    t.sourceOffset[1] = s.sourceOffset[1];
    t.ditherIndex = s.ditherIndex;
    // The destination is what becomes valid here; the source's state is its own.
    t.invalid = false;
    ensureCopyTexture(t); // a tile without a texture is marked invalid
}

// Recording ---------------------------------------------------------------------------------------------

void FramebufferTileWork::beginRecording(FramebufferManager&) {
    // The queues hold raw pointers to textures, framebuffers and sets, so a batch starts without
    // leftovers from one that was never finished.
    copies.clear();
    dispatches.clear();
    newTextures.clear();
    copySources.clear();
}

void FramebufferTileWork::record(FramebufferManager& manager, RenderWorker* worker,
                                 const FramebufferOperation& operation, const RAMUploadList& uploadList,
                                 RenderTargetManager& targetManager, uint32_t pairIndex, uint64_t workloadId,
                                 const BuiltinShaderSet& shaderSet) {
    if (operation.type == FramebufferOperationType::TileCopy) {
        recordTileCopy(manager, worker, operation, uploadList, targetManager, pairIndex, shaderSet);
    } else if (operation.type == FramebufferOperationType::TileReinterpretation) {
        recordTileReinterpretation(manager, worker, operation, workloadId);
    }
}

void FramebufferTileWork::recordTileCopy(FramebufferManager& manager, RenderWorker* worker,
                                         const FramebufferOperation& operation,
                                         const RAMUploadList& uploadList, RenderTargetManager& targetManager,
                                         uint32_t pairIndex, const BuiltinShaderSet& shaderSet) {
    FramebufferTileCopy* t = manager.findTileCopy(operation.tileCopyId);
    // Skips a tile whose preparation failed or never ran. Nothing is queued for it.
    if (t == nullptr || t->invalid || t->texture == nullptr || t->framebuffer == nullptr) {
        return;
    }
    // The entry may have gone since the copy was prepared (destroyed framebuffers, a reset).
    Framebuffer* e = manager.find(operation.tileKey.address);
    if (e == nullptr) {
        t->invalid = true;
        return;
    }
    RenderTarget* color = targetManager.get(RenderTargetKey{e->addressStart, e->width, e->siz, 1}, false);
    if (color == nullptr || color->isEmpty()) {
        t->invalid = true;
        return;
    }
    if (t->colourTargetNew) {
        // A target made for this copy starts from what console memory holds.
        color->clearColorTarget(worker);
        // Covers the framebuffer from row 0 to its full height. If no change comes back, the
        // target stays as cleared.
        FramebufferChange* change =
            e->makeChangeFromUpload(worker, uploadList, manager.changePool, FramebufferWriteType::Color,
                                    e->fmt, pairIndex, 0, e->height, shaderSet);
        if (change != nullptr) {
            color->copyFromChanges(worker, *change, e->width, e->height, 0, shaderSet);
        }
    }
    // The newest contents are in the depth target, so they are drawn into the colour target before
    // it is copied.
    if (e->lastWriteType == FramebufferWriteType::Depth) {
        RenderTarget* depth = targetManager.get(RenderTargetKey{e->addressStart, e->width, e->siz, 2}, false);
        // Multisampled depth is not converted: the copy shows the colour target as it stands.
        if (depth != nullptr && !depth->isEmpty() && depth->multisampling.sampleCount <= 1) {
            // Limited to the area both targets have, as their sizes may differ.
            const TargetRegion r = color->regionOf(e->modifiedBounds, std::min(color->width, depth->width),
                                                   std::min(color->height, depth->height));
            convertDepthToColor(worker, *depth, *color, int32_t(r.x), int32_t(r.y), int32_t(r.x + r.width),
                                int32_t(r.y + r.height));
        }
        // Starts a new region, so that a later copy converts only what is modified after this one.
        e->resetModifiedBounds();
    }
    // Has to follow the depth conversion, which draws into the colour target itself; resolving
    // earlier would copy pixels from before it.
    color->resolveTarget(worker);
    RenderTexture* source = color->getResolvedTexture();
    // Several tiles may copy from one target, but its texture should appear once in the barrier
    // list.
    appendOnce(copySources, source);
    // Done ahead of the early return below, so a new texture gets its first layout and discard
    // even when there is nothing to draw into it.
    if (t->newTexture) {
        newTextures.push_back(t->texture.get());
        t->newTexture = false;
    }
    CopyDraw draw;
    draw.destination = t->texture.get();
    draw.framebuffer = t->framebuffer.get();
    draw.set = copySourceSet(source, nullptr);
    // Trims the region to the target: a tile 64 wide at left 300 in a target 320 wide copies 20
    // columns.
    const uint32_t right = std::min(t->left + t->width, color->width);
    const uint32_t bottom = std::min(t->top + t->height, color->height);
    draw.region[0] = float(t->left);
    draw.region[1] = float(t->top);
    // A region lying wholly past the target's edge has nothing to copy (and no viewport to draw with).
    if (right <= t->left || bottom <= t->top) {
        return;
    }
    draw.region[2] = float(right - t->left);
    draw.region[3] = float(bottom - t->top);
    copies.push_back(draw);
}

void FramebufferTileWork::convertDepthToColor(RenderWorker* worker, RenderTarget& depth, RenderTarget& color,
                                              int32_t left, int32_t top, int32_t right, int32_t bottom) {
    if (right <= left || bottom <= top) {
        return;
    }
    // Framebuffers are cached per colour target. The revision is compared as well as the pointer,
    // because a recreated texture can be given the address of the old one.
    TargetFramebuffer& target = depthFramebuffers[&color];
    if (target.framebuffer == nullptr || target.texture != color.texture.get() ||
        target.revision != color.textureRevision) {
        RenderFramebufferDesc desc;
        const RenderTexture* attachment = color.texture.get();
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
        target.framebuffer = device->createFramebuffer(desc);
        target.texture = color.texture.get();
        target.revision = color.textureRevision;
    }
    // Recorded straight into the list rather than queued, since the caller resolves the colour
    // target right afterwards.
    RenderCommandList* list = worker->commandList.get();
    const RenderTextureBarrier barriers[] = {{color.texture.get(), RenderTextureLayout::COLOR_WRITE},
                                             {depth.texture.get(), RenderTextureLayout::SHADER_READ}};
    list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
    list->setFramebuffer(target.framebuffer.get());
    list->setPipeline(depthPipeline.get());
    list->setGraphicsPipelineLayout(copyLayout.get());
    // No vertex buffer is bound; the vertex shader makes the three vertices of the draw by itself.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    // The viewport spans the whole colour target so pixels keep their places, while the scissor
    // limits the writes to the modified region.
    const RenderViewport viewport{0.0f, 0.0f, float(color.width), float(color.height), 0.0f, 1.0f};
    list->setViewports(&viewport, 1);
    const RenderRect scissor{left, top, right, bottom};
    list->setScissors(&scissor, 1);
    list->setGraphicsDescriptorSet(copySourceSet(depth.texture.get(), depth.textureView.get()), 0);
    // The shared layout declares 16 bytes of push constants, so four zeros are supplied for them.
    const float unused[4] = {};
    list->setGraphicsPushConstants(0, unused);
    list->drawInstanced(3, 1, 0, 0);
    color.markForResolve();
}

void FramebufferTileWork::recordTileReinterpretation(FramebufferManager& manager, RenderWorker*,
                                                     const FramebufferOperation& operation,
                                                     uint64_t workloadId) {
    FramebufferTileCopy* s = manager.findTileCopy(operation.sourceId);
    FramebufferTileCopy* t = manager.findTileCopy(operation.destinationId);
    // Both ends must be usable. A source whose copy was marked invalid during recording therefore
    // stops its reinterpretation too, provided the copy was recorded first.
    if (s == nullptr || s->invalid || s->texture == nullptr || t == nullptr || t->invalid ||
        t->texture == nullptr) {
        return;
    }
    if (t->newTexture) {
        newTextures.push_back(t->texture.get());
        t->newTexture = false;
    }
    // Taken anew for each dispatch, unlike the copies' sets: source, destination and palette may
    // all differ, and rewriting a set would change dispatches already queued with it.
    RenderDescriptorSet* set = takeSet(reinterpretSets, reinterpretSetDesc());
    set->setTexture(0, s->texture.get(), RenderTextureLayout::SHADER_READ);
    // A texture written by a compute shader is bound in the general layout, which
    // finishRecording's barrier puts it in before the dispatch.
    set->setTexture(1, t->texture.get(), RenderTextureLayout::GENERAL);
    const RenderTexture* palette = nullptr;
    // A hash of 0 means the operation names no palette. A lookup that finds nothing ends the same
    // way, with the dummy bound.
    if (operation.paletteHash != 0 && textures != nullptr) {
        palette = textures->paletteTexture(operation.paletteHash, workloadId);
    }
    // Without a palette the set still gets one, so it never keeps an earlier dispatch's or none at all.
    set->setTexture(2, palette != nullptr ? palette : paletteDummy.get(), RenderTextureLayout::SHADER_READ);

    Dispatch dispatch;
    dispatch.source = s->texture.get();
    dispatch.destination = t->texture.get();
    dispatch.set = set;
    TileReinterpretConstants& c = dispatch.constants;
    c.width = t->width;
    c.height = t->height;
    c.pixelScale = t->pixelScale;
    c.sourceSiz = operation.sourceSiz;
    c.sourceFmt = operation.sourceFmt;
    c.destinationSiz = operation.destinationSiz;
    c.destinationFmt = operation.destinationFmt;
    // Shifted by one so that 0 can mean no palette: index 3 is passed as 4.
    c.palettePlusOne = palette != nullptr ? operation.paletteIndex + 1 : 0;
    c.ditherIndex = t->ditherIndex;
    // Varies with the tile and with the manager's counter. Only the low 32 bits are kept, and the
    // sum may wrap.
    c.seed = uint32_t(t->id) + uint32_t(manager.getTimestampCounter());
    c.sourceOffset[0] = t->sourceOffset[0];
    c.sourceOffset[1] = t->sourceOffset[1];
    c.hdr = usesHDR ? 1 : 0;
    dispatches.push_back(dispatch);
}

void FramebufferTileWork::finishRecording(FramebufferManager&, RenderWorker* worker,
                                          const BuiltinShaderSet&) {
    RenderCommandList* list = worker->commandList.get();
    // Keeps its capacity between calls, and is cleared before each list is built.
    thread_local std::vector<RenderTextureBarrier> barriers;
    lastCopies = uint32_t(copies.size());
    // Keeps this batch's figures readable after the queues are emptied at the end.
    lastConstants.clear();
    for (const Dispatch& d : dispatches) {
        lastConstants.push_back(d.constants);
    }
    // The dummy is never written, so one layout change, made with the first batch that dispatches,
    // lasts for good.
    if (!paletteDummyReady && !dispatches.empty()) {
        const RenderTextureBarrier ready{paletteDummy.get(), RenderTextureLayout::SHADER_READ};
        list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &ready, 1);
        paletteDummyReady = true;
    }
    if (!newTextures.empty()) {
        barriers.clear();
        for (RenderTexture* texture : newTextures) {
            barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        // The discard marks the undefined contents of new textures as not needed. It follows the
        // barrier because the textures must be in the colour-write layout, and precedes the first
        // draw or dispatch that fills them.
        for (RenderTexture* texture : newTextures) {
            list->discardTexture(texture);
        }
    }
    if (!copies.empty()) {
        barriers.clear();
        std::vector<RenderTexture*> destinations;
        // Several copies may share a destination; listing it once keeps the barrier call from
        // naming a texture twice.
        for (const CopyDraw& c : copies) {
            appendOnce(destinations, c.destination);
        }
        for (RenderTexture* texture : destinations) {
            barriers.push_back({texture, RenderTextureLayout::COLOR_WRITE});
        }
        for (RenderTexture* texture : copySources) {
            barriers.push_back({texture, RenderTextureLayout::SHADER_READ});
        }
        // One barrier serves all the draws below, so their sources must be readable and their
        // destinations writable together. The sources are resolved targets, the destinations tile
        // textures.
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(copyPipeline.get());
        list->setGraphicsPipelineLayout(copyLayout.get());
        list->setVertexBuffers(0, nullptr, 0, nullptr);
        const RenderDescriptorSet* boundSet = nullptr;
        for (const CopyDraw& c : copies) {
            list->setFramebuffer(c.framebuffer);
            // Draws into the top left corner of the tile's texture, which may be larger than the
            // region. The region's left and top reach the shader through the push constants
            // instead.
            const RenderViewport viewport{0.0f, 0.0f, c.region[2], c.region[3], 0.0f, 1.0f};
            list->setViewports(&viewport, 1);
            const RenderRect scissor{0, 0, int32_t(std::lround(c.region[2])),
                                     int32_t(std::lround(c.region[3]))};
            list->setScissors(&scissor, 1);
            // Consecutive copies from one source share a set, so it is bound only when it changes.
            if (c.set != boundSet) {
                list->setGraphicsDescriptorSet(c.set, 0);
                boundSet = c.set;
            }
            list->setGraphicsPushConstants(0, c.region);
            list->drawInstanced(3, 1, 0, 0);
        }
        barriers.clear();
        for (RenderTexture* texture : destinations) {
            barriers.push_back({texture, RenderTextureLayout::SHADER_READ});
        }
        // Readable for the compute stage as well as for drawing, because the dispatches below may
        // take these tiles as sources.
        list->barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }
    if (!dispatches.empty()) {
        barriers.clear();
        std::vector<RenderTexture*> destinations, sources;
        for (const Dispatch& d : dispatches) {
            appendOnce(destinations, d.destination);
        }
        // Runs after the destinations are complete. A texture that is also written in this batch
        // is left out of the sources, so the barrier call does not ask for two layouts of it.
        for (const Dispatch& d : dispatches) {
            if (std::find(destinations.begin(), destinations.end(), d.source) == destinations.end()) {
                appendOnce(sources, d.source);
            }
        }
        for (RenderTexture* texture : destinations) {
            barriers.push_back({texture, RenderTextureLayout::GENERAL});
        }
        for (RenderTexture* texture : sources) {
            barriers.push_back({texture, RenderTextureLayout::SHADER_READ});
        }
        list->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
        list->setPipeline(reinterpretPipeline.get());
        list->setComputePipelineLayout(reinterpretLayout.get());
        for (const Dispatch& d : dispatches) {
            list->setComputeDescriptorSet(d.set, 0);
            list->setComputePushConstants(0, &d.constants, 0, sizeof(d.constants));
            // One group per 8 by 8 block, rounded up so the edges are covered: a 70 by 20 tile
            // takes 9 by 3 groups.
            list->dispatch((d.constants.width + 7) / 8, (d.constants.height + 7) / 8, 1);
        }
        barriers.clear();
        for (RenderTexture* texture : destinations) {
            barriers.push_back({texture, RenderTextureLayout::SHADER_READ});
        }
        // Makes the dispatches' writes visible to the draws and compute work that sample these
        // tiles next.
        list->barriers(RenderBarrierStages::GRAPHICS | RenderBarrierStages::COMPUTE, nullptr, 0,
                       barriers.data(), uint32_t(barriers.size()));
    }
    // Emptied after the commands are recorded, so no pointer outlives the batch it was queued for.
    copies.clear();
    dispatches.clear();
    newTextures.clear();
    copySources.clear();
}

} // namespace RO64
