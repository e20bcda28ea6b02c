/*
 * Fills a swap chain description from the buffering setting and the device's capabilities.
 */
#include "renderer/app/swap_chain_description.h"

namespace RO64 {

rhi::RenderSwapChainDesc swapChainDescription(rhi::RenderWindow window, rhi::RenderFormat format,
                                              UserConfiguration::DisplayBuffering buffering,
                                              const rhi::RenderDeviceCapabilities& capabilities,
                                              bool vulkan) {
    rhi::RenderSwapChainDesc desc;
    desc.window = window;
    desc.format = format;
    // Every setting other than Triple gets two images.
    desc.textureCount = buffering == UserConfiguration::DisplayBuffering::Triple ? 3 : 2;
    // Without present wait, both fields keep the description's own defaults, and the API makes no
    // difference.
    if (capabilities.presentWait) {
        desc.presentWaitEnabled = true;
        desc.maxFrameLatency = vulkan ? kVulkanMaxFrameLatency : kOtherMaxFrameLatency;
    }
    return desc;
}

} // namespace RO64
