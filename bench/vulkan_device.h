// The machine's Vulkan device (lavapipe here) for the benchmarks that time GPU work, with the interface
// it comes from, which must outlive it. Without a device `device` is null and that is said on standard
// error, so a benchmark ends at once with a failure.
#pragma once

#include <cstdio>
#include <memory>

#include "rhi/vulkan/vulkan_interface.h"

namespace bench {

struct VulkanDevice {
    std::unique_ptr<rhi::RenderInterface> api = rhi::createVulkanInterface({});
    std::unique_ptr<rhi::RenderDevice> device = api != nullptr ? api->createDevice() : nullptr;

    VulkanDevice() {
        if (device == nullptr) {
            std::fprintf(stderr, "No Vulkan device.\n");
        }
    }
};

} // namespace bench
