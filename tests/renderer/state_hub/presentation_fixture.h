// A drawing task interpreter on lavapipe (validation on) over a console memory of the suite's size, with
// its workload thread drawing into shared queue resources as for the present thread, and a reader of the
// targets it shares.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/present/shared_queue_resources.h"
#include "renderer/shaders/builtin/builtin_shader_set.h"
#include "renderer/state_hub/rendering_task_interpreter.h"
#include "rhi/vulkan_test_support.h"

namespace RO64::test {

template <uint32_t MemoryBytes> class PresentationFixture : public rhi::test::VulkanTest {
protected:
    static constexpr uint32_t kMemory = MemoryBytes;

    static void SetUpTestSuite() {
        VulkanTest::SetUpTestSuite();
        shaders = new BuiltinShaderSet(false);
        ASSERT_TRUE(shaders->setup(device, rhi::RenderFormat::R8G8B8A8_UNORM));
    }
    static void TearDownTestSuite() {
        delete shaders;
        shaders = nullptr;
        VulkanTest::TearDownTestSuite();
    }

    void SetUp() override {
        interpreter =
            std::make_unique<RenderingTaskInterpreter>(InterpreterBindings{bytes(), kMemory, nullptr});
        InterpreterDevice objects;
        objects.device = device;
        objects.shaders = shaders;
        interpreter->setupDevice(objects);
        interpreter->attachPresentation(&shared);
        ASSERT_NE(interpreter->workloadSync(), nullptr);
    }
    void TearDown() override { interpreter.reset(); }

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(words.data()); }

    // A device object over the shared targets, to read them (under the framebuffer mutex).
    std::unique_ptr<StateHubDevice> sharedReader() {
        StateHubDeviceDescription description;
        description.device = device;
        description.shaders = shaders;
        description.renderToRAM = false;
        description.targets = &shared.renderTargetManager;
        return std::make_unique<StateHubDevice>(description);
    }

    static inline BuiltinShaderSet* shaders = nullptr;
    std::vector<uint32_t> words = std::vector<uint32_t>(kMemory / 4, 0);
    SharedQueueResources shared;
    std::unique_ptr<RenderingTaskInterpreter> interpreter;
};

} // namespace RO64::test
