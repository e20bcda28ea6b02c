// A device over the null backend for the texture cache's tests: it logs every submission (which queue,
// the semaphores waited on and signalled, what the lists recorded) and can fail the N-th texture or
// buffer creation, counted over devices and pools together.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "rhi/null/null_interface.h"
#include "rhi/render_interface.h"

namespace RO64::test {

// One executeCommandLists call. The semaphore pointers are not owned and may outlive what they
// point to, so compare them by address unless the semaphore is known to be alive. Of the fence it
// keeps just whether there was one.
struct Submission {
    rhi::RenderCommandListType queue;
    std::vector<const rhi::RenderCommandSemaphore*> waits;
    std::vector<const rhi::RenderCommandSemaphore*> signals;
    bool fence = false;
    rhi::NullCommandCounts counts; // summed over the submitted lists
};

// Shared by the device and by the queues and pools it creates. The mutex guards the list and the
// counters are atomic, so submissions and creations may come from several threads.
class SubmissionLog {
public:
    void add(Submission submission) {
        std::lock_guard lock(mutex_);
        submissions_.push_back(std::move(submission));
    }
    // Empties the log as it returns it, so a second call gives just what was submitted in between.
    // Taking the log once after setup keeps the setup's submissions out of a test's checks.
    std::vector<Submission> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(submissions_, {});
    }

    // 0 never fails; otherwise the creation with this number (from 1) returns null.
    std::atomic<uint64_t> failCreation{0};
    // Goes up for failed creations too, and is not reset by take(). To make the next creation
    // fail, set failCreation to the current value plus 1.
    std::atomic<uint64_t> creations{0};

    // fetch_add returns the count before this call, hence the + 1: the first creation is number 1,
    // which is why a failCreation of 0 matches none. With failCreation at 3, the third creation
    // fails, while the fourth goes through again.
    bool shouldFail() { return creations.fetch_add(1) + 1 == failCreation.load(); }

private:
    std::mutex mutex_;
    std::vector<Submission> submissions_;
};

// Wraps a queue to record its submissions before passing them on. Lists, semaphores and fences
// pass through unwrapped, so the inner queue gets its own kinds of objects and the logged
// semaphore addresses are those the caller holds.
class LoggingQueue final : public rhi::RenderCommandQueue {
public:
    LoggingQueue(std::unique_ptr<rhi::RenderCommandQueue> inner, rhi::RenderCommandListType type,
                 SubmissionLog& log)
        : inner_(std::move(inner)), type_(type), log_(log) {}

    std::unique_ptr<rhi::RenderCommandList> createCommandList() override {
        return inner_->createCommandList();
    }
    std::unique_ptr<rhi::RenderSwapChain> createSwapChain(const rhi::RenderSwapChainDesc& desc) override {
        return inner_->createSwapChain(desc);
    }
    void executeCommandLists(const rhi::RenderCommandList** lists, uint32_t count,
                             rhi::RenderCommandSemaphore** waits, uint32_t waitCount,
                             rhi::RenderCommandSemaphore** signals, uint32_t signalCount,
                             rhi::RenderCommandFence* fence) override {
        // The braces around the pointer pairs build each vector from a range, so a count of 0
        // gives an empty vector.
        Submission submission{
            type_, {waits, waits + waitCount}, {signals, signals + signalCount}, fence != nullptr, {}};
        // The counts are read from the lists at submission, so one entry covers all lists of the
        // call and does not tell which list recorded what. nullCommandCounts is meant for the null
        // backend's lists, which is what createCommandList hands out here.
        for (uint32_t i = 0; i < count; i++) {
            rhi::NullCommandCounts counts = rhi::nullCommandCounts(lists[i]);
            submission.counts.draws += counts.draws;
            submission.counts.dispatches += counts.dispatches;
            submission.counts.barriers += counts.barriers;
            submission.counts.copies += counts.copies;
            submission.counts.clears += counts.clears;
        }
        // Logged before the inner queue runs, so the entry is already there when the submission's
        // fence or semaphores are signalled.
        log_.add(std::move(submission));
        inner_->executeCommandLists(lists, count, waits, waitCount, signals, signalCount, fence);
    }
    // Waits are forwarded without leaving a trace in the log.
    void waitForCommandFence(rhi::RenderCommandFence* fence) override { inner_->waitForCommandFence(fence); }

private:
    std::unique_ptr<rhi::RenderCommandQueue> inner_;
    rhi::RenderCommandListType type_;
    // Refers to the device's log, so a queue must not be used after its LoggingDevice is gone.
    SubmissionLog& log_;
};

// Brings creations from a pool into the same numbering as those made directly on the device, so a
// test can fail the N-th one without knowing where the memory comes from.
class FailingPool final : public rhi::RenderPool {
public:
    FailingPool(std::unique_ptr<rhi::RenderPool> inner, SubmissionLog& log)
        : inner_(std::move(inner)), log_(log) {}
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& desc) override {
        // A failing creation returns null without reaching the inner pool, so nothing is allocated
        // for it.
        return log_.shouldFail() ? nullptr : inner_->createBuffer(desc);
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& desc) override {
        return log_.shouldFail() ? nullptr : inner_->createTexture(desc);
    }

private:
    std::unique_ptr<rhi::RenderPool> inner_;
    SubmissionLog& log_;
};

// Owns a null device and forwards to it. Queues and pools come back wrapped, and direct buffer and
// texture creations are counted; the remaining calls go straight through and can neither be logged
// nor be made to fail here.
class LoggingDevice final : public rhi::RenderDevice {
public:
    LoggingDevice() : interface_(rhi::createNullInterface()), inner_(interface_->createDevice()) {}

    // Public so that tests can read submissions and set the failure directly. As the first member
    // it is destroyed last, after the inner device.
    SubmissionLog log;

    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType type) override {
        return std::make_unique<LoggingQueue>(inner_->createCommandQueue(type), type, log);
    }
    std::unique_ptr<rhi::RenderBuffer> createBuffer(const rhi::RenderBufferDesc& desc) override {
        return log.shouldFail() ? nullptr : inner_->createBuffer(desc);
    }
    std::unique_ptr<rhi::RenderTexture> createTexture(const rhi::RenderTextureDesc& desc) override {
        return log.shouldFail() ? nullptr : inner_->createTexture(desc);
    }
    std::unique_ptr<rhi::RenderPool> createPool(const rhi::RenderPoolDesc& desc) override {
        // Creating the pool does not count as a creation; the buffers and textures made from it
        // do.
        return std::make_unique<FailingPool>(inner_->createPool(desc), log);
    }

    std::unique_ptr<rhi::RenderDescriptorSet>
    createDescriptorSet(const rhi::RenderDescriptorSetDesc& desc) override {
        return inner_->createDescriptorSet(desc);
    }
    std::unique_ptr<rhi::RenderShader> createShader(const void* data, uint64_t size, const char* entry,
                                                    rhi::RenderShaderFormat format) override {
        return inner_->createShader(data, size, entry, format);
    }
    std::unique_ptr<rhi::RenderSampler> createSampler(const rhi::RenderSamplerDesc& desc) override {
        return inner_->createSampler(desc);
    }
    std::unique_ptr<rhi::RenderPipeline>
    createComputePipeline(const rhi::RenderComputePipelineDesc& desc) override {
        return inner_->createComputePipeline(desc);
    }
    std::unique_ptr<rhi::RenderPipeline>
    createGraphicsPipeline(const rhi::RenderGraphicsPipelineDesc& desc) override {
        return inner_->createGraphicsPipeline(desc);
    }
    std::unique_ptr<rhi::RenderPipeline>
    createRaytracingPipeline(const rhi::RenderRaytracingPipelineDesc& desc,
                             const rhi::RenderPipeline* previous) override {
        return inner_->createRaytracingPipeline(desc, previous);
    }
    std::unique_ptr<rhi::RenderAccelerationStructure>
    createAccelerationStructure(const rhi::RenderAccelerationStructureDesc& desc) override {
        return inner_->createAccelerationStructure(desc);
    }
    std::unique_ptr<rhi::RenderPipelineLayout>
    createPipelineLayout(const rhi::RenderPipelineLayoutDesc& desc) override {
        return inner_->createPipelineLayout(desc);
    }
    std::unique_ptr<rhi::RenderCommandFence> createCommandFence() override {
        return inner_->createCommandFence();
    }
    std::unique_ptr<rhi::RenderCommandSemaphore> createCommandSemaphore() override {
        return inner_->createCommandSemaphore();
    }
    std::unique_ptr<rhi::RenderFramebuffer>
    createFramebuffer(const rhi::RenderFramebufferDesc& desc) override {
        return inner_->createFramebuffer(desc);
    }
    std::unique_ptr<rhi::RenderQueryPool> createQueryPool(uint32_t count) override {
        return inner_->createQueryPool(count);
    }
    void setBottomLevelASBuildInfo(rhi::RenderBottomLevelASBuildInfo& info,
                                   const rhi::RenderBottomLevelASMesh* meshes, uint32_t count, bool fastBuild,
                                   bool fastTrace) override {
        inner_->setBottomLevelASBuildInfo(info, meshes, count, fastBuild, fastTrace);
    }
    void setTopLevelASBuildInfo(rhi::RenderTopLevelASBuildInfo& info,
                                const rhi::RenderTopLevelASInstance* instances, uint32_t count,
                                bool fastBuild, bool fastTrace) override {
        inner_->setTopLevelASBuildInfo(info, instances, count, fastBuild, fastTrace);
    }
    void setShaderBindingTableInfo(rhi::RenderShaderBindingTableInfo& info,
                                   const rhi::RenderShaderBindingGroups& groups,
                                   const rhi::RenderPipeline* pipeline,
                                   rhi::RenderDescriptorSet** sets) override {
        inner_->setShaderBindingTableInfo(info, groups, pipeline, sets);
    }
    const rhi::RenderDeviceCapabilities& getCapabilities() const override {
        return inner_->getCapabilities();
    }
    const rhi::RenderDeviceDescription& getDescription() const override { return inner_->getDescription(); }
    uint32_t getSampleCountsSupported(rhi::RenderFormat format) const override {
        return inner_->getSampleCountsSupported(format);
    }
    uint32_t getExtendedFeatures() const override { return inner_->getExtendedFeatures(); }
    uint32_t getVendorFeatures() const override { return inner_->getVendorFeatures(); }

private:
    // Has to stay declared above inner_: members are initialised in this order and the constructor
    // makes the device from the interface. On destruction the order reverses, so the device goes
    // before the interface that made it.
    std::unique_ptr<rhi::RenderInterface> interface_;
    std::unique_ptr<rhi::RenderDevice> inner_;
};

} // namespace RO64::test
