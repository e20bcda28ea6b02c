/*
 * Records the GPU work that creates, draws, converts, resolves and downsamples render targets, and
 * hands out targets and framebuffers by hashed key. A target starts empty and gets its texture in
 * `setup`; framebuffers, descriptor sets and the dummy and downsampled images appear when a pass
 * first needs them and go when the texture does. Passes that draw into a target set
 * `resolvePending`, which `resolveTarget` consumes before `downsampleTarget` reads the
 * single-sampled image. `textureRevision` links targets to `RenderFramebufferCache`: it moves when
 * a texture is made, and a cached framebuffer built at an older revision is rebuilt.
 */
#include "renderer/framebuffer/render_target.h"

#include "renderer/app/render_worker.h"
#include "renderer/framebuffer/framebuffer_change.h"

#include <xxhash.h>

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <string>

namespace RO64 {

namespace {

// Limits a rounded size to 1..16384; zero and negative values also become 1. The upper limit lies
// above `kMaxTargetDimension`, so a result such as 12000 passes here and is still refused by
// `RenderTarget::setup`.
uint32_t clampScaled(long value) {
    if (value < 2) {
        return 1;
    }
    return value >= 16384 ? 16384 : uint32_t(value);
}

void textureBarrier(RenderWorker* worker, rhi::RenderBarrierStages stages, rhi::RenderTexture* texture,
                    rhi::RenderTextureLayout layout) {
    const rhi::RenderTextureBarrier barrier{texture, layout};
    worker->commandList->barriers(stages, nullptr, 0, &barrier, 1);
}

} // namespace

// Hashes the raw bytes of the key. That works because the four 32-bit fields leave no padding, so
// equal keys have equal bytes.
uint64_t RenderTargetKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

// The size check guards the byte-wise hash: 16 + 16 + 4 = 36 means no padding. A new field that
// brought padding in would put indeterminate bytes into the hash, and equal keys could then miss
// each other.
uint64_t RenderFramebufferKey::hash() const {
    static_assert(sizeof(RenderFramebufferKey) == 36);
    return XXH3_64bits(this, sizeof(*this));
}

// Creates no GPU objects. The target stays empty, with a size of 0x0, until `resize`, `setupColor`
// or `setupDepth` runs.
RenderTarget::RenderTarget(uint32_t address, TargetUsage usage, const rhi::RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), addressForName(address), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() {
    releaseTextures();
}

// The main colour texture, the dummy and the downsampled image all take their format from here, so
// they stay alike for one `usesHDR` value.
rhi::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
}

// Goes from dependents to what they depend on: descriptor sets and framebuffers refer to views and
// textures, and views refer to textures, so the textures go last.
void RenderTarget::releaseTextures() {
    targetCopySet.reset();
    resolveSet.reset();
    downsampleSet.reset();
    textureFramebuffer.reset();
    resolvedTextureFramebuffer.reset();
    dummyTexture.reset();
    downsampledTexture.reset();
    // `downsampleTarget` uses a multiplier of at least 1, so 0 never matches and the next call
    // makes the image again.
    downsampledTextureMultiplier = 0;
    resolvedTextureView.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

// Unlike `resize`, this re-creates the texture even when the size is unchanged or smaller. The
// usage has to be set before `setup`, which picks the format and flags from it.
void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    usage = TargetUsage::Color;
    setup(worker, newWidth, newHeight);
}

void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    usage = TargetUsage::Depth;
    setup(worker, newWidth, newHeight);
}

// Has the depth texture's size and sample count, since the attachments of one framebuffer have to
// agree on samples. `releaseTextures` drops it, so it is made again after each size change.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr || isEmpty()) {
        return;
    }
    rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
        width, height, 1, colorBufferFormat(usesHDR), rhi::RenderTextureFlags::RENDER_TARGET);
    desc.multisampling = multisampling;
    dummyTexture = worker->device->createTexture(desc);
    if (dummyTexture != nullptr) {
        dummyTexture->setName("Render Target Dummy");
    }
}

// Each axis keeps the larger of the old and new size: a 320x240 target asked for 200x480 becomes
// 320x480. Growing discards the old image, as `setup` releases everything first. True means that
// `setup` ran; whether it succeeded shows in `isEmpty` or `allocationFailed`.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (newWidth <= width && newHeight <= height) {
        return false;
    }
    setup(worker, std::max(width, newWidth), std::max(height, newHeight));
    return true;
}

// Releases the old textures before creating new ones, so both generations are not held by the
// target at once, and a failure leaves it empty instead of holding an image of the wrong size.
void RenderTarget::setup(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    allocationFailed = false;
    if (width > kMaxTargetDimension || height > kMaxTargetDimension) {
        std::fprintf(stderr, "Render target for address %u refused: %ux%u is larger than %ux%u.\n",
                     addressForName, width, height, kMaxTargetDimension, kMaxTargetDimension);
        // With the size back at 0x0, a later `resize` to any non-zero size gets past its early
        // return and tries again.
        width = height = 0;
        allocationFailed = true;
        return;
    }
    const bool depth = usage == TargetUsage::Depth;
    format = depth ? depthBufferFormat() : colorBufferFormat(usesHDR);
    rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
        width, height, 1, format,
        depth ? rhi::RenderTextureFlags::DEPTH_TARGET : rhi::RenderTextureFlags::RENDER_TARGET);
    desc.multisampling = multisampling;
    // These are the values `clearColorTarget` and `clearDepthTarget` clear to. Keep them equal,
    // because an optimized clear value helps only clears that use the same value. The descriptor
    // stores a pointer to this local, so it has to live until the last `createTexture` below,
    // which uses a copy of the descriptor.
    rhi::RenderClearValue clear;
    clear.format = format;
    if (depth) {
        clear.depth = 1.0f;
        clear.stencil = 0;
    } else {
        clear.color = rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f};
    }
    desc.optimizedClearValue = &clear;
    texture = worker->device->createTexture(desc);
    if (texture == nullptr || !texture->isValid()) {
        std::fprintf(stderr, "Render target for address %u: a %ux%u texture could not be created.\n",
                     addressForName, width, height);
        texture.reset();
        width = height = 0;
        allocationFailed = true;
        return;
    }
    texture->setName(std::string(depth ? "Render Target Depth #" : "Render Target Color #") +
                     std::to_string(addressForName));
    rhi::RenderTextureViewDesc viewDesc;
    viewDesc.format = format;
    viewDesc.dimension = rhi::RenderTextureViewDimension::TEXTURE_2D;
    textureView = texture->createTextureView(viewDesc);
    // The target keeps its address when its texture is replaced, so the pointer alone can't tell
    // the framebuffer cache that an entry is stale. The changed revision does.
    ++textureRevision;
    // Only multisampled colour targets get a resolved companion. For others `getResolvedTexture`
    // falls back to `texture`, so readers need not tell the cases apart.
    if (!depth && multisampling.sampleCount >= 2) {
        rhi::RenderTextureDesc resolvedDesc = desc;
        resolvedDesc.multisampling = rhi::RenderMultisampling{};
        resolvedTexture = worker->device->createTexture(resolvedDesc);
        if (resolvedTexture != nullptr) {
            resolvedTexture->setName("Render Target Color Resolved #" + std::to_string(addressForName));
            resolvedTextureView = resolvedTexture->createTextureView(viewDesc);
        }
    }
}

// Makes the framebuffer at first use and keeps it until `releaseTextures`. For a depth target it
// also makes the dummy, so passes call this before they put `dummyTexture` into a barrier.
void RenderTarget::ensureFramebuffer(RenderWorker* worker) {
    if (textureFramebuffer != nullptr) {
        return;
    }
    rhi::RenderFramebufferDesc desc;
    const rhi::RenderTexture* attachment = texture.get();
    if (usage == TargetUsage::Depth) {
        // Pipelines that write depth also have one colour target; the dummy takes it.
        setupDummy(worker);
        attachment = dummyTexture.get();
        desc.depthAttachment = texture.get();
    }
    desc.colorAttachments = &attachment;
    desc.colorAttachmentsCount = 1;
    textureFramebuffer = worker->device->createFramebuffer(desc);
}

// Fills the member the caller passes, `targetCopySet` or `resolveSet`, once per texture. The set
// declares the texture as SHADER_READ but moves nothing: the caller's barrier has to bring it into
// that layout before the draw.
rhi::RenderDescriptorSet* RenderTarget::sourceSet(rhi::RenderDevice* device,
                                                  std::unique_ptr<rhi::RenderDescriptorSet>& set) {
    if (set == nullptr) {
        set = device->createDescriptorSet(BuiltinShaderSet::targetCopySetDesc());
        set->setTexture(0, texture.get(), rhi::RenderTextureLayout::SHADER_READ, textureView.get());
    }
    return set.get();
}

void RenderTarget::clearColorTarget(RenderWorker* worker) {
    if (isEmpty()) {
        return;
    }
    ensureFramebuffer(worker);
    textureBarrier(worker, rhi::RenderBarrierStages::GRAPHICS, texture.get(),
                   rhi::RenderTextureLayout::COLOR_WRITE);
    worker->commandList->setFramebuffer(textureFramebuffer.get());
    worker->commandList->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    // The resolved image no longer matches the texture; the next `resolveTarget` acts only if this
    // flag is set.
    resolvePending = true;
}

// Draws the changed rows as one triangle clipped to a viewport. The image is scaled by the smaller
// of the two resolution scales on both axes, which keeps its proportions, and is centred along the
// axis with the larger scale.
void RenderTarget::copyFromChanges(RenderWorker* worker, const FramebufferChange& change,
                                   uint32_t changeWidth, uint32_t changeHeight, uint32_t rowStart,
                                   const BuiltinShaderSet& shaderSet) {
    if (isEmpty()) {
        return;
    }
    const bool depth = usage == TargetUsage::Depth;
    ensureFramebuffer(worker);
    rhi::RenderCommandList* list = worker->commandList.get();
    // The dummy comes last so that the count can leave it out: a colour target passes 3 barriers,
    // as its dummy is null, and a depth target passes 4.
    rhi::RenderTextureBarrier barriers[] = {
        {texture.get(),
         depth ? rhi::RenderTextureLayout::DEPTH_WRITE : rhi::RenderTextureLayout::COLOR_WRITE},
        {change.pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ},
        {change.maskTexture.get(), rhi::RenderTextureLayout::SHADER_READ},
        {dummyTexture.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, depth ? 4 : 3);

    const float sx = resolutionScale.x, sy = resolutionScale.y;
    const float W = float(changeWidth), H = float(changeHeight), R = float(rowStart);
    rhi::RenderViewport viewport;
    // Example with scales 2 and 3, a change of 320x8 and `rowStart` 16: the viewport is 640x16.
    // The rows cover 48 to 72 in the target, with their middle at 60, so y is 60 - 8 = 52.
    if (sx <= sy) {
        viewport.width = W * sx;
        viewport.height = H * sx;
        viewport.x = 0.0f;
        viewport.y = (H * sy * 0.5f + sy * R) - viewport.height * 0.5f;
    } else {
        // Example with scales 3 and 2 and a width of 320: the viewport is 640 wide inside 960
        // pixels, so x is 480 - 320 = 160. Rows need no centring, as the vertical scale is the one
        // in use.
        viewport.width = W * sy;
        viewport.height = H * sy;
        viewport.x = W * sx * 0.5f - viewport.width * 0.5f;
        viewport.y = R * sy;
    }
    // Rounded outwards, so that a viewport with fractional edges doesn't lose its border pixels to
    // the scissor.
    const rhi::RenderRect scissor{int32_t(std::floor(viewport.x)), int32_t(std::floor(viewport.y)),
                                  int32_t(std::ceil(viewport.x + viewport.width)),
                                  int32_t(std::ceil(viewport.y + viewport.height))};
    const uint32_t size[2] = {changeWidth, changeHeight};
    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    const BuiltinPipeline& program = depth ? shaderSet.changeCopyDepth : shaderSet.changeCopy;
    list->setPipeline(program.pipeline.get());
    list->setGraphicsPipelineLayout(program.layout.get());
    list->setGraphicsPushConstants(0, size, 0, sizeof(size));
    list->setGraphicsDescriptorSet(change.drawSet.get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    // No vertex buffer is bound; the vertex shader has to derive the three corners from the vertex
    // index.
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Does nothing on a colour target. The dummy needs its barrier although only depth is cleared,
// because the framebuffer being bound carries it as colour attachment.
void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    if (isEmpty() || usage != TargetUsage::Depth) {
        return;
    }
    ensureFramebuffer(worker);
    const rhi::RenderTextureBarrier barriers[] = {
        {texture.get(), rhi::RenderTextureLayout::DEPTH_WRITE},
        {dummyTexture.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
    worker->commandList->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
    worker->commandList->setFramebuffer(textureFramebuffer.get());
    worker->commandList->clearDepthStencil(true, false, 1.0f, 0);
    resolvePending = true;
}

// Scales the bounds, then clamps. With a scale of 1.5, pixels 5 to 8 give floor(7.5) = 7 and
// ceil(12) = 12, so x is 7 and the width 5; rounding outwards keeps partly covered pixels.
TargetRegion RenderTarget::regionOf(const FixedPointRect& bounds, uint32_t limitWidth,
                                    uint32_t limitHeight) const {
    const int32_t w = int32_t(limitWidth != 0 ? limitWidth : width);
    const int32_t h = int32_t(limitHeight != 0 ? limitHeight : height);
    int32_t left = 0, top = 0, right = w, bottom = h;
    if (!bounds.isNull()) {
        const ResolutionScale& s = resolutionScale;
        left = int32_t(std::floor(float(bounds.pixelLeft(false)) * s.x));
        top = int32_t(std::floor(float(bounds.pixelTop(false)) * s.y));
        right = int32_t(std::ceil(float(bounds.pixelRight(true)) * s.x));
        bottom = int32_t(std::ceil(float(bounds.pixelBottom(true)) * s.y));
    }
    left = std::clamp(left, 0, w);
    top = std::clamp(top, 0, h);
    // The lower limit is `left`, not 0, so the unsigned width can't wrap. Bounds wholly to the
    // right of a 100-pixel target give left = right = 100 and a width of 0.
    right = std::clamp(right, left, w);
    bottom = std::clamp(bottom, top, h);
    return {uint32_t(left), uint32_t(top), uint32_t(right - left), uint32_t(bottom - top)};
}

// Draws with a program chosen by direction and by whether the source is multisampled, since a
// shader reads multisampled textures through a different resource type. Two targets of the same
// usage trip the assertion in debug builds and are ignored otherwise.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y,
                                  uint32_t w, uint32_t h, const BuiltinShaderSet& shaderSet) {
    if (isEmpty() || source == nullptr || source->isEmpty()) {
        return;
    }
    const bool toColor = usage == TargetUsage::Color && source->usage == TargetUsage::Depth;
    const bool toDepth = usage == TargetUsage::Depth && source->usage == TargetUsage::Color;
    assert((toColor || toDepth) && "render targets copy only between their depth and colour forms");
    if (!toColor && !toDepth) {
        return;
    }
    const bool multisampledSource = source->multisampling.sampleCount > 1;
    const BuiltinPipeline& program =
        toColor ? (multisampledSource ? shaderSet.depthToColorMS : shaderSet.depthToColor)
                : (multisampledSource ? shaderSet.colorToDepthMS : shaderSet.colorToDepth);
    ensureFramebuffer(worker);
    // The set is kept in the source, because it refers to the source's texture and has to go when
    // that texture is released.
    rhi::RenderDescriptorSet* set = source->sourceSet(worker->device, source->targetCopySet);
    rhi::RenderTextureBarrier barriers[] = {{texture.get(), toColor ? rhi::RenderTextureLayout::COLOR_WRITE
                                                                    : rhi::RenderTextureLayout::DEPTH_WRITE},
                                            {source->texture.get(), rhi::RenderTextureLayout::SHADER_READ},
                                            {dummyTexture.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
    rhi::RenderCommandList* list = worker->commandList.get();
    // Only a depth destination has a dummy attached, so the third barrier is left out for colour.
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, toDepth ? 3 : 2);
    const rhi::RenderViewport viewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    const rhi::RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    // Taken from the destination, not from the source.
    const uint32_t hdr = usesHDR ? 1 : 0;
    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    list->setPipeline(program.pipeline.get());
    list->setGraphicsPipelineLayout(program.layout.get());
    list->setGraphicsDescriptorSet(set, 0);
    list->setGraphicsPushConstants(0, &hdr, 0, sizeof(hdr));
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Draws into `resolvedTexture` if the target has one, else into the target's own texture. This
// lets `resolveTarget` resolve a target into its companion and `resolveFromTarget` write into a
// target that has none. It records no barriers: the caller has to move source and destination into
// their layouts first.
void RenderTarget::resolveWithDraw(RenderWorker* worker, rhi::RenderDescriptorSet* set, uint32_t x,
                                   uint32_t y, uint32_t w, uint32_t h, const BuiltinShaderSet& shaderSet) {
    rhi::RenderFramebuffer* framebuffer = nullptr;
    if (resolvedTexture != nullptr) {
        if (resolvedTextureFramebuffer == nullptr) {
            const rhi::RenderTexture* attachment = resolvedTexture.get();
            rhi::RenderFramebufferDesc desc;
            desc.colorAttachments = &attachment;
            desc.colorAttachmentsCount = 1;
            resolvedTextureFramebuffer = worker->device->createFramebuffer(desc);
        }
        framebuffer = resolvedTextureFramebuffer.get();
    } else {
        ensureFramebuffer(worker);
        framebuffer = textureFramebuffer.get();
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    const rhi::RenderViewport viewport{float(x), float(y), float(w), float(h), 0.0f, 1.0f};
    const rhi::RenderRect scissor{int32_t(x), int32_t(y), int32_t(x + w), int32_t(y + h)};
    const float region[4] = {float(x), float(y), float(w), float(h)};
    list->setFramebuffer(framebuffer);
    list->setPipeline(shaderSet.textureResolve.pipeline.get());
    list->setGraphicsPipelineLayout(shaderSet.textureResolve.layout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    list->setGraphicsDescriptorSet(set, 0);
    list->setGraphicsPushConstants(0, region, 0, sizeof(region));
    list->drawInstanced(3, 1, 0, 0);
}

void RenderTarget::resolveFromTarget(RenderWorker* worker, RenderTarget* source,
                                     const BuiltinShaderSet& shaderSet, bool hardwareResolve) {
    if (isEmpty() || source == nullptr || source->isEmpty()) {
        return;
    }
    // The two targets grow independently, so only the area they share is resolved: 640x480 and
    // 800x400 give 640x400.
    const uint32_t w = std::min(width, source->width), h = std::min(height, source->height);
    rhi::RenderCommandList* list = worker->commandList.get();
    // The resolve draw reads as many samples as its programs were made for; at another count (a change
    // under way) the device resolves.
    const bool drawable = shaderSet.textureResolve.pipeline != nullptr &&
                          shaderSet.multisampledCount == source->multisampling.sampleCount;
    if (hardwareResolve || !drawable) {
        // The device's resolve needs the resolve layouts and the copy stage, while the draw in the
        // other branch samples the source and writes a colour attachment. The barriers therefore
        // belong to the branch.
        const rhi::RenderTextureBarrier barriers[] = {
            {source->texture.get(), rhi::RenderTextureLayout::RESOLVE_SOURCE},
            {texture.get(), rhi::RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
        const rhi::RenderRect region{0, 0, int32_t(w), int32_t(h)};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &region,
                                   rhi::RenderResolveMode::AVERAGE);
    } else {
        const rhi::RenderTextureBarrier barriers[] = {
            {source->texture.get(), rhi::RenderTextureLayout::SHADER_READ},
            {texture.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
        list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
        resolveWithDraw(worker, source->sourceSet(worker->device, source->resolveSet), 0, 0, w, h, shaderSet);
    }
    // The pixels now follow the source's scale and alignment, so later region and downsample
    // calculations on this target have to use the source's values.
    resolutionScale = source->resolutionScale;
    downsampleMultiplier = source->downsampleMultiplier;
    misalignX = source->misalignX;
    invMisalignX = source->invMisalignX;
}

// Returns at once if nothing was drawn since the last resolve or there is no companion image.
// Without a pipeline, or with one built for another sample count, it hands over to the overload
// that uses the device, which records its own barriers and clears the flag.
void RenderTarget::resolveTarget(RenderWorker* worker, const BuiltinShaderSet& shaderSet,
                                 bool hardwareResolve) {
    if (!resolvePending || resolvedTexture == nullptr) {
        return;
    }
    rhi::RenderCommandList* list = worker->commandList.get();
    if (hardwareResolve || shaderSet.textureResolve.pipeline == nullptr ||
        shaderSet.multisampledCount != multisampling.sampleCount) {
        resolveTarget(worker);
        return;
    }
    const rhi::RenderTextureBarrier barriers[] = {
        {texture.get(), rhi::RenderTextureLayout::SHADER_READ},
        {resolvedTexture.get(), rhi::RenderTextureLayout::COLOR_WRITE}};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 2);
    resolveWithDraw(worker, sourceSet(worker->device, resolveSet), 0, 0, width, height, shaderSet);
    resolvePending = false;
}

// Without a companion there is nothing to resolve, as readers get `texture` itself, so the request
// is just dropped.
void RenderTarget::resolveTarget(RenderWorker* worker) {
    if (!resolvePending || resolvedTexture == nullptr) {
        resolvePending = false;
        return;
    }
    const rhi::RenderTextureBarrier barriers[] = {
        {texture.get(), rhi::RenderTextureLayout::RESOLVE_SOURCE},
        {resolvedTexture.get(), rhi::RenderTextureLayout::RESOLVE_DEST}};
    worker->commandList->barriers(rhi::RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
    worker->commandList->resolveTexture(resolvedTexture.get(), texture.get());
    resolvePending = false;
}

// Resolves first, so that the compute shader reads the single-sampled image, then writes the
// reduced one. The image and its descriptor set are kept between calls until the multiplier
// changes or the textures are released.
void RenderTarget::downsampleTarget(RenderWorker* worker, const BuiltinShaderSet& shaderSet,
                                    bool hardwareResolve) {
    if (isEmpty() || usage != TargetUsage::Color) {
        return;
    }
    resolveTarget(worker, shaderSet, hardwareResolve);
    const uint32_t m = std::max(downsampleMultiplier, 1u);
    if (downsampledTextureMultiplier != m) {
        // The set refers to the image, so both go together; keeping the set would leave it
        // pointing at a destroyed texture.
        downsampleSet.reset();
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    // Division rounds down but never reaches 0: a width of 641 with multiplier 2 gives 320, and a
    // width of 3 with multiplier 4 gives 1.
    const uint32_t dw = width < m ? 1 : width / m;
    const uint32_t dh = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        rhi::RenderTextureDesc desc = rhi::RenderTextureDesc::Texture2D(
            dw, dh, 1, colorBufferFormat(usesHDR),
            rhi::RenderTextureFlags::STORAGE | rhi::RenderTextureFlags::UNORDERED_ACCESS);
        downsampledTexture = worker->device->createTexture(desc);
        if (downsampledTexture == nullptr) {
            return;
        }
        downsampledTexture->setName("Render Target Downsampled");
        // Recorded only once the image exists. After a failed creation it stays 0, so the next
        // call tries again.
        downsampledTextureMultiplier = m;
    }
    if (downsampleSet == nullptr) {
        downsampleSet = worker->device->createDescriptorSet(BuiltinShaderSet::downsampleSetDesc());
        downsampleSet->setTexture(0, getResolvedTexture(), rhi::RenderTextureLayout::SHADER_READ,
                                  getResolvedTextureView());
        downsampleSet->setTexture(1, downsampledTexture.get(), rhi::RenderTextureLayout::GENERAL);
    }
    const rhi::RenderTextureBarrier barriers[] = {
        {getResolvedTexture(), rhi::RenderTextureLayout::SHADER_READ},
        {downsampledTexture.get(), rhi::RenderTextureLayout::GENERAL}};
    rhi::RenderCommandList* list = worker->commandList.get();
    list->barriers(rhi::RenderBarrierStages::COMPUTE, nullptr, 0, barriers, 2);
    const uint32_t constants[6] = {width, height, m, m, invMisalignX, 0};
    list->setPipeline(shaderSet.downsample.pipeline.get());
    list->setComputePipelineLayout(shaderSet.downsample.layout.get());
    list->setComputePushConstants(0, constants, 0, sizeof(constants));
    list->setComputeDescriptorSet(downsampleSet.get(), 0);
    // Rounds up, so that a partial block of 8 pixels still gets a group: 320 pixels need 40
    // groups, 321 need 41.
    list->dispatch((dw + 7) / 8, (dh + 7) / 8, 1);
}

// Looks at the overrides first unless told not to, then creates the owned target on first use. A
// new target is still empty, and it takes the multisampling and HDR settings of that moment;
// changing them in the manager later doesn't alter existing targets.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    const uint64_t h = key.hash();
    if (!ignoreOverrides) {
        if (auto it = overrides.find(h); it != overrides.end()) {
            return it->second;
        }
    }
    std::unique_ptr<RenderTarget>& slot = targets[h];
    if (slot == nullptr) {
        slot = std::make_unique<RenderTarget>(key.address, TargetUsage(key.usage), multisampling, usesHDR);
    }
    return slot.get();
}

// The manager stores the bare pointer and doesn't own it. The target has to outlive the override,
// which `destroyAll` leaves in place; only `removeTarget` takes it out.
void RenderTargetManager::setTarget(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key.hash()] = target;
}

// Returns 1 if an override was there, else 0. A target the manager owns under the same key is
// untouched, and `get` finds it again.
size_t RenderTargetManager::removeTarget(const RenderTargetKey& key) {
    return overrides.erase(key.hash());
}

// Either target may be null; a null one adds no attachment and counts as revision 0. The revisions
// are noted along with the pointers so that `matches` can later spot a replaced texture.
void RenderFramebufferCache::Entry::setup(rhi::RenderDevice* device, const RenderFramebufferKey& newKey,
                                          RenderTarget* color, RenderTarget* depth) {
    key = newKey;
    colorTarget = color;
    depthTarget = depth;
    colorRevision = color != nullptr ? color->textureRevision : 0;
    depthRevision = depth != nullptr ? depth->textureRevision : 0;
    rhi::RenderFramebufferDesc desc;
    const rhi::RenderTexture* colorTexture = color != nullptr ? color->texture.get() : nullptr;
    if (colorTexture != nullptr) {
        // Points at a local variable, which stays alive for both `createFramebuffer` calls below.
        desc.colorAttachments = &colorTexture;
        desc.colorAttachmentsCount = 1;
    }
    desc.depthAttachment = depth != nullptr ? depth->texture.get() : nullptr;
    framebuffer = device->createFramebuffer(desc);
    // Reset first, so that an entry rebuilt without depth doesn't keep the read-only framebuffer
    // of its former depth target.
    readOnlyDepthFramebuffer.reset();
    if (desc.depthAttachment != nullptr) {
        desc.depthAttachmentReadOnly = true;
        readOnlyDepthFramebuffer = device->createFramebuffer(desc);
    }
}

// Comparing pointers catches other targets under the same key; comparing revisions catches the
// same target with a new texture, for instance after `resize`.
bool RenderFramebufferCache::Entry::matches(const RenderTarget* color, const RenderTarget* depth) const {
    return colorTarget == color && depthTarget == depth &&
           colorRevision == (color != nullptr ? color->textureRevision : 0) &&
           depthRevision == (depth != nullptr ? depth->textureRevision : 0);
}

// A new key starts with a default entry whose null framebuffer forces `setup`; a failed creation
// is retried on the next call for the same reason. The returned pointer survives later insertions,
// because `unordered_map` doesn't move its elements, but not `clear` or a `removeTarget` that
// erases the entry.
RenderFramebufferCache::Entry* RenderFramebufferCache::get(const RenderFramebufferKey& key,
                                                           RenderTarget* color, RenderTarget* depth) {
    Entry& entry = entries[key.hash()];
    if (entry.framebuffer == nullptr || !entry.matches(color, depth)) {
        entry.setup(device, key, color, depth);
    }
    return &entry;
}

// Call this when a target is destroyed. A new target could be allocated at the same address and
// reach the same revision, and `matches` would then accept a framebuffer made for the old texture.
void RenderFramebufferCache::removeTarget(const RenderTarget* target) {
    std::erase_if(entries, [target](const auto& item) {
        return item.second.colorTarget == target || item.second.depthTarget == target;
    });
}

// `misalignX` is what must be added to half the difference between the width at the horizontal and
// at the vertical scale to reach a multiple of the rounded vertical scale. For a width of 320 and
// scales 4 and 3: 1280 and 960 differ by 320, half is 160, 160 % 3 = 1, so the result is 2, and
// 162 is 54 * 3.
ScaledSize scaledFramebufferSize(uint32_t width, uint32_t height, const ResolutionScale& scale) {
    ScaledSize result;
    result.width = clampScaled(std::lroundf(float(width) * scale.x));
    result.height = clampScaled(std::lroundf(float(height) * scale.y));
    const uint32_t c = clampScaled(std::lroundf(float(width) * scale.y));
    long g = std::lroundf(scale.y);
    // Keeps the divisor at 1 or more, as a vertical scale below 0.5 would round to 0.
    if (g < 2) {
        g = 1;
    }
    // Subtracts the smaller from the larger, because the unsigned difference would wrap the other
    // way round.
    const uint32_t d = (c > result.width ? c - result.width : result.width - c) >> 1;
    // The outer remainder turns a full step into 0: with equal scales `d` is 0, and `g - 0` would
    // otherwise report a misalignment of `g`.
    result.misalignX = uint32_t((g - long(d % uint32_t(g))) % g);
    return result;
}

// Raises the horizontal scale until the scaled width is even, changing `scale` in place and
// returning a copy. A width of 320 at 1.334 rounds to 427, becomes 428 and gives 1.3375. The width
// is the divisor, so it must not be 0. The upper limit of `clampScaled` is even, so the step up
// can't exceed it.
ResolutionScale adjustResolutionScaleToEven(uint32_t width, ResolutionScale& scale) {
    uint32_t b = clampScaled(std::lroundf(scale.x * float(width)));
    b += b & 1;
    scale.x = float(b) / float(width);
    return scale;
}

} // namespace RO64
