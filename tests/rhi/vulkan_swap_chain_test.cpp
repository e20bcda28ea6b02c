// Swap chain on a virtual X display: presents with resizes and a vsync toggle, the picture checked with a
// screenshot of the display, and a failed re-creation that must leave no half-destroyed chain.
#include "vulkan_test_support.h"

#include "platform/display_connection.h"
#include "support/screenshot.h"
#include "support/virtual_display.h"

#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace rhi::test {
namespace {

// Stands in for vkCreateSwapchainKHR in the device's hook table. It returns an error and never
// writes the output handle, so the caller has no new chain to fall back on.
VKAPI_ATTR VkResult VKAPI_CALL failingCreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR*,
                                                      const VkAllocationCallbacks*, VkSwapchainKHR*) {
    return VK_ERROR_INITIALIZATION_FAILED;
}

// The display and SDL's video subsystem are shared by the suite, while the window, the device and
// the chain are made anew for each test, so a chain broken by one test cannot reach the next.
class VulkanSwapChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        ASSERT_TRUE(display->start()) << "no Xvfb";
        // The last argument overwrites a driver already chosen in the environment. The X server
        // has to be running by now, because SDL's x11 driver connects to it during initialisation.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(platform::init_sdl_subsystems(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
        // SDL closes its X connection here, while the server it talks to still exists.
        SDL_Quit();
        delete display;
        display = nullptr;
    }
    void SetUp() override {
        window = SDL_CreateWindow("rhi", 0, 0, 320, 240, SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        renderInterface = createVulkanInterface(validatingOptions());
        ASSERT_NE(renderInterface, nullptr);
        device = renderInterface->createDevice("");
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        acquired = device->createCommandSemaphore();
        RenderSwapChainDesc desc;
        desc.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 3;
        desc.maxFrameLatency = 0; // counts as 1
        // This creates no native chain yet. The first frame() finds needsResize() true and builds
        // the chain through resizeIfNeeded().
        swapChain = queue->createSwapChain(desc);
    }
    void TearDown() override {
        // Dependents go first: framebuffers refer to the chain's textures, the queue and its
        // objects come from the device, and the chain presents to the window, which is destroyed
        // last. Messages are taken only after that, so complaints raised during destruction also
        // fail the test.
        framebuffers.clear();
        swapChain.reset(); // waits for the presents that wait on `rendered`
        rendered.clear();
        acquired.reset();
        fence.reset();
        list.reset();
        queue.reset();
        device.reset();
        renderInterface.reset();
        SDL_DestroyWindow(window);
        for (const std::string& m : takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << m;
        }
    }

    // Makes one framebuffer and one semaphore per chain texture, both looked up later with the
    // index that acquireTexture returns. The semaphore belongs to the image and not to the frame,
    // because a present may go on waiting on it until that image is acquired again.
    void rebuildTargets() {
        framebuffers.clear();
        rendered.clear();
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture* texture = swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            // The description holds the address of the loop's local pointer, so it must not be
            // used beyond this iteration.
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
            rendered.push_back(device->createCommandSemaphore());
        }
    }

    // Returns true when nothing had to be done or the rebuild succeeded. After a failure the
    // framebuffer list is empty, and the next call tries again as long as the chain still asks for
    // a resize.
    bool resizeIfNeeded() {
        if (!swapChain->needsResize()) {
            return true;
        }
        // Framebuffers refer to the images that the resize replaces, so they have to go before it.
        framebuffers.clear();
        if (!swapChain->resize()) {
            return false;
        }
        rebuildTargets();
        return true;
    }

    // One frame: acquire, clear to `color`, present. False when the chain could not present.
    bool frame(RenderColor color) {
        if (!resizeIfNeeded()) {
            return false;
        }
        uint32_t index = 0;
        // Leaving here is harmless to the next frame: nothing has been recorded or submitted, and
        // the fence is not pending.
        if (!swapChain->acquireTexture(acquired.get(), &index)) {
            return false;
        }
        RenderTexture* texture = swapChain->getTexture(index);
        list->begin();
        const RenderTextureBarrier toColor{texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffers[index].get());
        list->clearColor(0, color);
        const RenderTextureBarrier toPresent{texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStages::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[1] = {list.get()};
        RenderCommandSemaphore* wait = acquired.get();
        RenderCommandSemaphore* signal = rendered[index].get();
        // The GPU work starts once the image is acquired and signals the semaphore of that image,
        // on which the present below waits. The fence covers the same submission for the CPU.
        queue->executeCommandLists(lists, 1, &wait, 1, &signal, 1, fence.get());
        // The result is kept and not returned at once: the submission is already under way, so the
        // fence must be waited for even if the present failed.
        const bool presented = swapChain->present(index, &signal, 1);
        swapChain->wait();
        // One list, one fence and one acquire semaphore serve every frame. This wait is what
        // allows the next frame to record into the same list.
        queue->waitForCommandFence(fence.get());
        return presented;
    }

    static velto_test::VirtualDisplay* display;
    SDL_Window* window = nullptr;
    std::unique_ptr<RenderInterface> renderInterface;
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<RenderCommandQueue> queue;
    std::unique_ptr<RenderCommandList> list;
    std::unique_ptr<RenderCommandFence> fence;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
    std::vector<std::unique_ptr<RenderCommandSemaphore>> rendered;
};

velto_test::VirtualDisplay* VulkanSwapChainTest::display = nullptr;

TEST_F(VulkanSwapChainTest, PresentsThroughResizesAndAVsyncToggle) {
    ASSERT_TRUE(swapChain->needsResize()) << "no native chain before the first resize";
    ASSERT_TRUE(swapChain->isEmpty());
    const int sizes[][2] = {{320, 240}, {200, 150}, {400, 300}, {256, 256}, {320, 200}, {300, 220}};
    int failures = 0;
    for (int i = 0; i < 300; i++) {
        // The window takes the next size every 50 frames: i / 50 is 0 for frame 0 and 5 for frame
        // 250, so the last 50 frames run at 300 x 220, the size checked after the loop.
        if (i % 50 == 0) {
            SDL_SetWindowSize(window, sizes[i / 50][0], sizes[i / 50][1]);
            SDL_PumpEvents();
        }
        if (i == 120) {
            swapChain->setVsyncEnabled(false);
        }
        if (i == 200) {
            swapChain->setVsyncEnabled(true);
        }
        SDL_PumpEvents();
        const float t = float(i) / 300.0f;
        failures += frame({t, 0.5f, 1.0f - t, 1.0f}) ? 0 : 1;
        if (i == 121) {
            // Vsync was switched off before frame 120, so the rebuild has happened by now. Without
            // an immediate present mode the chain must go on reporting vsync as on.
            const bool immediate =
                static_cast<VulkanSwapChain*>(swapChain.get())->immediatePresentModeSupported;
            EXPECT_EQ(swapChain->isVsyncEnabled(), !immediate) << "vsync off applies at the rebuild";
        }
    }
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    // The bound equals the number of entries in the size table, one failed frame for each change.
    EXPECT_LE(failures, 6) << "presents may fail only around resizes";
    EXPECT_EQ(swapChain->getWidth(), 300u);
    EXPECT_EQ(swapChain->getHeight(), 220u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u) << "no display timing on this driver";

    // The last picture must be what the display shows.
    ASSERT_TRUE(frame({0.0f, 200.0f / 255.0f, 100.0f / 255.0f, 1.0f}));
    ASSERT_TRUE(frame({0.0f, 200.0f / 255.0f, 100.0f / 255.0f, 1.0f}));
    velto_test::Screenshot shot;
    std::string error;
    ASSERT_TRUE(velto_test::takeScreenshot(display->name(), shot, error)) << error;
    // The window lies at the origin and is 300 x 220, so (150, 110) is its centre and (500, 400)
    // is beyond both edges. A clear value of 200/255 is stored as 200 in an 8-bit UNORM channel.
    const velto_test::Rgb inside = shot.at(150, 110);
    EXPECT_NEAR(inside.r, 0, 2);
    EXPECT_NEAR(inside.g, 200, 2);
    EXPECT_NEAR(inside.b, 100, 2);
    const velto_test::Rgb outside = shot.at(500, 400);
    EXPECT_FALSE(outside.g == 200 && outside.b == 100) << "the window covers only its own area";
}

TEST_F(VulkanSwapChainTest, FailedRecreationLeavesAnEmptyChainThatALaterResizeRebuilds) {
    ASSERT_TRUE(frame({1, 0, 0, 1}));
    // Taken by reference, so that the assignments below change the device's own table and not a
    // copy.
    auto& hooks = static_cast<VulkanDevice*>(device.get())->hooks;
    hooks.createSwapchain = failingCreateSwapchain;
    SDL_SetWindowSize(window, 240, 180);
    SDL_PumpEvents();
    ASSERT_TRUE(swapChain->needsResize());
    // The test calls resize() directly, so it has to drop the framebuffers itself, as
    // resizeIfNeeded() would.
    framebuffers.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(swapChain->resize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vkCreateSwapchainKHR failed with error code"),
              std::string::npos);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getTextureCount(), 0u) << "no textures of a retired chain stay reachable";
    uint32_t index = 0;
    // With no native chain, both acquire and present must report failure instead of using a stale
    // handle.
    EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    // With the real function back, frame() finds needsResize() still true, rebuilds the chain and
    // its targets, and presents at the width set while creation was failing.
    hooks.createSwapchain = vkCreateSwapchainKHR;
    EXPECT_TRUE(frame({0, 1, 0, 1})) << "a later resize rebuilds the chain";
    EXPECT_EQ(swapChain->getWidth(), 240u);
}

} // namespace
} // namespace rhi::test
