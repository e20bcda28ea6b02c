// The swap chain the application asks for: its image count from the display-buffering setting, and a
// bound on the frames queued ahead of the display only where the device can wait for a present. Without
// that feature the wait before each present could not wait, so the description asks for none.
#pragma once

#include "renderer/app/user_configuration.h"
#include "rhi/render_records.h"

namespace RO64 {

// Frames the present thread lets the display fall behind before it waits: the Vulkan driver's count of
// presents in flight starts one later than the other APIs' frame-latency count.
constexpr uint32_t kVulkanMaxFrameLatency = 2;
constexpr uint32_t kOtherMaxFrameLatency = 1;

rhi::RenderSwapChainDesc swapChainDescription(rhi::RenderWindow window, rhi::RenderFormat format,
                                              UserConfiguration::DisplayBuffering buffering,
                                              const rhi::RenderDeviceCapabilities& capabilities, bool vulkan);

} // namespace RO64
