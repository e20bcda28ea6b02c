/*
 * Builds the uber pipelines on background threads and hands them out by depth and coverage state.
 * The constructor makes the shaders, the layout and the noise pipelines, fills one work list per
 * thread, and only then starts the threads. Each thread runs `compilePipelines` on its own list,
 * waiting on `tried_` for the pipelines it depends on. `waitForCompilation` joins them, after
 * which `getPipeline` reads the results without a lock.
 */
#include "renderer/shaders/raster/uber_shader_pipelines.h"

#include "renderer/shaders/raster/spv_post_blend_noise_0.h"
#include "renderer/shaders/raster/spv_post_blend_noise_1.h"
#include "renderer/shaders/raster/spv_post_blend_noise_2.h"

#include <algorithm>

namespace RO64 {

// Deals the indices out in turn: three threads get {0, 3, 6}, {1, 4, 7} and {2, 5}. Ascending
// order matters, because pipelines 0 and 4 then precede their depth variants in any list they
// share, and no thread waits for work it has still to do itself.
std::vector<std::vector<uint32_t>> UberShaderPipelines::workLists(uint32_t threadCount) {
    std::vector<std::vector<uint32_t>> lists(std::clamp(threadCount, 1u, PipelineCount));
    for (uint32_t i = 0; i < PipelineCount; ++i) {
        lists[i % lists.size()].push_back(i);
    }
    return lists;
}

rhi::RenderGraphicsPipelineDesc UberShaderPipelines::noisePipelineDesc(const RasterPipelineCreation& creation,
                                                                       uint32_t pass) {
    rhi::RenderGraphicsPipelineDesc desc = rasterPipelineDesc(creation);
    rhi::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = rhi::RenderBlend::ONE;
    blend.dstBlend = rhi::RenderBlend::ONE;
    // REV_SUBTRACT is destination minus source: colour 0.5 with noise 0.1 becomes 0.4.
    blend.blendOp = pass == 0 ? rhi::RenderBlendOperation::ADD : rhi::RenderBlendOperation::REV_SUBTRACT;
    // Alpha is 0 x source + 1 x destination, so it stays as it was.
    blend.srcBlendAlpha = rhi::RenderBlend::ZERO;
    blend.dstBlendAlpha = rhi::RenderBlend::ONE;
    blend.blendOpAlpha = rhi::RenderBlendOperation::ADD;
    return desc;
}

UberShaderPipelines::UberShaderPipelines(rhi::RenderDevice* device, bool textureSlots,
                                         const rhi::RenderMultisampling& multisampling, uint32_t threadCount,
                                         Creator creator, bool usesHDR, bool depthVariants)
    : depthVariants_(depthVariants), memoryRead_(useMemoryRead(device, multisampling)),
      customCreator_(bool(creator)), creator_(creator ? std::move(creator) : Creator(createRasterPipeline)) {
    const bool memoryRead = memoryRead_;
    // What every pipeline of the object shares: the uber vertex shader, the layout, no near clipping.
    auto creation = [&](const rhi::RenderShader* pixel) {
        RasterPipelineCreation c;
        c.device = device;
        c.pipelineLayout = pipelineLayout_.get();
        c.vertexShader = vertexShader_.get();
        c.pixelShader = pixel;
        c.noNearClip = true;
        c.multisampling = multisampling;
        c.usesHDR = usesHDR;
        c.memoryRead = memoryRead;
        return c;
    };
    if (device != nullptr) {
        auto shader = [device](RasterBlob b) {
            ShaderBlob s = rasterBlob(b);
            return device->createShader(s.words, s.byteSize, "main", rhi::RenderShaderFormat::SPIRV);
        };
        vertexShader_ = shader(RasterBlob::UberVertex);
        const RasterBlob pixel = textureSlots ? RasterBlob::UberPixelTextureSlots : RasterBlob::UberPixel;
        pixelShader_ = shader(memoryRead ? memoryReadVariant(pixel) : pixel);
        pipelineLayout_ = createRasterPipelineLayout(device, textureSlots);
        static const ShaderBlob noise[NoisePipelineCount] = {
            {spv_post_blend_noise_0, sizeof(spv_post_blend_noise_0)},
            {spv_post_blend_noise_1, sizeof(spv_post_blend_noise_1)},
            {spv_post_blend_noise_2, sizeof(spv_post_blend_noise_2)}};
        for (uint32_t pass = 0; pass < NoisePipelineCount; ++pass) {
            auto pixel = device->createShader(noise[pass].words, noise[pass].byteSize, "main",
                                              rhi::RenderShaderFormat::SPIRV);
            noisePipelines_[pass] =
                device->createGraphicsPipeline(noisePipelineDesc(creation(pixel.get()), pass));
        }
    }
    std::vector<std::vector<uint32_t>> indices = workLists(threadCount);
    lists_.resize(indices.size());
    for (size_t k = 0; k < indices.size(); ++k) {
        for (uint32_t i : indices[k]) {
            RasterPipelineCreation c = creation(pixelShader_.get());
            c.alphaBlend = true;
            // The reverse of `pipelineIndex`: i = 6 is depth write and coverage wrap without depth
            // test, 2 + 4.
            c.depthTest = (i & 1) != 0;
            c.depthWrite = (i & 2) != 0;
            c.coverageWrap = (i & 4) != 0;
            c.dynamicDepth = depthVariants;
            lists_[k].push_back(std::move(c));
        }
    }
    // Started last, when `lists_` has its final size; each thread then uses its own list without a
    // lock.
    for (uint32_t k = 0; k < lists_.size(); ++k) {
        threads_.emplace_back([this, k] { compilePipelines(k); });
    }
}

UberShaderPipelines::~UberShaderPipelines() {
    // The threads use the members and must be joined before these are destroyed.
    waitForCompilation();
}

void UberShaderPipelines::compilePipelines(uint32_t list) {
    auto waitFor = [this](uint32_t base) {
        std::unique_lock lock(mutex_);
        // Waits for the attempt, not for a non-null pipeline, so a failed base also releases the
        // waiters.
        baseTried_.wait(lock, [&] { return tried_[base]; });
        return pipelines_[base].get();
    };
    // List 0 starts with pipeline 0 itself and would wait for ever here.
    if (list != 0) {
        waitFor(0);
    }
    for (RasterPipelineCreation& c : lists_[list]) {
        const uint32_t index = pipelineIndex(c.depthTest, c.depthWrite, c.coverageWrap);
        const uint32_t base = depthVariantBase(index);
        if (depthVariants_ && index != base) {
            // Where the device refused the base, the variant is built in full.
            c.depthVariantOf = waitFor(base);
            c.dynamicDepth = c.depthVariantOf != nullptr;
        }
        std::unique_ptr<rhi::RenderPipeline> pipeline;
        // With no device the default creator is skipped, but a caller's creator still runs. Either
        // way the slot is marked as tried below.
        if (c.device != nullptr || customCreator_) {
            // A pipeline that cannot be built stays null; it must not keep the other threads waiting.
            try {
                pipeline = creator_(c);
            } catch (...) {
                pipeline.reset();
            }
        }
        // Bases are published under the mutex because other threads wait for them, and pipeline 0
        // is awaited even without depth variants.
        if (index == base) {
            std::lock_guard lock(mutex_);
            pipelines_[index] = std::move(pipeline);
            tried_[index] = true;
            baseTried_.notify_all();
        } else {
            // No lock needed: each index is in one list, and this slot is read only after the
            // join.
            pipelines_[index] = std::move(pipeline);
        }
    }
}

void UberShaderPipelines::waitForCompilation() {
    // A plain flag, so the first call must not overlap another one.
    if (compilationDone_) {
        return;
    }
    for (std::thread& t : threads_) {
        t.join();
    }
    threads_.clear();
    // The entries hold raw pointers to the shaders, so both are released only after the join. The
    // layout stays, as specialised pipelines are still built with it.
    lists_.clear();
    vertexShader_.reset();
    pixelShader_.reset();
    compilationDone_ = true;
}

rhi::RenderPipeline* UberShaderPipelines::getPipeline(bool depthTest, bool depthWrite,
                                                      bool coverageWrap) const {
    // Depth test and write without coverage wrap is 2 + 1 = 3.
    return pipelines_[pipelineIndex(depthTest, depthWrite, coverageWrap)].get();
}

} // namespace RO64
