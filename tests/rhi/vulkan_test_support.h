// Test fixture for the Vulkan backend: one device on lavapipe with the validation layer on. Every
// validation message is recorded, and a test that leaves one behind fails.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rhi::test {

// Selects lavapipe and returns options that record validation messages.
VulkanInterfaceOptions validatingOptions();
std::vector<std::string> takeValidationMessages();

class VulkanTest : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Records with `record` between begin and end, submits with a fence and waits.
    void run(const std::function<void(RenderCommandList&)>& record);

    std::unique_ptr<RenderBuffer> uploadBuffer(const void* data, uint64_t size,
                                               RenderBufferFlags flags = RenderBufferFlags::NONE);
    // Copies mip 0 of a texture (moved to COPY_SOURCE) into host memory, rows tightly packed.
    std::vector<uint8_t> readTexture(RenderTexture* texture, uint32_t width, uint32_t height,
                                     RenderFormat format);
    std::vector<uint8_t> readBuffer(RenderBuffer* buffer, uint64_t size);
    std::unique_ptr<RenderShader> shader(const uint32_t* code, size_t bytes);

    static RenderInterface* renderInterface;
    static RenderDevice* device;
    static RenderCommandQueue* queue;
    static RenderCommandList* list;
    static RenderCommandFence* fence;
};

// RGBA8 pixel at (x, y) of a tightly packed image.
struct Rgba {
    uint8_t r, g, b, a;
    bool operator==(const Rgba&) const = default;
};
Rgba pixelAt(const std::vector<uint8_t>& image, uint32_t width, uint32_t x, uint32_t y);
void PrintTo(const Rgba& c, std::ostream* os);

} // namespace rhi::test
