// The uber pipelines: one vertex and one pixel shader that read the draw's description at run time, in eight
// pipelines (depth test x depth write x coverage wrap) built on background threads at construction, so that
// every draw can be rendered before a shader specialised for its description exists. The object also owns
// the pipeline layout that every raster pipeline of its lifetime shares.
//
// Pipeline 0 is built first and alone; the other threads start when it has been attempted, whether or not
// the device could build it, so a failure never leaves them waiting. The three post-blend noise pipelines
// are built on the calling thread, before the uber threads start.
//
// Depth variants: on a device that takes depth state at bind time only pipelines 0 and 4 (no depth test,
// no depth write) are compiled, and the other six are depth variants of the one with their coverage wrap,
// made when it has been attempted (built in full where it failed). A compiled uber pipeline holds about
// 20 MB of driver memory on the software rasteriser, so this keeps about 120 MB out of every run.
#pragma once

#include "renderer/shaders/raster/raster_pipeline.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace RO64 {

class UberShaderPipelines {
public:
    static constexpr uint32_t PipelineCount = 8;
    // Post-blend noise: pass 0 adds its noise, passes 1 and 2 subtract theirs; destination alpha is kept.
    static constexpr uint32_t NoisePipelineCount = 3;
    using Creator = std::function<std::unique_ptr<rhi::RenderPipeline>(const RasterPipelineCreation&)>;

    // Starts min(threadCount, 8) threads (at least one); `device` may be null, which builds nothing. The
    // creator defaults to `createRasterPipeline`. `usesHDR`: the targets have the high-precision format.
    // `depthVariants`: six of the pipelines are depth variants (the device has dynamic depth state).
    UberShaderPipelines(rhi::RenderDevice* device, bool textureSlots,
                        const rhi::RenderMultisampling& multisampling, uint32_t threadCount,
                        Creator creator = {}, bool usesHDR = false, bool depthVariants = false);
    ~UberShaderPipelines();
    UberShaderPipelines(const UberShaderPipelines&) = delete;
    UberShaderPipelines& operator=(const UberShaderPipelines&) = delete;

    // Blocks until the eight pipelines have been attempted; cheap once done.
    void waitForCompilation();
    // Valid after `waitForCompilation`; null where the device failed.
    rhi::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool coverageWrap) const;
    const rhi::RenderPipelineLayout* pipelineLayout() const { return pipelineLayout_.get(); }
    // The pixel shaders read the colour target (`useMemoryRead`); the specialised ones must too.
    bool memoryRead() const { return memoryRead_; }
    // Null without a device or where the device failed.
    rhi::RenderPipeline* postBlendNoisePipeline(uint32_t pass) const { return noisePipelines_[pass].get(); }
    // The description of noise pass `pass` (0 to 2) drawn with `pixelShader`.
    static rhi::RenderGraphicsPipelineDesc noisePipelineDesc(const RasterPipelineCreation& creation,
                                                             uint32_t pass);

    static uint32_t pipelineIndex(bool depthTest, bool depthWrite, bool coverageWrap) {
        return uint32_t(coverageWrap) * 4 + uint32_t(depthWrite) * 2 + uint32_t(depthTest);
    }
    // The compiled pipeline a depth variant shares: the one with its coverage wrap and no depth.
    static uint32_t depthVariantBase(uint32_t index) { return index & 4; }
    // Pipeline indices of each background thread, in build order.
    static std::vector<std::vector<uint32_t>> workLists(uint32_t threadCount);

private:
    void compilePipelines(uint32_t list);

    // Depth variants come after their bases, so they are destroyed first.
    std::unique_ptr<rhi::RenderPipeline> pipelines_[PipelineCount];
    std::unique_ptr<rhi::RenderPipeline> noisePipelines_[NoisePipelineCount];
    std::mutex mutex_;
    std::condition_variable baseTried_; // pipeline 0 or 4 has been attempted
    bool tried_[PipelineCount] = {};    // of pipelines 0 and 4, under `mutex_`
    bool depthVariants_ = false;
    bool memoryRead_ = false;
    bool compilationDone_ = false;
    std::unique_ptr<rhi::RenderPipelineLayout> pipelineLayout_;
    std::vector<std::vector<RasterPipelineCreation>> lists_;
    std::vector<std::thread> threads_;
    std::unique_ptr<rhi::RenderShader> vertexShader_;
    std::unique_ptr<rhi::RenderShader> pixelShader_;
    bool customCreator_ = false; // set before `creator_` takes the caller's function
    Creator creator_;
};

} // namespace RO64
