/*
 * Turns each new draw description into a pipeline on background threads and answers lookups
 * meanwhile. `submit` drops repeats by hash and queues the rest; `loop` pops one, runs the builder
 * with no lock held, and files the result under the same hash as compiled or failed. `pipelineFor`
 * looks there and falls back to the uber pipelines. `setup` must come before the first `submit`,
 * as builds read the bases and the builder without a lock. To change mode, call `flushQueue`, then
 * `clearCompiled`, then `setup`.
 */
#include "renderer/shaders/raster/raster_shader_cache.h"

#include "platform/thread_name.h"
#include "platform/thread_priority.h"

#include <cstdio>

namespace RO64 {

namespace {

// Slots of the bases: 0 and 1 vertex (smooth only, with flat colour), 2, 8, 10, 12 pixel (smooth or flat,
// with or without texture slots); the multisampled slots 3, 9, 11, 13 share the single-sampled modules.
struct BaseSlot {
    uint32_t slot;
    RasterBlob blob;
};
constexpr BaseSlot baseSlots[] = {
    {0, RasterBlob::BaseVertexSmooth},
    {1, RasterBlob::BaseVertexFlat},
    {2, RasterBlob::BasePixelSmooth},
    {3, RasterBlob::BasePixelSmooth},
    {8, RasterBlob::BasePixelFlat},
    {9, RasterBlob::BasePixelFlat},
    {10, RasterBlob::BasePixelSmoothTextureSlots},
    {11, RasterBlob::BasePixelSmoothTextureSlots},
    {12, RasterBlob::BasePixelFlatTextureSlots},
    {13, RasterBlob::BasePixelFlatTextureSlots},
};

// Texture slots add 8 to the smooth base but 4 to the flat one: smooth, with slots, multisampled
// is 2 + 8 + 1 = 11; flat, with slots, single-sampled is 8 + 4 = 12.
uint32_t pixelSlot(bool smooth, bool textureSlots, bool multisampled) {
    return (smooth ? 2 : 8) + (textureSlots ? (smooth ? 8 : 4) : 0) + (multisampled ? 1 : 0);
}

} // namespace

// Held through a unique_ptr, so a running thread's reference to it survives growth of `threads_`.
struct RasterShaderCache::CompilerThread {
    std::atomic<bool> running{true};
    std::thread thread;
};

RasterShaderCache::RasterShaderCache(uint32_t threadCount, uint32_t uberThreadCount)
    : uberThreadCount_(std::max(uberThreadCount, 1u)) {
    // Threads count as busy until they first reach their wait, so a `flushQueue` right after
    // construction also waits for those that have not begun.
    activeCount_ = int(threadCount);
    for (uint32_t i = 0; i < threadCount; ++i) {
        auto t = std::make_unique<CompilerThread>();
        CompilerThread& self = *t;
        threads_.push_back(std::move(t));
        self.thread = std::thread([this, &self] { loop(self); });
    }
}

RasterShaderCache::~RasterShaderCache() {
    for (auto& t : threads_) {
        t->running = false;
    }
    {
        // `running` is cleared outside the lock, so the notify takes it: a thread that has just
        // tested the old value holds the mutex until it really waits, and cannot miss the wake-up.
        std::lock_guard lock(queueMutex_);
        queueChanged_.notify_all();
    }
    for (auto& t : threads_) {
        t->thread.join();
    }
    threads_.clear();
    // Pipelines go before `uber_`, which owns the layout they were built with.
    compiled_.clear();
    uber_.reset();
}

void RasterShaderCache::setup(rhi::RenderDevice* device, const rhi::RenderMultisampling& multisampling,
                              Builder builder, UberShaderPipelines::Creator uberCreator) {
    device_ = device;
    multisampling_ = multisampling;
    textureSlots_ = device == nullptr || useTextureSlots(device->getCapabilities());
    builder_ =
        builder ? std::move(builder) : Builder([this](const ShaderDescription& d) { return buildShader(d); });
    const bool depthVariants = device != nullptr && device->getCapabilities().dynamicDepthState;
    uber_ = std::make_unique<UberShaderPipelines>(device, textureSlots_, multisampling, uberThreadCount_,
                                                  std::move(uberCreator), usesHDR_, depthVariants);
    // The bases follow the uber shaders in reading the colour target, so both draw alike.
    const bool memoryRead = uber_->memoryRead();
    for (const BaseSlot& b : baseSlots) {
        ShaderBlob blob = rasterBlob(memoryRead ? memoryReadVariant(b.blob) : b.blob);
        spirv_specializer::parse(bases_[b.slot], blob.words, blob.byteSize);
    }
}

void RasterShaderCache::submit(const ShaderDescription& description) {
    {
        std::lock_guard lock(submissionMutex_);
        // operator[] adds a false entry for an unknown hash, so one lookup both tests and marks
        // it. `flushQueue` leaves the marks: a description it dropped can be queued again only
        // after `clearCompiled`.
        bool& seen = submitted_[description.hash()];
        if (seen) {
            return;
        }
        seen = true;
    }
    std::lock_guard lock(queueMutex_);
    queue_.push_back(description);
    queueChanged_.notify_all();
}

void RasterShaderCache::loop(CompilerThread& self) {
    platform::set_current_thread_name("RO64 Shader");
    platform::set_current_thread_priority(0);
    while (self.running) {
        std::unique_lock lock(queueMutex_);
        --activeCount_;
        idle_.notify_all();
        queueChanged_.wait(lock, [&] { return !self.running || !queue_.empty(); });
        // Counted and popped under one lock, so `flushQueue` cannot see zero busy threads while
        // one holds a description.
        ++activeCount_;
        // An empty queue here means the wake-up was for stopping; the loop test then ends the
        // thread.
        if (queue_.empty()) {
            continue;
        }
        ShaderDescription description = queue_.front();
        queue_.pop_front();
        lock.unlock();

        std::unique_ptr<RasterShader> shader;
        // An exception leaving the thread function would end the process, so a throwing builder
        // counts as a failed build.
        try {
            shader = builder_ ? builder_(description) : nullptr;
        } catch (...) {
            shader.reset();
        }
        std::lock_guard compiledLock(compiledMutex_);
        if (shader != nullptr && shader->pipeline != nullptr) {
            compiled_[description.hash()] = std::move(shader);
        } else {
            // Its draws keep using the uber pipelines.
            failed_.insert(description.hash());
        }
    }
    std::lock_guard lock(queueMutex_);
    // Gives back the count still held from the last wake-up or from the constructor.
    --activeCount_;
    idle_.notify_all();
}

void RasterShaderCache::flushQueue() {
    std::unique_lock lock(queueMutex_);
    std::deque<ShaderDescription>().swap(queue_);
    // The wait releases the mutex, so busy threads can reach their own wait. Each stores its
    // result before it steps down, so a `clearCompiled` after this call removes those results too.
    idle_.wait(lock, [this] { return activeCount_ <= 0; });
}

void RasterShaderCache::clearCompiled() {
    {
        std::lock_guard lock(compiledMutex_);
        compiled_.clear();
        failed_.clear();
    }
    std::lock_guard lock(submissionMutex_);
    submitted_.clear();
}

// The pointer stays valid after the lock is released, since the map owns the shader through a
// unique_ptr and inserts do not move it. `clearCompiled` ends its life.
RasterShader* RasterShaderCache::find(const ShaderDescription& description) {
    const uint64_t h = description.hash();
    std::lock_guard lock(compiledMutex_);
    auto it = compiled_.find(h);
    return it != compiled_.end() ? it->second.get() : nullptr;
}

rhi::RenderPipeline* RasterShaderCache::pipelineFor(const ShaderDescription& description) {
    if (RasterShader* shader = find(description)) {
        // Said once a run: until then every draw went through the uber pipelines.
        if (specialisedDraws_.fetch_add(1, std::memory_order_relaxed) == 0) {
            // fetch_add returns the count before the increment, so of several racing threads just
            // one sees 0.
            std::fputs("[RO64] first draw through a specialised shader\n", stderr);
        }
        return shader->pipeline.get();
    }
    return uberPipelineFor(description);
}

// `getPipeline` does not wait, so `waitForCompilation` must have returned before this is used.
// Null before `setup`.
rhi::RenderPipeline* RasterShaderCache::uberPipelineFor(const ShaderDescription& description) {
    if (uber_ == nullptr) {
        return nullptr;
    }
    // Copy and fill modes neither test nor write depth.
    const CycleType cycle = cycleType(description);
    const bool copy = cycle == CycleType::Copy || cycle == CycleType::Fill;
    const uint32_t omL = description.omL;
    // Outside copy and fill, omL 0x30 tests and writes depth (uber pipeline 3), 0xC30 has 3 in
    // bits 10-11 and so only writes (2), and 0x130 adds coverage wrap (7).
    const bool depthTest = !copy && (omL & (1u << 4)) != 0 && ((omL >> 10) & 3) != 3;
    const bool depthWrite = !copy && (omL & (1u << 5)) != 0;
    const bool coverageWrap = (omL & (1u << 8)) != 0;
    return uber_->getPipeline(depthTest, depthWrite, coverageWrap);
}

uint32_t RasterShaderCache::shaderCount() const {
    std::lock_guard lock(compiledMutex_);
    return uint32_t(compiled_.size());
}

uint32_t RasterShaderCache::failedCount() const {
    std::lock_guard lock(compiledMutex_);
    return uint32_t(failed_.size());
}

bool RasterShaderCache::specializedModules(const ShaderDescription& d, std::vector<uint8_t>& vertex,
                                           std::vector<uint8_t>& pixel) const {
    // One copy per thread, so concurrent builds do not overwrite each other's values.
    thread_local std::vector<spirv_specializer::SpecConstant> constants{
        {0, {0}}, {1, {0}}, {2, {0}}, {3, {0}}, {4, {0}}};
    // Constant i takes values[i]. This order is not the member order of `ShaderDescription`, where
    // ccL comes first.
    const uint32_t values[5] = {d.omL, d.omH, d.ccL, d.ccH, d.flags};
    for (uint32_t i = 0; i < 5; ++i) {
        constants[i].values[0] = values[i];
    }
    const bool smooth = (d.flags & RenderFlag::SmoothShading) != 0;
    const bool multisampled = multisampling_.sampleCount > 1;
    return spirv_specializer::specialize(bases_[smooth ? 0 : 1], constants.data(), 5, vertex, true) &&
           spirv_specializer::specialize(bases_[pixelSlot(smooth, textureSlots_, multisampled)],
                                         constants.data(), 5, pixel, true);
}

std::unique_ptr<RasterShader> RasterShaderCache::buildShader(const ShaderDescription& d) {
    if (device_ == nullptr || uber_ == nullptr) {
        return nullptr;
    }
    struct Scratch {
        std::vector<uint8_t> vertex;
        std::vector<uint8_t> pixel;
    };
    // Keeps its capacity between builds on the same thread.
    thread_local Scratch s;
    if (!specializedModules(d, s.vertex, s.pixel)) {
        return nullptr;
    }
    auto vertex =
        device_->createShader(s.vertex.data(), s.vertex.size(), "main", rhi::RenderShaderFormat::SPIRV);
    auto pixel =
        device_->createShader(s.pixel.data(), s.pixel.size(), "main", rhi::RenderShaderFormat::SPIRV);
    RasterPipelineCreation c;
    c.device = device_;
    c.pipelineLayout = uber_->pipelineLayout();
    c.vertexShader = vertex.get();
    c.pixelShader = pixel.get();
    c.multisampling = multisampling_;
    applyFixedState(c, rasterFixedState(d));
    c.memoryRead = uber_->memoryRead();
    auto shader = std::make_unique<RasterShader>();
    shader->description = d;
    // The shader modules are needed only up to here and are freed on return. A null pipeline is
    // still returned in its shader; `loop` files that as failed.
    shader->pipeline = createRasterPipeline(c);
    return shader;
}

} // namespace RO64
