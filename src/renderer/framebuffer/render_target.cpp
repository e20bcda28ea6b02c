#include "renderer/framebuffer/render_target.h"

#include "renderer/app/render_worker.h"
#include "renderer/framebuffer/framebuffer_change.h"

#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace RO64 {

namespace {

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

uint64_t RenderTargetKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

uint64_t RenderFramebufferKey::hash() const {
    static_assert(sizeof(RenderFramebufferKey) == 36);
    return XXH3_64bits(this, sizeof(*this));
}

RenderTarget::RenderTarget(uint32_t address, TargetUsage usage, const rhi::RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), addressForName(address), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() {
    releaseTextures();
}

rhi::RenderFormat RenderTarget::colorBufferFormat(bool usesHDR) {
    return usesHDR ? rhi::RenderFormat::R16G16B16A16_UNORM : rhi::RenderFormat::R8G8B8A8_UNORM;
}

void RenderTarget::releaseTextures() {
    textureFramebuffer.reset();
    textureView.reset();
    resolvedTexture.reset();
    texture.reset();
}

bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (newWidth <= width && newHeight <= height) {
        return false;
    }
    setup(worker, std::max(width, newWidth), std::max(height, newHeight));
    return true;
}

void RenderTarget::setup(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    allocationFailed = false;
    if (width > kMaxTargetDimension || height > kMaxTargetDimension) {
        std::fprintf(stderr, "Render target for address %u refused: %ux%u is larger than %ux%u.\n",
                     addressForName, width, height, kMaxTargetDimension, kMaxTargetDimension);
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
    ++textureRevision;
}

void RenderTarget::ensureFramebuffer(rhi::RenderDevice* device) {
    if (textureFramebuffer != nullptr) {
        return;
    }
    rhi::RenderFramebufferDesc desc;
    const rhi::RenderTexture* attachment = texture.get();
    if (usage == TargetUsage::Depth) {
        desc.depthAttachment = attachment;
    } else {
        desc.colorAttachments = &attachment;
        desc.colorAttachmentsCount = 1;
    }
    textureFramebuffer = device->createFramebuffer(desc);
}

void RenderTarget::clearColorTarget(RenderWorker* worker) {
    if (isEmpty()) {
        return;
    }
    ensureFramebuffer(worker->device);
    textureBarrier(worker, rhi::RenderBarrierStages::GRAPHICS, texture.get(),
                   rhi::RenderTextureLayout::COLOR_WRITE);
    worker->commandList->setFramebuffer(textureFramebuffer.get());
    worker->commandList->clearColor(0, rhi::RenderColor{0.0f, 0.0f, 0.0f, 1.0f});
    resolvePending = true;
}

void RenderTarget::copyFromChanges(RenderWorker* worker, const FramebufferChange& change,
                                   uint32_t changeWidth, uint32_t changeHeight, uint32_t rowStart,
                                   const BuiltinShaderSet& shaderSet) {
    if (isEmpty() || usage != TargetUsage::Color) {
        return;
    }
    ensureFramebuffer(worker->device);
    rhi::RenderCommandList* list = worker->commandList.get();
    const rhi::RenderTextureBarrier barriers[] = {
        {texture.get(), rhi::RenderTextureLayout::COLOR_WRITE},
        {change.pixelTexture.get(), rhi::RenderTextureLayout::SHADER_READ},
        {change.maskTexture.get(), rhi::RenderTextureLayout::SHADER_READ}};
    list->barriers(rhi::RenderBarrierStages::GRAPHICS, nullptr, 0, barriers, 3);

    const float sx = resolutionScale.x, sy = resolutionScale.y;
    const float W = float(changeWidth), H = float(changeHeight), R = float(rowStart);
    rhi::RenderViewport viewport;
    if (sx <= sy) {
        viewport.width = W * sx;
        viewport.height = H * sx;
        viewport.x = 0.0f;
        viewport.y = (H * sy * 0.5f + sy * R) - viewport.height * 0.5f;
    } else {
        viewport.width = W * sy;
        viewport.height = H * sy;
        viewport.x = W * sx * 0.5f - viewport.width * 0.5f;
        viewport.y = R * sy;
    }
    const rhi::RenderRect scissor{int32_t(std::floor(viewport.x)), int32_t(std::floor(viewport.y)),
                                  int32_t(std::ceil(viewport.x + viewport.width)),
                                  int32_t(std::ceil(viewport.y + viewport.height))};
    const uint32_t size[2] = {changeWidth, changeHeight};
    list->setFramebuffer(textureFramebuffer.get());
    list->setViewports(&viewport);
    list->setScissors(&scissor);
    list->setPipeline(shaderSet.changeCopy.pipeline.get());
    list->setGraphicsPipelineLayout(shaderSet.changeCopy.layout.get());
    list->setGraphicsPushConstants(0, size, 0, sizeof(size));
    list->setGraphicsDescriptorSet(change.drawSet.get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

void RenderTarget::resolveTarget(RenderWorker*) {
    // Targets are single-sampled here: the main texture is what gets shown and read back.
    resolvePending = false;
}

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

void RenderTargetManager::setTarget(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key.hash()] = target;
}

size_t RenderTargetManager::removeTarget(const RenderTargetKey& key) {
    return overrides.erase(key.hash());
}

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
        desc.colorAttachments = &colorTexture;
        desc.colorAttachmentsCount = 1;
    }
    desc.depthAttachment = depth != nullptr ? depth->texture.get() : nullptr;
    framebuffer = device->createFramebuffer(desc);
    readOnlyDepthFramebuffer.reset();
    if (desc.depthAttachment != nullptr) {
        desc.depthAttachmentReadOnly = true;
        readOnlyDepthFramebuffer = device->createFramebuffer(desc);
    }
}

bool RenderFramebufferCache::Entry::matches(const RenderTarget* color, const RenderTarget* depth) const {
    return colorTarget == color && depthTarget == depth &&
           colorRevision == (color != nullptr ? color->textureRevision : 0) &&
           depthRevision == (depth != nullptr ? depth->textureRevision : 0);
}

RenderFramebufferCache::Entry* RenderFramebufferCache::get(const RenderFramebufferKey& key,
                                                           RenderTarget* color, RenderTarget* depth) {
    Entry& entry = entries[key.hash()];
    if (entry.framebuffer == nullptr || !entry.matches(color, depth)) {
        entry.setup(device, key, color, depth);
    }
    return &entry;
}

void RenderFramebufferCache::removeTarget(const RenderTarget* target) {
    std::erase_if(entries, [target](const auto& item) {
        return item.second.colorTarget == target || item.second.depthTarget == target;
    });
}

ScaledSize scaledFramebufferSize(uint32_t width, uint32_t height, const ResolutionScale& scale) {
    ScaledSize result;
    result.width = clampScaled(std::lroundf(float(width) * scale.x));
    result.height = clampScaled(std::lroundf(float(height) * scale.y));
    const uint32_t c = clampScaled(std::lroundf(float(width) * scale.y));
    long g = std::lroundf(scale.y);
    if (g < 2) {
        g = 1;
    }
    const uint32_t d = (c > result.width ? c - result.width : result.width - c) >> 1;
    result.misalignX = uint32_t((g - long(d % uint32_t(g))) % g);
    return result;
}

ResolutionScale adjustResolutionScaleToEven(uint32_t width, ResolutionScale& scale) {
    uint32_t b = clampScaled(std::lroundf(scale.x * float(width)));
    b += b & 1;
    scale.x = float(b) / float(width);
    return scale;
}

} // namespace RO64
