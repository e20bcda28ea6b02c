// Room shaders/ owns shader descriptions, the raster shaders and their cache, the built-in set.
// It may include spirv/.
//
// The raster shader cache: turns the stream of draw descriptions into specialised pipelines in the
// background. Each new description is queued once; "RO64 Shader" threads at idle priority specialise the
// SPIR-V bases for it and build its pipeline. Until a pipeline exists, and for good when its build fails,
// draws with the description use the uber pipelines, which the cache also owns.
//
// Threads: `submit` runs on the graphics-task thread, `find`/`pipelineFor` on the recording threads,
// `flushQueue`, `clearCompiled` and `setup` on the thread that changes the multisampling mode; the three
// mutexes are never held together. `setup` must only run after `flushQueue` (no build in progress).
// The DirectX compiler route is not part of this build: the SPIR-V route is the only one.
#pragma once

#include "renderer/shaders/raster/uber_shader_pipelines.h"
#include "renderer/spirv/spirv_specializer.h"

#include <atomic>
#include <deque>
#include <unordered_map>
#include <unordered_set>

namespace RO64 {

// One description's specialised pipeline.
struct RasterShader {
    ShaderDescription description;
    std::unique_ptr<rhi::RenderPipeline> pipeline;
};

class RasterShaderCache {
public:
    // Builds a shader for a description; null when the build failed. Replaceable for tests.
    using Builder = std::function<std::unique_ptr<RasterShader>(const ShaderDescription&)>;

    static constexpr uint32_t BaseSlotCount = 14;

    // Thread counts for P processors (at least 1).
    static uint32_t compilerThreadCount(uint32_t processors) { return (processors < 3 ? 2 : processors) / 2; }
    static uint32_t uberThreadCount(uint32_t processors) { return processors < 4 ? 1 : processors - 2; }

    RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount);
    ~RasterShaderCache();
    RasterShaderCache(const RasterShaderCache&) = delete;
    RasterShaderCache& operator=(const RasterShaderCache&) = delete;

    // New uber pipelines and parsed bases for a device (or for none: builds then come only from a test
    // builder).
    void setup(rhi::RenderDevice* device, const rhi::RenderMultisampling& multisampling, Builder builder = {},
               UberShaderPipelines::Creator uberCreator = {});
    // The targets' colour format for the uber pipelines of the next `setup` (specialised ones carry it in
    // their description).
    void setUsesHDR(bool value) { usesHDR_ = value; }

    void submit(const ShaderDescription& description);
    // Drops the queued descriptions and returns once every compiler thread waits for work.
    void flushQueue();
    void clearCompiled();
    RasterShader* find(const ShaderDescription& description);
    // The specialised pipeline of a description, or the uber pipeline its fixed state picks.
    rhi::RenderPipeline* pipelineFor(const ShaderDescription& description);
    rhi::RenderPipeline* uberPipelineFor(const ShaderDescription& description);
    // Draws `pipelineFor` gave a specialised pipeline.
    uint64_t specialisedDraws() const { return specialisedDraws_.load(std::memory_order_relaxed); }
    UberShaderPipelines* uberShaders() { return uber_.get(); }
    uint32_t shaderCount() const;
    uint32_t failedCount() const;

    // The default builder's work, usable on its own: specialise the bases and build the pipeline.
    std::unique_ptr<RasterShader> buildShader(const ShaderDescription& description);
    // The SPIR-V modules `buildShader` builds from (the bases specialised for the description); false when
    // specialisation failed. Safe beside the compiler threads once set up.
    bool specializedModules(const ShaderDescription& description, std::vector<uint8_t>& vertex,
                            std::vector<uint8_t>& pixel) const;

private:
    struct CompilerThread;
    void loop(CompilerThread& self);

    rhi::RenderDevice* device_ = nullptr;
    bool textureSlots_ = true;
    std::unique_ptr<UberShaderPipelines> uber_;
    spirv_specializer::Shader bases_[BaseSlotCount];
    std::mutex submissionMutex_;
    std::unordered_map<uint64_t, bool> submitted_;
    std::mutex queueMutex_;
    std::deque<ShaderDescription> queue_;
    int activeCount_ = 0;
    std::condition_variable queueChanged_; // new work, or stop
    std::condition_variable idle_;         // a thread has started waiting for work
    mutable std::mutex compiledMutex_;
    std::atomic<uint64_t> specialisedDraws_{0};
    std::unordered_map<uint64_t, std::unique_ptr<RasterShader>> compiled_;
    std::unordered_set<uint64_t> failed_;
    std::vector<std::unique_ptr<CompilerThread>> threads_;
    uint32_t uberThreadCount_ = 1;
    rhi::RenderMultisampling multisampling_;
    bool usesHDR_ = false;
    Builder builder_;
};

} // namespace RO64
