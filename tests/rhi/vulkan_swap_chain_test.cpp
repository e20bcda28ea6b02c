// Swap chain on a virtual X display: presents with resizes and a vsync toggle, the picture checked with a
// screenshot of the display, and a failed re-creation that must leave no half-destroyed chain.
#include "vulkan_test_support.h"

#include "support/virtual_display.h"

#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace rhi::test {
namespace {

// Screenshot of the root window through `xwd`, decoded to RGB (TrueColor; Xvfb stores 4 bytes per pixel
// even where the header says 24 bits, so the row pitch decides).
struct Screenshot {
    uint32_t width = 0, height = 0;
    std::vector<Rgba> pixels;
    Rgba at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

bool takeScreenshot(const std::string& display, Screenshot& shot) {
    const std::string command = "xwd -root -silent -display " + display;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return false;
    }
    std::vector<uint8_t> data;
    uint8_t chunk[65536];
    size_t n;
    while ((n = fread(chunk, 1, sizeof(chunk), pipe)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
    }
    pclose(pipe);
    auto be32 = [&](size_t offset) {
        return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 |
               uint32_t(data[offset + 2]) << 8 | data[offset + 3];
    };
    if (data.size() < 100) {
        ADD_FAILURE() << "xwd gave " << data.size() << " bytes";
        return false;
    }
    const uint32_t headerSize = be32(0), width = be32(16), height = be32(20), byteOrder = be32(28);
    const uint32_t bitsPerPixel = be32(44), bytesPerLine = be32(48), redMask = be32(56), greenMask = be32(60),
                   blueMask = be32(64), colors = be32(76);
    const size_t start = headerSize + size_t(colors) * 12;
    if ((bytesPerLine / width != 4 && bytesPerLine / width != 3) ||
        data.size() < start + size_t(bytesPerLine) * height) {
        ADD_FAILURE() << "unexpected xwd image: " << bitsPerPixel << " bits per pixel, " << bytesPerLine
                      << " bytes per line, " << data.size() << " bytes";
        return false;
    }
    auto channel = [](uint32_t pixel, uint32_t mask) {
        int shift = 0;
        while (mask != 0 && !(mask & 1)) {
            mask >>= 1;
            shift++;
        }
        return uint8_t((pixel >> shift) & 0xFF);
    };
    shot.width = width;
    shot.height = height;
    shot.pixels.resize(size_t(width) * height);
    for (uint32_t y = 0; y < height; y++) {
        for (uint32_t x = 0; x < width; x++) {
            const uint32_t bytes = bytesPerLine / width;
            const uint8_t* p = data.data() + start + size_t(y) * bytesPerLine + x * bytes;
            uint32_t pixel = 0;
            for (uint32_t b = 0; b < bytes; b++) {
                pixel |= uint32_t(p[b]) << (byteOrder == 0 ? 8 * b : 8 * (bytes - 1 - b));
            }
            shot.pixels[size_t(y) * width + x] = {channel(pixel, redMask), channel(pixel, greenMask),
                                                  channel(pixel, blueMask), 255};
        }
    }
    return true;
}

VKAPI_ATTR VkResult VKAPI_CALL failingCreateSwapchain(VkDevice, const VkSwapchainCreateInfoKHR*,
                                                      const VkAllocationCallbacks*, VkSwapchainKHR*) {
    return VK_ERROR_INITIALIZATION_FAILED;
}

class VulkanSwapChainTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new velto_test::VirtualDisplay();
        ASSERT_TRUE(display->start()) << "no Xvfb";
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    static void TearDownTestSuite() {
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
        swapChain = queue->createSwapChain(desc);
    }
    void TearDown() override {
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

    void rebuildTargets() {
        framebuffers.clear();
        rendered.clear();
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const RenderTexture* texture = swapChain->getTexture(i);
            RenderFramebufferDesc desc;
            desc.colorAttachments = &texture;
            desc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(desc));
            rendered.push_back(device->createCommandSemaphore());
        }
    }

    bool resizeIfNeeded() {
        if (!swapChain->needsResize()) {
            return true;
        }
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
        queue->executeCommandLists(lists, 1, &wait, 1, &signal, 1, fence.get());
        const bool presented = swapChain->present(index, &signal, 1);
        swapChain->wait();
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
            const bool immediate =
                static_cast<VulkanSwapChain*>(swapChain.get())->immediatePresentModeSupported;
            EXPECT_EQ(swapChain->isVsyncEnabled(), !immediate) << "vsync off applies at the rebuild";
        }
    }
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    EXPECT_LE(failures, 6) << "presents may fail only around resizes";
    EXPECT_EQ(swapChain->getWidth(), 300u);
    EXPECT_EQ(swapChain->getHeight(), 220u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u) << "no display timing on this driver";

    // The last picture must be what the display shows.
    ASSERT_TRUE(frame({0.0f, 200.0f / 255.0f, 100.0f / 255.0f, 1.0f}));
    ASSERT_TRUE(frame({0.0f, 200.0f / 255.0f, 100.0f / 255.0f, 1.0f}));
    Screenshot shot;
    ASSERT_TRUE(takeScreenshot(display->name(), shot));
    const Rgba inside = shot.at(150, 110);
    EXPECT_NEAR(inside.r, 0, 2);
    EXPECT_NEAR(inside.g, 200, 2);
    EXPECT_NEAR(inside.b, 100, 2);
    const Rgba outside = shot.at(500, 400);
    EXPECT_FALSE(outside.g == 200 && outside.b == 100) << "the window covers only its own area";
}

TEST_F(VulkanSwapChainTest, FailedRecreationLeavesAnEmptyChainThatALaterResizeRebuilds) {
    ASSERT_TRUE(frame({1, 0, 0, 1}));
    auto& hooks = static_cast<VulkanDevice*>(device.get())->hooks;
    hooks.createSwapchain = failingCreateSwapchain;
    SDL_SetWindowSize(window, 240, 180);
    SDL_PumpEvents();
    ASSERT_TRUE(swapChain->needsResize());
    framebuffers.clear();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(swapChain->resize());
    EXPECT_NE(testing::internal::GetCapturedStderr().find("vkCreateSwapchainKHR failed with error code"),
              std::string::npos);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getTextureCount(), 0u) << "no textures of a retired chain stay reachable";
    uint32_t index = 0;
    EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    hooks.createSwapchain = vkCreateSwapchainKHR;
    EXPECT_TRUE(frame({0, 1, 0, 1})) << "a later resize rebuilds the chain";
    EXPECT_EQ(swapChain->getWidth(), 240u);
}

} // namespace
} // namespace rhi::test
