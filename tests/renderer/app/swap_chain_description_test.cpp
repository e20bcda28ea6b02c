// The swap chain the application asks for: present waiting and a frame-latency bound only on a device
// that can wait for a present (lavapipe cannot; the null device stands for it, once as it reports itself
// and once reporting the feature), the bound one frame later on Vulkan, and two or three images by the
// display-buffering setting whatever the device.
#include "renderer/app/swap_chain_description.h"
#include "rhi/null/null_interface.h"

#include <gtest/gtest.h>

namespace RO64 {
namespace {

TEST(SwapChainDescription, PresentWaitAndLatencyFollowTheDevicesFeature) {
    using Buffering = UserConfiguration::DisplayBuffering;
    auto renderInterface = rhi::createNullInterface();
    auto device = renderInterface->createDevice();
    ASSERT_FALSE(device->getCapabilities().presentWait)
        << "the null device stands for one without the feature";
    rhi::RenderDeviceCapabilities waiting = device->getCapabilities();
    waiting.presentWait = true;
    struct Case {
        const char* name;
        bool presentWait;
        bool vulkan;
        Buffering buffering;
        uint32_t images;
        uint32_t latency; // 0: no present wait
    };
    const Case cases[] = {
        {"no feature, Vulkan, double", false, true, Buffering::Double, 2, 0},
        {"no feature, OpenGL, triple", false, false, Buffering::Triple, 3, 0},
        {"feature, Vulkan, double", true, true, Buffering::Double, 2, 2},
        {"feature, Vulkan, triple", true, true, Buffering::Triple, 3, 2},
        {"feature, OpenGL, double", true, false, Buffering::Double, 2, 1},
    };
    SDL_Window* const window = reinterpret_cast<SDL_Window*>(0x1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const rhi::RenderSwapChainDesc desc =
            swapChainDescription(window, rhi::RenderFormat::B8G8R8A8_UNORM, c.buffering,
                                 c.presentWait ? waiting : device->getCapabilities(), c.vulkan);
        EXPECT_EQ(desc.window, window);
        EXPECT_EQ(desc.format, rhi::RenderFormat::B8G8R8A8_UNORM);
        EXPECT_EQ(desc.textureCount, c.images);
        EXPECT_EQ(desc.presentWaitEnabled, c.latency != 0);
        EXPECT_EQ(desc.maxFrameLatency, c.latency);
    }
}

} // namespace
} // namespace RO64
